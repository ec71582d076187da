/*
 * Runs the scripted device on one worker thread that polls the pseudo-terminal master and an
 * eventfd used to wake it. Incoming bytes collect in unframed_ and are cut into frames by length
 * and checksum, or flushed as one incomplete frame once the line has been quiet for idleFlushMs.
 * Each cut frame is recorded, then answered from the queue or the responder. Answers become timed
 * pieces in the sorted schedule_, move to output_ when due, and are written as the line takes
 * them. One mutex guards all this state, and changed_ is notified after every loop pass so the
 * Wait methods can recheck.
 */
#include "DeviceSimulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "PtyPair.h"

namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kChecksumSize = 4;
constexpr std::size_t kMaxData = 2048;

// Reads a checksum stored least significant byte first, which is how AppendLE32 writes it.
std::uint32_t ReadLE32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void AppendLE32(SimBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

SimBytes SimFrame::Data() const {
  const std::size_t n = Length();
  // Returns empty for incomplete, data-less or short frames. The data starts after the 10 header
  // bytes and the 4-byte header checksum.
  if (!Complete || n == 0 || Bytes.size() < kHeaderSize + kChecksumSize + n) return {};
  const auto first = Bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + kChecksumSize);
  return SimBytes(first, first + static_cast<std::ptrdiff_t>(n));
}

std::uint32_t DeviceSimulator::Checksum(const unsigned char* bytes, std::size_t count) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  // With an odd count the first byte seeds the sum so the rest pair up. Each step rotates left by
  // 5 and XORs in the next two bytes as a big-endian word. For bytes {1, 2, 3} the sum is 1,
  // rotates to 0x20, then XORs with 0x0203 to give 0x0223.
  if (count % 2 == 1) {
    sum = bytes[0];
    i = 1;
  }
  for (; i < count; i += 2) {
    sum = (sum << 5) | (sum >> 27);
    sum ^= (static_cast<std::uint32_t>(bytes[i]) << 8) | bytes[i + 1];
  }
  return sum;
}

SimBytes DeviceSimulator::BuildFrame(const SimBytes& dst, const SimBytes& src, std::uint8_t command,
                                     std::uint8_t dataType, const SimBytes& data) {
  SimBytes frame;
  // Addresses shorter than three bytes are padded with zeros and longer ones are cut to three.
  for (std::size_t i = 0; i < 3; ++i) frame.push_back(i < dst.size() ? dst[i] : 0);
  for (std::size_t i = 0; i < 3; ++i) frame.push_back(i < src.size() ? src[i] : 0);
  frame.push_back(command);
  frame.push_back(dataType);
  frame.push_back(static_cast<unsigned char>(data.size() & 0xFF));
  frame.push_back(static_cast<unsigned char>((data.size() >> 8) & 0xFF));
  AppendLE32(frame, Checksum(frame.data(), kHeaderSize));
  // A frame with no data ends after the header checksum, so it is 14 bytes long. This matches the
  // size rule in CutFrames.
  if (!data.empty()) {
    frame.insert(frame.end(), data.begin(), data.end());
    AppendLE32(frame, Checksum(data.data(), data.size()));
  }
  return frame;
}

DeviceSimulator::DeviceSimulator(const PtyPair& pty, int idleFlushMs) : DeviceSimulator(pty.MasterFd(), idleFlushMs) {}

DeviceSimulator::DeviceSimulator(int masterFd, int idleFlushMs)
    : master_(masterFd), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), idleFlushMs_(idleFlushMs) {
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  // The thread starts last, after every member Run reads has been initialized.
  thread_ = std::thread([this] { Run(); });
}

DeviceSimulator::~DeviceSimulator() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stop_ is set under the lock and then Wake makes poll return, so Run sees the flag at the top
    // of its next pass. The join comes before closing wakeFd_ so the thread never polls a closed
    // descriptor. The master descriptor is borrowed and is not closed.
    stop_ = true;
  }
  Wake();
  thread_.join();
  ::close(wakeFd_);
}

void DeviceSimulator::Wake() const {
  const std::uint64_t one = 1;
  // Each write adds 1 to the eventfd counter, and any nonzero count makes poll report it readable,
  // so the result is not needed.
  [[maybe_unused]] ssize_t r = ::write(wakeFd_, &one, sizeof one);
}

void DeviceSimulator::QueueAnswer(SimAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_.push_back(std::move(answer));
}

void DeviceSimulator::QueueAnswer(SimBytes bytes) {
  SimAnswer answer;
  answer.Bytes = std::move(bytes);
  QueueAnswer(std::move(answer));
}

void DeviceSimulator::SetResponder(std::function<std::optional<SimAnswer>(const SimFrame&)> responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void DeviceSimulator::Send(SimAnswer answer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ScheduleLocked(answer, Clock::now());
  }
  Wake();
}

bool DeviceSimulator::WriteNow(const SimBytes& bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The bytes skip the schedule and go straight to output_.
  output_.insert(output_.end(), bytes.begin(), bytes.end());
  queuedBytes_ += bytes.size();
  // queuedBytes_ and writtenBytes_ are running totals, so waiting for this target also covers
  // anything queued before it.
  const std::uint64_t target = queuedBytes_;
  lock.unlock();
  Wake();
  lock.lock();
  return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return writtenBytes_ >= target; });
}

DeviceSimulator::Clock::time_point DeviceSimulator::LastWriteStartedAt() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastWriteStartedAt_;
}

std::vector<SimFrame> DeviceSimulator::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

SimBytes DeviceSimulator::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

bool DeviceSimulator::WaitForRequests(std::size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

bool DeviceSimulator::WaitForBytes(std::size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
}

bool DeviceSimulator::WaitAnswered(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return schedule_.empty() && writtenBytes_ >= queuedBytes_; });
}

void DeviceSimulator::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The schedule, pending output, byte counters and responder are kept.
  requests_.clear();
  received_.clear();
  unframed_.clear();
  queued_.clear();
}

void DeviceSimulator::ScheduleLocked(const SimAnswer& answer, Clock::time_point from) {
  SimBytes bytes = answer.Bytes;
  // Bits are inverted before doubling, so both copies carry the same corrupt byte.
  if (answer.CorruptByte >= 0 && static_cast<std::size_t>(answer.CorruptByte) < bytes.size())
    bytes[static_cast<std::size_t>(answer.CorruptByte)] ^= 0xFF;
  if (answer.Doubled) {
    const SimBytes once = bytes;
    bytes.insert(bytes.end(), once.begin(), once.end());
  }
  // Piece times start at from + DelayMs and grow by GapMs per piece. For 10 bytes with Pieces {4,
  // 4}, DelayMs 5 and GapMs 20, the pieces are 4 bytes at +5, 4 at +25 and 2 at +45 ms.
  Clock::time_point at = from + std::chrono::milliseconds(answer.DelayMs);
  std::size_t pos = 0;
  auto add = [&](std::size_t size) {
    Piece piece{at, SimBytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                             bytes.begin() + static_cast<std::ptrdiff_t>(pos + size))};
    queuedBytes_ += size;
    // upper_bound puts a piece after any piece with the same time, so equal-time pieces leave in
    // the order they were scheduled.
    auto where = std::upper_bound(schedule_.begin(), schedule_.end(), piece.At,
                                  [](Clock::time_point t, const Piece& p) { return t < p.At; });
    schedule_.insert(where, std::move(piece));
    pos += size;
    at += std::chrono::milliseconds(answer.GapMs);
  };
  for (std::size_t size : answer.Pieces) {
    if (pos >= bytes.size()) break;
    add(std::min(size, bytes.size() - pos));
  }
  // An empty answer still schedules one empty piece, so WaitAnswered waits until its time has
  // passed.
  if (pos < bytes.size() || bytes.empty()) add(bytes.size() - pos);
}

void DeviceSimulator::CutFrames(Clock::time_point now, std::vector<SimFrame>& cut) {
  for (;;) {
    if (unframed_.size() < kHeaderSize + kChecksumSize) return;
    const bool headerOK = Checksum(unframed_.data(), kHeaderSize) == ReadLE32(unframed_.data() + kHeaderSize);
    const std::size_t n = static_cast<std::size_t>(unframed_[8] | (unframed_[9] << 8));
    // Without a trustworthy length the extent is unknown: wait for the line to
    // go quiet and record the lot.
    if (!headerOK || n > kMaxData) return;
    // A frame with data adds the data and a second checksum: for n = 5 that is 5 + 10 + 8 = 23
    // bytes.
    const std::size_t size = n == 0 ? kHeaderSize + kChecksumSize : n + kHeaderSize + 2 * kChecksumSize;
    if (unframed_.size() < size) return;
    SimFrame frame;
    frame.Bytes.assign(unframed_.begin(), unframed_.begin() + static_cast<std::ptrdiff_t>(size));
    frame.Complete = true;
    frame.HeaderChecksumOK = true;
    frame.DataChecksumOK =
        n == 0 || Checksum(frame.Bytes.data() + 14, n) == ReadLE32(frame.Bytes.data() + 14 + n);
    frame.At = now;
    unframed_.erase(unframed_.begin(), unframed_.begin() + static_cast<std::ptrdiff_t>(size));
    requests_.push_back(frame);
    cut.push_back(std::move(frame));
  }
}

void DeviceSimulator::Answer(const std::vector<SimFrame>& cut) {
  for (const SimFrame& frame : cut) {
    std::optional<SimAnswer> answer;
    std::function<std::optional<SimAnswer>(const SimFrame&)> responder;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Queued answers go only to valid frames. Any other frame, or a valid frame when the queue
      // is empty, goes to the responder.
      if (frame.Valid() && !queued_.empty()) {
        answer = std::move(queued_.front());
        queued_.pop_front();
      } else {
        responder = responder_;
      }
    }
    // The responder is a copy taken under the lock and called outside it, so it can call methods
    // such as QueueAnswer that lock mutex_ without deadlocking.
    if (!answer && responder) answer = responder(frame);
    if (answer) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Delays are timed from frame.At, the pass in which the request's last byte was read.
      ScheduleLocked(*answer, frame.At);
    }
  }
}

void DeviceSimulator::FlushDueLocked(Clock::time_point now) {
  // schedule_ is sorted by time, so popping from the front moves due pieces into output_ in order.
  while (!schedule_.empty() && schedule_.front().At <= now) {
    output_.insert(output_.end(), schedule_.front().Bytes.begin(), schedule_.front().Bytes.end());
    schedule_.erase(schedule_.begin());
  }
}

void DeviceSimulator::WritePendingLocked() {
  while (!output_.empty()) {
    // The time is taken before the write, so LastWriteStartedAt never comes after the moment the
    // bytes could first be read.
    const Clock::time_point started = Clock::now();
    const ssize_t r = ::write(master_, output_.data(), output_.size());
    if (r > 0) {
      // A partial write keeps the unwritten tail for the next attempt.
      output_.erase(output_.begin(), output_.begin() + r);
      writtenBytes_ += static_cast<std::uint64_t>(r);
      lastWriteStartedAt_ = started;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    return;  // full (or failing): try again when the line takes more
  }
}

void DeviceSimulator::Run() {
  unsigned char buf[4096];
  for (;;) {
    int timeoutMs = -1;
    bool wantOut = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      const Clock::time_point now = Clock::now();
      Clock::time_point next = Clock::time_point::max();
      if (!schedule_.empty()) next = schedule_.front().At;
      // The idle flush deadline counts from the last byte read.
      if (!unframed_.empty()) next = std::min(next, lastByteAt_ + std::chrono::milliseconds(idleFlushMs_));
      if (next != Clock::time_point::max()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
        // Rounds up to whole milliseconds so poll does not wake before the deadline: 2300 µs
        // becomes 3 ms.
        timeoutMs = left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
      }
      wantOut = !output_.empty();
      // A failing line is retried now and then instead of spinning.
      if (wantOut && (timeoutMs < 0 || timeoutMs > 10)) timeoutMs = 10;
    }
    pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {wakeFd_, POLLIN, 0}};
    const int rc = ::poll(fds, 2, timeoutMs);
    // Any poll failure other than an interrupt ends the thread.
    if (rc < 0 && errno != EINTR) return;
    // A line without its other side reports a hang-up at once: pause instead of spinning.
    if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (fds[1].revents & POLLIN) {
      std::uint64_t v;
      // Reading empties the eventfd counter so the next poll blocks again.
      [[maybe_unused]] ssize_t r = ::read(wakeFd_, &v, sizeof v);
    }

    std::vector<SimFrame> cut;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const Clock::time_point now = Clock::now();
      if (fds[0].revents & POLLIN) {
        for (;;) {
          const ssize_t r = ::read(master_, buf, sizeof buf);
          if (r <= 0) break;
          received_.insert(received_.end(), buf, buf + r);
          unframed_.insert(unframed_.end(), buf, buf + r);
          lastByteAt_ = now;
        }
        CutFrames(now, cut);
      }
      // A leftover fragment becomes a request marked incomplete. Its header checksum is checked
      // only when it is long enough to hold one.
      if (!unframed_.empty() && now - lastByteAt_ >= std::chrono::milliseconds(idleFlushMs_)) {
        SimFrame junk;
        junk.Bytes = std::move(unframed_);
        unframed_.clear();
        junk.HeaderChecksumOK = junk.Bytes.size() >= kHeaderSize + kChecksumSize &&
                                Checksum(junk.Bytes.data(), kHeaderSize) == ReadLE32(junk.Bytes.data() + kHeaderSize);
        junk.At = lastByteAt_;
        requests_.push_back(junk);
        cut.push_back(std::move(junk));
      }
    }
    // Answer runs outside the lock so the responder can call back into the simulator.
    Answer(cut);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      FlushDueLocked(Clock::now());
      WritePendingLocked();
    }
    // Notified after every pass, whether or not anything changed, so each waiter rechecks its own
    // condition.
    changed_.notify_all();
  }
}
