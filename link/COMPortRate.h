#pragma once
// Setting a serial line's rate by number through the kernel's arbitrary-rate
// interface. Kept apart because the kernel's terminal structures cannot share
// a translation unit with the C library's <termios.h>.

#include <cstdint>

// Sets the input and output rate of the terminal fd to rate (bits per second)
// and reads it back: True when the driver took a rate within 2% of it.
bool SetArbitraryLineRate(int fd, std::uint32_t rate);
