/*
 * Maps protocol codes onto the analyser's texts and switches: an ERR packet's error byte onto its
 * message, and a data type code onto the ShowHex switch that governs it. VQPShowHexSwitch first
 * folds the code through VQPValueType, so a register named by a zero-terminated name shares the
 * switch of the odd by-number code just before it, and both render alike.
 */
#include "VQPTypes.h"

std::string_view VQPErrorMessage(std::uint8_t code) noexcept {
  switch (static_cast<TVQPErrorCode>(code)) {
    case TVQPErrorCode::UnsupportedCommand: return "Неподдерживаемая команда";
    case TVQPErrorCode::UnsupportedFormat: return "Неподдерживаемый формат данных";
    case TVQPErrorCode::BadPacketStructure: return "Некорректная структура пакета";
    case TVQPErrorCode::NoSuchVariable: return "Нет указанной переменной";
    case TVQPErrorCode::DeviceBusy: return "Устройство занято и не может ответить сейчас";
    // The ellipsis and the angle quotes are single Windows-1251 characters.
    case TVQPErrorCode::AnswerWhenReady: return "Устройство занято, ответ будет выслан по готовности" "\x85";
    case TVQPErrorCode::DataCrcWrong: return "CRC заголовка корректно, CRC данных некорректно";
    case TVQPErrorCode::BadRedirect: return "Некорректный пакет " "\xAB" "Redirect" "\xBB";
    case TVQPErrorCode::Unrecognised: return "Нераспознанная ошибка";
  }
  // Any byte outside the listed enum values, such as 0x08 or 0x09, falls out of the switch and
  // gets an empty message.
  return {};
}

int VQPShowHexSwitch(std::uint8_t dataType) noexcept {
  switch (VQPValueType(dataType)) {
    case 1: return 0;    // BYTE
    case 5: return 1;    // WORD
    case 7: return 2;    // SHORTINT
    case 9: return 3;    // INTEGER
    case 11: return 4;   // DWORD
    case 13: return 5;   // L_SINGLE
    case 15: return 6;   // S_SINGLE
    case 25: return 7;   // SINGLE
    case 27: return 8;   // M_SINGLE
    case 31: return 9;   // LONG_DATETIME
    case 33: return 10;  // RAVEX_ADDR
    case 35: return 11;  // BCD_LONG_DATETIME
    case 37: return 12;  // BCD_BYTE
    case 39: return 13;  // QWORD
    default: return -1;
  }
}

std::uint8_t VQPValueType(std::uint8_t dataType) noexcept {
  if (dataType == 0 || dataType % 2 == 1 || dataType == static_cast<std::uint8_t>(TVQPDataType::ARRAY_SLICE_TEXT))
    return dataType;
  // Even codes other than 0 and 20 fold down by one: 26 gives 25, SINGLE, and 6 gives 5, WORD.
  return static_cast<std::uint8_t>(dataType - 1);
}
