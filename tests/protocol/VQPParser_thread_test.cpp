// One analyser used by the user-interface thread and a worker at once: every
// decode's line and values belong together, whatever the other thread does.

#include "VQPParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ItemTexts.h"

namespace {

const std::string kWordAnswer = "0A0B0C.1A2B3C.07.05.0000 - 05 34 12 01 00";
const std::string kWordLine = "1A2B3C>>0A0B0C ANSW type 05 : reg 05 = 4660 1 ";
const std::string kWordLineHex = "1A2B3C>>0A0B0C ANSW type 05 : reg 05 = 1234 0001 ";
const std::vector<std::string> kWordValues = {"4660", "1"};
const std::vector<std::string> kWordValuesHex = {"1234", "0001"};

const std::string kStringRequest = "1A2B3C.0A0B0C.08.03.0000 - 05 41 42 00 43 00";
const std::vector<std::string> kStringValues = {"AB", "C"};

TEST(ParserThreads, DecodeAndItsValuesStayTogether) {
  TVQPParser parser;
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};

  // The worker: a Registers poller reading the values of its own answers.
  std::thread worker([&] {
    TParamList values;
    bool ok = false;
    std::string line;
    for (int i = 0; i < 3000; ++i) {
      parser.DecodeAnswer(kWordAnswer, ok, line, values);
      const std::vector<std::string> texts = ItemTexts(values);
      const bool decimal = line == kWordLine && texts == kWordValues;
      const bool hex = line == kWordLineHex && texts == kWordValuesHex;
      if (!decimal && !hex) ++mismatches;

      // The other way: holding the lock between a decode and reading DecodedValues.
      auto lock = parser.Lock();
      parser.DecodeAnswer(kWordAnswer, ok, line);
      const std::vector<std::string> held = ItemTexts(parser.DecodedValues());
      if (!(line == kWordLine && held == kWordValues) && !(line == kWordLineHex && held == kWordValuesHex))
        ++mismatches;
    }
    stop = true;
  });

  // The user-interface thread: Master sends, menu toggles and list clearing.
  TParamList values;
  bool ok = false;
  std::string line;
  int rounds = 0;
  while (!stop) {
    parser.DecodeRequest(kStringRequest, ok, line, values);
    if (ItemTexts(values) != kStringValues) ++mismatches;
    parser.ShowHex[1] = !parser.ShowHex[1];
    parser.AlignElements = false;
    parser.ClearDecodedValues();
    TParamList copy;
    parser.CopyDecodedValues(copy);
    ++rounds;
  }
  worker.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(rounds, 0);
}

}  // namespace
