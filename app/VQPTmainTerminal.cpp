// Terminal lists, menus and status bar of the main window.
#include "VQPTmain.h"

// These bodies are empty, so creating the terminal controls and menus, attaching logs and each
// terminal command return at once without changing the window.
void TMainForm::CreateTerminalControls() {}
void TMainForm::CreateMenus() {}
void TMainForm::AttachTerminalLogs() {}
void TMainForm::opSaveTerminal() {}
void TMainForm::opToggleAutoScroll() {}
void TMainForm::opRefreshStatus() {}
void TMainForm::opClearTerminal() {}
void TMainForm::opToggleDecodeRequests() {}
void TMainForm::opToggleDecodeAnswers() {}
void TMainForm::opToggleAlignElements() {}
void TMainForm::opLoadParseTable() {}
void TMainForm::opToggleAutosave() {}
void TMainForm::opToggleHex(TOperationCode) {}
