// Deliberately no <termios.h> here: the kernel's own definitions are used.
#include "COMPortRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace {

// A UART's usual tolerance between the rate asked for and the rate it makes.
bool WithinTolerance(std::uint32_t wanted, std::uint32_t got) {
  const std::uint64_t diff = wanted > got ? wanted - got : got - wanted;
  return diff * 50 <= wanted;
}

int Ioctl(int fd, unsigned long request, termios2* t) {
  int rc;
  do {
    rc = ioctl(fd, request, t);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

}  // namespace

bool SetArbitraryLineRate(int fd, std::uint32_t rate) {
  termios2 t{};
  if (Ioctl(fd, TCGETS2, &t) < 0) return false;
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = rate;
  t.c_ospeed = rate;
  if (Ioctl(fd, TCSETS2, &t) < 0) return false;
  termios2 check{};
  if (Ioctl(fd, TCGETS2, &check) < 0) return false;
  return WithinTolerance(rate, check.c_ospeed) && WithinTolerance(rate, check.c_ispeed);
}
