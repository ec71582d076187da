// Mode switches as fast as an engineer clicks, with a device answering on a
// pseudo-terminal mapped as COM1: a worker asked to end starts no new exchange,
// so within one read time-out and one step after the last switch only the
// current worker runs, no request of a mode that was left reaches the line, no
// busy flag of an ended poller is left behind, and every Slave answer leaves
// no sooner than 5 ms after its request was read.
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "DeviceFrames.h"
#include "ProcessProbes.h"
#include "RegistersBusy.h"
#include "SlaveTable.h"
#include "VQPSlaveAR.h"
#include "WindowFixture.h"
#include "WorkerThread.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kRD = 6;
constexpr std::uint8_t kANSW = 7;

// The device answers every read at once with its register and one WORD.
std::optional<SimAnswer> Device(const SimFrame& frame) {
  if (!frame.Valid() || frame.Command() != kRD) return std::nullopt;
  const SimBytes data = frame.Data();
  const unsigned char reg = data.empty() ? 0 : data[0];
  return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {0x11, 0x12, 0x13}, kANSW, 5, {reg, 1, 0}));
}

// A Slave request of the bus master and the table's answer to it.
const std::string kSlaveRequest = "010203.0A0B0C.06.01.0100 - 05 ";
const std::string kSlaveAnswer = "0A0B0C.010203.07.01.0200 - 05 2A ";

class ModeSwitchStorm : public WindowTest {
protected:
  ModeSwitchStorm() : WindowTest({.Show = true, .SettleMs = 30, .Device = true}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    sim_->SetResponder(Device);
    // Seven read steps polled without pauses.
    std::string description;
    for (int n = 1; n <= 7; ++n) description += "{R" + std::to_string(n) + "} #" + std::to_string(n) + "#\r\n";
    for (int n = 1; n <= 7; ++n)
      description += "<11.12.13.0A.0B.0C.06.05.01.00 - 0" + std::to_string(n) + "> [" + std::to_string(n) + "]\r\n";
    WriteFileBytes(File("device.rst"), description);
    form_->SlaveTableStore->Replace({TSlaveRow(kSlaveRequest, kSlaveAnswer)});
  }

  // Selects a tab as a click does: the tab change runs the mode switch.
  void Click(int tab) {
    form_->ModePageControl->setCurrentIndex(tab);
    if (form_->Mode == omRegisters) pollerFlags_.insert(BusyEventName());
  }

  std::size_t Count(std::uint8_t command) const {
    std::size_t n = 0;
    for (const SimFrame& f : sim_->Requests())
      if (f.Valid() && f.Command() == command) ++n;
    return n;
  }

  std::set<std::string> pollerFlags_;  // the busy flags of every poller started
};

TEST_F(ModeSwitchStorm, OnlyTheCurrentWorkerOutlivesTheStorm) {
  ASSERT_EQ(form_->Mode, omMaster);
  const int threadsInMaster = ThreadCount();

  Click(2);
  AnswerFileDialog(Path(QStringLiteral("device.rst")));
  form_->DoOperation(TOperationCode::opSelectDevice);
  pollerFlags_.insert(BusyEventName());
  ASSERT_TRUE(ProcessUntil([&] { return Count(kRD) >= 14; })) << "the poller reads all seven steps";

  // Master, Slave, Registers, Slave, twenty times over, a click every 40 to 120 ms.
  const int tabs[] = {0, 1, 2, 1};
  for (int round = 0; round < 20; ++round) {
    for (int tab : tabs) {
      Click(tab);
      ProcessFor(40 + (round * 7 + tab * 13) % 80);
    }
  }
  ASSERT_EQ(form_->Mode, omSlave);
  const auto lastClick = Clock::now();

  // Within a read time-out and a step only the responder is left.
  ASSERT_TRUE(ProcessUntil([] { return TWorkerThread::LiveCount() == 1; }, 2600ms))
      << TWorkerThread::LiveCount() << " workers after "
      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastClick).count() << " ms";
  RecordProperty("last_ending_worker_gone_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastClick).count()));
  EXPECT_LE(ThreadCount(), threadsInMaster + 1);
  for (const std::string& name : pollerFlags_) EXPECT_FALSE(ShmExists(name)) << name;
  // What waited on the line when the responder started is dropped.
  ASSERT_TRUE(ProcessUntil([&] { return form_->SlaveRepeater && form_->SlaveRepeater->Listening(); }));

  // From now on the line carries Slave answers only, each no sooner than
  // 5 ms after its request.
  sim_->Clear();
  long long shortestAnswerUs = 1000000;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(sim_->WriteNow(Frame(kSlaveRequest)));
    const auto asked = sim_->LastWriteStartedAt();
    ASSERT_TRUE(sim_->WaitForRequests(static_cast<std::size_t>(i) + 1, 3000));
    const SimFrame answer = sim_->Requests().back();
    EXPECT_EQ(answer.Bytes, Frame(kSlaveAnswer));
    EXPECT_GE(answer.At - asked, 5ms);
    shortestAnswerUs = std::min<long long>(
        shortestAnswerUs, std::chrono::duration_cast<std::chrono::microseconds>(answer.At - asked).count());
    ProcessFor(20);
  }
  RecordProperty("shortest_answer_us", static_cast<int>(shortestAnswerUs));
  ProcessFor(300);
  EXPECT_EQ(Count(kRD), 0u);
  EXPECT_EQ(Count(kANSW), 10u);
}

// A quiet line: nothing to answer while the tabs are clicked, so every
// ending responder sits in a read that times out. None of them, nor an ending
// poller, outlives its exchange, and the first answers come on time.
TEST_F(ModeSwitchStorm, QuietLineLeavesNoEndingWorkerBehind) {
  AnswerFileDialog(Path(QStringLiteral("device.rst")));
  form_->DoOperation(TOperationCode::opSelectDevice);  // loaded in Master mode
  const int threadsInMaster = ThreadCount();
  sim_->SetResponder(nullptr);  // the device stays silent

  const int tabs[] = {2, 1, 0, 1};
  for (int round = 0; round < 10; ++round) {
    for (int tab : tabs) {
      Click(tab);
      ProcessFor(30);
    }
  }
  ASSERT_EQ(form_->Mode, omSlave);
  ASSERT_TRUE(ProcessUntil([] { return TWorkerThread::LiveCount() == 1; }, 2600ms));
  EXPECT_LE(ThreadCount(), threadsInMaster + 1);
  for (const std::string& name : pollerFlags_) EXPECT_FALSE(ShmExists(name)) << name;
  ASSERT_TRUE(ProcessUntil([&] { return form_->SlaveRepeater && form_->SlaveRepeater->Listening(); }));

  sim_->Clear();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sim_->WriteNow(Frame(kSlaveRequest)));
    const auto asked = sim_->LastWriteStartedAt();
    ASSERT_TRUE(sim_->WaitForRequests(static_cast<std::size_t>(i) + 1, 3000));
    EXPECT_GE(sim_->Requests().back().At - asked, 5ms);
  }
  ProcessFor(300);
  EXPECT_EQ(Count(kRD), 0u);
}

}  // namespace
