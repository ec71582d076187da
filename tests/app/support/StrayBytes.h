#pragma once
// Bytes on the line that make no frame, and the line the raw terminal list
// shows for them once read.

#include <cstddef>
#include <string>
#include <vector>

// The i-th byte is i * 7 + 3: from the first byte on, the header checksum
// never holds.
inline std::vector<unsigned char> StrayBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

// "<- Missing format : " and every byte as "XX ".
inline std::string MissingFormatLine(const std::vector<unsigned char>& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string line = "<- Missing format : ";
  for (const unsigned char b : bytes) {
    line += kHex[b >> 4];
    line += kHex[b & 15];
    line += ' ';
  }
  return line;
}
