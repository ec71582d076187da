#pragma once
// Packet records for tests, built in one expression: the header fields in wire
// order (destination, source, command, data type) and the data block, whose
// size becomes the length field.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "VQPPacket.h"

// The pair most packet texts in the tests carry, "010203.0A0B0C...": a request
// of the program at 0A 0B 0C to the device at 01 02 03.
inline const TRavexAddr kTestDevice{0x01, 0x02, 0x03};
inline const TRavexAddr kTestProgram{0x0A, 0x0B, 0x0C};

// An initialised record with these fields; data beyond the buffer is cut off.
inline TVQPPacket BuildPacket(const TRavexAddr& dst, const TRavexAddr& src, std::uint8_t command,
                              std::uint8_t dataType, const std::vector<std::uint8_t>& data = {}) {
  TVQPPacket p;
  InitPacket(p);
  p.DstAddr = dst;
  p.SrcAddr = src;
  p.Command = command;
  p.DataType = dataType;
  const std::size_t length = std::min(data.size(), p.Data.size());
  p.DataLength = static_cast<std::int32_t>(length);
  std::copy_n(data.begin(), length, p.Data.begin());
  return p;
}

// A packet from kTestProgram to kTestDevice, as most packets in the tests are.
inline TVQPPacket PacketToDevice(std::uint8_t command, std::uint8_t dataType,
                                 const std::vector<std::uint8_t>& data = {}) {
  return BuildPacket(kTestDevice, kTestProgram, command, dataType, data);
}
