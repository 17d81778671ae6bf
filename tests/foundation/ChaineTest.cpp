/*
 * Checks the text value Chaine both by its results and by the buffer behind it. Converting a value
 * to const char* gives the address of its text, so equal addresses show a shared or kept buffer,
 * and HeaderOf reaches the length, capacity and reference count stored with that text. The tests
 * on sharing, growth and moving rely on these; the others compare plain results, often at the
 * edges: null, empty, out of range or overlapping input. Each test builds its own values, but
 * empty ones share a static buffer across the whole program.
 */
#include "foundation/Chaine.h"
#include "tests/support/ChaineText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The reference belongs to the buffer the value has now. A change can move the value to another
// buffer, so call this again after one instead of keeping the result.
const TextBufferHeader& HeaderOf(const Chaine& text) {
  return *TextBufferHeader::Of(static_cast<const char*>(text));
}

TEST(Chaine, EmptyValuesShareOneStaticBuffer) {
  Chaine a;
  Chaine b(nullptr);
  Chaine c("", 0);
  EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
  EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(c));
  // The stored length counts the closing zero, so an empty text has 1, not 0.
  EXPECT_EQ(HeaderOf(a).length, 1u);
  EXPECT_EQ(HeaderOf(a).capacity, 1u);
  EXPECT_STREQ(a, "");
  EXPECT_TRUE(a.IsEmpty());
  // The static buffer's count includes every empty value alive, here at least a, b and c, so only
  // its change by one can be checked, not a fixed number.
  int before = HeaderOf(a).references.load();
  {
    Chaine d;
    EXPECT_EQ(HeaderOf(a).references.load(), before + 1);
  }
  EXPECT_EQ(HeaderOf(a).references.load(), before);
}

// With an explicit length a zero byte is ordinary content: 5 bytes are kept and the header says 6
// with the closing zero. An index outside the text, on either side, reads as zero.
TEST(Chaine, BuildsFromPointerAndLengthIncludingZeroBytes) {
  Chaine text("ab\0cd", 5);
  EXPECT_EQ(text.Length(), 5u);
  EXPECT_EQ(HeaderOf(text).length, 6u);
  EXPECT_EQ(text[3], 'c');
  EXPECT_EQ(text[5], '\0');
  EXPECT_EQ(text[100], '\0');
  EXPECT_EQ(text[-1], '\0');
  // Equality takes in the whole length, so the bytes after the inner zero count; Compare stops at
  // that zero and finds the two texts equal.
  EXPECT_FALSE(text == "ab");
  EXPECT_EQ(text.Compare("ab"), 0);
}

TEST(Chaine, CopyThenChangeLeavesTheFirstUnchanged) {
  Chaine first("shared text");
  Chaine copy(first);
  EXPECT_EQ(static_cast<const char*>(first), static_cast<const char*>(copy));
  EXPECT_EQ(HeaderOf(first).references.load(), 2);
  // The first change to a shared value gives it a buffer of its own, which leaves each of the two
  // buffers with one reference.
  copy += "!";
  EXPECT_EQ(first, "shared text");
  EXPECT_EQ(copy, "shared text!");
  EXPECT_NE(static_cast<const char*>(first), static_cast<const char*>(copy));
  EXPECT_EQ(HeaderOf(first).references.load(), 1);
  EXPECT_EQ(HeaderOf(copy).references.load(), 1);

  Chaine other(first);
  other.Remove('e');
  EXPECT_EQ(first, "shared text");
  EXPECT_EQ(other, "shard txt");
  Chaine trimmed(" x ");
  Chaine keep(trimmed);
  trimmed.Trim();
  EXPECT_EQ(keep, " x ");
  EXPECT_EQ(trimmed, "x");
}

// The first two requests come back as they are. 256 against 255 gives twice the second number,
// 510; 600 is more than that double, so 32768 is added to it instead. 20000 against 16385 still
// doubles to 32770, but 40000 against 32769 gets the fixed 32768 although the double, 65538, would
// hold it.
TEST(Chaine, GrowthFollowsTheResizePolicy) {
  EXPECT_EQ(TextBuffer::GrowthRequest(100, 65), 100u);
  EXPECT_EQ(TextBuffer::GrowthRequest(255, 201), 255u);
  EXPECT_EQ(TextBuffer::GrowthRequest(256, 255), 510u);
  EXPECT_EQ(TextBuffer::GrowthRequest(600, 255), 600u + 32768u);
  EXPECT_EQ(TextBuffer::GrowthRequest(20000, 16385), 32770u);
  EXPECT_EQ(TextBuffer::GrowthRequest(40000, 32769), 40000u + 32768u);

  Chaine text;
  std::string oracle;
  for (int i = 0; i < 2000; ++i) {
    text += static_cast<char>('a' + i % 26);
    oracle += static_cast<char>('a' + i % 26);
  }
  EXPECT_EQ(std::string(text), oracle);
  // The check below needs the loop to end with room to spare, as the next append takes one byte
  // more.
  std::uint32_t capacity = HeaderOf(text).capacity;
  const char* where = text;
  text += "x";  // unshared and below the capacity: grows in place
  EXPECT_EQ(static_cast<const char*>(text), where);
  EXPECT_EQ(HeaderOf(text).capacity, capacity);
}

// The source lies in the buffer being changed, so it must stay readable until it has been copied.
// In "abcabc", two bytes from index 1 are "bc", which gives "abcabcbc"; assigning from index 3 of
// that leaves "abcbc".
TEST(Chaine, AppendsItsOwnText) {
  Chaine text("abc");
  text += text;
  EXPECT_EQ(text, "abcabc");
  text.Append(static_cast<const char*>(text) + 1, 2);
  EXPECT_EQ(text, "abcabcbc");
  text = static_cast<const char*>(text) + 3;
  EXPECT_EQ(text, "abcbc");
  Chaine grown(std::string(60, 'g').c_str());
  // Both arguments point into the text that grows from 60 to 182 characters. Releasing the old
  // buffer before formatting would leave them dangling.
  grown.AppendFormat("|%s|%s", static_cast<const char*>(grown), static_cast<const char*>(grown));
  EXPECT_EQ(std::string(grown), std::string(60, 'g') + "|" + std::string(60, 'g') + "|" + std::string(60, 'g'));
}

TEST(Chaine, ComparesBytesAsUnsignedAndWithoutCaseThroughTheFoldingTable) {
  Chaine accented("\xE9t\xE9");
  // As an unsigned byte E9 is 233, above 'z' at 122; compared as signed chars it would be negative
  // and the order would turn round.
  EXPECT_GT(accented.Compare("zzz"), 0);
  EXPECT_LT(Chaine("abc").Compare("abd"), 0);
  // Null reads as an empty text, so the result is the difference between 'a' and the closing zero,
  // 97.
  EXPECT_EQ(Chaine("abc").Compare(nullptr), 1 * 'a');
  EXPECT_EQ(accented.CompareNoCase("\xC9T\xC9"), 0);
  EXPECT_TRUE(accented.IsSameNoCase(Chaine("\xC9T\xC9")));
  // The folding table pairs E9 with C9 but leaves FE and DE distinct, so case folding must not be
  // replaced by a general rule for accented letters.
  EXPECT_FALSE(Chaine("\xFE").IsSameNoCase(Chaine("\xDE")));
  EXPECT_FALSE(Chaine("abc").IsSameNoCase(Chaine("ABCD")));
  EXPECT_LT(Chaine("ABC").CompareNoCase("abd"), 0);
  EXPECT_TRUE(Chaine("ab") < Chaine("abc"));
  EXPECT_TRUE(Chaine("ab") < "\xE9");
  EXPECT_TRUE("a" < Chaine("b"));
  EXPECT_TRUE("x" == Chaine("x"));
  EXPECT_TRUE(Chaine("x") != "y");
}

// Every entry that takes a const char* reads null exactly as "", on empty and other values.
// Format and AppendFormat get the text under test as their format, null included: not a literal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
TEST(Chaine, EveryTextArgumentReadsNullAsEmpty) {
  // One way of passing a text to the class. Each result is turned into a string, so that entries
  // returning texts, numbers and truth values can share one function type.
  struct Entry {
    const char* name;
    std::string (*use)(const Chaine& value, const char* text);
  };
  // Where an entry also takes a length it passes 0, since null has no bytes to read. A new
  // function that takes a text needs its own line here to be covered.
  const Entry entries[] = {
      {"Chaine(text)", [](const Chaine&, const char* t) { return Text(Chaine(t)); }},
      {"Chaine(text, length)", [](const Chaine&, const char* t) { return Text(Chaine(t, 0)); }},
      {"operator=",
       [](const Chaine& v, const char* t) {
         Chaine c(v);
         c = t;
         return Text(c);
       }},
      {"Compare", [](const Chaine& v, const char* t) { return std::to_string(v.Compare(t)); }},
      {"CompareNoCase", [](const Chaine& v, const char* t) { return std::to_string(v.CompareNoCase(t)); }},
      {"Format", [](const Chaine&, const char* t) { return Text(Chaine::Format(t)); }},
      {"AppendFormat",
       [](const Chaine& v, const char* t) {
         Chaine c(v);
         return Text(c.AppendFormat(t));
       }},
      {"Find", [](const Chaine& v, const char* t) { return std::to_string(v.Find(t, 1)); }},
      {"FindLastOf", [](const Chaine& v, const char* t) { return std::to_string(v.FindLastOf(t)); }},
      {"StartsWith", [](const Chaine& v, const char* t) { return std::to_string(v.StartsWith(t)); }},
      {"EndsWith", [](const Chaine& v, const char* t) { return std::to_string(v.EndsWith(t)); }},
      {"Append",
       [](const Chaine& v, const char* t) {
         Chaine c(v);
         return Text(c.Append(t, 0));
       }},
      {"operator+=",
       [](const Chaine& v, const char* t) {
         Chaine c(v);
         return Text(c += t);
       }},
      {"Chaine == text", [](const Chaine& v, const char* t) { return std::to_string(v == t); }},
      {"text == Chaine", [](const Chaine& v, const char* t) { return std::to_string(t == v); }},
      {"Chaine != text", [](const Chaine& v, const char* t) { return std::to_string(v != t); }},
      {"text != Chaine", [](const Chaine& v, const char* t) { return std::to_string(t != v); }},
      {"Chaine < text", [](const Chaine& v, const char* t) { return std::to_string(v < t); }},
      {"text < Chaine", [](const Chaine& v, const char* t) { return std::to_string(t < v); }},
      {"Chaine + text", [](const Chaine& v, const char* t) { return Text(v + t); }},
      {"text + Chaine", [](const Chaine& v, const char* t) { return Text(t + v); }},
  };
  const char* const null = nullptr;
  for (const Entry& entry : entries) {
    for (const Chaine& value : {Chaine(), Chaine("ab")}) {
      // No expected result is written down: the same call with "" supplies it, so the test holds
      // whatever the entry returns for an empty text.
      EXPECT_EQ(entry.use(value, null), entry.use(value, "")) << entry.name << " on \"" << value << "\"";
    }
  }
}
#pragma GCC diagnostic pop

TEST(Chaine, FormatsAndAppendsFormattedText) {
  EXPECT_EQ(Chaine::Format("Index:%d", 12), "Index:12");
  std::string longText(1000, 'q');
  // The result has 1002 characters, so formatting must not depend on a short fixed buffer.
  EXPECT_EQ(std::string(Chaine::Format("<%s>", longText.c_str())), "<" + longText + ">");
  Chaine text("k=");
  text.AppendFormat("%X/%s", 255u, "z");
  EXPECT_EQ(text, "k=FF/z");
  EXPECT_TRUE(Chaine::Format("%s", "").IsEmpty());
}

// Positions are taken in "a.b.c", of length 5. An empty text is found at the start position, even
// at 5, just past the last character. Mid, Left and Right shorten a range that runs over the end
// instead of failing: Mid(2, 100) gives the 3 characters left, and Mid(9) gives none.
TEST(Chaine, FindsAndCutsWithClipping) {
  Chaine text("a.b.c");
  EXPECT_EQ(text.Find("."), 1);
  EXPECT_EQ(text.Find(".", 2), 3);
  EXPECT_EQ(text.Find(".c"), 3);
  EXPECT_EQ(text.Find("c."), -1);
  EXPECT_EQ(text.Find(""), 0);
  EXPECT_EQ(text.Find("", 5), 5);
  EXPECT_EQ(text.Find("a", 6), -1);
  EXPECT_EQ(text.Find('b'), 2);
  EXPECT_EQ(text.Find('a', 1), -1);
  EXPECT_EQ(text.ReverseFind('.'), 3);
  EXPECT_EQ(text.ReverseFind('x'), -1);
  // The argument is a set of characters, not a text: 'a' is at 0 and 'b' at 2, so the last is 2.
  // An empty set matches nothing, unlike the empty text given to Find.
  EXPECT_EQ(text.FindLastOf("ab"), 2);
  EXPECT_EQ(text.FindLastOf(""), -1);
  EXPECT_EQ(text.Mid(2), "b.c");
  EXPECT_EQ(text.Mid(9), "");
  EXPECT_EQ(text.Mid(2, 100), "b.c");
  EXPECT_EQ(text.Mid(1, 2), ".b");
  EXPECT_EQ(text.Left(2), "a.");
  EXPECT_EQ(text.Left(20), "a.b.c");
  EXPECT_EQ(text.Right(3), "b.c");
  EXPECT_EQ(text.Right(30), "a.b.c");
  EXPECT_TRUE(text.StartsWith("a.b"));
  EXPECT_FALSE(text.StartsWith("a.b.c."));
  EXPECT_TRUE(text.EndsWith(".c"));
  EXPECT_TRUE(text.EndsWith(""));
  EXPECT_FALSE(text.EndsWith("x.a.b.c"));
}

TEST(Chaine, TrimsBlanksAndRemovesCharacters) {
  // Six characters count as blanks, and each stands on both sides of the word: space, tab,
  // carriage return, line feed, vertical tab and form feed.
  Chaine text(" \t\r\n\v\fmot \f\v\n\r\t ");
  EXPECT_EQ(text.Trim(), "mot");
  EXPECT_EQ(Chaine("  x y ").TrimLeft(), "x y ");
  EXPECT_EQ(Chaine("  x y ").TrimRight(), "  x y");
  EXPECT_TRUE(Chaine(" \t ").Trim().IsEmpty());
  EXPECT_EQ(Chaine("a-b--c-").Remove('-'), "abc");
  EXPECT_TRUE(Chaine("---").Remove('-').IsEmpty());
}

TEST(Chaine, ConcatenatesEveryCombination) {
  Chaine a("ab");
  EXPECT_EQ(a + Chaine("cd"), "abcd");
  EXPECT_EQ(a + "cd", "abcd");
  EXPECT_EQ(a + 'c', "abc");
  EXPECT_EQ("x" + a, "xab");
  // The operators build new values; the left operand must come out unchanged.
  EXPECT_EQ(a, "ab");
}

// Leading blanks and a sign are accepted and reading stops at the first other character, so "- 5"
// is 0. Out of range values stop at the limit: 4294967296 gives 4294967295. A negative number
// within range wraps when read as unsigned, -5 becoming 4294967296 - 5 = 4294967291, while
// ToInteger clamps at the signed 32-bit limits.
TEST(Chaine, ConvertsNumbersLikeA32BitRuntime) {
  struct Case {
    const char* text;
    std::uint32_t unsigned32;
    // The lowest value is written as -2147483647L - 1 in the table because 2147483648 does not fit
    // a 32-bit long before the minus sign is applied.
    long integer;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"  \t42xyz", 42, 42},
      {"+7", 7, 7},
      {"-5", 4294967291u, -5},
      {"- 5", 0, 0},
      {"4294967295", 4294967295u, 2147483647},
      {"4294967296", 4294967295u, 2147483647},
      {"99999999999999999999", 4294967295u, 2147483647},
      {"-99999999999999999999", 4294967295u, -2147483647L - 1},
      {"2147483648", 2147483648u, 2147483647},
      {"-2147483648", 2147483648u, -2147483647L - 1},
      {"-2147483649", 2147483647u, -2147483647L - 1},
      {"007", 7, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Chaine(c.text).ToUnsigned32(), c.unsigned32) << c.text;
    EXPECT_EQ(Chaine(c.text).ToInteger(), c.integer) << c.text;
  }
}

// The buffer itself changes hands, as the unchanged address shows. The source becomes a valid
// empty value that can be assigned again, which the second half does in the other direction.
TEST(Chaine, MoveLeavesTheSourceEmpty) {
  Chaine source("moved text");
  const char* where = source;
  Chaine target(static_cast<Chaine&&>(source));
  EXPECT_EQ(static_cast<const char*>(target), where);
  EXPECT_TRUE(source.IsEmpty());
  source = static_cast<Chaine&&>(target);
  EXPECT_EQ(source, "moved text");
  EXPECT_TRUE(target.IsEmpty());
}

}  // namespace
