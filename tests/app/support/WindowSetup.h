#pragma once
// The main window as the window tests and the window benchmarks make it: a
// folder of its own as the current directory, COM1 on a pseudo-terminal (with
// a simulated device at the far end when asked), every message box recorded
// and answered by a hook instead of shown, every file dialog recorded and
// answered from a queue, and a window made with an empty command line.
//
// Free of the test framework, so that a benchmark can use it as it is; the
// tests use it through WindowTest (WindowFixture.h).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestWait.h"
#include "DeviceSimulator.h"
#include "FileBytes.h"
#include "FileDialogs.h"
#include "MessageDlg.h"
#include "PtyPair.h"
#include "TempFolder.h"
#include "VQPTmain.h"

struct TWindowOptions {
  // Made by Begin; false: the test makes it with StartWindow when it is ready.
  bool Make = true;
  // Shown once made; the event loop then runs once, and on for SettleMs.
  bool Show = false;
  int SettleMs = 0;
  // What every message box answers (boxAnswer_ may change it later).
  QMessageBox::StandardButton BoxAnswer = QMessageBox::No;
  // A simulated device on the far end of COM1.
  bool Device = false;
};

// One message box as the hook saw it, with whether any window was showing then.
struct TBoxSeen {
  QString text;
  TMsgDlgType type;
  QMessageBox::StandardButtons buttons;
  bool windowShown;
};

class TWindowSetup {
public:
  TWindowSetup() = default;
  ~TWindowSetup() { End(); }
  TWindowSetup(const TWindowSetup&) = delete;
  TWindowSetup& operator=(const TWindowSetup&) = delete;

  // False when the folder could not be made or made current.
  bool Begin(const TWindowOptions& options = {}) {
    if (!folder_.Valid()) return false;
    began_ = true;
    previousDir_ = QDir::currentPath();
    if (!QDir::setCurrent(Path())) return false;
    boxAnswer_ = options.BoxAnswer;
    pty_ = std::make_unique<PtyPair>("COM1");
    if (options.Device) sim_ = std::make_unique<DeviceSimulator>(*pty_);
    SetMessageDlgHook([this](const QString& text, TMsgDlgType type, QMessageBox::StandardButtons buttons) {
      boxes_.push_back({text, type, buttons, AnyWindowShown()});
      if (onBox_) onBox_();
      return boxAnswer_;
    });
    SetFileDialogHook([this](const TFileDialogRequest& request) {
      fileDialogs_.push_back(request);
      if (fileAnswers_.empty()) return QString();  // cancelled
      const QString answer = fileAnswers_.front();
      fileAnswers_.pop_front();
      return answer;
    });
    if (!options.Make) return true;
    StartWindow();
    if (options.Show) {
      form_->show();
      QApplication::processEvents();
      if (options.SettleMs > 0) ProcessFor(options.SettleMs);
    }
    return true;
  }

  // The window first, since its workers use the port; then the rest in reverse.
  void End() {
    if (!began_) return;
    began_ = false;
    form_.reset();
    SetFileDialogHook(nullptr);
    SetMessageDlgHook(nullptr);
    sim_.reset();
    pty_.reset();
    QDir::setCurrent(previousDir_);
  }

  // Makes the window with this command line (read about 100 ms later), in
  // place of the one there is.
  TMainForm& StartWindow(const QStringList& commandLine = {}) {
    form_ = std::make_unique<TMainForm>();
    form_->SetCommandLine(commandLine);
    return *form_;
  }

  // The folder, or an entry inside it.
  QString Path(const QString& name = QString()) const {
    const QString folder = QString::fromStdString(folder_.Path());
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
  }
  std::string File(const std::string& name) const { return folder_.File(name); }

  // Whole files as bytes, named as the window names them.
  static std::string ReadBytes(const QString& path) { return ReadFileBytes(QFile::encodeName(path).toStdString()); }
  static bool WriteBytes(const QString& path, const std::string& bytes) {
    return WriteFileBytes(QFile::encodeName(path).toStdString(), bytes);
  }

  // The next file dialog chooses the file, or is cancelled when path is empty;
  // a dialog with no answer waiting is cancelled.
  void AnswerFileDialog(const QString& path) { fileAnswers_.push_back(path); }

  static bool AnyWindowShown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible()) return true;
    return false;
  }

  TempFolder folder_{"vqpt-window"};
  QString previousDir_;
  std::unique_ptr<PtyPair> pty_;
  std::unique_ptr<DeviceSimulator> sim_;
  std::unique_ptr<TMainForm> form_;
  std::vector<TBoxSeen> boxes_;  // every message box asked for, in order
  QMessageBox::StandardButton boxAnswer_ = QMessageBox::No;
  std::function<void()> onBox_;  // runs inside each box, once it is recorded
  std::deque<QString> fileAnswers_;
  std::vector<TFileDialogRequest> fileDialogs_;  // every file dialog asked for, in order

private:
  bool began_ = false;
};
