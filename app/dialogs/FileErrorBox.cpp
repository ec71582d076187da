#include "FileErrorBox.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Edition.h"
#include "MessageDlg.h"

namespace {

// strerror_r comes in two kinds: glibc's returns the text, the POSIX one fills
// the buffer and returns 0; whichever the library has, one of these takes it.
[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) { return result == 0 ? buffer : ""; }

QString LibraryText(int error) {
  char buffer[256] = {};
  const QString text = QString::fromLocal8Bit(ErrorTextOf(::strerror_r(error, buffer, sizeof buffer), buffer));
  return text.isEmpty() ? QStringLiteral("error %1").arg(error) : text;
}

QString NotRegularFileText() { return Ed("не обычный файл", "Not a regular file"); }

// True when the name (links followed) stands for a file that is neither a
// regular file nor a folder.
bool NamesIrregularFile(const QString& fileName) {
  struct stat info {};
  return ::stat(QFile::encodeName(fileName).constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
         !S_ISDIR(info.st_mode);
}

}  // namespace

QString FileErrorReason(int error) {
  // The English texts are the C library's own in its C locale, so they read the
  // same whatever language the system speaks.
  switch (error) {
    case ENOENT: return Ed("нет такого файла или папки", "No such file or directory");
    case EACCES:
    case EPERM: return Ed("доступ запрещён", "Permission denied");
    case EISDIR: return Ed("это папка", "Is a directory");
    case ENOTDIR: return Ed("часть пути не является папкой", "Not a directory");
    case ELOOP: return Ed("символические ссылки замкнуты в кольцо", "Too many levels of symbolic links");
    case ENOSPC: return Ed("нет места на диске", "No space left on device");
    case EDQUOT: return Ed("нет места на диске (превышена квота)", "Disk quota exceeded");
    case EROFS: return Ed("файловая система только для чтения", "Read-only file system");
    case EFBIG: return Ed("файл слишком велик", "File too large");
    case EBUSY: return Ed("файл занят", "Device or resource busy");
    case ETXTBSY: return Ed("файл занят", "Text file busy");
    case ENXIO: return Ed("нет такого устройства или адреса", "No such device or address");
    case EIO: return Ed("ошибка ввода-вывода", "Input/output error");
    default: return LibraryText(error);
  }
}

QString FileErrorReason(int error, const QString& fileName) {
  if (error == EINVAL && NamesIrregularFile(fileName)) return NotRegularFileText();
  return FileErrorReason(error);
}

QString FileErrorText(TFileAction action, const QString& fileName, int error) {
  QString lead;
  switch (action) {
    case TFileAction::Load: lead = Ed("Не удалось загрузить файл %1 : %2", "Could not load file %1 : %2"); break;
    case TFileAction::Save: lead = Ed("Не удалось сохранить файл %1 : %2", "Could not save file %1 : %2"); break;
    case TFileAction::Write: lead = Ed("Не удалось записать в файл %1 : %2", "Could not write to file %1 : %2"); break;
  }
  return lead.arg(fileName, FileErrorReason(error, fileName));
}

void ShowFileErrorBox(TFileAction action, const QString& fileName, int error, QWidget* parent) {
  MessageDlg(FileErrorText(action, fileName, error), mtError, QMessageBox::Yes, parent);
}
