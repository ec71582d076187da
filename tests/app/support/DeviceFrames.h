#pragma once
// Frames for the simulated device, built by the simulator's own rules: the
// frame of a packet text, and what a register device answers a read with.

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <optional>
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

// A device that acknowledges every write request (command 8) at once and
// answers nothing else: the responder of the suites that write registers.
inline std::optional<SimAnswer> AcknowledgeWrites(const SimFrame& frame) {
  if (!frame.Valid() || frame.Command() != 8) return std::nullopt;
  return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {0x11, 0x12, 0x13}, 1, 0, {}));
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

// The Master tab's example request as typed (header "01 02 03 0A 0B 0C 06 01
// 01 00", data block "05"), its bytes on the line, and the device's answer:
// ANSW of one BYTE register, from 01 02 03 back to 0A 0B 0C.
inline const QString kHeader = QStringLiteral("01 02 03 0A 0B 0C 06 01 01 00");
inline const SimBytes kRequestBytes{0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x06, 0x01, 0x01, 0x00,
                                    0x20, 0xF1, 0x89, 0x11, 0x05, 0x05, 0x00, 0x00, 0x00};
inline const SimBytes kAnswerBytes =
    DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {0x01, 0x02, 0x03}, 7, 1, {0x05, 0x2A});
inline const std::string kAnswerText = "0A0B0C.010203.07.01.0200 - 05 2A ";
