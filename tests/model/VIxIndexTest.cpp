/*
 * Pins down how an index is built, written as text, read back and compared. The texts serve as the
 * common notation: helpers turn them into segments and indexes, and SegmentTexts turns an index
 * back into texts for the checks. Two rules link the tests: Add refuses a segment on a variable
 * and element already present whereas Decode keeps repeats, and equal key numbers settle a
 * comparison before flags and segments are looked at. Tables hold the cases for encoding, decoding
 * and comparing.
 */
#include "model/VIxIndex.h"

#include <gtest/gtest.h>

#include "tests/model/ComparisonCase.h"

#include <string>
#include <vector>

#include "tests/model/VIxModelTestSupport.h"

namespace {

using Texts = std::vector<std::string>;

// An index without a key number reports -1. The long constructor takes the key number, then
// mandatory, duplicates and modifiable, in that order; the short one takes just the last two.
TEST(VIxIndex, ConstructorsSetKeyNumberAndFlags) {
  const VIxIndex byDefault;
  EXPECT_EQ(byDefault.KeyNumber(), -1);
  EXPECT_FALSE(byDefault.IsMandatory());
  EXPECT_TRUE(byDefault.CanHaveDuplicates());
  EXPECT_TRUE(byDefault.CanModify());
  EXPECT_EQ(byDefault.Count(), 0u);

  const VIxIndex flags(false, true);
  EXPECT_EQ(flags.KeyNumber(), -1);
  EXPECT_FALSE(flags.IsMandatory());
  EXPECT_FALSE(flags.CanHaveDuplicates());
  EXPECT_TRUE(flags.CanModify());

  const VIxIndex numbered(4, true, true, false);
  EXPECT_EQ(numbered.KeyNumber(), 4);
  EXPECT_TRUE(numbered.IsMandatory());
  EXPECT_TRUE(numbered.CanHaveDuplicates());
  EXPECT_FALSE(numbered.CanModify());
}

// Since negative values are ignored, this method cannot take a number away again; Decode does
// that. 0 is a valid key number.
TEST(VIxIndex, SetKeyNumberIgnoresNegativeNumbers) {
  VIxIndex index(3, false, true, true);
  index.SetKeyNumber(-5);
  EXPECT_EQ(index.KeyNumber(), 3);
  index.SetKeyNumber(-1);
  EXPECT_EQ(index.KeyNumber(), 3);
  index.SetKeyNumber(0);
  EXPECT_EQ(index.KeyNumber(), 0);
}

// Name, compared without case, and element decide; length, direction and star do not, and the
// segment added first stays. Of the four in the array, "-date*" falls to the DATE just before it
// and "CODE[1]{4}" to the element added earlier, so two are added.
TEST(VIxIndex, AddSkipsASegmentOnAnElementAlreadyCovered) {
  VIxIndex index(false, false);
  index.Add(VIxSegment(Chaine("CODE"), 0, 0, false, false));
  index.Add(VIxSegment(Chaine("code"), 0, 10, true, true));   // same variable and element
  index.Add(VIxSegment(Chaine("CODE"), 1, 0, false, false));  // another element
  EXPECT_EQ(SegmentTexts(index), (Texts{"CODE", "CODE[1]"}));

  PTableau<VIxSegment> more;
  more.Add(SegmentOf("DATE"));
  more.Add(SegmentOf("-date*"));
  more.Add(SegmentOf("CODE[1]{4}"));
  more.Add(SegmentOf("NAME"));
  index.Add(more);
  EXPECT_EQ(SegmentTexts(index), (Texts{"CODE", "CODE[1]", "DATE", "NAME"}));
}

TEST(VIxIndex, ExistsMatchesNameAndElementOnly) {
  const VIxIndex index = IndexOf({"-CODE[1]{10}*"});
  EXPECT_TRUE(index.Exists(Chaine("code"), 1));
  EXPECT_FALSE(index.Exists(Chaine("CODE"), 0));
  EXPECT_FALSE(index.Exists(Chaine("CODE"), 65537));  // not truncated to 1
  // The blank counts as part of the name; nothing is trimmed before the comparison.
  EXPECT_FALSE(index.Exists(Chaine("CODE "), 1));
}

// A segment without a byte count adds 0, so the first sum is 0 + 10 + 20. In the second, 65535 + 2
// = 65537 leaves 1 after wrapping at 65536.
TEST(VIxIndex, BufferSizeAddsByteCountsAndWrapsAtSixteenBits) {
  EXPECT_EQ(IndexOf({"A", "B{10}", "C{20}"}).BufferSize(), 30);
  EXPECT_EQ(IndexOf({"A{65535}", "B{2}"}).BufferSize(), 1);
  EXPECT_EQ(VIxIndex().BufferSize(), 0);
}

struct EncodeCase {
  VIxIndex index;
  std::string text;
};

// The marker is written only when at least one flag is on, and D comes before M. An index without
// segments can therefore still give "%%DM". The key number, 7 in the last case, does not appear in
// the text.
TEST(VIxIndexEncode, JoinsSegmentsAndAppendsTheFlagMarks) {
  const EncodeCase cases[] = {
      {IndexOf({"CODE", "-DATE"}, true, true), "CODE,-DATE%%DM"},
      {IndexOf({"CODE", "NAME{20}*"}, false, true), "CODE,NAME{20}*%%M"},
      {IndexOf({"CODE"}, false, false), "CODE"},
      {IndexOf({"CODE"}, true, false), "CODE%%D"},
      {VIxIndex(), "%%DM"},
      {VIxIndex(false, false), ""},
      {IndexOf({"-CODE[2]{10}*", "DATE[1]"}, true, true, 7), "-CODE[2]{10}*,DATE[1]%%DM"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.index.Encode()), c.text);
}

// The flags before decoding are part of the case because a text without a marker leaves them
// unchanged.
struct DecodeCase {
  std::string text;
  bool duplicatesBefore;
  bool modifiableBefore;
  Texts segments;
  bool duplicates;
  bool modifiable;
};

// An empty text gives no segment, but a lone comma gives two empty ones. The first %% ends the
// segments and clears both flags; after it, capital D and M turn them on and other characters are
// skipped. So "A%%%D" leaves "%D" to scan and allows duplicates, and in "A%%B,C%%D" the comma no
// longer splits.
TEST(VIxIndexDecode, SplitsAtEveryCommaAndReadsFlagsAfterTheFirstMarker) {
  const DecodeCase cases[] = {
      {"%%", true, true, {}, false, false},
      {"", false, false, {}, false, false},
      {"", true, false, {}, true, false},
      {"CODE", true, true, {"CODE"}, true, true},
      {"CODE", false, false, {"CODE"}, false, false},
      {"CODE,,NAME", true, true, {"CODE", "", "NAME"}, true, true},
      {"CODE,CODE", true, true, {"CODE", "CODE"}, true, true},
      {"CODE,", true, true, {"CODE", ""}, true, true},
      {",CODE", true, true, {"", "CODE"}, true, true},
      {",", true, true, {"", ""}, true, true},
      {"CODE%%d", true, true, {"CODE"}, false, false},
      {"CODE%%MD", false, false, {"CODE"}, true, true},
      {"CODE%%xDy", false, true, {"CODE"}, true, false},
      {"A%%%%M", true, true, {"A"}, false, true},
      {"A%%%D", false, false, {"A"}, true, false},
      {"%A%%D", false, false, {"%A"}, true, false},
      {"A%%B,C%%D", false, false, {"A"}, true, false},
      {"A%", true, true, {"A%"}, true, true},
      {"-CODE[2]{10}*,name%%DM", false, false, {"-CODE[2]{10}*", "name"}, true, true},
  };
  for (const auto& c : cases) {
    VIxIndex index(c.duplicatesBefore, c.modifiableBefore);
    EXPECT_TRUE(index.Decode(Chaine(c.text.c_str())));
    EXPECT_EQ(SegmentTexts(index), c.segments) << c.text;
    EXPECT_EQ(index.CanHaveDuplicates(), c.duplicates) << c.text;
    EXPECT_EQ(index.CanModify(), c.modifiable) << c.text;
  }
}

TEST(VIxIndexDecode, ReplacesSegmentsClearsKeyNumberAndKeepsMandatory) {
  VIxIndex index(3, true, false, false);
  index.Add(SegmentOf("OLD"));
  const VIxIndex copy = index;  // shares the segment storage until one changes
  index.Decode(Chaine("CODE,DATE"));
  EXPECT_EQ(SegmentTexts(index), (Texts{"CODE", "DATE"}));
  // Had 3 been kept, the new content would still compare as the same as an index numbered 3, since
  // key numbers are compared first.
  EXPECT_EQ(index.KeyNumber(), -1);
  EXPECT_TRUE(index.IsMandatory());
  // Decoding must give the index segments of its own; clearing the shared storage in place would
  // empty the copy too.
  EXPECT_EQ(SegmentTexts(copy), (Texts{"OLD"}));
  EXPECT_EQ(copy.KeyNumber(), 3);
}

// Encode writes no marker when both flags are off, so the text cannot say so, and a default index
// keeps its own flags, both on. To get such an index back, decode into VIxIndex(false, false).
TEST(VIxIndexDecode, ATextWithoutMarkerIntoADefaultIndexTurnsBothFlagsOn) {
  const VIxIndex unique = IndexOf({"CODE"}, false, false);
  VIxIndex decoded;
  decoded.Decode(unique.Encode());
  EXPECT_TRUE(decoded.CanHaveDuplicates());
  EXPECT_TRUE(decoded.CanModify());
  EXPECT_FALSE(decoded.IsSameAs(unique));
}

// Equal key numbers make two indexes the same whatever they hold; otherwise the content decides.
// To be stronger, an index must not allow duplicates or modification where the other does not, and
// must cover the other's segments in order from the first. NAME covers NAME{10}*, but NAME{5} does
// not cover NAME{10}.
TEST(VIxIndex, ComparesByKeyNumberFirstThenByFlagsAndSegments) {
  const ComparisonCase<VIxIndex> cases[] = {
      {"equal key numbers, other content", IndexOf({"CODE"}, false, false, 2),
       IndexOf({"DATE", "NAME"}, true, true, 2), true, true},
      {"different key numbers, same content", IndexOf({"CODE"}, true, true, 1), IndexOf({"code"}, true, true, 2),
       true, true},
      {"one without key number", IndexOf({"CODE"}, true, true, -1), IndexOf({"CODE"}, true, true, 2), true, true},
      {"both without key number, other content", IndexOf({"CODE"}, true, true), IndexOf({"DATE"}, true, true), false,
       false},
      {"longer prefix", IndexOf({"CODE", "DATE"}), IndexOf({"CODE"}), false, true},
      {"shorter", IndexOf({"CODE"}), IndexOf({"CODE", "DATE"}), false, false},
      {"unique against duplicates", IndexOf({"CODE"}, false, false), IndexOf({"CODE"}, true, false), false, true},
      {"duplicates against unique", IndexOf({"CODE"}, true, false), IndexOf({"CODE"}, false, false), false, false},
      {"fixed against modifiable", IndexOf({"CODE"}, false, false), IndexOf({"CODE"}, false, true), false, true},
      {"modifiable against fixed", IndexOf({"CODE"}, false, true), IndexOf({"CODE"}, false, false), false, false},
      {"dominated segment", IndexOf({"CODE", "NAME"}), IndexOf({"CODE", "NAME{10}*"}), false, true},
      {"weaker second segment", IndexOf({"CODE", "NAME{5}"}), IndexOf({"CODE", "NAME{10}"}), false, false},
      {"order matters", IndexOf({"DATE", "CODE"}), IndexOf({"CODE", "DATE"}), false, false},
      {"against no segments", IndexOf({"CODE"}, false, false), IndexOf({}, true, true), false, true},
      {"no segments against some", IndexOf({}, false, false), IndexOf({"CODE"}, false, false), false, false},
      {"no segments, flags", IndexOf({}, true, true), IndexOf({}, false, false), false, false},
  };
  ExpectComparisons(cases);
}

TEST(VIxIndex, ComparisonsIgnoreTheMandatoryFlag) {
  VIxIndex mandatory = IndexOf({"CODE"});
  mandatory.SetMandatory();
  EXPECT_TRUE(mandatory.IsSameAs(IndexOf({"CODE"})));
  EXPECT_TRUE(IndexOf({"CODE"}).IsStrongerThan(mandatory));
}

TEST(VIxIndex, GetSegmentsNotInTestsEachSegmentForSameness) {
  VIxIndex index;
  // Decoded rather than built with Add, which would drop the second A.
  index.Decode(Chaine("A,B,A,C{10}"));
  // Sameness is tested, not strength: "b" removes B because case is ignored, but C does not remove
  // C{10}. Both A segments stay, in their original order.
  EXPECT_EQ(SegmentTexts(index.GetSegmentsNotIn(IndexOf({"b", "C"}))), (Texts{"A", "A", "C{10}"}));
  PTableau<VIxSegment> segments;
  segments.Add(SegmentOf("a"));
  segments.Add(SegmentOf("C{10}"));
  EXPECT_EQ(SegmentTexts(index.GetSegmentsNotIn(segments)), (Texts{"B"}));
  EXPECT_EQ(index.GetSegmentsNotIn(index).Count(), 0u);
}

TEST(VIxIndexEncode, WritesLongIndexesWhole) {
  VIxIndex index(false, true);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "VARIABLE_" + std::to_string(i);
    index.Add(VIxSegment(Chaine(name.c_str()), 0, 100, false, false));
    // The comma goes before each segment but the first, because Decode would read a trailing one
    // as an extra empty segment.
    expected += (i == 0 ? "" : ",") + name + "{100}";
  }
  expected += "%%M";
  EXPECT_EQ(Text(index.Encode()), expected);
  // Starts with the opposite flags, so "%%M" has to turn duplicates off and modification on. The
  // text has 1692 characters: 1590 for the segments, 99 commas and the 3 of the marker.
  VIxIndex decoded(true, false);
  decoded.Decode(index.Encode());
  EXPECT_EQ(decoded.Count(), 100u);
  EXPECT_TRUE(decoded.IsSameAs(index));
}

}  // namespace
