#pragma once
// What the window tests share: running the event loop while waiting for a
// condition or for a while (workers post to the window, timers fire), and
// reading and writing whole files as bytes.

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

// Runs the event loop until the condition holds; False when the limit passed first.
inline bool ProcessUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
inline bool ProcessUntil(const std::function<bool()>& condition, int limitMs) {
  return ProcessUntil(condition, std::chrono::milliseconds(limitMs));
}

// Runs the event loop for the whole span.
inline void ProcessFor(std::chrono::milliseconds span) {
  ProcessUntil([] { return false; }, span);
}
inline void ProcessFor(int ms) { ProcessFor(std::chrono::milliseconds(ms)); }

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
