// The program's entry: the application object, the windows in their order,
// and the message loop on this, the user-interface thread.
#include <QApplication>

#include <clocale>

#include "QtTranslations.h"
#include "VQPEnterRavex.h"
#include "VQPTmain.h"
#include "VQPTypeDrawSetup.h"

namespace {

int ProgramMain(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  QApplication application(argc, argv);
  // Without them the program still runs, with Qt's own texts in English.
  InstallQtTranslations(application);
  // The main window first: its creation opens the port and may report a refusal
  // before any window is shown.
  TMainForm mainForm;
  TForm1 form1;
  TRAVEXAddrForm ravexAddrForm;
  mainForm.RAVEXAddrForm = &ravexAddrForm;
  mainForm.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
