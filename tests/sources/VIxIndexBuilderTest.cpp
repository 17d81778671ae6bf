// The index builder on a real dictionary: each Build, SetTemplate and SetPrefix form, the
// segment limit, the 255-byte budget, and requests the dictionary does not resolve, as one
// table.

#include "sources/VIxIndexBuilder.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/sources/SourcesTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Identifiers of the builder's table, as DDicoBuilder gives them.
struct Ids {
  unsigned long a, b, d, x, n, r, key0, key1;
};

// A 0+10 text; B 10+10 text; D 20+4 integer; X 24+40 text; N 64+4 integer; R 68+12 x3 text;
// bytes 104 to 107 in no variable. Key 0 on A; key 1 over bytes 104 to 107.
Ids g_ids;
// Bytes 104 to 107 start right after the third element of R (68 + 3 * 12 = 104) and end the
// 108-byte record. Each fill overwrites g_ids, so the identifiers are good only for the dossier
// filled last.
void FillBuilderTable(DDicoBuilder& b, unsigned long table) {
  g_ids.a = b.AddVariable(table, {.name = "A", .offset = 0, .size = 10, .type = 0});
  g_ids.b = b.AddVariable(table, {.name = "B", .offset = 10, .size = 10, .type = 7});
  g_ids.d = b.AddVariable(table, {.name = "D", .offset = 20, .size = 4, .type = 1});
  g_ids.x = b.AddVariable(table, {.name = "X", .offset = 24, .size = 40, .type = 0});
  g_ids.n = b.AddVariable(table, {.name = "N", .offset = 64, .size = 4, .type = 1});
  g_ids.r = b.AddVariable(table, {.name = "R", .offset = 68, .size = 12, .type = 0, .count = 3});
  g_ids.key0 = b.AddKey(table, 0);
  b.AddSegment(g_ids.key0, DDicoBuilder::Segment{.position = 0, .size = 10});
  g_ids.key1 = b.AddKey(table, 1);
  b.AddSegment(g_ids.key1, DDicoBuilder::Segment{.position = 104, .size = 4});
}

// Lists the values in the order given. A list of string literals needs ListOf<Chaine> spelled out,
// since T would otherwise be deduced as const char*.
template <class T>
PUniqueNT<T> ListOf(std::initializer_list<T> values) {
  PUniqueNT<T> list;
  for (const T& value : values) list.Add(value);
  return list;
}

PTableau<VIxSegment> SegmentsOf(std::initializer_list<const char*> texts) {
  PTableau<VIxSegment> segments;
  for (const char* text : texts) segments.Add(SegmentOf(text));
  return segments;
}

// Each case sets up a fresh builder, builds one index and compares its segment texts in order. In
// these texts {n} is a partial length, [n] an element, a leading minus a descending segment and *
// a case-insensitive one.
TEST(VIxIndexBuilder, BuildsIntoTheTemplateWithinTheLimitAndTheBudget) {
  TestDossier dossier(108, FillBuilderTable);
  ASSERT_TRUE(dossier.IsOpen());
  DRubricTable* table = dossier.Table();
  DDicoHandler& handler = dossier.Handler();
  const Ids& id = g_ids;
  auto var = [&](const char* name) { return table->FindVariable(name); };
  auto key = [&](unsigned long identifier) { return dynamic_cast<DKey*>(handler.FindItem(identifier)); };

  // build receives the builder as const, so a case changes the template only in setUp.
  struct Case {
    const char* label;
    // Longest length in bytes that a text variable gets, with 0 for no limit: X has 40 bytes, so
    // 20 gives X{20}* and 0 gives X*, while A with its 10 stays whole.
    unsigned short maximumLength;
    std::function<void(VIxIndexBuilder&)> setUp;
    std::function<VIxIndex(const VIxIndexBuilder&)> build;
    Lines segments;
  };
  const auto none = [](VIxIndexBuilder&) {};
  const auto buildX = [](const VIxIndexBuilder& builder) { return builder.Build(Chaine("X")); };
  // Two of the budget cases, traced: A{200} and B{55} use all 255 bytes, so the cap is 0, which
  // cuts nothing: X comes whole and D is left out. A{200} and B{100} give 255 - 300 = -45, which
  // is 65491 in 16 bits and above the maximum, so X is cut at 20.
  const Case cases[] = {
      // One variable.
      {"text over the maximum", 20, none, buildX, {"X{20}*"}},
      {"no maximum", 0, none, buildX, {"X*"}},
      {"text within the maximum", 20, none, [](auto& b) { return b.Build(Chaine("A")); }, {"A*"}},
      {"not a text", 20, none, [](auto& b) { return b.Build(Chaine("N")); }, {"N"}},
      {"name without regard to case", 20, none, [](auto& b) { return b.Build(Chaine("x")); }, {"X{20}*"}},
      {"identifier and element", 20, none, [&](auto& b) { return b.Build(id.r, 2); }, {"R[2]*"}},
      {"variable and element", 20, none, [&](auto& b) { return b.Build(var("R"), 1); }, {"R[1]*"}},
      // Templates and prefixes.
      {"prefix index, then variables",
       20,
       [&](auto& b) {
         // The prefix index comes first, then the built variable, then the listed ones. A keeps
         // the form it has in the prefix, without *, while B gets * as a text the builder adds.
         b.SetPrefix(IndexFromText("A"), ListOf({var("B"), var("D")}), 65535);
       },
       buildX,
       {"A", "X{20}*", "B*", "D"}},
      {"prefix, limit 2",
       20,
       [&](auto& b) {
         // The limit counts the prefix and the built variable too: A and X fill both places, so B
         // and D are left out.
         b.SetPrefix(IndexFromText("A"), ListOf({var("B"), var("D")}), 2);
       },
       buildX,
       {"A", "X{20}*"}},
      {"prefix by names",
       20,
       [&](auto& b) {
         b.SetPrefix(IndexFromText("A"), ListOf<Chaine>({"B", "D"}), 65535);
       },
       buildX,
       {"A", "X{20}*", "B*", "D"}},
      {"prefix by identifiers",
       20,
       [&](auto& b) {
         b.SetPrefix(IndexFromText("A"), ListOf({id.b, id.d}), 65535);
       },
       buildX,
       {"A", "X{20}*", "B*", "D"}},
      {"a prefix variable already in the index",
       20,
       [&](auto& b) {
         // B is already there through the prefix, so the list does not add it again, and the plain
         // B of the prefix stays rather than B*.
         b.SetPrefix(IndexFromText("B"), ListOf({var("B"), var("D")}), 65535);
       },
       buildX,
       {"B", "X{20}*", "D"}},
      {"template of names",
       20,
       [](auto& b) {
         b.SetTemplate(ListOf<Chaine>({"B", "D"}), 65535);
       },
       buildX,
       {"X{20}*", "B*", "D"}},
      {"template of names, built on one of them",
       20,
       [](auto& b) {
         b.SetTemplate(ListOf<Chaine>({"B", "D"}), 65535);
       },
       [](auto& b) { return b.Build(Chaine("B")); },
       {"B*", "D"}},
      {"template of identifiers",
       20,
       [&](auto& b) {
         b.SetTemplate(ListOf({id.b, id.d}), 65535);
       },
       [&](auto& b) { return b.Build(id.x, 0); },
       {"X{20}*", "B*", "D"}},
      {"template of variables",
       20,
       [&](auto& b) {
         b.SetTemplate(ListOf({var("B"), var("D")}), 1);
       },
       [&](auto& b) { return b.Build(var("X"), 0); },
       {"X{20}*"}},
      {"template index, prefix 1, limit 3",
       20,
       [](auto& b) { b.SetTemplate(IndexFromText("A,B,D"), 1, 3); },
       buildX,
       {"A", "X{20}*", "B"}},
      {"template index, prefix 0",
       20,
       [](auto& b) { b.SetTemplate(IndexFromText("A,B"), 0, 65535); },
       buildX,
       {"X{20}*", "A", "B"}},
      {"prefix of a dictionary key",
       20,
       [&](auto& b) { b.SetPrefix(key(id.key0), ListOf({var("B")}), 65535); },
       buildX,
       {"A", "X{20}*", "B*"}},
      {"key by names",
       20,
       [&](auto& b) { b.SetPrefix(key(id.key0), ListOf<Chaine>({"D"}), 65535); },
       buildX,
       {"A", "X{20}*", "D"}},
      {"key by identifiers",
       20,
       [&](auto& b) { b.SetPrefix(key(id.key0), ListOf({id.d}), 65535); },
       buildX,
       {"A", "X{20}*", "D"}},
      // The budget of 255 bytes.
      {"prefix of 255 bytes: cap 0, whole variable, nothing after",
       20,
       [](auto& b) { b.SetTemplate(IndexFromText("A{200},B{55},D"), 2, 65535); },
       buildX,
       {"A{200}", "B{55}", "X*"}},
      {"prefix beyond 255 bytes: the 16-bit difference wraps above the maximum",
       20,
       [](auto& b) { b.SetTemplate(IndexFromText("A{200},B{100}"), 2, 65535); },
       buildX,
       {"A{200}", "B{100}", "X{20}*"}},
      {"segments, each capped by what is left",
       20,
       [](auto& b) { b.SetTemplate(IndexFromText("A{250}"), 1, 65535); },
       [](auto& b) {
         // The prefix leaves 255 - 250 = 5 bytes, so the X{30} asked for becomes X{5} and keeps
         // its direction and its *. N{2} comes out as the whole N.
         return b.Build(SegmentsOf({"-X{30}*", "N{2}", "B"}));
       },
       {"A{250}", "-X{5}*", "N", "B"}},
      {"segments without a prefix",
       20,
       none,
       [](auto& b) {
         // With no prefix the maximum of 20 cuts X{30}. The second X segment is left out because X
         // is already in the index, even though its length differs.
         return b.Build(SegmentsOf({"-X{30}*", "N", "-X{3}"}));
       },
       {"-X{20}*", "N"}},
      // What the dictionary does not resolve keeps its segment.
      {"unknown name", 20, none, [](auto& b) { return b.Build(Chaine("NOPE")); }, {"NOPE"}},
      {"unknown identifier", 20, none, [](auto& b) { return b.Build(999ul, 1); }, {"\x01#999[1]"}},
      {"identifier of a key",
       20,
       none,
       [&](auto& b) { return b.Build(id.key0, 0); },
       {"\x01#" + std::to_string(id.key0)}},
      {"no variable", 20, none, [](auto& b) { return b.Build(static_cast<DVariable*>(nullptr), 0); }, {""}},
      {"unknown name in a template",
       20,
       [](auto& b) {
         b.SetTemplate(ListOf<Chaine>({"B", "NOPE"}), 65535);
       },
       buildX,
       {"X{20}*", "B*", "NOPE"}},
      {"unknown identifier in a template",
       20,
       [&](auto& b) {
         // The ul suffix matters: a plain 999 is an int, and T could not be deduced. In the
         // expected text the # ends the hex escape \x01, which would otherwise take in any hex
         // digits after it.
         b.SetTemplate(ListOf({id.b, 999ul}), 65535);
       },
       buildX,
       {"X{20}*", "B*", "\x01#999"}},
      {"a key over bytes no variable names",
       20,
       [&](auto& b) { b.SetPrefix(key(id.key1), ListOf({var("D")}), 65535); },
       buildX,
       {"\x01@104+4", "X{20}*", "D"}},
  };
  for (const Case& c : cases) {
    VIxIndexBuilder builder(table, c.maximumLength);
    c.setUp(builder);
    const VIxIndex built = c.build(builder);
    EXPECT_EQ(SegmentTexts(built), c.segments) << c.label;
    // Holds for the cases built on a dictionary key as well: a prefix taken from a key lends its
    // segments but not its number.
    EXPECT_EQ(built.KeyNumber(), -1) << c.label;
    EXPECT_FALSE(built.IsMandatory()) << c.label;
    EXPECT_TRUE(built.CanHaveDuplicates() && built.CanModify()) << c.label;
  }
}

TEST(VIxIndexBuilder, TheTemplatesFlagsAndNumberNeverReachABuiltIndex) {
  TestDossier dossier(108, FillBuilderTable);
  VIxIndexBuilder builder(dossier.Table(), 20);
  // The template differs from the expected index in each attribute: it has number 7, is mandatory,
  // and its %% lacks the D and M the built index ends with. A prefix count of 65535 exceeds its
  // one segment, so all of it goes before X.
  builder.SetTemplate(IndexFromText("A%%", 7, true), 65535, 65535);
  const VIxIndexBuilder copy = builder;
  // The cast gives both pointers one type, which the braced list needs to deduce its element type.
  for (const VIxIndexBuilder* b : {static_cast<const VIxIndexBuilder*>(&builder), &copy}) {
    const VIxIndex built = b->Build(Chaine("X"));
    EXPECT_EQ(Text(built.Encode()), "A,X{20}*%%DM");
    EXPECT_EQ(built.KeyNumber(), -1);
    EXPECT_FALSE(built.IsMandatory());
  }
}

}  // namespace
