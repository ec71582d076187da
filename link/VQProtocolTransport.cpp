/*
 * Sends and receives packets through the borrowed channel and logs each one. Send, Receive and its
 * overloads hold the recursive exchange gate from the frame work through the last log line, so one
 * packet's raw and decoded lines stay next to each other. Every failure inside that work is thrown
 * as EVQProtocolFailure into one catch, which logs it in a single way. Logging goes to the
 * borrowed lists and, through AppendToFile, to the files; the first failed append switches file
 * logging off.
 */
#include "VQProtocolTransport.h"

#include "COMPortChannel.h"
#include "LogFile.h"
#include "ParamList.h"
#include "TextUtils.h"
#include "VQPParser.h"

namespace {

// Shared by Send and LogTransmitError, so a caller that writes by itself logs exactly what Send
// logs.
const char* const kTransmitError = "-> Transmit error!";
const char* const kMissingFormat = "<- Missing format";
const char* const kMissingFormatDump = "<- Missing format : ";

}  // namespace

TVQProtocolTransport::TVQProtocolTransport(TCOMPortChannel* channel) : channel_(channel) {}

TVQProtocolTransport::~TVQProtocolTransport() = default;

std::string TVQProtocolTransport::LogFileName() const {
  std::lock_guard lock(namesMutex_);
  return logFileName_;
}

void TVQProtocolTransport::SetLogFileName(const std::string& name) {
  std::lock_guard lock(namesMutex_);
  logFileName_ = name;
}

std::string TVQProtocolTransport::DecodedLogFileName() const {
  std::lock_guard lock(namesMutex_);
  return decodedLogFileName_;
}

void TVQProtocolTransport::SetDecodedLogFileName(const std::string& name) {
  std::lock_guard lock(namesMutex_);
  decodedLogFileName_ = name;
}

TVQProtocolTransport::TExchangeLock TVQProtocolTransport::LockExchange() { return TExchangeLock(exchangeGate_); }

TVQProtocolTransport::TExchangeLock TVQProtocolTransport::LockExchangeUnless(const std::function<bool()>& giveUp) {
  // When giveUp won, the lock is returned without ownership and the caller must check owns_lock().
  // Otherwise LockUnless has already locked the gate, and adopt_lock hands that ownership over
  // without locking it a second time.
  if (!exchangeGate_.LockUnless(giveUp)) return TExchangeLock(exchangeGate_, std::defer_lock);
  return TExchangeLock(exchangeGate_, std::adopt_lock);
}

void TVQProtocolTransport::LogTransmitError() {
  LogRaw(kTransmitError);
  if (AnalysePackets()) LogDecoded(kTransmitError);
}

bool TVQProtocolTransport::Send(const TVQPPacket& packet) {
  std::lock_guard exchange(exchangeGate_);
  TVQPFrameBuffer frame;
  try {
    TCOMPortChannel* channel = Channel();
    // Each of the three failures ends in the catch below: a transmit error in the lists and
    // nothing in the files.
    if (channel == nullptr) throw EVQProtocolFailure();
    std::int32_t frameLength = 0;
    if (!EncodeFrame(packet, frame, frameLength)) throw EVQProtocolFailure();
    if (!channel->Write(frame.data(), frameLength)) throw EVQProtocolFailure();
  } catch (const EVQProtocolFailure&) {
    LogTransmitError();
    return false;
  }

  // A packet is logged only after the channel has accepted its write.
  const std::string text = FormatPacket(packet);
  const std::string rawLine = "-> " + text;
  LogRaw(rawLine);
  AppendToFile(LogFileName(), rawLine);
  if (AnalysePackets()) {
    bool whole = true;
    const std::string decodedLine = "-> " + DecodeLine(text, true, nullptr, whole);
    LogDecoded(decodedLine);
    AppendToFile(DecodedLogFileName(), decodedLine);
  }
  return true;
}

bool TVQProtocolTransport::Receive(TVQPPacket& packet) { return ReceiveInto(packet, nullptr, nullptr); }

bool TVQProtocolTransport::Receive(TVQPPacket& packet, TParamList& decodedValues, bool& decodedWhole) {
  // Emptied first, so a failed receive or a receive with no decode leaves no values behind.
  decodedValues.Clear();
  decodedWhole = true;
  return ReceiveInto(packet, &decodedValues, &decodedWhole);
}

bool TVQProtocolTransport::Receive(TVQPPacket& packet, const TReadStop& idleStop) {
  return ReceiveInto(packet, nullptr, nullptr, &idleStop);
}

bool TVQProtocolTransport::ReceiveInto(TVQPPacket& packet, TParamList* decodedValues, bool* decodedWhole,
                                       const TReadStop* idleStop) {
  std::lock_guard exchange(exchangeGate_);
  TVQPFrameBuffer frame;
  ZeroFill(frame);
  std::uint32_t got = 0;
  try {
    TCOMPortChannel* channel = Channel();
    if (channel == nullptr) throw EVQProtocolFailure();
    if (!channel->Read(frame.data(), kVQPFrameSize, got, idleStop)) throw EVQProtocolFailure();
    // An empty read fails, but got is still 0 when the catch runs, so nothing is logged.
    if (got == 0) throw EVQProtocolFailure();
    if (!DecodeFrame(frame, static_cast<std::int32_t>(got), packet)) throw EVQProtocolFailure();
  } catch (const EVQProtocolFailure&) {
    // Bytes arrived but were not one valid frame; only the got bytes read are dumped.
    if (got != 0) {
      LogRaw(kMissingFormatDump + BytesToHexText(frame, static_cast<std::int32_t>(got)));
      if (AnalysePackets()) LogDecoded(kMissingFormat);
    }
    return false;
  }

  const std::string text = FormatPacket(packet);
  const std::string rawLine = "<- " + text;
  LogRaw(rawLine);
  AppendToFile(LogFileName(), rawLine);
  if (AnalysePackets()) {
    bool whole = true;
    const std::string decodedLine = "<- " + DecodeLine(text, false, decodedValues, whole);
    // Set only when a decode ran; otherwise the value stays the true set by the public Receive.
    if (decodedWhole != nullptr) *decodedWhole = whole;
    LogDecoded(decodedLine);
    AppendToFile(DecodedLogFileName(), decodedLine);
  }
  return true;
}

std::string TVQProtocolTransport::DecodeLine(const std::string& packetText, bool outgoing, TParamList* values,
                                             bool& whole) {
  TVQPParser* parser = Parser();
  // Without an analyser the decoded line is just its direction arrow, and whole is left unchanged.
  if (parser == nullptr) return {};
  // The analyser's flag: false when it marked a value it could not render. A
  // direction whose decoding is off leaves it as it is (nothing failed).
  bool ok = true;
  std::string line;
  if (values != nullptr) {
    if (outgoing)
      parser->DecodeRequest(packetText, ok, line, *values);
    else
      parser->DecodeAnswer(packetText, ok, line, *values);
  } else if (outgoing) {
    parser->DecodeRequest(packetText, ok, line);
  } else {
    parser->DecodeAnswer(packetText, ok, line);
  }
  whole = ok;
  return line;
}

void TVQProtocolTransport::LogRaw(const std::string& line) {
  // AutoScroll is read for each line, so a change of the switch acts from the next line on.
  if (TTerminalList* list = RawLog()) list->Add(line, AutoScroll());
}

void TVQProtocolTransport::LogDecoded(const std::string& line) {
  if (TTerminalList* list = DecodedLog()) list->Add(line, AutoScroll());
}

void TVQProtocolTransport::SetLogFileFailureHandler(TLogFileFailureHandler handler) {
  std::lock_guard lock(handlerMutex_);
  logFileFailed_ = std::move(handler);
}

bool TVQProtocolTransport::AppendToFile(const std::string& fileName, const std::string& line) {
  // With logging off, this returns before it touches the file or the handler.
  if (!LogToFile()) return false;
  int error = 0;
  {
    // One line per open, so an outside reader (or a crash) never sees a file
    // held half-written; the lock keeps the two threads' lines whole.
    std::lock_guard lock(fileMutex_);
    if (AppendLineToFile(fileName, line, error)) return true;
  }
  // Only the call that switches logging off reports: two threads failing at
  // once, or the other file of the same packet, bring one report, not one each.
  if (!logToFile_.exchange(false)) return false;
  TLogFileFailureHandler handler;
  {
    std::lock_guard lock(handlerMutex_);
    handler = logFileFailed_;
  }
  // The handler is called after both locks are released, so it may call back into the transport.
  if (handler) handler(fileName, error);
  return false;
}

std::uint32_t TVQProtocolTransport::Checksum(std::span<const std::uint8_t> block, std::int32_t start,
                                             std::int32_t count) noexcept {
  // The global scope operator selects the free wire checksum, not this static member, so the call
  // does not recurse.
  return ::Checksum(block, start, count);
}
