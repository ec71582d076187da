#pragma once
// The hexadecimal digit text of a packet's data block, read from its front one
// byte (a pair of digits) at a time.
//
// Taking a byte gives the block's next two characters as they stand (fewer at
// the end) and then skips the characters with codes 0 to 32 that follow, the
// way the text helpers FirstTwo and CutFirstTwo read a packet text. The block
// never copies what is left: a decode walks a text of up to 4096 digits once.
//
// Zero-terminated fields (register names, slice bounds written as digits,
// string members of structures) end at the first whole byte 00 along this walk,
// never at a "00" formed by the last digit of one byte and the first of the
// next (the bytes 10 00 hold the bound "10", not "1").

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "TextUtils.h"

class TVQPDataBlock {
public:
  TVQPDataBlock() = default;
  explicit TVQPDataBlock(std::string text) : text_(std::move(text)) {}

  bool Empty() const noexcept { return pos_ >= text_.size(); }
  // What is left of the block, as it stands.
  std::string_view Rest() const noexcept { return std::string_view(text_).substr(Clamp(pos_)); }

  // The pair of digits the next byte is read from, unchanged (FirstTwo).
  std::string_view PeekPair() const noexcept { return Rest().substr(0, 2); }

  // Takes one byte and gives its pair of digits as the block held them ("" once
  // the block is exhausted).
  std::string_view TakePair() noexcept {
    std::string_view pair = PeekPair();
    pos_ = After(pos_);
    return pair;
  }
  // Takes one byte and gives its value (0 for a bad or missing pair).
  std::uint8_t TakeByte() noexcept { return HexToByte(TakePair()); }

  // Takes whatever is left, unread.
  void Skip() noexcept { pos_ = text_.size(); }

  // Takes the bytes up to the first whole byte 00 and that 00 itself, and gives
  // the digits of the bytes before it. Without a 00 byte the rest of the block
  // is taken and given (a lone last digit included).
  std::string TakeUntilZeroByte() {
    std::size_t zero = FindZeroByte();
    std::string digits;
    std::size_t end = zero == npos ? text_.size() : zero;
    digits.reserve(end > pos_ ? end - pos_ : 0);
    while (pos_ < end) digits += TakePair();
    if (zero != npos) pos_ = After(zero);
    return digits;
  }

  // Number of bytes before the first whole byte 00 from here on, or npos when
  // the rest of the block holds none.
  std::size_t BytesBeforeZeroByte() {
    std::size_t zero = FindZeroByte();
    if (zero == npos) return npos;
    std::size_t count = 0;
    for (std::size_t p = pos_; p < zero; p = After(p)) ++count;
    return count;
  }

  // Number of bytes from here up to and with the first 16-bit unit 0000 whose
  // low byte lies an even number of bytes from here; npos when there is none.
  std::size_t BytesThroughZeroUnit() const noexcept {
    std::size_t count = 0;
    std::size_t p = pos_;
    while (p < text_.size()) {
      std::string_view low = Pair(p);
      std::size_t q = After(p);
      std::string_view high = Pair(q);
      count += 2;
      if (low == "00" && high == "00") return count;
      p = After(q);
    }
    return npos;
  }

  // Number of bytes left in the block.
  std::size_t BytesLeft() const noexcept {
    std::size_t count = 0;
    for (std::size_t p = pos_; p < text_.size(); p = After(p)) ++count;
    return count;
  }

  // Takes Count bytes and gives their pairs, joined, as a block of their own;
  // bytes beyond the end of this block add nothing.
  TVQPDataBlock TakeBytes(std::size_t count) {
    std::string digits;
    digits.reserve(std::min(count * 2, Rest().size()));
    for (std::size_t i = 0; i < count && !Empty(); ++i) digits += TakePair();
    return TVQPDataBlock(std::move(digits));
  }

  static constexpr std::size_t npos = std::string::npos;

private:
  std::size_t Clamp(std::size_t p) const noexcept { return p < text_.size() ? p : text_.size(); }
  std::string_view Pair(std::size_t p) const noexcept {
    return std::string_view(text_).substr(Clamp(p), 2);
  }
  // The position of the byte after the one at p.
  std::size_t After(std::size_t p) const noexcept {
    p = Clamp(p);
    p += (text_.size() - p < 2) ? text_.size() - p : 2;
    while (p < text_.size() && static_cast<unsigned char>(text_[p]) <= 32) ++p;
    return p;
  }

  // The position of the first byte 00 at or after the current one, or npos.
  // Every position of the block lies on one walk from its start, so a search
  // that began at or before the current byte and found a 00 not behind it
  // still holds: structures of unterminated strings do not rescan the block.
  std::size_t FindZeroByte() noexcept {
    if (scanned_ && scanFrom_ <= pos_ && (zeroAt_ == npos || zeroAt_ >= pos_)) return zeroAt_;
    std::size_t p = pos_;
    while (p < text_.size() && Pair(p) != "00") p = After(p);
    scanned_ = true;
    scanFrom_ = pos_;
    zeroAt_ = p < text_.size() ? p : npos;
    return zeroAt_;
  }

  std::string text_;
  std::size_t pos_ = 0;
  bool scanned_ = false;
  std::size_t scanFrom_ = 0;
  std::size_t zeroAt_ = npos;
};
