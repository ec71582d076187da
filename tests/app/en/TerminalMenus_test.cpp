// The English edition's texts of the terminal menus, the dialogs, the status bar and the
// grids' column headers.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTabWidget>

#include "COMPortChannel.h"
#include "WindowFixture.h"

namespace {

using TerminalMenusEnglish = ShownWindowTest;

// Menu titles and item texts are compared exactly, character for character, against the English
// edition's wording.
TEST_F(TerminalMenusEnglish, ItemTexts) {
  TMainForm& f = *form_;
  EXPECT_EQ(f.N1->title(), QStringLiteral("Terminal"));
  EXPECT_EQ(f.N15->title(), QStringLiteral("Analysis packet"));
  // Each pair is an item and its expected text; the number in each type item's text is the type
  // code the menus show, such as 5 for WORD and 25 for SINGLE IEEE-754.
  const std::pair<QAction*, const char*> texts[] = {
      {f.N4, "Save to file"},
      {f.N21, "Terminal autosave"},
      {f.N6, "Clear window"},
      {f.N7, "Autoscroll"},
      {f.N3, "Quit"},
      {f.N18, "Analize master packets"},
      {f.N19, "Analize slave packets"},
      {f.N25, "Array data align"},
      {f.N101, "BYTE (1) - show as hex"},
      {f.N102, "WORD (5) - show as hex"},
      {f.N103, "SHORTINT (7) - show as hex"},
      {f.N104, "INTEGER (9) - show as hex"},
      {f.N105, "DWORD (11) - show as hex"},
      {f.N106, "L_SINGLE (13) - show as hex"},
      {f.N107, "S_SINGLE (15) - show as hex"},
      {f.N108, "SINGLE IEEE-754 (25) - show as hex"},
      {f.N109, "M_SINGLE (27) - show as hex"},
      {f.N110, "LONG_DATETIME (31) - show as hex"},
      {f.N111, "Ravex_ADDR (33) - show as hex"},
      {f.N112, "BCD_LONG_DATETIME (35) - show as hex"},
      {f.N113, "BCD_BYTE (37) - show as hex"},
      {f.N114, "QWORD (39) - show as hex"},
      {f.N23, "Terminal autosave"},
      {f.N8, "Clear terminal window"},
      {f.N9, "Autoscrolling"},
      {f.N11, "Analize master packets"},
      {f.N12, "Analize slave packets"},
      {f.N14, "Array data align"},
      {f.N201, "BYTE (1)- show as hex"},
      {f.N207, "S_SINGLE (15) - show as hex"},
      {f.N214, "QWORD (39) - show as hex"},
  };
  // EXPECT_EQ keeps going after a mismatch, so one run reports every item whose text differs.
  for (const auto& [item, text] : texts) EXPECT_EQ(item->text(), QString::fromUtf8(text));
}

// Both operations ask for a file dialog; fileDialogs_ holds one entry per request in call order,
// so index 0 is the terminal save and index 1 the parse table.
TEST_F(TerminalMenusEnglish, DialogTexts) {
  TMainForm& f = *form_;
  f.DoOperation(TOperationCode::opSaveTerminal);
  f.DoOperation(TOperationCode::opLoadParseTable);
  ASSERT_EQ(fileDialogs_.size(), 2u);
  EXPECT_EQ(fileDialogs_[0].Caption, QStringLiteral("Save terminal data to file"));
  EXPECT_EQ(fileDialogs_[0].Filters,
            (QStringList{QStringLiteral("terminal files (*.dmp)"), QStringLiteral("all files (*)")}));
  // Only the filters are checked for the parse-table dialog; each filter repeats its pattern after
  // its label.
  EXPECT_EQ(fileDialogs_[1].Filters,
            (QStringList{QStringLiteral("Table files (*.rtb) (*.rtb)"), QStringLiteral("All files (*.*) (*)")}));
}

// The second panel is walked through three channel states and the first through three modes; each
// change is shown only after opRefreshStatus.
TEST_F(TerminalMenusEnglish, StatusTexts) {
  TMainForm& f = *form_;
  ASSERT_EQ(f.Channel->Status(), csOK);
  f.DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(f.StatusPanelText(1), QStringLiteral("MASTER"));
  EXPECT_EQ(f.StatusPanelText(2), QStringLiteral("Port settings OK"));
  // Closing the channel makes the port settings count as invalid.
  f.Channel->Close();
  f.DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(f.StatusPanelText(2), QStringLiteral("Invalid port settings!"));
  // A one-byte write on the closed port fails, and the panel then reports that last operation.
  std::int32_t count = 1;
  const char byte = 0;
  EXPECT_FALSE(f.Channel->Write(&byte, count));
  f.DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(f.StatusPanelText(2), QStringLiteral("Last operation FAILED!"));
  f.Mode = omSlave;
  f.DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(f.StatusPanelText(1), QStringLiteral("SLAVE"));
  f.Mode = omRegisters;
  f.DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(f.StatusPanelText(1), QStringLiteral("REGISTERS"));
  // The mode is set back to master, the mode the first panel showed at the start of this test.
  f.Mode = omMaster;
}

// Columns count from 0; the slave table's headers are read through its model, the registers
// table's through its header items.
TEST_F(TerminalMenusEnglish, GridHeaders) {
  TMainForm& f = *form_;
  f.ArrangeControls();
  EXPECT_EQ(f.SlaveTable->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Received packet"));
  EXPECT_EQ(f.SlaveTable->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Packet to answer"));
  EXPECT_EQ(f.RegistersTable->horizontalHeaderItem(0)->text(), QStringLiteral("Register"));
  EXPECT_EQ(f.RegistersTable->horizontalHeaderItem(1)->text(), QStringLiteral("Current value"));
  EXPECT_EQ(f.RegistersTable->horizontalHeaderItem(2)->text(), QStringLiteral("New value"));
}

}  // namespace
