#pragma once
// A text that one thread replaces while another reads it: every read sees the
// whole old text or the whole new one.

#include <mutex>
#include <string>
#include <string_view>

class TLockedText {
public:
  TLockedText() = default;
  explicit TLockedText(std::string text) : text_(std::move(text)) {}
  TLockedText(const TLockedText&) = delete;

  TLockedText& operator=(std::string text) {
    std::lock_guard lock(mutex_);
    text_.swap(text);
    return *this;
  }
  TLockedText& operator=(const char* text) { return *this = std::string(text); }

  std::string Get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  operator std::string() const { return Get(); }

  friend bool operator==(const TLockedText& a, std::string_view b) { return a.Get() == b; }

private:
  mutable std::mutex mutex_;
  std::string text_;
};
