// The Slave table store: the grid's editing rules, the ".smt" file both ways,
// the search and answer of the responder, and readers on other threads while
// the table changes.
#include "SlaveTable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

using TRows = std::vector<std::pair<std::string, std::string>>;

// Flattens the table into request and answer pairs, read from Rows() at the time of the call, so
// one EXPECT_EQ compares a whole table and prints both sides on a mismatch.
TRows Cells(const TSlaveTable& table) {
  TRows out;
  for (const TSlaveRow& row : table.Rows()) out.emplace_back(row.Request, row.Answer);
  return out;
}

// Sets exact rows through a single Replace call rather than cell edits, so a test starts from a
// known state. The threads test also calls it to reset the table while a reader is running.
void Fill(TSlaveTable& table, const TRows& rows) {
  std::vector<TSlaveRow> list;
  for (const auto& [request, answer] : rows) list.emplace_back(request, answer);
  table.Replace(list);
}

// A text that does not parse is reported with the text itself, but the default packet is still
// returned so the test runs on to its own checks.
TVQPPacket Packet(const std::string& text) {
  TVQPPacket p;
  EXPECT_TRUE(TextToPacket(text, p)) << text;
  return p;
}

// A request and its answer in the text form FormatPacket gives, trailing blank included. The
// answer has the request's two addresses swapped. BuildResponse output is compared with kAns
// character for character, so kAns has to stay in exactly that form.
const std::string kReq = "010203.0A0B0C.06.01.0100 - 05 ";
const std::string kAns = "0A0B0C.010203.07.01.0200 - 05 2A ";

}  // namespace

// ---- Editing rules ------------------------------------------------------------------

TEST(SlaveTable, StartsWithOneEmptyRow) {
  // A new table is never empty: it holds one row with two empty cells, the row the grid types
  // into.
  TSlaveTable table;
  EXPECT_EQ(Cells(table), (TRows{{"", ""}}));
}

// Each case fills a fresh table, applies one edit and compares the whole table. As the cases use
// it, SetCell takes the column first (0 request, 1 answer), then the row, then the text.
TEST(SlaveTable, EditingRules) {
  struct Case {
    const char* name;
    TRows before;
    std::function<void(TSlaveTable&)> edit;
    TRows after;
  };
  const Case cases[] = {
      {"add at row 2 of 3", {{"1", "a"}, {"2", "b"}, {"3", "c"}}, [](TSlaveTable& t) { t.InsertRow(1); },
       {{"1", "a"}, {"", ""}, {"2", "b"}, {"3", "c"}}},
      {"add at the last row", {{"1", "a"}}, [](TSlaveTable& t) { t.InsertRow(0); }, {{"", ""}, {"1", "a"}}},
      {"delete the only row empties it", {{"1", "a"}}, [](TSlaveTable& t) { EXPECT_FALSE(t.DeleteRow(0)); },
       {{"", ""}}},
      {"delete row 2 of 3", {{"1", "a"}, {"2", "b"}, {"3", "c"}},
       [](TSlaveTable& t) { EXPECT_TRUE(t.DeleteRow(1)); }, {{"1", "a"}, {"3", "c"}}},
      {"delete the last of 2", {{"1", "a"}, {"2", "b"}}, [](TSlaveTable& t) { EXPECT_TRUE(t.DeleteRow(1)); },
       {{"1", "a"}}},
      {"delete outside", {{"1", "a"}}, [](TSlaveTable& t) { EXPECT_FALSE(t.DeleteRow(5)); }, {{"1", "a"}}},
      {"typing into the last row adds one", {{"1", "a"}},
       [](TSlaveTable& t) {
         // Row 0 is the last row and now has text, so KeepEmptyRowBelow appends an empty row and
         // returns true.
         t.SetCell(1, 0, "x");
         EXPECT_TRUE(t.KeepEmptyRowBelow(0));
       },
       {{"1", "x"}, {"", ""}}},
      {"typing into another row adds none", {{"1", "a"}, {"", ""}},
       [](TSlaveTable& t) {
         // Row 0 is not the last row, because the empty row 1 follows it, so nothing is added.
         t.SetCell(0, 0, "2");
         EXPECT_FALSE(t.KeepEmptyRowBelow(0));
       },
       {{"2", "a"}, {"", ""}}},
      {"emptying the last row adds none and removes none", {{"1", "a"}, {"x", ""}},
       [](TSlaveTable& t) {
         // Clearing the last row's request leaves an empty last row. That is already the row the
         // grid needs, so nothing is added and nothing is removed.
         t.SetCell(0, 1, "");
         EXPECT_FALSE(t.KeepEmptyRowBelow(1));
       },
       {{"1", "a"}, {"", ""}}},
      {"cells kept as typed", {{"", ""}}, [](TSlaveTable& t) { t.SetCell(0, 0, "  zz \t"); }, {{"  zz \t", ""}}},
      {"line breaks become blanks", {{"1", "a"}},
       [](TSlaveTable& t) {
         // Each CR and each LF becomes one blank: "\r\n" inside the answer gives two blanks, and
         // "\n1\r" gives " 1 ". Other blanks and tabs are kept as typed.
         t.SetCell(1, 0, "ANS(01 AA AA)\r\nREQ(02)");
         t.SetCell(0, 0, "\n1\r");
       },
       {{" 1 ", "ANS(01 AA AA)  REQ(02)"}}},
      {"cell outside is ignored", {{"", ""}}, [](TSlaveTable& t) { t.SetCell(2, 0, "z"); t.SetCell(0, 3, "z"); },
       {{"", ""}}},
  };
  // A new table for every case, so no case starts from another case's edits.
  for (const Case& c : cases) {
    TSlaveTable table;
    Fill(table, c.before);
    c.edit(table);
    EXPECT_EQ(Cells(table), c.after) << c.name;
  }
}

// A snapshot taken before the edits still shows one row with the old answer. Only the later
// snapshot shows the inserted row, so a reader holding a snapshot never sees a half-made change.
TEST(SlaveTable, EditsMakeNewSnapshotsAndLeaveOldOnesAlone) {
  TSlaveTable table;
  Fill(table, {{kReq, kAns}});
  const auto before = table.Snapshot();
  table.SetCell(1, 0, "changed");
  table.InsertRow(0);
  EXPECT_EQ((*before)[0]->Answer, kAns);
  EXPECT_EQ(before->size(), 1u);
  EXPECT_EQ(table.Snapshot()->size(), 2u);
}

// ---- Search and answer ----------------------------------------------------------------

TEST(SlaveTable, FirstMatchWins) {
  // Rows 1 and 4 (from 0) both hold kReq, and the search returns 1, the first. The unreadable
  // "junk" row and the empty row are passed over without ending the search. A request with no data
  // matches its own row, 3.
  TSlaveTable table;
  Fill(table, {{"junk", "x"}, {kReq, "row 2"}, {"", ""}, {"010203.0A0B0C.06.01.0000 - ", "row 4"}, {kReq, "row 5"}});
  const auto rows = table.Snapshot();
  EXPECT_EQ(FindRequestRow(*rows, Packet(kReq)), 1);
  EXPECT_EQ(FindRequestRow(*rows, Packet("010203.0A0B0C.06.01.0000 - ")), 3);
}

// Matching compares parsed packets, not texts. A different source address, a shorter length, or
// longer data each gives -1, while lower-case hex parses to the same packet and still finds row 0.
TEST(SlaveTable, RequestsMustMatchExactly) {
  TSlaveTable table;
  Fill(table, {{kReq, kAns}});
  const auto rows = table.Snapshot();
  EXPECT_EQ(FindRequestRow(*rows, Packet(kReq)), 0);
  // Source address, length, data and letter case of the text.
  EXPECT_EQ(FindRequestRow(*rows, Packet("010203.0A0B0D.06.01.0100 - 05 ")), -1);
  EXPECT_EQ(FindRequestRow(*rows, Packet("010203.0A0B0C.06.01.0000 - ")), -1);
  EXPECT_EQ(FindRequestRow(*rows, Packet("010203.0A0B0C.06.01.0200 - 05 00 ")), -1);
  EXPECT_EQ(FindRequestRow(*rows, Packet("010203.0a0b0c.06.01.0100 - 05 ")), 0);
}

// Empty or blank request cells never turn into a packet, so a default-constructed packet finds
// only the row whose text parses to an all-zero header, index 2, and finds nothing once that row
// is gone.
TEST(SlaveTable, EmptyRowNeverMatchesTheZeroPacket) {
  TSlaveTable table;
  Fill(table, {{"", kAns}, {"   ", kAns}, {"000000.000000.00.00.0000 - ", "zero"}});
  const auto rows = table.Snapshot();
  EXPECT_EQ(FindRequestRow(*rows, TVQPPacket{}), 2);
  Fill(table, {{"", kAns}});
  EXPECT_EQ(FindRequestRow(*table.Snapshot(), TVQPPacket{}), -1);
}

// A response is built only from a row that exists and whose answer parses. Row 0 gives back kAns
// exactly; an empty answer (row 1), text that is not a packet (row 2), row 3 past the end and row
// -1 all return false.
TEST(SlaveTable, BuildResponse) {
  TSlaveTable table;
  Fill(table, {{kReq, kAns}, {kReq, ""}, {kReq, "not a packet"}});
  const auto rows = table.Snapshot();
  TVQPPacket answer;
  ASSERT_TRUE(BuildResponse(*rows, 0, answer));
  EXPECT_EQ(FormatPacket(answer), kAns);
  EXPECT_FALSE(BuildResponse(*rows, 1, answer));
  EXPECT_FALSE(BuildResponse(*rows, 2, answer));
  EXPECT_FALSE(BuildResponse(*rows, 3, answer));
  EXPECT_FALSE(BuildResponse(*rows, -1, answer));
}

// A received packet whose DataLength is outside its buffer (5000, or -1) matches no row, even
// though every other field equals kReq.
TEST(SlaveTable, BrokenReceivedLengthMatchesNothing) {
  TSlaveTable table;
  Fill(table, {{kReq, kAns}});
  TVQPPacket p = Packet(kReq);
  p.DataLength = 5000;
  EXPECT_EQ(FindRequestRow(*table.Snapshot(), p), -1);
  p.DataLength = -1;
  EXPECT_EQ(FindRequestRow(*table.Snapshot(), p), -1);
}

// ---- The file ----------------------------------------------------------------------------

TEST(SlaveTableFile, Loading) {
  // As the cases show, the request is the text between '<' and '>', and the answer is the text
  // between '[' and ']'. A line without both markers uses the whole line for the missing cell.
  // Empty lines make no row, except a final empty line, which leaves one empty row at the end. An
  // empty file gives the single empty row.
  struct Case {
    const char* name;
    std::string bytes;
    TRows rows;
  };
  const Case cases[] = {
      {"one pair", "<a> [b]\r\n", {{"a", "b"}}},
      {"no final line end", "<a> [b]", {{"a", "b"}}},
      {"empty line at the end leaves an empty row", "<a> [b]\r\n\r\n", {{"a", "b"}, {"", ""}}},
      {"empty lines between make no rows", "<a> [b]\r\n\r\n\r\n<c> [d]\r\n", {{"a", "b"}, {"c", "d"}}},
      {"leading empty lines", "\r\n\r\n<a> [b]\r\n", {{"a", "b"}}},
      {"LF alone ends a line too", "<a> [b]\n<c> [d]\n", {{"a", "b"}, {"c", "d"}}},
      {"only the request between markers", "<abc>\r\n", {{"abc", "<abc>"}}},
      {"no markers", "plain line\r\n", {{"plain line", "plain line"}}},
      {"blanks alone", "   \r\n", {{"   ", "   "}}},
      {"text outside the markers", "x<a>y [b] z\r\n", {{"a", "b"}}},
      {"empty row written", "<a> [b]\r\n<> []\r\n", {{"a", "b"}, {"", ""}}},
      {"empty file", "", {{"", ""}}},
      {"Cyrillic bytes kept", "<\xCF\xF0> [\xEE]\r\n", {{"\xCF\xF0", "\xEE"}}},
      {"a CR inside a line becomes a blank", "<a\rb> [\rc\r]\r\n<d> [e]\r\r\n", {{"a b", " c "}, {"d", "e"}}},
  };
  // Every case rewrites the same file and loads it into a table that already holds two rows, so a
  // load that appended instead of replacing would show.
  TempFolder folder("vqpt-slave-table");
  for (const Case& c : cases) {
    const std::string file = folder.File("t.smt");
    ASSERT_TRUE(WriteFileBytes(file, c.bytes));
    TSlaveTable table;
    Fill(table, {{"old", "old"}, {"old2", "old2"}});
    EXPECT_TRUE(LoadSlaveTable(file, table)) << c.name;
    EXPECT_EQ(Cells(table), c.rows) << c.name;
  }
}

// Each name must fail with the errno given next to it, and must leave the table's row untouched.
// The callback passed as the fourth argument must not run either, since it marks the point where
// the rows would be replaced.
TEST(SlaveTableFile, WhatIsNotARegularFileChangesNothing) {
  TempFolder folder("vqpt-slave-table");
  // A named pipe: a path that exists but is not a regular file, which must give EINVAL.
  ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
  fs::create_directory(folder.File("dir"));
  // Two links pointing at each other, so resolving loop1 fails with ELOOP.
  fs::create_symlink(folder.File("loop2"), folder.File("loop1"));
  fs::create_symlink(folder.File("loop1"), folder.File("loop2"));
  const std::pair<std::string, int> cases[] = {
      {folder.File("missing.smt"), ENOENT}, {folder.File("fifo"), EINVAL}, {folder.File("dir"), EISDIR},
      {std::string("/dev/null"), EINVAL},    {std::string(), ENOENT},       {folder.File("loop1"), ELOOP},
  };
  for (const auto& [name, expected] : cases) {
    TSlaveTable table;
    Fill(table, {{"keep", "me"}});
    int error = 0;
    bool replacing = false;
    EXPECT_FALSE(LoadSlaveTable(name, table, error, [&] { replacing = true; })) << name;
    EXPECT_EQ(error, expected) << name << " says why";
    EXPECT_FALSE(replacing) << name;
    EXPECT_EQ(Cells(table), (TRows{{"keep", "me"}})) << name;
  }
}

// Saving and loading back gives identical rows for a trailing empty row, a lone empty row, blanks
// at both ends of a cell, non-ASCII bytes and an empty answer.
TEST(SlaveTableFile, RoundTrips) {
  const TRows tables[] = {
      {{kReq, kAns}, {"", ""}},
      {{kReq, kAns}},
      {{"", ""}},
      {{" a ", " b "}, {"\xCF\xF0\xE8", "x"}, {kReq, ""}},
  };
  TempFolder folder("vqpt-slave-table");
  for (const TRows& rows : tables) {
    TSlaveTable table;
    Fill(table, rows);
    const std::string file = folder.File("round.smt");
    ASSERT_TRUE(SaveSlaveTable(file, table));
    TSlaveTable back;
    ASSERT_TRUE(LoadSlaveTable(file, back));
    EXPECT_EQ(Cells(back), rows);
  }
}

// Line breaks given to a cell (pasted into an editor) are blanks in it, so a
// table saves one line per row and loads back as the same rows; the request
// with a blank for its line break still reads as its packet.
TEST(SlaveTableFile, LineBreaksNeverSplitARow) {
  // Replace turns line breaks into blanks as SetCell does, so kReq plus "\r\n" is stored as kReq
  // plus two blanks. That text still parses as the packet and finds row 0.
  TSlaveTable table;
  Fill(table, {{kReq + "\r\n", "ANS(01 AA AA)\r\nREQ(02)"}, {"x", "y\n"}, {"\r", "\n\n"}});
  const TRows rows{{kReq + "  ", "ANS(01 AA AA)  REQ(02)"}, {"x", "y "}, {" ", "  "}};
  EXPECT_EQ(Cells(table), rows);
  EXPECT_EQ(FindRequestRow(*table.Snapshot(), Packet(kReq)), 0);
  TempFolder folder("vqpt-slave-table");
  const std::string file = folder.File("breaks.smt");
  ASSERT_TRUE(SaveSlaveTable(file, table));
  std::string lines;
  for (const auto& [request, answer] : rows) lines += "<" + request + "> [" + answer + "]\r\n";
  EXPECT_EQ(ReadFileBytes(file), lines);
  TSlaveTable back;
  ASSERT_TRUE(LoadSlaveTable(file, back));
  EXPECT_EQ(Cells(back), rows);
}

// A request megabytes long (no packet text: it matches nothing) is read,
// kept and written back byte for byte; a view takes a part of it without the
// rest.
TEST(SlaveTableFile, RequestMegabytesLongRoundTripsWhole) {
  // The loop stops once the text reaches 5 MiB (5 << 20 = 5242880 bytes). No piece forms a valid
  // packet text, so the row can never match.
  std::string huge;
  for (std::size_t i = 0; huge.size() < (std::size_t{5} << 20); ++i) huge += (i % 5 == 0) ? "\xC4. " : "0A-";
  // The huge text appears once as a request and once as an answer, so both cells are shown to
  // survive the load and the save.
  const std::string bytes = "<" + huge + "> [" + kAns + "]\r\n<" + kReq + "> [" + huge + "]\r\n";
  TempFolder folder("vqpt-slave-table");
  ASSERT_TRUE(WriteFileBytes(folder.File("huge.smt"), bytes));
  TSlaveTable table;
  ASSERT_TRUE(LoadSlaveTable(folder.File("huge.smt"), table));
  EXPECT_EQ(Cells(table), (TRows{{huge, kAns}, {kReq, huge}}));
  std::size_t length = 0;
  // CellPart returns at most the given number of leading bytes of a cell and sets length to the
  // cell's full size. A limit larger than the cell returns the whole cell; a cell outside the
  // table returns "" with length 0.
  EXPECT_EQ(table.CellPart(0, 0, 7, length), huge.substr(0, 7));
  EXPECT_EQ(length, huge.size());
  EXPECT_EQ(table.CellPart(1, 1, 1 << 30, length), huge);
  EXPECT_EQ(table.CellPart(1, 2, 7, length), "");
  EXPECT_EQ(length, 0u);

  // The huge request is no packet text; the row below it still answers.
  const auto rows = table.Snapshot();
  // The huge request is flagged as no packet text, yet the search goes on past it and still finds
  // row 1.
  EXPECT_FALSE((*rows)[0]->RequestValid);
  EXPECT_EQ(FindRequestRow(*rows, Packet(kReq)), 1);

  // Saving writes back the very bytes that were loaded, both huge cells included.
  ASSERT_TRUE(SaveSlaveTable(folder.File("back.smt"), table));
  EXPECT_EQ(ReadFileBytes(folder.File("back.smt")), bytes);
}

// Each row is saved as "<request> [answer]" followed by CRLF, and the empty row as "<> []". The
// folder holds only the saved file afterwards, so no temporary file is left beside it.
TEST(SlaveTableFile, SavedBytes) {
  TempFolder folder("vqpt-slave-table");
  TSlaveTable table;
  Fill(table, {{kReq, kAns}, {"", ""}});
  ASSERT_TRUE(SaveSlaveTable(folder.File("a.smt"), table));
  EXPECT_EQ(ReadFileBytes(folder.File("a.smt")), "<" + kReq + "> [" + kAns + "]\r\n<> []\r\n");
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

// The old file is longer than the new contents. The result holds only the new line, so no old
// bytes remain past it, and the permission bits 0640 survive the save.
TEST(SlaveTableFile, SaveReplacesAndKeepsTheFilesMode) {
  TempFolder folder("vqpt-slave-table");
  const std::string file = folder.File("a.smt");
  ASSERT_TRUE(WriteFileBytes(file, "old contents that are longer than the new ones\r\n"));
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  TSlaveTable table;
  Fill(table, {{"r", "a"}});
  ASSERT_TRUE(SaveSlaveTable(file, table));
  EXPECT_EQ(ReadFileBytes(file), "<r> [a]\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// The folder is made read-only (0500) so the save cannot write there, and it is made writable
// again before the checks so the temporary folder can be removed.
TEST(SlaveTableFile, FailedSaveLeavesThePreviousFile) {
  TempFolder folder("vqpt-slave-table");
  const std::string sub = folder.File("ro");
  fs::create_directory(sub);
  const std::string file = sub + "/a.smt";
  ASSERT_TRUE(WriteFileBytes(file, "<keep> [me]\r\n"));
  ASSERT_EQ(::chmod(sub.c_str(), 0500), 0);
  TSlaveTable table;
  Fill(table, {{"new", "rows"}});
  const bool saved = SaveSlaveTable(file, table);
  ::chmod(sub.c_str(), 0700);
  // Root is not stopped by the read-only folder, so the failure is only checked for other users.
  if (::geteuid() != 0) {  // root writes anywhere
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFileBytes(file), "<keep> [me]\r\n");
  }
  // A folder as the target, and a missing folder.
  EXPECT_FALSE(SaveSlaveTable(folder.Path(), table));
  EXPECT_FALSE(SaveSlaveTable(folder.File("nowhere/a.smt"), table));
  EXPECT_FALSE(SaveSlaveTable("", table));
}

// Each failed save must report its errno and leave the old file as it was. A successful save must
// set the error to 0, even after a failure had set it.
TEST(SlaveTableFile, FailedSaveGivesTheReasonAndKeepsTheOldFile) {
  TempFolder folder("vqpt-slave-table");
  const std::string file = folder.File("a.smt");
  ASSERT_TRUE(WriteFileBytes(file, "<keep> [me]\r\n"));
  TSlaveTable table;
  Fill(table, {{kReq, kAns}, {kReq, kAns}});
  int error = 0;
  {
    // The disk fills up in the middle of the first row.
    TFileSizeLimit limit(16);
    // TFileSizeLimit caps file size for its scope. With a cap of 16 bytes, the save fails partway
    // through the first row, whose line is longer than 16 bytes.
    ASSERT_TRUE(limit.Active());
    EXPECT_FALSE(SaveSlaveTable(file, table, error));
  }
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(ReadFileBytes(file), "<keep> [me]\r\n");
  // Besides the untouched old file, the folder holds nothing left over from the failed write.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);

  EXPECT_FALSE(SaveSlaveTable(folder.Path(), table, error));
  EXPECT_EQ(error, EISDIR);
  // A regular file used as a folder gives ENOTDIR.
  EXPECT_FALSE(SaveSlaveTable(file + "/b.smt", table, error));
  EXPECT_EQ(error, ENOTDIR);
  ASSERT_TRUE(SaveSlaveTable(file, table, error));
  EXPECT_EQ(error, 0);
  // SlaveTableLine gives a row's line without the line end, and a save is exactly one such line
  // plus CRLF for each row.
  const std::string line = SlaveTableLine(TSlaveRow(kReq, kAns)) + "\r\n";
  EXPECT_EQ(ReadFileBytes(file), line + line);
}

// Saving to a named pipe fails, and the path is still a pipe afterwards, not replaced by a regular
// file.
TEST(SlaveTableFile, TargetThatIsNotARegularFileIsRefused) {
  TempFolder folder("vqpt-slave-table");
  ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
  TSlaveTable table;
  EXPECT_FALSE(SaveSlaveTable(folder.File("fifo"), table));
  struct stat info {};
  ASSERT_EQ(::stat(folder.File("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Saving through a symbolic link writes the file it points to and leaves the link itself as a
// link.
TEST(SlaveTableFile, SaveThroughALinkKeepsTheLink) {
  TempFolder folder("vqpt-slave-table");
  const std::string real = folder.File("real.smt");
  ASSERT_TRUE(WriteFileBytes(real, ""));
  fs::create_symlink(real, folder.File("link.smt"));
  TSlaveTable table;
  Fill(table, {{"a", "b"}});
  ASSERT_TRUE(SaveSlaveTable(folder.File("link.smt"), table));
  EXPECT_TRUE(fs::is_symlink(folder.File("link.smt")));
  EXPECT_EQ(ReadFileBytes(real), "<a> [b]\r\n");
}

// ---- Two threads --------------------------------------------------------------------------

TEST(SlaveTableThreads, ReaderSeesWholeStatesWhileTheTableChanges) {
  // The reader thread sees the table only through snapshots. Each match it finds is answered from
  // the same snapshot, so a snapshot mixing two states would show as an answer other than kAns.
  TSlaveTable table;
  Fill(table, {{kReq, kAns}});
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::thread reader([&] {
    const TVQPPacket received = Packet(kReq);
    while (!stop.load()) {
      const auto rows = table.Snapshot();
      const std::int32_t row = FindRequestRow(*rows, received);
      if (row >= 0) {
        TVQPPacket answer;
        if (BuildResponse(*rows, row, answer)) {
          EXPECT_EQ(FormatPacket(answer), kAns);
          ++found;
        }
      }
    }
  });
  // A new row 0 is made on every pass. Odd passes put kReq and kAns into it, even passes put "x"
  // and "y". Between the two SetCell calls, row 0 holds a request with no answer yet, which
  // BuildResponse refuses, so that state is never counted.
  for (int i = 0; i < 2000; ++i) {
    table.InsertRow(0);
    table.SetCell(0, 0, i % 2 ? kReq : "x");
    table.SetCell(1, 0, i % 2 ? kAns : "y");
    table.KeepEmptyRowBelow(table.RowCount() - 1);
    // Keeps the table at no more than 20 rows. Every 100 passes, Fill resets it to a single
    // matching row.
    if (table.RowCount() > 20) table.DeleteRow(0);
    if (i % 100 == 0) Fill(table, {{kReq, kAns}});
  }
  // On a busy machine the changes may all be over before the reader first
  // runs: it must still find the request in the state that stays.
  Fill(table, {{kReq, kAns}});
  // Waits up to 10 seconds for a first match, then stops the reader and joins it before the table
  // goes out of scope.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (found.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_GT(found.load(), 0);
}
