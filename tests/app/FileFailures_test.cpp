// Files that fail under the window, end to end on a pseudo-terminal mapped as
// COM1 with a simulated device: a terminal log or a value file that cannot be
// written while the poller runs, a description or a Slave table that cannot
// be read (chosen in a dialog or named on the command line), and a terminal
// save onto a FIFO. None of them stops an exchange or blocks the window; each
// shows one box naming the file and the reason, and what was loaded before
// stays.
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFrames.h"
#include "SlaveTable.h"
#include "VQPRegistersA.h"
#include "VQPSlaveAR.h"
#include "VQProtocolTransport.h"
#include "WindowFixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// RD of register r: ANSW with r and the values 100 r + 1 and 100 r + 2.
std::optional<SimAnswer> Device(const SimFrame& frame) {
  if (!frame.Valid() || frame.Command() != 6) return std::nullopt;
  return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, frame.DataType(),
                                               RegisterValues(frame, frame.DataType())));
}

// Windows-1251 "папка/ряд.txt", as a description names it.
const std::string kFolderRow = "\xEF\xE0\xEF\xEA\xE0/\xF0\xFF\xE4.txt";

// Two registers polled without pauses of their own, and whatever save
// commands a test gives the first step.
std::string Description(const std::string& saves = "") {
  return "{First} #1#\r\n{Second} #2#\r\n<01.02.03.0A.0B.0C.06.05.01.00 - 01> [1,2]" +
         (saves.empty() ? std::string() : " (" + saves + ")") + "\r\n@@ONESTEPDELAY=0\r\n@@ONECYCLEDELAY=0\r\n";
}

// Frees whatever blocks on a FIFO for longer than a few seconds, by opening
// its writing and its reading end now and then, so that a regression fails a
// test instead of hanging it. Rescued() tells whether it had to.
class TFifoRescue {
public:
  explicit TFifoRescue(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { Run(); }) {}
  ~TFifoRescue() {
    stop_ = true;
    thread_.join();
  }
  bool Rescued() const { return rescued_; }

private:
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    while (!stop_) {
      std::this_thread::sleep_for(10ms);
      if (std::chrono::steady_clock::now() - start < 5s) continue;
      rescued_ = true;
      for (int flags : {O_WRONLY, O_RDONLY}) {
        const int fd = ::open(fifo_.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    }
  }

  std::string fifo_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> rescued_{false};
  std::thread thread_;
};

// One kind of file that cannot be read, made under a name in the current
// folder, and the reason the box gives for it.
struct TUnreadable {
  const char* Name;
  const char* Reason;
  bool (*Make)(const std::string& name);  // false: not possible here (the row is passed over)
};

const TUnreadable kUnreadable[] = {
    {"pipe.rst", "не обычный файл", [](const std::string& n) { return ::mkfifo(n.c_str(), 0600) == 0; }},
    {"loop.rst", "символические ссылки замкнуты в кольцо",
     [](const std::string& n) {
       return ::symlink((n + ".other").c_str(), n.c_str()) == 0 && ::symlink(n.c_str(), (n + ".other").c_str()) == 0;
     }},
    {"folder.rst", "это папка", [](const std::string& n) { return fs::create_directory(n); }},
    // Opens and then fails at its first read, for root too.
    {"failing.rst", "ошибка ввода-вывода",
     [](const std::string& n) { return ::symlink("/proc/self/mem", n.c_str()) == 0; }},
    // Permission bits do not stop root.
    {"locked.rst", "доступ запрещён",
     [](const std::string& n) {
       return ::geteuid() != 0 && WriteFileBytes(n, "{Locked} #1#\r\n") && ::chmod(n.c_str(), 0) == 0;
     }},
};

class FileFailures : public WindowTest {
protected:
  FileFailures() : WindowTest({.Make = false, .Device = true}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    sim_->SetResponder(Device);
  }
  void TearDown() override {
    form_.reset();
    WindowTest::TearDown();
  }

  // Registers mode with the description loaded from the command line.
  void StartPolling(const std::string& description) {
    ASSERT_TRUE(WriteFileBytes("device.rst", description));
    StartWindow({QStringLiteral("/REG"), QStringLiteral("device.rst")});
    ASSERT_TRUE(ProcessUntil([this] { return form_->Mode == omRegisters && !form_->ReconfigureTimer->isActive(); }));
    ASSERT_NE(form_->RegistersAutomat, nullptr);
    ASSERT_TRUE(sim_->WaitForRequests(1, 5000));
  }

  QString Box(const char* lead, const QString& file, const char* reason) const {
    return QString::fromUtf8(lead) + file + QStringLiteral(" : ") + QString::fromUtf8(reason);
  }
  bool AutosaveShownOff() const {
    return !form_->Autosave && !form_->Transport->LogToFile() && !form_->N21->isChecked() && !form_->N23->isChecked();
  }
};

}  // namespace

// The poller goes on with a log that cannot be written: one box, autosave off
// with both its ticks, and polling and the grid as before.
TEST_F(FileFailures, AnUnwritableLogKeepsThePollerPolling) {
  StartPolling(Description());
  TRegistersAutomat* poller = form_->RegistersAutomat;
  ASSERT_TRUE(fs::create_directory("VQPTest.trm"));
  form_->N21->trigger();
  ASSERT_TRUE(form_->Autosave);
  ASSERT_TRUE(ProcessUntil([this] { return !boxes_.empty(); }));
  const std::size_t atBox = sim_->Requests().size();
  ASSERT_TRUE(sim_->WaitForRequests(atBox + 20, 10000)) << "polling goes on";
  ProcessFor(100ms);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, Box("Не удалось записать в файл ", QStringLiteral("VQPTest.trm"), "это папка"));
  EXPECT_EQ(boxes_[0].type, mtError);
  EXPECT_TRUE(AutosaveShownOff());
  EXPECT_EQ(form_->RegistersAutomat, poller);
  EXPECT_EQ(form_->RegistersTable->CellText(1, 2), QStringLiteral("102"));
  // Autosave may come on between a packet's raw line (not written then) and
  // its decoded line: at most that one line, and nothing after the failure.
  if (fs::exists("dcd_VQPTest.trm")) {
    const std::string decoded = ReadFileBytes("dcd_VQPTest.trm");
    EXPECT_EQ(std::count(decoded.begin(), decoded.end(), '\n'), 1) << decoded;
  }
}

// Value files in a folder that is missing and under a FIFO's name: polling
// goes on at its pace, each file brings one box of its own, the good file
// and the grid are written at every step.
TEST_F(FileFailures, ValueFilesThatCannotBeWrittenKeepThePollerPolling) {
  ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
  TFifoRescue rescue("fifo.txt");
  const auto start = std::chrono::steady_clock::now();
  StartPolling(Description("SAVEDATAROW=" + kFolderRow + " SAVEDATALINES=fifo.txt SAVEDATACOL=ok.txt"));
  TRegistersAutomat* poller = form_->RegistersAutomat;
  ASSERT_TRUE(ProcessUntil([this] { return sim_->Requests().size() > 20; },
                           std::chrono::duration_cast<std::chrono::milliseconds>(
                               start + 10s - std::chrono::steady_clock::now())))
      << "more than 20 requests in 10 s";
  ProcessFor(200ms);
  EXPECT_FALSE(rescue.Rescued());
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text,
            Box("Не удалось записать в файл ", QString::fromUtf8("папка/ряд.txt"), "нет такого файла или папки"));
  EXPECT_EQ(boxes_[1].text, Box("Не удалось записать в файл ", QStringLiteral("fifo.txt"), "не обычный файл"));
  EXPECT_EQ(form_->RegistersAutomat, poller);
  EXPECT_EQ(form_->RegistersTable->CellText(1, 1), QStringLiteral("101"));
  const std::string col = ReadFileBytes("ok.txt");
  EXPECT_GE(col.size(), 20u * std::string("101 \r\n102 \r\n").size());
}

// A description chosen in the dialog that cannot be read: one box naming it
// and the reason; the grid, the poller's description and the status bar
// keep the device loaded before, and its polling goes on. A name that is not
// there at all changes nothing either, quietly.
TEST_F(FileFailures, ADescriptionThatCannotBeReadKeepsTheOldDevice) {
  ASSERT_TRUE(WriteFileBytes("device.rst", Description()));
  StartWindow();
  form_->ModePageControl->setCurrentIndex(2);
  AnswerFileDialog(Path("device.rst"));
  form_->RegistersBtn1->click();
  ASSERT_NE(form_->RegistersAutomat, nullptr);
  ASSERT_TRUE(ProcessUntil([this] { return form_->RegistersTable->CellText(1, 1) == QStringLiteral("101"); }));
  TRegistersAutomat* poller = form_->RegistersAutomat;
  ASSERT_EQ(form_->StatusPanelText(3), QStringLiteral(" device"));
  ASSERT_TRUE(boxes_.empty());

  for (const TUnreadable& kind : kUnreadable) {
    SCOPED_TRACE(kind.Name);
    if (!kind.Make(kind.Name)) continue;
    TFifoRescue rescue(kind.Name);
    boxes_.clear();
    AnswerFileDialog(Path(kind.Name));
    form_->RegistersBtn1->click();
    EXPECT_FALSE(rescue.Rescued());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, Box("Не удалось загрузить файл ", Path(kind.Name), kind.Reason));
    EXPECT_EQ(form_->StatusPanelText(3), QStringLiteral(" device"));
    EXPECT_EQ(form_->RegistersTable->GridRowCount(), 3);
    EXPECT_EQ(form_->RegistersTable->CellText(0, 2), QStringLiteral("Second"));
    EXPECT_EQ(form_->RegistersTable->CellText(1, 1), QStringLiteral("101")) << "the values stay";
    EXPECT_EQ(form_->Description.ReadRequests->Count(), 1);
    ASSERT_EQ(form_->RegistersAutomat, poller);
    EXPECT_EQ(poller->Description.ReadRequests->Count(), 1);
    const std::size_t before = sim_->Requests().size();
    EXPECT_TRUE(sim_->WaitForRequests(before + 2, 5000)) << "the old device is still polled";
  }

  boxes_.clear();
  AnswerFileDialog(Path("missing.rst"));
  form_->RegistersBtn1->click();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(form_->StatusPanelText(3), QStringLiteral(" device"));
  EXPECT_EQ(form_->RegistersTable->GridRowCount(), 3);
}

// Named on the command line, the same files give the same box before the
// selection dialog opens in their place, as it opens for a name that is not
// there; nothing is loaded.
TEST_F(FileFailures, ADescriptionOnTheCommandLineThatCannotBeReadIsSaidSo) {
  for (const char* option : {"/REG", "/REGSIMPLE"}) {
    for (const TUnreadable& kind : kUnreadable) {
      SCOPED_TRACE(std::string(option) + " " + kind.Name);
      const std::string name = std::string(option + 1) + "-" + kind.Name;
      if (!kind.Make(name)) continue;
      TFifoRescue rescue(name);
      boxes_.clear();
      fileDialogs_.clear();  // each dialog is cancelled
      StartWindow({QString::fromLatin1(option), QString::fromStdString(name)});
      ASSERT_TRUE(ProcessUntil([&] { return !fileDialogs_.empty() && !form_->ReconfigureTimer->isActive(); }));
      EXPECT_FALSE(rescue.Rescued());
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, Box("Не удалось загрузить файл ", QString::fromStdString(name), kind.Reason));
      EXPECT_FALSE(form_->CmdLineDevice);
      EXPECT_EQ(form_->RegistersTable->GridRowCount(), 2);
      EXPECT_EQ(form_->StatusPanelText(3), QString());
      EXPECT_EQ(form_->Mode, omRegisters);
      form_.reset();
    }
  }
}

// A Slave table that cannot be read: one box; the table stays, and the
// responder answers from it.
TEST_F(FileFailures, ASlaveTableThatCannotBeReadKeepsTheOldTable) {
  const std::string request = "010203.0A0B0C.06.01.0100 - 05 ";
  const std::string answer = "0A0B0C.010203.07.01.0200 - 05 2A ";
  ASSERT_TRUE(WriteFileBytes("table.smt", "<" + request + "> [" + answer + "]\r\n"));
  StartWindow();
  AnswerFileDialog(Path("table.smt"));
  form_->DoOperation(TOperationCode::opLoadSlaveTable);
  form_->ModePageControl->setCurrentIndex(1);
  ASSERT_NE(form_->SlaveRepeater, nullptr);
  ASSERT_TRUE(boxes_.empty());
  // What waited on the line before the responder started is dropped.
  ASSERT_TRUE(ProcessUntil([&] { return form_->SlaveRepeater->Listening(); }));

  std::size_t answered = 0;
  for (const TUnreadable& kind : kUnreadable) {
    SCOPED_TRACE(kind.Name);
    const std::string name = std::string("table-") + kind.Name;
    if (!kind.Make(name)) continue;
    TFifoRescue rescue(name);
    boxes_.clear();
    AnswerFileDialog(Path(QString::fromStdString(name)));
    form_->DoOperation(TOperationCode::opLoadSlaveTable);
    EXPECT_FALSE(rescue.Rescued());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              Box("Не удалось загрузить файл ", Path(QString::fromStdString(name)), kind.Reason));
    ASSERT_EQ(form_->SlaveTableStore->RowCount(), 1);
    EXPECT_EQ(form_->SlaveTableStore->Cell(0, 0), request);
    EXPECT_EQ(form_->SlaveTableStore->Cell(1, 0), answer);
    ASSERT_TRUE(sim_->WriteNow(Frame(request)));
    EXPECT_TRUE(sim_->WaitForRequests(++answered, 3000)) << "answered from the old table";
  }
}

// Saving the terminal onto a FIFO: one box naming it, and nothing waits for a
// reader; the FIFO and the other file are left alone.
TEST_F(FileFailures, ATerminalSaveOntoAFifoShowsABoxAndDoesNotBlock) {
  StartPolling(Description());
  ASSERT_EQ(::mkfifo("out.tr1", 0600), 0);
  TFifoRescue rescue("out.tr1");
  AnswerFileDialog(Path("out.dmp"));
  const auto start = std::chrono::steady_clock::now();
  form_->N4->trigger();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(rescue.Rescued());
  EXPECT_LT(took, 5s);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, Box("Не удалось сохранить файл ", Path("out.tr1"), "не обычный файл"));
  struct stat info {};
  ASSERT_EQ(::lstat("out.tr1", &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_FALSE(fs::exists("out.tr2"));
  const std::size_t before = sim_->Requests().size();
  EXPECT_TRUE(sim_->WaitForRequests(before + 2, 5000)) << "polling goes on";
}
