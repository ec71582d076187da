// Texts megabytes long in the window: a register name, a Slave table request,
// a terminal line. The grids hand the style a bounded start of such a text
// with an ellipsis after it (laying out the whole text froze the window for
// seconds on every paint), an editor opened on one neither cuts it nor lays it
// out whole, and the models and the files written keep every byte.
#include <QApplication>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "CellTextDelegate.h"
#include "Edition.h"
#include "RegistersStore.h"
#include "SlaveTable.h"
#include "SlaveTableModel.h"
#include "TerminalListModel.h"
#include "WindowFixture.h"

namespace {

// Every cell text an item view hands its style to draw, by row and column.
class TDrawnTexts : public QProxyStyle {
public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_ItemViewItem)
      if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option))
        drawn[{item->index.row(), item->index.column()}] = item->text;
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  mutable std::map<std::pair<int, int>, QString> drawn;
};

// Paints the view through the recording style and gives what was drawn.
class TDrawnBy {
public:
  explicit TDrawnBy(QAbstractItemView* view) : view_(view) { view_->setStyle(&style_); }
  ~TDrawnBy() { view_->setStyle(nullptr); }
  const std::map<std::pair<int, int>, QString>& Paint() {
    style_.drawn.clear();
    view_->viewport()->repaint();
    return style_.drawn;
  }

private:
  QAbstractItemView* view_;
  TDrawnTexts style_;
};

// About size bytes of Windows-1251 text, Cyrillic and Latin, none of the
// markers a description or table line is cut at.
std::string LongText(std::size_t size) {
  const std::string piece = "\xC4\xE0\xE2\xEB\xE5\xED\xE8\xE5 P1 W ";
  std::string text;
  while (text.size() < size) text += piece;
  text.resize(size);
  return text;
}

QString ShownStart(const std::string& text) {
  return ToQ(text.substr(0, TCellText::kShownChars)) + QChar(TCellText::kCutMark);
}

// Texts megabytes long compared without printing them whole on a failure.
template <typename Text>
::testing::AssertionResult Same(const Text& actual, const Text& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < static_cast<std::size_t>(actual.size()) && at < static_cast<std::size_t>(expected.size()) &&
         actual[static_cast<decltype(actual.size())>(at)] == expected[static_cast<decltype(actual.size())>(at)])
    ++at;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at " << at;
}

// The cell editor open in a view, or nullptr (a closed one is hidden before it goes).
QLineEdit* OpenEditor(const QAbstractItemView* view) {
  for (QLineEdit* line : view->viewport()->findChildren<QLineEdit*>())
    if (line->isVisible()) return line;
  return nullptr;
}

// Closes the open editor as Return does.
void CloseEditor(QLineEdit* editor) {
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
}

void ExpectEveryDrawnTextBounded(const std::map<std::pair<int, int>, QString>& drawn) {
  for (const auto& [cell, text] : drawn)
    EXPECT_LE(static_cast<std::size_t>(text.size()), TCellText::kShownChars + 1)
        << "row " << cell.first << " column " << cell.second;
}

class HugeTexts : public ShownWindowTest {};

}  // namespace

TEST_F(HugeTexts, RegistersGridDrawsTheStartOfAHugeNameAndKeepsItWhole) {
  const std::string name = LongText(std::size_t{4} << 20);
  ASSERT_TRUE(WriteBytes(Path("huge.rst"), "{" + name + "} #1#\r\n{Short} #2#\r\n<not a packet> [1]\r\n"));
  form_->ModePageControl->setCurrentIndex(2);
  form_->CmdLineDevice = true;
  form_->CmdLineDeviceFile = Path("huge.rst");
  form_->DoOperation(TOperationCode::opSelectDevice);
  TRegistersGrid* grid = form_->RegistersTable;
  ASSERT_EQ(grid->GridRowCount(), 3);

  TDrawnBy drawn(grid);
  const auto& texts = drawn.Paint();
  ASSERT_EQ(texts.count({0, 0}), 1u) << "the name cell is drawn";
  EXPECT_TRUE(Same(texts.at({0, 0}), ShownStart(name)));
  EXPECT_EQ(texts.at({1, 0}), QStringLiteral("Short"));
  ExpectEveryDrawnTextBounded(texts);

  // The model, the store and the description keep the whole name.
  EXPECT_TRUE(Same(grid->CellText(0, 1), ToQ(name)));
  EXPECT_EQ(grid->Model()->data(grid->Model()->index(0, 0), Qt::EditRole).toString().size(),
            static_cast<qsizetype>(name.size()));
  EXPECT_TRUE(Same(grid->Store()->Name(1), name));
  EXPECT_TRUE(Same(form_->Description.RegNames->Find(0)->Text, name));
}

TEST_F(HugeTexts, SlaveRequestIsDrawnCutEditedWithoutLossAndSavedWhole) {
  const std::string request = LongText(std::size_t{3} << 20);
  const std::string answer = "0A0B0C.010203.07.01.0100 - 05 ";
  const std::string bytes = "<" + request + "> [" + answer + "]\r\n";
  ASSERT_TRUE(WriteBytes(Path("huge.smt"), bytes));
  form_->ModePageControl->setCurrentIndex(1);
  AnswerFileDialog(Path("huge.smt"));
  form_->DoOperation(TOperationCode::opLoadSlaveTable);
  QTableView* grid = form_->SlaveTable;
  TSlaveTableModel* model = form_->SlaveTableModel;
  ASSERT_EQ(model->rowCount(), 1);

  {
    TDrawnBy drawn(grid);
    const auto& texts = drawn.Paint();
    ASSERT_EQ(texts.count({0, 0}), 1u);
    EXPECT_TRUE(Same(texts.at({0, 0}), ShownStart(request)));
    EXPECT_EQ(texts.at({0, 1}), ToQ(answer));
    ExpectEveryDrawnTextBounded(texts);
  }
  EXPECT_TRUE(Same(model->data(model->index(0, 0), Qt::DisplayRole).toString(), ToQ(request)));

  // An editor on the huge cell opens empty, the start of the text as its
  // placeholder; closed without typing, it leaves the cell whole.
  const QModelIndex cell = model->index(0, 0);
  grid->setCurrentIndex(cell);
  grid->edit(cell);
  QLineEdit* editor = OpenEditor(grid);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->text().isEmpty());
  EXPECT_TRUE(Same(editor->placeholderText(), ShownStart(request)));
  CloseEditor(editor);
  ASSERT_EQ(OpenEditor(grid), nullptr) << "the editor is closed";
  EXPECT_TRUE(Same(form_->SlaveTableStore->Cell(0, 0), request));

  AnswerFileDialog(Path("saved.smt"));
  form_->DoOperation(TOperationCode::opSaveSlaveTable);
  EXPECT_TRUE(Same(ReadBytes(Path("saved.smt")), bytes));

  // Typed into and abandoned with Escape, it gives the cell back whole.
  grid->edit(cell);
  editor = OpenEditor(grid);
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "0A");
  EXPECT_TRUE(Same(form_->SlaveTableStore->Cell(0, 0), std::string("0A")));
  QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  ASSERT_EQ(OpenEditor(grid), nullptr) << "the editor is closed";
  EXPECT_TRUE(Same(form_->SlaveTableStore->Cell(0, 0), request));

  // What is typed into such an editor replaces the whole text.
  grid->edit(cell);
  editor = OpenEditor(grid);
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "0A");
  CloseEditor(editor);
  EXPECT_TRUE(Same(form_->SlaveTableStore->Cell(0, 0), std::string("0A")));
  EXPECT_EQ(form_->SlaveTableStore->Cell(1, 0), answer);
}

TEST_F(HugeTexts, TerminalKeepsAHugeLineAndSavesItWhole) {
  std::string line = "<- Missing format : ";
  while (line.size() < (std::size_t{3} << 20)) line += "0A 1B ";
  TTerminalListModel* raw = form_->RawTerminalLines();
  raw->Add(line, false);
  form_->DecodedTerminalLines()->Add("<- Missing format", false);
  QApplication::processEvents();
  ASSERT_EQ(raw->rowCount(), 1);
  EXPECT_EQ(raw->data(raw->index(0)).toString().size(), static_cast<qsizetype>(line.size()));

  AnswerFileDialog(Path("huge.dmp"));
  form_->DoOperation(TOperationCode::opSaveTerminal);
  EXPECT_TRUE(Same(ReadBytes(Path("huge.tr1")), line + "\r\n"));
  EXPECT_EQ(ReadBytes(Path("huge.tr2")), "<- Missing format\r\n");
}
