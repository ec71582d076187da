// The reasons a file box gives in the Russian edition: a text of its own for
// every error a user meets with files, the C library's text for any other,
// "not a regular file" where a file helper refused a FIFO or a device, and
// the one box that every load, save and write failure shows.
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "FileErrorBox.h"
#include "MessageDlg.h"
#include "TempFolder.h"

namespace {

struct ReasonCase {
  int error;
  const char* reason;
};

TEST(FileErrorReasonRu, ErrorsAUserMeetsHaveRussianTexts) {
  const ReasonCase cases[] = {
      {ENOENT, "нет такого файла или папки"},
      {EACCES, "доступ запрещён"},
      {EPERM, "доступ запрещён"},
      {EISDIR, "это папка"},
      {ENOTDIR, "часть пути не является папкой"},
      {ELOOP, "символические ссылки замкнуты в кольцо"},
      {ENOSPC, "нет места на диске"},
      {EDQUOT, "нет места на диске (превышена квота)"},
      {EROFS, "файловая система только для чтения"},
      {EFBIG, "файл слишком велик"},
      {EBUSY, "файл занят"},
      {ETXTBSY, "файл занят"},
      {ENXIO, "нет такого устройства или адреса"},
      {EIO, "ошибка ввода-вывода"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(FileErrorReason(c.error), QString::fromUtf8(c.reason));
  }
}

TEST(FileErrorReasonRu, OtherErrorsKeepTheLibrarysText) {
  for (int error : {EMFILE, ENAMETOOLONG, EINVAL, EAGAIN}) {
    SCOPED_TRACE(error);
    EXPECT_EQ(FileErrorReason(error), QString::fromLocal8Bit(std::strerror(error)));
  }
}

// EINVAL names the cause only where it was given for a file that is not
// regular: the name still stands for a FIFO or a device.
TEST(FileErrorReasonRu, InvalidArgumentForAFifoOrADeviceIsNotARegularFile) {
  TempFolder folder("vqpt-reason");
  const std::string fifo = folder.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(FileErrorReason(EINVAL, QString::fromStdString(fifo)), QString::fromUtf8("не обычный файл"));
  EXPECT_EQ(FileErrorReason(EINVAL, QStringLiteral("/dev/null")), QString::fromUtf8("не обычный файл"));
  const QString library = QString::fromLocal8Bit(std::strerror(EINVAL));
  EXPECT_EQ(FileErrorReason(EINVAL, QString::fromStdString(folder.File("missing"))), library);
  EXPECT_EQ(FileErrorReason(EINVAL, QString::fromStdString(folder.Path())), library);
  EXPECT_EQ(FileErrorReason(EISDIR, QString::fromStdString(fifo)), QString::fromUtf8("это папка"));
}

TEST(FileErrorBoxRu, OneBoxForEveryActionNamesTheFileAndTheReason) {
  const struct {
    TFileAction action;
    const char* text;
  } cases[] = {
      {TFileAction::Load, "Не удалось загрузить файл папка/имя.rst : доступ запрещён"},
      {TFileAction::Save, "Не удалось сохранить файл папка/имя.rst : доступ запрещён"},
      {TFileAction::Write, "Не удалось записать в файл папка/имя.rst : доступ запрещён"},
  };
  std::vector<std::pair<QString, TMsgDlgType>> shown;
  QMessageBox::StandardButtons buttons;
  SetMessageDlgHook([&](const QString& text, TMsgDlgType type, QMessageBox::StandardButtons b) {
    shown.emplace_back(text, type);
    buttons = b;
    return QMessageBox::Yes;
  });
  for (const auto& c : cases) {
    EXPECT_EQ(FileErrorText(c.action, QString::fromUtf8("папка/имя.rst"), EACCES), QString::fromUtf8(c.text));
    ShowFileErrorBox(c.action, QString::fromUtf8("папка/имя.rst"), EACCES, nullptr);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().first, QString::fromUtf8(c.text));
    EXPECT_EQ(shown.back().second, mtError);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
  }
  SetMessageDlgHook(nullptr);
  // A name holding "%2" is shown as it is.
  EXPECT_EQ(FileErrorText(TFileAction::Save, QStringLiteral("a%2b"), EISDIR),
            QString::fromUtf8("Не удалось сохранить файл a%2b : это папка"));
}

}  // namespace
