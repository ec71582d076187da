// The real program ended from outside by SIGTERM, SIGINT or SIGHUP while its
// Registers poller runs: it ends as a close by the window does, without the
// save question (no "vqpt.ini" is written), and its busy flag is gone, also
// when a second and third signal follow the first at once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FileBytes.h"
#include "PtyPair.h"
#include "RegistersBusy.h"
#include "TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One poll step of register 1, sent to a device that never answers: the
// poller goes on asking.
const char* const kDevice = "{First} #1#\r\n<01.02.03.0A.0B.0C.06.05.01.00 - 01> [1]\r\n";

// The busy flags whose owner is that process.
std::vector<std::string> FlagsOf(pid_t pid) {
  std::vector<std::string> names;
  if (DIR* folder = ::opendir("/dev/shm")) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name.starts_with("_VQPTEST_REGISTERSA_EVENT") && BusyEventOwner(name) == pid) names.push_back(name);
    }
    ::closedir(folder);
  }
  return names;
}

// Starts program in folder with these arguments, on the offscreen platform.
pid_t Start(const fs::path& program, const fs::path& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> texts{program.string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (!std::string(*entry).starts_with("QT_QPA_PLATFORM=")) environment.emplace_back(*entry);
  environment.emplace_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  const std::string where = folder.string();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(where.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return child;
}

// Waits for the child to end; False (and the child killed) when it has not
// ended within the limit.
bool WaitForEnd(pid_t child, int& status, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return true;
    if (done < 0) return false;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return false;
}

struct TEndCase {
  const char* name;
  std::vector<int> signals;  // sent one right after the other
};

void PrintTo(const TEndCase& endCase, std::ostream* out) { *out << endCase.name; }

class EndSignals : public ::testing::TestWithParam<TEndCase> {};

TEST_P(EndSignals, EndWithoutQuestionAndRemoveTheBusyFlag) {
  const fs::path buildDir = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  const fs::path program = buildDir / "app" / "VQPtest";
  ASSERT_TRUE(fs::exists(program)) << program;

  const TempFolder temp("vqpt-signals");
  ASSERT_TRUE(temp.Valid());
  const fs::path folder = temp.Path();
  WriteFileBytes(temp.File("device.rst"), kDevice);
  // COM1, the port of the default settings, is a pseudo-terminal: the port
  // opens and no error box holds the start.
  PtyPair pty("COM1");

  const pid_t child = Start(program, folder, {"/REG", "device.rst"});
  ASSERT_GT(child, 0);
  // The first request on the line: the description is loaded and its poller
  // runs with its busy flag.
  const std::vector<unsigned char> request = pty.ReadMaster(10, 30000);
  std::vector<std::string> flags = FlagsOf(child);
  int status = 0;
  if (request.size() < 10 || flags.empty()) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the program sent no request (" << request.size() << " bytes) or has no busy flag (" << flags.size()
           << ")";
  }

  for (const int number : GetParam().signals) ::kill(child, number);
  const auto sent = std::chrono::steady_clock::now();
  const bool ended = WaitForEnd(child, status, 30s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  std::printf("[ %s ] ended %lld ms after the signal\n", GetParam().name, static_cast<long long>(took.count()));

  EXPECT_TRUE(ended) << "the program did not end";
  // Ended by the signal itself (its default action, once everything was
  // taken down), not by a crash.
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  const auto& sentSignals = GetParam().signals;
  EXPECT_NE(std::find(sentSignals.begin(), sentSignals.end(), WTERMSIG(status)), sentSignals.end())
      << "ended by signal " << WTERMSIG(status);
  for (const std::string& name : flags) EXPECT_FALSE(fs::exists("/dev/shm/" + name)) << name;
  const std::vector<std::string> left = FlagsOf(child);
  EXPECT_TRUE(left.empty());
  for (const std::string& name : left) ::unlink(("/dev/shm/" + name).c_str());
  EXPECT_FALSE(fs::exists(folder / "vqpt.ini"));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignals,
                         ::testing::Values(TEndCase{"SIGTERM", {SIGTERM}}, TEndCase{"SIGINT", {SIGINT}},
                                           TEndCase{"SIGHUP", {SIGHUP}},
                                           TEndCase{"SIGTERM_then_SIGINT_and_SIGHUP", {SIGTERM, SIGINT, SIGHUP}}),
                         [](const ::testing::TestParamInfo<TEndCase>& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
