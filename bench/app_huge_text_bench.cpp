// How the window copes with texts megabytes long in one line: a register name,
// a description full of read steps, a Slave table request. The window is shown
// (offscreen platform) and every action is run from its event loop as a click
// would be; the longest gap between ticks of a 5 ms timer on the user-interface
// thread is the longest stall a user would feel. Each case runs in a process of
// its own so that its peak memory (VmHWM) is its own.
//
// Cases:
//   name     a description whose register 1 is named by one line of --mb MB
//            (default 8): it is selected in Registers mode and painted, the
//            tabs are switched, the name cell and the new-value cell clicked,
//            the wheel turned over the grid, the name column fitted to its
//            contents and the window resized.
//   steps    a description of --mb MB (default 30) of short read step lines,
//            selected in Registers mode.
//   onestep  a description of one read step line of --mb MB (default 30).
//   slave    a Slave table of one row whose request is --mb MB (default 21):
//            loaded in Slave mode, painted, its cells clicked, an editor
//            opened on the request and left, the table saved back.
//
// Usage: app_huge_text_bench [--mb N] [case ...]   (no case: every case)

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../tests/app/support/WindowSetup.h"
#include "ParamList.h"
#include "RegistersStore.h"
#include "SlaveTable.h"
#include "SlaveTableModel.h"
#include "TextUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A field of /proc/self/status in MB (VmRSS now, VmHWM the peak so far).
double StatusMb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::strtod(line.c_str() + n + 1, nullptr) / 1024.0;
  return 0;
}

// Runs an action from the event loop and the loop on for settleMs; gives the
// longest gap between two ticks of a 5 ms timer meanwhile (the action's own
// time included, since no tick can come while it runs).
double Stall(const std::function<void()>& action, int settleMs = 600) {
  double longest = 0;
  auto last = Clock::now();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    longest = std::max(longest, Ms(now - last));
    last = now;
  });
  tick.start(5);
  QTimer::singleShot(0, action);
  const auto end = Clock::now() + std::chrono::milliseconds(settleMs);
  while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  longest = std::max(longest, Ms(Clock::now() - last));
  return longest;
}

void Click(QWidget* target, QPoint at) {
  const QPointF local(at);
  const QPointF global(target->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

void Wheel(QWidget* target, QPoint at, int delta) {
  QWheelEvent wheel(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(target, &wheel);
}

// A Windows-1251 text of about bytes bytes, Cyrillic and Latin mixed, without
// any of the markers a description line is cut at.
std::string LongText(std::size_t bytes) {
  static const std::string piece = "Давление на входе P1 канал 12 (изм.) ";
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  text.resize(bytes);
  return text;
}

struct TRun {
  double longest = 0;
  void Step(const char* what, double ms) {
    longest = std::max(longest, ms);
    std::printf("  %-44s stall %8.1f ms\n", what, ms);
  }
};

int CaseName(std::size_t mb) {
  TWindowSetup window;
  if (!window.Begin({.Show = true, .SettleMs = 200})) return 1;
  TMainForm& form = *window.form_;
  const std::string path = window.File("huge-name.rst");
  std::string text = "{" + LongText(mb << 20) + "} #1#\r\n";
  for (int r = 2; r <= 40; ++r) text += "{Register " + std::to_string(r) + "} #" + std::to_string(r) + "#\r\n";
  text += "<not a packet> [1]\r\n";
  WriteFileBytes(path, text);
  const double fileMb = static_cast<double>(text.size()) / (1 << 20);
  text.clear();
  text.shrink_to_fit();
  const double baseRss = StatusMb("VmRSS");

  std::printf("name: a register name of %.1f MB in the Registers grid\n", fileMb);
  TRun run;
  QTabWidget* tabs = form.ModePageControl;
  run.Step("switch to Registers (empty grid)", Stall([&] { tabs->setCurrentIndex(2); }));
  form.CmdLineDevice = true;
  form.CmdLineDeviceFile = QString::fromStdString(path);
  run.Step("select the description, paint the grid", Stall([&] { form.DoOperation(TOperationCode::opSelectDevice); }, 1500));
  const double loadPeak = StatusMb("VmHWM");
  run.Step("tab Master", Stall([&] { tabs->setCurrentIndex(0); }));
  run.Step("tab Registers", Stall([&] { tabs->setCurrentIndex(2); }));
  run.Step("tab Terminal", Stall([&] { tabs->setCurrentIndex(3); }));
  run.Step("tab Registers", Stall([&] { tabs->setCurrentIndex(2); }));
  TRegistersGrid* grid = form.RegistersTable;
  const auto cellCenter = [grid](int row, int column) {
    return grid->visualRect(grid->Model()->index(row, column)).center();
  };
  run.Step("click the name cell", Stall([&] { Click(grid->viewport(), cellCenter(0, 0)); }));
  run.Step("click the name cell again", Stall([&] { Click(grid->viewport(), cellCenter(0, 0)); }));
  run.Step("click the current-value cell", Stall([&] { Click(grid->viewport(), cellCenter(0, 1)); }));
  run.Step("click the new-value cell (editor opens)", Stall([&] { Click(grid->viewport(), cellCenter(0, 2)); }));
  run.Step("click the name cell (editor closes)", Stall([&] { Click(grid->viewport(), cellCenter(0, 0)); }));
  const QPoint middle = grid->viewport()->rect().center();
  run.Step("wheel down x5 over the grid", Stall([&] {
             for (int i = 0; i < 5; ++i) Wheel(grid->viewport(), middle, -120);
           }));
  run.Step("wheel up x5 over the grid", Stall([&] {
             for (int i = 0; i < 5; ++i) Wheel(grid->viewport(), middle, 120);
           }));
  run.Step("scroll the grid to the right", Stall([&] {
             grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
           }));
  run.Step("fit the name column to its contents", Stall([&] { grid->resizeColumnToContents(0); }));
  run.Step("resize the window", Stall([&] { form.resize(form.width() + 60, form.height() + 40); }));
  run.Step("tab Master", Stall([&] { tabs->setCurrentIndex(0); }));
  std::printf("  longest stall %.1f ms (target 1500 ms); RSS before loading %.0f MB, peak after the load %.0f MB,"
              " peak %.0f MB\n",
              run.longest, baseRss, loadPeak, StatusMb("VmHWM"));
  window.End();
  return 0;
}

// Selects the description at path in Registers mode; prints the time and memory.
int SelectDescription(const char* what, const std::string& path, double fileMb) {
  TWindowSetup window;
  if (!window.Begin({.Show = true, .SettleMs = 200})) return 1;
  TMainForm& form = *window.form_;
  TRun run;
  std::printf("%s: %.1f MB\n", what, fileMb);
  run.Step("switch to Registers (empty grid)", Stall([&] { form.ModePageControl->setCurrentIndex(2); }));
  const double baseRss = StatusMb("VmRSS");
  const double basePeak = StatusMb("VmHWM");
  form.CmdLineDevice = true;
  form.CmdLineDeviceFile = QString::fromStdString(path);
  double load = 0;
  run.Step("select the description, paint the grid", Stall([&] {
             const auto start = Clock::now();
             form.DoOperation(TOperationCode::opSelectDevice);
             load = Ms(Clock::now() - start);
           }, 1500));
  const double afterRss = StatusMb("VmRSS");
  run.Step("tab Master", Stall([&] { form.ModePageControl->setCurrentIndex(0); }));
  run.Step("tab Registers (a new poller is set up)", Stall([&] { form.ModePageControl->setCurrentIndex(2); }, 1500));
  const double peak = std::max(basePeak, StatusMb("VmHWM"));
  std::printf("  steps %d; select %.0f ms, longest stall %.1f ms; RSS before %.0f MB, after %.0f MB, peak %.0f MB;"
              " peak above the window's own %.0f MB = %.1f x the file (target 10 x)\n",
              form.Description.ReadRequests->Count(), load, run.longest, baseRss, afterRss, peak, peak - baseRss,
              (peak - baseRss) / fileMb);
  window.End();
  return 0;
}

int CaseSteps(std::size_t mb) {
  TempFolder folder("vqpt-bench");
  const std::string path = folder.File("steps.rst");
  std::string text;
  text.reserve((mb << 20) + 256);
  for (int step = 0; text.size() < (mb << 20); ++step) {
    const int row = 1 + step % 40;
    text += "<01.02.03.00.00.01.06.05.01.00 - " + ByteToHex(static_cast<std::uint8_t>(row)) + "> [" + std::to_string(row) + "]\r\n";
  }
  text += "{Register 1} #1#\r\n";
  WriteFileBytes(path, text);
  const double fileMb = static_cast<double>(text.size()) / (1 << 20);
  text.clear();
  text.shrink_to_fit();
  return SelectDescription("steps: a description of short read step lines", path, fileMb);
}

int CaseOneStep(std::size_t mb) {
  TempFolder folder("vqpt-bench");
  const std::string path = folder.File("onestep.rst");
  std::string text = "<" + LongText(mb << 20) + "> [1] (SAVEDATACOL=v.txt)\r\n{Register 1} #1#\r\n";
  WriteFileBytes(path, text);
  const double fileMb = static_cast<double>(text.size()) / (1 << 20);
  text.clear();
  text.shrink_to_fit();
  return SelectDescription("onestep: one read step line", path, fileMb);
}

int CaseSlave(std::size_t mb) {
  TWindowSetup window;
  if (!window.Begin({.Show = true, .SettleMs = 200})) return 1;
  TMainForm& form = *window.form_;
  const std::string path = window.File("huge.smt");
  std::string text = "<" + LongText(mb << 20) + "> [01.02.03.00.00.01.07.05.02.00 - 05 10]\r\n";
  text += "<01.02.03.00.00.01.06.05.01.00 - 05> [01.02.03.00.00.01.07.05.02.00 - 05 11]\r\n";
  WriteFileBytes(path, text);
  const double fileMb = static_cast<double>(text.size()) / (1 << 20);
  text.clear();
  text.shrink_to_fit();
  std::printf("slave: a Slave table of %.1f MB, one request of %zu MB\n", fileMb, mb);
  TRun run;
  run.Step("switch to Slave", Stall([&] { form.ModePageControl->setCurrentIndex(1); }));
  const double baseRss = StatusMb("VmRSS");
  window.AnswerFileDialog(QString::fromStdString(path));
  double load = 0;
  run.Step("load the table, paint the grid", Stall([&] {
             const auto start = Clock::now();
             form.DoOperation(TOperationCode::opLoadSlaveTable);
             load = Ms(Clock::now() - start);
           }, 1500));
  QTableView* grid = form.SlaveTable;
  const auto cellCenter = [grid](int row, int column) { return grid->visualRect(grid->model()->index(row, column)).center(); };
  run.Step("click the request cell", Stall([&] { Click(grid->viewport(), cellCenter(0, 0)); }));
  run.Step("click the answer cell", Stall([&] { Click(grid->viewport(), cellCenter(0, 1)); }));
  run.Step("open an editor on the request cell", Stall([&] { grid->edit(grid->model()->index(0, 0)); }));
  run.Step("leave the editor for the answer cell", Stall([&] { grid->setCurrentIndex(grid->model()->index(0, 1)); }));
  run.Step("tab Master", Stall([&] { form.ModePageControl->setCurrentIndex(0); }));
  run.Step("tab Slave", Stall([&] { form.ModePageControl->setCurrentIndex(1); }));
  const std::string saved = window.File("saved.smt");
  window.AnswerFileDialog(QString::fromStdString(saved));
  double save = 0;
  run.Step("save the table", Stall([&] {
             const auto start = Clock::now();
             form.DoOperation(TOperationCode::opSaveSlaveTable);
             save = Ms(Clock::now() - start);
           }));
  const bool whole = ReadFileBytes(saved) == ReadFileBytes(path);
  // The load without the wait for the responder's pass under way, which the
  // command spends in its local loop, painting.
  double reload = 0;
  run.Step("reload the table in Master mode", Stall([&] {
             form.ModePageControl->setCurrentIndex(0);
             const auto start = Clock::now();
             form.LoadSlaveTable(path);
             reload = Ms(Clock::now() - start);
           }));
  const double peak = StatusMb("VmHWM");
  std::printf("  load command %.0f ms (the file itself %.0f ms), save %.0f ms (saved %s), longest stall %.1f ms;"
              " RSS before %.0f MB, peak %.0f MB; peak above the window's own %.0f MB = %.1f x the file\n",
              load, reload, save, whole ? "whole" : "NOT WHOLE", run.longest, baseRss, peak, peak - baseRss,
              (peak - baseRss) / fileMb);
  window.End();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = 0;
  std::vector<std::string> cases;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc)
      mb = static_cast<std::size_t>(std::strtoul(argv[++i], nullptr, 10));
    else
      cases.emplace_back(argv[i]);
  }
  if (cases.empty()) {
    // Every case in a process of its own.
    int failed = 0;
    for (const char* name : {"name", "steps", "onestep", "slave"}) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        std::vector<std::string> args = {argv[0], name};
        if (mb > 0) args.insert(args.end(), {"--mb", std::to_string(mb)});
        std::vector<char*> raw;
        for (std::string& a : args) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv("/proc/self/exe", raw.data());
        _exit(127);
      }
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    return failed == 0 ? 0 : 1;
  }

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int result = 0;
  for (const std::string& name : cases) {
    if (name == "name") result |= CaseName(mb > 0 ? mb : 8);
    else if (name == "steps") result |= CaseSteps(mb > 0 ? mb : 30);
    else if (name == "onestep") result |= CaseOneStep(mb > 0 ? mb : 30);
    else if (name == "slave") result |= CaseSlave(mb > 0 ? mb : 21);
    else {
      std::fprintf(stderr, "unknown case %s\n", name.c_str());
      result = 1;
    }
    std::fflush(stdout);
  }
  return result;
}
