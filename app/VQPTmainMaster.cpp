// Master mode of the main window: packet composition, send, receive, auto-repeat.
#include "VQPTmain.h"

void TMainForm::CreateMasterControls() {}
void TMainForm::opSend() {}
void TMainForm::opReceive() {}
void TMainForm::opHeaderChanged() {}
void TMainForm::opBodyChanged() {}
