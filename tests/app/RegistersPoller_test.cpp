// The Registers poller on a pseudo-terminal with a simulated device: request
// frames byte for byte and in order, the address override, answer checks and
// the return to step 0, target rows and register value files, the busy flag,
// holds, pauses, and the poller ending by itself.
#include <QDir>
#include <QObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppTestWait.h"
#include "COMPortChannel.h"
#include "DeviceFrames.h"
#include "DeviceSimulator.h"
#include "FileBytes.h"
#include "ProcessProbes.h"
#include "PtyPair.h"
#include "RegistersBusy.h"
#include "RegistersStore.h"
#include "TempFolder.h"
#include "TransportOnPty.h"
#include "VQPParser.h"
#include "VQPRegistersA.h"
#include "VQProtocolTransport.h"

namespace {

using namespace std::chrono_literals;

// The gap between two requests is measured from the moments the device read
// them; under load its thread may read the first one late, which shortens
// the gap measured by as much. The pauses checked are far longer.
constexpr int kLateReadMs = 60;

// The device at 0A 0B 0C: an RD of register r with data type t answers ANSW
// with t, r and two WORD values 100 * r + 1 and 100 * r + 2 (for BYTE, one byte each).
std::optional<SimAnswer> Device(const SimFrame& frame) {
  if (!frame.Valid() || frame.Command() != 6) return std::nullopt;
  const SimBytes src(frame.Bytes.begin(), frame.Bytes.begin() + 3);
  return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, src, 7, frame.DataType(),
                                               RegisterValues(frame, frame.DataType())));
}

// A read request text of register r, data type WORD, to 01 02 03.
std::string ReadText(int reg, int type = 5) {
  char text[64];
  std::snprintf(text, sizeof text, "01.02.03.0A.0B.0C.06.%02X.01.00 - %02X", type, reg);
  return text;
}

class PollerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Valid());
    previousDir = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.Path()));
    device.SetResponder(Device);
    ASSERT_TRUE(line.Open("115200"));
    line.parser.DecodeAnswers = true;
    line.parser.DecodeRequests = true;
    store->Rebuild({"r1", "r2", "r3", "r4", "r5", "r6"});
  }
  void TearDown() override {
    if (poller) poller->Terminate();
    EXPECT_TRUE(ProcessUntil([] { return TWorkerThread::LiveCount() == 0; }));
    EXPECT_FALSE(ShmExists(busyName));
    QDir::setCurrent(previousDir);
  }

  // A poller set up as the main window does, with steps {request, targets, saves}.
  void Start(const std::vector<std::array<std::string, 3>>& steps, std::int32_t stepDelay = 0,
             std::int32_t cycleDelay = 0, const std::string& address = "") {
    poller = new TRegistersAutomat;
    poller->Init();
    busyName = poller->BusyName();
    poller->SetOnTerminate(&receiver, [this](TWorkerThread* ended) {
      auto* p = static_cast<TRegistersAutomat*>(ended);
      p->FreeLists();
      p->SetColumns(nullptr);
      p->Transport = nullptr;
      if (p == poller) poller = nullptr;
    });
    poller->Transport = &transport;
    poller->SetColumns(store);
    for (const auto& step : steps) {
      poller->Description.ReadRequests->AddText(step[0]);
      poller->Description.ReadTargets->AddText(step[1]);
      poller->Description.ReadSaveCommands->AddText(step[2]);
    }
    poller->OnValueFileFailed = onValueFileFailed;
    poller->StepDelay = stepDelay;
    poller->CycleDelay = cycleDelay;
    if (!address.empty()) poller->DeviceAddress = address;
    poller->Start();
  }

  // Ends the poller and drops an answer it left unread on the line.
  void StopPoller() {
    if (poller) poller->Terminate();
    ASSERT_TRUE(ProcessUntil([] { return TWorkerThread::LiveCount() == 0; }));
    std::this_thread::sleep_for(50ms);
    channel.Purge();
    device.Clear();
  }

  // The register numbers of the valid requests seen so far.
  std::vector<int> Registers() const {
    std::vector<int> regs;
    for (const SimFrame& f : device.Requests())
      if (f.Valid()) regs.push_back(f.Data().empty() ? -1 : f.Data()[0]);
    return regs;
  }

  TempFolder dir;
  QString previousDir;
  QObject receiver;
  // The port, the device, the lists and the analyser of the transport the poller uses.
  TransportOnPty line;
  DeviceSimulator& device = line.device;
  TCOMPortChannel& channel = line.channel;
  TVQProtocolTransport& transport = line.transport;
  std::shared_ptr<TRegistersStore> store = std::make_shared<TRegistersStore>();
  TRegistersAutomat* poller = nullptr;
  std::string busyName;
  // Handed to the next poller started.
  std::function<void(const std::string&, int)> onValueFileFailed;
};

}  // namespace

TEST_F(PollerTest, StepsInOrderFillRowsAndFiles) {
  Start({{ReadText(5), "3,1", "SAVEDATALINES=l.txt SAVEDATACOL=c.txt"},
         {ReadText(7), "2; ignored", "SAVEDATAROW=r.txt"}});
  ASSERT_TRUE(device.WaitForRequests(4, 5000));
  poller->Terminate();
  ASSERT_TRUE(ProcessUntil([] { return TWorkerThread::LiveCount() == 0; }));

  // Byte for byte: the request frame of each step, in step order.
  const std::vector<SimFrame> requests = device.Requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0].Bytes, DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 5, {5}));
  EXPECT_EQ(requests[1].Bytes, DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 5, {7}));
  EXPECT_EQ(requests[2].Bytes, requests[0].Bytes);
  EXPECT_EQ(requests[3].Bytes, requests[1].Bytes);

  EXPECT_EQ(store->CurrentValue(3), "501");
  EXPECT_EQ(store->CurrentValue(1), "502");
  EXPECT_EQ(store->CurrentValue(2), "701");
  EXPECT_EQ(store->CurrentValue(4), "");
  // Every finished cycle appended once to each file; the last step 0 may have
  // finished without its step 1.
  const std::string row = ReadFileBytes("r.txt");
  const std::size_t cycles = row.size() / 8;
  ASSERT_GE(cycles, 1u);
  std::string rows, lines, cols;
  for (std::size_t i = 0; i < cycles; ++i) {
    rows += "701 702 ";
    lines += "501 502\r\n";
    cols += "501 \r\n502 \r\n";
  }
  EXPECT_EQ(row, rows);
  const std::string l = ReadFileBytes("l.txt");
  EXPECT_TRUE(l == lines || l == lines + "501 502\r\n") << l;
  const std::string c = ReadFileBytes("c.txt");
  EXPECT_TRUE(c == cols || c == cols + "501 \r\n502 \r\n") << c;
}

TEST_F(PollerTest, DeviceAddressOverridesTheDestination) {
  struct Case {
    std::string address;
    SimBytes dst;
  };
  const Case cases[] = {{"255.255.255", {1, 2, 3}}, {"9.8.7", {9, 8, 7}}, {"7.8", {7, 8, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Start({{ReadText(5), "", ""}}, 0, 0, c.address);
    ASSERT_TRUE(device.WaitForRequests(1, 5000));
    const SimFrame first = device.Requests().front();
    StopPoller();
    EXPECT_EQ(SimBytes(first.Bytes.begin(), first.Bytes.begin() + 3), c.dst);
  }
  // Replaced while running: a later step carries the new address.
  Start({{ReadText(5), "", ""}});
  ASSERT_TRUE(device.WaitForRequests(1, 5000));
  poller->DeviceAddress = "4.5.6";
  const std::size_t seen = device.Requests().size();
  ASSERT_TRUE(device.WaitForRequests(seen + 2, 5000));
  const SimFrame last = device.Requests().back();
  EXPECT_EQ(SimBytes(last.Bytes.begin(), last.Bytes.begin() + 3), (SimBytes{4, 5, 6}));
}

TEST_F(PollerTest, FailedStepsGoBackToStepZero) {
  struct Case {
    const char* name;
    std::function<std::optional<SimAnswer>(const SimFrame&)> answer;
  };
  const auto tweak = [](auto change) {
    return [change](const SimFrame& f) -> std::optional<SimAnswer> {
      std::optional<SimAnswer> a = Device(f);
      if (a && f.Valid() && f.Data()[0] == 6) change(*a, f);
      return a;
    };
  };
  const Case cases[] = {
      {"no answer", [](const SimFrame& f) { return f.Valid() && f.Data()[0] == 6 ? std::nullopt : Device(f); }},
      {"error answer",
       tweak([](SimAnswer& a, const SimFrame& f) {
         a.Bytes = DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 3, 5, {6, 2});
       })},
      {"other register",
       tweak([](SimAnswer& a, const SimFrame&) {
         a.Bytes = DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, 5, {9, 1, 0});
       })},
      {"other data type",
       tweak([](SimAnswer& a, const SimFrame&) {
         a.Bytes = DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, 1, {6, 1});
       })},
      {"damaged answer", tweak([](SimAnswer& a, const SimFrame&) { a.CorruptByte = 12; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.SetResponder(c.answer);
    store->Rebuild({"r1", "r2", "r3"});
    Start({{ReadText(5), "1", ""}, {ReadText(6), "2", ""}, {ReadText(7), "3", ""}});
    // A missing answer costs the port's whole read time-out twice (the step's
    // receive and the drain's), so three requests show the return.
    ASSERT_TRUE(device.WaitForRequests(3, 15000));
    const std::vector<int> regs = Registers();
    StopPoller();
    // 5, 6 (fails), back to 5, 6, ... register 7 is never asked.
    std::string seen;
    for (int reg : regs) seen += std::to_string(reg) + " ";
    for (std::size_t i = 0; i < regs.size(); ++i) EXPECT_EQ(regs[i], i % 2 == 0 ? 5 : 6) << seen;
    EXPECT_EQ(store->CurrentValue(1), "501");
    EXPECT_EQ(store->CurrentValue(2), "");
  }
}

// An ANSW from the device (or from another, src) of an array (type 11) of
// digit slices whose first bound "1A" is no number: the analyser cannot render it.
SimBytes Unrenderable(unsigned char reg, const SimBytes& src = {1, 2, 3}) {
  return DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, src, 7, 0x11, {reg, 0x14, 0x05, 0x1A, 0x00, 0x03, 0x00, 0x01});
}

// Nothing the wire brings ends the poller: such a frame as the answer, or
// another device's such frame read in its place, fails the step as a wrong
// answer does; both lists get a line for it, and polling goes on.
TEST_F(PollerTest, FramesTheAnalyserCannotRenderFailTheStepAndPollingGoesOn) {
  struct Case {
    const char* name;
    std::function<std::optional<SimAnswer>(const SimFrame&)> answer;
  };
  const Case cases[] = {
      {"as the answer",
       [](const SimFrame& f) -> std::optional<SimAnswer> {
         if (f.Valid() && f.DataType() == 0x11) return SimAnswer(Unrenderable(f.Data()[0]));
         return Device(f);
       }},
      // Another device's frame comes first and is read in the step; the real
      // answer, 200 ms later, goes to the drain.
      {"another device's frame",
       [](const SimFrame& f) -> std::optional<SimAnswer> {
         if (!f.Valid() || f.DataType() != 0x11) return Device(f);
         SimBytes bytes = Unrenderable(9, {0x11, 0x12, 0x13});
         const std::size_t foreign = bytes.size();
         const SimBytes real = DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, 0x11, {f.Data()[0], 1, 5, 7});
         bytes.insert(bytes.end(), real.begin(), real.end());
         return SimAnswer(bytes, 0, {foreign}, 200);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.SetResponder(c.answer);
    store->Rebuild({"r1", "r2"});
    line.raw.Clear();
    line.decoded.Clear();
    Start({{ReadText(5), "1", ""}, {ReadText(6, 0x11), "2", ""}});
    ASSERT_TRUE(device.WaitForRequests(5, 20000)) << "polling stopped after " << device.Requests().size();
    EXPECT_TRUE(poller != nullptr);
    StopPoller();
    EXPECT_EQ(store->CurrentValue(1), "501");
    EXPECT_EQ(store->CurrentValue(2), "");
    EXPECT_EQ(line.raw.Count(), line.decoded.Count());
    const std::vector<std::string> decoded = line.decoded.Lines();
    EXPECT_TRUE(std::any_of(decoded.begin(), decoded.end(), [](const std::string& l) {
      return l.find("arr of 14 = arr of 05 <invalid slice bounds \"1A\" \"03\">") != std::string::npos;
    }));
  }
}

// Another device that talks on the bus more often than a read time-out keeps
// the poller neither from polling nor from being held for a write.
TEST_F(PollerTest, AnotherDevicesTrafficDoesNotStopPollingOrAHold) {
  std::atomic<bool> talking{true};
  std::thread other([&] {
    const SimBytes frame = DeviceSimulator::BuildFrame({0x21, 0x22, 0x23}, {0x31, 0x32, 0x33}, 7, 5, {1, 2, 0});
    while (talking.load()) {
      device.WriteNow(frame);
      std::this_thread::sleep_for(30ms);
    }
  });
  Start({{ReadText(5), "1", ""}});
  const auto start = std::chrono::steady_clock::now();
  // Without a bound on the drain not one request follows the first failed step.
  const bool polled = device.WaitForRequests(6, 20000);
  const auto pollMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("[ figures ] 6 poll requests under traffic every 30 ms took %lld ms\n",
              static_cast<long long>(pollMs.count()));
  EXPECT_TRUE(polled);
  poller->AskHold();
  const bool held = ProcessUntil([this] { return poller->HoldTaken(); }, 3000ms);
  EXPECT_TRUE(held) << "a write would find the poller busy";
  poller->Release();
  talking = false;
  other.join();
}

TEST_F(PollerTest, InvalidRequestTextIsPassedOver) {
  Start({{"not a packet", "1", "SAVEDATALINES=x.txt"}, {ReadText(5), "2", ""}, {"01.02", "3", ""}});
  ASSERT_TRUE(device.WaitForRequests(3, 5000));
  for (const SimFrame& f : device.Requests()) EXPECT_EQ(f.Bytes, device.Requests().front().Bytes);
  EXPECT_EQ(store->CurrentValue(2), "501");
  EXPECT_FALSE(std::filesystem::exists("x.txt"));
}

TEST_F(PollerTest, TargetItemThatIsNoNumberEndsThePoller) {
  Start({{ReadText(5), "1 ,2", ""}});
  ASSERT_TRUE(ProcessUntil([this] { return poller == nullptr; }));
  EXPECT_EQ(device.Requests().size(), 1u);
  EXPECT_EQ(store->CurrentValue(1), "");
  EXPECT_FALSE(ShmExists(busyName));  // the end handler's FreeLists removed it
}

// A value file that cannot be written ends nothing: the poller goes on
// filling the grid and the other files, tells the window once per file, and
// passes that file over from then on.
TEST_F(PollerTest, ValueFileThatCannotBeWrittenIsReportedOnceAndPassedOver) {
  std::filesystem::create_directory("folder");
  ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
  std::vector<std::pair<std::string, int>> reported;
  onValueFileFailed = [&](const std::string& file, int error) { reported.emplace_back(file, error); };
  Start({{ReadText(5), "1", "SAVEDATALINES=folder SAVEDATALINES=ok.txt"},
         {ReadText(6), "2", "SAVEDATAROW=missing/row.txt SAVEDATACOL=fifo.txt SAVEDATALINES=ok.txt"}});
  ASSERT_TRUE(device.WaitForRequests(10, 10000));
  ASSERT_TRUE(ProcessUntil([&] { return reported.size() >= 3; }));
  ProcessFor(100ms);
  ASSERT_NE(poller, nullptr) << "the poller goes on";
  EXPECT_EQ(store->CurrentValue(1), "501");
  EXPECT_EQ(store->CurrentValue(2), "601");
  EXPECT_EQ(reported, (std::vector<std::pair<std::string, int>>{
                          {"folder", EISDIR}, {"missing/row.txt", ENOENT}, {"fifo.txt", EINVAL}}));
  const std::string lines = ReadFileBytes("ok.txt");
  EXPECT_GE(std::count(lines.begin(), lines.end(), '\n'), 9);
  EXPECT_FALSE(std::filesystem::exists("missing"));
}
TEST_F(PollerTest, DecodingOffGivesNoValuesAndEmptyLines) {
  line.parser.DecodeAnswers = false;
  Start({{ReadText(5), "1,2", "SAVEDATALINES=l.txt SAVEDATACOL=c.txt"}});
  ASSERT_TRUE(device.WaitForRequests(2, 5000));
  poller->Terminate();
  ASSERT_TRUE(ProcessUntil([] { return TWorkerThread::LiveCount() == 0; }));
  EXPECT_EQ(store->CurrentValue(1), "");
  const std::string lines = ReadFileBytes("l.txt");
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(lines.find_first_not_of("\r\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("c.txt"));
  EXPECT_EQ(ReadFileBytes("c.txt"), "");
}

TEST_F(PollerTest, BusyFlagMarksEachStepAndHoldsWaitBetweenSteps) {
  Start({{ReadText(5), "1", ""}}, 0, 300);
  ASSERT_TRUE(ShmExists(busyName));
  EXPECT_EQ(BusyEventName(), busyName);
  // Right after a request the step is under way (its answer is read 100 ms later).
  ASSERT_TRUE(device.WaitForRequests(1, 5000));
  EXPECT_TRUE(IsRegistersBusy());
  // In the cycle pause it is not.
  ASSERT_TRUE(ProcessUntil([] { return !IsRegistersBusy(); }, 1s));
  // A hold returns between two steps, never inside one.
  poller->Hold();
  EXPECT_FALSE(IsRegistersBusy());
  const std::size_t before = device.Requests().size();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(device.Requests().size(), before);
  poller->Release();
  ASSERT_TRUE(device.WaitForRequests(before + 1, 5000));
}

// A description may ask for long pauses: a reload or a register write holds the
// poller inside one at once, and after the release the pause runs its course.
TEST_F(PollerTest, HoldTakesEffectInsideALongCyclePause) {
  Start({{ReadText(5), "", ""}}, 0, 3000);
  ASSERT_TRUE(device.WaitForRequests(1, 5000));
  ASSERT_TRUE(ProcessUntil([] { return !IsRegistersBusy(); }, 1s));
  const auto asked = std::chrono::steady_clock::now();
  poller->Hold();
  const auto heldAfter = std::chrono::steady_clock::now() - asked;
  EXPECT_LT(heldAfter, 1000ms) << "the hold waited for the pause to end";
  poller->Release();
  // The rest of the pause still separates the two requests.
  ASSERT_TRUE(device.WaitForRequests(2, 8000));
  const std::vector<SimFrame> r = device.Requests();
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(r[1].At - r[0].At).count(),
            100 + 3000 - kLateReadMs);
}

TEST_F(PollerTest, PausesAfterStepsAndCycles) {
  Start({{ReadText(5), "", ""}, {ReadText(6), "", ""}}, 150, 400);
  ASSERT_TRUE(device.WaitForRequests(4, 8000));
  const std::vector<SimFrame> r = device.Requests();
  const auto gap = [&](std::size_t i) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(r[i + 1].At - r[i].At).count();
  };
  EXPECT_GE(gap(0), 100 + 150 - kLateReadMs);  // answer wait and step pause
  EXPECT_GE(gap(1), 100 + 400 - kLateReadMs);  // answer wait and cycle pause
  EXPECT_LT(gap(1), 100 + 400 + 1000);
}

TEST_F(PollerTest, ReInitialisationWithFewerStepsGoesOnAtStepZero) {
  Start({{ReadText(1), "", ""}, {ReadText(2), "", ""}, {ReadText(3), "", ""}});
  ASSERT_TRUE(ProcessUntil([this] { return Registers().size() >= 2; }));
  {
    TWorkerHold hold(poller);
    poller->FreeLists();
    poller->Init();
    busyName = poller->BusyName();
    poller->StepDelay = 0;
    poller->Description.ReadRequests->AddText(ReadText(4));
    poller->Description.ReadTargets->AddText("");
    poller->Description.ReadSaveCommands->AddText("");
    device.Clear();
  }
  ASSERT_TRUE(device.WaitForRequests(2, 5000));
  for (int reg : Registers()) EXPECT_EQ(reg, 4);
}

TEST_F(PollerTest, IdlePollerSendsNothingAndEndsPromptly) {
  Start({});
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(device.Requests().empty());
  EXPECT_FALSE(IsRegistersBusy());
  const auto asked = std::chrono::steady_clock::now();
  poller->Terminate();
  ASSERT_TRUE(ProcessUntil([] { return TWorkerThread::LiveCount() == 0; }));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
}
