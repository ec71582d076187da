// One polling step's pure pieces: the request reader with the address
// override, the answer checks, the target rows and the register value files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "FileBytes.h"
#include "PacketBuilder.h"
#include "RegistersSteps.h"
#include "RegistersStore.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A record with zero addresses, as InitPacket leaves them.
TVQPPacket Packet(std::uint8_t command, std::uint8_t type, const std::vector<std::uint8_t>& data) {
  return BuildPacket({}, {}, command, type, data);
}

}  // namespace

TEST(RegistersSteps, TextToRequestAppliesTheAddress) {
  struct Case {
    const char* name;
    std::string address;
    TRavexAddr dst;
  };
  const std::string text = "0A.0B.0C.01.02.03.06.05.0100 - 05";
  const Case cases[] = {
      {"broadcast keeps the text's own", "255.255.255", {0x0A, 0x0B, 0x0C}},
      {"three parts", "1.2.3", {1, 2, 3}},
      {"two parts", "7.8", {7, 8, 0x0C}},
      {"one part", "9", {9, 0x0B, 0x0C}},
      {"stops at the first part that is no integer", "1.x.3", {1, 0x0B, 0x0C}},
      {"a fourth part is cut off", "1.2.3.4", {1, 2, 3}},
      {"low 8 bits", "256.511.-1", {0, 0xFF, 0xFF}},
      {"leading zeros", "007.0.1", {7, 0, 1}},
      {"blanks around are not an integer", "1 .2.3", {0x0A, 0x0B, 0x0C}},
      {"the same as broadcast written otherwise", "255.255.255.", {0xFF, 0xFF, 0xFF}},
      {"empty", "", {0x0A, 0x0B, 0x0C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVQPPacket p;
    InitPacket(p);
    ASSERT_TRUE(TextToRequest(text, c.address, p));
    EXPECT_EQ(p.DstAddr, c.dst);
    EXPECT_EQ(p.SrcAddr, (TRavexAddr{1, 2, 3}));
    EXPECT_EQ(p.Command, 6);
    EXPECT_EQ(p.DataType, 5);
    EXPECT_EQ(p.DataLength, 1);
    EXPECT_EQ(p.Data[0], 5);
  }
  TVQPPacket p;
  InitPacket(p);
  EXPECT_FALSE(TextToRequest("0A.0B.0C.01.02.03.06.05.02.00 - 05", "1.2.3", p));  // length says 2
  EXPECT_FALSE(TextToRequest("", "1.2.3", p));
  EXPECT_FALSE(TextToRequest("not a packet at all, really!", "255.255.255", p));
}

TEST(RegistersSteps, AnswerChecks) {
  const TVQPPacket request = Packet(6, 5, {5});
  struct Case {
    const char* name;
    TVQPPacket request;
    TVQPPacket answer;
    bool matches;
  };
  const Case cases[] = {
      {"answer to the request", request, Packet(7, 5, {5, 1, 2}), true},
      {"error answer", request, Packet(3, 5, {5}), false},
      {"other data type", request, Packet(7, 4, {5}), false},
      {"other register", request, Packet(7, 5, {6}), false},
      {"answer without data counts as 0", request, Packet(7, 5, {}), false},
      {"both without data", Packet(6, 5, {}), Packet(7, 5, {}), true},
      {"request without data, answer with 0", Packet(6, 5, {}), Packet(7, 5, {0, 9}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnswerMatchesRequest(c.request, c.answer), c.matches);
  }
}

TEST(RegistersSteps, TargetRows) {
  struct Case {
    const char* name;
    std::string targets;
    std::vector<std::string> values;
    std::vector<std::pair<int, std::string>> cells;  // row, value
    bool error;
  };
  const Case cases[] = {
      {"in list order", "3,1,2", {"a", "b", "c"}, {{3, "a"}, {1, "b"}, {2, "c"}}, false},
      {"row 0 passed over", "0,2", {"a", "b"}, {{2, "a"}, {1, ""}}, false},
      {"fewer values than rows", "1,2,3", {"a"}, {{1, "a"}, {2, ""}, {3, ""}}, false},
      {"after the semicolon nothing", "1;2", {"a", "b"}, {{1, "a"}, {2, ""}}, false},
      {"blanks after a comma allowed", "1, 2", {"a", "b"}, {{1, "a"}, {2, "b"}}, false},
      {"leading blanks allowed", " 2", {"a"}, {{2, "a"}}, false},
      {"a blank before the comma ends", "1 ,2", {"a", "b"}, {{1, ""}}, true},
      {"an empty item ends", "1,,2", {"a", "b"}, {{1, "a"}, {2, ""}}, true},
      {"an item that is no number ends", "x", {"a"}, {}, true},
      {"empty target text", "", {"a"}, {{1, ""}}, false},
      {"number above 65535 passed over", "65536,65535", {"a"}, {{65535, "a"}}, false},
      {"a trailing comma", "1,", {"a"}, {{1, "a"}}, false},
      {"no values: rows untouched, later items not read", "1,x", {}, {{1, ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRegistersStore store;
    store.Rebuild({"r1", "r2", "r3"});
    if (c.error)
      EXPECT_THROW(FillTargetRows(c.targets, c.values, store), ERegistersTargetError);
    else
      EXPECT_NO_THROW(FillTargetRows(c.targets, c.values, store));
    for (const auto& [row, value] : c.cells) EXPECT_EQ(store.CurrentValue(row), value) << row;
  }
}

TEST(RegistersSteps, TargetRowsStopOnTermination) {
  TRegistersStore store;
  int asked = 0;
  FillTargetRows("1,2", {"a", "b"}, store, [&] { return ++asked > 1; });
  EXPECT_EQ(store.CurrentValue(1), "a");
  EXPECT_EQ(store.CurrentValue(2), "");
}

TEST(RegistersSteps, SaveCommandTexts) {
  const std::vector<std::string> values{"10", "20"};
  EXPECT_EQ(SaveCommandText(TSaveCommand::Lines, values), "10 20\r\n");
  EXPECT_EQ(SaveCommandText(TSaveCommand::Row, values), "10 20 ");
  EXPECT_EQ(SaveCommandText(TSaveCommand::Col, values), "10 \r\n20 \r\n");
  EXPECT_EQ(SaveCommandText(TSaveCommand::Lines, {}), "\r\n");
  EXPECT_EQ(SaveCommandText(TSaveCommand::Row, {}), "");
  EXPECT_EQ(SaveCommandText(TSaveCommand::Col, {}), "");
}

// The commands name files relative to the current folder: a folder of the test's own.
class SaveFiles : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Valid());
    old_ = fs::current_path();
    fs::current_path(folder_.Path());
  }
  void TearDown() override {
    if (!old_.empty()) fs::current_path(old_);
  }
  TempFolder folder_{"vqpt-save"};
  fs::path old_;
};

TEST_F(SaveFiles, CommandsAppendRelativeToTheCurrentFolder) {
  RunSaveCommands("SAVEDATALINES=a.txt SAVEDATACOL=b.txt", {"10", "20"});
  EXPECT_EQ(ReadFileBytes("a.txt"), "10 20\r\n");
  EXPECT_EQ(ReadFileBytes("b.txt"), "10 \r\n20 \r\n");
  RunSaveCommands("SAVEDATAROW=r.txt", {"1", "2"});
  RunSaveCommands("SAVEDATAROW=r.txt  savedatarow=lower.txt other", {"1", "2"});
  EXPECT_EQ(ReadFileBytes("r.txt"), "1 2 1 2 ");
  EXPECT_FALSE(fs::exists("lower.txt"));
  // No values: an empty line, nothing, and a created file.
  RunSaveCommands("SAVEDATALINES=a.txt SAVEDATAROW=e.txt", {});
  EXPECT_EQ(ReadFileBytes("a.txt"), "10 20\r\n\r\n");
  EXPECT_TRUE(fs::exists("e.txt"));
  EXPECT_EQ(ReadFileBytes("e.txt"), "");
  // A Windows-1251 name becomes the system's UTF-8 name; values stay Windows-1251.
  RunSaveCommands("SAVEDATALINES=\xE4.txt", {"\xC0"});
  EXPECT_EQ(ReadFileBytes("\xD0\xB4.txt"), "\xC0\r\n");
}

// A file that cannot be written raises nothing: it is answered with the
// errno that says why, and the other commands of the text are carried out.
TEST_F(SaveFiles, FilesThatCannotBeWrittenAreAnsweredWithTheReason) {
  ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
  fs::create_directories("folder");
  ASSERT_TRUE(WriteFileBytes("plain", "x"));
  struct Case {
    const char* commands;
    const char* file;
    int error;
  };
  const Case cases[] = {
      {"SAVEDATALINES", "", ENOENT},          {"SAVEDATACOL=", "", ENOENT},
      {"SAVEDATAROW=folder", "folder", EISDIR}, {"SAVEDATALINES=pipe.txt", "pipe.txt", EINVAL},
      {"SAVEDATALINES=no/such/dir.txt", "no/such/dir.txt", ENOENT},
      {"SAVEDATACOL=plain/under.txt", "plain/under.txt", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    std::vector<TValueFileFailure> failures;
    EXPECT_NO_THROW(failures = RunSaveCommands(std::string(c.commands) + " SAVEDATALINES=ok.txt", {"1"}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].FileName, c.file);
    EXPECT_EQ(failures[0].Error, c.error);
  }
  EXPECT_EQ(ReadFileBytes("ok.txt"), "1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n") << "the good file of every text was written";
}

// A pipe is refused by its kind, also while a reader holds it open without
// reading: nothing goes into it and nothing waits.
TEST_F(SaveFiles, APipeWithAReaderIsNeitherWrittenNorWaitedOn) {
  ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
  const int reader = ::open("pipe.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::vector<std::string> values(20000, "12345");  // more than a pipe holds
  const std::vector<TValueFileFailure> failures = RunSaveCommands("SAVEDATACOL=pipe.txt", values);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Error, EINVAL);
  char byte = 0;
  EXPECT_LT(::read(reader, &byte, 1), 1);
  ::close(reader);
}

// A file that failed is passed over by every later call given the same set,
// and answered only once; a file that fails later is answered on its own.
TEST_F(SaveFiles, AFailedFileIsPassedOverFromThenOn) {
  std::set<std::string> failed;
  auto first = RunSaveCommands("SAVEDATAROW=gone/a.txt SAVEDATAROW=b.txt", {"1"}, failed);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].FileName, "gone/a.txt");
  fs::create_directory("gone");
  // Passed over even now that it could be written: the set says so.
  EXPECT_TRUE(RunSaveCommands("SAVEDATAROW=gone/a.txt SAVEDATAROW=b.txt", {"2"}, failed).empty());
  EXPECT_FALSE(fs::exists("gone/a.txt"));
  EXPECT_EQ(ReadFileBytes("b.txt"), "1 2 ");
  fs::create_directory("c.txt");
  auto later = RunSaveCommands("SAVEDATAROW=gone/a.txt SAVEDATALINES=c.txt SAVEDATAROW=b.txt", {"3"}, failed);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].FileName, "c.txt");
  EXPECT_EQ(later[0].Error, EISDIR);
  EXPECT_EQ(ReadFileBytes("b.txt"), "1 2 3 ");
  EXPECT_EQ(failed, (std::set<std::string>{"gone/a.txt", "c.txt"}));
}

// A description written on Windows separates folders with a backslash.
TEST_F(SaveFiles, ABackslashInANameIsAFolderSeparator) {
  fs::create_directories("dir/sub");
  // Windows-1251 "зн.txt".
  EXPECT_TRUE(RunSaveCommands("SAVEDATACOL=dir\\\xE7\xED.txt SAVEDATAROW=dir\\sub\\r.txt", {"7"}).empty());
  EXPECT_EQ(ReadFileBytes("dir/\xD0\xB7\xD0\xBD.txt"), "7 \r\n");
  EXPECT_EQ(ReadFileBytes("dir/sub/r.txt"), "7 ");
  EXPECT_FALSE(fs::exists("dir\\\xD0\xB7\xD0\xBD.txt"));
  EXPECT_EQ(ValueFileName("a\\b\\c.txt"), "a/b/c.txt");
  // A folder that is missing fails under its separated name.
  const auto failures = RunSaveCommands("SAVEDATALINES=none\\x.txt", {"1"});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].FileName, "none/x.txt");
  EXPECT_EQ(failures[0].Error, ENOENT);
}
