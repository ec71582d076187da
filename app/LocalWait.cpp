/*
 * Both waits run a local QEventLoop that leaves user input queued. One ends on a single-shot
 * precise timer after ms; the other ends when a 1 ms poll finds done() true.
 */
#include "LocalWait.h"

#include <QEventLoop>
#include <QTimer>

namespace {

// How often a waiting loop looks at its condition.
constexpr int kPollMs = 1;

}  // namespace

void WaitWithoutInput(std::int32_t ms) {
  if (ms <= 0) return;
  QEventLoop loop;
  QTimer end;
  end.setSingleShot(true);
  end.setTimerType(Qt::PreciseTimer);
  QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
  end.start(ms);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void WaitWithoutInputUntil(const std::function<bool()>& done) {
  // Tested first, so a condition that is already true never enters the loop.
  if (done()) return;
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &done] {
    if (done()) loop.quit();
  });
  poll.start(kPollMs);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}
