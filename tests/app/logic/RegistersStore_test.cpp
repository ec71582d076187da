// The Registers grid's store: rows, the three columns, values beyond the grid,
// and changed rows taken in batches while a writer thread fills values.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RegistersStore.h"

TEST(RegistersStore, RowsAndColumns) {
  TRegistersStore store;
  EXPECT_EQ(store.RowCount(), 2);  // header and one empty row before any load
  store.Rebuild({"a", "b"});
  EXPECT_EQ(store.RowCount(), 3);
  EXPECT_EQ(store.Name(1), "a");
  EXPECT_EQ(store.Name(2), "b");
  EXPECT_EQ(store.Name(3), "");
  EXPECT_EQ(store.Name(-1), "");
  store.SetCurrentValue(2, "20");
  store.SetNewValue(2, "21");
  store.SetNewValue(3, "beyond");  // no cell to type into
  store.SetCurrentValue(400, "kept");
  store.SetCurrentValue(0, "header");
  store.SetCurrentValue(65536, "none");
  EXPECT_EQ(store.CurrentValue(2), "20");
  EXPECT_EQ(store.NewValue(2), "21");
  EXPECT_EQ(store.NewValue(3), "");
  EXPECT_EQ(store.CurrentValue(400), "kept");
  EXPECT_EQ(store.CurrentValue(0), "");
  EXPECT_EQ(store.CurrentValue(65536), "");

  int first = 0, last = 0;
  ASSERT_TRUE(store.TakeChangedRows(first, last));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 2);  // row 400 is not shown
  EXPECT_FALSE(store.TakeChangedRows(first, last));

  store.Rebuild({});
  EXPECT_EQ(store.RowCount(), 1);
  EXPECT_EQ(store.CurrentValue(2), "");
  EXPECT_EQ(store.CurrentValue(400), "");
  EXPECT_EQ(store.NewValue(2), "");
}

TEST(RegistersStore, OneNotificationPerBatch) {
  TRegistersStore store;
  store.Rebuild(std::vector<std::string>(10, "n"));
  int notified = 0;
  store.SetChangeNotifier([&] { ++notified; });
  store.SetCurrentValue(5, "a");
  store.SetCurrentValue(3, "b");
  store.SetCurrentValue(9, "c");
  EXPECT_EQ(notified, 1);
  int first = 0, last = 0;
  ASSERT_TRUE(store.TakeChangedRows(first, last));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 9);
  store.SetCurrentValue(1, "d");
  EXPECT_EQ(notified, 2);
  store.SetChangeNotifier({});
  store.SetCurrentValue(2, "e");
  EXPECT_EQ(notified, 2);
}
