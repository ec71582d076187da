#pragma once
// The packet analyser: turns the text of one packet into one readable line and
// the texts of its values, and holds the display switches of the terminal
// menus and the description tables read from ".rtb" files.
//
// Threads: one analyser serves the user-interface thread and the current
// worker. Every operation takes the analyser's own lock, so two decodes never
// run at once. A caller that needs the values of its own decode gets them in
// the same locked step from the overloads of DecodeRequest and DecodeAnswer
// that fill a list; a caller that must do more between a decode and reading
// DecodedValues holds Lock() around both (the lock is recursive, so the
// analyser's own operations may be called while holding it). The switches are
// atomics: the menus write them at any time, and each decode reads them once,
// when it begins.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Exceptions.h"
#include "ParamList.h"
#include "VQPTypes.h"

// Raised and caught inside the analyser (a missing description table file).
class EVQPParseError : public Exception {
public:
  EVQPParseError() = default;
};

// The packet analyser; one for the whole program, made by the main window.
class TVQPParser {
public:
  // The number of description tables, one per command code 0 to 126.
  static constexpr int kRegisterTableCount = 127;

  // InnerByteItems is the edition's rule for BYTE values inside arrays and
  // structures: PerValue in the Russian edition, PerRendering in the English.
  explicit TVQPParser(TVQPInnerByteItems innerByteItems = TVQPInnerByteItems::PerValue);
  ~TVQPParser();
  TVQPParser(const TVQPParser&) = delete;
  TVQPParser& operator=(const TVQPParser&) = delete;

  // ---- Switches (read by each decode when it begins) ----
  // Fill every value text on the right with blanks to its type's width.
  std::atomic<bool> AlignElements{false};
  // Per numeric data type (VQPShowHexSwitch): show values as hexadecimal digits.
  std::array<std::atomic<bool>, kVQPShowHexSwitches> ShowHex{};
  // DecodeRequest / DecodeAnswer decode only while their switch is on.
  std::atomic<bool> DecodeRequests{true};
  std::atomic<bool> DecodeAnswers{true};
  // The edition's rule for BYTE values at the inner level.
  std::atomic<TVQPInnerByteItems> InnerByteItems;

  // ---- Decoding ----
  // The readable line of an outgoing packet text. With DecodeRequests off the
  // line is empty, OK keeps the caller's value and DecodedValues is untouched.
  void DecodeRequest(const std::string& Text, bool& OK, std::string& Line);
  // The same for an incoming packet text, under DecodeAnswers.
  void DecodeAnswer(const std::string& Text, bool& OK, std::string& Line);
  // The decoder itself, whatever the switches: clears DecodedValues, fills it
  // with this packet's values and gives the line with OK True. Any text gives
  // a line; nothing raises, whatever a device sends. A value that cannot be
  // rendered (slice bounds written as digits that are not an integer) ends
  // the line with a mark saying so, after what was rendered before it; OK is
  // then False and DecodedValues holds the values rendered before the mark.
  void DecodePacket(const std::string& Text, bool& OK, std::string& Line);

  // "Decode, then read this decode's values" as one step: as above, and Values
  // receives a copy of this decode's value items, each Text with its Value
  // (1: the text is hexadecimal digits, 0 otherwise). Values is emptied when
  // the direction's decoding is off, since no decode took place.
  void DecodeRequest(const std::string& Text, bool& OK, std::string& Line, TParamList& Values);
  void DecodeAnswer(const std::string& Text, bool& OK, std::string& Line, TParamList& Values);

  // ---- Decoded values of the last decode ----
  // Holds the analyser's lock; keep it while using DecodedValues() or
  // RegisterTables(), or to keep other decodes out between a decode and the
  // reading of its values.
  std::unique_lock<std::recursive_mutex> Lock() const;
  // The list itself (only the items' Text and Value are used). Use it under Lock().
  TParamList& DecodedValues() noexcept { return decodedValues_; }
  // A copy of the items of DecodedValues (Text and Value), in order, replacing Dest's items.
  void CopyDecodedValues(TParamList& Dest) const;
  // Empties DecodedValues.
  void ClearDecodedValues();

  // ---- Description tables ----
  // Reads a description table file (".rtb"); see VQPTableFile.cpp. The name is
  // the path as the file system takes it. True when the whole file was read;
  // False when it does not exist (nothing changes) or cannot be read to its end
  // (the tables keep the lines before the failing one). Raises nothing.
  bool LoadTable(const std::string& FileName);
  // The file name, without its folder, of the last table read successfully.
  std::string TableFileName() const;
  // The table of command code 0..126 (item n describes register n: Value
  // SUBIDX, Number RANK, Text MASK). Use it under Lock(). Raises
  // std::out_of_range for any other code.
  TParamList& RegisterTables(int Command);

private:
  void DecodeLocked(const std::string& Text, bool& OK, std::string& Line);
  void DecodeWithValues(const std::atomic<bool>& enabled, const std::string& Text, bool& OK,
                        std::string& Line, TParamList& Values);

  mutable std::recursive_mutex mutex_;
  TParamList decodedValues_;
  std::array<std::unique_ptr<TParamList>, kRegisterTableCount> registerTables_;
  std::string tableFileName_;
};
