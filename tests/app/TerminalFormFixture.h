#pragma once
// A shown main window for the terminal and menu tests: its own current directory, COM1 on
// a pseudo-terminal, every message box recorded and answered by a hook, and file dialogs
// answered from a timer.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MessageDlg.h"
#include "PtyPair.h"
#include "VQPTmain.h"

inline void ProcessFor(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

template <typename Pred>
bool ProcessUntil(Pred pred, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadBytes(const QString& path) {
  std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Answers the next exec() of the dialog with the file, or cancels it when path is empty.
inline void AnswerFileDialog(QFileDialog* dialog, const QString& path) {
  QTimer::singleShot(0, dialog, [dialog, path] {
    if (path.isEmpty()) {
      dialog->reject();
    } else {
      dialog->selectFile(path);
      // selectFile leaves the typed name alone while the name field has the focus (a dialog
      // shown before), and a selection left in the file list would win over the typed name.
      if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(QFileInfo(path).fileName());
      for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
        if (view->selectionModel() && view->model() && view->model()->inherits("QFileSystemModel"))
          view->selectionModel()->clearSelection();
      // The file dialog's own accept (it checks the name); reached through QDialog.
      static_cast<QDialog*>(dialog)->accept();
    }
  });
}

class TerminalFormTest : public ::testing::Test {
protected:
  struct TBox {
    QString text;
    TMsgDlgType type;
  };

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previousDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    pty_ = std::make_unique<PtyPair>("COM1");
    SetMessageDlgHook([this](const QString& text, TMsgDlgType type, QMessageBox::StandardButtons) {
      boxes_.push_back({text, type});
      return QMessageBox::No;
    });
    form_ = std::make_unique<TMainForm>();
    form_->SetCommandLine({});
    form_->show();
    ProcessFor(30);
  }

  void TearDown() override {
    form_.reset();
    SetMessageDlgHook(nullptr);
    pty_.reset();
    QDir::setCurrent(previousDir_);
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
  QString previousDir_;
  std::unique_ptr<PtyPair> pty_;
  std::unique_ptr<TMainForm> form_;
  std::vector<TBox> boxes_;
};
