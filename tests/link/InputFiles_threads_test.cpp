// The program's input files are read only when they are regular files: a FIFO,
// a device or a folder under the expected name counts as a missing file and is
// never waited on. Each FIFO case runs under a watchdog that frees a blocked
// reader, so a regression fails here instead of hanging.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "COMPortSetupFile.h"
#include "FifoWatchdog.h"
#include "FileBytes.h"
#include "RegularFile.h"
#include "TempFolder.h"
#include "VQPParser.h"

namespace fs = std::filesystem;

namespace {

class InputFiles : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Valid());
    ASSERT_TRUE(WriteFileBytes(Path("regular"), "PortNumber=COM2\r\n"));
    ASSERT_TRUE(WriteFileBytes(Path("empty"), ""));
    fs::create_directory(Path("folder"));
    ASSERT_EQ(0, ::mkfifo(Path("fifo").c_str(), 0600));
    fs::create_symlink(Path("regular"), Path("link-to-regular"));
    fs::create_symlink(Path("fifo"), Path("link-to-fifo"));
    fs::create_symlink("/dev/null", Path("link-to-device"));
  }
  std::string Path(const std::string& name) const { return folder_.File(name); }

  TempFolder folder_{"vqpt-input"};
};

struct OpenCase {
  const char* Name;
  bool Opens;
  int Error;  // errno when it does not open
};

TEST_F(InputFiles, OnlyRegularFilesOpen) {
  const OpenCase cases[] = {
      {"regular", true, 0},         {"empty", true, 0},           {"link-to-regular", true, 0},
      {"missing", false, ENOENT},   {"folder", false, EISDIR},    {"fifo", false, EINVAL},
      {"link-to-fifo", false, EINVAL}, {"link-to-device", false, EINVAL},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = Path(c.Name);
    bool opened = false;
    int error = 0;
    EXPECT_TRUE(FinishesWithoutWriter(Path("fifo"), [&] {
      errno = 0;
      opened = OpenRegularFile(name) != nullptr;
      error = errno;
    }));
    EXPECT_EQ(c.Opens, opened);
    if (!c.Opens) {
      EXPECT_EQ(c.Error, error);
    }
    EXPECT_EQ(c.Opens, IsRegularFile(name));
  }
}

TEST_F(InputFiles, ReadRegularFileKeepsToItsLimit) {
  std::string bytes = "stale";
  ASSERT_TRUE(ReadRegularFile(Path("regular"), bytes, 100));
  EXPECT_EQ("PortNumber=COM2\r\n", bytes);
  ASSERT_TRUE(ReadRegularFile(Path("regular"), bytes, 17));  // exactly the limit
  EXPECT_FALSE(ReadRegularFile(Path("regular"), bytes, 16));
  EXPECT_TRUE(bytes.empty());
  ASSERT_TRUE(WriteFileBytes(Path("big"), std::string(10000, 'x')));  // more than one chunk
  ASSERT_TRUE(ReadRegularFile(Path("big"), bytes, 10000));
  EXPECT_EQ(10000u, bytes.size());
  EXPECT_FALSE(ReadRegularFile(Path("big"), bytes, 9999));
  bool read = true;
  EXPECT_TRUE(FinishesWithoutWriter(Path("fifo"), [&] { read = ReadRegularFile(Path("fifo"), bytes, 100); }));
  EXPECT_FALSE(read);
}

TEST_F(InputFiles, SettingsFileThatIsNotRegularGivesTheDefaults) {
  for (const char* name : {"fifo", "link-to-fifo", "folder", "link-to-device"}) {
    SCOPED_TRACE(name);
    TPortSetupState state;
    state.FillDefaults();
    state.SelectPortNumber("COM7");
    bool loaded = true;
    EXPECT_TRUE(FinishesWithoutWriter(Path("fifo"), [&] { loaded = state.LoadFromFile(Path(name)); }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ("COM1", state.PortNumber());
  }
  TPortSetupState state;
  state.FillDefaults();
  EXPECT_TRUE(state.LoadFromFile(Path("link-to-regular")));
  EXPECT_EQ("COM2", state.PortNumber());
}

TEST_F(InputFiles, DescriptionTableThatIsNotRegularCountsAsMissing) {
  ASSERT_TRUE(WriteFileBytes(Path("good.rtb"), "COMMAND=9;REG=0\r\n"));
  TVQPParser parser;
  ASSERT_TRUE(parser.LoadTable(Path("good.rtb")));
  for (const char* name : {"fifo", "link-to-fifo", "folder", "link-to-device"}) {
    SCOPED_TRACE(name);
    bool loaded = true;
    EXPECT_TRUE(FinishesWithoutWriter(Path("fifo"), [&] { loaded = parser.LoadTable(Path(name)); }));
    EXPECT_FALSE(loaded);
    // Nothing changed, as for a missing file.
    auto lock = parser.Lock();
    EXPECT_EQ(1, parser.RegisterTables(9).Count());
  }
  EXPECT_EQ("good.rtb", parser.TableFileName());
}

}  // namespace
