#pragma once
// Frames for the simulated device, built by the simulator's own rules: the
// frame of a packet text, and what a register device answers a read with.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DeviceSimulator.h"
#include "VQPPacket.h"

// The frame of a packet text ("010203.0A0B0C.06.01.0100 - 05 ").
inline SimBytes Frame(const std::string& text) {
  TVQPPacket p;
  EXPECT_TRUE(TextToPacket(text, p)) << text;
  return DeviceSimulator::BuildFrame({p.DstAddr[0], p.DstAddr[1], p.DstAddr[2]},
                                     {p.SrcAddr[0], p.SrcAddr[1], p.SrcAddr[2]}, p.Command, p.DataType,
                                     SimBytes(p.Data.begin(), p.Data.begin() + p.DataLength));
}

// The data of the answer to a read of register r (its first data byte): r,
// then the values 100 r + 1 and 100 r + 2, each two bytes (least significant
// first) for data type WORD (5) and its low byte for any other type.
inline SimBytes RegisterValues(const SimFrame& read, std::uint8_t type) {
  const SimBytes data = read.Data();
  const unsigned char reg = data.empty() ? 0 : data[0];
  SimBytes values{reg};
  for (int i = 1; i <= 2; ++i) {
    const int v = 100 * reg + i;
    values.push_back(static_cast<unsigned char>(v & 0xFF));
    if (type == 5) values.push_back(static_cast<unsigned char>(v >> 8));
  }
  return values;
}
