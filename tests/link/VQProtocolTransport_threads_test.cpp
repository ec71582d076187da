// The transport shared by the user-interface thread and a worker, as the
// program uses it: exchanges from both at once against a device on a
// pseudo-terminal, switches flipped meanwhile, lists read and cleared.

#include "VQProtocolTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSimulator.h"
#include "FileBytes.h"
#include "ItemTexts.h"
#include "PacketBuilder.h"
#include "ParamList.h"
#include "TransportOnPty.h"
#include "VQPParser.h"

namespace {

using Bytes = std::vector<unsigned char>;

// An RD of a WORD to the device; source addresses tell the two callers' requests apart.
TVQPPacket Request(int caller, int sequence) {
  const auto id = static_cast<std::uint8_t>(caller);
  return BuildPacket(kTestDevice, MakeAddr(0x0A, 0x0B, id), 6, 5,
                     {id, static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(sequence >> 8)});
}

// The device answers a read with a WORD answer holding the request's register and value.
std::optional<SimAnswer> Answer(const SimFrame& request) {
  if (!request.Valid() || request.Command() != 6) return std::nullopt;
  const Bytes dst(request.Bytes.begin(), request.Bytes.begin() + 3);
  const Bytes src(request.Bytes.begin() + 3, request.Bytes.begin() + 6);
  SimAnswer answer;
  answer.Bytes = DeviceSimulator::BuildFrame(src, dst, 7, request.DataType(), request.Data());
  answer.DelayMs = 2;
  return answer;
}

// The transport on its port (see TransportOnPty.h) with a device that answers every read.
class TransportThreads : public ::testing::Test, public TransportOnPty {
protected:
  void SetUp() override {
    device.SetResponder(Answer);
    ASSERT_TRUE(Open());
  }
};

// Each caller runs whole exchanges under the exchange lock: every answer is the
// answer to its own request, its values are those of its own decode, and the
// lists show each request directly followed by its answer.
TEST_F(TransportThreads, ExchangesOfTwoThreadsNeverInterleave) {
  constexpr int kExchanges = 25;
  transport.SetLogToFile(true);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};

  auto caller = [&](int id) {
    TVQPParser reference;  // decodes the expected values on this thread alone
    for (int i = 0; i < kExchanges; ++i) {
      const TVQPPacket request = Request(id, i);
      TVQPPacket answer;
      InitPacket(answer);
      TParamList values;
      bool whole = false;
      {
        auto exchange = transport.LockExchange();
        if (!transport.Send(request) || !transport.Receive(answer, values, whole) || !whole) {
          ++failures;
          continue;
        }
      }
      TParamList expected;
      std::string line;
      bool ok = false;
      reference.DecodeAnswer(FormatPacket(answer), ok, line, expected);
      if (answer.SrcAddr != request.DstAddr || answer.DstAddr != request.SrcAddr ||
          answer.DataLength != 3 || !std::equal(answer.Data.begin(), answer.Data.begin() + 3, request.Data.begin()) ||
          ItemTexts(values) != ItemTexts(expected) || ItemTexts(values).empty()) {
        ++failures;
      }
    }
  };

  // The user-interface thread's other business meanwhile: menu switches, the
  // analyser decoding the Master field texts, the status bar, reading the lists.
  std::thread ui([&] {
    std::string line;
    bool ok = false;
    while (!done.load()) {
      transport.SetAutoScroll(!transport.AutoScroll());
      parser.DecodeRequests = !parser.DecodeRequests;
      parser.DecodeRequest("010203.0A0B0C.06.05.0300 - 01 02 03 ", ok, line);
      (void)channel.Status();
      (void)raw.Lines();
      (void)decoded.Count();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  std::thread worker(caller, 1);
  caller(2);
  worker.join();
  done = true;
  ui.join();

  EXPECT_EQ(failures.load(), 0);
  const std::vector<std::string> lines = raw.Lines();
  ASSERT_EQ(lines.size(), 2u * 2 * kExchanges);
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    // "-> 010203.0A0B0C.06..." then "<- 0A0B0C.010203.07..." with the same data: the
    // request's source address is the answer's destination.
    ASSERT_EQ(lines[i].substr(0, 3), "-> ") << i;
    ASSERT_EQ(lines[i + 1].substr(0, 3), "<- ") << i;
    EXPECT_EQ(lines[i].substr(10, 6), lines[i + 1].substr(3, 6)) << "answer " << i + 1 << " to another caller";
    EXPECT_EQ(lines[i].substr(27), lines[i + 1].substr(27)) << "answer " << i + 1 << " to another request";
  }
  EXPECT_EQ(decoded.Count(), lines.size());

  // The log files hold the same lines, each whole.
  std::string joined;
  for (const std::string& l : lines) joined += l + "\r\n";
  EXPECT_EQ(ReadFileBytes(RawFile()), joined);
}

// Single calls need no lock of the caller's: two threads sending at once put
// whole frames on the line, and every line of theirs reaches the lists whole
// and in each thread's own order.
TEST_F(TransportThreads, SingleCallsAreWholeWithoutTheCallersLock) {
  constexpr int kSends = 40;
  device.SetResponder([](const SimFrame&) { return std::optional<SimAnswer>(); });
  auto sender = [&](int id) {
    for (int i = 0; i < kSends; ++i) {
      EXPECT_TRUE(transport.Send(Request(id, i)));
      transport.LogDecoded("note " + std::to_string(id) + " " + std::to_string(i));
    }
  };
  std::thread worker(sender, 1);
  sender(2);
  worker.join();

  ASSERT_TRUE(device.WaitForRequests(2 * kSends, 10000));
  std::map<int, int> next;
  for (const SimFrame& frame : device.Requests()) {
    ASSERT_TRUE(frame.Valid());
    const Bytes data = frame.Data();
    EXPECT_EQ(data[1] | (data[2] << 8), next[data[0]]++) << "requests of one caller out of order";
  }
  std::map<std::string, int> notes;
  for (const std::string& line : decoded.Lines()) {
    if (line.rfind("note ", 0) != 0) continue;
    const std::string who = line.substr(5, 1);
    EXPECT_EQ(line, "note " + who + " " + std::to_string(notes[who]++));
  }
  EXPECT_EQ(notes["1"], kSends);
  EXPECT_EQ(notes["2"], kSends);
}

// A worker logs while the user-interface thread clears the lists, switches the
// log files on and off and renames them: nothing breaks and every line written
// to a file is whole.
TEST_F(TransportThreads, SwitchesAndClearingWhileAWorkerLogs) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 30; ++i) {
      auto exchange = transport.LockExchange();
      transport.Send(Request(1, i));
      TVQPPacket answer;
      InitPacket(answer);
      transport.Receive(answer);
    }
    done = true;
  });
  int round = 0;
  while (!done.load()) {
    transport.SetLogToFile(round % 2 == 0);
    transport.SetAnalysePackets(round % 3 != 0);
    transport.SetLogFileName(folder.File(round % 4 < 2 ? "a.trm" : "b.trm"));
    if (round % 5 == 0) {
      raw.Clear();
      decoded.Clear();
    }
    transport.LogRaw("ui line");
    ++round;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  for (const char* name : {"a.trm", "b.trm", "dcd_VQPTest.trm"}) {
    std::ifstream file(folder.File(name), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
      ASSERT_FALSE(line.empty());
      EXPECT_EQ(line.back(), '\r');
      EXPECT_TRUE(line.rfind("-> ", 0) == 0 || line.rfind("<- ", 0) == 0) << line;
    }
  }
}

// Log files that fail on two threads at once: each failure switches logging
// off, but only one of them is reported, and both threads' exchanges go on.
TEST_F(TransportThreads, FailuresOfTwoThreadsAtOnceAreReportedOnce) {
  std::filesystem::create_directory(RawFile());
  std::filesystem::create_directory(DecodedFile());
  std::mutex heardMutex;
  std::vector<std::string> heard;
  transport.SetLogFileFailureHandler([&](const std::string& file, int) {
    std::lock_guard lock(heardMutex);
    heard.push_back(file);
  });
  constexpr int kRounds = 20;
  std::atomic<int> sent{0};
  for (int round = 0; round < kRounds; ++round) {
    transport.SetLogToFile(true);
    std::atomic<bool> go{false};
    auto sender = [&](int id) {
      while (!go.load()) std::this_thread::yield();
      if (transport.Send(Request(id, round))) ++sent;
      transport.AppendToFile(RawFile(), "a line of the window's own");
    };
    std::thread worker(sender, 1);
    std::thread ui(sender, 2);
    go = true;
    worker.join();
    ui.join();
    EXPECT_FALSE(transport.LogToFile());
    std::lock_guard lock(heardMutex);
    EXPECT_EQ(heard.size(), static_cast<std::size_t>(round + 1)) << "round " << round;
  }
  EXPECT_EQ(sent.load(), 2 * kRounds);
  EXPECT_EQ(raw.Count(), 2u * kRounds);
  EXPECT_EQ(decoded.Count(), 2u * kRounds);
  ASSERT_TRUE(device.WaitForRequests(2 * kRounds, 10000));
}

}  // namespace
