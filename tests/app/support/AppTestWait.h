#pragma once
// Running the event loop while waiting for a condition or for a while: workers
// post to the window and timers fire only while it runs.

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>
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
