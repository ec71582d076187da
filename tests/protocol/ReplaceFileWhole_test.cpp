// Replacing a file whole: the new bytes in place with the old file's mode, a
// link followed and kept, a write-protected file refused (to root too), and on
// every failure the old file as it was, nothing else left in its folder and the
// errno that says why.
#include "RegularFile.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// The mode bits decide, whoever saves: root, whom the kernel lets write any
// file in place, is refused a file its owner has write-protected all the same.
TEST(ReplaceFileWhole, WriteProtectedFileIsRefusedAndKept) {
  TempFolder folder("vqpt-replace-whole");
  struct Case {
    const char* name;
    mode_t mode;
    bool saved;
  };
  const Case cases[] = {
      {"read-only for all", 0444, false},
      {"read-only for its owner alone", 0400, false},
      {"writable by its group, not by its owner", 0464, false},
      {"writable by group and others, not by its owner", 0466, false},
      {"writable by its owner", 0644, true},
      {"writable by its owner, with group and others", 0666, true},
  };
  for (const Case& c : cases) {
    const std::string file = folder.File("a.txt");
    ::chmod(file.c_str(), 0600);
    ASSERT_TRUE(WriteFileBytes(file, kOld)) << c.name;
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0) << c.name;
    int error = -1;
    EXPECT_EQ(ReplaceFileWhole(file, kNew, error), c.saved) << c.name;
    EXPECT_EQ(error, c.saved ? 0 : EACCES) << c.name;
    EXPECT_EQ(ReadFileBytes(file), c.saved ? kNew : kOld) << c.name;
    EXPECT_EQ(ModeOf(file), c.mode) << c.name;
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{file}) << c.name;
  }

  // Through a link, the file it names is the one judged.
  const std::string real = folder.File("a.txt");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileBytes(real, kOld));
  ASSERT_EQ(::chmod(real.c_str(), 0444), 0);
  fs::create_symlink("a.txt", folder.File("link"));
  int error = 0;
  EXPECT_FALSE(ReplaceFileWhole(folder.File("link"), kNew, error));
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(ReadFileBytes(real), kOld);
  EXPECT_TRUE(fs::is_symlink(folder.File("link")));
  EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{real, folder.File("link")}));
}

// Another user's file is judged by the bits of the class the saver falls in,
// as writing it in place would be: its group's bits for a member of its group
// (a supplementary one included), the others' bits for anyone else. Files of
// another user can only be made by root, so the saver is a child of root's that
// has become someone else.
TEST(ReplaceFileWhole, AnotherUsersFileIsJudgedByTheSaversClass) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user";
  constexpr uid_t kSaver = 65534;
  constexpr gid_t kSaverGroup = 65534;
  constexpr gid_t kSharedGroup = 54321;  // a supplementary group of the saver's
  constexpr gid_t kForeignGroup = 54322;
  TempFolder folder("vqpt-replace-whole");
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
  struct Case {
    const char* name;
    gid_t group;
    mode_t mode;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"others may not write", kForeignGroup, 0644, false},
      {"others may write", kForeignGroup, 0646, true},
      {"its group may write, the saver is in it", kSharedGroup, 0664, true},
      {"only others may write, the saver is in its group", kSharedGroup, 0646, false},
      {"its group may write, the saver is not in it", kForeignGroup, 0664, false},
      {"the saver's own group may write", kSaverGroup, 0664, true},
      {"others may write, its owner may not", kForeignGroup, 0446, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string file = folder.File("f" + std::to_string(i));
    ASSERT_TRUE(WriteFileBytes(file, kOld));
    ASSERT_EQ(::chown(file.c_str(), 0, cases[i].group), 0);
    ASSERT_EQ(::chmod(file.c_str(), cases[i].mode), 0);
  }
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    const gid_t groups[] = {kSharedGroup};
    if (::setgroups(1, groups) != 0 || ::setgid(kSaverGroup) != 0 || ::setuid(kSaver) != 0) ::_exit(2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      int result[2] = {0, 0};
      result[0] = ReplaceFileWhole(folder.File("f" + std::to_string(i)), kNew, result[1]) ? 1 : 0;
      if (::write(report[1], result, sizeof result) != static_cast<ssize_t>(sizeof result)) ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  std::vector<int> results(2 * cases.size(), -1);
  std::size_t got = 0;
  while (got < results.size() * sizeof(int)) {
    const ssize_t n = ::read(report[0], reinterpret_cast<char*>(results.data()) + got, results.size() * sizeof(int) - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(got, results.size() * sizeof(int));
  std::set<std::string> names;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string file = folder.File("f" + std::to_string(i));
    names.insert(file);
    EXPECT_EQ(results[2 * i] == 1, c.saved) << c.name;
    EXPECT_EQ(results[2 * i + 1], c.saved ? 0 : EACCES) << c.name;
    EXPECT_EQ(ReadFileBytes(file), c.saved ? kNew : kOld) << c.name;
    EXPECT_EQ(ModeOf(file), c.mode) << c.name;
  }
  EXPECT_EQ(Names(folder.Path()), names);
}
