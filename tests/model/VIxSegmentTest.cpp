/*
 * Checks how a segment's text form is read and written, and how two segments compare. The decode
 * tests run texts through Decoded, which starts from a segment filled with other values, and then
 * through ExpectFields, which compares all five fields. The encode test goes the other way, from
 * fields to text. The last test hands pairs of segments to ExpectComparisons, with two expected
 * results for each pair.
 */
#include "model/VIxSegment.h"

#include <gtest/gtest.h>

#include "tests/model/ComparisonCase.h"
#include "tests/support/ChaineText.h"

#include <string>

namespace {

// The tables fill these members by position, in the order of the segment's constructor arguments:
// {"CODE", 2, 10, true, true} is element 2, 10 bytes, descending, case-insensitive.
struct SegmentFields {
  std::string name;
  unsigned short varIndex;
  unsigned short bufferSize;
  bool descending;
  bool caseInsensitive;
};

void ExpectFields(const VIxSegment& segment, const SegmentFields& expected, const std::string& text) {
  EXPECT_EQ(Text(segment.Variable()), expected.name) << "text: " << text;
  EXPECT_EQ(segment.VarIndex(), expected.varIndex) << "text: " << text;
  EXPECT_EQ(segment.BufferSize(), expected.bufferSize) << "text: " << text;
  EXPECT_EQ(segment.Descending(), expected.descending) << "text: " << text;
  EXPECT_EQ(segment.CaseInsensitive(), expected.caseInsensitive) << "text: " << text;
}

VIxSegment Decoded(const std::string& text) {
  VIxSegment segment(Chaine("OLD"), 7, 9, true, true);  // Decode must overwrite every field
  // The size is passed so that a zero byte inside the text does not end it. ASSERT_TRUE cannot be
  // used in a function that returns a value.
  EXPECT_TRUE(segment.Decode(Chaine(text.data(), static_cast<unsigned int>(text.size()))));
  return segment;
}

struct DecodeCase {
  std::string text;
  SegmentFields expected;
};

// One "-" at most is taken from the front and one "*" from the end; the rest belongs to the name,
// so "--CODE" gives "-CODE". A "*" counts only as the last character: in "CODE*{1}" it stays in
// the name.
TEST(VIxSegmentDecode, ReadsEveryFieldOfTheTextForm) {
  const DecodeCase cases[] = {
      {"", {"", 0, 0, false, false}},
      {"-", {"", 0, 0, true, false}},
      {"*", {"", 0, 0, false, true}},
      {"-*", {"", 0, 0, true, true}},
      {"CODE", {"CODE", 0, 0, false, false}},
      {"-CODE[2]{10}*", {"CODE", 2, 10, true, true}},
      {"CODE{10}*", {"CODE", 0, 10, false, true}},
      {"[5]", {"", 5, 0, false, false}},
      {"{5}", {"", 0, 5, false, false}},
      {"-[1]{2}*", {"", 1, 2, true, true}},
      {"--CODE", {"-CODE", 0, 0, true, false}},
      {"CODE**", {"CODE*", 0, 0, false, true}},
      {"-*-", {"*-", 0, 0, true, false}},
      {"CODE*{1}", {"CODE*", 0, 1, false, false}},
      {"\xE9t\xE9[2]", {"\xE9t\xE9", 2, 0, false, false}},
  };
  for (const auto& c : cases) ExpectFields(Decoded(c.text), c.expected, c.text);
}

// The byte count is read only when the text ends with "}", then the element only when what is left
// ends with "]". "CODE[3]{12}" therefore yields both, while "CODE{12}[3]" yields element 3 and
// leaves "{12}" in the name. The name stops at the first opening sign: "A{1}{2}" gives 1 and loses
// "{2}", and "A[1}{2]" reads "1}{2" as 1.
TEST(VIxSegmentDecode, BracesAndBracketsTakeTheFirstOpeningAndTheFirstClosingAfterIt) {
  const DecodeCase cases[] = {
      {"CODE{}", {"CODE", 0, 0, false, false}},       {"CODE{abc}", {"CODE", 0, 0, false, false}},
      {"CODE[x]", {"CODE", 0, 0, false, false}},      {"CODE{12}[3]", {"CODE{12}", 3, 0, false, false}},
      {"CODE[3]{12}", {"CODE", 3, 12, false, false}}, {"CODE}", {"CODE}", 0, 0, false, false}},
      {"CODE]", {"CODE]", 0, 0, false, false}},       {"CODE[1]x", {"CODE[1]x", 0, 0, false, false}},
      {"A{1}{2}", {"A", 0, 1, false, false}},         {"A{B}C}", {"A", 0, 0, false, false}},
      {"A}{7}", {"A}", 0, 7, false, false}},          {"CODE[1][2]", {"CODE", 1, 0, false, false}},
      {"A[1}{2]", {"A", 1, 0, false, false}},         {"A{2]}", {"A", 0, 2, false, false}},
      {"A{{3}", {"A", 0, 0, false, false}},
  };
  for (const auto& c : cases) ExpectFields(Decoded(c.text), c.expected, c.text);
}

// A minus negates modulo 2^32 before the low 16 bits are kept: -65537 becomes 4294901759, which
// leaves 65535. A magnitude that saturates is not negated, hence 65535 for -4294967296. Spaces are
// dropped even between digits, so " 1 2 " is 12, whereas a tab is skipped in front but ends the
// number in "7\t8".
TEST(VIxSegmentDecode, NumbersFollowThirtyTwoBitReadingAndKeepTheirLowSixteenBits) {
  const DecodeCase cases[] = {
      {"CODE[ 1 2 ]", {"CODE", 12, 0, false, false}},
      {"CODE[65537]", {"CODE", 1, 0, false, false}},
      {"CODE{65535}", {"CODE", 0, 65535, false, false}},
      {"CODE{65536}", {"CODE", 0, 0, false, false}},
      {"CODE{4294967295}", {"CODE", 0, 65535, false, false}},
      // Saturation at 4294967295, not the wrap of a 64-bit reading (which would give 0).
      {"CODE{4294967296}", {"CODE", 0, 65535, false, false}},
      {"CODE{4295032833}", {"CODE", 0, 65535, false, false}},
      {"CODE{99999999999999999999999}", {"CODE", 0, 65535, false, false}},
      {"CODE{-1}", {"CODE", 0, 65535, false, false}},
      {"CODE[-2]", {"CODE", 65534, 0, false, false}},
      {"CODE[-65537]", {"CODE", 65535, 0, false, false}},
      {"CODE{-4294967295}", {"CODE", 0, 1, false, false}},
      {"CODE{-4294967296}", {"CODE", 0, 65535, false, false}},
      {"CODE{ - 3}", {"CODE", 0, 65533, false, false}},
      {"CODE{+5}", {"CODE", 0, 5, false, false}},
      {"CODE{+-5}", {"CODE", 0, 0, false, false}},
      {"CODE{-}", {"CODE", 0, 0, false, false}},
      {"CODE{\t 7}", {"CODE", 0, 7, false, false}},
      {"CODE{7\t8}", {"CODE", 0, 7, false, false}},
      {"CODE{12abc}", {"CODE", 0, 12, false, false}},
      {"CODE{0x10}", {"CODE", 0, 0, false, false}},
      {"CODE{007}", {"CODE", 0, 7, false, false}},
  };
  for (const auto& c : cases) ExpectFields(Decoded(c.text), c.expected, c.text);
}

TEST(VIxSegmentDecode, KeepsEmbeddedZeroBytesOfTheName) {
  // The explicit length keeps all six bytes; a string built from the literal alone would stop at
  // the zero after "A".
  const std::string text("A\0B[2]", 6);
  ExpectFields(Decoded(text), {std::string("A\0B", 3), 2, 0, false, false}, "A\\0B[2]");
}

struct EncodeCase {
  SegmentFields fields;
  std::string text;
};

// A zero element or byte count is left out, and the name is written without escaping, as "a,b%%"
// shows.
TEST(VIxSegmentEncode, WritesDirectionNameElementByteCountAndCase) {
  const EncodeCase cases[] = {
      {{"", 0, 0, false, false}, ""},
      {{"CODE", 0, 0, false, false}, "CODE"},
      {{"CODE", 2, 10, true, true}, "-CODE[2]{10}*"},
      {{"CODE", 0, 10, false, true}, "CODE{10}*"},
      {{"CODE", 65535, 65535, false, false}, "CODE[65535]{65535}"},
      {{"", 0, 0, true, true}, "-*"},
      {{"a,b%%", 1, 0, false, false}, "a,b%%[1]"},
  };
  for (const auto& c : cases) {
    const VIxSegment segment(Chaine(c.fields.name.c_str()), c.fields.varIndex, c.fields.bufferSize,
                             c.fields.descending, c.fields.caseInsensitive);
    const Chaine text = segment.Encode();
    EXPECT_EQ(Text(text), c.text);
  }
  EXPECT_EQ(VIxSegment().Encode().Length(), 0u);
}

TEST(VIxSegment, DefaultAndCopiesHoldAllFiveFields) {
  ExpectFields(VIxSegment(), {"", 0, 0, false, false}, "default");
  const VIxSegment original(Chaine("CODE"), 3, 12, true, false);
  VIxSegment assigned;
  assigned = original;
  const VIxSegment copied(original);
  ExpectFields(assigned, {"CODE", 3, 12, true, false}, "assigned");
  ExpectFields(copied, {"CODE", 3, 12, true, false}, "copied");
}

// The first result needs every field equal, letter case of the name aside. The second is looser
// and depends on the order of the pair: a byte count fails only when the first segment's is
// non-zero and smaller than the second's, so 10 against 20 fails while 30 or 0 against 20 passes.
// Likewise only an insensitive first segment against a sensitive second one fails.
TEST(VIxSegment, ComparesNamesWithoutRegardToCaseAndFieldsExactly) {
  const Chaine code("CODE");
  const ComparisonCase<VIxSegment> cases[] = {
      {"case of the name", VIxSegment(Chaine("code"), 1, 5, false, false), VIxSegment(code, 1, 5, false, false),
       true, true},
      {"accented case", VIxSegment(Chaine("\xE9t\xE9"), 0, 0, false, false),
       VIxSegment(Chaine("\xC9T\xC9"), 0, 0, false, false), true, true},
      {"no trimming", VIxSegment(Chaine("CODE "), 0, 0, false, false), VIxSegment(code, 0, 0, false, false), false,
       false},
      {"thorn does not fold", VIxSegment(Chaine("\xFE"), 0, 0, false, false),
       VIxSegment(Chaine("\xDE"), 0, 0, false, false), false, false},
      {"10 against 20", VIxSegment(code, 0, 10, false, false), VIxSegment(code, 0, 20, false, false), false, false},
      {"0 against 20", VIxSegment(code, 0, 0, false, false), VIxSegment(code, 0, 20, false, false), false, true},
      {"30 against 20", VIxSegment(code, 0, 30, false, false), VIxSegment(code, 0, 20, false, false), false, true},
      {"10 against 0", VIxSegment(code, 0, 10, false, false), VIxSegment(code, 0, 0, false, false), false, true},
      {"insensitive against sensitive", VIxSegment(code, 0, 0, false, true), VIxSegment(code, 0, 0, false, false),
       false, false},
      {"sensitive against insensitive", VIxSegment(code, 0, 0, false, false), VIxSegment(code, 0, 0, false, true),
       false, true},
      {"direction", VIxSegment(code, 0, 0, true, false), VIxSegment(code, 0, 0, false, false), false, false},
      {"element", VIxSegment(code, 1, 0, false, false), VIxSegment(code, 2, 0, false, false), false, false},
      {"element with whole variable", VIxSegment(code, 1, 0, false, false), VIxSegment(code, 0, 10, false, false),
       false, false},
      {"other name", VIxSegment(Chaine("DATE"), 0, 0, false, false), VIxSegment(code, 0, 0, false, false), false,
       false},
  };
  ExpectComparisons(cases);
}

}  // namespace
