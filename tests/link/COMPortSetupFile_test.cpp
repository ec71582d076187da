// The port settings without a window: name tables, searches, properties and
// the settings file "vqpt.ini", each of whose settings is taken on its own.

#include "COMPortSetupFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Builds a state from FillDefaults; the tests compare what it yields with kDefaults, and several
// start from it before selecting or loading.
TPortSetupState Defaults() {
  TPortSetupState state;
  state.FillDefaults();
  return state;
}

// The six settings as the state's accessors report them, so Parity holds the upper-case form (for
// example "NONE"), not the line of the parity list.
struct Settings {
  std::string Port, Speed, StopBit, Parity;
  std::int32_t Read, Write;
};

// Reads every setting through the state's own accessors, so out-of-range selections show up here
// as the accessors report them rather than as raw indices.
Settings Of(const TPortSetupState& s) {
  return {s.PortNumber(), s.SpeedText(), s.StopBitText(), s.ParityText(), s.ReadInterval(), s.WriteInterval()};
}

// Compares the fields one by one instead of the whole struct, so a failing case names the setting
// that differs.
void ExpectSettings(const Settings& want, const TPortSetupState& state) {
  const Settings got = Of(state);
  EXPECT_EQ(want.Port, got.Port);
  EXPECT_EQ(want.Speed, got.Speed);
  EXPECT_EQ(want.StopBit, got.StopBit);
  EXPECT_EQ(want.Parity, got.Parity);
  EXPECT_EQ(want.Read, got.Read);
  EXPECT_EQ(want.Write, got.Write);
}

// The defaults as reported: parity is upper-cased here while the selected list line stays "none",
// as the last check of ListsAndDefaults shows.
const Settings kDefaults{"COM1", "9600", "1", "NONE", 1, 0};

}  // namespace

// Port names run COM1 to COM256 with no leading zeros; index 9 being "COM10" shows the numbering
// starts at 1.
TEST(PortSetupTables, ListsAndDefaults) {
  const std::vector<std::string> ports = PortNames();
  ASSERT_EQ(256u, ports.size());
  EXPECT_EQ("COM1", ports.front());
  EXPECT_EQ("COM10", ports[9]);
  EXPECT_EQ("COM256", ports.back());
  EXPECT_EQ((std::vector<std::string>{"75", "110", "134", "150", "300", "600", "1200", "1800", "2400", "4800",
                                      "7200", "9600", "14400", "19200", "38400", "57600", "115200"}),
            SpeedNames());
  EXPECT_EQ((std::vector<std::string>{"none", "Even", "Odd", "Mark", "Space"}), ParityLines());
  EXPECT_EQ((std::vector<std::string>{"1", "1.5", "2"}), StopBitLines());

  const TPortSetupState state = Defaults();
  ExpectSettings(kDefaults, state);
  EXPECT_EQ("1", state.ReadIntervalText);
  EXPECT_EQ("0", state.WriteIntervalText);
  EXPECT_EQ("none", state.Parity.Lines[static_cast<std::size_t>(state.Parity.Selected)]);
}

struct SearchCase {
  const char* Text;
  std::int32_t ByString;
  std::int32_t ByText;
};

// The list holds "Even" and "EVEN", so an exact search for "EVEN" finds 3 while the case-folding
// search stops at the first fold match, 1.
TEST(PortSetupSearch, IndexOfStringAndText) {
  const std::vector<std::string> list{"none", "Even", "odd", "EVEN", ""};
  const SearchCase cases[] = {
      {"none", 0, 0}, {"NONE", -1, 0}, {"Even", 1, 1}, {"even", -1, 1}, {"EVEN", 3, 1},
      {"Odd", -1, 2}, {"", 4, 4},      {"Ev", -1, -1}, {"none ", -1, -1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(c.ByString, IndexOfString(list, c.Text));
    EXPECT_EQ(c.ByText, IndexOfText(list, c.Text));
  }
  // An empty list gives -1 for any text, including the empty one, which does match the empty fifth
  // line above.
  EXPECT_EQ(-1, IndexOfString({}, "x"));
  EXPECT_EQ(-1, IndexOfText({}, ""));
  // Only a..z are folded: Windows-1251 letters keep their case.
  EXPECT_EQ(-1, IndexOfText({"\xE0"}, "\xC0"));
}

// A default-constructed state has empty lists and no selection; every accessor must still answer,
// with empty texts and zero intervals.
TEST(PortSetupProperties, NeverThrowAndFallBack) {
  TPortSetupState state;  // nothing filled, nothing selected
  ExpectSettings({"", "", "", "", 0, 0}, state);

  state = Defaults();
  // A selection of -1 or one past the list end both read as the empty string rather than failing.
  state.Parity.Selected = -1;
  state.Speed.Selected = 99;  // beyond the list
  EXPECT_EQ("", state.ParityText());
  EXPECT_EQ("", state.SpeedText());

  // Leading blanks and zeros are accepted ("07" gives 7), while an empty, blank, non-numeric or
  // inwardly spaced text gives 0.
  struct IntervalCase {
    const char* Text;
    std::int32_t Value;
  } const intervals[] = {{"7", 7}, {" 7", 7}, {"07", 7}, {"", 0}, {" ", 0}, {"x", 0}, {"9 9", 0}, {"42", 42}};
  for (const IntervalCase& c : intervals) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(c.Value, PortSetupIntervalValue(c.Text));
  }
  // Line values are trimmed of blanks and tabs and upper-cased, so " com3\t" becomes "COM3".
  EXPECT_EQ("COM3", PortSetupLineValue(" com3\t"));
  EXPECT_EQ("NONE", PortSetupLineValue("none"));
}

// Each step runs on the same state, so a step whose text matches nothing is checked against the
// selection the step before it left.
TEST(PortSetupSelect, ExactUpperCaseAndParityIgnoringCase) {
  // Steps on one state, in order: a text that matches no line keeps the selection before it.
  struct Step {
    // Pointers to the member that selects a setting and to the one that reports it, letting one
    // loop drive all four settings.
    void (TPortSetupState::*select)(const std::string&);
    std::string (TPortSetupState::*shown)() const;
    const char* given;
    const char* expected;
  };
  using S = TPortSetupState;
  // For example "COM300" is past the 256 names and " COM8" is not trimmed, so both leave "COM7";
  // parity matches ignoring case but "E" is not a prefix match.
  const Step steps[] = {
      {&S::SelectPortNumber, &S::PortNumber, "com7", "COM7"},
      {&S::SelectPortNumber, &S::PortNumber, "COM300", "COM7"},
      {&S::SelectPortNumber, &S::PortNumber, " COM8", "COM7"},  // not trimmed here
      {&S::SelectSpeed, &S::SpeedText, "115200", "115200"},
      {&S::SelectSpeed, &S::SpeedText, "9601", "115200"},
      {&S::SelectStopBit, &S::StopBitText, "1.5", "1.5"},
      {&S::SelectStopBit, &S::StopBitText, "1.50", "1.5"},
      {&S::SelectParity, &S::ParityText, "mArK", "MARK"},
      {&S::SelectParity, &S::ParityText, "E", "MARK"},
  };
  TPortSetupState state = Defaults();
  for (const Step& step : steps) {
    (state.*step.select)(step.given);
    EXPECT_EQ(step.expected, (state.*step.shown)()) << step.given;
  }
}

// Values are clamped into the two-digit field, 0 to 99: 100 and 150 show "99", and -1 and
// INT32_MIN show "0".
TEST(PortSetupSelect, IntervalsClampToTheTwoDigitField) {
  TPortSetupState state = Defaults();
  const struct {
    std::int32_t Value;
    const char* Text;
  } cases[] = {{0, "0"}, {5, "5"}, {99, "99"}, {100, "99"}, {150, "99"}, {-1, "0"}, {INT32_MIN, "0"}};
  for (const auto& c : cases) {
    state.SetReadInterval(c.Value);
    state.SetWriteInterval(c.Value);
    EXPECT_EQ(c.Text, state.ReadIntervalText) << c.Value;
    EXPECT_EQ(c.Text, state.WriteIntervalText) << c.Value;
  }
}

// A line not taken: as the file has it, and the line a save would write in its place.
struct NotTakenLine {
  // The line exactly as the file had it, without its line end.
  std::string Line;
  // The line a save would write for that setting instead, which reflects the value kept after the
  // line was refused.
  std::string Used;
  // Defaulted equality lets EXPECT_EQ compare whole vectors of these.
  friend bool operator==(const NotTakenLine&, const NotTakenLine&) = default;
};

// Lets GoogleTest print a mismatched entry readably instead of as raw bytes.
void PrintTo(const NotTakenLine& n, std::ostream* os) { *os << "{\"" << n.Line << "\" -> \"" << n.Used << "\"}"; }

// One file's bytes with the load result, the settings expected afterwards, and the lines expected
// to be reported as not taken.
struct LoadCase {
  const char* Name;
  std::string Bytes;
  bool Result;
  Settings Want;
  std::vector<NotTakenLine> NotTaken;
};

class PortSetupLoad : public ::testing::TestWithParam<LoadCase> {};

// The list is seeded with a stale entry, so each expected list also checks that LoadFromFile
// empties it before reporting.
TEST_P(PortSetupLoad, AppliesLinesInOrder) {
  const LoadCase& c = GetParam();
  TempFolder folder("vqpt-setup");
  const std::string name = folder.File("vqpt.ini");
  ASSERT_TRUE(WriteFileBytes(name, c.Bytes));
  TPortSetupState state = Defaults();
  std::vector<TSettingsLineNotTaken> notTaken{{"stale", 0, "stale"}};
  EXPECT_EQ(c.Result, state.LoadFromFile(name, notTaken));
  ExpectSettings(c.Want, state);
  std::vector<NotTakenLine> got;
  for (const TSettingsLineNotTaken& n : notTaken) got.push_back({n.Line, n.Used});
  EXPECT_EQ(c.NotTaken, got);
}

// Each case's Name becomes the test name, so it must stay unique and made of letters, digits and
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Files, PortSetupLoad,
    ::testing::Values(
        LoadCase{"empty", "", true, kDefaults, {}},
        LoadCase{"all_six",
                 "PortNumber=COM12\r\nTransferRate=115200\r\nStopBits=1.5\r\nParity=Space\r\n"
                 "ReadIntervalTimeout=25\r\nWriteIntervalTimeout=7\r\n",
                 true, {"COM12", "115200", "1.5", "SPACE", 25, 7}, {}},
        LoadCase{"keys_and_values_any_case", "pOrTnUmBeR=com4\r\nparity=even\r\nstopbits=2\r\nreadintervaltimeout=3\r\n",
                 true, {"COM4", "9600", "2", "EVEN", 3, 0}, {}},
        LoadCase{"value_trimmed_key_not", "PortNumber=  com3 \t\r\nParity =Odd\r\n TransferRate=300\r\n", true,
                 {"COM3", "9600", "1", "NONE", 1, 0}, {}},
        LoadCase{"unknown_port_and_rate_keep_selection", "PortNumber=COM5\r\nPortNumber=COM300\r\nTransferRate=9601\r\n",
                 true, {"COM5", "9600", "1", "NONE", 1, 0},
                 {{"PortNumber=COM300", "PortNumber=COM5"}, {"TransferRate=9601", "TransferRate=9600"}}},
        LoadCase{"twice_last_wins", "Parity=Odd\r\nParity=Mark\r\nWriteIntervalTimeout=4\r\nWriteIntervalTimeout=9\r\n",
                 true, {"COM1", "9600", "1", "MARK", 1, 9}, {}},
        LoadCase{"ignored_lines",
                 "[Port]\r\nno equals sign\r\nBaudRate=57600\r\nDTRControl=Enabled\r\nRTSControl=Disabled\r\n"
                 "ReadTotalTimeoutConstant=x\r\nReadTotalTimeoutMultiplier=\r\nWriteTimeOutMultiplier=y\r\n=COM2\r\n",
                 true, kDefaults, {}},
        LoadCase{"bad_read_interval_costs_only_itself",
                 "PortNumber=COM9\r\nParity=Odd\r\nReadIntervalTimeout=abc\r\nTransferRate=1200\r\n", true,
                 {"COM9", "1200", "1", "ODD", 1, 0}, {{"ReadIntervalTimeout=abc", "ReadIntervalTimeout=1"}}},
        LoadCase{"empty_write_interval_costs_only_itself", "StopBits=2\r\nWriteIntervalTimeout=\r\n", true,
                 {"COM1", "9600", "2", "NONE", 1, 0}, {{"WriteIntervalTimeout=", "WriteIntervalTimeout=0"}}},
        LoadCase{"interval_with_text_after_not_taken", "ReadIntervalTimeout=5 x\r\n", true, kDefaults,
                 {{"ReadIntervalTimeout=5 x", "ReadIntervalTimeout=1"}}},
        LoadCase{"interval_out_of_32_bits_not_taken", "ReadIntervalTimeout=4294967296\r\n", true, kDefaults,
                 {{"ReadIntervalTimeout=4294967296", "ReadIntervalTimeout=1"}}},
        LoadCase{"bad_interval_keeps_an_earlier_line", "ReadIntervalTimeout=7\r\nReadIntervalTimeout=x\r\n", true,
                 {"COM1", "9600", "1", "NONE", 7, 0}, {{"ReadIntervalTimeout=x", "ReadIntervalTimeout=7"}}},
        LoadCase{"interval_hex_and_blanks", "ReadIntervalTimeout= $10 \r\nWriteIntervalTimeout=0x0A\r\n", true,
                 {"COM1", "9600", "1", "NONE", 16, 10}, {}},
        LoadCase{"interval_beyond_field_clamped_and_said", "ReadIntervalTimeout=150\r\nWriteIntervalTimeout=-5\r\n",
                 true, {"COM1", "9600", "1", "NONE", 99, 0},
                 {{"ReadIntervalTimeout=150", "ReadIntervalTimeout=99"},
                  {"WriteIntervalTimeout=-5", "WriteIntervalTimeout=0"}}},
        LoadCase{"lf_and_cr_line_ends_and_no_final_end", "Parity=Odd\nStopBits=2\rPortNumber=COM6", true,
                 {"COM6", "9600", "2", "ODD", 1, 0}, {}},
        LoadCase{"value_after_first_equals", "PortNumber=COM2=x\r\nParity==Odd\r\n", true, kDefaults,
                 {{"PortNumber=COM2=x", "PortNumber=COM1"}, {"Parity==Odd", "Parity=NONE"}}},
        LoadCase{"binary_noise", std::string("\0\xFF=\x01\r\n\x1AParity=Odd", 17), true, kDefaults, {}},
        LoadCase{"byte_order_mark_skipped", "\xEF\xBB\xBFPortNumber=COM2\r\nTransferRate=19200\r\n", true,
                 {"COM2", "19200", "1", "NONE", 1, 0}, {}},
        LoadCase{"byte_order_mark_only_at_the_start", "Parity=Odd\r\n\xEF\xBB\xBFPortNumber=COM2\r\n", true,
                 {"COM1", "9600", "1", "ODD", 1, 0}, {}}),
    [](const ::testing::TestParamInfo<LoadCase>& testInfo) { return std::string(testInfo.param.Name); });

// The user's file, each of its six settings spoilt alone (and a byte-order
// mark before it): every other line is taken as the file says, the spoilt one
// leaves its setting at the default and is named, and a save writes the
// five and that default back.
TEST(PortSetupLoadFile, EachBadValueCostsOnlyItsOwnSetting) {
  // The lines of a sound file, in the order a save writes them.
  const std::vector<std::string> good = {"PortNumber=COM2",         "TransferRate=19200",     "StopBits=2",
                                         "Parity=ODD",              "ReadIntervalTimeout=25", "WriteIntervalTimeout=7"};
  // The save line for each setting at its default; a spoilt line's setting is expected to read as
  // this.
  const std::vector<std::string> defaults = {"PortNumber=COM1",        "TransferRate=9600",     "StopBits=1",
                                             "Parity=NONE",            "ReadIntervalTimeout=1", "WriteIntervalTimeout=0"};
  // The index of the line replaced and the text put in its place.
  struct Case {
    std::size_t line;  // the one spoilt
    const char* bad;
  };
  // Examples: "StopBits=1.50" is not an exact stop-bit line, and "ReadIntervalTimeout=99999999999"
  // does not fit 32 bits, so each is refused.
  const Case cases[] = {
      {0, "PortNumber=COM300"},        {0, "PortNumber="},          {0, "PortNumber=COM2 x"},
      {1, "TransferRate=9601"},        {1, "TransferRate=fast"},    {1, "TransferRate="},
      {2, "StopBits=1.50"},            {2, "StopBits=3"},           {3, "Parity=E"},
      {3, "Parity=Evn"},               {4, "ReadIntervalTimeout=abc"}, {4, "ReadIntervalTimeout="},
      {4, "ReadIntervalTimeout=99999999999"}, {4, "ReadIntervalTimeout=1.5"}, {5, "WriteIntervalTimeout=abc"},
      {5, "WriteIntervalTimeout="},    {5, "WriteIntervalTimeout=-99999999999"}, {5, "WriteIntervalTimeout=0x"},
  };
  TempFolder folder("vqpt-setup");
  const std::string name = folder.File("vqpt.ini");
  // Every case runs with and without a leading byte-order mark, which must not spoil the first
  // line.
  for (const bool mark : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.bad) + (mark ? " after a byte-order mark" : ""));
      std::string file = mark ? "\xEF\xBB\xBF" : "";
      std::string saved;
      // For {3, "Parity=E"} the file gets "Parity=E" as its fourth line and the expected save gets
      // "Parity=NONE" there, the other five lines unchanged.
      for (std::size_t i = 0; i < good.size(); ++i) {
        file += (i == c.line ? std::string(c.bad) : good[i]) + "\r\n";
        saved += (i == c.line ? defaults[i] : good[i]) + "\r\n";
      }
      ASSERT_TRUE(WriteFileBytes(name, file));
      TPortSetupState state = Defaults();
      std::vector<TSettingsLineNotTaken> notTaken;
      EXPECT_TRUE(state.LoadFromFile(name, notTaken));
      // Exactly one refused line is expected, so a bad value must not also cost its neighbours.
      ASSERT_EQ(notTaken.size(), 1u);
      EXPECT_EQ(notTaken[0].Line, c.bad);
      EXPECT_EQ(notTaken[0].Used, defaults[c.line]);
      ASSERT_TRUE(state.SaveToFile(name));
      EXPECT_EQ(ReadFileBytes(name), saved);
    }
  }
}

// Changes are made first so that the reset to defaults on a missing file is visible.
TEST(PortSetupLoadFile, MissingFileFallsBackFromAnyState) {
  TempFolder folder("vqpt-setup");
  TPortSetupState state = Defaults();
  state.SelectPortNumber("COM8");
  state.SelectParity("space");
  state.SetReadInterval(40);
  EXPECT_FALSE(state.LoadFromFile(folder.File("vqpt.ini")));
  ExpectSettings(kDefaults, state);
}

// When the file exists, settings it does not mention keep their current value, here COM8, unlike a
// missing file.
TEST(PortSetupLoadFile, FileActsOnTheCurrentSelection) {
  TempFolder folder("vqpt-setup");
  const std::string name = folder.File("vqpt.ini");
  ASSERT_TRUE(WriteFileBytes(name, "Parity=Even\r\n"));
  TPortSetupState state = Defaults();
  state.SelectPortNumber("COM8");
  EXPECT_TRUE(state.LoadFromFile(name));
  ExpectSettings({"COM8", "9600", "1", "EVEN", 1, 0}, state);
}

// A directory or an empty name fails the load and also resets the state to defaults.
TEST(PortSetupLoadFile, UnreadableNamesFail) {
  TempFolder folder("vqpt-setup");
  TPortSetupState state = Defaults();
  state.SelectPortNumber("COM8");
  fs::create_directory(folder.File("adir"));
  EXPECT_FALSE(state.LoadFromFile(folder.File("adir")));
  ExpectSettings(kDefaults, state);
  EXPECT_FALSE(state.LoadFromFile(""));

  // Nothing a settings file could hold is this large; it is refused, not read to the end.
  const std::string huge = folder.File("huge.ini");
  // 2u << 20 is 2097152 filler bytes after a valid line; the Parity line must not be taken either.
  ASSERT_TRUE(WriteFileBytes(huge, "Parity=Odd\r\n" + std::string(2u << 20, 'x')));
  state.SelectPortNumber("COM8");
  EXPECT_FALSE(state.LoadFromFile(huge));
  ExpectSettings(kDefaults, state);
}

TEST(PortSetupSaveFile, WritesTheSixLinesExactly) {
  TempFolder folder("vqpt-setup");
  const std::string name = folder.File("vqpt.ini");
  EXPECT_TRUE(Defaults().SaveToFile(name));
  EXPECT_EQ(
      "PortNumber=COM1\r\nTransferRate=9600\r\nStopBits=1\r\nParity=NONE\r\n"
      "ReadIntervalTimeout=1\r\nWriteIntervalTimeout=0\r\n",
      ReadFileBytes(name));

  // An existing file is replaced whole.
  ASSERT_TRUE(WriteFileBytes(name, std::string(500, 'z')));
  TPortSetupState state = Defaults();
  state.SelectPortNumber("COM256");
  state.SelectSpeed("75");
  state.SelectStopBit("2");
  state.SelectParity("Space");
  state.SetReadInterval(12);
  // The field text is emptied directly, bypassing SetWriteInterval.
  state.WriteIntervalText = "";  // an emptied field is written as 0
  EXPECT_TRUE(state.SaveToFile(name));
  EXPECT_EQ(
      "PortNumber=COM256\r\nTransferRate=75\r\nStopBits=2\r\nParity=SPACE\r\n"
      "ReadIntervalTimeout=12\r\nWriteIntervalTimeout=0\r\n",
      ReadFileBytes(name));

  TPortSetupState loaded = Defaults();
  EXPECT_TRUE(loaded.LoadFromFile(name));
  ExpectSettings({"COM256", "75", "2", "SPACE", 12, 0}, loaded);
  // The save wrote "SPACE", yet loading selects the list's own line "Space".
  EXPECT_EQ("Space", loaded.Parity.Lines[static_cast<std::size_t>(loaded.Parity.Selected)]);
}

TEST(PortSetupSaveFile, FailureLeavesTheStateAlone) {
  TempFolder folder("vqpt-setup");
  TPortSetupState state = Defaults();
  state.SelectPortNumber("COM2");
  EXPECT_FALSE(state.SaveToFile(folder.File("no/such/dir/vqpt.ini")));
  // An empty file name in the folder names the directory itself, which cannot be written as a
  // file.
  EXPECT_FALSE(state.SaveToFile(folder.File("")));  // the directory itself
  EXPECT_EQ("COM2", state.PortNumber());
  // Writes to /dev/full fail with ENOSPC on Linux, so the save must report failure there.
  if (fs::exists("/dev/full")) {
    EXPECT_FALSE(state.SaveToFile("/dev/full"));
  }
}

// A save that fails keeps the settings saved before, so the next start still
// finds them, and says why it failed.
TEST(PortSetupSaveFile, FailedSaveKeepsTheOldFileAndGivesTheReason) {
  TempFolder folder("vqpt-setup");
  const std::string name = folder.File("vqpt.ini");
  const std::string earlier = "PortNumber=COM7\r\nTransferRate=115200\r\n";
  ASSERT_TRUE(WriteFileBytes(name, earlier));
  TPortSetupState state = Defaults();
  int error = 0;
  {
    // A disk that fills up after a few bytes.
    TFileSizeLimit limit(20);
    // The size limit holds only inside this block; a write past 20 bytes fails with EFBIG, which
    // the save must pass out through error.
    ASSERT_TRUE(limit.Active());
    EXPECT_FALSE(state.SaveToFile(name, error));
  }
  EXPECT_EQ(error, EFBIG);
  // The earlier contents survive byte for byte, so the failed save never cut the existing file
  // short.
  EXPECT_EQ(ReadFileBytes(name), earlier);
  TPortSetupState loaded = Defaults();
  EXPECT_TRUE(loaded.LoadFromFile(name));
  EXPECT_EQ("COM7", loaded.PortNumber());

  // A FIFO of that name is refused without waiting for a reader, and stays.
  const std::string fifo = folder.File("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(state.SaveToFile(fifo, error));
  // Opening a FIFO for writing would block until a reader came; the save refuses it with EINVAL
  // and leaves the FIFO in place.
  EXPECT_EQ(error, EINVAL);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(state.SaveToFile(folder.File("no/such/dir/vqpt.ini"), error));
  EXPECT_EQ(error, ENOENT);

  // With room again the file is replaced and keeps its permissions.
  ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
  EXPECT_TRUE(state.SaveToFile(name, error));
  // A successful save sets error back to 0, overwriting the ENOENT from the call before.
  EXPECT_EQ(0, error);
  EXPECT_EQ(ReadFileBytes(name),
            "PortNumber=COM1\r\nTransferRate=9600\r\nStopBits=1\r\nParity=NONE\r\n"
            "ReadIntervalTimeout=1\r\nWriteIntervalTimeout=0\r\n");
  // The file was set to 0600 just before, and the replacement must keep exactly owner read and
  // write.
  EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
