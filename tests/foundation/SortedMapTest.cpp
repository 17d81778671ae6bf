/*
 * Checks the sorted map, the dictionaries built on it and an unsorted associative array: where
 * keys land, in what order, and how many key comparisons a search costs. The cost tests use
 * TrackedKey, whose comparison function bumps a shared counter, so they reset it after preparing a
 * map and before the measured call. A map remembers the index of its last answer and probes there
 * first, so earlier calls change the cost of later ones. Other tests compare the content with
 * std::map or with literal key lists, and check that copies keep their content when the source
 * changes.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Chaine.h"
#include "foundation/FDictionnary.h"
#include "foundation/FDictionnaryNoCase.h"
#include "foundation/FSortedMap.h"
#include "foundation/VAssociative.h"
#include "tests/foundation/TrackedValue.h"

namespace {

using TrackedMap = FSortedMap<TrackedKey, int>;

// Keys 10, 20, ..., 100 at indexes 0 to 9; no last index found.
TrackedMap TenKeys() {
  // The closing search for -1 misses, which drops the last index the insertions left, so the next
  // search starts from the middle. Building the map also counts comparisons, hence the resets in
  // the callers.
  TrackedMap map;
  for (int key = 10; key <= 100; key += 10) map[TrackedKey{key}] = key;
  map.Find(TrackedKey{-1});
  return map;
}

// Compares the number of live keys before and after a test. TearDown runs once the body's local
// maps are gone, so any difference is a key leaked or destroyed too often.
class SortedSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveBefore_ = TrackedValue::Live();
    TrackedKey::comparisons = 0;
  }
  void TearDown() override { EXPECT_EQ(TrackedValue::Live(), liveBefore_) << "leaked or lost keys"; }

 private:
  int liveBefore_ = 0;
};

// For a key that is present, found and insertAt agree; for an absent one, found is -1 and insertAt
// is the index where the key goes.
struct SearchCase {
  const char* path;
  int lastFound;  // key found just before, 0 for none
  int key;
  int found;          // Find's answer
  unsigned insertAt;  // FindOrInsert's answer
  int comparisons;    // of the search proper
};

TEST_F(SortedSearchTest, SearchPathsAndTheirCost) {
  // Without a last index, 80 is compared with 50, 100, 70 and 80: the middle, the last element,
  // then indexes 6 and 7, four in all. With 70 found before, 20 is compared with 70, its neighbour
  // 60, element 0, and then 50, 30 and 20: bisection restarts from the whole map's middle instead
  // of the narrowed bracket, which makes six.
  const SearchCase cases[] = {
      {"middle probe hits", 0, 50, 4, 4, 1},
      {"below the middle: element 0, then bisection", 0, 30, 2, 2, 3},
      {"bisection misses", 0, 35, -1, 3, 4},
      {"above the middle: last element, then bisection", 0, 80, 7, 7, 4},
      {"before everything", 0, 5, -1, 0, 2},
      {"equal to element 0", 0, 10, 0, 0, 2},
      {"after everything", 0, 200, -1, 10, 2},
      {"equal to the last element", 0, 100, 9, 9, 2},
      {"repeated key", 70, 70, 6, 6, 1},
      {"next key", 70, 80, 7, 7, 2},
      {"previous key", 70, 60, 5, 5, 2},
      {"between the previous key and the last one", 70, 65, -1, 6, 2},
      {"below a last index of 0", 10, 5, -1, 0, 1},
      {"next key of index 0", 10, 20, 1, 1, 2},
      {"above a last index at the end", 100, 200, -1, 10, 1},
      {"previous of the last element", 100, 90, 8, 8, 2},
      {"previous of index 1", 20, 10, 0, 0, 2},
      {"bracket already closed", 20, 15, -1, 1, 2},
      {"far below the last found: neighbour, element 0, then the map's own midpoints", 70, 20, 1, 1, 6},
      {"far above the last found: neighbour, last element, then the map's own midpoints", 30, 90, 8, 8, 7},
  };
  for (const SearchCase& c : cases) {
    // Both calls must cost the same, since an insertion uses the same search to find its place.
    for (const bool insert : {false, true}) {
      // Rebuilt for each run, because a search moves the last index and an insertion changes the
      // content.
      TrackedMap map = TenKeys();
      if (c.lastFound != 0) {
        ASSERT_GE(map.Find(TrackedKey{c.lastFound}), 0);
      }
      // Reset after the priming search, so that only the measured call counts.
      TrackedKey::comparisons = 0;
      if (insert) {
        EXPECT_EQ(map.FindOrInsert(TrackedKey{c.key}), c.insertAt) << c.path;
        EXPECT_EQ(map.KeyAt(c.insertAt).number.Value(), c.key) << c.path;
        EXPECT_EQ(map.Count(), c.found < 0 ? 11u : 10u) << c.path;
      } else {
        EXPECT_EQ(map.Find(TrackedKey{c.key}), c.found) << c.path;
      }
      EXPECT_EQ(TrackedKey::comparisons, c.comparisons) << c.path << (insert ? " (find or insert)" : " (find)");
    }
  }
}

TEST_F(SortedSearchTest, EmptyMap) {
  TrackedMap map;
  EXPECT_EQ(map.Find(TrackedKey{1}), -1);
  EXPECT_EQ(map.Lookup(TrackedKey{1}), nullptr);
  // The first insertion needs no comparison either, as the zero count below shows.
  EXPECT_EQ(map.FindOrInsert(TrackedKey{1}), 0u);
  EXPECT_EQ(TrackedKey::comparisons, 0);
}

TEST_F(SortedSearchTest, AnswersBecomeTheNextFirstProbe) {
  TrackedMap map = TenKeys();
  // 65 goes between 60 and 70, at index 6.
  map.FindOrInsert(TrackedKey{65});
  TrackedKey::comparisons = 0;
  EXPECT_EQ(map.Find(TrackedKey{65}), 6);
  EXPECT_EQ(TrackedKey::comparisons, 1) << "an insertion's index is the last index found";
  map.Find(TrackedKey{66});
  TrackedKey::comparisons = 0;
  // The miss on 66 dropped the last index. With 11 keys the middle is index 5, which holds 60, so
  // one comparison is enough.
  EXPECT_EQ(map.Find(TrackedKey{60}), 5);
  EXPECT_EQ(TrackedKey::comparisons, 1) << "a miss starts the next search from the middle (index 5 of 11)";
}

TEST_F(SortedSearchTest, RemovalNeverLeavesAProbePastTheEnd) {
  // A destroyed key reports its use: a probe at the old last index would fail here.
  TrackedMap map = TenKeys();
  // Makes index 9 the last one found, which the next line then removes.
  ASSERT_EQ(map.Find(TrackedKey{100}), 9);
  map.RemoveAt(9);
  EXPECT_EQ(map.Find(TrackedKey{90}), 8);
  EXPECT_TRUE(map.Remove(TrackedKey{90}));
  EXPECT_FALSE(map.Remove(TrackedKey{90}));
  EXPECT_EQ(map.Find(TrackedKey{80}), 7);
  // Eight keys are left, so the request runs past the end: indexes 5 to 7 go and the five smallest
  // keys stay.
  map.RemoveAt(5, 10);
  EXPECT_EQ(map.Count(), 5u);
  EXPECT_EQ(map.Find(TrackedKey{50}), 4);
  map.RemoveAll();
  EXPECT_EQ(map.Find(TrackedKey{50}), -1);
  EXPECT_EQ(map.FindOrInsert(TrackedKey{50}), 0u);
}

// The same changes on a map and a std::map, checked at each search; now and then the map is
// copied, and the copy, sharing storage with a map that goes on changing, must keep the
// content it had.
void ExpectSameContent(const FSortedMap<int, int>& map, const std::map<int, int>& oracle) {
  // Has to stop on a mismatch, because the loop below advances the oracle's iterator without
  // testing for its end.
  ASSERT_EQ(map.Count(), oracle.size());
  auto expected = oracle.begin();
  for (const VPair<int, int>& pair : map) {
    EXPECT_EQ(pair.key, expected->first);
    EXPECT_EQ(pair.value, expected->second);
    ++expected;
  }
}

TEST(SortedMap, AgreesWithStdMapUnderRandomChanges) {
  FSortedMap<int, int> map;
  std::map<int, int> oracle;
  FSortedMap<int, int> copy;
  std::map<int, int> copyOracle;
  // A fixed seed repeats the same sequence of changes on each run, so a reported step can be
  // reproduced.
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const int key = int(random() % 400) - 200;
    const auto where = oracle.lower_bound(key);
    // The number of smaller keys, which is the key's index when present and its insertion index
    // when absent; one value serves both checks.
    const auto expected = unsigned(std::distance(oracle.begin(), where));
    const bool present = where != oracle.end() && where->first == key;
    switch (random() % 4) {
      case 0: ASSERT_EQ(map.Find(key), present ? int(expected) : -1) << step; break;
      case 1:
        ASSERT_EQ(map.FindOrInsert(key), expected) << step;
        map.ValueAt(expected) = key * 3;
        oracle[key] = key * 3;
        break;
      case 2:
        ASSERT_EQ(map.Remove(key), present) << step;
        oracle.erase(key);
        break;
      default:
        if (!oracle.empty() && random() % 8 == 0) {
          const unsigned position = unsigned(random() % oracle.size());
          map.RemoveAt(position);
          oracle.erase(std::next(oracle.begin(), position));
        } else if (random() % 32 == 0) {
          // Checks the old copy just before it is replaced, after the source has gone through many
          // changes.
          ExpectSameContent(copy, copyOracle);
          copy = map;
          copyOracle = oracle;
        }
    }
  }
  ExpectSameContent(map, oracle);
  ExpectSameContent(copy, copyOracle);
}

template <class Map>
std::vector<std::string> KeysAfterInserting(std::initializer_list<Chaine> keys) {
  Map map;
  // Inserts the key if it is missing. A key equal to an earlier one raises that one's value and
  // adds no entry, so the first spelling is the one listed.
  for (const Chaine& key : keys) ++map[key];
  std::vector<std::string> order;
  // Passes the length, since a string built from the pointer alone would stop at an embedded zero.
  for (const auto& pair : map) order.emplace_back(static_cast<const char*>(pair.key), pair.key.Length());
  return order;
}

// The length is given because a zero-terminated reading would stop after "ab".
const Chaine kEmbeddedZero("ab\0x", 4);

TEST(SortedMapKeyOrder, ChaineKeysByUnsignedBytesUpToTheFirstZero) {
  EXPECT_EQ((KeysAfterInserting<FSortedMap<Chaine, int>>({"abc", "ABC", "b", "\x80", "a\xFF", "ab", kEmbeddedZero})),
            (std::vector<std::string>{"ABC", "ab", "abc", "a\xFF", "b", "\x80"}))
      << "ab and ab\\0x are one key";
}

// Here the whole length counts, so "ab" and "ab\0x" are two keys and all seven inputs remain; the
// zero byte sorts before the c of "abc".
TEST(SortedMapKeyOrder, DictionaryByUnsignedBytesThenShorterFirst) {
  EXPECT_EQ((KeysAfterInserting<FDictionnary<int>>({"abc", "ABC", "b", "\x80", "a\xFF", "ab", kEmbeddedZero})),
            (std::vector<std::string>{"ABC", "ab", std::string("ab\0x", 4), "abc", "a\xFF", "b", "\x80"}));
}

// As signed bytes \x80 is -128 and \xFF is -1, so both come before "@" at 64. "\xE9" and "\xC9t"
// fold to the same first byte, so the shorter goes first. Ten inputs give nine keys, as "ABC" and
// "abc" are one.
TEST(SortedMapKeyOrder, NoCaseDictionaryByFoldedSignedBytes) {
  EXPECT_EQ((KeysAfterInserting<FDictionnaryNoCase<int>>(
                {"b", "ABC", "abc", "\xE9", "\x80", "\xC9t", "Ab", "\xFF", "\x7F", "@"})),
            (std::vector<std::string>{"\x80", "\xE9", "\xC9t", "\xFF", "@", "Ab", "ABC", "b", "\x7F"}))
      << "the first spelling stays";
  FDictionnaryNoCase<int> dictionary;
  dictionary["abc"] = 1;
  FSortedMap<Chaine, int>& asSortedMap = dictionary;
  EXPECT_EQ(asSortedMap.Find("ABC"), 0) << "the dictionary's order holds through its base";
  EXPECT_EQ(*asSortedMap.Lookup("aBc"), 1);
}

TEST(SortedMapKeyOrder, PointersByAddressAndIntegersNumerically) {
  // Elements of one array, so address order is index order and the stored differences must read 0,
  // 1, 2.
  int cells[3];
  FSortedMap<int*, int> byAddress;
  for (int* p : {&cells[2], &cells[0], &cells[1]}) byAddress[p] = int(p - cells);
  std::vector<int> order;
  for (const auto& pair : byAddress) order.push_back(pair.value);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

  FSortedMap<long long, int> numbers;
  // The low 32 bits of 1 << 40 are zero, so a comparison cut to 32 bits would merge it with the
  // key 0 and leave no index 3.
  for (long long n : {3LL, -5LL, 1LL << 40, 0LL}) numbers[n] = 0;
  EXPECT_EQ(numbers.KeyAt(0), -5);
  EXPECT_EQ(numbers.KeyAt(3), 1LL << 40);
}

TEST(SortedMap, CopiesShareUntilOneChanges) {
  FSortedMap<Chaine, int> original;
  original["CLIENT"] = 1;
  original["STOCK"] = 2;
  const FSortedMap<Chaine, int> copy = original;
  // Writing through operator[] and removing a key are both changes that must separate the original
  // from the copy.
  original["CLIENT"] = 10;
  original.Remove("STOCK");
  EXPECT_EQ(*copy.Lookup("CLIENT"), 1);
  EXPECT_EQ(copy.Count(), 2u);
  EXPECT_EQ(*original.Lookup("CLIENT"), 10);
  EXPECT_EQ(original.Lookup("STOCK"), nullptr);
}

TEST(UnsortedAssociative, LastIndexFirstThenInOrderAndAppends) {
  VAssociative<VPair<TrackedKey, int>> associative;
  for (int key : {30, 10, 20}) associative[TrackedKey{key}] = key;
  EXPECT_EQ(associative.KeyAt(0).number.Value(), 30) << "kept in insertion order";
  EXPECT_EQ(associative.KeyAt(2).number.Value(), 20);
  struct Case {
    int key;
    int found;
    int comparisons;
  };
  // Keys lie as 30, 10, 20, and the last insertion leaves index 2 as the first probe. So 20 takes
  // one comparison; 30 takes two, against 20 and then 30; 10 takes two, against 30 and then 10.
  // The miss on 40 tests the three keys once each.
  const Case cases[] = {{20, 2, 1}, {30, 0, 2}, {10, 1, 2}, {40, -1, 3}, {20, 2, 3}};
  for (const Case& c : cases) {
    TrackedKey::comparisons = 0;
    EXPECT_EQ(associative.Find(TrackedKey{c.key}), c.found) << c.key;
    EXPECT_EQ(TrackedKey::comparisons, c.comparisons) << c.key;
  }
  // Appended at the end although 5 is the smallest key.
  EXPECT_EQ(associative.FindOrInsert(TrackedKey{5}), 3u);
}

}  // namespace
