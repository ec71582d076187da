#pragma once
// Waiting on the user-interface thread without freezing the window: while an
// operation that belongs to that thread waits (a pause, a flag, a blocking
// call on the port), a local event loop keeps repainting the window and
// showing the terminal lines, timers and workers' posted calls, but leaves
// mouse and keyboard input (and window closing) queued until the operation has
// returned. The caller keeps whatever those timers and calls could start from
// starting meanwhile.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

// Spins the local loop for ms milliseconds; nothing for ms <= 0.
void WaitWithoutInput(std::int32_t ms);

// Spins the local loop until done() answers true (tested about every
// millisecond, and once before the first spin).
void WaitWithoutInputUntil(const std::function<bool()>& done);

// Runs call on a helper thread while this thread spins the local loop, and
// returns its result; an exception of call is raised here. The call must not
// touch a widget.
template <class TCall>
auto RunBesideUi(TCall&& call) -> decltype(call()) {
  using TResult = decltype(call());
  std::atomic<bool> done{false};
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<TResult>, bool, TResult>> result;
  std::thread helper([&] {
    try {
      if constexpr (std::is_void_v<TResult>) {
        call();
        result.emplace(true);
      } else {
        result.emplace(call());
      }
    } catch (...) {
      error = std::current_exception();
    }
    done.store(true);
  });
  try {
    WaitWithoutInputUntil([&done] { return done.load(); });
  } catch (...) {
    // The helper uses this frame: it must end before the frame does.
    helper.join();
    throw;
  }
  helper.join();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<TResult>) return std::move(*result);
}
