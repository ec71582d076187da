// A reopen of the port after a change of its settings, and what meets it on a
// pseudo-terminal mapped as COM1 with a simulated device: a Master send or
// receive given meanwhile waits for the reopen and then runs (a send that
// still fails says so in both lists); a poll step whose request could not
// leave waits for no answer and drains nothing, so polling resumes right after
// the reopen in every phase of the poll cycle; a register write given during
// the reopen or just after it goes out; and the status bar says what is true
// during the reopen, after it and after a refused setting.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "COMPortChannel.h"
#include "COMPortSetup.h"
#include "DeviceFrames.h"
#include "Edition.h"
#include "RegistersStore.h"
#include "TransportOnPty.h"
#include "VQPParser.h"
#include "VQPRegistersA.h"
#include "VQProtocolTransport.h"
#include "WindowFixture.h"
#include "WorkerThread.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kRD = 6;
constexpr std::uint8_t kWR = 8;

const QString kOpening = QStringLiteral("Открытие COM-порта...");
const QString kPortOK = QStringLiteral("Настройки порта OK");
const QString kRefused = QStringLiteral("Недопустимые парамеры COM-порта! Работа невозможна!");
const QString kExchangeFailed = QStringLiteral("Последняя операция обмена завершилась ошибкой!");
const QString kBusy = QStringLiteral("Система занята. Попробуйте еще раз");
const std::string kTransmitError = "-> Transmit error!";

// The box of 1.5 stop bits refused on the pair's port: the status bar's words
// and why.
QString StopBitsRefusedBox(const PtyPair& pty) {
  return kRefused + QString::fromUtf8("\nПорт COM1 (%1) не принимает настройку: стоп-бит 1.5.")
                        .arg(QString::fromStdString(pty.SlavePath()));
}

// Indices of the baud list: 115200 and 9600 in turn, so every change is one.
int SpeedIndex(int change) { return change % 2 == 0 ? 16 : 11; }
// The stop-bit list: "1" and "1.5" (refused with 8 data bits).
constexpr int kOneStopBit = 0;
constexpr int kOneAndHalfStopBits = 1;

// The data block of the Master example (DeviceFrames.h).
const QString kBody = QStringLiteral("05");

// Records the texts panel 2 of the status bar shows while a reopen runs.
class ReopenStatusWatch {
public:
  explicit ReopenStatusWatch(TMainForm& form) {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this, &form] {
      if (form.PortReopenRunning()) seen_.insert(form.StatusPanelText(2));
    });
    timer_.start();
  }
  const std::set<QString>& Seen() const { return seen_; }

private:
  QTimer timer_;
  std::set<QString> seen_;
};

class ReopenMaster : public WindowTest {
protected:
  ReopenMaster() : WindowTest({.Show = true, .SettleMs = 30, .BoxAnswer = QMessageBox::Yes, .Device = true}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    ASSERT_TRUE(boxes_.empty());
    ASSERT_EQ(csOK, form_->Channel->Status());
  }

  std::vector<std::string> Raw() const { return form_->Transport->RawLog()->Lines(); }
  std::vector<std::string> Decoded() const { return form_->Transport->DecodedLog()->Lines(); }
  void TypeRequest() {
    form_->HdrTextLE->setText(kHeader);
    form_->BodyTextLE->setText(kBody);
  }
  std::string RequestLine() const {
    bool ok = false;
    std::string line;
    form_->Parser->DecodeRequest(FromQ(kHeader + QStringLiteral(" - ") + kBody), ok, line);
    return "-> " + line;
  }
};

// Ten sends, each given right after a change of the baud rate while the port
// is being reopened: each waits for the reopen and goes out whole after it,
// logged in both lists; the port ends open with the last settings.
TEST_F(ReopenMaster, SendDuringAReopenWaitsForItAndGoesOut) {
  TypeRequest();
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const std::size_t raw = Raw().size();
    const std::size_t decoded = Decoded().size();
    form_->PortSetupF->SpeedCBox->setCurrentIndex(SpeedIndex(i));
    ASSERT_TRUE(form_->PortReopenRunning());
    form_->SendBtn->click();
    EXPECT_FALSE(form_->PortReopenRunning());
    ASSERT_EQ(Raw().size(), raw + 1) << "the send left no trace";
    EXPECT_EQ(Raw().back(), "-> " + FromQ(form_->AllPacketTextLE->text()));
    ASSERT_EQ(Decoded().size(), decoded + 1);
    EXPECT_EQ(Decoded().back(), RequestLine());
    ASSERT_TRUE(sim_->WaitForRequests(static_cast<std::size_t>(i) + 1, 5000));
    EXPECT_EQ(sim_->Requests().back().Bytes, kRequestBytes);
    EXPECT_EQ(form_->StatusPanelText(2), kPortOK);
  }
  EXPECT_EQ(form_->Channel->Speed(), "9600");
  EXPECT_EQ(form_->Channel->Status(), csOK);
  EXPECT_TRUE(boxes_.empty());
}

// A receive given during a reopen reads once the port is open again: the
// answer the device sends then is received and logged.
TEST_F(ReopenMaster, ReceiveDuringAReopenWaitsForIt) {
  form_->PortSetupF->SpeedCBox->setCurrentIndex(SpeedIndex(0));
  ASSERT_TRUE(form_->PortReopenRunning());
  bool answered = false;
  QTimer device;
  device.setInterval(2);
  QObject::connect(&device, &QTimer::timeout, [&] {
    if (answered || form_->Channel->Status() != csOK) return;
    answered = true;
    sim_->Send(SimAnswer(kAnswerBytes));
  });
  device.start();
  form_->ReceiveBtn->click();
  device.stop();
  EXPECT_TRUE(answered);
  ASSERT_FALSE(Raw().empty());
  EXPECT_EQ(Raw().back(), "<- " + kAnswerText);
  EXPECT_TRUE(boxes_.empty());
}

// A send given while a refused setting is being tried waits for the open,
// which fails: its write is refused and logged as a failed send in both
// lists. The status bar shows the refused settings, not an exchange failure,
// although the refused write has set the channel to failed.
TEST_F(ReopenMaster, SendMeetingARefusedSettingLogsATransmitError) {
  TypeRequest();
  form_->PortSetupF->StopBitCBox->setCurrentIndex(kOneAndHalfStopBits);
  ASSERT_TRUE(form_->PortReopenRunning());
  form_->SendBtn->click();
  EXPECT_EQ(Raw(), std::vector<std::string>{kTransmitError});
  EXPECT_EQ(Decoded(), std::vector<std::string>{kTransmitError});
  EXPECT_EQ(form_->Channel->Status(), csFailed);
  // The refusal's box once the send has ended.
  ASSERT_TRUE(ProcessUntil([&] { return !boxes_.empty(); }));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, StopBitsRefusedBox(*pty_));
  EXPECT_EQ(form_->StatusPanelText(2), kRefused);
  form_->DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(form_->StatusPanelText(2), kRefused);
  EXPECT_TRUE(sim_->Received().empty());

  // The setting put right: the port opens and the send goes out.
  form_->PortSetupF->StopBitCBox->setCurrentIndex(kOneStopBit);
  form_->SendBtn->click();
  ASSERT_TRUE(sim_->WaitForRequests(1, 5000));
  EXPECT_EQ(sim_->Requests()[0].Bytes, kRequestBytes);
  EXPECT_EQ(form_->StatusPanelText(2), kPortOK);
}

// The status bar names the open under way as soon as a change starts it and
// the open's outcome as soon as it ends, without waiting for the refresh timer.
TEST_F(ReopenMaster, StatusBarFollowsTheReopenAtOnce) {
  form_->DoOperation(TOperationCode::opRefreshStatus);
  ASSERT_EQ(form_->StatusPanelText(2), kPortOK);
  const ReopenStatusWatch watch(*form_);
  form_->PortSetupF->SpeedCBox->setCurrentIndex(SpeedIndex(0));
  ASSERT_TRUE(form_->PortReopenRunning());
  EXPECT_EQ(form_->StatusPanelText(2), kOpening);
  ASSERT_TRUE(ProcessUntil([&] { return !form_->PortReopenRunning(); }));
  EXPECT_EQ(form_->StatusPanelText(2), kPortOK);
  EXPECT_EQ(watch.Seen(), std::set<QString>{kOpening});

  form_->PortSetupF->StopBitCBox->setCurrentIndex(kOneAndHalfStopBits);
  EXPECT_EQ(form_->StatusPanelText(2), kOpening);
  ASSERT_TRUE(ProcessUntil([&] { return !form_->PortReopenRunning(); }));
  EXPECT_EQ(form_->StatusPanelText(2), kRefused);
  EXPECT_EQ(watch.Seen(), std::set<QString>{kOpening});
}

// ---- Registers mode ----

// RD of register r: ANSW with r and two WORD values; WR: an ACK.
std::optional<SimAnswer> Device(const SimFrame& frame) {
  if (!frame.Valid()) return std::nullopt;
  if (frame.Command() == kWR) return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 1, 0, {}));
  if (frame.Command() != kRD) return std::nullopt;
  return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, 5, RegisterValues(frame, 5)));
}

// Three registers, each read by a step of its own, register 1 written by a
// template; the poller's pauses and the write's pauses as given.
std::string Description(int stepDelay, int cycleDelay) {
  std::string text = "{R1} #1#\r\n{R2} #2#\r\n{R3} #3#\r\n<11.12.13.0A.0B.0C.08.01.01.00 - %1%> #1#\r\n";
  for (int reg = 1; reg <= 3; ++reg)
    text += "<01.02.03.0A.0B.0C.06.05.01.00 - 0" + std::to_string(reg) + "> [" + std::to_string(reg) + "]\r\n";
  text += "@@ONESTEPDELAY=" + std::to_string(stepDelay) + "\r\n@@ONECYCLEDELAY=" + std::to_string(cycleDelay) +
          "\r\n@@REGSENDTIMEOUT1=5\r\n@@REGSENDTIMEOUT2=5\r\n@@REGSENDTIMEOUT3=5\r\n";
  return text;
}

class ReopenRegisters : public WindowTest {
protected:
  ReopenRegisters() : WindowTest({.Make = false, .BoxAnswer = QMessageBox::Ok, .Device = true}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    sim_->SetResponder(Device);
  }

  void Start(int stepDelay, int cycleDelay) {
    WriteFileBytes("device.rst", Description(stepDelay, cycleDelay));
    StartWindow({QStringLiteral("/REG"), QStringLiteral("device.rst")});
    ASSERT_EQ(csOK, form_->Channel->Status());
    ASSERT_TRUE(ProcessUntil([this] { return form_->Mode == omRegisters && !form_->ReconfigureTimer->isActive(); }));
    ASSERT_NE(form_->RegistersAutomat, nullptr);
    ASSERT_TRUE(ProcessUntil([this] { return Reads().size() >= 3; }));
  }

  std::vector<SimFrame> Reads() const {
    std::vector<SimFrame> reads;
    for (const SimFrame& f : sim_->Requests())
      if (f.Valid() && f.Command() == kRD) reads.push_back(f);
    return reads;
  }
  std::size_t Writes() const {
    std::size_t writes = 0;
    for (const SimFrame& f : sim_->Requests())
      if (f.Valid() && f.Command() == kWR) ++writes;
    return writes;
  }
  bool BusyShown() const {
    return std::any_of(boxes_.begin(), boxes_.end(), [](const TBoxSeen& box) { return box.text == kBusy; });
  }
};

// The speed is changed at six points of a poll cycle of about 550 ms (three
// steps of 100 ms with 50 ms between them and 150 ms after the last): in
// every one the poller's first request follows the reopen closely instead of
// after a read time-out and a drain of about two seconds each.
TEST_F(ReopenRegisters, PollingResumesRightAfterAReopenInEveryPhase) {
  ASSERT_NO_FATAL_FAILURE(Start(50, 150));
  constexpr int kPhases = 6;
  constexpr auto kCycle = 550ms;
  for (int phase = 0; phase < kPhases; ++phase) {
    SCOPED_TRACE(phase);
    // A request of the first step marks the start of a cycle.
    const std::size_t seen = Reads().size();
    ASSERT_TRUE(ProcessUntil([&] {
      const std::vector<SimFrame> reads = Reads();
      return reads.size() > seen && reads.back().Data().at(0) == 1;
    }));
    const Clock::time_point cycleStart = Reads().back().At;
    ProcessUntil([&] { return Clock::now() >= cycleStart + kCycle * phase / kPhases; }, 2s);
    const Clock::time_point changed = Clock::now();
    form_->PortSetupF->SpeedCBox->setCurrentIndex(SpeedIndex(phase));
    ASSERT_TRUE(ProcessUntil([&] { return !form_->PortReopenRunning(); }));
    // A request seen within 100 ms of the change was on the line before it:
    // nothing is sent during the reopen's drain of about 257 ms.
    std::optional<Clock::time_point> first;
    ASSERT_TRUE(ProcessUntil([&] {
      for (const SimFrame& read : Reads()) {
        if (read.At <= changed + 100ms) continue;
        first = read.At;
        break;
      }
      return first.has_value();
    }));
    const auto firstRequest = *first - changed;
    // About 0.3 to 0.5 s (the reopen's drain, then at most one pause); a
    // request that waited for an answer and drained would come after 4 s.
    EXPECT_LT(firstRequest, 2500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(firstRequest).count()
                                    << " ms";
  }
  EXPECT_TRUE(boxes_.empty());
}

// Three times: a write given 100 ms after a reopen has ended, under polling
// without pauses, goes out.
TEST_F(ReopenRegisters, WriteJustAfterAReopenGoesOut) {
  ASSERT_NO_FATAL_FAILURE(Start(0, 0));
  form_->RegistersTable->Store()->SetNewValue(1, "7");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    form_->PortSetupF->SpeedCBox->setCurrentIndex(SpeedIndex(i));
    ASSERT_TRUE(ProcessUntil([&] { return !form_->PortReopenRunning(); }));
    ProcessFor(100);
    const std::size_t before = Writes();
    form_->RegistersBtn2->click();
    EXPECT_FALSE(BusyShown());
    EXPECT_EQ(Writes(), before + 1);
  }
  EXPECT_TRUE(boxes_.empty());
}

// A write given while the port is being reopened waits for the reopen and
// then goes out.
TEST_F(ReopenRegisters, WriteDuringAReopenGoesOutAfterIt) {
  ASSERT_NO_FATAL_FAILURE(Start(0, 0));
  form_->RegistersTable->Store()->SetNewValue(1, "7");
  form_->PortSetupF->SpeedCBox->setCurrentIndex(SpeedIndex(0));
  ASSERT_TRUE(form_->PortReopenRunning());
  form_->RegistersBtn2->click();
  EXPECT_FALSE(form_->PortReopenRunning());
  EXPECT_EQ(Writes(), 1u);
  EXPECT_TRUE(boxes_.empty());
}

// While the poller's requests are refused during a reopen the status bar
// shows only the open under way; once it has succeeded the port reads OK and
// stays so: a refused request leaves no exchange failure behind.
TEST_F(ReopenRegisters, StatusBarDuringAReopenUnderPolling) {
  ASSERT_NO_FATAL_FAILURE(Start(0, 0));
  const ReopenStatusWatch watch(*form_);
  const std::size_t raw = form_->Transport->RawLog()->Lines().size();
  form_->PortSetupF->SpeedCBox->setCurrentIndex(SpeedIndex(0));
  EXPECT_EQ(form_->StatusPanelText(2), kOpening);
  ASSERT_TRUE(ProcessUntil([&] { return !form_->PortReopenRunning(); }));
  EXPECT_EQ(form_->StatusPanelText(2), kPortOK);
  EXPECT_EQ(watch.Seen(), std::set<QString>{kOpening});
  // The poller did meet the closed port meanwhile.
  const std::vector<std::string> lines = form_->Transport->RawLog()->Lines();
  EXPECT_NE(std::find(lines.begin() + static_cast<std::ptrdiff_t>(raw), lines.end(), kTransmitError), lines.end());
  ProcessFor(1200);  // the refresh timer's tick
  EXPECT_EQ(form_->StatusPanelText(2), kPortOK);
  EXPECT_EQ(form_->Channel->Status(), csOK);
}

// A stop-bit setting the line cannot take, while the poller writes: the
// status bar keeps the settings refusal, not the exchange failure its
// refused requests leave in the channel; put right, polling goes on.
TEST_F(ReopenRegisters, RefusedSettingIsShownAsSuchUnderPolling) {
  ASSERT_NO_FATAL_FAILURE(Start(0, 0));
  form_->PortSetupF->StopBitCBox->setCurrentIndex(kOneAndHalfStopBits);
  ASSERT_TRUE(ProcessUntil([&] { return !form_->PortReopenRunning(); }));
  EXPECT_EQ(form_->StatusPanelText(2), kRefused);
  ASSERT_TRUE(ProcessUntil([&] { return form_->Channel->Status() == csFailed; }));
  form_->DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(form_->StatusPanelText(2), kRefused);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, StopBitsRefusedBox(*pty_));

  const std::size_t before = Reads().size();
  form_->PortSetupF->StopBitCBox->setCurrentIndex(kOneStopBit);
  ASSERT_TRUE(ProcessUntil([&] { return !form_->PortReopenRunning(); }));
  EXPECT_EQ(form_->StatusPanelText(2), kPortOK);
  ASSERT_TRUE(ProcessUntil([&] { return Reads().size() > before; }, 2s));
}

// ---- The poller on its own ----

// A poller on a transport whose port the test closes and opens again, polling
// registers 1 and 2 without a step pause.
class ReopenPoller : public ::testing::Test {
protected:
  void SetUp() override {
    line.device.SetResponder(Device);
    ASSERT_TRUE(line.Open("115200"));
  }
  void StartPoller(std::int32_t cycleDelay) {
    poller = new TRegistersAutomat;
    poller->Init();
    poller->SetOnTerminate(&receiver, [this](TWorkerThread* worker) {
      auto* p = static_cast<TRegistersAutomat*>(worker);
      p->FreeLists();
      p->Transport = nullptr;
      ended = true;
    });
    poller->Transport = &line.transport;
    for (int reg = 1; reg <= 2; ++reg) {
      poller->Description.ReadRequests->AddText("01.02.03.0A.0B.0C.06.05.01.00 - 0" + std::to_string(reg));
      poller->Description.ReadTargets->AddText("");
      poller->Description.ReadSaveCommands->AddText("");
    }
    poller->StepDelay = 0;
    poller->CycleDelay = cycleDelay;
    poller->Start();
  }
  void TearDown() override {
    if (poller) poller->Terminate();
    EXPECT_TRUE(ProcessUntil([&] { return ended && TWorkerThread::LiveCount() == 0; }));
  }

  // Opens the port again and gives the first request after it and how long after it came.
  std::pair<int, Clock::duration> FirstRequestAfterOpen() {
    const std::size_t before = line.device.Requests().size();
    EXPECT_TRUE(line.channel.Open(line.pty.PortName(), "115200", "1", "none", "", "", 1, 0));
    const Clock::time_point opened = Clock::now();
    if (!line.device.WaitForRequests(before + 1, 10000)) return {-1, {}};
    const SimFrame first = line.device.Requests()[before];
    return {first.Data().empty() ? -1 : first.Data()[0], first.At - opened};
  }
  std::vector<std::string> Raw() const { return line.raw.Lines(); }

  TransportOnPty line;
  QObject receiver;
  TRegistersAutomat* poller = nullptr;
  bool ended = false;
};

// Requests refused while the port is closed are logged as failed sends and
// wait for no answer: the first request after the open follows it closely (a
// step that waited would read out its whole time-out, then drain for
// another), and no read met stray bytes.
TEST_F(ReopenPoller, RequestThatCouldNotLeaveWaitsForNoAnswer) {
  StartPoller(0);
  ASSERT_TRUE(line.device.WaitForRequests(2, 5000));
  line.channel.Close();
  std::this_thread::sleep_for(350ms);
  const auto [reg, after] = FirstRequestAfterOpen();
  EXPECT_NE(reg, -1);
  EXPECT_LT(after, 1500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(after).count() << " ms";
  const std::vector<std::string> lines = Raw();
  EXPECT_NE(std::find(lines.begin(), lines.end(), kTransmitError), lines.end());
  for (const std::string& l : lines) EXPECT_EQ(l.rfind("<- Missing format", 0), std::string::npos) << l;
}

// The port closed while a step waits for its answer: the answer is lost with
// the old port, which is no failure of the device, so the poller neither
// drains nor goes back to step 0 behind the cycle pause of 3 s: the same
// step is asked again right after the open.
TEST_F(ReopenPoller, StepWhosePortClosedUnderItIsAskedAgain) {
  // Register 2 gets no answer: its step waits out the read time-out, and the
  // close comes inside that wait.
  line.device.SetResponder([](const SimFrame& frame) -> std::optional<SimAnswer> {
    if (frame.Valid() && !frame.Data().empty() && frame.Data()[0] == 2) return std::nullopt;
    return Device(frame);
  });
  StartPoller(3000);
  ASSERT_TRUE(ProcessUntil([&] {
    const std::vector<SimFrame> requests = line.device.Requests();
    return !requests.empty() && requests.back().Data().at(0) == 2;
  }));
  line.channel.Close();
  std::this_thread::sleep_for(150ms);
  const auto [reg, after] = FirstRequestAfterOpen();
  EXPECT_EQ(reg, 2);
  EXPECT_LT(after, 1500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(after).count() << " ms";
}

}  // namespace
