// Placement of the main window's controls from its size and the running mode.
#include "VQPTmain.h"

void TMainForm::ArrangeControls() {}
void TMainForm::TerminalSplitterMoved() {}
