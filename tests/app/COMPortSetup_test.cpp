// The port settings frame as a widget: its controls, texts, lists, change
// events and the settings file seen through it (Russian edition).

#include "COMPortSetup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRect>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "KeyInput.h"
#include "PortSetupChecks.h"
#include "TempFolder.h"

namespace {

// The next widget that Tab reaches (labels take no focus).
const QWidget* NextTabStop(const QWidget* from) {
  const QWidget* w = from->nextInFocusChain();
  while (w != from && (w->focusPolicy() & Qt::TabFocus) == 0) w = w->nextInFocusChain();
  return w;
}

QStringList Items(const QComboBox* list) {
  QStringList items;
  // Collects the texts in list order, so the comparisons below check the order of the items as
  // well as their set.
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

// Records every OnChange call.
struct ChangeLog {
  std::vector<QObject*> Senders;
  TPortSetupFrame::TNotifyEvent Handler() {
    // Each call appends its sender, so the vector keeps both order and repeats: two accepted
    // digits in one field give two entries.
    return [this](QObject* sender) { Senders.push_back(sender); };
  }
};

class PortSetupFrameTest : public ::testing::Test {
protected:
  // Every fixture test starts from filled lists and default selections. The creation test builds
  // its own frame because it checks the state before any fill.
  void SetUp() override { frame.FillDefaults(); }
  TPortSetupFrame frame;
  ChangeLog log;
};

}  // namespace

TEST_F(PortSetupFrameTest, ControlsTextsAndPlaces) {
  // The frame size and each control's rectangle are pinned in pixels, so moving any control fails
  // here; the object name printed with a failure tells which control moved.
  EXPECT_EQ(QSize(590, 78), frame.size());
  struct Place {
    QWidget* Control;
    QRect Rect;
  } const places[] = {
      {frame.Label1, {2, 10, 67, 21}},        {frame.PortNumCBox, {72, 10, 85, 22}},
      {frame.Label2, {2, 48, 67, 21}},        {frame.SpeedCBox, {72, 48, 85, 22}},
      {frame.Label3, {166, 10, 93, 21}},      {frame.StopBitCBox, {260, 10, 85, 22}},
      {frame.Label4, {166, 48, 93, 21}},      {frame.ParityCBox, {260, 48, 85, 22}},
      {frame.Label5, {354, 10, 197, 21}},     {frame.ReadIntervalEd, {552, 10, 26, 21}},
      {frame.Label6, {354, 48, 197, 21}},     {frame.WriteIntervalEd, {552, 48, 26, 21}},
  };
  for (const Place& p : places) EXPECT_EQ(p.Rect, p.Control->geometry()) << p.Control->objectName().toStdString();

  EXPECT_EQ(QString::fromUtf8("Порт"), frame.Label1->text());
  EXPECT_EQ(QString::fromUtf8("Скорость"), frame.Label2->text());
  EXPECT_EQ(QString::fromUtf8("Стоп-бит"), frame.Label3->text());
  EXPECT_EQ(QString::fromUtf8("Бит паритета"), frame.Label4->text());
  EXPECT_EQ(QString::fromUtf8("Прием : межбайт. интервал, мс"), frame.Label5->text());
  EXPECT_EQ(QString::fromUtf8("Посылка : межбайт. интервал, мс"), frame.Label6->text());
  for (QLabel* label : {frame.Label1, frame.Label2, frame.Label3, frame.Label4, frame.Label5, frame.Label6})
    EXPECT_EQ(Qt::AlignCenter, label->alignment());

  for (QComboBox* list : {frame.PortNumCBox, frame.SpeedCBox, frame.StopBitCBox, frame.ParityCBox}) {
    EXPECT_FALSE(list->isEditable());
    // Eight visible items is the property whose on-screen effect the drop-down test checks.
    EXPECT_EQ(8, list->maxVisibleItems());
  }
  for (QLineEdit* field : {frame.ReadIntervalEd, frame.WriteIntervalEd}) EXPECT_EQ(2, field->maxLength());

  // Tab order: port, rate, stop bits, parity, receive interval, send interval.
  const QWidget* chain[] = {frame.PortNumCBox,  frame.SpeedCBox,     frame.StopBitCBox,
                            frame.ParityCBox,   frame.ReadIntervalEd, frame.WriteIntervalEd};
  // Only each step forward is checked; the step from the send interval back round to the port list
  // is not.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) EXPECT_EQ(chain[i + 1], NextTabStop(chain[i]));
}

// A dropped-down list shows 8 lines (all of a shorter list), whatever the style
// would otherwise do: Fusion shows every line that fits on the screen.
TEST_F(PortSetupFrameTest, DroppedDownListsShowEightLines) {
  frame.show();
  for (QComboBox* list : {frame.PortNumCBox, frame.SpeedCBox, frame.StopBitCBox, frame.ParityCBox}) {
    SCOPED_TRACE(list->objectName().toStdString());
    list->showPopup();
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(view->isVisible());
    // Shown lines are derived as viewport height over the first row's height: a 136-pixel viewport
    // with 17-pixel rows gives 8.
    const int rowHeight = view->sizeHintForRow(0);
    ASSERT_GT(rowHeight, 0);
    const int shown = view->viewport()->height() / rowHeight;
    // The port list (256 items) and the rate list (17) both expect 8; the stop-bit list (3) and
    // the parity list (5) expect all of their items.
    EXPECT_EQ(std::min(8, list->count()), shown);
    // Each popup is closed before the next opens, so only one view is visible while its height is
    // measured.
    list->hidePopup();
  }
}

TEST(PortSetupFrameCreate, FieldsStartAtZeroAndDefaultsFillQuietly) {
  TPortSetupFrame frame;
  EXPECT_EQ(QStringLiteral("0"), frame.ReadIntervalEd->text());
  EXPECT_EQ(QStringLiteral("0"), frame.WriteIntervalEd->text());
  EXPECT_EQ("", frame.PortNumber());  // nothing selected before the lists are filled

  ChangeLog log;
  frame.OnChange = log.Handler();
  // The handler is set before filling, so the event count covers both fills. The second fill finds
  // the receive field already at 1 and raises nothing, which leaves exactly one event.
  frame.FillDefaults();
  frame.FillDefaults();  // a refill must not double the lists
  EXPECT_EQ(256, frame.PortNumCBox->count());
  EXPECT_EQ(QStringLiteral("COM1"), frame.PortNumCBox->itemText(0));
  EXPECT_EQ(QStringLiteral("COM256"), frame.PortNumCBox->itemText(255));
  EXPECT_EQ(QStringList({"75", "110", "134", "150", "300", "600", "1200", "1800", "2400", "4800", "7200", "9600",
                         "14400", "19200", "38400", "57600", "115200"}),
            Items(frame.SpeedCBox));
  EXPECT_EQ(QStringList({"none", "Even", "Odd", "Mark", "Space"}), Items(frame.ParityCBox));
  EXPECT_EQ(QStringList({"1", "1.5", "2"}), Items(frame.StopBitCBox));

  EXPECT_EQ(QStringLiteral("none"), frame.ParityCBox->currentText());
  ExpectDefaultSettings(frame);
  // Only the receive field's text changed ("0" to "1"), and it reports as any change does.
  ASSERT_EQ(1u, log.Senders.size());
  EXPECT_EQ(frame.ReadIntervalEd, log.Senders[0]);
}

TEST_F(PortSetupFrameTest, EveryUserChangeReportsItsControl) {
  frame.OnChange = log.Handler();

  // From the defaults, Key_Down moves 9600 to 14400 and none to Even, which Parity reports
  // upper-cased as EVEN. Key_End jumps to the last stop-bit item, 2, and Key_Down moves COM1 to
  // COM2. Senders follow the key order.
  Key(frame.SpeedCBox, Qt::Key_Down);
  Key(frame.ParityCBox, Qt::Key_Down);
  Key(frame.StopBitCBox, Qt::Key_End);
  Key(frame.PortNumCBox, Qt::Key_Down);
  EXPECT_EQ((std::vector<QObject*>{frame.SpeedCBox, frame.ParityCBox, frame.StopBitCBox, frame.PortNumCBox}),
            log.Senders);
  EXPECT_EQ("14400", frame.Speed());
  EXPECT_EQ("EVEN", frame.Parity());
  EXPECT_EQ("2", frame.StopBit());
  EXPECT_EQ("COM2", frame.PortNumber());

  // Each typed digit is a change; letters and a third digit are refused.
  log.Senders.clear();
  frame.WriteIntervalEd->selectAll();
  // Traced: 4 is taken, x refused, 2 taken, and 7 refused by the two-character limit. The result
  // is text 42 and two events.
  Type(frame.WriteIntervalEd, QStringLiteral("4x27"));
  EXPECT_EQ(QStringLiteral("42"), frame.WriteIntervalEd->text());
  EXPECT_EQ(42, frame.WriteInterval());
  EXPECT_EQ((std::vector<QObject*>{frame.WriteIntervalEd, frame.WriteIntervalEd}), log.Senders);

  log.Senders.clear();
  frame.ReadIntervalEd->selectAll();
  // Backspace over the whole selection empties the field, one change reported by the field itself.
  Key(frame.ReadIntervalEd, Qt::Key_Backspace);
  EXPECT_EQ(0, frame.ReadInterval());  // an empty field reads as 0
  EXPECT_EQ((std::vector<QObject*>{frame.ReadIntervalEd}), log.Senders);
}

TEST_F(PortSetupFrameTest, SelectionsFromCodeFollowTheirRules) {
  frame.OnChange = log.Handler();
  // Code may pass a port in lower case and a parity in upper case; the parity list still shows its
  // own spelling, Odd.
  frame.SelectPortNumber("com12");
  frame.SelectSpeed("57600");
  frame.SelectStopBit("1.5");
  frame.SelectParity("ODD");
  EXPECT_EQ("COM12", frame.PortNumber());
  EXPECT_EQ("57600", frame.Speed());
  EXPECT_EQ("1.5", frame.StopBit());
  EXPECT_EQ("ODD", frame.Parity());
  EXPECT_EQ(QStringLiteral("Odd"), frame.ParityCBox->currentText());

  // None of these matches an item: COM300 lies beyond COM256, 9601 is no listed rate, 1.50 is not
  // the text 1.5, and E is not a whole parity name. So every earlier selection stays.
  frame.SelectPortNumber("COM300");
  frame.SelectSpeed("9601");
  frame.SelectStopBit("1.50");
  frame.SelectParity("E");
  EXPECT_EQ("COM12", frame.PortNumber());
  EXPECT_EQ("57600", frame.Speed());
  EXPECT_EQ("1.5", frame.StopBit());
  EXPECT_EQ("ODD", frame.Parity());

  frame.SetReadInterval(7);
  EXPECT_EQ(QStringLiteral("7"), frame.ReadIntervalEd->text());
  frame.SetWriteInterval(250);
  // 250 does not fit two digits and is capped at 99, which WriteInterval reads back.
  EXPECT_EQ(QStringLiteral("99"), frame.WriteIntervalEd->text());
  EXPECT_EQ(99, frame.WriteInterval());
}

TEST_F(PortSetupFrameTest, LoadFiresOnceWithTheFrameAfterQuietLoading) {
  TempFolder dir;
  const std::string name = dir.File("vqpt.ini");
  // The file mixes key case (parity), a blank-padded value ( com3 ) and CRLF line ends. The load
  // trims and upper-cases the port to COM3.
  WriteFileBytes(name,
                 "PortNumber= com3 \r\nparity=even\r\nTransferRate=19200\r\nStopBits=2\r\n"
                 "ReadIntervalTimeout=12\r\nWriteIntervalTimeout=5\r\n");
  std::vector<std::string> seen;
  frame.OnChange = [&](QObject* sender) {
    log.Senders.push_back(sender);
    // The handler samples port, parity and receive interval at the moment it fires, so the string
    // shows what was already loaded when the event came.
    seen.push_back(frame.PortNumber() + " " + frame.Parity() + " " + std::to_string(frame.ReadInterval()));
  };
  EXPECT_TRUE(frame.LoadFromFile(name));
  ASSERT_EQ(1u, log.Senders.size());
  // The single event's sender is the frame, not any control: the control changes made while
  // loading raise nothing of their own.
  EXPECT_EQ(&frame, log.Senders[0]);
  EXPECT_EQ("COM3 EVEN 12", seen[0]);  // the event sees the loaded settings
  EXPECT_EQ("19200", frame.Speed());
  EXPECT_EQ("2", frame.StopBit());
  EXPECT_EQ(5, frame.WriteInterval());

  // The owner's handler is back in place after loading.
  log.Senders.clear();
  Key(frame.SpeedCBox, Qt::Key_Down);
  EXPECT_EQ((std::vector<QObject*>{frame.SpeedCBox}), log.Senders);

  // A missing file: defaults everywhere, False, and still exactly one event.
  log.Senders.clear();
  EXPECT_FALSE(frame.LoadFromFile(dir.File("missing.ini")));
  // Even a failed load reports once, again with the frame as sender.
  EXPECT_EQ((std::vector<QObject*>{&frame}), log.Senders);
  ExpectDefaultSettings(frame);

  // Without a handler loading is just as quiet.
  frame.OnChange = nullptr;
  EXPECT_TRUE(frame.LoadFromFile(name));
  EXPECT_EQ("COM3", frame.PortNumber());
}

// A line that cannot be taken costs only its own setting; the frame keeps
// the lines of its last load that were not taken, and their box text.
TEST_F(PortSetupFrameTest, LoadKeepsTheLinesNotTaken) {
  TempFolder dir;
  const std::string name = dir.File("vqpt.ini");
  // The file begins with a UTF-8 byte-order mark; PortNumber reading COM2 shows the first key is
  // still recognised behind it.
  WriteFileBytes(name, "\xEF\xBB\xBFPortNumber=COM2\r\nTransferRate=19200\r\nReadIntervalTimeout=abc\r\n"
                       "StopBits=2\r\nParity=Even\r\nWriteIntervalTimeout=99999999999\r\n");
  frame.OnChange = log.Handler();
  EXPECT_TRUE(frame.LoadFromFile(name));
  EXPECT_EQ((std::vector<QObject*>{&frame}), log.Senders);
  EXPECT_EQ("COM2", frame.PortNumber());
  EXPECT_EQ("19200", frame.Speed());
  EXPECT_EQ("2", frame.StopBit());
  EXPECT_EQ("EVEN", frame.Parity());
  // abc is no integer and 99999999999 is too large, so each field keeps the FillDefaults value: 1
  // for receive, 0 for send. The Used texts below show those values.
  EXPECT_EQ(1, frame.ReadInterval());
  EXPECT_EQ(0, frame.WriteInterval());
  ASSERT_EQ(2u, frame.LinesNotTaken().size());
  EXPECT_EQ("ReadIntervalTimeout=abc", frame.LinesNotTaken()[0].Line);
  EXPECT_EQ("ReadIntervalTimeout=1", frame.LinesNotTaken()[0].Used);
  EXPECT_EQ("WriteIntervalTimeout=99999999999", frame.LinesNotTaken()[1].Line);
  EXPECT_EQ("WriteIntervalTimeout=0", frame.LinesNotTaken()[1].Used);
  // %1 is the file name exactly as passed to LoadFromFile.
  EXPECT_EQ(QString::fromUtf8("В файле %1 не приняты строки:\n"
                              "ReadIntervalTimeout=abc — вместо неё: ReadIntervalTimeout=1\n"
                              "WriteIntervalTimeout=99999999999 — вместо неё: WriteIntervalTimeout=0\n"
                              "Ответ «Да» на вопрос «Сохранить конфигурацию?» при выходе запишет то, что используется.")
                .arg(QString::fromStdString(name)),
            frame.LinesNotTakenText());

  // The next load says only what it did not take itself.
  WriteFileBytes(name, "PortNumber=COM3\r\n");
  // A later load replaces the list of lines not taken rather than appending to it. A failed load
  // empties it too.
  EXPECT_TRUE(frame.LoadFromFile(name));
  EXPECT_TRUE(frame.LinesNotTaken().empty());
  EXPECT_TRUE(frame.LinesNotTakenText().isEmpty());
  EXPECT_FALSE(frame.LoadFromFile(dir.File("missing.ini")));
  EXPECT_TRUE(frame.LinesNotTaken().empty());
}

TEST_F(PortSetupFrameTest, SaveWritesWhatTheFrameShows) {
  TempFolder dir;
  const std::string name = dir.File("vqpt.ini");
  frame.SelectParity("space");
  frame.SelectPortNumber("COM4");
  // A cleared send field is written as 0.
  frame.WriteIntervalEd->clear();
  EXPECT_TRUE(frame.SaveToFile(name));
  // All six keys come out in a fixed order with CRLF ends and parity upper-cased. Rate 9600, stop
  // bits 1 and receive interval 1 come from the defaults.
  EXPECT_EQ(
      "PortNumber=COM4\r\nTransferRate=9600\r\nStopBits=1\r\nParity=SPACE\r\n"
      "ReadIntervalTimeout=1\r\nWriteIntervalTimeout=0\r\n",
      ReadFileBytes(name));
  // A path through a folder that does not exist makes the save return False.
  EXPECT_FALSE(frame.SaveToFile(dir.File("no/dir/vqpt.ini")));

  TPortSetupFrame other;
  other.FillDefaults();
  // Round trip: SPACE read from the file selects the list item Space in a second frame.
  EXPECT_TRUE(other.LoadFromFile(name));
  EXPECT_EQ(QStringLiteral("Space"), other.ParityCBox->currentText());
  EXPECT_EQ("COM4", other.PortNumber());
}

TEST_F(PortSetupFrameTest, HandlerMayReplaceItselfOrReload) {
  TempFolder dir;
  int calls = 0;
  frame.OnChange = [&](QObject*) {
    ++calls;
    frame.OnChange = nullptr;  // replacing the running handler is safe
    // OnChange is already cleared, so the event from this reload reaches no handler. That keeps
    // calls at 1 and stops the handler from re-entering itself.
    frame.LoadFromFile(dir.File("missing.ini"));
  };
  Key(frame.SpeedCBox, Qt::Key_Down);
  EXPECT_EQ(1, calls);
  // The reload of a missing file restored the defaults, so the rate is 9600 again although the key
  // had moved it to 14400.
  EXPECT_EQ("9600", frame.Speed());
}
