// The reasons a file box gives in the English edition: the C library's own
// texts, the same on every system, and the box in English.
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "FileErrorBox.h"
#include "TempFolder.h"

namespace {

// Each case pairs an errno value with the exact English text that FileErrorReason must return for
// it.
struct ReasonCase {
  int error;
  const char* reason;
};

// The expected texts are fixed strings rather than strerror results, so for these codes the reason
// must read the same on every system the test runs on.
TEST(FileErrorReasonEn, ErrorsAUserMeetsHaveTheLibrarysEnglishTexts) {
  const ReasonCase cases[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {EPERM, "Permission denied"},
      {EISDIR, "Is a directory"},
      {ENOTDIR, "Not a directory"},
      {ELOOP, "Too many levels of symbolic links"},
      {ENOSPC, "No space left on device"},
      {EDQUOT, "Disk quota exceeded"},
      {EROFS, "Read-only file system"},
      {EFBIG, "File too large"},
      {EBUSY, "Device or resource busy"},
      {ETXTBSY, "Text file busy"},
      {ENXIO, "No such device or address"},
      {EIO, "Input/output error"},
  };
  for (const ReasonCase& c : cases) {
    // Tags any failure with the numeric code, because otherwise the loop reports only this line.
    SCOPED_TRACE(c.error);
    // EACCES and EPERM both expect "Permission denied", so the two codes must give one text.
    EXPECT_EQ(FileErrorReason(c.error), QString::fromUtf8(c.reason));
  }
  // EMFILE is left out of the table: for it the expected text is the C library's own strerror,
  // decoded from the local 8-bit encoding.
  EXPECT_EQ(FileErrorReason(EMFILE), QString::fromLocal8Bit(std::strerror(EMFILE)));
}

TEST(FileErrorReasonEn, InvalidArgumentForAFifoIsNotARegularFile) {
  TempFolder folder("vqpt-reason");
  const std::string fifo = folder.File("fifo");
  // Makes a named pipe with owner-only access; if that fails, the test stops here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With EINVAL the path decides the text: a FIFO gets "Not a regular file", while a path with
  // nothing at it gets plain strerror(EINVAL).
  EXPECT_EQ(FileErrorReason(EINVAL, QString::fromStdString(fifo)), QStringLiteral("Not a regular file"));
  EXPECT_EQ(FileErrorReason(EINVAL, QString::fromStdString(folder.File("missing"))),
            QString::fromLocal8Bit(std::strerror(EINVAL)));
}

// Each action has its own lead phrase, and the file name and reason are joined by " : ".
TEST(FileErrorBoxEn, TextsOfTheThreeActions) {
  EXPECT_EQ(FileErrorText(TFileAction::Load, QStringLiteral("d.rst"), ELOOP),
            QStringLiteral("Could not load file d.rst : Too many levels of symbolic links"));
  EXPECT_EQ(FileErrorText(TFileAction::Save, QStringLiteral("t.smt"), EROFS),
            QStringLiteral("Could not save file t.smt : Read-only file system"));
  EXPECT_EQ(FileErrorText(TFileAction::Write, QStringLiteral("VQPTest.trm"), ENOSPC),
            QStringLiteral("Could not write to file VQPTest.trm : No space left on device"));
}

}  // namespace
