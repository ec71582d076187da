#include "CommandHold.h"

#include <utility>

#include "LocalWait.h"
#include "WorkerThread.h"

TCommandHold::TCommandHold(std::function<TWorkerThread*()> current, std::int32_t timeoutMs)
    : current_(std::move(current)) {
  TWorkerThread* worker = current_ ? current_() : nullptr;
  if (!worker) return;
  id_ = worker->Id();
  worker->AskHold();
  // The worker wakes the wait when it stands held; its end wakes it as well.
  WaitWithoutInputUntil([this] { return Taken(); }, timeoutMs);
}

TCommandHold::~TCommandHold() { Release(); }

TWorkerThread* TCommandHold::Worker() const {
  if (id_ == 0 || !current_) return nullptr;
  // Compared by id: a worker that ended is released, and its address may be
  // another worker's by now.
  TWorkerThread* worker = current_();
  return worker && worker->Id() == id_ ? worker : nullptr;
}

bool TCommandHold::Taken() const {
  TWorkerThread* worker = Worker();
  return !worker || worker->HoldTaken();
}

void TCommandHold::Release() {
  if (TWorkerThread* worker = Worker()) worker->Release();
  id_ = 0;
}
