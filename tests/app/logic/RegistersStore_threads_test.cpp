// The store shared by a writer thread (the poller) and a reader taking
// batches (the window), with typed values and rebuilds in between.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RegistersStore.h"

TEST(RegistersStoreThreads, WriterAndReaderMeetOnlyThroughTheStore) {
  TRegistersStore store;
  store.Rebuild(std::vector<std::string>(1000, "name"));
  std::atomic<int> notified{0};
  store.SetChangeNotifier([&] { notified.fetch_add(1); });
  std::atomic<bool> done{false};
  std::atomic<bool> rebuilt{false};
  std::thread writer([&] {
    for (int pass = 0; pass < 200; ++pass) {
      // The second half of the passes comes after the reader's rebuild.
      if (pass == 100)
        while (!rebuilt.load()) std::this_thread::yield();
      for (int row = 1; row <= 1200; row += 7) store.SetCurrentValue(row, std::to_string(pass));
    }
    done.store(true);
  });
  int batches = 0;
  while (!done.load()) {
    int first = 0, last = 0;
    if (store.TakeChangedRows(first, last)) {
      ++batches;
      EXPECT_GE(first, 1);
      EXPECT_LE(last, 1000);
      for (int row = first; row <= last; row += 50) (void)store.CurrentValue(row);
    }
    store.SetNewValue(batches % 1000 + 1, "typed");
    if (!rebuilt.load()) {
      store.Rebuild(std::vector<std::string>(1000, "again"));
      rebuilt.store(true);
    }
  }
  writer.join();
  EXPECT_GE(notified.load(), 1);
  EXPECT_EQ(store.CurrentValue(1), "199");
  EXPECT_EQ(store.CurrentValue(1198), "199");  // beyond the grid, kept
  store.SetChangeNotifier({});
}
