/*
 * Checks how a set of indexes searches, compares, numbers and drops its members. Two rules of a
 * single index shape the data: equal key numbers other than -1 make two indexes the same whatever
 * their segments, and an index is stronger than one whose segments it begins with, if its flags
 * allow. Encoded lists a set's texts by position, so one comparison checks content and order
 * together. Key numbers are given just where a test is about them.
 */
#include "model/VIxIndexSet.h"

#include <gtest/gtest.h>

#include "tests/model/ComparisonCase.h"

#include <string>
#include <vector>

#include "tests/model/VIxModelTestSupport.h"

namespace {

// Indexes are added in list order, so the place in the braces is the position FromPos takes.
VIxIndexSet SetOf(std::initializer_list<VIxIndex> indexes) {
  VIxIndexSet set;
  for (const VIxIndex& index : indexes) set.Add(index);
  return set;
}

std::vector<std::string> Encoded(const VIxIndexSet& set) {
  std::vector<std::string> texts;
  for (unsigned int i = 0; i < set.Count(); ++i) texts.push_back(Text(set.FromPos(i).Encode()));
  return texts;
}

using Texts = std::vector<std::string>;
using Numbers = std::vector<short>;
using Flags = std::vector<bool>;

// These four have no key number and so compare by content. CODE,DATE is stronger than CODE, its
// leading segment, but not than DATE.
const VIxIndex kCode = IndexOf({"CODE"});
const VIxIndex kCodeDate = IndexOf({"CODE", "DATE"});
const VIxIndex kName = IndexOf({"NAME"});
const VIxIndex kDate = IndexOf({"DATE"});

TEST(VIxIndexSet, AddKeepsEqualIndexesAndCountsSegments) {
  // The repeated index counts each time: 1 + 1 + 2 = 4 segments.
  VIxIndexSet set = SetOf({kCode, kCode, kCodeDate});
  EXPECT_EQ(set.Count(), 3u);
  EXPECT_EQ(set.SegmentsCount(), 4u);
  set.Reset();
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_EQ(set.SegmentsCount(), 0u);
}

TEST(VIxIndexSet, SearchesReturnTheFirstMatchInsideTheSet) {
  const VIxIndexSet empty;
  EXPECT_EQ(empty.ExistsSameAs(kCode), nullptr);
  EXPECT_EQ(empty.ExistsStrongerThan(kCode), nullptr);

  // CODE,DATE stands before CODE so that the two searches differ: position 1 is already stronger
  // than CODE, while position 2 is the first that is the same. Comparing addresses also proves
  // that the result points into the set and not to a copy.
  const VIxIndexSet set = SetOf({kName, kCodeDate, kCode});
  EXPECT_EQ(set.ExistsSameAs(kCode), &set.FromPos(2));
  EXPECT_EQ(set.ExistsStrongerThan(kCode), &set.FromPos(1));
  EXPECT_EQ(set.ExistsSameAs(kDate), nullptr);
  EXPECT_EQ(set.ExistsStrongerThan(kDate), nullptr);
  // CODE itself is in the result because every index is stronger than itself.
  EXPECT_EQ(Encoded(set.GetStrongerThan(kCode)), (Texts{"CODE,DATE", "CODE"}));
  EXPECT_EQ(set.GetStrongerThan(kDate).Count(), 0u);
}

TEST(VIxIndexSet, ComparesWithoutMatchingRepetitionsOneToOne) {
  // Sets are the same when their counts are equal and each index on the right finds a match on the
  // left. One left index may serve several on the right, so the relation is not symmetric: (A, B)
  // holds both A's of (A, A), but (A, A) has nothing for the B of (A, B).
  const ComparisonCase<VIxIndexSet> cases[] = {
      {"two empty sets", VIxIndexSet(), VIxIndexSet(), true, true},
      {"against an empty set", SetOf({kCode}), VIxIndexSet(), false, true},
      {"empty against some", VIxIndexSet(), SetOf({kCode}), false, false},
      {"other order", SetOf({kCode, kName}), SetOf({kName, kCode}), true, true},
      {"(A, B) against (A, A)", SetOf({kCode, kName}), SetOf({kCode, kCode}), true, true},
      {"(A, A) against (A, B)", SetOf({kCode, kCode}), SetOf({kCode, kName}), false, false},
      {"stronger index covers", SetOf({kCodeDate}), SetOf({kCode}), false, true},
      {"weaker index does not", SetOf({kCode}), SetOf({kCodeDate}), false, false},
      {"more indexes, all covered", SetOf({kCodeDate, kName}), SetOf({kCode}), false, true},
  };
  ExpectComparisons(cases);
}

TEST(VIxIndexSet, MissingIndexesAreThoseTheOtherSetCannotServe) {
  const VIxIndexSet mine = SetOf({kCode, kName, kDate});
  // CODE is served by the stronger CODE,DATE and DATE by its equal. CODE,DATE could not serve
  // DATE, which is not its first segment.
  const VIxIndexSet other = SetOf({kCodeDate, kDate});
  EXPECT_EQ(Encoded(mine.GetMissingIndexesIn(other)), (Texts{"NAME"}));
  EXPECT_EQ(mine.GetMissingIndexesIn(mine).Count(), 0u);
  EXPECT_EQ(Encoded(mine.GetMissingIndexesIn(VIxIndexSet())), (Texts{"CODE", "NAME", "DATE"}));
}

TEST(VIxIndexSet, ExtraIndexesAreThoseOfTheOtherSetWithoutASameIndexHere) {
  const VIxIndexSet mine = SetOf({kCode, IndexOf({"NAME"}, false, false, 2)});
  EXPECT_EQ(mine.GetExtraIndexesIn(mine).Count(), 0u);
  // Key number 2 here makes any index numbered 2 the same, whatever its segments.
  const VIxIndexSet other = SetOf({kCodeDate, IndexOf({"ZIP"}, false, false, 2), kCode, kDate});
  // The test here is sameness, not strength: CODE,DATE is extra although it is stronger than the
  // CODE of this set.
  EXPECT_EQ(Encoded(mine.GetExtraIndexesIn(other)), (Texts{"CODE,DATE", "DATE"}));
}

VIxIndex Numbered(const char* segment, short keyNumber, bool mandatory = false) {
  VIxIndex index = IndexOf({segment}, false, false, keyNumber);
  if (mandatory) index.SetMandatory();
  return index;
}

TEST(VIxIndexSet, SetMandatoryMarksKeyNumbersBelowTheCount) {
  // The argument is a count, so 2 marks key numbers 0 and 1. The index numbered -1 is never
  // marked, although -1 is below any positive count.
  VIxIndexSet set = SetOf({Numbered("A", 0), Numbered("B", 1), Numbered("C", 2), Numbered("D", -1)});
  set.SetMandatory(0);
  EXPECT_EQ(MandatoryFlags(set), (Flags{false, false, false, false}));
  set.SetMandatory(-3);
  EXPECT_EQ(MandatoryFlags(set), (Flags{false, false, false, false}));
  set.SetMandatory(2);
  EXPECT_EQ(MandatoryFlags(set), (Flags{true, true, false, false}));
}

TEST(VIxIndexSet, SetMandatoryFromMarksUpToTheHighestMandatoryNumberOfTheSource) {
  // The highest mandatory number is 2, since 6 is not mandatory and -1 is no key number; numbers 0
  // to 2 are marked and 3 is not. Z, with 1, comes after Y so that taking the last mandatory index
  // instead of the highest would fail.
  const VIxIndexSet source = SetOf({Numbered("X", 0, true), Numbered("Y", 2, true), Numbered("Z", 1, true),
                                    Numbered("W", 6, false), Numbered("V", -1, true)});
  VIxIndexSet set = SetOf(
      {Numbered("A", 3), Numbered("B", 2), Numbered("C", -1), Numbered("D", 0), Numbered("E", 1), Numbered("F", 6)});
  set.SetMandatoryFrom(source);
  EXPECT_EQ(MandatoryFlags(set), (Flags{false, true, false, true, true, false}));

  VIxIndexSet untouched = SetOf({Numbered("A", 0), Numbered("B", 1)});
  untouched.SetMandatoryFrom(SetOf({Numbered("X", 0, false), Numbered("Y", -1, true)}));
  EXPECT_EQ(MandatoryFlags(untouched), (Flags{false, false}));
}

// Numbers run from 0 to count - 1, so the next free one is count.
VIxIndexSet FileKeys(int count) {
  VIxIndexSet keys;
  for (int i = 0; i < count; ++i) {
    const std::string name = "KEY" + std::to_string(i);
    keys.Add(Numbered(name.c_str(), static_cast<short>(i)));
  }
  return keys;
}

TEST(VIxIndexSet, AffectKeyNumbersFromGivesTheNextNumbersToUnmatchedRequests) {
  VIxIndexSet request = SetOf({kCode});
  request.AffectKeyNumbersFrom(FileKeys(5));
  EXPECT_EQ(KeyNumbers(request), (Numbers{5}));
  EXPECT_EQ(MandatoryFlags(request), (Flags{false}));

  VIxIndexSet first = SetOf({kCode, kName});
  first.AffectKeyNumbersFrom(SetOf({kDate}));  // no numbered index in the source
  EXPECT_EQ(KeyNumbers(first), (Numbers{0, 1}));
}

TEST(VIxIndexSet, AffectKeyNumbersFromTakesTheNumberOfTheLastMatchAndMarksIt) {
  // Position 3 is replaced by a CODE index with the same number, so the source still holds 0 to 4
  // and now has a match.
  VIxIndexSet keys = FileKeys(5);
  VIxIndexSet withMatch;
  for (unsigned int i = 0; i < keys.Count(); ++i)
    withMatch.Add(i == 3 ? IndexOf({"CODE"}, false, false, 3) : keys.FromPos(i));
  VIxIndexSet request = SetOf({kCode});
  request.AffectKeyNumbersFrom(withMatch);
  EXPECT_EQ(KeyNumbers(request), (Numbers{3}));
  EXPECT_EQ(MandatoryFlags(request), (Flags{true}));

  VIxIndexSet twice = SetOf({kCode, kName});
  // CODE matches numbers 1 and 4 and takes the later one. NAME matches nothing and gets 9 + 1 =
  // 10: the start is the highest number of the source, not its last.
  twice.AffectKeyNumbersFrom(SetOf({Numbered("CODE", 1), Numbered("X", 9), Numbered("CODE", 4)}));
  EXPECT_EQ(KeyNumbers(twice), (Numbers{4, 10}));
  EXPECT_EQ(MandatoryFlags(twice), (Flags{true, false}));
}

TEST(VIxIndexSet, AffectKeyNumbersFromLeavesMandatoryAndNumberedIndexesAlone) {
  VIxIndex mandatoryRequest = kName;
  mandatoryRequest.SetMandatory();
  // The mandatory NAME keeps -1 and uses up no number, so CODE and DATE get 2 and 3, following the
  // source's highest number, 1.
  VIxIndexSet set = SetOf({mandatoryRequest, Numbered("OWN", 1), kCode, kDate});
  set.AffectKeyNumbersFrom(SetOf({Numbered("X", 0), Numbered("Y", 1), Numbered("Z", -1)}));
  // OWN matches Y through their equal key numbers, so it becomes mandatory and keeps 1.
  EXPECT_EQ(KeyNumbers(set), (Numbers{-1, 1, 2, 3}));
  EXPECT_EQ(MandatoryFlags(set), (Flags{true, true, false, false}));

  VIxIndexSet unmatched = SetOf({Numbered("OWN", 7), kCode});
  unmatched.AffectKeyNumbersFrom(FileKeys(2));
  EXPECT_EQ(KeyNumbers(unmatched), (Numbers{7, 2}));  // not checked against 7
  EXPECT_EQ(MandatoryFlags(unmatched), (Flags{false, false}));
}

TEST(VIxIndexSet, AffectKeyNumbersFromGivesNoNumberAbove32767) {
  // CODE gets 32766 + 1 = 32767, the largest short. The next two stay at -1 instead of wrapping to
  // a negative number.
  VIxIndexSet set = SetOf({kCode, kName, kDate});
  set.AffectKeyNumbersFrom(SetOf({Numbered("X", 32766)}));
  EXPECT_EQ(KeyNumbers(set), (Numbers{32767, -1, -1}));
}

TEST(VIxIndexSet, DropRemovesEveryOccurrenceAndKeepsTheOrder) {
  VIxIndexSet set = SetOf({kCode, kName, kCode, kDate});
  // Drop removes indexes that are the same, not weaker ones: CODE,DATE takes nothing away. The
  // lower-case name below removes both CODE indexes, as names compare without regard to case.
  set.Drop(kCodeDate);
  EXPECT_EQ(set.Count(), 4u);
  set.Drop(IndexOf({"code"}));
  EXPECT_EQ(Encoded(set), (Texts{"NAME", "DATE"}));

  // The argument refers into the set being changed, so the CODE at position 0 must still be
  // recognised after the element it refers to has gone.
  VIxIndexSet own = SetOf({kCode, kName, kCode});
  own.Drop(own.FromPos(2));  // an index of the set itself, the first one the walk removes
  EXPECT_EQ(Encoded(own), (Texts{"NAME"}));
}

TEST(VIxIndexSet, CopiesAreIndependent) {
  VIxIndexSet original = SetOf({kCode});
  const VIxIndexSet copy = original;
  original.Add(kName);
  // No index has a number yet, so this marks nothing and both can still be numbered by the next
  // call, which starts at 0 because its source is empty.
  original.SetMandatory(1);
  original.AffectKeyNumbersFrom(VIxIndexSet());
  EXPECT_EQ(copy.Count(), 1u);
  EXPECT_EQ(copy.FromPos(0).KeyNumber(), -1);
  VIxIndexSet assigned;
  assigned = original;
  EXPECT_EQ(KeyNumbers(assigned), (Numbers{0, 1}));
}

}  // namespace
