#pragma once
// The packet transport: frames packets, sends and receives them over the serial
// channel, and logs every packet raw and decoded to the two terminal lists and,
// while autosave is on, to the two terminal log files.
//
// Threads: the user-interface thread and one worker share one transport. Send
// and Receive each hold the exchange lock for their whole run, so a single call
// never interleaves with another thread's; a caller that needs a whole exchange
// (a send and the receive of its answer, or a receive and the send of its
// answer, plus reading the analyser's values of it) holds LockExchange() across
// its calls. The switches and references may be changed from any thread at any
// moment; a change acts from the next line on.
//
// Lock order: the exchange lock comes before the analyser's lock (Send and
// Receive decode while holding it), so never call Send or Receive while holding
// TVQPParser::Lock(). Nor wait for the other thread while holding
// LockExchange() (a worker hold, a blocking call to the user-interface thread,
// a modal dialog): that thread may be waiting for the exchange lock itself.
// LogRaw, LogDecoded and AppendToFile do not take the exchange lock: a caller
// whose own lines must stay next to its exchange's (the Master send) holds
// LockExchange() while it writes and logs.
//
// Log files never stop an exchange: a line that cannot be appended switches
// LogToFile off (so the failure is met once, not on every line) and the one
// call that switched it off tells the failure handler, on its own thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

#include "Exceptions.h"
#include "ExchangeGate.h"
#include "ReadStop.h"
#include "TerminalList.h"
#include "VQPPacket.h"
#include "WireFrame.h"

class TCOMPortChannel;
class TParamList;
class TVQPParser;

// A framing or transfer failure inside Send or Receive; raised and caught there.
class EVQProtocolFailure : public Exception {
public:
  EVQProtocolFailure() = default;
};

// Carries packets over a borrowed serial channel and logs them; borrows its lists and analyser.
class TVQProtocolTransport {
public:
  explicit TVQProtocolTransport(TCOMPortChannel* channel);
  virtual ~TVQProtocolTransport();

  TVQProtocolTransport(const TVQProtocolTransport&) = delete;
  TVQProtocolTransport& operator=(const TVQProtocolTransport&) = delete;

  // Borrowed references; none (nullptr) means the step that needs it is left out
  // (no channel: every send and receive fails; no list: its lines are dropped).
  TCOMPortChannel* Channel() const { return channel_.load(); }
  void SetChannel(TCOMPortChannel* channel) { channel_.store(channel); }
  TTerminalList* RawLog() const { return rawLog_.load(); }
  void SetRawLog(TTerminalList* list) { rawLog_.store(list); }
  TTerminalList* DecodedLog() const { return decodedLog_.load(); }
  void SetDecodedLog(TTerminalList* list) { decodedLog_.store(list); }
  TVQPParser* Parser() const { return parser_.load(); }
  void SetParser(TVQPParser* parser) { parser_.store(parser); }

  // Names of the raw and the decoded log file.
  std::string LogFileName() const;
  void SetLogFileName(const std::string& name);
  std::string DecodedLogFileName() const;
  void SetDecodedLogFileName(const std::string& name);

  // Keep the newest line of each list in view.
  bool AutoScroll() const { return autoScroll_.load(); }
  void SetAutoScroll(bool on) { autoScroll_.store(on); }
  // Also log decoded lines (list and file).
  bool AnalysePackets() const { return analysePackets_.load(); }
  void SetAnalysePackets(bool on) { analysePackets_.store(on); }
  // Also append the packet lines to the two log files. A failed append
  // switches it off; switching it on again tries the files again.
  bool LogToFile() const { return logToFile_.load(); }
  void SetLogToFile(bool on) { logToFile_.store(on); }

  // Told of the line that could not be appended (the file's name and the
  // errno) by the call whose failure switched LogToFile off; runs on that
  // call's thread, outside every lock of the transport, and must not block.
  using TLogFileFailureHandler = std::function<void(const std::string& fileName, int error)>;
  void SetLogFileFailureHandler(TLogFileFailureHandler handler);

  using TExchangeLock = std::unique_lock<TExchangeGate>;

  // Holds the exchange lock: no Send or Receive of another thread runs until it
  // is released. Recursive, so Send and Receive may be called while holding it.
  [[nodiscard]] TExchangeLock LockExchange();
  // The same, unless giveUp() answers true before the lock is had (a worker
  // asked to end must not start an exchange once its turn comes): then the
  // result owns nothing. giveUp is asked when the wait begins and again at
  // every WakeExchangeWaiters().
  [[nodiscard]] TExchangeLock LockExchangeUnless(const std::function<bool()>& giveUp);
  // Makes every LockExchangeUnless waiting for its turn ask its giveUp again.
  void WakeExchangeWaiters() { exchangeGate_.WakeWaiters(); }

  // Frames, writes and logs one packet; false (and "-> Transmit error!") when
  // there is no channel, the record cannot be framed or the write is refused.
  // A log file that cannot be written changes nothing of this (see
  // AppendToFile). Every packet sent or received gets its raw and its decoded
  // line, whatever its data hold: the analyser marks what it cannot render.
  bool Send(const TVQPPacket& packet);
  // One read; true when its bytes are exactly one valid frame, which fills the
  // record and is logged. Bytes that are not one frame are logged as
  // "<- Missing format : ..."; a read that brings nothing logs nothing. After
  // false the record's contents carry no meaning.
  bool Receive(TVQPPacket& packet);
  // Receive, and the values of the answer's decode copied into decodedValues in
  // the same step, so no other decode can come between (the Registers poller's
  // read). decodedValues is emptied when no decode took place: a failed
  // receive, AnalysePackets off, no analyser, or answer decoding switched off.
  // decodedWhole tells whether the analyser could render every value (true
  // when no decode took place): a frame whose values it could not render all
  // is logged and received all the same.
  bool Receive(TVQPPacket& packet, TParamList& decodedValues, bool& decodedWhole);
  // Receive, unless idleStop is signalled before the first byte has come: the
  // read then ends at once with nothing (false, nothing logged), and the
  // bytes that come later are left on the line for the next read.
  bool Receive(TVQPPacket& packet, const TReadStop& idleStop);

  // Adds a line to the raw or the decoded list (nothing without that list).
  void LogRaw(const std::string& line);
  void LogDecoded(const std::string& line);
  // Logs a send that failed as Send logs its own: "-> Transmit error!" in the
  // raw list and, while AnalysePackets is on, in the decoded list; nothing goes
  // to the files. For a caller that writes through the channel itself.
  void LogTransmitError();
  // While LogToFile is on, appends the line and CR LF to the file, opening
  // (creating) and closing it for this one line. A file that cannot be written
  // (or is not a regular file) raises nothing: LogToFile goes off and the
  // failure handler hears of it. False when the line was not appended.
  bool AppendToFile(const std::string& fileName, const std::string& line);

  // The wire frame's checksum, under the name the window's checksum fields
  // know it by; it uses no state of a transport.
  static std::uint32_t Checksum(std::span<const std::uint8_t> block, std::int32_t start,
                                std::int32_t count) noexcept;

private:
  bool ReceiveInto(TVQPPacket& packet, TParamList* decodedValues, bool* decodedWhole,
                   const TReadStop* idleStop = nullptr);
  // The analyser's line for a packet text of either direction ("" without an
  // analyser); with values, the decode's values are copied there in the same
  // step. whole becomes false when the analyser could not render every value.
  std::string DecodeLine(const std::string& packetText, bool outgoing, TParamList* values, bool& whole);

  std::atomic<TCOMPortChannel*> channel_;
  std::atomic<TTerminalList*> rawLog_{nullptr};
  std::atomic<TTerminalList*> decodedLog_{nullptr};
  std::atomic<TVQPParser*> parser_{nullptr};
  mutable std::mutex namesMutex_;
  std::string logFileName_;
  std::string decodedLogFileName_;
  std::atomic<bool> autoScroll_{false};
  std::atomic<bool> analysePackets_{false};
  std::atomic<bool> logToFile_{false};
  TExchangeGate exchangeGate_;
  std::mutex fileMutex_;
  std::mutex handlerMutex_;
  TLogFileFailureHandler logFileFailed_;
};
