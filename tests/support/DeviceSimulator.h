#pragma once
// A scripted device on the master side of a pseudo-terminal: it cuts what the
// program sends into frames of the wire format, records every request and
// answers from a script (on time, late, in pieces, doubled or corrupt).
//
// The frame rules are written out here on their own (ten header bytes, a
// four-byte header checksum, then, when the length field is not 0, the data
// and a four-byte data checksum; checksums least significant byte first), so
// tests can hold the program's encoder against an independent reading.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class PtyPair;

using SimBytes = std::vector<unsigned char>;

// One scripted answer and how it goes out.
struct SimAnswer {
  SimAnswer(SimBytes bytes = {}, int delayMs = 0, std::vector<std::size_t> pieces = {}, int gapMs = 0)
      : Bytes(std::move(bytes)), DelayMs(delayMs), Pieces(std::move(pieces)), GapMs(gapMs) {}

  SimBytes Bytes;
  // Pause after the request's last byte (or after Send) before the first byte.
  int DelayMs = 0;
  // Sizes of the pieces the bytes leave in, in order; what is left after the
  // listed sizes goes as one more piece. Empty: one piece.
  std::vector<std::size_t> Pieces;
  // Pause between two pieces.
  int GapMs = 0;
  // The answer goes out twice, back to back, as one piece (after corruption).
  bool Doubled = false;
  // Index of a byte whose bits are inverted before sending; -1 for none.
  int CorruptByte = -1;
};

// One request as the simulator cut it from the line.
struct SimFrame {
  SimBytes Bytes;
  // As long as its length field asks for (false: leftover bytes flushed after
  // a quiet spell, a wrong header checksum or a length above 2048).
  bool Complete = false;
  bool HeaderChecksumOK = false;
  // True when the data checksum matches or the frame carries no data.
  bool DataChecksumOK = false;
  // When its last byte was read.
  std::chrono::steady_clock::time_point At{};

  bool Valid() const { return Complete && HeaderChecksumOK && DataChecksumOK; }
  // Header fields of a frame at least 10 bytes long (0 otherwise).
  std::uint8_t Command() const { return Bytes.size() >= 10 ? Bytes[6] : 0; }
  std::uint8_t DataType() const { return Bytes.size() >= 10 ? Bytes[7] : 0; }
  std::uint16_t Length() const {
    return Bytes.size() >= 10 ? static_cast<std::uint16_t>(Bytes[8] | (Bytes[9] << 8)) : 0;
  }
  // The data bytes of a complete frame.
  SimBytes Data() const;
};

// The device. Runs its own thread from construction to destruction; every
// method is safe from any thread. It borrows the master descriptor, which must
// stay open for the simulator's life.
class DeviceSimulator {
public:
  // Bytes that do not make a frame are recorded as one incomplete request
  // once the line has been quiet for idleFlushMs.
  explicit DeviceSimulator(int masterFd, int idleFlushMs = 50);
  explicit DeviceSimulator(const PtyPair& pty, int idleFlushMs = 50);
  ~DeviceSimulator();

  DeviceSimulator(const DeviceSimulator&) = delete;
  DeviceSimulator& operator=(const DeviceSimulator&) = delete;

  // The next valid request gets this answer (answers queue up in order).
  void QueueAnswer(SimAnswer answer);
  // Convenience: the next valid request gets these bytes at once.
  void QueueAnswer(SimBytes bytes);
  // Asked for every request (valid or not) that no queued answer took; an
  // empty result sends nothing. Runs on the simulator's thread, outside its lock.
  void SetResponder(std::function<std::optional<SimAnswer>(const SimFrame&)> responder);
  // Sends an answer unasked, timed from now.
  void Send(SimAnswer answer);
  // Writes bytes to the line at once; returns when the pseudo-terminal has
  // taken them (false if it did not within 5 s).
  bool WriteNow(const SimBytes& bytes);
  // When the write that put the last bytes on the line began: the program can
  // have read nothing written since then, so an answer's delay measured from
  // here is never shorter than the real one, however late the threads run.
  std::chrono::steady_clock::time_point LastWriteStartedAt() const;

  // Every request so far, in order.
  std::vector<SimFrame> Requests() const;
  // Every byte read so far, in order.
  SimBytes Received() const;
  // Waits until at least n requests were recorded; false on time-out.
  bool WaitForRequests(std::size_t n, int timeoutMs) const;
  // Waits until at least n bytes were read; false on time-out.
  bool WaitForBytes(std::size_t n, int timeoutMs) const;
  // Waits until every scheduled answer has been written; false on time-out.
  bool WaitAnswered(int timeoutMs) const;
  // Forgets recorded requests and bytes, queued answers and unframed bytes.
  void Clear();

  // The wire checksum of a byte block.
  static std::uint32_t Checksum(const unsigned char* bytes, std::size_t count);
  // A frame built by the rules above: dst and src are three bytes each.
  static SimBytes BuildFrame(const SimBytes& dst, const SimBytes& src, std::uint8_t command,
                             std::uint8_t dataType, const SimBytes& data);

private:
  using Clock = std::chrono::steady_clock;
  struct Piece {
    Clock::time_point At;
    SimBytes Bytes;
  };

  void Run();
  void Wake() const;
  void CutFrames(Clock::time_point now, std::vector<SimFrame>& cut);
  void ScheduleLocked(const SimAnswer& answer, Clock::time_point from);
  void Answer(const std::vector<SimFrame>& cut);
  void FlushDueLocked(Clock::time_point now);
  void WritePendingLocked();

  int master_;
  int wakeFd_;
  int idleFlushMs_;
  bool stop_ = false;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<SimFrame> requests_;
  SimBytes received_;
  SimBytes unframed_;
  Clock::time_point lastByteAt_{};
  std::deque<SimAnswer> queued_;
  std::function<std::optional<SimAnswer>(const SimFrame&)> responder_;
  std::vector<Piece> schedule_;  // kept sorted by time
  SimBytes output_;              // due bytes not yet taken by the line
  std::uint64_t queuedBytes_ = 0;
  std::uint64_t writtenBytes_ = 0;
  Clock::time_point lastWriteStartedAt_{};
  std::thread thread_;
};
