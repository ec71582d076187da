#pragma once
// The port settings without the window: the choices the settings frame offers,
// the two string-list searches, the frame's state as plain values and the
// settings file "vqpt.ini". The frame (link/widgets/COMPortSetup.h) keeps its
// controls in step with a TPortSetupState, so every rule here is testable
// without a window system.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The settings file's name; no directory, so it lives in the current directory.
inline constexpr const char* kPortSettingsFileName = "vqpt.ini";

// Transfer rates offered by the frame, in the order of its list.
inline constexpr std::array<const char*, 17> PortSpeeds = {
    "75",   "110",  "134",  "150",   "300",   "600",   "1200",  "1800",  "2400",
    "4800", "7200", "9600", "14400", "19200", "38400", "57600", "115200"};

// The keys of the settings file, in table order; only six of them act.
inline constexpr std::array<const char*, 11> SettingKeys = {
    "PortNumber",          "TransferRate",          "StopBits",
    "Parity",              "DTRControl",            "RTSControl",
    "ReadTotalTimeoutConstant", "ReadTotalTimeoutMultiplier", "ReadIntervalTimeout",
    "WriteTimeOutMultiplier",   "WriteIntervalTimeout"};

// Number of port names the frame offers (COM1 .. COM256).
inline constexpr int kPortNameCount = 256;

// Default selections: list indices and interval texts.
inline constexpr int kDefaultPortIndex = 0;    // COM1
inline constexpr int kDefaultSpeedIndex = 11;  // "9600"
inline constexpr int kDefaultParityIndex = 0;  // "none"
inline constexpr int kDefaultStopBitIndex = 0; // "1"
inline constexpr const char* kDefaultReadIntervalText = "1";
inline constexpr const char* kDefaultWriteIntervalText = "0";

// Largest value an interval field can show (it holds two digits).
inline constexpr std::int32_t kMaxIntervalFieldValue = 99;

// "COM1" .. "COM256".
std::vector<std::string> PortNames();
std::vector<std::string> SpeedNames();
std::vector<std::string> ParityLines();
std::vector<std::string> StopBitLines();

// Index of the first line equal to Text, case mattering; -1 when none is.
std::int32_t IndexOfString(const std::vector<std::string>& list, const std::string& text);
// Index of the first line equal to Text when both are upper-cased (a..z only); -1 when none is.
std::int32_t IndexOfText(const std::vector<std::string>& list, const std::string& text);

// Value of a list property: the line upper-cased (a..z only) with blanks and
// control characters trimmed from both ends.
std::string PortSetupLineValue(const std::string& line);
// Value of an interval property: the trimmed text as an integer, 0 when it is not one.
std::int32_t PortSetupIntervalValue(const std::string& text);
// The text an interval field shows for a number. The field holds two digits,
// so numbers outside 0..99 are clamped to that range rather than cut to two
// characters (which would turn 150 into 15).
std::string PortSetupIntervalText(std::int32_t value);

// A line of the settings file that was not taken as it stands: a value that
// is no integer (or beyond 32 bits), an interval the two-digit field cannot
// show, or a value that names no line of its list. The setting keeps what it
// had before that line (its default unless an earlier line set it).
struct TSettingsLineNotTaken {
  std::string Line;  // the line as the file has it
  std::size_t Key;   // its entry of SettingKeys
  std::string Used;  // the setting's line as a save writes it, once the whole file is read
};

// One list of the frame: its lines and the selected index (-1 for none).
struct TPortSetupList {
  std::vector<std::string> Lines;
  std::int32_t Selected = -1;
};

// The frame's six controls as plain values, with the frame's operations on them.
class TPortSetupState {
public:
  TPortSetupList PortNum;
  TPortSetupList Speed;
  TPortSetupList StopBit;
  TPortSetupList Parity;
  std::string ReadIntervalText;
  std::string WriteIntervalText;

  // Refills the four lists and selects every default (COM1, 9600, none, 1, 1, 0).
  void FillDefaults();

  // Select the first line equal to the text upper-cased, compared exactly;
  // nothing changes when no line is equal.
  void SelectPortNumber(const std::string& text);
  void SelectSpeed(const std::string& text);
  void SelectStopBit(const std::string& text);
  // Selects the first line equal to the text ignoring case.
  void SelectParity(const std::string& text);

  void SetReadInterval(std::int32_t value);
  void SetWriteInterval(std::int32_t value);

  // The six read-only properties; reading one never throws.
  std::string PortNumber() const;
  std::string SpeedText() const;
  std::string StopBitText() const;
  std::string ParityText() const;
  std::int32_t ReadInterval() const;
  std::int32_t WriteInterval() const;

  // Applies the settings file line by line, each setting on its own: a line
  // that cannot be taken leaves only its own setting as it was, and is listed
  // in NotTaken. A UTF-8 byte-order mark at the start of the file is skipped.
  // True when the file was read; False (and every control back to its
  // default) when it is missing or cannot be read.
  bool LoadFromFile(const std::string& fileName, std::vector<TSettingsLineNotTaken>& NotTaken);
  bool LoadFromFile(const std::string& fileName);
  // Writes the six settings lines (CR LF ended). True when all were written;
  // the file is replaced whole or left as it was (ReplaceFileWhole), and
  // Error then holds the errno that says why.
  bool SaveToFile(const std::string& fileName, int& error) const;
  bool SaveToFile(const std::string& fileName) const;

  // The line a save writes for the setting of that SettingKeys entry
  // ("TransferRate=9600"); empty for a key that is never written.
  std::string SavedLine(std::size_t key) const;
};
