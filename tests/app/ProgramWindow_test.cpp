// Both programs on a real X display (Xvfb): the main window maps with the
// edition's caption and size, and closing it through the window system ends
// the program. The work is done by xvfb_window_check.py beside this file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct TProgramCase {
  const char* program;
  const char* caption;
  const char* size;
  // Where xvfb-run starts looking for a free display: two runs started at the
  // same moment from the same number can both take it and one then fails.
  const char* firstDisplay;
};

class ProgramWindowTest : public ::testing::TestWithParam<TProgramCase> {};

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TEST_P(ProgramWindowTest, WindowMapsAndCloses) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run or xwininfo is not installed";
  const fs::path buildDir = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  const fs::path program = buildDir / "app" / GetParam().program;
  ASSERT_TRUE(fs::exists(program)) << program;
  const fs::path script = fs::path(__FILE__).parent_path() / "xvfb_window_check.py";
  const std::string command = "xvfb-run -a -n " + std::string(GetParam().firstDisplay) + " python3 " + Quote(script.string()) + " " + Quote(program.string()) + " " +
                              Quote(GetParam().caption) + " " + GetParam().size;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

INSTANTIATE_TEST_SUITE_P(
    Editions, ProgramWindowTest,
    ::testing::Values(TProgramCase{"VQPtest", "Varkon Quorel Protocol - Отладчик 1.1.90.0005", "797x560", "160"},
                      TProgramCase{"VQPtest-en", "Varkon Quorel Protocol - Debugger 1.1.90.0004e", "1022x653", "180"}),
    [](const ::testing::TestParamInfo<TProgramCase>& testInfo) {
      std::string name = testInfo.param.program;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
