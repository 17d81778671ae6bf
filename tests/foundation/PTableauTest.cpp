/*
 * Checks PTableau, an array whose copies share storage until one of them changes and whose
 * elements keep their address while others are inserted or removed. TrackedValue counts living
 * elements and copies made, which lets the tests see leaks and needless copying as well as
 * contents. Reading through a const array leaves storage shared, whereas a non-const index or
 * iteration separates it, so the tests use std::as_const wherever looking must not change what is
 * being checked. Capacities are compared exactly because the growth rule is part of what is
 * tested.
 */
#include "foundation/PTableau.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/foundation/TrackedValue.h"

namespace {

// The const reference matters: iterating over a non-const array would copy shared storage apart
// and disturb the sharing under test.
std::vector<int> Values(const PTableau<TrackedValue>& array) {
  std::vector<int> values;
  for (const TrackedValue& element : array) values.push_back(element.Value());
  return values;
}

PTableau<TrackedValue> Sequence(int count) {
  PTableau<TrackedValue> array;
  for (int i = 0; i < count; ++i) array.Add(i);
  return array;
}

// The arrays of a test body are gone by the time TearDown runs, so the number of living elements
// must be back at its starting value. This catches leaks and double destruction in each test
// without extra code.
class PTableauTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveBefore_ = TrackedValue::Live();
    TrackedValue::ResetCounters();
  }
  void TearDown() override { EXPECT_EQ(TrackedValue::Live(), liveBefore_) << "leaked or lost elements"; }

 private:
  int liveBefore_ = 0;
};

TEST_F(PTableauTest, GrowsByFourThenAnEighthThenBy1024) {
  PTableau<int> array;
  std::vector<unsigned int> capacities;
  for (int i = 0; i < 11000; ++i) {
    array.Add(i);
    // A capacity is noted only when it differs from the last one, so the list holds one entry for
    // each growth.
    if (capacities.empty() || capacities.back() != array.Capacity()) capacities.push_back(array.Capacity());
  }
  // The first element gets room for exactly 1, then growth goes by 4 up to 41. From there an
  // eighth is more: 41 / 8 = 5 gives 46, and 72 / 8 = 9 gives 81.
  const std::vector<unsigned int> first = {1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 46, 51, 57, 64, 72, 81};
  ASSERT_GE(capacities.size(), first.size());
  EXPECT_EQ(std::vector<unsigned int>(capacities.begin(), capacities.begin() + first.size()), first);
  // 7715 grows by its eighth, 964, to 8679. That is above 8192, so from there each step is 1024.
  const std::vector<unsigned int> last = {6858, 7715, 8679, 9703, 10727, 11751};
  ASSERT_GE(capacities.size(), last.size());
  EXPECT_EQ(std::vector<unsigned int>(capacities.end() - last.size(), capacities.end()), last);
  for (int i = 0; i < 11000; ++i) ASSERT_EQ(std::as_const(array)[unsigned(i)], i);
}

TEST_F(PTableauTest, IncrementAroundTheLimitOf8192) {
  struct Case {
    unsigned int full;
    unsigned int grown;
  };
  // The increment is an eighth, rounded down, but at least 4 and at most 1024: 39 still adds 4, 40
  // adds 5, 8191 adds 1023 and 20000 adds 1024.
  const Case cases[] = {{31, 35},     {32, 36},     {39, 43},     {40, 45},
                        {8191, 9214}, {8192, 9216}, {8193, 9217}, {20000, 21024}};
  for (const Case& c : cases) {
    PTableau<char> array;
    // A first insertion gets exactly the room it needs, so the array is full and the next Add has
    // to grow it.
    array.InsertAt(0, 'x', c.full);
    ASSERT_EQ(array.Capacity(), c.full);
    array.Add('y');
    EXPECT_EQ(array.Capacity(), c.grown) << c.full;
  }
}

TEST_F(PTableauTest, InsertionLargerThanTheIncrementGetsExactlyWhatItNeeds) {
  PTableau<TrackedValue> array;
  array.InsertAt(0, TrackedValue(7), 4);
  EXPECT_EQ(array.Capacity(), 4u) << "first insertion: exactly its count";
  // The usual step from 4 would be 4 more, too little for 100, so the capacity becomes just 4 +
  // 100. The new values take positions 2 to 101 and the old third element moves to 102.
  array.InsertAt(2, TrackedValue(8), 100);
  EXPECT_EQ(array.Capacity(), 104u);
  EXPECT_EQ(array.Count(), 104u);
  EXPECT_EQ(array[1].Value(), 7);
  EXPECT_EQ(array[2].Value(), 8);
  EXPECT_EQ(array[101].Value(), 8);
  EXPECT_EQ(array[102].Value(), 7);
}

TEST_F(PTableauTest, ElementsStayWhereTheyAreWhileOthersComeAndGo) {
  PTableau<TrackedValue> array = Sequence(10);
  TrackedValue::ResetCounters();
  // This reference is kept through growth and removals below. Only the element's position changes:
  // 5 becomes 1005, then 2 after 1003 removals in front, then 502.
  TrackedValue& fifth = array[5];
  array.InsertAt(0, TrackedValue(-1), 1000);
  EXPECT_EQ(&array[1005], &fifth);
  EXPECT_EQ(fifth.Value(), 5);
  array.RemoveAt(0, 1003);
  EXPECT_EQ(&array[2], &fifth);
  for (int i = 0; i < 500; ++i) array.InsertAt(1, TrackedValue(i));
  EXPECT_EQ(&array[502], &fifth);
  // One copy for each inserted element and none for those already there, although the storage grew
  // many times.
  EXPECT_EQ(TrackedValue::Copies(), 1000 + 500) << "growth never copies elements";
}

TEST_F(PTableauTest, CopiesShareUntilOneChanges) {
  PTableau<TrackedValue> original = Sequence(5);
  TrackedValue::ResetCounters();
  PTableau<TrackedValue> copy = original;
  // Indexing copy directly would separate it from the original, so its elements are looked at
  // through a const reference.
  const PTableau<TrackedValue>& constCopy = copy;
  EXPECT_EQ(&constCopy[0], &std::as_const(original)[0]) << "copy and const access share";
  EXPECT_EQ(TrackedValue::Copies(), 0);

  copy.Add(5);
  EXPECT_EQ(Values(original), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Values(copy), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // Five copies separate the storage and one more stores the added value.
  EXPECT_EQ(TrackedValue::Copies(), 5 + 1);
}

TEST_F(PTableauTest, ReachingAnElementByPositionCopiesSharedStorageApart) {
  PTableau<TrackedValue> original = Sequence(6);
  // Removal keeps the capacity: six appends led to 9, and five elements remain in it.
  original.RemoveAt(5);
  TrackedValue::ResetCounters();
  PTableau<TrackedValue> copy = original;
  // A non-const index cannot know whether the caller will write through the reference, so it must
  // separate the storage before returning it.
  TrackedValue& element = copy[2];
  EXPECT_NE(&element, &std::as_const(original)[2]);
  EXPECT_EQ(copy.Capacity(), 5u) << "the private copy holds exactly the count";
  EXPECT_EQ(original.Capacity(), 9u);
  element = TrackedValue(42);
  EXPECT_EQ(std::as_const(original)[2].Value(), 2);
  EXPECT_EQ(TrackedValue::Copies(), 5) << "one copy of each element";
}

TEST_F(PTableauTest, EveryKindOfChangeOfASharedArrayLeavesTheOthersAlone) {
  const std::vector<int> before = {0, 1, 2, 3};
  // Each change runs on a fresh pair sharing one storage. The table gives the expected contents of
  // the changed copy; the original must always keep 0 to 3.
  struct Change {
    const char* name;
    void (*apply)(PTableau<TrackedValue>&);
    std::vector<int> after;
  };
  const Change changes[] = {
      {"InsertAt", [](PTableau<TrackedValue>& a) { a.InsertAt(1, TrackedValue(9)); }, {0, 9, 1, 2, 3}},
      {"RemoveAt", [](PTableau<TrackedValue>& a) { a.RemoveAt(1, 2); }, {0, 3}},
      {"RemoveAll", [](PTableau<TrackedValue>& a) { a.RemoveAll(); }, {}},
      {"iteration",
       [](PTableau<TrackedValue>& a) {
         for (TrackedValue& v : a) v = TrackedValue(v.Value() * 2);
       },
       {0, 2, 4, 6}},
      {"assignment", [](PTableau<TrackedValue>& a) { a = Sequence(1); }, {0}},
      {"self append", [](PTableau<TrackedValue>& a) { a.Add(a); }, {0, 1, 2, 3, 0, 1, 2, 3}},
  };
  for (const Change& change : changes) {
    PTableau<TrackedValue> original = Sequence(4);
    PTableau<TrackedValue> copy = original;
    change.apply(copy);
    EXPECT_EQ(Values(copy), change.after) << change.name;
    EXPECT_EQ(Values(original), before) << change.name;
  }
}

TEST_F(PTableauTest, PrivateCopiesKeepTheOrderWhateverTheLayout) {
  // Plain values of fresh storage are copied as one block; others element by element.
  struct Layout {
    const char* name;
    void (*shape)(PTableau<int>&);
    std::vector<int> values;
  };
  const Layout layouts[] = {
      {"fresh", [](PTableau<int>& a) { a.InsertAt(0, 7, 3); }, {7, 7, 7}},
      {"fresh, shortened at the end",
       [](PTableau<int>& a) {
         a.InsertAt(0, 7, 3);
         a.RemoveAt(2);
         a.Add(8);
       },
       {7, 7, 8}},
      {"grown",
       [](PTableau<int>& a) {
         for (int i = 0; i < 7; ++i) a.Add(i);
       },
       {0, 1, 2, 3, 4, 5, 6}},
      {"inserted in front",
       [](PTableau<int>& a) {
         // Elements do not move, so after an insertion in front the order of positions no longer
         // matches the order of places in storage. A private copy made as one block would then
         // come out in the wrong order.
         a.InsertAt(0, 1, 2);
         a.InsertAt(0, 2);
       },
       {2, 1, 1}},
  };
  for (const Layout& layout : layouts) {
    PTableau<int> original;
    layout.shape(original);
    PTableau<int> copy = original;
    // This write forces the private copy. Its first value is put back further down, so that the
    // comparison is about the order of the copied elements.
    copy[0] = -1;
    const std::vector<int> seen(std::as_const(original).begin(), std::as_const(original).end());
    std::vector<int> copied(std::as_const(copy).begin(), std::as_const(copy).end());
    EXPECT_EQ(seen, layout.values) << layout.name;
    copied[0] = layout.values[0];
    EXPECT_EQ(copied, layout.values) << layout.name;
  }
}

TEST_F(PTableauTest, RemovedPlacesAreReusedAndRemoveAllFreesEverything) {
  PTableau<TrackedValue> array = Sequence(8);
  const unsigned int capacity = array.Capacity();
  // Addresses are compared as sets, since the order in which freed places are used again is not
  // part of the check.
  std::set<const TrackedValue*> removed = {&array[2], &array[3], &array[4]};
  array.RemoveAt(2, 3);
  EXPECT_EQ(Values(array), (std::vector<int>{0, 1, 5, 6, 7}));
  EXPECT_EQ(array.Capacity(), capacity);
  // Eight elements in a capacity of 9 leave one place never used. The three new elements must take
  // the three freed places and not that one.
  array.InsertAt(0, TrackedValue(9), 3);
  std::set<const TrackedValue*> reused = {&array[0], &array[1], &array[2]};
  EXPECT_EQ(reused, removed);
  EXPECT_EQ(array.Capacity(), capacity);

  array.RemoveAll();
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_EQ(array.Capacity(), 0u);
  EXPECT_TRUE(array.begin() == array.end());
  array.Add(1);
  // Had the old growth gone on, there would be more room; 1 is the exact size of a first
  // insertion.
  EXPECT_EQ(array.Capacity(), 1u) << "after RemoveAll the array starts afresh";
}

TEST_F(PTableauTest, PositionsBeyondTheEndAreClipped) {
  PTableau<TrackedValue> array = Sequence(4);
  // Position 9 of 4 elements removes nothing, and a count of 100 from position 2 stops at the end.
  array.RemoveAt(9);
  array.RemoveAt(2, 100);
  EXPECT_EQ(Values(array), (std::vector<int>{0, 1}));
  array.InsertAt(50, TrackedValue(8));
  EXPECT_EQ(Values(array), (std::vector<int>{0, 1, 8}));
}

TEST_F(PTableauTest, InsertsItsOwnElementsAndItself) {
  PTableau<TrackedValue> array = Sequence(3);
  // Three elements sit in a capacity of 5, so 40 more force growth while the argument still refers
  // to an element inside.
  array.InsertAt(0, array[2], 40);  // the value lives in the array being grown
  EXPECT_EQ(array.Count(), 43u);
  EXPECT_EQ(array[39].Value(), 2);
  array.RemoveAt(0, 40);
  // The contents to insert must be those from before the change: 0, then 0 1 2, then the remaining
  // 1 2.
  array.InsertAt(1, array);
  EXPECT_EQ(Values(array), (std::vector<int>{0, 0, 1, 2, 1, 2}));
}

// Random appends, insertions, removals, self-insertions, copies and assignments, checked after
// each step against a std::vector model: contents and order, the other copy untouched, and
// every element that stays at the address it had (unless a change copied shared storage
// apart, which gives all elements new addresses).
TEST_F(PTableauTest, AgreesWithAVectorUnderRandomChanges) {
  // The seed is fixed, so a failure comes back at the same step number.
  std::mt19937 random(11);
  PTableau<TrackedValue> array;
  std::vector<int> model;
  PTableau<TrackedValue> copy;
  std::vector<int> copyModel;
  // A null entry stands for an element whose address is not known yet; it is filled in once the
  // step has been checked.
  std::vector<const TrackedValue*> addresses;  // of the elements of array, by position
  // The result can equal the size, so insertions also happen at the very end.
  auto position = [&](std::size_t size) { return unsigned(random() % (size + 1)); };
  for (int step = 0; step < 4000; ++step) {
    // Taken before the change, because the change itself may end the sharing. Equal addresses of
    // the first elements prove shared storage, and empty arrays have no first element to compare.
    const bool shared = !model.empty() && !copyModel.empty() && &std::as_const(array)[0] == &std::as_const(copy)[0];
    const int value = int(random() % 1000);
    const unsigned at = position(model.size());
    const unsigned n = 1 + unsigned(random() % 40);
    bool changed = true;
    switch (random() % 8) {
      case 0:
      case 1:
        array.Add(TrackedValue(value));
        model.push_back(value);
        addresses.push_back(nullptr);
        break;
      case 2:
        array.InsertAt(at, TrackedValue(value), n);
        model.insert(model.begin() + std::min<std::size_t>(at, model.size()), n, value);
        addresses.insert(addresses.begin() + std::min<std::size_t>(at, addresses.size()), n, nullptr);
        break;
      case 3: {
        array.RemoveAt(at, n);
        // The model clips position and count by hand, since a vector does not accept a range
        // beyond its end.
        const std::size_t first = std::min<std::size_t>(at, model.size());
        const std::size_t last = std::min<std::size_t>(first + n, model.size());
        model.erase(model.begin() + first, model.begin() + last);
        addresses.erase(addresses.begin() + first, addresses.begin() + last);
        break;
      }
      case 4:
        // Inserting an array into itself doubles it, so the size is bounded to keep the test fast.
        if (model.size() < 2000) {
          array.InsertAt(at, array);
          model.insert(model.begin() + std::min<std::size_t>(at, model.size()), model.begin(), model.end());
          addresses.insert(addresses.begin() + std::min<std::size_t>(at, addresses.size()),
                           model.size() - addresses.size(), nullptr);
        }
        break;
      case 5:
        copy = array;
        copyModel = model;
        // Being copied does not change array, so its addresses must stay valid even though it is
        // now shared.
        changed = false;
        break;
      case 6:
        if (random() % 4 == 0) {
          array = copy;
          model = copyModel;
          // After the assignment the elements are those of the other storage, so the old addresses
          // mean nothing.
          addresses.assign(model.size(), nullptr);
        } else if (!model.empty()) {
          const unsigned target = unsigned(random() % model.size());
          array[target] = TrackedValue(value);
          model[target] = value;
        }
        break;
      default:
        // Clearing is kept rare, or the array would seldom grow large enough for the other cases
        // to matter.
        if (random() % 16 == 0) {
          array.RemoveAll();
          model.clear();
          addresses.clear();
        }
    }
    // Steps that happened to do nothing also forget the addresses here, which only makes the check
    // weaker for that one step.
    if (changed && shared) addresses.assign(model.size(), nullptr);
    ASSERT_EQ(Values(array), model) << step;
    ASSERT_EQ(Values(copy), copyModel) << step;
    for (unsigned i = 0; i < model.size(); ++i) {
      const TrackedValue* address = &std::as_const(array)[i];
      if (addresses[i] != nullptr) {
        ASSERT_EQ(address, addresses[i]) << "element moved at step " << step;
      }
      addresses[i] = address;
    }
  }
}

// Copying throws once a given number of copies has been made.
struct FragileValue : TrackedValue {
  // The large start value keeps ordinary building of arrays from ever running out; a test lowers
  // it just before the copy that should fail.
  static inline int copiesLeft = 1000000;
  FragileValue(int value) : TrackedValue(value) {}
  FragileValue(const FragileValue& other) : TrackedValue(other) {
    // The base part is complete when this throws, so its destructor runs and the count of living
    // elements stays right.
    if (--copiesLeft < 0) throw std::runtime_error("copy refused");
  }
};

TEST_F(PTableauTest, AFailedCopyLeavesTheArrayAsItWas) {
  PTableau<FragileValue> array;
  for (int i = 0; i < 5; ++i) array.Add(FragileValue(i));
  PTableau<FragileValue> values;
  for (int i = 10; i < 14; ++i) values.Add(FragileValue(i));
  // Two of the four copies succeed and the third throws, so the insertion fails halfway with
  // elements already made. The fixture's count of living elements shows whether those were
  // destroyed again.
  FragileValue::copiesLeft = 2;
  EXPECT_THROW(array.InsertAt(1, values), std::runtime_error);
  // The limit is static, so it is raised again at once; otherwise later copies of this type would
  // throw as well.
  FragileValue::copiesLeft = 1000000;
  ASSERT_EQ(array.Count(), 5u);
  for (unsigned int i = 0; i < 5; ++i) EXPECT_EQ(std::as_const(array)[i].Value(), int(i));
}

}  // namespace
