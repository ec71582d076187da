#include "LogFile.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Codepage.h"
#include "Exceptions.h"

namespace {

[[noreturn]] void RaiseInOutError(int error) { throw EInOutError(SystemErrorText(error)); }

}  // namespace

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

void AppendLineToFile(const std::string& fileName, const std::string& line) {
  AppendTextToFile(fileName, line + "\r\n");
}

void AppendTextToFile(const std::string& fileName, const std::string& record) {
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
