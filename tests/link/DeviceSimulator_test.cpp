// The test device itself: its frame rules against fixed wire vectors, how it
// cuts requests from the line, and how its scripted answers reach a channel.

#include "DeviceSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "COMPortChannel.h"
#include "PtyPair.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fixed frames: destination 01 02 03, source 0A 0B 0C.
const SimBytes kReadFrame{0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x06, 0x01, 0x01, 0x00,
                          0x20, 0xF1, 0x89, 0x11, 0x05, 0x05, 0x00, 0x00, 0x00};
// As these tests use them, the command is at offset 6, the data type at 7, the length low byte
// first at 8–9 and the header checksum low byte first at 10–13. Data and a 4-byte data checksum
// follow. The ping has length 0 and stops at 14 bytes, while the read frame's one data byte adds 1
// + 4.
const SimBytes kPingFrame{0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x04, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x89, 0x11};

// The last case is the first ten bytes of the fixed frames, and its value sits low byte first at
// offsets 10–13 of kReadFrame.
TEST(SimulatorFrames, ChecksumOfFixedBlocks) {
  struct Case {
    SimBytes block;
    std::uint32_t sum;
  };
  const Case cases[] = {
      {{}, 0},
      {{0x7E}, 0x7E},
      {{0x12, 0x34}, 0x1234},
      {{0x01, 0x02, 0x03}, 0x223},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0x001F001F},
      {{0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x06, 0x01, 0x01, 0x00}, 0x1189F120},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceSimulator::Checksum(c.block.data(), c.block.size()), c.sum);
}

TEST(SimulatorFrames, BuildsTheFixedFrames) {
  EXPECT_EQ(DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 1, {0x05}), kReadFrame);
  EXPECT_EQ(DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 4, 0, {}), kPingFrame);
  // 14 header bytes + 2048 data bytes + 4 checksum bytes = 2066, and length 0x0800 is stored as 00
  // 08.
  const SimBytes big = DeviceSimulator::BuildFrame({1, 2, 3}, {4, 5, 6}, 8, 3, SimBytes(2048, 0xA5));
  EXPECT_EQ(big.size(), 2066u);
  EXPECT_EQ(big[8], 0x00);
  EXPECT_EQ(big[9], 0x08);
}

class SimulatorTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(channel.Open("COM3", "115200", "1", "none", "", "", 1, 0)); }

  void Send(const SimBytes& bytes) {
    std::int32_t count = static_cast<std::int32_t>(bytes.size());
    ASSERT_TRUE(channel.Write(bytes.data(), count));
  }

  // One read as the transport makes it: up to a whole frame, ended by a gap.
  SimBytes ReadOnce() {
    // 2066 is the largest frame, so one read can hold any whole frame; the buffer is then cut to
    // the bytes actually read.
    SimBytes buf(2066);
    std::uint32_t got = 0;
    EXPECT_TRUE(channel.Read(buf.data(), 2066, got));
    buf.resize(got);
    return buf;
  }

  // pty is declared before device, so it is constructed first and can be handed to device's
  // initializer.
  PtyPair pty{"COM3"};
  TCOMPortChannel channel;
  DeviceSimulator device{pty};
};

TEST_F(SimulatorTest, CutsFramesByTheirLengthField) {
  // Both frames go out in one write, so the device must split the 19 + 14 bytes by the length
  // field alone.
  SimBytes both = kReadFrame;
  both.insert(both.end(), kPingFrame.begin(), kPingFrame.end());
  Send(both);
  ASSERT_TRUE(device.WaitForRequests(2, 2000));
  const auto requests = device.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Bytes, kReadFrame);
  EXPECT_TRUE(requests[0].Valid());
  EXPECT_EQ(requests[0].Command(), 6);
  EXPECT_EQ(requests[0].DataType(), 1);
  EXPECT_EQ(requests[0].Length(), 1);
  EXPECT_EQ(requests[0].Data(), SimBytes{0x05});
  EXPECT_EQ(requests[1].Bytes, kPingFrame);
  EXPECT_TRUE(requests[1].Valid());
  // Received() holds the raw stream, independent of how it was cut into requests.
  EXPECT_EQ(device.Received(), both);
}

TEST_F(SimulatorTest, JoinsAFrameSentInPieces) {
  // The first piece ends at the command byte, before the length field, and the 10 ms pause lets it
  // arrive alone.
  Send(SimBytes(kReadFrame.begin(), kReadFrame.begin() + 7));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Send(SimBytes(kReadFrame.begin() + 7, kReadFrame.end()));
  ASSERT_TRUE(device.WaitForRequests(1, 2000));
  EXPECT_EQ(device.Requests()[0].Bytes, kReadFrame);
  EXPECT_TRUE(device.Requests()[0].Valid());
}

TEST_F(SimulatorTest, RecordsBytesThatMakeNoFrameAfterAQuietSpell) {
  struct Case {
    const char* what;
    SimBytes bytes;
    bool headerOK;
    bool complete;
  };
  SimBytes badHeader = kPingFrame;
  // Flipping a stored header checksum bit fails the header check; flipping the last data checksum
  // byte leaves the header good and the frame complete.
  badHeader[13] ^= 0x01;
  SimBytes badData = kReadFrame;
  badData[18] ^= 0x01;
  SimBytes tooLong = DeviceSimulator::BuildFrame({1, 2, 3}, {4, 5, 6}, 8, 3, {});
  tooLong[9] = 0x08;
  tooLong[8] = 0x01;  // 2049 data bytes
  // With the length set to 0x0801 = 2049, the header checksum is rewritten low byte first, so only
  // the length is out of range.
  const std::uint32_t sum = DeviceSimulator::Checksum(tooLong.data(), 10);
  for (std::size_t i = 0; i < 4; ++i) tooLong[10 + i] = static_cast<unsigned char>(sum >> (8 * i));
  const Case cases[] = {
      {"short", {1, 2, 3}, false, false},
      {"bad header checksum", badHeader, false, false},
      {"bad data checksum", badData, true, true},
      {"length above 2048", tooLong, true, false},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty record, so its bytes appear as Requests()[0] once the line
    // goes quiet.
    device.Clear();
    Send(c.bytes);
    ASSERT_TRUE(device.WaitForRequests(1, 2000)) << c.what;
    const SimFrame frame = device.Requests()[0];
    EXPECT_EQ(frame.Bytes, c.bytes) << c.what;
    EXPECT_EQ(frame.HeaderChecksumOK, c.headerOK) << c.what;
    EXPECT_EQ(frame.Complete, c.complete) << c.what;
    EXPECT_FALSE(frame.Valid()) << c.what;
  }
}

TEST_F(SimulatorTest, QueuedAnswersGoToValidRequestsOnly) {
  device.QueueAnswer(kReadFrame);
  std::optional<SimBytes> seen;
  device.SetResponder([&](const SimFrame& f) -> std::optional<SimAnswer> {
    seen = f.Bytes;
    return SimAnswer{{0xEE}};
  });
  SimBytes bad = kPingFrame;
  bad[6] = 0x05;  // header checksum no longer matches
  Send(bad);
  EXPECT_EQ(ReadOnce(), SimBytes{0xEE});  // the responder answered the bad one
  Send(kPingFrame);
  // The queued frame answers the valid ping.
  EXPECT_EQ(ReadOnce(), kReadFrame);
  ASSERT_TRUE(device.WaitForRequests(2, 1000));
  // seen still holds the bad frame, so the responder was not called for the valid ping.
  EXPECT_EQ(seen, bad);
}

TEST_F(SimulatorTest, LateSplitDoubledAndCorruptAnswers) {
  SimAnswer late{kReadFrame, 150};
  device.QueueAnswer(late);
  Send(kPingFrame);
  auto start = Clock::now();
  EXPECT_EQ(ReadOnce(), kReadFrame);
  // The answer is scripted 150 ms late; checking for 100 ms leaves room for scheduling jitter.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 100);

  // Pieces of 5 and 4 bytes with the 40 spacing come back as three reads: 5, 4 and the remaining
  // 10 of 19 bytes.
  SimAnswer split{kReadFrame, 0, {5, 4}, 40};
  device.QueueAnswer(split);
  Send(kPingFrame);
  EXPECT_EQ(ReadOnce(), SimBytes(kReadFrame.begin(), kReadFrame.begin() + 5));
  EXPECT_EQ(ReadOnce(), SimBytes(kReadFrame.begin() + 5, kReadFrame.begin() + 9));
  EXPECT_EQ(ReadOnce(), SimBytes(kReadFrame.begin() + 9, kReadFrame.end()));

  SimAnswer doubled{kPingFrame};
  doubled.Doubled = true;
  device.QueueAnswer(doubled);
  Send(kPingFrame);
  // Both copies arrive back to back, so a single read returns 28 bytes.
  SimBytes twice = kPingFrame;
  twice.insert(twice.end(), kPingFrame.begin(), kPingFrame.end());
  EXPECT_EQ(ReadOnce(), twice);

  SimAnswer corrupt{kReadFrame};
  // Offset 14 is the first data byte, and the device inverts all of its bits.
  corrupt.CorruptByte = 14;
  device.QueueAnswer(corrupt);
  Send(kPingFrame);
  SimBytes expected = kReadFrame;
  expected[14] ^= 0xFF;
  EXPECT_EQ(ReadOnce(), expected);
  EXPECT_TRUE(device.WaitAnswered(1000));
}

TEST_F(SimulatorTest, WritesRawBytesAndUnaskedAnswers) {
  // Bytes written without any request never show up in Requests().
  ASSERT_TRUE(device.WriteNow({0x01, 0x02}));
  EXPECT_EQ(ReadOnce(), (SimBytes{0x01, 0x02}));
  device.Send(SimAnswer{{0x03, 0x04}, 20});
  EXPECT_EQ(ReadOnce(), (SimBytes{0x03, 0x04}));
  EXPECT_TRUE(device.Requests().empty());
}

}  // namespace
