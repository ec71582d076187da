// Cost of decoding the largest packets (2048 data bytes) beside their time on
// the wire: 2066 bytes at 115200 baud take about 180 ms, and a decode should
// stay far below 1% of that (1.8 ms).

#include <benchmark/benchmark.h>

#include <string>

#include "ParamList.h"
#include "TextUtils.h"
#include "VQPParser.h"

namespace {

constexpr int kDataBytes = 2048;

// A packet text as the transport writes it: header groups, " - ", and every
// data byte as a pair followed by a blank.
std::string PacketText(std::uint8_t type, const std::string& dataPairs) {
  return "0A0B0C.1A2B3C.07." + ByteToHex(type) + ".0008 - " + dataPairs;
}

std::string Pairs(int count, std::uint8_t (*byteAt)(int)) {
  std::string out;
  out.reserve(static_cast<std::size_t>(count) * 3);
  for (int i = 0; i < count; ++i) {
    out += ByteToHex(byteAt(i));
    out += ' ';
  }
  return out;
}

// Register 05 and 2047 bytes of WORD values (the last one without its high byte).
std::string WordPacket() {
  return PacketText(0x05, "05 " + Pairs(kDataBytes - 1, [](int i) { return static_cast<std::uint8_t>(i * 7); }));
}

// Register 05, then records of a structure of a BYTE, a WORD, a DWORD, a
// SINGLE, a RAVEX_ADDR and a ZSTRING of 8 characters: 29 bytes a record.
std::string StructPacket() {
  const std::string record = "06 01 05 0B 19 21 03 07 01 02 01 02 03 04 00 00 C0 3F 01 02 03 41 42 43 44 45 46 47 48 00 ";
  std::string data = "05 ";
  while (data.size() + record.size() <= static_cast<std::size_t>(kDataBytes) * 3) data += record;
  return PacketText(0x7D, data);
}

// Register 05 and ZSTRING strings of 15 characters each.
std::string StringPacket() {
  return PacketText(0x03, "05 " + Pairs(kDataBytes - 1, [](int i) {
                      return static_cast<std::uint8_t>(i % 16 == 15 ? 0 : 'A' + i % 26);
                    }));
}

// Register 05 and WZSTRING strings of 7 Cyrillic characters each.
std::string WideStringPacket() {
  return PacketText(0x1D, "05 " + Pairs(kDataBytes - 2, [](int i) {
                      int unit = i / 2 % 8;
                      if (unit == 7) return static_cast<std::uint8_t>(0);
                      return static_cast<std::uint8_t>(i % 2 == 0 ? 0x10 + unit : 0x04);
                    }));
}

// 2048 nested ARRAY bytes.
std::string NestedArrayPacket() {
  std::string data = "05 ";
  for (int i = 1; i < kDataBytes; ++i) data += "11 ";
  return PacketText(0x11, data);
}

void Decode(benchmark::State& state, const std::string& packet, bool hex, bool align) {
  TVQPParser parser;
  for (auto& sw : parser.ShowHex) sw = hex;
  parser.AlignElements = align;
  TParamList values;
  bool ok = false;
  std::string line;
  for (auto _ : state) {
    parser.DecodeAnswer(packet, ok, line, values);
    benchmark::DoNotOptimize(line.data());
  }
  state.counters["values"] = values.Count();
  state.counters["line_chars"] = static_cast<double>(line.size());
}

void BM_Words(benchmark::State& state) { Decode(state, WordPacket(), false, false); }
void BM_WordsHexAligned(benchmark::State& state) { Decode(state, WordPacket(), true, true); }
void BM_Structures(benchmark::State& state) { Decode(state, StructPacket(), false, false); }
void BM_Strings(benchmark::State& state) { Decode(state, StringPacket(), false, false); }
void BM_WideStrings(benchmark::State& state) { Decode(state, WideStringPacket(), false, false); }
void BM_NestedArrays(benchmark::State& state) { Decode(state, NestedArrayPacket(), false, false); }

BENCHMARK(BM_Words)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WordsHexAligned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Structures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Strings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WideStrings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NestedArrays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
