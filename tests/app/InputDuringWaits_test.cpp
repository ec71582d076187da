// Input is never taken from the user while a command waits: the auto-repeat
// starts no exchange under a dialog, a box or a pop-up menu, so a save dialog
// opened between two exchanges gets every key; a wait lets through every key
// and click meant for a dialog or pop-up that is open; a box held back by an
// exchange shows as soon as that exchange has ended, even at an interval of
// 1 ms, and closes at the first Return; keys typed into the data block while
// the auto-repeat runs all reach it and the next request carries them, while
// a click on Send starts nothing; keys typed into the Registers grid during a
// write reach it and count from the next write, and a port setting typed
// then is carried out after it; and a close kept while a write waits for a
// port reopen lets the write show nothing of its own before the save question.
//
// The keys and clicks take the window system's road: to the window, which
// hands them to the widget with the focus or under the mouse.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest/QTest>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AppTestMain.h"
#include "COMPortChannel.h"
#include "COMPortSetup.h"
#include "DeviceFrames.h"
#include "LocalWait.h"
#include "RegistersGrid.h"
#include "RegistersStore.h"
#include "VQProtocolTransport.h"
#include "WindowFixture.h"

// The real file dialog keeps its state in the user's Qt settings: a folder of
// the test program's own keeps other runs' state out, and this run's in.
void AppTestBeforeApplication() {
  static QTemporaryDir folder;
  qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kWR = 8;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A key as the window system gives it: to the window, which hands it to the
// widget with the focus.
void KeyToWindow(QWidget* window, char key) { QTest::keyClick(window->windowHandle(), key); }
void KeyToWindow(QWidget* window, Qt::Key key) { QTest::keyClick(window->windowHandle(), key); }

// The window system's request to close the window, as its close box gives it.
void WindowSystemClose(QWidget* widget) {
  QCloseEvent close;
  QSpontaneKeyEvent::setSpontaneous(&close);
  QCoreApplication::sendEvent(widget->windowHandle(), &close);
}

// The auto-repeat of a request, at an interval.
void StartAutoRepeat(TMainForm& form, const QString& header, const QString& body, const QString& interval) {
  form.HdrTextLE->setText(header);
  form.BodyTextLE->setText(body);
  form.AutoIntervalEdit->setText(interval);
  form.AutoCB->setChecked(true);
}

const QString kReadHeader = QStringLiteral("010203 0A0B0C 06 05 0100");

class InputDuringWaits : public WindowTest {
protected:
  InputDuringWaits() : WindowTest({.Show = true, .SettleMs = 30, .BoxAnswer = QMessageBox::No, .Device = true}) {}

  std::size_t Requests() const { return sim_->Requests().size(); }
};

// ---- Dialogs and boxes under the auto-repeat ----

// Terminal -> Save to file, chosen with the mouse between two exchanges of the
// auto-repeat (1000 ms, a device that never answers, so each exchange waits
// about two seconds). The dialog gets all 36 keys, typed one every 150 ms,
// and the Return: the lists are saved under the typed name. No exchange runs
// while the menu or the dialog is open; the repetition resumes afterwards.
TEST_F(InputDuringWaits, SaveDialogOpenedUnderTheAutoRepeatGetsEveryKey) {
  const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456789";
  StartAutoRepeat(*form_, kReadHeader, QStringLiteral("01"), QStringLiteral("1000"));
  // Between two exchanges: the first has gone out and ended.
  ASSERT_TRUE(ProcessUntil([&] { return Requests() >= 1 && !CommandWaiting(); }, 10s));
  SetFileDialogHook(nullptr);

  std::size_t keysGiven = 0;
  bool returnGiven = false;
  bool dialogSeen = false;
  std::size_t requestsAtDialog = 0;
  std::size_t mostRequestsInDialog = 0;
  QTimer typist;
  typist.setInterval(150);
  QObject::connect(&typist, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    if (!dialogSeen) {
      dialogSeen = true;
      requestsAtDialog = Requests();
      dialog->setDirectory(Path());
      if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setFocus();
    }
    mostRequestsInDialog = std::max(mostRequestsInDialog, Requests());
    if (keysGiven < typed.size()) {
      KeyToWindow(dialog, typed[keysGiven++]);
    } else if (!returnGiven) {
      returnGiven = true;
      KeyToWindow(dialog, Qt::Key_Return);
    }
  });
  typist.start();
  // Should the keys not arrive, the dialog is cancelled: the test fails, it does not hang.
  QTimer rescue;
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  rescue.start(30000);

  // The menu opens with a click on its title, and the item is chosen with
  // another; the dialog's loop runs inside the second.
  QMenuBar* bar = form_->MainMenu;
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(form_->N1->menuAction()).center());
  ASSERT_TRUE(form_->N1->isVisible());
  const std::size_t requestsAtMenu = Requests();
  ProcessFor(300ms);
  EXPECT_EQ(Requests(), requestsAtMenu) << "an exchange ran under the open menu";
  QTest::mouseClick(form_->N1, Qt::LeftButton, {}, form_->N1->actionGeometry(form_->N4).center());
  const auto closed = Clock::now();
  typist.stop();

  ASSERT_TRUE(dialogSeen) << "no dialog showed";
  EXPECT_EQ(keysGiven, typed.size());
  EXPECT_TRUE(returnGiven);
  EXPECT_EQ(mostRequestsInDialog, requestsAtDialog) << "an exchange ran under the dialog";
  EXPECT_TRUE(QFile::exists(Path(QString::fromStdString(typed) + QStringLiteral(".tr1"))));
  EXPECT_TRUE(QFile::exists(Path(QString::fromStdString(typed) + QStringLiteral(".tr2"))));
  const QStringList saved = QDir(Path()).entryList({QStringLiteral("*.tr1")});
  EXPECT_EQ(saved, QStringList{QString::fromStdString(typed) + QStringLiteral(".tr1")});

  // The box is still ticked: the repetition resumes on its own.
  const std::size_t after = Requests();
  EXPECT_TRUE(ProcessUntil([&] { return Requests() > after; }, 5s));
  std::printf("[ dialog ] next request %lld ms after the dialog closed\n", MsSince(closed));
  EXPECT_TRUE(form_->AutoCB->isChecked());
  form_->AutoCB->setChecked(false);
  ASSERT_TRUE(ProcessUntil([] { return !CommandWaiting(); }, 5s));
}

// Autosave on while the decoded log's name is a folder, the auto-repeat at
// 1 ms against a device that never answers: the program's own file box
// shows within one exchange of the failure (its read waits about two
// seconds) and closes at the first Return. The repetition goes on after it.
TEST_F(InputDuringWaits, FileBoxUnderTheAutoRepeatAt1MsShowsSoonAndClosesAtTheFirstReturn) {
  ASSERT_TRUE(std::filesystem::create_directory("dcd_VQPTest.trm"));
  form_->DoOperation(TOperationCode::opToggleAutosave);
  ASSERT_TRUE(form_->Autosave);
  SetMessageDlgHook(nullptr);  // the box as the user sees it

  Clock::time_point failed{};
  Clock::time_point shown{};
  Clock::time_point answered{};
  QString text;
  QMessageBox* box = nullptr;
  int returns = 0;
  int boxesSeen = 0;
  bool closedAfterReturn = false;
  QTimer watcher;
  watcher.setInterval(1);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (failed == Clock::time_point{} && !form_->Transport->LogToFile()) failed = Clock::now();
    auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (modal != nullptr && modal != box) {
      ++boxesSeen;
      box = modal;
      shown = Clock::now();
      text = modal->text();
      // The first Return, a moment after the box has come up.
      QTimer::singleShot(200, modal, [&, modal] {
        ++returns;
        answered = Clock::now();
        KeyToWindow(modal, Qt::Key_Return);
      });
    }
    if (box != nullptr && returns > 0 && modal == nullptr) closedAfterReturn = true;
  });
  watcher.start();

  StartAutoRepeat(*form_, kReadHeader, QStringLiteral("01"), QStringLiteral("1"));
  ASSERT_TRUE(ProcessUntil([&] { return closedAfterReturn; }, 20s)) << "the box did not show and close";
  ASSERT_NE(failed, Clock::time_point{});
  const long long toBox = std::chrono::duration_cast<std::chrono::milliseconds>(shown - failed).count();
  const long long toClose = MsSince(answered);
  std::printf("[ box ] shown %lld ms after the failure; closed within %lld ms of the Return\n", toBox, toClose);
  EXPECT_LE(toBox, 5000);
  EXPECT_EQ(text, QString::fromUtf8("Не удалось записать в файл dcd_VQPTest.trm : это папка"));
  EXPECT_EQ(returns, 1);
  EXPECT_FALSE(form_->Autosave);

  // The repetition goes on, with no further box.
  const std::size_t after = Requests();
  ASSERT_TRUE(ProcessUntil([&] { return Requests() >= after + 2; }, 10s));
  EXPECT_EQ(boxesSeen, 1);
  EXPECT_TRUE(form_->AutoCB->isChecked());
  watcher.stop();
  form_->AutoCB->setChecked(false);
  ASSERT_TRUE(ProcessUntil([] { return !CommandWaiting(); }, 5s));
}

// A wait under an open dialog (as a command's wait would be) lets the
// dialog's keys and its Return through, and so a pop-up menu's click.
TEST_F(InputDuringWaits, AWaitLetsTheInputOfAnOpenDialogAndPopUpThrough) {
  QDialog dialog(form_.get());
  auto* edit = new QLineEdit(&dialog);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  ok->setDefault(true);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(edit);
  layout->addWidget(ok);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);

  const std::string typed = "hello0123";
  std::size_t keysInWait = 0;
  bool triggeredInWait = false;
  bool closedInWait = false;
  QTimer::singleShot(50, &dialog, [&] {
    edit->setFocus();
    std::size_t given = 0;
    QTimer typist;
    typist.setInterval(20);
    QObject::connect(&typist, &QTimer::timeout, [&] {
      if (!CommandWaiting()) return;
      if (given < typed.size()) {
        KeyToWindow(&dialog, typed[given++]);
        ++keysInWait;
        return;
      }
      typist.stop();
      // A pop-up menu opened over the dialog: its item takes the click.
      QMenu menu(&dialog);
      QAction* item = menu.addAction(QStringLiteral("item"));
      QObject::connect(item, &QAction::triggered, [&] { triggeredInWait = CommandWaiting(); });
      menu.popup(dialog.mapToGlobal(QPoint(10, 10)));
      QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(item).center());
      KeyToWindow(&dialog, Qt::Key_Return);
      closedInWait = CommandWaiting() && !dialog.isVisible();
      WakeLocalWaits();
    });
    typist.start();
    WaitWithoutInputUntil([&] { return !dialog.isVisible(); }, 5000);
  });
  // Should the keys not arrive, the dialog is cancelled: the test fails, it does not hang.
  QTimer::singleShot(15000, &dialog, [&] { dialog.reject(); });
  const int result = dialog.exec();
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(edit->text().toStdString(), typed);
  EXPECT_EQ(keysInWait, typed.size());
  EXPECT_TRUE(triggeredInWait);
  EXPECT_TRUE(closedInWait);
}

// ---- Fields during the exchanges ----

// The auto-repeat at 1000 ms against a device that answers each request
// 400 ms late, so that the exchanges wait a good part of the time. The 32
// digits of a 16-byte data block, typed one every 120 ms into the data block,
// all reach it, whether or not an exchange waited when they came, and the
// requests sent after the last one carry all 16 bytes.
TEST_F(InputDuringWaits, KeysTypedIntoTheDataBlockDuringTheAutoRepeatAllArrive) {
  sim_->SetResponder([](const SimFrame&) -> std::optional<SimAnswer> {
    return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {0x01, 0x02, 0x03}, 7, 1, {0x05, 0x2A}), 400);
  });
  const std::string typed = "0102030405060708090A0B0C0D0E0F10";
  const SimBytes data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The header asks for 16 data bytes.
  StartAutoRepeat(*form_, QStringLiteral("010203 0A0B0C 06 05 1000"), QString(), QStringLiteral("1000"));
  ASSERT_TRUE(ProcessUntil([&] { return Requests() >= 1; }, 10s));
  form_->BodyTextLE->setFocus();

  std::size_t given = 0;
  std::size_t givenInWait = 0;
  QTimer typist;
  typist.setInterval(120);
  QObject::connect(&typist, &QTimer::timeout, [&] {
    if (given >= typed.size()) return;
    if (CommandWaiting()) ++givenInWait;
    KeyToWindow(form_.get(), typed[given++]);
  });
  typist.start();
  ASSERT_TRUE(ProcessUntil([&] { return given == typed.size(); }, 20s));
  typist.stop();
  std::printf("[ typing ] %zu of %zu keys came while an exchange waited\n", givenInWait, typed.size());
  EXPECT_GE(givenInWait, 3u) << "too few keys came during a wait to prove anything";
  EXPECT_EQ(form_->BodyTextLE->text().toStdString(), typed);

  // The exchanges after the last key send the whole block.
  const std::size_t atEnd = Requests();
  ASSERT_TRUE(ProcessUntil([&] { return Requests() >= atEnd + 2; }, 10s));
  form_->AutoCB->setChecked(false);
  ASSERT_TRUE(ProcessUntil([] { return !CommandWaiting(); }, 5s));
  const SimFrame last = sim_->Requests().back();
  EXPECT_TRUE(last.Valid());
  EXPECT_EQ(last.Data(), data);
}

// A click on Send while an exchange waits (a Receive from a device that never
// answers) starts nothing, now or afterwards; keys typed into the data block
// meanwhile reach it.
TEST_F(InputDuringWaits, ClickOnSendDuringAnExchangeStartsNothing) {
  form_->HdrTextLE->setText(kReadHeader);
  form_->BodyTextLE->setText(QStringLiteral("01"));
  bool given = false;
  QTimer::singleShot(200, [&] {
    given = CommandWaiting();
    QTest::mouseClick(form_->SendBtn, Qt::LeftButton);
    form_->BodyTextLE->setFocus();
    form_->BodyTextLE->end(false);
    KeyToWindow(form_.get(), '0');
    KeyToWindow(form_.get(), '2');
    QTest::mouseClick(form_->SendBtn, Qt::LeftButton);
    KeyToWindow(form_.get(), Qt::Key_Return);
  });
  QTest::mouseClick(form_->ReceiveBtn, Qt::LeftButton);
  EXPECT_TRUE(given);
  ProcessFor(500ms);
  EXPECT_FALSE(CommandWaiting());
  EXPECT_TRUE(sim_->Requests().empty());
  EXPECT_EQ(form_->BodyTextLE->text(), QStringLiteral("0102"));
  EXPECT_TRUE(form_->AllPacketTextLE->text().contains(QStringLiteral(" - 01 02 ")));
}

// ---- Register writes ----

class InputDuringWrites : public WindowTest {
protected:
  InputDuringWrites() : WindowTest({.Make = false, .BoxAnswer = QMessageBox::No, .Device = true}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    // Every write is acknowledged at once.
    sim_->SetResponder(AcknowledgeWrites);
  }

  // Register 1 written as a WORD, with the write's three pauses.
  void StartWithWordRegister(int t1, int t2, int t3) {
    WriteFileBytes("device.rst", "{R1} #1#\r\n<11.12.13.0A.0B.0C.08.05.02.00 - %1:05%> #1#\r\n@@REGSENDTIMEOUT1=" +
                                     std::to_string(t1) + "\r\n@@REGSENDTIMEOUT2=" + std::to_string(t2) +
                                     "\r\n@@REGSENDTIMEOUT3=" + std::to_string(t3) + "\r\n");
    StartWindow({QStringLiteral("/REG"), QStringLiteral("device.rst")});
    form_->show();
    ASSERT_TRUE(ProcessUntil([this] {
      return form_->Mode == omRegisters && !form_->ReconfigureTimer->isActive() && !CommandWaiting() &&
             form_->RegistersTable->Store()->RowCount() == 2;
    }));
  }

  std::vector<SimBytes> Writes() const {
    std::vector<SimBytes> writes;
    for (const SimFrame& f : sim_->Requests())
      if (f.Valid() && f.Command() == kWR) writes.push_back(f.Data());
    return writes;
  }
};

// A new value typed into the grid while a write waits reaches the grid, and
// the write sends the value its check saw: the one typed meanwhile, which
// its type cannot carry, is refused by the next write's check.
TEST_F(InputDuringWrites, ValueTypedDuringAWriteCountsFromTheNextWrite) {
  ASSERT_NO_FATAL_FAILURE(StartWithWordRegister(600, 50, 50));
  form_->RegistersTable->Store()->SetNewValue(1, "1");
  TRegistersGrid* grid = form_->RegistersTable;

  bool typedInWait = false;
  QTimer typist;
  typist.setInterval(20);
  QObject::connect(&typist, &QTimer::timeout, [&] {
    if (!form_->Flow.WriteRunning() || !CommandWaiting()) return;
    typist.stop();
    const QRect cell = grid->visualRect(grid->Model()->index(0, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(grid->IsEditing());
    if (auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())) editor->selectAll();
    for (const char c : std::string("70000")) KeyToWindow(form_.get(), c);
    KeyToWindow(form_.get(), Qt::Key_Return);
    typedInWait = form_->Flow.WriteRunning() && CommandWaiting();
  });
  typist.start();
  QTest::mouseClick(form_->RegistersBtn2, Qt::LeftButton);
  typist.stop();

  ASSERT_TRUE(typedInWait) << "the keys did not come during the write";
  EXPECT_EQ(form_->RegistersTable->Store()->NewValue(1), "70000");
  EXPECT_EQ(Writes(), (std::vector<SimBytes>{SimBytes{0x01, 0x00}}));
  EXPECT_TRUE(boxes_.empty());

  // The next write checks the value typed: it does not fit, nothing is sent.
  form_->RegistersBtn2->click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("70000"))) << boxes_[0].text.toStdString();
  EXPECT_EQ(Writes().size(), 1u);
}

// A port setting typed during a write (the read interval, a field that only
// holds text) reaches its field; the port is reopened with it once the write
// has ended, never beside it.
TEST_F(InputDuringWrites, SettingTypedDuringAWriteIsCarriedOutAfterIt) {
  ASSERT_NO_FATAL_FAILURE(StartWithWordRegister(400, 50, 50));
  form_->RegistersTable->Store()->SetNewValue(1, "1");
  ASSERT_TRUE(ProcessUntil([&] { return !form_->PortReopenRunning(); }));
  QLineEdit* interval = form_->PortSetupF->ReadIntervalEd;
  ASSERT_NE(form_->Channel->ReadInterval(), 7);

  bool typedInWait = false;
  bool reopenedInWrite = false;
  QTimer typist;
  typist.setInterval(20);
  QObject::connect(&typist, &QTimer::timeout, [&] {
    if (form_->Flow.WriteRunning() && form_->PortReopenRunning()) reopenedInWrite = true;
    if (typedInWait || !form_->Flow.WriteRunning() || !CommandWaiting()) return;
    typedInWait = true;
    QTest::mouseClick(interval, Qt::LeftButton);
    interval->selectAll();
    KeyToWindow(form_.get(), '7');
  });
  typist.start();
  QTest::mouseClick(form_->RegistersBtn2, Qt::LeftButton);
  ASSERT_TRUE(typedInWait) << "the key did not come during the write";
  EXPECT_EQ(interval->text(), QStringLiteral("7"));
  EXPECT_EQ(Writes(), (std::vector<SimBytes>{SimBytes{0x01, 0x00}}));
  ASSERT_TRUE(ProcessUntil([&] { return form_->Channel->ReadInterval() == 7 && !form_->PortReopenRunning(); }, 5s));
  typist.stop();
  EXPECT_FALSE(reopenedInWrite);
  EXPECT_EQ(form_->Channel->Status(), csOK);
}

// A close of the window kept while a write waits for a reopen of the port:
// the write shows nothing more of its own (its value check would refuse the
// value with a box) and sends nothing; the save question comes next.
TEST_F(InputDuringWrites, CloseKeptDuringTheReopenLeavesTheWriteSilent) {
  ASSERT_NO_FATAL_FAILURE(StartWithWordRegister(5, 5, 5));
  form_->RegistersTable->Store()->SetNewValue(1, "70000");  // not a WORD

  QComboBox* speed = form_->PortSetupF->SpeedCBox;
  speed->setCurrentIndex(speed->currentIndex() == 16 ? 11 : 16);
  ASSERT_TRUE(form_->PortReopenRunning());
  bool closedInReopen = false;
  QTimer closer;
  closer.setInterval(2);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (!CommandWaiting()) return;
    closer.stop();
    closedInReopen = form_->PortReopenRunning();
    WindowSystemClose(form_.get());
  });
  closer.start();
  form_->DoOperation(TOperationCode::opWriteRegisters);
  closer.stop();
  ASSERT_TRUE(closedInReopen) << "the close did not come during the reopen";

  ASSERT_TRUE(ProcessUntil([&] { return !form_->isVisible(); }, 5s));
  for (const TBoxSeen& box : boxes_) std::printf("[ close ] box: %s\n", box.text.toUtf8().constData());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QString::fromUtf8("Сохранить конфигурацию?"));
  EXPECT_TRUE(Writes().empty());
}

}  // namespace
