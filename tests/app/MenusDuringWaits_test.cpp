// Menus while the Master auto-repeat runs: a click on the menu bar or a
// right click on a terminal list opens its menu whether or not an exchange
// waits at that moment, and so does the menu key on a list; an item chosen
// while an exchange waits runs once, right after that exchange has ended (a
// display switch at once), and one chosen between two exchanges runs at
// once. The repetition's pause, from a device's answer to the next request,
// is never shorter than the interval.
//
// Clicks and keys take the window system's road: to the window, which hands
// them to the widget under the mouse or with the focus.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>
#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest/QTest>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AppTestMain.h"
#include "DeviceFrames.h"
#include "LocalWait.h"
#include "TerminalListModel.h"
#include "VQProtocolTransport.h"
#include "WindowFixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kClicks = 12;

void StartAutoRepeat(TMainForm& form, const QString& interval) {
  form.HdrTextLE->setText(kHeader);
  form.BodyTextLE->setText(QStringLiteral("05"));
  form.AutoIntervalEdit->setText(interval);
  form.AutoCB->setChecked(true);
}

// A device that answers every valid request at once.
void AnswerEveryRequest(DeviceSimulator& sim) {
  sim.SetResponder([](const SimFrame& frame) -> std::optional<SimAnswer> {
    if (!frame.Valid()) return std::nullopt;
    return SimAnswer(kAnswerBytes);
  });
}

// A right click on a list, and a click on a menu's title in the menu bar.
void RightClick(QListView* list) {
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->viewport()->rect().center());
}
void ClickTitle(QMenuBar* bar, QMenu* menu) {
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
}
// The menu key as the X11 window system gives it: a request for the
// window's context menu, which the window hands to the widget with the
// focus, then the key itself.
void MenuKey(QWindow* window) {
  QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QPoint());
  QSpontaneKeyEvent::setSpontaneous(&request);
  QCoreApplication::sendEvent(window, &request);
  QTest::keyClick(window, Qt::Key_Menu);
}

// A click on an item of an open menu.
void ClickItem(QMenu* menu, QAction* item) {
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

class MenusDuringWaits : public WindowTest {
protected:
  MenusDuringWaits() : WindowTest({.Show = true, .SettleMs = 30, .BoxAnswer = QMessageBox::No, .Device = true}) {}

  void TearDown() override {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (form_) {
      form_->AutoCB->setChecked(false);
      ProcessUntil([] { return !CommandWaiting(); }, 5s);
    }
    WindowTest::TearDown();
  }

  std::size_t Requests() const { return sim_->Requests().size(); }

  // Twelve clicks, a third of a second apart, each on a moment the auto-repeat
  // chooses (inside an exchange's wait or between two); after each, the menu
  // it opened is closed again. Returns how many opened a menu, and counts
  // those given during a wait.
  int ClickTwelveTimes(const std::function<void()>& click, const std::function<QMenu*()>& opened,
                       int& duringWaits) {
    int clicks = 0;
    int opens = 0;
    duringWaits = 0;
    QTimer clicker;
    clicker.setInterval(410);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
      if (clicks >= kClicks || QApplication::activePopupWidget() != nullptr) return;
      ++clicks;
      const bool waiting = CommandWaiting();
      click();
      QMenu* menu = opened();
      if (menu != nullptr && menu->isVisible()) {
        ++opens;
        if (waiting) ++duringWaits;
        // Closed a moment later, as a user would who changed his mind.
        QTimer::singleShot(60, menu, [menu] { QTest::keyClick(menu, Qt::Key_Escape); });
      } else if (waiting) {
        ++duringWaits;  // a lost click during a wait counts as given there
      }
    });
    clicker.start();
    EXPECT_TRUE(ProcessUntil([&] { return clicks >= kClicks && QApplication::activePopupWidget() == nullptr; }, 30s));
    clicker.stop();
    return opens;
  }
};

struct TRepeatCase {
  const char* name;
  bool answering;
  const char* interval;
};

class MenusUnderTheAutoRepeat : public MenusDuringWaits, public ::testing::WithParamInterface<TRepeatCase> {};

// A silent device keeps each exchange waiting about two seconds of its three;
// an answering one at 1 ms keeps the exchanges back to back.
TEST_P(MenusUnderTheAutoRepeat, EveryClickOpensThePopupAndTheMainMenu) {
  if (GetParam().answering) AnswerEveryRequest(*sim_);
  StartAutoRepeat(*form_, QString::fromLatin1(GetParam().interval));
  ASSERT_TRUE(ProcessUntil([&] { return Requests() >= 1; }, 10s));

  int popupInWaits = 0;
  const int popups = ClickTwelveTimes([&] { RightClick(form_->TerminalLB); },
                                      [&] { return form_->TerminalPopupMenu; }, popupInWaits);
  int menuInWaits = 0;
  const int menus = ClickTwelveTimes([&] { ClickTitle(form_->MainMenu, form_->N1); }, [&] { return form_->N1; },
                                     menuInWaits);
  std::printf("[ menus ] pop-up opened %d of %d (%d clicks in a wait), main menu %d of %d (%d in a wait)\n", popups,
              kClicks, popupInWaits, menus, kClicks, menuInWaits);
  EXPECT_EQ(popups, kClicks);
  EXPECT_EQ(menus, kClicks);
  if (!GetParam().answering) {
    // The silent device's waits are most of the time: the case is the wait's.
    EXPECT_GE(popupInWaits, 3);
    EXPECT_GE(menuInWaits, 3);
  }
  // The repetition went on.
  const std::size_t before = Requests();
  EXPECT_TRUE(ProcessUntil([&] { return Requests() > before; }, 10s));
}

INSTANTIATE_TEST_SUITE_P(Devices, MenusUnderTheAutoRepeat,
                         ::testing::Values(TRepeatCase{"SilentDeviceAt1000ms", false, "1000"},
                                           TRepeatCase{"AnsweringDeviceAt1ms", true, "1"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// During the receive's wait of an exchange with a silent device: Save to file
// from the main menu, then Clear and Autoscroll from the lists' pop-up. The
// switch takes effect at once; the save and the clear wait for the end of the
// exchange, then run once each, in the order chosen, before the next request.
TEST_F(MenusDuringWaits, ItemsChosenDuringAWaitRunOnceAfterIt) {
  StartAutoRepeat(*form_, QStringLiteral("1000"));
  AnswerFileDialog(Path(QStringLiteral("during.dmp")));
  const bool autoScrollBefore = form_->Transport->AutoScroll();

  bool chosen = false;
  bool savedInWait = false;
  bool clearedInWait = false;
  bool switchedAtOnce = false;
  std::size_t requestsAtChoice = 0;
  int rowsAtChoice = 0;
  QTimer chooser;
  chooser.setInterval(20);
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    // Inside the receive's wait, once the request's lines are in the list.
    if (chosen || !CommandWaiting() || Requests() < 1 || form_->RawTerminalLines()->rowCount() < 1) return;
    chosen = true;
    requestsAtChoice = Requests();
    rowsAtChoice = form_->RawTerminalLines()->rowCount();
    ClickTitle(form_->MainMenu, form_->N1);
    ASSERT_TRUE(form_->N1->isVisible());
    ClickItem(form_->N1, form_->N4);
    RightClick(form_->TerminalLB);
    ASSERT_TRUE(form_->TerminalPopupMenu->isVisible());
    ClickItem(form_->TerminalPopupMenu, form_->N8);
    RightClick(form_->DecodeTerminalLB);
    ASSERT_TRUE(form_->TerminalPopupMenu->isVisible());
    ClickItem(form_->TerminalPopupMenu, form_->N9);
    switchedAtOnce = form_->Transport->AutoScroll() != autoScrollBefore &&
                     form_->N7->isChecked() == form_->Transport->AutoScroll() &&
                     form_->N9->isChecked() == form_->Transport->AutoScroll();
    savedInWait = !fileDialogs_.empty();
    clearedInWait = form_->RawTerminalLines()->rowCount() < rowsAtChoice;
    EXPECT_TRUE(CommandWaiting()) << "the choice was not made inside the wait";
  });
  chooser.start();
  ASSERT_TRUE(ProcessUntil([&] { return chosen; }, 10s));
  chooser.stop();
  EXPECT_TRUE(switchedAtOnce) << "the display switch waited";
  EXPECT_FALSE(savedInWait) << "the save ran inside the exchange";
  EXPECT_FALSE(clearedInWait) << "the clear ran inside the exchange";

  // Right after the exchange, before the next request: saved, then cleared.
  ASSERT_TRUE(ProcessUntil([&] { return !fileDialogs_.empty() && form_->RawTerminalLines()->rowCount() == 0; }, 10s));
  EXPECT_EQ(Requests(), requestsAtChoice);
  const std::string saved = ReadBytes(Path(QStringLiteral("during.tr1")));
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), rowsAtChoice) << saved;

  // Once each: two more exchanges bring no second dialog and no second clear.
  ASSERT_TRUE(ProcessUntil([&] { return Requests() >= requestsAtChoice + 2; }, 10s));
  EXPECT_EQ(fileDialogs_.size(), 1u);
  EXPECT_GE(form_->RawTerminalLines()->rowCount(), 2);
  EXPECT_EQ(form_->Transport->AutoScroll(), !autoScrollBefore);
}

// "Выход" chosen during a wait is the window's close: nothing more is sent,
// and once the exchange has ended the question comes and the window closes.
TEST_F(MenusDuringWaits, ExitChosenDuringAWaitClosesOnceTheExchangeHasEnded) {
  StartAutoRepeat(*form_, QStringLiteral("1000"));
  bool chosen = false;
  bool closedInWait = true;
  std::size_t requestsAtChoice = 0;
  QTimer chooser;
  chooser.setInterval(20);
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    if (chosen || !CommandWaiting() || Requests() < 1) return;
    chosen = true;
    requestsAtChoice = Requests();
    ClickTitle(form_->MainMenu, form_->N1);
    ASSERT_TRUE(form_->N1->isVisible());
    ClickItem(form_->N1, form_->N3);
    closedInWait = !form_->isVisible() || !boxes_.empty();
  });
  chooser.start();
  ASSERT_TRUE(ProcessUntil([&] { return chosen; }, 10s));
  chooser.stop();
  EXPECT_FALSE(closedInWait) << "the close came inside the exchange";
  ASSERT_TRUE(ProcessUntil([&] { return !form_->isVisible(); }, 10s));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QString::fromUtf8("Сохранить конфигурацию?"));
  ProcessFor(1500ms);
  EXPECT_EQ(Requests(), requestsAtChoice);
}

// Between two exchanges an item runs at once, as it always did.
TEST_F(MenusDuringWaits, ItemsChosenBetweenExchangesRunAtOnce) {
  AnswerEveryRequest(*sim_);
  StartAutoRepeat(*form_, QStringLiteral("1000"));
  bool chosen = false;
  bool clearedAtOnce = false;
  QTimer chooser;
  chooser.setInterval(20);
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    if (chosen || CommandWaiting() || form_->RawTerminalLines()->rowCount() < 2) return;
    chosen = true;
    RightClick(form_->TerminalLB);
    ASSERT_TRUE(form_->TerminalPopupMenu->isVisible());
    ClickItem(form_->TerminalPopupMenu, form_->N8);
    clearedAtOnce = form_->RawTerminalLines()->rowCount() == 0 && form_->DecodedTerminalLines()->rowCount() == 0;
  });
  chooser.start();
  ASSERT_TRUE(ProcessUntil([&] { return chosen; }, 10s));
  EXPECT_TRUE(clearedAtOnce);
}

// The menu key on a terminal list with the focus, during an exchange's wait,
// opens its pop-up; other keys on the list still count for nothing then.
TEST_F(MenusDuringWaits, TheMenuKeyOpensThePopupDuringAWait) {
  form_->activateWindow();
  form_->TerminalLB->setFocus();
  StartAutoRepeat(*form_, QStringLiteral("1000"));
  form_->TerminalLB->setFocus();
  bool given = false;
  bool opened = false;
  QTimer presser;
  presser.setInterval(20);
  QObject::connect(&presser, &QTimer::timeout, [&] {
    if (given || !CommandWaiting()) return;
    given = true;
    form_->TerminalLB->setFocus();
    MenuKey(form_->windowHandle());
    opened = form_->TerminalPopupMenu->isVisible();
    if (opened) QTest::keyClick(form_->TerminalPopupMenu, Qt::Key_Escape);
  });
  presser.start();
  ASSERT_TRUE(ProcessUntil([&] { return given; }, 10s));
  EXPECT_TRUE(opened);
}

// The time from a device's answer to the next request of the auto-repeat is
// never shorter than the interval (1 ms allowed for measuring): measured at
// the device, from the moment it began to write its answer to the moment the
// next request had come whole, so the figure is never shorter than the pause.
class AutoRepeatPause : public MenusDuringWaits, public ::testing::WithParamInterface<int> {};

TEST_P(AutoRepeatPause, IsNeverShorterThanTheInterval) {
  const int interval = GetParam();
  const std::size_t pausesWanted = interval >= 1000 ? 4 : interval >= 300 ? 6 : 12;
  std::mutex mutex;
  std::vector<double> pauses;
  bool answered = false;
  DeviceSimulator* sim = sim_.get();
  sim_->SetResponder([&, sim](const SimFrame& frame) -> std::optional<SimAnswer> {
    if (!frame.Valid()) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex);
    if (answered)
      pauses.push_back(std::chrono::duration<double, std::milli>(frame.At - sim->LastWriteStartedAt()).count());
    answered = true;
    return SimAnswer(kAnswerBytes);
  });
  StartAutoRepeat(*form_, QString::number(interval));
  ASSERT_TRUE(ProcessUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return pauses.size() >= pausesWanted;
      },
      std::chrono::milliseconds(static_cast<int>(pausesWanted) * (interval + 2500))));
  form_->AutoCB->setChecked(false);

  std::lock_guard<std::mutex> lock(mutex);
  const auto [shortest, longest] = std::minmax_element(pauses.begin(), pauses.end());
  std::printf("[ pause ] interval %d ms: %zu pauses, %.1f .. %.1f ms\n", interval, pauses.size(), *shortest,
              *longest);
  EXPECT_GE(*shortest, interval - 1.0);
}

INSTANTIATE_TEST_SUITE_P(Intervals, AutoRepeatPause, ::testing::Values(1000, 300, 100, 50),
                         [](const auto& testInfo) { return std::to_string(testInfo.param) + "ms"; });

}  // namespace
