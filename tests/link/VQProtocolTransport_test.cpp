/*
 * Tests for TVQProtocolTransport, which writes request frames to a serial channel, reads answer
 * frames back, and logs each exchange. Each sent or received packet becomes a raw text line and,
 * when analysing is on, a decoded line from the parser. Lines go into bounded TTerminalLines lists
 * and, while LogToFile is on, are appended with CR LF to two log files. Some tests run without a
 * port or with a dead one. Most run the transport against a scripted DeviceSimulator on a
 * pseudo-terminal, and the expected decoded lines come from the same parser the transport uses.
 * The first tests check the list rules the transport relies on.
 */
#include "VQProtocolTransport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "COMPortChannel.h"
#include "DeviceSimulator.h"
#include "FileBytes.h"
#include "ItemTexts.h"
#include "PacketBuilder.h"
#include "ParamList.h"
#include "PtyPair.h"
#include "RaisedMessage.h"
#include "TempFolder.h"
#include "TerminalList.h"
#include "TransportOnPty.h"
#include "VQPParser.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

// Byte copies of the test device and program identifiers, in the vector form
// DeviceSimulator::BuildFrame takes for its source and destination.
const Bytes kDst(kTestDevice.begin(), kTestDevice.end());
const Bytes kSrc(kTestProgram.begin(), kTestProgram.end());

// The 19-byte frame of an RD request with one data byte 05, written out by hand.
const Bytes kRdFrame = {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x06, 0x01, 0x01, 0x00,
                        0x20, 0xF1, 0x89, 0x11, 0x05, 0x05, 0x00, 0x00, 0x00};
// The same request as kRdFrame in the text form that FormatPacket gives; the raw list shows it
// after "-> ".
const char* const kRdText = "010203.0A0B0C.06.01.0100 - 05 ";
// The 14-byte frame of a PING without data.
const Bytes kPingFrame = {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x04, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x89, 0x11};

// Scripted answers of the device.
SimAnswer Plain(Bytes bytes, int delayMs = 0) {
  // Every other SimAnswer field keeps its default, so the device sends the bytes once, whole and
  // unchanged, after delayMs.
  SimAnswer a;
  a.Bytes = std::move(bytes);
  a.DelayMs = delayMs;
  return a;
}

SimAnswer DoubledAnswer(Bytes bytes) {
  // The device sends the bytes twice in one go: the TwoFramesInOneRead case expects both copies in
  // a single read.
  SimAnswer a = Plain(std::move(bytes));
  a.Doubled = true;
  return a;
}

SimAnswer CorruptAnswer(Bytes bytes, int index) {
  // The byte at index is inverted on the way out; the matching expected dump is Corrupted(bytes,
  // index).
  SimAnswer a = Plain(std::move(bytes));
  a.CorruptByte = index;
  return a;
}

SimAnswer SplitAnswer(Bytes bytes, std::size_t firstPiece, int gapMs) {
  // The first firstPiece bytes go out, then a pause of gapMs, then the rest; the SplitByAGap case
  // expects the two parts as two separate reads.
  SimAnswer a = Plain(std::move(bytes));
  a.Pieces = {firstPiece};
  a.GapMs = gapMs;
  return a;
}

// Formats bytes as the transport's "Missing format" dump does: two uppercase hex digits and a
// space per byte, so {0x01, 0xAB} gives "01 AB " with a trailing space, and no bytes give "".
std::string HexDump(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
    s += ' ';
  }
  return s;
}

// ---- Terminal lines ---------------------------------------------------------------

struct PlanCase {
  // Input: lines already held, lines being added, and the list's limit.
  std::size_t count, adding, max;
  // Expected plan: old lines dropped from the front, new lines dropped from the front of the
  // batch, and new lines kept.
  std::size_t removed, skipped, added;
};

class TerminalPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(TerminalPlan, FollowsTheLineByLineRule) {
  const PlanCase& c = GetParam();
  // PlanAppend is static and only computes; it does not need a list.
  const TTerminalAppendPlan plan = TTerminalList::PlanAppend(c.count, c.adding, c.max);
  EXPECT_EQ(plan.Removed, c.removed);
  EXPECT_EQ(plan.Skipped, c.skipped);
  EXPECT_EQ(plan.Added, c.added);

  // The plan must agree with adding the lines one by one.
  TTerminalLines lines(c.max);
  for (std::size_t i = 0; i < c.count; ++i) lines.Add("old" + std::to_string(i), false);
  // A list cannot hold more than its limit, so the line-by-line replay only runs when the starting
  // count fits; the last case, 9 lines above a limit of 5, is checked through the plan alone.
  if (c.count <= c.max) {
    ASSERT_EQ(lines.Count(), c.count);
    for (std::size_t i = 0; i < c.adding; ++i) lines.Add("new" + std::to_string(i), false);
    EXPECT_EQ(lines.Count(), c.count - c.removed + c.added);
    if (c.added > 0) {
      // The newest batch line is always kept when anything is added, so it ends up last.
      EXPECT_EQ(lines.Line(lines.Count() - 1), "new" + std::to_string(c.adding - 1));
    }
    if (c.count > c.removed) {
      // After dropping removed old lines, the first one left is the one numbered removed, for
      // example "old3" when three were dropped.
      EXPECT_EQ(lines.Line(0), "old" + std::to_string(c.removed));
    }
  }
}

// Worked cases: 8095 lines plus 5 is 8100, three over 8097, so three old lines go. With 3 lines,
// 10 added and a limit of 5, only the last 5 of the batch can stay, so 5 are skipped and all 3 old
// lines go.
INSTANTIATE_TEST_SUITE_P(
    Rule, TerminalPlan,
    ::testing::Values(PlanCase{0, 0, 8097, 0, 0, 0}, PlanCase{0, 5, 8097, 0, 0, 5},
                      PlanCase{8096, 1, 8097, 0, 0, 1},    // grows to 8097
                      PlanCase{8097, 1, 8097, 1, 0, 1},    // full: the oldest goes
                      PlanCase{8095, 5, 8097, 3, 0, 5},    // fills, then drops
                      PlanCase{3, 10, 5, 3, 5, 5},         // a batch longer than the room
                      PlanCase{0, 12, 5, 0, 7, 5},         // a batch longer than the limit
                      PlanCase{9, 2, 5, 2, 0, 2}));        // above a smaller limit: size kept

// A list made without a size uses 8097 as its limit. Reading index 8097, one past the end, gives
// an empty text rather than failing.
TEST(TerminalLines, KeepsAtMost8097LinesDroppingTheOldest) {
  TTerminalLines lines;
  EXPECT_EQ(lines.MaxLines(), 8097u);
  for (int i = 0; i < 8097; ++i) lines.Add("line " + std::to_string(i), false);
  EXPECT_EQ(lines.Count(), 8097u);
  EXPECT_EQ(lines.Line(0), "line 0");
  lines.Add("newest", false);
  EXPECT_EQ(lines.Count(), 8097u);
  EXPECT_EQ(lines.Line(0), "line 1");
  EXPECT_EQ(lines.Line(8096), "newest");
  EXPECT_EQ(lines.Line(8097), "");
  lines.Clear();
  EXPECT_EQ(lines.Count(), 0u);
  EXPECT_TRUE(lines.Lines().empty());
}

TEST(TerminalLines, BatchAppendMatchesLineByLineAndCanBeBracketed) {
  // A fixed seed keeps the 200 random rounds the same on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    // Limits run from 1 to 20, the starting fill from empty to full, and batches from 0 to 29
    // lines, so many batches are longer than the limit.
    const std::size_t max = 1 + random() % 20;
    const std::size_t start = random() % (max + 1);
    const std::size_t batch = random() % 30;
    // Three lists share the same start: one is fed line by line, one gets the batch whole, and one
    // has its removals made first.
    TTerminalLines single(max), whole(max), bracketed(max);
    std::vector<TTerminalLine> adding;
    for (std::size_t i = 0; i < start; ++i) {
      for (TTerminalLines* l : {&single, &whole, &bracketed}) l->Add("s" + std::to_string(i), false);
    }
    // The auto-scroll flag alternates within the batch, so the lines compared carry both flag
    // values.
    for (std::size_t i = 0; i < batch; ++i) adding.push_back({"b" + std::to_string(i), i % 2 == 0});
    for (const TTerminalLine& line : adding) single.Add(line.Text, line.AutoScroll);

    const TTerminalAppendPlan plan = whole.Append(adding);
    EXPECT_EQ(whole.Lines(), single.Lines());

    // A view model announces removals first, then the insert; the insert then removes nothing.
    const TTerminalAppendPlan planned = TTerminalList::PlanAppend(bracketed.Count(), adding.size(), max);
    EXPECT_EQ(planned.Removed, plan.Removed);
    // With the planned removals made in advance, the room left fits the batch, so the later Append
    // must report no removals of its own.
    bracketed.RemoveFirst(planned.Removed);
    const std::size_t before = bracketed.Count();
    const TTerminalAppendPlan second = bracketed.Append(adding);
    EXPECT_EQ(second.Removed, 0u);
    EXPECT_EQ(second.Added, planned.Added);
    EXPECT_EQ(bracketed.Count(), before + planned.Added);
    EXPECT_EQ(bracketed.Lines(), single.Lines());
  }
}

TEST(TerminalLines, AutoScrollBringsTheNewestLineIntoView) {
  TTerminalLines lines;
  // Ten lines fit in the view; auto-scroll keeps the newest line as the last one in view.
  lines.SetVisibleLines(10);
  for (int i = 0; i < 8; ++i) lines.Add("a", true);
  EXPECT_EQ(lines.TopIndex(), 0u) << "all lines are in view";
  for (int i = 0; i < 7; ++i) lines.Add("b", true);
  // 15 lines with 10 in view put the top at 15 - 10 = 5.
  EXPECT_EQ(lines.TopIndex(), 5u) << "15 lines, 10 in view: the newest is the last in view";
  EXPECT_TRUE(lines.LastAutoScroll());
  lines.SetTopIndex(2);
  lines.Add("c", false);
  // The new line is added without auto-scroll, so the top index set by hand stays at 2 although 16
  // lines are held.
  EXPECT_EQ(lines.TopIndex(), 2u) << "without auto-scroll the view stays";
  EXPECT_FALSE(lines.LastAutoScroll());
  lines.Add("d", true);
  // 17 lines with 10 in view: auto-scroll moves the top to 7.
  EXPECT_EQ(lines.TopIndex(), 7u);
  lines.SetTopIndex(1000);
  // The top index is clamped to the last line: with 17 lines, 1000 becomes 16.
  EXPECT_EQ(lines.TopIndex(), 16u) << "kept inside the list";
  lines.RemoveFirst(10);
  // Dropping 10 lines from the front shifts the top by the same amount, from 16 to 6, so the same
  // line stays at the top.
  EXPECT_EQ(lines.TopIndex(), 6u);
}

struct LinePartCase {
  const char* name;
  std::size_t index, first, count;
  std::size_t length;
  const char* expected;
};

class TerminalLinePart : public ::testing::TestWithParam<LinePartCase> {};

// A view reads the part of a long line it paints; every cut stays inside the line.
TEST_P(TerminalLinePart, GivesThatPartOfTheLine) {
  const LinePartCase& c = GetParam();
  TTerminalLines lines;
  lines.Add("0123456789", false);
  lines.Add("", false);
  EXPECT_EQ(lines.LineLength(c.index), c.length);
  EXPECT_EQ(lines.LinePart(c.index, c.first, c.count), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, TerminalLinePart,
    ::testing::Values(LinePartCase{"middle", 0, 3, 4, 10, "3456"}, LinePartCase{"whole", 0, 0, 10, 10, "0123456789"},
                      LinePartCase{"pastTheEnd", 0, 8, 100, 10, "89"}, LinePartCase{"startAtEnd", 0, 10, 5, 10, ""},
                      LinePartCase{"emptyLine", 1, 0, 5, 0, ""}, LinePartCase{"noSuchLine", 2, 0, 5, 0, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- Log files --------------------------------------------------------------------

TEST(TransportLogFile, AppendsLinesWithCrLfOnlyWhileLogToFileIsOn) {
  // TempFolder gives each test its own folder, so log files from one test cannot affect another.
  TempFolder folder("vqpt-transport");
  // A transport with no channel is enough here; AppendToFile touches only the file system.
  TVQProtocolTransport transport(nullptr);
  const std::string file = folder.File("VQPTest.trm");

  transport.AppendToFile(file, "off");
  EXPECT_FALSE(fs::exists(file)) << "with LogToFile off no file is created";

  transport.SetLogToFile(true);
  transport.AppendToFile(file, "first");
  // Each appended line ends with CR LF, whatever the platform's own line end is.
  EXPECT_EQ(ReadFileBytes(file), "first\r\n");
  // Russian text is compiled to Windows-1251 and must reach the file byte for byte.
  transport.AppendToFile(file, "Привет");
  // The expected bytes are single-byte characters, not UTF-8, so a conversion on the way to the
  // file would fail here.
  EXPECT_EQ(ReadFileBytes(file), "first\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n");

  transport.SetLogToFile(false);
  transport.AppendToFile(file, "dropped");
  EXPECT_EQ(ReadFileBytes(file), "first\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n");
}

TEST(TransportLogFile, KeepsWhatAnEarlierRunWrote) {
  TempFolder folder("vqpt-transport");
  const std::string file = folder.File("old.trm");
  // The earlier content ends in CR LF, as the transport's own lines do, so the file reads as whole
  // lines.
  ASSERT_TRUE(WriteFileBytes(file, "earlier run\r\n"));
  TVQProtocolTransport transport(nullptr);
  transport.SetLogToFile(true);
  transport.AppendToFile(file, "-> x");
  EXPECT_EQ(ReadFileBytes(file), "earlier run\r\n-> x\r\n");
}

// What the failure handler heard, in order.
struct LogFailures {
  // File name and errno of each report, in the order the handler was called.
  std::vector<std::pair<std::string, int>> heard;

  void Attach(TVQProtocolTransport& transport) {
    // The handler captures this, so the LogFailures object must be alive whenever the transport
    // may report.
    transport.SetLogFileFailureHandler([this](const std::string& file, int error) { heard.emplace_back(file, error); });
  }
};

struct FileErrorCase {
  const char* name;
  // An empty path is passed on as an empty file name rather than being joined to the folder.
  std::string path;  // relative to the temporary folder
  int error;
};

class TransportLogFileError : public ::testing::TestWithParam<FileErrorCase> {};

// A line that cannot be appended raises nothing: logging goes off, and the
// handler hears the file and the errno once, whatever lines follow, until
// logging is switched on again.
TEST_P(TransportLogFileError, SwitchesLoggingOffAndReportsOnce) {
  TempFolder folder("vqpt-transport");
  // Sets up the paths the cases need: a folder named sub, for EISDIR, and a plain file, for the
  // ENOTDIR case that puts a name under it.
  fs::create_directory(folder.File("sub"));
  ASSERT_TRUE(WriteFileBytes(folder.File("file"), "x"));
  TVQProtocolTransport transport(nullptr);
  LogFailures failures;
  failures.Attach(transport);
  transport.SetLogToFile(true);
  // The expected report names exactly this string, so the same path is built for the call and for
  // the check.
  const std::string path = GetParam().path.empty() ? "" : folder.File(GetParam().path);
  // The failing append must report through its false result and the handler, with no exception
  // escaping.
  EXPECT_EQ(RaisedMessage<Exception>([&] { EXPECT_FALSE(transport.AppendToFile(path, "line")); }), kNothingRaised);
  EXPECT_FALSE(transport.LogToFile());
  transport.AppendToFile(path, "next");
  // While logging is off, even a good file is neither created nor written, and nothing more is
  // reported.
  transport.AppendToFile(folder.File("good.trm"), "while off");
  EXPECT_FALSE(fs::exists(folder.File("good.trm")));
  ASSERT_EQ(failures.heard.size(), 1u);
  EXPECT_EQ(failures.heard[0].first, path);
  EXPECT_EQ(failures.heard[0].second, GetParam().error);

  // Switched on again, the files are tried again: a good one is written, the
  // bad one is reported once more.
  transport.SetLogToFile(true);
  // SetLogToFile(true) also clears the state that kept a bad file from being reported again, so
  // the bad path is reported a second time below.
  EXPECT_TRUE(transport.AppendToFile(folder.File("good.trm"), "again"));
  EXPECT_EQ(ReadFileBytes(folder.File("good.trm")), "again\r\n");
  transport.AppendToFile(path, "line");
  EXPECT_EQ(failures.heard.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TransportLogFileError,
    ::testing::Values(FileErrorCase{"Directory", "sub", EISDIR},
                      FileErrorCase{"MissingFolder", "nowhere/VQPTest.trm", ENOENT},
                      FileErrorCase{"UnderAFile", "file/VQPTest.trm", ENOTDIR},
                      FileErrorCase{"EmptyName", "", ENOENT}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A read-only file stops an ordinary user. Root writes through the mode bits, so
// under root the append is made in a child process that has given up root.
TEST(TransportLogFile, AReadOnlyFileIsReportedAsPermissionDenied) {
  TempFolder folder("vqpt-transport");
  // The folder is left open to read and search for every user, so a child that has given up root
  // can still reach the file.
  fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::string file = folder.File("VQPTest.trm");
  ASSERT_TRUE(WriteFileBytes(file, "kept\r\n"));
  // The file is made read-only for everyone; its content must stay "kept\r\n".
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TVQProtocolTransport transport(nullptr);
  transport.SetLogToFile(true);

  // 0: reported as EACCES; 1: another errno; 2: appended; 3: no switch of user; 4: raised.
  auto attempt = [&]() -> int {
    int heard = -1;
    transport.SetLogFileFailureHandler([&](const std::string&, int error) { heard = error; });
    try {
      // A true result means the line was written through the read-only mode, which counts as a
      // failure of the test.
      if (transport.AppendToFile(file, "line")) return 2;
    } catch (...) {
      return 4;
    }
    return heard == EACCES ? 0 : 1;
  };
  int outcome = 0;
  if (::geteuid() != 0) {
    outcome = attempt();
  } else {
    // Under root, the attempt runs in a forked child so the dropped identity does not carry over
    // to the rest of the test run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const gid_t nobodyGroup = 65534;
      const uid_t nobody = 65534;
      // Supplementary groups and the group id are dropped before the user id, since after setuid
      // the child could no longer change them. The child leaves with _exit so the copied test
      // framework does not run its teardown a second time.
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGroup) != 0 || ::setuid(nobody) != 0) ::_exit(3);
      ::_exit(attempt());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    outcome = WEXITSTATUS(status);
    // Exit status 3 means the system would not let the child give up root, so the test cannot
    // check the mode bits and is skipped.
    if (outcome == 3) GTEST_SKIP() << "cannot give up root here";
  }
  EXPECT_EQ(outcome, 0) << "1: another errno, 2: the line was written, 4: it raised";
  // Whatever happened, the file must hold only what it held before.
  EXPECT_EQ(ReadFileBytes(file), "kept\r\n");
}

// A log name that is a pipe is refused as not a regular file and never
// written: without a reader an open would wait for one, and a reader that
// does not read would hold the exchange once the pipe is full.
TEST(TransportLogFile, APipeIsRefusedWithOrWithoutAReader) {
  TempFolder folder("vqpt-transport");
  const std::string pipe = folder.File("VQPTest.trm");
  // The log name is a named pipe in the temporary folder.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  for (bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "a reader that never reads" : "no reader");
    // The reader is opened non-blocking, so the open does not wait for a writer and the read below
    // does not wait for data.
    const int readEnd = reader ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (reader) {
      ASSERT_GE(readEnd, 0);
    }
    TVQProtocolTransport transport(nullptr);
    LogFailures failures;
    failures.Attach(transport);
    transport.SetLogToFile(true);
    // More than a pipe holds, line after line, switching logging on each time.
    auto append = std::async(std::launch::async, [&] {
      // 100 lines of 4096 bytes, about 400 KB, are more than a Linux pipe buffer holds by default,
      // so a writer that really wrote would block.
      const std::string line(4096, 'x');
      for (int i = 0; i < 100; ++i) {
        // Logging goes off after each failure; switching it on again before every append makes
        // each append try the pipe and report, hence 100 reports.
        transport.SetLogToFile(true);
        transport.AppendToFile(pipe, line);
      }
    });
    if (append.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let the stuck writer go so the test can end.
      const int drain = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
      char buffer[65536];
      while (append.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        if (drain >= 0) (void)::read(drain, buffer, sizeof buffer);
      if (drain >= 0) ::close(drain);
      FAIL() << "the append waited on the pipe";
    }
    append.get();
    ASSERT_EQ(failures.heard.size(), 100u);
    // The pipe is refused with EINVAL, not with an errno from open or write.
    EXPECT_EQ(failures.heard[0].second, EINVAL);
    if (readEnd >= 0) {
      char byte = 0;
      // The non-blocking read gives 0 or -1 when the pipe is empty; one byte read would mean
      // something was written.
      EXPECT_LT(::read(readEnd, &byte, 1), 1) << "nothing was written into the pipe";
      ::close(readEnd);
    }
  }
}

// ---- The checksum under the transport's name -------------------------------------------

TEST(TransportFrame, ChecksumIsTheWireFramesChecksum) {
  const Bytes block = {0x01, 0x02, 0x03};
  // Two fixed results pin the transport's static Checksum, so any change to how a frame's checksum
  // is computed shows here.
  EXPECT_EQ(TVQProtocolTransport::Checksum(block, 0, 3), 0x00000223u);
  EXPECT_EQ(TVQProtocolTransport::Checksum(block, 1, 3), 0u);
}

// ---- Send and receive without a usable port --------------------------------------------

struct Logs {
  // The two lists a transport logs into: raw frame texts and decoded lines.
  TTerminalLines raw, decoded;
};

TEST(TransportWithoutPort, FailsAndLogsOnlyTheTransmitError) {
  TempFolder folder("vqpt-transport");
  TCOMPortChannel closed;  // never opened: csClosed
  // Both a missing channel and one that was never opened must fail the same way.
  for (TCOMPortChannel* channel : {static_cast<TCOMPortChannel*>(nullptr), &closed}) {
    for (bool analyse : {false, true}) {
      SCOPED_TRACE(std::string(channel ? "closed channel" : "no channel") + (analyse ? ", analysing" : ""));
      Logs logs;
      TVQProtocolTransport transport(channel);
      transport.SetRawLog(&logs.raw);
      transport.SetDecodedLog(&logs.decoded);
      transport.SetAnalysePackets(analyse);
      transport.SetLogToFile(true);
      // Logging to file is on with file names set, yet no file may appear: the error lines checked
      // here go to the lists only.
      transport.SetLogFileName(folder.File("raw.trm"));
      transport.SetDecodedLogFileName(folder.File("dcd_raw.trm"));

      const TVQPPacket packet = PacketToDevice(6, 1, {0x05});
      EXPECT_FALSE(transport.Send(packet));
      EXPECT_EQ(logs.raw.Lines(), Lines{"-> Transmit error!"});
      // The decoded list gets the transmit error only while packets are analysed.
      EXPECT_EQ(logs.decoded.Lines(), analyse ? Lines{"-> Transmit error!"} : Lines{});

      TVQPPacket answer;
      InitPacket(answer);
      // With no port, the receive fails and adds no line to either list.
      EXPECT_FALSE(transport.Receive(answer));
      EXPECT_EQ(logs.raw.Count(), 1u) << "a read that brings nothing logs nothing";
      EXPECT_FALSE(fs::exists(folder.File("raw.trm")));
      EXPECT_FALSE(fs::exists(folder.File("dcd_raw.trm")));
    }
  }
  // After the loop, the closed channel's status shows the failed write attempts.
  EXPECT_EQ(closed.Status(), csFailed) << "a write attempted while closed turns the status to failed";
}

TEST(TransportWithoutPort, WorksWithoutLists) {
  TVQProtocolTransport transport(nullptr);
  // With no lists set, logging calls do nothing, and a failing send still returns false without a
  // list to write to.
  transport.SetAnalysePackets(true);
  EXPECT_FALSE(transport.Send(PacketToDevice(4, 0, {})));
  transport.LogRaw("nowhere");
  transport.LogDecoded("nowhere");
  EXPECT_EQ(transport.RawLog(), nullptr);
  EXPECT_EQ(transport.Channel(), nullptr);
}

TEST(TransportDefaults, AreThoseOfACreatedTransport) {
  TCOMPortChannel channel;
  TVQProtocolTransport transport(&channel);
  EXPECT_EQ(transport.Channel(), &channel);
  EXPECT_EQ(transport.RawLog(), nullptr);
  EXPECT_EQ(transport.DecodedLog(), nullptr);
  EXPECT_EQ(transport.Parser(), nullptr);
  EXPECT_EQ(transport.LogFileName(), "");
  EXPECT_EQ(transport.DecodedLogFileName(), "");
  EXPECT_FALSE(transport.AutoScroll());
  EXPECT_FALSE(transport.AnalysePackets());
  EXPECT_FALSE(transport.LogToFile());
}

// ---- Exchanges on a pseudo-terminal with a scripted device ------------------------------

// The transport on its port (see TransportOnPty.h) and the record every receive fills.
class TransportOnPort : public ::testing::Test, public TransportOnPty {
protected:
  // Open from TransportOnPty sets up the pseudo-terminal, the device, the channel, the transport,
  // both lists and the parser; ASSERT here stops the test if that fails.
  void SetUp() override {
    ASSERT_TRUE(Open());
    InitPacket(answer);
  }

  // Decodes a frame text with the transport's own parser, so expected decoded lines follow any
  // change to the analyser.
  std::string Decode(const std::string& text, bool outgoing) {
    std::string line;
    bool ok = false;
    if (outgoing)
      parser.DecodeRequest(text, ok, line);
    else
      parser.DecodeAnswer(text, ok, line);
    return line;
  }

  // Receives once and expects it to fail with these bytes dumped.
  void ExpectMissingFormat(const Bytes& bytes) {
    // The lists are checked and then cleared, so a second call sees only the lines of its own
    // receive.
    EXPECT_FALSE(transport.Receive(answer));
    EXPECT_EQ(raw.Lines(), Lines{"<- Missing format : " + HexDump(bytes)});
    // The decoded list gets the same error without the byte dump.
    EXPECT_EQ(decoded.Lines(), Lines{"<- Missing format"});
    raw.Clear();
    decoded.Clear();
  }

  TVQPPacket answer;
};

TEST_F(TransportOnPort, SendWritesTheFrameAndLogsBothLines) {
  transport.SetLogToFile(true);
  const TVQPPacket request = PacketToDevice(6, 1, {0x05});
  ASSERT_TRUE(transport.Send(request));
  // WaitForRequests waits up to 2000 ms until the device has taken one whole request.
  ASSERT_TRUE(device.WaitForRequests(1, 2000));
  EXPECT_EQ(device.Requests()[0].Bytes, kRdFrame);
  EXPECT_TRUE(device.Requests()[0].Valid());

  const std::string decodedLine = "-> " + Decode(kRdText, true);
  EXPECT_EQ(raw.Lines(), Lines{std::string("-> ") + kRdText});
  EXPECT_EQ(decoded.Lines(), Lines{decodedLine});
  EXPECT_EQ(ReadFileBytes(RawFile()), std::string("-> ") + kRdText + "\r\n");
  EXPECT_EQ(ReadFileBytes(DecodedFile()), decodedLine + "\r\n");
  // The decoded line must hold more than the arrow, or an empty decode would pass the checks
  // above.
  EXPECT_NE(decodedLine, "-> ") << "the analyser's line is there";
}

TEST_F(TransportOnPort, ReceiveFillsTheRecordAndLogsBothLines) {
  transport.SetLogToFile(true);
  const Bytes answerData = {0x05, 0x2A};
  const Bytes frame = DeviceSimulator::BuildFrame(kSrc, kDst, 7, 1, answerData);
  // The device waits 30 ms before answering, so the receive must wait for the bytes instead of
  // reading an empty port.
  device.Send(Plain(frame, 30));
  ASSERT_TRUE(transport.Receive(answer));

  const std::string text = "0A0B0C.010203.07.01.0200 - 05 2A ";
  // The received record formats to the expected text, and DataLength counts only the two data
  // bytes.
  EXPECT_EQ(FormatPacket(answer), text);
  EXPECT_EQ(answer.DataLength, 2);
  const std::string decodedLine = "<- " + Decode(text, false);
  EXPECT_EQ(raw.Lines(), Lines{"<- " + text});
  EXPECT_EQ(decoded.Lines(), Lines{decodedLine});
  EXPECT_EQ(ReadFileBytes(RawFile()), "<- " + text + "\r\n");
  EXPECT_EQ(ReadFileBytes(DecodedFile()), decodedLine + "\r\n");
}

TEST_F(TransportOnPort, AnExchangeLogsRequestThenAnswer) {
  // The answer is queued before the request goes out; the lists must show the request line first
  // and the answer line second.
  device.QueueAnswer(Plain(DeviceSimulator::BuildFrame(kSrc, kDst, 7, 1, {0x05, 0x11}), 20));
  ASSERT_TRUE(transport.Send(PacketToDevice(6, 1, {0x05})));
  ASSERT_TRUE(transport.Receive(answer));
  EXPECT_EQ(raw.Lines(), (Lines{std::string("-> ") + kRdText, "<- 0A0B0C.010203.07.01.0200 - 05 11 "}));
  EXPECT_EQ(decoded.Count(), 2u);
  EXPECT_EQ(decoded.Line(1).rfind("<- ", 0), 0u);
}

TEST_F(TransportOnPort, SendWithoutDataAndWithAWholeBlock) {
  ASSERT_TRUE(transport.Send(PacketToDevice(4, 0, {})));
  ASSERT_TRUE(device.WaitForRequests(1, 2000));
  EXPECT_EQ(device.Requests()[0].Bytes, kPingFrame);
  // A packet without data is still logged, with nothing after " - ".
  EXPECT_EQ(raw.Lines(), Lines{"-> 010203.0A0B0C.04.00.0000 - "});

  // The data pattern i * 7 makes every position distinct, so a lost or shifted byte shows in the
  // comparison.
  Bytes block(2048);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
  ASSERT_TRUE(transport.Send(PacketToDevice(8, 1, block)));
  ASSERT_TRUE(device.WaitForRequests(2, 5000));
  // A frame without data is 14 bytes and one with n data bytes is 18 + n: 19 for kRdFrame, 2066
  // for a 2048-byte block.
  EXPECT_EQ(device.Requests()[1].Bytes.size(), 2066u);
  EXPECT_EQ(device.Requests()[1].Data(), block);
}

TEST_F(TransportOnPort, ABrokenRecordIsATransmitError) {
  TVQPPacket broken = PacketToDevice(6, 1, {0x05});
  // Both lengths lie outside 0 to 2048, just below and just above it.
  for (std::int32_t length : {-1, 2049}) {
    broken.DataLength = length;
    EXPECT_FALSE(transport.Send(broken));
  }
  EXPECT_EQ(raw.Lines(), (Lines{"-> Transmit error!", "-> Transmit error!"}));
  EXPECT_EQ(decoded.Lines(), (Lines{"-> Transmit error!", "-> Transmit error!"}));
  // No byte may reach the device within 100 ms: the record is refused before anything is written.
  EXPECT_FALSE(device.WaitForBytes(1, 100)) << "nothing went out";
  EXPECT_EQ(channel.Status(), csOK) << "a framing failure is not a write failure";
}

TEST_F(TransportOnPort, AReadThatBringsNothingLogsNothing) {
  transport.SetLogToFile(true);
  // The time is measured to show that the failed receive waited for its time-out and then
  // returned.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(transport.Receive(answer));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(raw.Count(), 0u);
  EXPECT_EQ(decoded.Count(), 0u);
  EXPECT_FALSE(fs::exists(RawFile()));
  // Loose bounds: the read waits for its whole time-out, and does not hang.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

// Answers that are not exactly one valid frame, each with the bytes one read brings.
struct BadAnswerCase {
  const char* name;
  // What the scripted device sends for this case.
  SimAnswer answer;
  Bytes firstRead;   // dumped by the first receive
  Bytes secondRead;  // dumped by a second receive (empty: none expected)
};

// A valid answer with three data bytes, 21 bytes in all, that the bad cases corrupt, cut, pad or
// double.
Bytes ValidAnswer() { return DeviceSimulator::BuildFrame(kSrc, kDst, 7, 1, {0x05, 0x11, 0x22}); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Corrupted(Bytes b, std::size_t index) {
  // Inverting a byte always changes it, whatever value it held.
  b[index] = static_cast<unsigned char>(~b[index]);
  return b;
}

std::vector<BadAnswerCase> BadAnswers() {
  const Bytes frame = ValidAnswer();
  return {
      {"StrayBytes", Plain({1, 2, 3, 4, 5}), {1, 2, 3, 4, 5}, {}},
      {"TwoFramesInOneRead", DoubledAnswer(frame), Concat(frame, frame), {}},
      {"OneByteAfterTheFrame", Plain(Concat(frame, {0x00})), Concat(frame, {0x00}), {}},
      {"WrongHeaderChecksum", CorruptAnswer(frame, 11), Corrupted(frame, 11), {}},
      {"WrongDataChecksum", CorruptAnswer(frame, 19), Corrupted(frame, 19), {}},
      {"WrongDataByte", CorruptAnswer(frame, 15), Corrupted(frame, 15), {}},
      {"ShortOfTheHeader", Plain(Bytes(frame.begin(), frame.begin() + 9)),
       Bytes(frame.begin(), frame.begin() + 9), {}},
      {"SplitByAGap", SplitAnswer(frame, 8, 150), Bytes(frame.begin(), frame.begin() + 8),
       Bytes(frame.begin() + 8, frame.end())},
  };
}

class TransportBadAnswer : public TransportOnPort, public ::testing::WithParamInterface<BadAnswerCase> {};

TEST_P(TransportBadAnswer, IsLoggedAsMissingFormatAndNeverReachesTheFiles) {
  transport.SetLogToFile(true);
  const BadAnswerCase& c = GetParam();
  // Send writes the answer at once, without waiting for a request.
  device.Send(c.answer);
  ExpectMissingFormat(c.firstRead);
  // Only the split case expects a second read; the others are refused whole by the first one.
  if (!c.secondRead.empty()) ExpectMissingFormat(c.secondRead);
  // Refused reads are logged in the lists only; the files never get a line.
  EXPECT_FALSE(fs::exists(RawFile()));
  EXPECT_FALSE(fs::exists(DecodedFile()));
}

INSTANTIATE_TEST_SUITE_P(Answers, TransportBadAnswer, ::testing::ValuesIn(BadAnswers()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(TransportOnPort, ALateAnswerInOneBurstIsAccepted) {
  // Sent 400 ms late in one piece, the frame still arrives inside the receive's time-out.
  device.Send(Plain(ValidAnswer(), 400));
  EXPECT_TRUE(transport.Receive(answer));
  EXPECT_EQ(raw.Count(), 1u);
}

// One read takes at most 2066 bytes, the largest frame: a whole 2048-byte block
// is one packet, and a length field of 2049 leaves its frame's last byte for the
// next read. A wider gap limit keeps the pseudo-terminal's chunking out of it.
TEST_F(TransportOnPort, OneReadTakesAtMostTheLargestFrame) {
  channel.Close();
  // The channel is reopened with the wider gap setting so the whole 2066 bytes come as one read.
  ASSERT_TRUE(channel.Open(pty.PortName(), "9600", "1", "none", "", "", 50, 0));
  transport.SetAnalysePackets(false);

  Bytes block(2048);
  // The pattern i * 13 + 1 makes every data byte's place tell.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 13 + 1);
  const Bytes largest = DeviceSimulator::BuildFrame(kSrc, kDst, 7, 1, block);
  ASSERT_EQ(largest.size(), 2066u);
  device.Send(Plain(largest));
  ASSERT_TRUE(transport.Receive(answer));
  EXPECT_EQ(answer.DataLength, 2048);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), answer.Data.begin()));
  ASSERT_EQ(raw.Count(), 1u);
  EXPECT_EQ(raw.Line(0), "<- " + FormatPacket(answer));
  raw.Clear();

  block.push_back(0x77);
  const Bytes tooLong = DeviceSimulator::BuildFrame(kSrc, kDst, 7, 1, block);
  // One more data byte makes 2067 bytes; the first read takes 2066 and the last byte is left for
  // the next read.
  ASSERT_EQ(tooLong.size(), 2067u);
  device.Send(Plain(tooLong));
  EXPECT_FALSE(transport.Receive(answer));
  EXPECT_FALSE(transport.Receive(answer));
  // Both reads fail, and each dumps exactly the bytes it took: 2066 bytes, then one.
  EXPECT_EQ(raw.Lines(), (Lines{"<- Missing format : " + HexDump(Bytes(tooLong.begin(), tooLong.end() - 1)),
                                "<- Missing format : " + HexDump(Bytes(tooLong.end() - 1, tooLong.end()))}));
}

TEST_F(TransportOnPort, ErrorLinesGoToTheRawListOnlyWhenNotAnalysing) {
  // With analysing off, a refused read is logged only in the raw list, with its dump.
  transport.SetAnalysePackets(false);
  device.Send(Plain({1, 2, 3, 4, 5}));
  EXPECT_FALSE(transport.Receive(answer));
  EXPECT_EQ(raw.Lines(), Lines{"<- Missing format : 01 02 03 04 05 "});
  EXPECT_EQ(decoded.Count(), 0u);

  device.Send(Plain(ValidAnswer()));
  EXPECT_TRUE(transport.Receive(answer));
  // A good frame adds no decoded line either while analysing is off.
  EXPECT_EQ(decoded.Count(), 0u) << "no decoded line without AnalysePackets";
}

TEST_F(TransportOnPort, WithRequestDecodingOffTheDecodedLineIsTheArrowAlone) {
  transport.SetLogToFile(true);
  // With request decoding off, the parser gives an empty line, yet the decoded list and file still
  // get the arrow.
  parser.DecodeRequests = false;
  ASSERT_TRUE(transport.Send(PacketToDevice(6, 1, {0x05})));
  EXPECT_EQ(decoded.Lines(), Lines{"-> "});
  EXPECT_EQ(ReadFileBytes(DecodedFile()), "-> \r\n");
}

TEST_F(TransportOnPort, ANewLineInAFullListPushesOutTheOldest) {
  // The raw list is filled to its 8097-line limit before the transport adds its own line.
  for (int i = 0; i < 8097; ++i) raw.Add("old " + std::to_string(i), false);
  ASSERT_TRUE(transport.Send(PacketToDevice(6, 1, {0x05})));
  EXPECT_EQ(raw.Count(), 8097u);
  EXPECT_EQ(raw.Line(0), "old 1");
  EXPECT_EQ(raw.Line(8096), std::string("-> ") + kRdText);
}

TEST_F(TransportOnPort, EveryLineCarriesTheAutoScrollSwitchOfItsMoment) {
  // Each line takes the auto-scroll setting that holds when it is logged; changing the setting
  // later does not change lines already listed.
  transport.SetAutoScroll(true);
  transport.LogRaw("a");
  EXPECT_TRUE(raw.LastAutoScroll());
  transport.SetAutoScroll(false);
  ASSERT_TRUE(transport.Send(PacketToDevice(6, 1, {0x05})));
  EXPECT_FALSE(raw.LastAutoScroll());
  EXPECT_FALSE(decoded.LastAutoScroll());
  transport.SetAutoScroll(true);
  transport.LogDecoded("b");
  EXPECT_TRUE(decoded.LastAutoScroll());
  EXPECT_EQ(raw.Lines(), (Lines{"a", std::string("-> ") + kRdText}));
}

TEST_F(TransportOnPort, LogFilesAreAppendedToAndNeverEmptied) {
  // The raw file exists before the transport writes, and its content must stay at the front.
  ASSERT_TRUE(WriteFileBytes(RawFile(), "before\r\n"));
  transport.SetLogToFile(true);
  device.QueueAnswer(Plain(ValidAnswer(), 10));
  ASSERT_TRUE(transport.Send(PacketToDevice(6, 1, {0x05})));
  ASSERT_TRUE(transport.Receive(answer));
  // The second send happens with logging off, so its lines reach the lists but not the files.
  transport.SetLogToFile(false);
  ASSERT_TRUE(transport.Send(PacketToDevice(6, 1, {0x05})));
  // Clearing the list does not touch the file.
  raw.Clear();
  EXPECT_EQ(ReadFileBytes(RawFile()), std::string("before\r\n-> ") + kRdText + "\r\n<- " + FormatPacket(answer) + "\r\n");
  const std::string decodedFile = ReadFileBytes(DecodedFile());
  // The decoded file holds two lines: the request and the answer of the first exchange.
  EXPECT_EQ(std::count(decodedFile.begin(), decodedFile.end(), '\n'), 2);
}

// The raw log file is a folder: it can never be opened for writing, whoever
// runs the test. The exchange goes on as if nothing happened: the packet is
// written, both its lines are listed, the receive fills its record and is
// listed too; only the log files stop, and the failure is reported once.
TEST_F(TransportOnPort, AnUnwritableRawLogFileStopsOnlyTheLogFiles) {
  // A folder with the raw log's name makes every open of that file fail with EISDIR.
  fs::create_directory(RawFile());
  LogFailures failures;
  failures.Attach(transport);
  transport.SetLogToFile(true);
  EXPECT_TRUE(transport.Send(PacketToDevice(6, 1, {0x05})));
  ASSERT_TRUE(device.WaitForRequests(1, 2000));
  EXPECT_EQ(device.Requests()[0].Bytes, kRdFrame) << "the packet was written";
  EXPECT_EQ(raw.Lines(), Lines{std::string("-> ") + kRdText});
  EXPECT_EQ(decoded.Lines(), Lines{"-> " + Decode(kRdText, true)});
  // The raw line is written before the decoded one, so the raw failure turns logging off before
  // the decoded file would have been created.
  EXPECT_FALSE(fs::exists(DecodedFile())) << "logging went off with the first failing line";
  EXPECT_FALSE(transport.LogToFile());

  device.Send(Plain(ValidAnswer()));
  EXPECT_TRUE(transport.Receive(answer));
  // The receive fills its record as usual after logging has gone off.
  EXPECT_EQ(FormatPacket(answer), "0A0B0C.010203.07.01.0300 - 05 11 22 ");
  EXPECT_EQ(raw.Count(), 2u);
  EXPECT_EQ(decoded.Count(), 2u);
  ASSERT_EQ(failures.heard.size(), 1u);
  EXPECT_EQ(failures.heard[0], std::make_pair(RawFile(), EISDIR));
}

TEST_F(TransportOnPort, AnUnwritableDecodedLogFileIsReportedAfterTheRawLineWasWritten) {
  // This time only the decoded file's name is a folder; the raw file is written normally.
  fs::create_directory(DecodedFile());
  LogFailures failures;
  failures.Attach(transport);
  transport.SetLogToFile(true);
  EXPECT_TRUE(transport.Send(PacketToDevice(6, 1, {0x05})));
  // The raw line reaches its file before the decoded line fails.
  EXPECT_EQ(ReadFileBytes(RawFile()), std::string("-> ") + kRdText + "\r\n");
  EXPECT_EQ(decoded.Count(), 1u);
  ASSERT_EQ(failures.heard.size(), 1u);
  EXPECT_EQ(failures.heard[0], std::make_pair(DecodedFile(), EISDIR));
  // Off from then on: the next packet's lines reach neither file.
  EXPECT_TRUE(transport.Send(PacketToDevice(6, 1, {0x05})));
  EXPECT_EQ(ReadFileBytes(RawFile()), std::string("-> ") + kRdText + "\r\n");
  // With logging off, the second send neither writes to the raw file nor reports again.
  EXPECT_EQ(failures.heard.size(), 1u);
}

// An array slice whose bounds are texts that are not numbers: the analyser cannot render it.
const Bytes kUnrenderableSlice = {'R', 0x00, 0x01, 'Z', 0x00, '1', 0x00, 0x05};

// Whatever a device sends, a frame is received and logged in both lists (and
// both files): the analyser marks what it cannot render instead of raising.
TEST_F(TransportOnPort, AFrameTheAnalyserCannotRenderIsLoggedInBothListsAndFiles) {
  transport.SetLogToFile(true);
  // The answer carries the unrenderable data, so the analyser has to mark it inside the decoded
  // line.
  device.Send(Plain(DeviceSimulator::BuildFrame(kSrc, kDst, 7, 20, kUnrenderableSlice)));
  TParamList values;
  bool whole = true;
  // This overload also returns the decoded values and whether the whole frame could be rendered.
  ASSERT_TRUE(transport.Receive(answer, values, whole));
  // The frame is received and logged, but it is marked as not rendered whole and gives no values.
  EXPECT_FALSE(whole);
  EXPECT_TRUE(ItemTexts(values).empty());
  const std::string rawLine = "<- 0A0B0C.010203.07.14.0800 - 52 00 01 5A 00 31 00 05 ";
  const std::string decodedLine = "<- 010203>>0A0B0C ANSW type 14 : reg \"R\" = arr of 01 <invalid slice bounds \"5A\" \"31\">";
  EXPECT_EQ(raw.Lines(), Lines{rawLine});
  EXPECT_EQ(decoded.Lines(), Lines{decodedLine});
  // The record formats to the raw line without its "<- " arrow.
  EXPECT_EQ(FormatPacket(answer), rawLine.substr(3));
  EXPECT_EQ(ReadFileBytes(RawFile()), rawLine + "\r\n");
  EXPECT_EQ(ReadFileBytes(DecodedFile()), decodedLine + "\r\n");

  // The same data sent as a request still goes out as a valid frame, and its decoded line carries
  // the same mark.
  EXPECT_TRUE(transport.Send(PacketToDevice(8, 20, kUnrenderableSlice)));
  ASSERT_TRUE(device.WaitForRequests(1, 2000));
  EXPECT_TRUE(device.Requests()[0].Valid());
  EXPECT_EQ(raw.Count(), 2u);
  ASSERT_EQ(decoded.Count(), 2u);
  EXPECT_EQ(decoded.Lines()[1], "-> 0A0B0C>>010203 WR type 14 : reg \"R\" := arr of 01 <invalid slice bounds \"5A\" \"31\">");

  // The next frame is rendered whole again.
  device.Send(Plain(ValidAnswer()));
  // The result of one receive does not carry over to the next: a good frame is whole again and has
  // values.
  ASSERT_TRUE(transport.Receive(answer, values, whole));
  EXPECT_TRUE(whole);
  EXPECT_FALSE(ItemTexts(values).empty());
}

TEST_F(TransportOnPort, ReceiveHandsOutTheValuesOfItsOwnDecode) {
  TParamList values;
  // The values are filled in stale before the call; a receive must replace them, not add to them.
  values.AddText("stale");
  device.Send(Plain(DeviceSimulator::BuildFrame(kSrc, kDst, 7, 5, {0x01, 0x34, 0x12, 0x02, 0x00})));
  bool whole = false;
  ASSERT_TRUE(transport.Receive(answer, values, whole));
  EXPECT_TRUE(whole);
  TParamList expected;
  {
    std::string line;
    bool ok = false;
    // The expected values come from decoding the received record's own text with the same parser.
    parser.DecodeAnswer(FormatPacket(answer), ok, line, expected);
  }
  EXPECT_EQ(ItemTexts(values), ItemTexts(expected));
  EXPECT_FALSE(ItemTexts(values).empty());

  // No decode, no values: a failed receive, or answer decoding off.
  EXPECT_FALSE(transport.Receive(answer, values, whole));
  EXPECT_TRUE(ItemTexts(values).empty());
  parser.DecodeAnswers = false;
  device.Send(Plain(ValidAnswer()));
  // With answer decoding off, a good frame gives no values but still counts as whole.
  ASSERT_TRUE(transport.Receive(answer, values, whole));
  EXPECT_TRUE(ItemTexts(values).empty());
  EXPECT_TRUE(whole);
}

// A port whose other side went away: the write fails, and from then on every
// send is a transmit error and every receive fails without a line.
TEST(TransportWriteFailure, SetsTheChannelFailedAndLogsTransmitError) {
  PtyPair pty("COM1");
  int master = -1, slave = -1;
  char name[128] = {};
  // A pseudo-terminal pair is opened just for this test; closing the slave end leaves only the
  // name for the channel to open.
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  // The name COM7 is linked to the slave device so the channel can open it like a serial port.
  pty.AddLink("COM7", name);
  TCOMPortChannel channel;
  ASSERT_TRUE(channel.Open("COM7", "9600", "1", "none", "", "", 1, 0));
  ::close(master);

  TTerminalLines raw, decoded;
  TVQProtocolTransport transport(&channel);
  transport.SetRawLog(&raw);
  transport.SetDecodedLog(&decoded);
  transport.SetAnalysePackets(true);
  EXPECT_FALSE(transport.Send(PacketToDevice(6, 1, {0x05})));
  // The failed write sets the channel's status to failed as well as making Send return false.
  EXPECT_EQ(channel.Status(), csFailed);
  EXPECT_EQ(raw.Lines(), Lines{"-> Transmit error!"});
  EXPECT_EQ(decoded.Lines(), Lines{"-> Transmit error!"});

  TVQPPacket answer;
  InitPacket(answer);
  // On the failed channel, a receive returns false and adds no line.
  EXPECT_FALSE(transport.Receive(answer));
  EXPECT_EQ(raw.Count(), 1u);
  channel.Close();
}

}  // namespace
