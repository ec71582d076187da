#include "QtSendTimer.h"

#include <QMetaObject>

TQtSendTimer::TQtSendTimer(QTimer* timer) : timer_(timer), timerThread_(std::this_thread::get_id()) {
  interval_ = timer_->interval();
  enabled_ = timer_->isActive();
  tick_ = QObject::connect(timer_, &QTimer::timeout, this, [this] { Fire(); });
}

TQtSendTimer::~TQtSendTimer() { QObject::disconnect(tick_); }

void TQtSendTimer::SetInterval(std::int32_t ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interval_ = ms < 0 ? 0 : ms;
  }
  ApplySoon();
}

void TQtSendTimer::SetEnabled(bool enabled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = enabled;
  }
  ApplySoon();
}

void TQtSendTimer::ApplySoon() {
  if (std::this_thread::get_id() == timerThread_) {
    Apply();
  } else {
    // The queued call carries nothing: it reads the latest state when it runs,
    // and it is dropped if this binding is gone by then.
    QMetaObject::invokeMethod(this, "Apply", Qt::QueuedConnection);
  }
}

void TQtSendTimer::Apply() {
  std::int32_t interval = 0;
  bool enabled = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interval = interval_;
    enabled = enabled_;
  }
  if (timer_->interval() != interval) timer_->setInterval(interval);
  if (enabled && !timer_->isActive()) timer_->start();
  if (!enabled && timer_->isActive()) timer_->stop();
}
