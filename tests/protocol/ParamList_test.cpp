/*
 * Tests TParamList, a doubly linked list of items carrying an index, Value, Text and Number, with
 * one cursor moved by First, Next, Find and DeleteCurrent. The tests fix the cursor rules: Add
 * places the cursor only on a first item, Next past the end leaves it empty, Find of a missing
 * index clears it, and At looks items up without moving it. New items take the last item's index
 * plus one and are never renumbered. CopyTo instead hands the destination a fresh list indexed
 * from zero. A random walk checks all of it against a plain vector model.
 */
#include "ParamList.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Walks the list through the links and checks they agree with Count, with each
// other and with Find, and that indices grow along the list.
void ExpectConsistent(TParamList& list) {
  std::vector<TParamListItem*> forward;
  TParamListItem* prev = nullptr;
  // Each item's Prev must be the item visited before it, so the forward and backward links agree.
  for (TParamListItem* item = list.FirstItem(); item != nullptr; item = item->Next()) {
    EXPECT_EQ(item->Prev(), prev);
    if (prev != nullptr) {
      EXPECT_LT(prev->Index(), item->Index());
    }
    forward.push_back(item);
    prev = item;
  }
  ASSERT_EQ(static_cast<std::int32_t>(forward.size()), list.Count());
  // Find moves the cursor, so it is saved here and restored after the lookups. Find(-1) restores
  // "no cursor", because a missing index clears it.
  TParamListItem* keep = list.Current();
  for (TParamListItem* item : forward) EXPECT_EQ(list.Find(item->Index()), item);
  // Restore the cursor the checks moved.
  if (keep == nullptr)
    list.Find(-1);
  else
    list.Find(keep->Index());
}

std::vector<std::int32_t> Indices(const TParamList& list) {
  std::vector<std::int32_t> result;
  for (TParamListItem* item = list.FirstItem(); item != nullptr; item = item->Next())
    result.push_back(item->Index());
  return result;
}

void AddThree(TParamList& list) {
  list.Add(10, "a", 1.5L);
  list.Add(11, "b", 2.5L);
  list.Add(12, "c", 3.5L);
}

TEST(ParamList, NewListIsEmptyWithoutCursor) {
  TParamList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Current(), nullptr);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Find(0), nullptr);
  list.First();
  EXPECT_EQ(list.Current(), nullptr);
  list.DeleteCurrent();
  EXPECT_EQ(list.Count(), 0);
}

TEST(ParamList, AddSetsCursorOnlyOnFirstItem) {
  TParamList list;
  // Index 0 is given by the list; the first argument lands in Value, not in the index.
  list.Add(7, "seven", 7.25L);
  ASSERT_NE(list.Current(), nullptr);
  EXPECT_EQ(list.Current()->Index(), 0);
  EXPECT_EQ(list.Current()->Value, 7);
  EXPECT_EQ(list.Current()->Text, "seven");
  EXPECT_EQ(list.Current()->Number, 7.25L);
  TParamListItem* first = list.Current();
  list.Add(8, "eight", 8.0L);
  EXPECT_EQ(list.Current(), first);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(Indices(list), (std::vector<std::int32_t>{0, 1}));
}

TEST(ParamList, AddTextGivesZeroPayloads) {
  TParamList list;
  list.AddText("x");
  TParamListItem* item = list.Find(0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Value, 0);
  EXPECT_EQ(item->Number, 0.0L);
  EXPECT_EQ(item->Text, "x");
}

TEST(ParamList, ExtendedPrecisionKeptInNumber) {
  TParamList list;
  // 2^-62 lies below double's 53-bit mantissa, so the sum survives only if Number keeps long
  // double precision.
  const long double precise = 1.0L + 1.0L / (1ULL << 62);  // not representable as double
  list.Add(0, "", precise);
  EXPECT_EQ(list.Find(0)->Number, precise);
}

TEST(ParamList, WalkStopsAtEndAndNeverRestarts) {
  TParamList list;
  AddThree(list);
  list.First();
  EXPECT_EQ(list.Current()->Text, "a");
  ASSERT_NE(list.Next(), nullptr);
  EXPECT_EQ(list.Current()->Text, "b");
  ASSERT_NE(list.Next(), nullptr);
  EXPECT_EQ(list.Current()->Text, "c");
  // After the last item Next returns null and leaves no cursor. A second Next stays there instead
  // of wrapping to the first item.
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Current(), nullptr);
}

TEST(ParamList, FindMissingIndexClearsCursor) {
  TParamList list;
  AddThree(list);
  // Each missing index is tried with the cursor set first, to show Find clears it rather than
  // leaving it alone.
  for (std::int32_t missing : {3, -1, 1000, INT32_MIN, INT32_MAX}) {
    list.First();
    EXPECT_EQ(list.Find(missing), nullptr) << missing;
    EXPECT_EQ(list.Current(), nullptr) << missing;
  }
  TParamListItem* found = list.Find(2);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Text, "c");
  EXPECT_EQ(list.Current(), found);
}

TEST(ParamList, UserMayChangePayloadInPlace) {
  TParamList list;
  for (int i = 0; i < 5; ++i) list.AddText("");
  TParamListItem* item = list.Find(3);
  item->Value = -4;
  item->Text = "Регистр";
  item->Number = -0.5L;
  TParamListItem* again = list.Find(3);
  EXPECT_EQ(again->Value, -4);
  EXPECT_EQ(again->Text, "Регистр");
  EXPECT_EQ(again->Number, -0.5L);
}

// DeleteCurrent by the position of the cursor's item.
struct DeleteCase {
  const char* name;
  int itemCount;
  std::int32_t deleteIndex;
  std::vector<std::int32_t> indicesAfter;
  // The cursor moves to the item after the deleted one, or to the one before it when the last item
  // goes.
  std::int32_t cursorAfter;  // -1: no cursor
};

class ParamListDelete : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(ParamListDelete, UnlinksAndMovesCursor) {
  const DeleteCase& c = GetParam();
  TParamList list;
  for (int i = 0; i < c.itemCount; ++i) list.Add(i, std::string(1, char('a' + i)), i);
  ASSERT_NE(list.Find(c.deleteIndex), nullptr);
  list.DeleteCurrent();
  EXPECT_EQ(Indices(list), c.indicesAfter);
  EXPECT_EQ(list.Count(), static_cast<std::int32_t>(c.indicesAfter.size()));
  if (c.cursorAfter < 0) {
    EXPECT_EQ(list.Current(), nullptr);
  } else {
    ASSERT_NE(list.Current(), nullptr);
    EXPECT_EQ(list.Current()->Index(), c.cursorAfter);
  }
  EXPECT_EQ(list.Find(c.deleteIndex), nullptr);
  ExpectConsistent(list);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ParamListDelete,
    ::testing::Values(DeleteCase{"Middle", 3, 1, {0, 2}, 2},
                      DeleteCase{"Only", 1, 0, {}, -1},
                      DeleteCase{"FirstOfSeveral", 3, 0, {1, 2}, 1},
                      DeleteCase{"LastOfSeveral", 3, 2, {0, 1}, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ParamList, DeleteWithoutCursorChangesNothing) {
  TParamList list;
  AddThree(list);
  list.Find(99);
  list.DeleteCurrent();
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(Indices(list), (std::vector<std::int32_t>{0, 1, 2}));
}

TEST(ParamList, IndicesAreNeverRenumbered) {
  TParamList list;
  AddThree(list);
  list.Find(1);
  list.DeleteCurrent();
  list.AddText("d");
  EXPECT_EQ(Indices(list), (std::vector<std::int32_t>{0, 2, 3}));
  EXPECT_EQ(list.Find(1), nullptr);
  EXPECT_EQ(list.Find(3)->Text, "d");
  ExpectConsistent(list);
}

// The next index is the current last index plus one. Deleting index 2 from 0, 1, 2 therefore makes
// the next Add reuse 2.
TEST(ParamList, DeletingTheLastItemLowersTheNextIndex) {
  TParamList list;
  AddThree(list);
  list.Find(2);
  list.DeleteCurrent();
  list.AddText("again");
  EXPECT_EQ(Indices(list), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(list.Find(2)->Text, "again");

  // With a gap before the deleted last item the new item follows the gap's left side.
  list.Find(1);
  // Indices are now 0 and 2, so the next Add gives index 3 unless the last one goes.
  list.DeleteCurrent();  // cursor goes to index 2
  list.DeleteCurrent();  // deletes 2, cursor back to 0
  EXPECT_EQ(list.Current()->Index(), 0);
  // Only index 0 is left, so the new item gets 1.
  list.AddText("next");
  EXPECT_EQ(Indices(list), (std::vector<std::int32_t>{0, 1}));
  ExpectConsistent(list);
}

TEST(ParamList, ClearRestartsIndicesAtZero) {
  TParamList list;
  AddThree(list);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Current(), nullptr);
  EXPECT_EQ(list.FirstItem(), nullptr);
  EXPECT_EQ(list.Find(0), nullptr);
  list.AddText("new");
  EXPECT_EQ(list.Find(0)->Text, "new");
  EXPECT_EQ(list.Current(), list.FirstItem());
}

TEST(ParamList, CopyToCopiesPayloadsAndRenumbers) {
  TParamList source;
  for (int i = 0; i < 5; ++i) source.Add(i * 10, "t" + std::to_string(i), i + 0.5L);
  source.Find(1);
  // Gives the source a gap, to show the copy renumbers densely from 0.
  source.DeleteCurrent();  // source indices 0, 2, 3, 4
  source.First();

  auto dest = std::make_unique<TParamList>();
  dest->AddText("old");
  // The destination's old item is dropped; only the four copied items remain.
  source.CopyTo(dest);
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(dest->Count(), 4);
  EXPECT_EQ(Indices(*dest), (std::vector<std::int32_t>{0, 1, 2, 3}));
  const int payload[] = {0, 2, 3, 4};
  for (int k = 0; k < 4; ++k) {
    TParamListItem* item = dest->Find(k);
    EXPECT_EQ(item->Value, payload[k] * 10);
    EXPECT_EQ(item->Text, "t" + std::to_string(payload[k]));
    EXPECT_EQ(item->Number, payload[k] + 0.5L);
  }
  dest->First();
  dest->DeleteCurrent();
  // The copy's cursor starts on its first item; the source's ends on its last.
  std::unique_ptr<TParamList> fresh;
  // An empty holder receives a new list as well.
  source.CopyTo(fresh);
  EXPECT_EQ(fresh->Current(), fresh->FirstItem());
  ASSERT_NE(source.Current(), nullptr);
  // Copying walked the source's cursor and left it on the last item, index 4, rather than where it
  // started.
  EXPECT_EQ(source.Current()->Index(), 4);
  // The copy owns its own items.
  fresh->Find(0)->Text = "changed";
  EXPECT_EQ(source.Find(0)->Text, "t0");
}

TEST(ParamList, CopyToFromEmptyGivesNewEmptyList) {
  TParamList empty;
  auto dest = std::make_unique<TParamList>();
  AddThree(*dest);
  TParamList* before = dest.get();
  // Copying an empty list still replaces the destination with a new list instead of clearing the
  // old one.
  empty.CopyTo(dest);
  ASSERT_NE(dest, nullptr);
  EXPECT_NE(dest.get(), before);  // not a reused list
  EXPECT_EQ(dest->Count(), 0);
  EXPECT_EQ(dest->Current(), nullptr);
  EXPECT_EQ(empty.Current(), nullptr);
}

TEST(ParamList, CopyToFromAbsentListReleasesDest) {
  auto dest = std::make_unique<TParamList>();
  AddThree(*dest);
  // A null source releases the destination, and a second call on an already empty holder is
  // harmless.
  EXPECT_NO_THROW(TParamList::CopyTo(nullptr, dest));
  EXPECT_EQ(dest, nullptr);
  EXPECT_NO_THROW(TParamList::CopyTo(nullptr, dest));
  EXPECT_EQ(dest, nullptr);
}

TEST(ParamList, CopyToIntoItsOwnHolderIsSafe) {
  auto list = std::make_unique<TParamList>();
  AddThree(*list);
  TParamList* self = list.get();
  // The source is owned by the very holder being replaced, so it has to be read before the holder
  // drops it.
  self->CopyTo(list);  // the source is the list being replaced
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Find(2)->Text, "c");
}

TEST(ParamList, TableGrownOnDemandFindsEveryEntry) {
  TParamList table;
  const std::int32_t wanted = 65535;
  while (table.Count() <= wanted) table.AddText("");
  // Sampling at multiples of 4097 gives 0, 4097, and so on up to 61455.
  for (std::int32_t k = 0; k <= wanted; k += 4097) {
    TParamListItem* item = table.Find(k);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Index(), k);
  }
  EXPECT_EQ(table.Find(wanted)->Next(), nullptr);
}

// Items far beyond the first blocks of slots, some deleted: At finds every live
// item by its index and nothing where an item was deleted, and leaves the
// cursor where it was; an Add after the last items were deleted takes the
// freed index with nothing left of the item that held it.
TEST(ParamList, AtFindsByIndexWithoutMovingTheCursor) {
  TParamList list;
  // Multiples of 3 are deleted, then the top 100 indices 19901 to 20000. That leaves 19900 as the
  // last item, and 19900 is not a multiple of 3, so it survives.
  const std::int32_t n = 20001;  // n - 101, the last item left, is no multiple of 3
  for (std::int32_t i = 0; i < n; ++i) list.Add(i, "t" + std::to_string(i), i / 2.0L);
  for (std::int32_t i = 0; i < n; i += 3) {
    ASSERT_NE(list.Find(i), nullptr);
    list.DeleteCurrent();
  }
  for (std::int32_t i = n - 1; i >= n - 100; --i) {
    if (list.Find(i) != nullptr) list.DeleteCurrent();
  }
  list.Find(5000);
  for (std::int32_t i = -1; i <= n; ++i) {
    const TParamListItem* item = list.At(i);
    const bool live = i >= 0 && i < n - 100 && i % 3 != 0;
    ASSERT_EQ(item != nullptr, live) << i;
    if (live) {
      EXPECT_EQ(item->Index(), i);
      EXPECT_EQ(item->Value, i);
      EXPECT_EQ(item->Text, "t" + std::to_string(i));
      EXPECT_EQ(item->Number, i / 2.0L);
    }
  }
  ASSERT_NE(list.Current(), nullptr);
  EXPECT_EQ(list.Current()->Index(), 5000);
  // That makes 19901 indices, 0 to 19900, minus the 6634 multiples of 3 among them, (19901 + 2) /
  // 3, which leaves 13267.
  EXPECT_EQ(list.Count(), (n - 100) - (n - 100 + 2) / 3);

  // The last item is 19900, so the new item takes 19901. Nothing of the deleted item that once
  // held that index may show through.
  list.AddText("again");
  const TParamListItem* again = list.At(n - 100);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Text, "again");
  EXPECT_EQ(again->Value, 0);
  EXPECT_EQ(again->Number, 0.0L);
  EXPECT_EQ(again->Next(), nullptr);
  EXPECT_EQ(again->Prev(), list.At(n - 101));
  EXPECT_EQ(list.At(n - 99), nullptr);
  ExpectConsistent(list);
}

// Random operations checked against a plain model of the list.
TEST(ParamList, RandomOperationsMatchModel) {
  std::mt19937 rng(12345);
  TParamList list;
  std::vector<std::int32_t> model;  // indices in list order
  int cursor = -1;                  // position in model, -1 none
  for (int step = 0; step < 20000; ++step) {
    switch (rng() % 7) {
      case 0:
      case 1: {
        // The model follows the list's own rule: an empty list starts at 0, otherwise the new
        // index is the last one plus one.
        std::int32_t index = model.empty() ? 0 : model.back() + 1;
        list.AddText(std::to_string(index));
        model.push_back(index);
        if (model.size() == 1) cursor = 0;
        break;
      }
      case 2:
        list.First();
        cursor = model.empty() ? -1 : 0;
        break;
      case 3:
        list.Next();
        // Next moves the cursor one place along; from the last item it leaves no cursor.
        if (cursor >= 0) cursor = cursor + 1 < static_cast<int>(model.size()) ? cursor + 1 : -1;
        break;
      case 4: {
        // Indices from -1 up to two past the model size, so some lookups miss and clear the
        // cursor.
        std::int32_t index = static_cast<std::int32_t>(rng() % (model.size() + 3)) - 1;
        list.Find(index);
        cursor = -1;
        for (std::size_t p = 0; p < model.size(); ++p)
          if (model[p] == index) cursor = static_cast<int>(p);
        break;
      }
      case 5:
        if (cursor >= 0) {
          model.erase(model.begin() + cursor);
          // After the erase the same position holds the next item. When the deleted item was last,
          // the cursor falls back to the new last item, or to -1 when the list is now empty.
          if (cursor >= static_cast<int>(model.size())) cursor = static_cast<int>(model.size()) - 1;
        }
        list.DeleteCurrent();
        break;
      case 6:
        // Clearing only one time in fifty keeps the list long enough for deletes and lookups to
        // matter.
        if (rng() % 50 == 0) {
          list.Clear();
          model.clear();
          cursor = -1;
        }
        break;
    }
    ASSERT_EQ(list.Count(), static_cast<std::int32_t>(model.size()));
    if (cursor < 0)
      ASSERT_EQ(list.Current(), nullptr) << step;
    else
      ASSERT_TRUE(list.Current() != nullptr && list.Current()->Index() == model[static_cast<std::size_t>(cursor)]) << step;
    // Every 500 steps the full index order and link consistency are checked as well. The cursor is
    // checked again afterwards, because ExpectConsistent moves it and then restores it.
    if (step % 500 == 0) {
      ASSERT_EQ(Indices(list), model);
      ExpectConsistent(list);
      if (cursor < 0)
        ASSERT_EQ(list.Current(), nullptr);
      else
        ASSERT_EQ(list.Current()->Index(), model[static_cast<std::size_t>(cursor)]);
    }
  }
}

}  // namespace
