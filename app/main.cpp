// The program's entry: the application object, the windows in their order,
// and the message loop on this, the user-interface thread.
#include <QApplication>

#include <clocale>

#include "QtTranslations.h"
#include "RegistersBusy.h"
#include "SignalWatcher.h"
#include "VQPEnterRavex.h"
#include "VQPTmain.h"
#include "VQPTypeDrawSetup.h"

namespace {

// endSignal: the termination signal that ended the message loop, 0 for none.
int ProgramMain(int argc, char** argv, int& endSignal) {
  std::setlocale(LC_ALL, "");
  // Busy flags of runs that ended without removing theirs (killed, crashed).
  RemoveLeftoverBusyEvents();
  QApplication application(argc, argv);
  // Without them the program still runs, with Qt's own texts in English.
  InstallQtTranslations(application);
  // The main window first: its creation opens the port and may report a refusal
  // before any window is shown.
  TMainForm mainForm;
  TForm1 form1;
  TRAVEXAddrForm ravexAddrForm;
  mainForm.RAVEXAddrForm = &ravexAddrForm;
  // From here on SIGTERM, SIGINT and SIGHUP end the program as closing the
  // window does, without the save question, and the windows' destruction below
  // ends the workers and removes the busy flag. Before, no worker runs and
  // there is nothing to tidy: such a signal ends the program at once.
  TSignalWatcher endSignals([&mainForm](int) { mainForm.EndWithoutSaveQuestion(); });
  mainForm.show();
  const int code = QApplication::exec();
  endSignal = endSignals.Received();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  int endSignal = 0;
  const int code = ProgramMain(argc, argv, endSignal);
  // Everything is taken down; whoever started the program still learns that
  // the signal ended it.
  if (endSignal != 0) TSignalWatcher::EndBySignal(endSignal);
  return code;
}
