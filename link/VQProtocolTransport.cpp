#include "VQProtocolTransport.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "COMPortChannel.h"
#include "Codepage.h"
#include "ParamList.h"
#include "TextUtils.h"
#include "VQPParser.h"

namespace {

const char* const kTransmitError = "-> Transmit error!";
const char* const kMissingFormat = "<- Missing format";
const char* const kMissingFormatDump = "<- Missing format : ";

// The system's text for an error number, in the program's code page.
std::string SystemErrorText(int error) {
  char buffer[256] = {};
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  std::string message = text != nullptr ? text : "";
  if (message.empty()) message = "I/O error " + std::to_string(error);
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) message = Utf8ToCp1251(message);
  return message;
}

[[noreturn]] void RaiseInOutError(int error) { throw EInOutError(SystemErrorText(error)); }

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

std::unique_lock<std::recursive_mutex> TVQProtocolTransport::LockExchange() {
  return std::unique_lock<std::recursive_mutex>(exchangeMutex_);
}

void TVQProtocolTransport::SendFailed() {
  LogRaw(kTransmitError);
  if (AnalysePackets()) LogDecoded(kTransmitError);
}

bool TVQProtocolTransport::Send(const TVQPPacket& packet) {
  std::lock_guard exchange(exchangeMutex_);
  TVQPFrameBuffer frame;
  try {
    TCOMPortChannel* channel = Channel();
    if (channel == nullptr) throw EVQProtocolFailure();
    std::int32_t frameLength = 0;
    if (!EncodeFrame(packet, frame, frameLength)) throw EVQProtocolFailure();
    if (!channel->Write(frame.data(), frameLength)) throw EVQProtocolFailure();
  } catch (const EVQProtocolFailure&) {
    SendFailed();
    return false;
  }

  const std::string text = FormatPacket(packet);
  const std::string rawLine = "-> " + text;
  LogRaw(rawLine);
  AppendToFile(LogFileName(), rawLine);
  if (AnalysePackets()) {
    const std::string decodedLine = "-> " + DecodeLine(text, true, nullptr);
    LogDecoded(decodedLine);
    AppendToFile(DecodedLogFileName(), decodedLine);
  }
  return true;
}

bool TVQProtocolTransport::Receive(TVQPPacket& packet) { return ReceiveInto(packet, nullptr); }

bool TVQProtocolTransport::Receive(TVQPPacket& packet, TParamList& decodedValues) {
  decodedValues.Clear();
  return ReceiveInto(packet, &decodedValues);
}

bool TVQProtocolTransport::ReceiveInto(TVQPPacket& packet, TParamList* decodedValues) {
  std::lock_guard exchange(exchangeMutex_);
  TVQPFrameBuffer frame;
  ZeroFill(frame);
  std::uint32_t got = 0;
  try {
    TCOMPortChannel* channel = Channel();
    if (channel == nullptr) throw EVQProtocolFailure();
    if (!channel->Read(frame.data(), kVQPFrameSize, got)) throw EVQProtocolFailure();
    if (got == 0) throw EVQProtocolFailure();
    if (!DecodeFrame(frame, static_cast<std::int32_t>(got), packet)) throw EVQProtocolFailure();
  } catch (const EVQProtocolFailure&) {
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
    const std::string decodedLine = "<- " + DecodeLine(text, false, decodedValues);
    LogDecoded(decodedLine);
    AppendToFile(DecodedLogFileName(), decodedLine);
  }
  return true;
}

std::string TVQProtocolTransport::DecodeLine(const std::string& packetText, bool outgoing,
                                             TParamList* values) {
  TVQPParser* parser = Parser();
  if (parser == nullptr) return {};
  // The analyser's success flag says nothing the line does not show.
  bool ok = false;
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
  return line;
}

void TVQProtocolTransport::LogRaw(const std::string& line) {
  if (TTerminalList* list = RawLog()) list->Add(line, AutoScroll());
}

void TVQProtocolTransport::LogDecoded(const std::string& line) {
  if (TTerminalList* list = DecodedLog()) list->Add(line, AutoScroll());
}

void TVQProtocolTransport::AppendToFile(const std::string& fileName, const std::string& line) {
  if (!LogToFile()) return;
  const std::string record = line + "\r\n";
  // One line per open, so an outside reader (or a crash) never sees a file held
  // half-written; the lock keeps the two threads' lines whole.
  std::lock_guard lock(fileMutex_);
  // Opened without waiting: a log name that is a pipe nobody reads (or a device
  // waiting for its line) must fail the line, not stall the exchange for good.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) RaiseInOutError(errno);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int error = errno;
    ::close(fd);
    RaiseInOutError(error);
  }
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      RaiseInOutError(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) RaiseInOutError(errno);
}

std::uint32_t TVQProtocolTransport::Checksum(std::span<const std::uint8_t> block, std::int32_t start,
                                             std::int32_t count) noexcept {
  return ::Checksum(block, start, count);
}

bool TVQProtocolTransport::EncodeFrame(const TVQPPacket& packet, TVQPFrameBuffer& buffer,
                                       std::int32_t& frameLength) noexcept {
  return ::EncodeFrame(packet, buffer, frameLength);
}

bool TVQProtocolTransport::DecodeFrame(const TVQPFrameBuffer& buffer, std::int32_t bytesRead,
                                       TVQPPacket& packet) noexcept {
  return ::DecodeFrame(buffer, bytesRead, packet);
}
