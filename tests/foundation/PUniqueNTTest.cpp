#include "foundation/PUniqueNT.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/foundation/TrackedValue.h"

namespace {

std::vector<int> Values(const PUniqueNT<TrackedValue>& list) {
  std::vector<int> values;
  for (const TrackedValue& value : list) values.push_back(value.Value());
  return values;
}

TEST(PUniqueNT, KeepsTheFirstOfEachValueInInsertionOrder) {
  PUniqueNT<TrackedValue> list;
  std::vector<bool> added;
  for (int value : {5, 3, 5, 7}) added.push_back(list.Add(value));
  EXPECT_EQ(Values(list), (std::vector<int>{5, 3, 7}));
  EXPECT_EQ(added, (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(list.Find(7), 2);
  EXPECT_EQ(list.Find(4), -1);
}

TEST(PUniqueNT, SearchesFromTheLastFoundThenAfterItThenBeforeIt) {
  PUniqueNT<TrackedValue> list;
  for (int value = 0; value < 10; ++value) list.Add(value);
  struct Case {
    int value;
    int found;
    int comparisons;
  };
  const Case cases[] = {
      {7, 7, 8},     // no last index: from the first
      {7, 7, 1},     // the last found first
      {9, 9, 3},     // then the values after it
      {2, 2, 4},     // then the values before it
      {42, -1, 10},  // a miss tests every value once
      {2, 2, 1},     // and leaves the last found alone
  };
  for (const Case& c : cases) {
    TrackedValue::ResetCounters();
    EXPECT_EQ(list.Find(c.value), c.found) << c.value;
    EXPECT_EQ(TrackedValue::EqualityTests(), c.comparisons) << c.value;
  }
}

TEST(PUniqueNT, RemovalNeverLeavesAProbePastTheEnd) {
  const int liveBefore = TrackedValue::Live();
  {
    PUniqueNT<TrackedValue> list;
    for (int value = 0; value < 5; ++value) list.Add(value);
    ASSERT_EQ(list.Find(4), 4);
    list.RemoveAt(4);  // a probe of the removed value's place reports the use of a destroyed value
    TrackedValue::ResetCounters();
    EXPECT_EQ(list.Find(3), 3);
    EXPECT_EQ(TrackedValue::EqualityTests(), 4);
    EXPECT_TRUE(list.Add(4));
    list.RemoveAll();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Find(3), -1);
  }
  EXPECT_EQ(TrackedValue::Live(), liveBefore);
}

}  // namespace
