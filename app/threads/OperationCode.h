#pragma once
// The command codes of the main window's dispatcher (TMainForm::DoOperation),
// shared with the flow that decides when each may run.

#include <cstdint>

// Command codes of DoOperation. Codes 22..35 all toggle one hexadecimal display
// switch each: code opToggleHex + i is switch i (BYTE first, QWORD last). Code 1
// has no name and does nothing; any value above 36 does nothing either.
enum class TOperationCode : std::uint8_t {
  opConfigurePort = 0,
  opSend = 2,
  opReceive = 3,
  opSaveTerminal = 4,
  opToggleAutoScroll = 5,
  opPacketTextChanged = 6,  // sent on every change of the whole-packet field; kept as the hook for it
  opHeaderChanged = 7,
  opBodyChanged = 8,
  opRefreshStatus = 9,
  opClearTerminal = 10,
  opSwitchMode = 11,
  opLoadSlaveTable = 12,
  opSaveSlaveTable = 13,
  opToggleDecodeRequests = 14,
  opToggleDecodeAnswers = 15,
  opToggleAlignElements = 16,
  opLoadParseTable = 17,
  opToggleAutosave = 18,
  opSelectDevice = 19,
  opWriteRegisters = 20,
  opChangeAddress = 21,
  opToggleHex = 22,
  opToggleHexLast = 35,
  opExit = 36,
};
