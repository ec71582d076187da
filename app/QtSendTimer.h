#pragma once
// Binds the serial channel's paced-send clock to a QTimer of the
// user-interface thread. The channel may switch the timer from a worker thread;
// such changes are queued to the timer's thread, and the last change made
// always wins, whichever thread made it.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <mutex>
#include <thread>

#include "SendTimer.h"

class TQtSendTimer : public QObject, public TSendTimer {
  Q_OBJECT

public:
  // The timer is borrowed and lives on the calling thread; its timeout runs Fire().
  explicit TQtSendTimer(QTimer* timer);
  ~TQtSendTimer() override;

  TQtSendTimer(const TQtSendTimer&) = delete;
  TQtSendTimer& operator=(const TQtSendTimer&) = delete;

  void SetInterval(std::int32_t ms) override;
  void SetEnabled(bool enabled) override;

  // Gives the timer the latest wanted state; on the timer's thread only.
  Q_INVOKABLE void Apply();

private:
  void ApplySoon();

  QTimer* timer_;  // its thread is the only one that touches it
  const std::thread::id timerThread_;
  QMetaObject::Connection tick_;
  std::mutex mutex_;
  std::int32_t interval_ = 0;
  bool enabled_ = false;
};
