#pragma once
// The pieces of one Registers polling step that need no thread: reading a
// request text with the device address put in, checking the answer, putting
// the answer's values into the grid's rows and appending them to register
// value files.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "VQPPacket.h"

class TRegistersStore;

// A target item that is not an integer; it ends the poller. Item is its text.
class ERegistersTargetError : public Exception {
public:
  explicit ERegistersTargetError(std::string item = {}) : Item(std::move(item)) {}
  std::string Item;
};

// The address that leaves each request text's own destination standing.
inline constexpr const char* kBroadcastDeviceAddress = "255.255.255";

// Puts the parts a, b, c of an address text a.b.c into destination bytes 0, 1,
// 2 (low 8 bits of each), in this order; the first part that is missing or not
// an integer ends the replacement. "255.255.255" exactly changes nothing.
void ApplyDeviceAddress(const std::string& address, TVQPPacket& packet);

// Reads a request text (the reader of packet texts) and applies the address.
// False, with the record undefined, when the text is not a packet text.
bool TextToRequest(const std::string& text, const std::string& address, TVQPPacket& packet);

// The answer belongs to the request: command 7, the request's data type, and
// the request's first data byte (a missing byte counts as 0 on both sides).
bool AnswerMatchesRequest(const TVQPPacket& request, const TVQPPacket& answer);

// The row list of a target text (its part before the first ";") taken item by
// item: the i-th value goes to the i-th row number 1..65535; other numbers are
// passed over; values run out: stop. An item that is not an integer (leading
// blanks allowed, trailing ones not) raises ERegistersTargetError. stop is
// asked before every item (termination); it may be empty. hexValues[i] (when
// given) tells that values[i] is hexadecimal digits.
void FillTargetRows(const std::string& targets, const std::vector<std::string>& values, TRegistersStore& store,
                    const std::function<bool()>& stop = {}, const std::vector<bool>& hexValues = {});

// What one save command appends for these values.
enum class TSaveCommand { Lines, Row, Col };
std::string SaveCommandText(TSaveCommand command, const std::vector<std::string>& values);

// The file name of a save command word as the system takes it: relative to
// the current folder, a backslash (a description written on Windows) as a
// folder separator, UTF-8.
std::string ValueFileName(const std::string& name);

// A value file that could not be written: its name as ValueFileName gives it
// and the errno that says why.
struct TValueFileFailure {
  std::string FileName;
  int Error = 0;
};

// Carries out every save command word ("SAVEDATALINES=name", "SAVEDATAROW=name",
// "SAVEDATACOL=name") of a blank-separated text; other words do nothing. Each
// file is opened for appending (created when missing), written and closed
// per command; only a regular file (or a new name) is written, never waited
// on. A file that cannot be written raises nothing: it goes into failed, is
// passed over from then on by every call given the same set, and is among the
// failures answered (each file once).
std::vector<TValueFileFailure> RunSaveCommands(const std::string& commands, const std::vector<std::string>& values,
                                               std::set<std::string>& failed);
// The same with no memory of earlier failures.
std::vector<TValueFileFailure> RunSaveCommands(const std::string& commands, const std::vector<std::string>& values);
