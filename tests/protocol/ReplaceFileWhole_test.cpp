// Replacing a file whole: the new bytes in place with the old file's mode, a
// link followed and kept, and on every failure the old file as it was, nothing
// else left in its folder and the errno that says why.
#include "RegularFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Every name in the folder and below it: a failed save must add none.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    names.insert(it->path().string());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

const std::string kOld = "old contents, longer than the new ones\r\n";
const std::string kNew = "new\r\n";

}  // namespace

TEST(ReplaceFileWhole, CreatesAndReplaces) {
  TempFolder folder("vqpt-replace-whole");
  const std::string file = folder.File("a.txt");
  int error = -1;
  ASSERT_TRUE(ReplaceFileWhole(file, kOld, error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ReadFileBytes(file), kOld);

  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFileWhole(file, kNew, error));
  EXPECT_EQ(ReadFileBytes(file), kNew);
  EXPECT_EQ(ModeOf(file), 0640u);

  ASSERT_TRUE(ReplaceFileWhole(file, "", error));
  EXPECT_EQ(ReadFileBytes(file), "");
  EXPECT_EQ(Names(folder.Path()), std::set<std::string>{file});
}

TEST(ReplaceFileWhole, RelativeNameIsInTheCurrentFolder) {
  TempFolder folder("vqpt-replace-whole");
  const fs::path previous = fs::current_path();
  fs::current_path(folder.Path());
  int error = -1;
  const bool saved = ReplaceFileWhole("vqpt.ini", kNew, error);
  fs::current_path(previous);
  ASSERT_TRUE(saved);
  EXPECT_EQ(ReadFileBytes(folder.File("vqpt.ini")), kNew);
  EXPECT_EQ(Names(folder.Path()), std::set<std::string>{folder.File("vqpt.ini")});
}

TEST(ReplaceFileWhole, LinksAreFollowedAndKept) {
  TempFolder folder("vqpt-replace-whole");
  fs::create_directory(folder.File("sub"));
  ASSERT_TRUE(WriteFileBytes(folder.File("sub/real.txt"), kOld));
  ASSERT_EQ(::chmod(folder.File("sub/real.txt").c_str(), 0600), 0);
  // A relative link in another folder, reached through a second link.
  fs::create_symlink("sub/real.txt", folder.File("first"));
  fs::create_symlink(folder.File("first"), folder.File("second"));
  int error = -1;
  ASSERT_TRUE(ReplaceFileWhole(folder.File("second"), kNew, error));
  EXPECT_TRUE(fs::is_symlink(folder.File("first")));
  EXPECT_TRUE(fs::is_symlink(folder.File("second")));
  EXPECT_EQ(ReadFileBytes(folder.File("sub/real.txt")), kNew);
  EXPECT_EQ(ModeOf(folder.File("sub/real.txt")), 0600u);

  // A link whose file does not exist yet: the file is made, the link stays.
  fs::create_symlink("sub/later.txt", folder.File("dangling"));
  ASSERT_TRUE(ReplaceFileWhole(folder.File("dangling"), kNew, error));
  EXPECT_TRUE(fs::is_symlink(folder.File("dangling")));
  EXPECT_EQ(ReadFileBytes(folder.File("sub/later.txt")), kNew);

  // Links in a circle lead nowhere.
  fs::create_symlink("loop2", folder.File("loop1"));
  fs::create_symlink("loop1", folder.File("loop2"));
  const auto before = Names(folder.Path());
  EXPECT_FALSE(ReplaceFileWhole(folder.File("loop1"), kNew, error));
  EXPECT_EQ(error, ELOOP);
  EXPECT_EQ(Names(folder.Path()), before);
}

TEST(ReplaceFileWhole, RefusedTargetsKeepEverythingAsItWas) {
  TempFolder folder("vqpt-replace-whole");
  ASSERT_TRUE(WriteFileBytes(folder.File("plain"), kOld));
  ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
  fs::create_directory(folder.File("folder"));
  struct Case {
    const char* name;
    std::string target;
    int error;
  };
  const Case cases[] = {
      {"empty name", "", ENOENT},
      {"a folder", folder.File("folder"), EISDIR},
      {"a FIFO", folder.File("fifo"), EINVAL},
      {"a missing folder", folder.File("missing/a.txt"), ENOENT},
      {"a file as the folder", folder.File("plain/a.txt"), ENOTDIR},
  };
  const auto before = Names(folder.Path());
  for (const Case& c : cases) {
    int error = 0;
    EXPECT_FALSE(ReplaceFileWhole(c.target, kNew, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  EXPECT_EQ(Names(folder.Path()), before);
  EXPECT_EQ(ReadFileBytes(folder.File("plain")), kOld);
  // A device is never written to.
  int error = 0;
  if (fs::exists("/dev/full")) {
    EXPECT_FALSE(ReplaceFileWhole("/dev/full", kNew, error));
    EXPECT_EQ(error, EINVAL);
  }
}

// A folder in which no file can be made, not even by root: the old file stays.
TEST(ReplaceFileWhole, FolderThatCannotBeWrittenKeepsTheOldFile) {
  TempFolder folder("vqpt-replace-whole");
  const std::string ro = folder.File("ro");
  fs::create_directory(ro);
  ASSERT_TRUE(WriteFileBytes(ro + "/a.txt", kOld));
  ASSERT_EQ(::chmod(ro.c_str(), 0500), 0);
  int error = 0;
  const bool saved = ReplaceFileWhole(ro + "/a.txt", kNew, error);
  if (::geteuid() != 0) {  // permissions do not stop root
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(ReadFileBytes(ro + "/a.txt"), kOld);
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{ro, ro + "/a.txt"}));
  }

  // The kernel's own folder takes no new file from anyone.
  const std::string system = "/proc/version";
  if (fs::is_regular_file(system)) {
    const std::string bytes = ReadFileBytes(system);
    EXPECT_FALSE(ReplaceFileWhole(system, kNew, error));
    EXPECT_NE(error, 0);
    EXPECT_EQ(ReadFileBytes(system), bytes);
  }
}

TEST(ReplaceFileWhole, FullDiskKeepsTheOldFile) {
  TempFolder folder("vqpt-replace-whole");
  const std::string file = folder.File("a.txt");
  ASSERT_TRUE(WriteFileBytes(file, kOld));
  const std::string bigger(4096, 'x');
  int error = 0;
  bool saved = true;
  {
    TFileSizeLimit limit(100);
    ASSERT_TRUE(limit.Active());
    saved = ReplaceFileWhole(file, bigger, error);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(ReadFileBytes(file), kOld);
  EXPECT_EQ(Names(folder.Path()), std::set<std::string>{file});
  // With room again the same save goes through.
  ASSERT_TRUE(ReplaceFileWhole(file, bigger, error));
  EXPECT_EQ(ReadFileBytes(file), bigger);
}
