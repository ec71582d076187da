// Device descriptions: the four line forms in their order, comments, register
// numbers, settings with their fallbacks, and the file rules (missing file,
// not a regular file, CR LF and LF, settings kept across loads).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <string>
#include <vector>

#include "DeviceDescription.h"
#include "FileBytes.h"
#include "ItemTexts.h"
#include "TempFolder.h"

namespace {

TDeviceDescription Apply(const std::vector<std::string>& lines) {
  TDeviceDescription d;
  for (const std::string& line : lines) ApplyDescriptionLine(line, d);
  return d;
}

class DescriptionFile : public ::testing::Test {
protected:
  // Writes a file of that name into the test's folder; gives its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_.File(name);
    EXPECT_TRUE(WriteFileBytes(path, bytes)) << path;
    return path;
  }
  TempFolder folder_{"vqpt-desc"};
};

}  // namespace

TEST(DeviceDescriptionLines, ExampleLinesOfEachForm) {
  const TDeviceDescription d = Apply({
      "{Pressure} #5#",
      "<01.02.03.00.00.01.08.05.03.00 - 05 %5:05%> #5#",
      "<01.02.03.00.00.01.06.05.01.00 - 05> [5] (SAVEDATACOL=p.txt)",
      "@@ OneStepDelay = 250 // ms",
  });
  ASSERT_EQ(d.RegNames->Count(), 5);
  EXPECT_EQ(d.RegNames->Find(4)->Text, "Pressure");
  EXPECT_EQ(d.RegNames->Find(4)->Value, 5);
  EXPECT_EQ(d.RegNames->Find(0)->Value, 0);
  EXPECT_EQ(d.RegNames->Find(0)->Text, "");
  ASSERT_EQ(d.RegWriteTemplates->Count(), 5);
  EXPECT_EQ(d.RegWriteTemplates->Find(4)->Text, "01.02.03.00.00.01.08.05.03.00 - 05 %5:05%");
  EXPECT_EQ(ItemTexts(*d.ReadRequests), std::vector<std::string>{"01.02.03.00.00.01.06.05.01.00 - 05"});
  EXPECT_EQ(ItemTexts(*d.ReadTargets), std::vector<std::string>{"5"});
  EXPECT_EQ(ItemTexts(*d.ReadSaveCommands), std::vector<std::string>{"SAVEDATACOL=p.txt"});
  EXPECT_EQ(d.OneStepDelay, 250);
}

TEST(DeviceDescriptionLines, NamesByNumber) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"one name numbered 3 gives rows 1 to 3", {"{A}#3#"}, {"", "", "A"}},
      {"the text between the first two hashes", {"{A} #7# #9#"}, {"", "", "", "", "", "", "A"}},
      {"number 0 dropped", {"{A}#0#"}, {}},
      {"number above 65535 dropped", {"{A}#65536#"}, {}},
      {"number that is no integer dropped", {"{A}#1a#"}, {}},
      {"hexadecimal number as the integer rule reads it", {"{A}#$2#"}, {"", "A"}},
      {"blanks around the number allowed", {"{A}# 2 #"}, {"", "A"}},
      {"the later line wins", {"{A}#1#", "{B}#1#"}, {"B"}},
      {"a higher number later grows the table", {"{A}#1#", "{B}#3#"}, {"A", "", "B"}},
      {"name text kept untrimmed", {"{ A b }#1#"}, {" A b "}},
      {"a line without a pair of hashes is no name", {"{A} #1"}, {}},
      {"comment cut first", {"{A} // #1#"}, {}},
      {"Windows-1251 name", {"{Давление}#1#"}, {"Давление"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDeviceDescription d = Apply(c.lines);
    EXPECT_EQ(ItemTexts(*d.RegNames), c.names);
  }
}

TEST(DeviceDescriptionLines, FormOrder) {
  // Angle brackets with two hashes are always a write template, never a read
  // step, even with a bad number; a setting line with angle brackets is a read step.
  const TDeviceDescription d = Apply({"<01> #x#", "<02> {N} #2#", "{N} <03>", "@@ONESTEPDELAY=<5>"});
  EXPECT_EQ(ItemTexts(*d.ReadRequests), (std::vector<std::string>{"03", "5"}));
  EXPECT_EQ(ItemTexts(*d.RegWriteTemplates), (std::vector<std::string>{"", "02"}));
  EXPECT_EQ(d.RegNames->Count(), 0);
  EXPECT_EQ(d.OneStepDelay, 0);
}

TEST(DeviceDescriptionLines, ReadStepsKeepTheirListsAligned) {
  const TDeviceDescription d = Apply({"<A>", "<B> [1,2;x]", "<C> (SAVEDATAROW=r.txt)", "  // only a comment", ""});
  EXPECT_EQ(ItemTexts(*d.ReadRequests), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(ItemTexts(*d.ReadTargets), (std::vector<std::string>{"", "1,2;x", ""}));
  EXPECT_EQ(ItemTexts(*d.ReadSaveCommands), (std::vector<std::string>{"", "", "SAVEDATAROW=r.txt"}));
  EXPECT_EQ(d.ReadRequests->Find(2)->Index(), 2);
}

TEST(DeviceDescriptionLines, Settings) {
  struct Case {
    const char* name;
    std::string line;
    std::int32_t step, cycle, t1, t2, t3;
  };
  const Case cases[] = {
      {"step delay", "@@ONESTEPDELAY=250", 250, 0, 1000, 300, 1000},
      {"lower case, blanks inside and around", "@@ one Step delay  =  70 ", 70, 0, 1000, 300, 1000},
      {"step delay not a number gives -1", "@@ONESTEPDELAY=abc", -1, 0, 1000, 300, 1000},
      {"no equals sign counts as not a number", "@@ONECYCLEDELAY", 0, -1, 1000, 300, 1000},
      {"empty value is not a number", "@@ONECYCLEDELAY=", 0, -1, 1000, 300, 1000},
      {"cycle delay", "@@ONECYCLEDELAY=5000", 0, 5000, 1000, 300, 1000},
      {"write pause 1", "@@REGSENDTIMEOUT1=10", 0, 0, 10, 300, 1000},
      {"write pause 2 not a number keeps its value", "@@REGSENDTIMEOUT2=x", 0, 0, 1000, 300, 1000},
      {"write pause 3 with a comment", "@@RegSendTimeout3 = 7 // ms", 0, 0, 1000, 300, 7},
      {"negative value taken as it is", "@@ONESTEPDELAY=-5", -5, 0, 1000, 300, 1000},
      {"at-signs not at the very start", "x@@ONESTEPDELAY=250", 0, 0, 1000, 300, 1000},
      {"unknown key", "@@SPEED=9600", 0, 0, 1000, 300, 1000},
      {"comment before the value", "@@ONESTEPDELAY=//250", -1, 0, 1000, 300, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDeviceDescription d = Apply({c.line});
    EXPECT_EQ(d.OneStepDelay, c.step);
    EXPECT_EQ(d.OneCycleDelay, c.cycle);
    EXPECT_EQ(d.RegSendTimeout1, c.t1);
    EXPECT_EQ(d.RegSendTimeout2, c.t2);
    EXPECT_EQ(d.RegSendTimeout3, c.t3);
  }
}

TEST_F(DescriptionFile, LoadsCrLfAndLfAlikeAndKeepsSettingsAcrossLoads) {
  const std::string first =
      Write("a.rst", "{Давление} #2#\r\n<01.02.03.00.00.01.06.05.01.00 - 02> [2]\r\n@@ONECYCLEDELAY=40\r\n"
                     "@@REGSENDTIMEOUT2=50\n<A> [1]");
  TDeviceDescription d;
  ASSERT_TRUE(LoadDeviceDescription(first, d));
  EXPECT_EQ(ItemTexts(*d.RegNames), (std::vector<std::string>{"", "Давление"}));
  EXPECT_EQ(ItemTexts(*d.ReadRequests), (std::vector<std::string>{"01.02.03.00.00.01.06.05.01.00 - 02", "A"}));
  EXPECT_EQ(ItemTexts(*d.ReadTargets), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(d.OneCycleDelay, 40);
  EXPECT_EQ(d.RegSendTimeout2, 50);

  // A second file without settings: new lists, the settings of the first.
  const std::string second = Write("b.rst", "// comments only\r\n\r\n   \r\n");
  ASSERT_TRUE(LoadDeviceDescription(second, d));
  EXPECT_EQ(d.RegNames->Count(), 0);
  EXPECT_EQ(d.ReadRequests->Count(), 0);
  EXPECT_EQ(d.OneCycleDelay, 40);
  EXPECT_EQ(d.RegSendTimeout2, 50);
  // A new load numbers its read steps from 0 again.
  ASSERT_TRUE(LoadDeviceDescription(first, d));
  EXPECT_EQ(d.ReadRequests->FirstItem()->Index(), 0);
}

TEST_F(DescriptionFile, MissingFileFolderOrPipeChangesNothing) {
  TDeviceDescription d;
  ApplyDescriptionLine("{A}#1#", d);
  ApplyDescriptionLine("<R>", d);
  ApplyDescriptionLine("@@ONESTEPDELAY=9", d);
  const std::string fifo = folder_.File("pipe.rst");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(folder_.File("loop2").c_str(), folder_.File("loop1").c_str()), 0);
  ASSERT_EQ(::symlink(folder_.File("loop1").c_str(), folder_.File("loop2").c_str()), 0);
  const std::pair<std::string, int> cases[] = {{folder_.File("none.rst"), ENOENT}, {folder_.Path(), EISDIR},
                                               {fifo, EINVAL}, {std::string(), ENOENT},
                                               {folder_.File("loop1"), ELOOP}};
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    int error = 0;
    EXPECT_FALSE(LoadDeviceDescription(name, d, error));  // a pipe without a writer is not waited on
    EXPECT_EQ(error, expected);
    EXPECT_EQ(ItemTexts(*d.RegNames), std::vector<std::string>{"A"});
    EXPECT_EQ(ItemTexts(*d.ReadRequests), std::vector<std::string>{"R"});
    EXPECT_EQ(d.OneStepDelay, 9);
  }
  int error = -1;
  EXPECT_TRUE(LoadDeviceDescription(Write("good.rst", "{B}#1#\r\n"), d, error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ItemTexts(*d.RegNames), std::vector<std::string>{"B"});
}

TEST_F(DescriptionFile, Register65535) {
  const std::string path = Write("big.rst", "{Last} #65535#\r\n<01 02>#65535#\r\n");
  TDeviceDescription d;
  ASSERT_TRUE(LoadDeviceDescription(path, d));
  ASSERT_EQ(d.RegNames->Count(), 65535);
  EXPECT_EQ(d.RegNames->Find(65534)->Text, "Last");
  EXPECT_EQ(d.RegNames->Find(65534)->Value, 65535);
  EXPECT_EQ(d.RegWriteTemplates->Count(), 65535);
}

// Lines of every length, also across the reader's blocks and megabytes long,
// read as the same lines applied one by one: the reader gathers a line that
// runs across blocks whole, splits CR LF where a block ends between the two,
// and takes a last line without a line end.
TEST_F(DescriptionFile, LinesOfAnyLengthReadWhole) {
  const auto text = [](std::size_t size, char fill) {
    std::string t;
    t.reserve(size);
    for (std::size_t i = 0; t.size() < size; ++i) t += static_cast<char>(static_cast<std::size_t>(fill) + i % 7);
    return t;
  };
  std::vector<std::string> lines;
  std::size_t at = 0;  // the bytes before the line
  const auto add = [&](std::string line, bool crlf) {
    at += line.size() + (crlf ? 2 : 1);
    lines.push_back(std::move(line));
  };
  add("{" + text(3 << 20, 'a') + "} #2#", true);  // a name of 3 MB
  add("@@ONESTEPDELAY=7 // " + text(70000, 'a'), true);
  // A CR that ends one block, its LF starting the next.
  add("<" + text(65536 * 64 - at - 3, 'A') + ">", true);
  add("<R1> [1] (SAVEDATACOL=v.txt)", false);
  for (std::size_t size : {1u, 65535u, 65536u, 65537u, 200000u}) add("<" + text(size, 'K') + "> [" + std::to_string(size) + "]", true);
  add("<" + text(2 << 20, 'm') + "> [2] (SAVEDATALINES=w.txt)   // and a comment", true);
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (i == 3 ? "\n" : "\r\n");
  bytes += "<" + text(1 << 20, 'z') + "> [9]";  // the last line, no line end

  TDeviceDescription expected;
  for (const std::string& line : lines) ApplyDescriptionLine(line, expected);
  ApplyDescriptionLine("<" + text(1 << 20, 'z') + "> [9]", expected);
  ASSERT_EQ(expected.ReadRequests->Count(), 9);

  TDeviceDescription d;
  ASSERT_TRUE(LoadDeviceDescription(Write("long.rst", bytes), d));
  EXPECT_EQ(d.RegNames->Find(1)->Text.size(), std::size_t{3} << 20);
  EXPECT_EQ(ItemTexts(*d.RegNames), ItemTexts(*expected.RegNames));
  EXPECT_EQ(ItemTexts(*d.ReadRequests), ItemTexts(*expected.ReadRequests));
  EXPECT_EQ(ItemTexts(*d.ReadTargets), ItemTexts(*expected.ReadTargets));
  EXPECT_EQ(ItemTexts(*d.ReadSaveCommands), ItemTexts(*expected.ReadSaveCommands));
  EXPECT_EQ(d.OneStepDelay, 7);
}

// A copy handed to a poller shares the read steps and owns its names; a load
// into the description puts new read-step lists in place and leaves those the
// copy holds as they were, so a poller still reading them never sees a change.
TEST_F(DescriptionFile, ALoadLeavesTheReadStepsOfACopyAlone) {
  TDeviceDescription d;
  ASSERT_TRUE(LoadDeviceDescription(Write("a.rst", "{A} #1#\r\n<R1> [1]\r\n<R2> [2] (SAVEDATACOL=p.txt)\r\n"), d));
  TDeviceDescription copy = d.Copy();
  EXPECT_EQ(copy.ReadRequests, d.ReadRequests);
  EXPECT_NE(copy.RegNames.get(), d.RegNames.get());

  ASSERT_TRUE(LoadDeviceDescription(Write("b.rst", "{B} #1#\r\n<S1>\r\n"), d));
  EXPECT_NE(copy.ReadRequests, d.ReadRequests);
  EXPECT_EQ(ItemTexts(*copy.ReadRequests), (std::vector<std::string>{"R1", "R2"}));
  EXPECT_EQ(ItemTexts(*copy.ReadTargets), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(ItemTexts(*copy.ReadSaveCommands), (std::vector<std::string>{"", "SAVEDATACOL=p.txt"}));
  EXPECT_EQ(ItemTexts(*copy.RegNames), std::vector<std::string>{"A"});
  EXPECT_EQ(ItemTexts(*d.ReadRequests), std::vector<std::string>{"S1"});
  EXPECT_EQ(ItemTexts(*d.RegNames), std::vector<std::string>{"B"});
}
