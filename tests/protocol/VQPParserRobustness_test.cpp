// Hostile input: random packet texts, deep nesting and random description
// table files never crash, hang, raise or give anything but a line. Built
// with the sanitizers this also checks memory and overflow.

#include "VQPParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "Exceptions.h"
#include "FileBytes.h"
#include "TempFolder.h"
#include "TextUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

// Decodes and checks what every decode must give: a line, never an
// exception; OK false only with the mark of what could not be rendered.
void DecodeAny(TVQPParser& parser, const std::string& text) {
  bool ok = false;
  std::string line;
  TParamList values;
  EXPECT_NO_THROW(parser.DecodeAnswer(text, ok, line, values));
  EXPECT_GE(line.size(), 15u);
  EXPECT_EQ(line.substr(6, 2), ">>");
  if (!ok) {
    EXPECT_NE(line.find("<invalid slice bounds \""), std::string::npos) << line;
  }
  EXPECT_EQ(values.Count(), parser.DecodedValues().Count());
}

// Pieces a random data block is made of: real data more often than noise.
std::string RandomPiece(std::mt19937& rng) {
  static const char* const pieces[] = {"00", "00", "00", "01", "02", "03", "05", "11", "12", "13", "14", "15",
                                       "19", "1D", "1E", "1F", "23", "25", "27", "7D", "7E", "FF", "10", "40",
                                       "0",  "a",  "G", "+",  "$",  "X",  "\t", "\r\n", "-", ".", " ", "\x85"};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pieces)) - 1);
  std::uniform_int_distribution<int> anyByte(0, 255);
  if (pick(rng) == 0) return std::string(1, static_cast<char>(anyByte(rng)));
  return pieces[pick(rng)];
}

TEST(Robustness, RandomPacketTexts) {
  std::mt19937 rng(20240615);
  const std::uint8_t commands[] = {1, 3, 4, 6, 7, 8, 9, 0};
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 700);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int round = 0; round < 3000; ++round) {
    TVQPParser parser(round % 2 == 0 ? TVQPInnerByteItems::PerValue : TVQPInnerByteItems::PerRendering);
    parser.AlignElements = coin(rng) == 0;
    for (auto& sw : parser.ShowHex) sw = coin(rng) == 0;
    std::string text = "0A0B0C.1A2B3C.";
    text += ByteToHex(commands[static_cast<std::size_t>(byte(rng)) % std::size(commands)]);
    text += '.';
    // Mostly the types that nest, with every other code now and then.
    const std::uint8_t types[] = {0x11, 0x12, 0x13, 0x14, 0x7D, 0x7E, 0x03, 0x1D, 0x1E};
    text += ByteToHex(coin(rng) == 0 ? static_cast<std::uint8_t>(byte(rng)) : types[static_cast<std::size_t>(byte(rng)) % std::size(types)]);
    text += ".0000 - ";
    for (int n = length(rng); n > 0; --n) text += RandomPiece(rng);
    DecodeAny(parser, text);
  }
}

TEST(Robustness, RandomCharacters) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 300);
  TVQPParser parser;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += static_cast<char>(byte(rng));
    DecodeAny(parser, text);
  }
}

// Every array form nested 2048 deep, and structures of arrays, in linear time.
TEST(Robustness, DeepNestingIsNeitherRecursiveNorQuadratic) {
  struct Nest {
    const char* name;
    std::uint8_t type;
    std::string unit;
  };
  const Nest nests[] = {
      {"Array", 0x11, "11 "},
      {"ArrayNamed", 0x12, "12 "},
      {"Slice", 0x13, "13 01 00 02 00 "},
      {"DigitSlice", 0x14, "14 12 00 13 00 "},
      {"Unsupported", 0x11, "FF "},
      {"Mixed", 0x11, "11 13 00 00 00 00 14 01 00 02 00 FF "},
      {"StructsOfArrays", 0x7D, "03 11 13 14 "},
      {"Structs", 0x7D, "00 "},
      {"StringMembersWithoutEnd", 0x7D, "01 03 41 "},
  };
  for (const Nest& nest : nests) {
    SCOPED_TRACE(nest.name);
    std::string data = "05 ";
    while (data.size() + nest.unit.size() <= 2048 * 3) data += nest.unit;
    const std::string text = "0A0B0C.1A2B3C.07." + ByteToHex(nest.type) + ".0008 - " + data;
    TVQPParser parser;
    auto start = Clock::now();
    DecodeAny(parser, text);
    // Only a hang or a quadratic walk would come near this, sanitizers included.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  }
}

TEST(Robustness, DeepNestingShowsEveryLevel) {
  std::string data = "05 ";
  for (int i = 0; i < 2046; ++i) data += "11 ";
  data += "05 01 00";
  TVQPParser parser;
  bool ok = false;
  std::string line;
  parser.DecodePacket("0A0B0C.1A2B3C.07.11.0000 - " + data, ok, line);
  std::string expected = "1A2B3C>>0A0B0C ANSW type 11 : reg 05 = ";
  for (int i = 0; i < 2046; ++i) expected += "arr of 11 = ";
  expected += "arr of 05 = 1 ";
  EXPECT_EQ(line, expected);
}

std::string RandomTableLine(std::mt19937& rng) {
  static const char* const pieces[] = {"COMMAND", "command", "REG", "reg", "SUBIDX", "RANK", "MASK", "=", "=", ";",
                                       ";", " ", "  ", "{", "}", "(*", "*)", "//", "$", "0x", "X", "-", "+",
                                       "1", "7", "126", "127", "300", "-5", "2147483647", "99999999999", "ASIS",
                                       "hex", "\t", "\r", "\x85", "\xFF", "1.5", ""};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pieces)) - 1);
  std::uniform_int_distribution<int> count(0, 20);
  std::string line;
  for (int n = count(rng); n > 0; --n) line += pieces[pick(rng)];
  return line;
}

TEST(Robustness, RandomTableFiles) {
  const TempFolder folder("vqpt-table-fuzz");
  const std::string path = folder.File("random.rtb");
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> lines(0, 40);
  std::uniform_int_distribution<int> byte(0, 255);
  TVQPParser parser;
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    std::string file;
    for (int n = lines(rng); n > 0; --n) {
      if (byte(rng) < 8) {
        for (int k = byte(rng); k > 0; --k) file += static_cast<char>(byte(rng));
      } else {
        file += RandomTableLine(rng);
      }
      file += byte(rng) < 128 ? "\r\n" : "\n";
    }
    ASSERT_TRUE(WriteFileBytes(path, file));
    loaded += parser.LoadTable(path) ? 1 : 0;
    auto lock = parser.Lock();
    for (int t = 0; t < TVQPParser::kRegisterTableCount; ++t) {
      TParamList& table = parser.RegisterTables(t);
      ASSERT_LE(table.Count(), 256);
      std::int32_t index = 0;
      for (TParamListItem* item = table.FirstItem(); item != nullptr; item = item->Next())
        ASSERT_EQ(item->Index(), index++);
    }
  }
  // Both outcomes occur: the generator is not all failures or all successes.
  EXPECT_GT(loaded, 0);
  EXPECT_LT(loaded, 400);
}

}  // namespace
