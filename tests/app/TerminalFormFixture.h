#pragma once
// A shown main window for the terminal and menu tests: its own current directory, COM1 on
// a pseudo-terminal, every message box recorded and answered by a hook, and every file
// dialog recorded and answered by the file-dialog hook.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

#include <chrono>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppTestWait.h"
#include "FileDialogs.h"
#include "MessageDlg.h"
#include "PtyPair.h"
#include "VQPTmain.h"

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadBytes(const QString& path) {
  std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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
    SetFileDialogHook([this](const TFileDialogRequest& request) {
      fileDialogs_.push_back(request);
      if (fileAnswers_.empty()) return QString();  // cancelled
      const QString answer = fileAnswers_.front();
      fileAnswers_.pop_front();
      return answer;
    });
    form_ = std::make_unique<TMainForm>();
    form_->SetCommandLine({});
    form_->show();
    ProcessFor(30);
  }

  void TearDown() override {
    form_.reset();
    SetMessageDlgHook(nullptr);
    SetFileDialogHook(nullptr);
    pty_.reset();
    QDir::setCurrent(previousDir_);
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  // The next file dialog chooses the file, or is cancelled when path is empty.
  void AnswerFileDialog(const QString& path) { fileAnswers_.push_back(path); }

  QTemporaryDir dir_;
  QString previousDir_;
  std::unique_ptr<PtyPair> pty_;
  std::unique_ptr<TMainForm> form_;
  std::vector<TBox> boxes_;
  std::deque<QString> fileAnswers_;
  std::vector<TFileDialogRequest> fileDialogs_;  // every dialog asked for, in order
};
