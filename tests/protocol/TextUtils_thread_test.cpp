// The number texts are written and read from the user-interface thread and a
// worker at once; each call must see only its own arguments and the locale.
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(TextUtilsThreads, ConcurrentNumberTexts) {
  // A "," locale when one is installed makes the separator handling run too.
  const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  std::atomic<int> wrong{0};
  auto work = [&wrong](int seed) {
    for (int i = 0; i < 2000; ++i) {
      const long double v = (seed + i) * 1.25L;
      const std::string text = FloatToStrDot(v);
      if (StrToFloatDot(text) != v) ++wrong;
      if (FloatToStrFDot(v, TFloatFormat::ffExponent, 7, 1).find(',') != std::string::npos) ++wrong;
      if (StrToInt(std::to_string(seed + i)) != seed + i) ++wrong;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(work, t * 100000);
  for (auto& t : threads) t.join();
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(wrong.load(), 0) << (comma ? "under de_DE" : "under C");
}

}  // namespace
