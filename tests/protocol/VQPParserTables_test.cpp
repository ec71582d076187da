// Description table files read into the analyser's 127 tables.

#include "VQPParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempFolder.h"

namespace {

// A table file in a folder of its own, removed with the folder.
class TempTable {
public:
  explicit TempTable(const std::string& content, const std::string& name = "table.rtb")
      : path_(folder_.File(name)) {
    EXPECT_TRUE(WriteFileBytes(path_, content)) << path_;
  }
  const std::string& Path() const { return path_; }
  const std::string& Dir() const { return folder_.Path(); }

private:
  TempFolder folder_{"vqpt-tables"};
  std::string path_;
};

struct Entry {
  std::int32_t subIdx;
  long double rank;
  std::string mask;
  bool operator==(const Entry&) const = default;
};

const Entry kDefault{1, 1.0L, "ASIS"};

std::vector<Entry> Table(TVQPParser& parser, int command) {
  auto lock = parser.Lock();
  std::vector<Entry> out;
  TParamList& table = parser.RegisterTables(command);
  std::int32_t expectedIndex = 0;
  for (TParamListItem* item = table.FirstItem(); item != nullptr; item = item->Next()) {
    EXPECT_EQ(item->Index(), expectedIndex++);
    out.push_back({item->Value, item->Number, item->Text});
  }
  return out;
}

// The number of tables with at least one item.
int FilledTables(TVQPParser& parser) {
  int filled = 0;
  for (int i = 0; i < TVQPParser::kRegisterTableCount; ++i) filled += parser.RegisterTables(i).Count() > 0;
  return filled;
}

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.subIdx << ", " << static_cast<double>(e.rank) << ", \"" << e.mask << "\"}";
}

TEST(LoadTable, ExampleLines) {
  TVQPParser parser;
  TempTable file(
      "COMMAND=7; REG=3; SUBIDX=2; RANK=10; MASK=hex\r\n"
      "reg = 5 ; command=7 (* five *)\r\n"
      "MASK=FFFF // low word\r\n"
      "{ only a comment }\r\n");
  ASSERT_TRUE(parser.LoadTable(file.Path()));
  EXPECT_EQ(Table(parser, 7), (std::vector<Entry>{kDefault, kDefault, kDefault, {2, 10.0L, "HEX"}, kDefault, kDefault}));
  EXPECT_EQ(Table(parser, 0), (std::vector<Entry>{{1, 1.0L, "FFFF"}}));
  EXPECT_EQ(FilledTables(parser), 2);
  EXPECT_EQ(parser.TableFileName(), "table.rtb");
}

TEST(LoadTable, EmptyOrCommentOnlyFilesGiveEmptyTables) {
  for (const char* content : {"", "{ a }\n// b\n(* c *)\n   \n\t\n"}) {
    TVQPParser parser;
    {
      TempTable first("COMMAND=1;REG=1\n");
      ASSERT_TRUE(parser.LoadTable(first.Path()));
    }
    TempTable file(content, "empty.rtb");
    EXPECT_TRUE(parser.LoadTable(file.Path()));
    EXPECT_EQ(FilledTables(parser), 0);
    EXPECT_EQ(parser.TableFileName(), "empty.rtb");
  }
}

TEST(LoadTable, ClampsCommandAndRegister) {
  TVQPParser parser;
  TempTable file("REG=300; COMMAND=2\nREG=-1; COMMAND=-5; SUBIDX=-7; RANK=-2147483648\n");
  ASSERT_TRUE(parser.LoadTable(file.Path()));
  std::vector<Entry> table2 = Table(parser, 2);
  ASSERT_EQ(table2.size(), 256u);
  EXPECT_EQ(table2[255], kDefault);
  EXPECT_EQ(Table(parser, 0), (std::vector<Entry>{{-7, -2147483648.0L, "ASIS"}}));
}

TEST(LoadTable, CommandOf127OrMoreNamesNoTableAndIsPassedOver) {
  TVQPParser parser;
  TempTable file("COMMAND=127; REG=1\nCOMMAND=1000; REG=2\nCOMMAND=126; REG=0; MASK=LAST\n");
  ASSERT_TRUE(parser.LoadTable(file.Path()));
  EXPECT_EQ(FilledTables(parser), 1);
  EXPECT_EQ(Table(parser, 126), (std::vector<Entry>{{1, 1.0L, "LAST"}}));
}

TEST(LoadTable, LaterLinesOverwriteAndDefaultsStay) {
  TVQPParser parser;
  TempTable file("COMMAND=3; REG=9; SUBIDX=9\nCOMMAND=3; REG=2; RANK=2\nCOMMAND=3; REG=9; MASK=X\n");
  ASSERT_TRUE(parser.LoadTable(file.Path()));
  std::vector<Entry> expected(10, kDefault);
  expected[2] = {1, 2.0L, "ASIS"};
  expected[9] = {1, 1.0L, "X"};
  EXPECT_EQ(Table(parser, 3), expected);
}

TEST(LoadTable, ItemRules) {
  struct Case {
    std::string line;
    int command;
    std::vector<Entry> table;
  };
  const Case cases[] = {
      // Blanks anywhere inside an item go; the line is upper-cased (letters a to z only).
      {"mask = as is", 0, {{1, 1.0L, "ASIS"}}},
      {"mask=\xE0\xE1z", 0, {{1, 1.0L, "\xE0\xE1Z"}}},
      {"  Com mand = 1 2 ; reg=1", 12, {kDefault, kDefault}},
      // The later of two items with one key counts.
      {"REG=1;REG=0;SUBIDX=5;SUBIDX=6", 0, {{6, 1.0L, "ASIS"}}},
      // Hexadecimal after "$", "X" or "0X", and a sign.
      {"COMMAND=$A;REG=0x2;SUBIDX=x10;RANK=+3", 10, {kDefault, kDefault, {16, 3.0L, "ASIS"}}},
      // Items without "=" and unknown keys are ignored, but the line still stores its entry.
      {"COMMAND 7; REG 3", 0, {kDefault}},
      {"COLOR=RED;;=5;MASK", 0, {kDefault}},
      {"MASK=A=B;REG=1", 0, {kDefault, {1, 1.0L, "A=B"}}},
      {"MASK=", 0, {{1, 1.0L, ""}}},
      // Comments between braces and "(*" "*)" on one line, and from "//" on.
      {"REG{=9}=2 (* COMMAND=5 *) // COMMAND=6", 0, {kDefault, kDefault, kDefault}},
      // A comment that spans lines is not removed: its text is read as items.
      {"COMMAND=4 ; { x", 4, {kDefault}},
      {"{ COMMAND=4", 0, {kDefault}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TVQPParser parser;
    TempTable file(c.line + "\r\n");
    ASSERT_TRUE(parser.LoadTable(file.Path()));
    EXPECT_EQ(Table(parser, c.command), c.table);
    EXPECT_EQ(FilledTables(parser), 1);
  }
}

TEST(LoadTable, CommentAcrossLinesIsReadAsItems) {
  TVQPParser parser;
  TempTable file("COMMAND=5; { first\nsecond } REG=1\n");
  ASSERT_TRUE(parser.LoadTable(file.Path()));
  EXPECT_EQ(Table(parser, 5), std::vector<Entry>{kDefault});
  // "SECOND}REG" is no key: the line stores the defaults into table 0, register 0.
  EXPECT_EQ(Table(parser, 0), std::vector<Entry>{kDefault});
}

TEST(LoadTable, FailureKeepsTheLinesBeforeIt) {
  const char* badLines[] = {"RANK=1.5", "REG=x", "COMMAND=", "SUBIDX=2147483648", "REG=5 5x", "RANK=$", "REG=1=2"};
  for (const char* bad : badLines) {
    SCOPED_TRACE(bad);
    TVQPParser parser;
    TempTable good("COMMAND=9;REG=0\n", "good.rtb");
    ASSERT_TRUE(parser.LoadTable(good.Path()));
    TempTable file(std::string("COMMAND=1;REG=1\nCOMMAND=2;REG=0\nCOMMAND=3;") + bad + "\nCOMMAND=4\n", "bad.rtb");
    EXPECT_FALSE(parser.LoadTable(file.Path()));
    EXPECT_EQ(Table(parser, 1).size(), 2u);
    EXPECT_EQ(Table(parser, 2).size(), 1u);
    EXPECT_EQ(Table(parser, 3).size(), 0u);
    EXPECT_EQ(Table(parser, 4).size(), 0u);
    EXPECT_EQ(Table(parser, 9).size(), 0u);  // emptied before the reading
    EXPECT_EQ(parser.TableFileName(), "good.rtb");
  }
}

// Names under which no table file can be read, each tried after a good table
// was loaded: the load fails and the tables and the file name stay.
// Only a regular file is read (FIFOs and devices: tests/link/InputFiles_threads_test.cpp).
TEST(LoadTable, MissingFileOrFolderChangesNothing) {
  TempTable good("COMMAND=9;REG=0\n", "good.rtb");
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"missing file", good.Dir() + "/missing.rtb"},
      {"empty name", ""},
      {"folder", good.Dir()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVQPParser parser;
    ASSERT_TRUE(parser.LoadTable(good.Path()));
    EXPECT_FALSE(parser.LoadTable(c.path));
    EXPECT_EQ(Table(parser, 9).size(), 1u);
    EXPECT_EQ(parser.TableFileName(), "good.rtb");
  }
}

TEST(LoadTable, NameWithoutFolderAndLastLineWithoutEnd) {
  TVQPParser parser;
  TempTable file("COMMAND=1;REG=0;MASK=END", "dev.table.rtb");
  ASSERT_TRUE(parser.LoadTable(file.Path()));
  EXPECT_EQ(parser.TableFileName(), "dev.table.rtb");
  EXPECT_EQ(Table(parser, 1), (std::vector<Entry>{{1, 1.0L, "END"}}));
}

TEST(LoadTable, DecodesDoNotUseTheTables) {
  TVQPParser parser;
  TempTable file("COMMAND=7;REG=5;MASK=HEX\n");
  bool ok = false;
  std::string before;
  std::string after;
  parser.DecodePacket("0A0B0C.1A2B3C.07.05.0000 - 05 01 00", ok, before);
  ASSERT_TRUE(parser.LoadTable(file.Path()));
  parser.DecodePacket("0A0B0C.1A2B3C.07.05.0000 - 05 01 00", ok, after);
  EXPECT_EQ(before, after);
}

}  // namespace
