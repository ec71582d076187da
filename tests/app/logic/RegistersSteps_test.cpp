// One polling step's pure pieces: the request reader with the address
// override, the answer checks, the target rows and the register value files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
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

TEST_F(SaveFiles, FilesThatCannotBeWrittenRaise) {
  ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
  fs::create_directories("folder");
  for (const char* commands : {"SAVEDATALINES", "SAVEDATACOL=", "SAVEDATAROW=folder", "SAVEDATALINES=pipe.txt",
                               "SAVEDATALINES=no/such/dir.txt"}) {
    SCOPED_TRACE(commands);
    EXPECT_THROW(RunSaveCommands(commands, {"1"}), EInOutError);
  }
}
