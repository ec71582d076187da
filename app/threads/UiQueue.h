#pragma once
// Carries calls from any thread to the user-interface thread, where they run
// one after the other in the order they were posted, whoever posted them. The
// workers' lines, values and end notifications and the helper threads'
// results all travel this one road, so nothing overtakes what was posted
// before it. After each delivery a hook runs (the local waits of a command
// look at their conditions again there).

#include <cstdint>
#include <functional>
#include <unordered_set>

class TUiQueue {
public:
  // Queues call under tag (a worker's id, or 0 for calls of no worker). Any
  // thread; callable before the queue exists on the user-interface thread, in
  // which case the call waits there until Ensure() has been called.
  static void Post(std::uint64_t tag, std::function<void()> call);
  // Takes out the queued calls of these tags; what they hold is let go here.
  static void Drop(const std::unordered_set<std::uint64_t>& tags);
  // Makes the queue's receiver on the user-interface thread (needs the
  // application object); later calls do nothing.
  static void Ensure();
  // Runs every call queued so far, then the delivery hook (user-interface thread).
  static void DeliverQueued();
  // The function run after every delivery (user-interface thread; null: none).
  static void SetDeliveredHook(void (*hook)());
};
