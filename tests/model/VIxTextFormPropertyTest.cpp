// The round trip of the text form, in one place: every value it can write back survives Encode
// then Decode and is written again as it was, whether the value was made from random fields
// or decoded from a random text; Decode accepts every text. Values whose names cannot be
// written back read differently the second time, and are kept so.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "model/VIxIndex.h"
#include "tests/model/VIxModelTestSupport.h"
#include "tests/model/VIxTextForm.h"

namespace {

// A text of `shortest` to `shortest` + `spread` - 1 bytes drawn from `alphabet`, with bytes 0x80
// to 0xFF mixed in one time in `highOneIn` when that is not 0.
std::string RandomText(std::mt19937& random, const std::string& alphabet, unsigned shortest, unsigned spread,
                       unsigned highOneIn = 0) {
  std::string text;
  const unsigned length = shortest + random() % spread;
  for (unsigned i = 0; i < length; ++i) {
    if (highOneIn != 0 && random() % highOneIn == 0) {
      text += static_cast<char>(0x80 + random() % 0x80);
    } else {
      text += alphabet[random() % alphabet.size()];
    }
  }
  return text;
}

// A segment that survives alone: its name holds no "{" nor "[", does not begin with "-" and
// does not end with "*".
bool SurvivesAlone(const VIxSegment& segment) {
  const Chaine name = segment.Variable();
  return name.Find('{') < 0 && name.Find('[') < 0 &&
         (name.IsEmpty() || (name[0u] != '-' && name[name.Length() - 1] != '*'));
}

::testing::AssertionResult SegmentSurvives(const VIxSegment& segment) {
  VIxSegment again;
  again.Decode(segment.Encode());
  if (!again.IsSameAs(segment)) return ::testing::AssertionFailure() << "read back as " << Text(again.Encode());
  if (Text(again.Variable()) != Text(segment.Variable())) {
    return ::testing::AssertionFailure() << "name read back as " << Text(again.Variable());
  }
  return ::testing::AssertionSuccess();
}

// Decoded into `into`, whose flags the text's marker must override; the key number is never
// written.
::testing::AssertionResult IndexSurvives(const VIxIndex& index, VIxIndex into) {
  into.Decode(index.Encode());
  if (into.KeyNumber() != -1) return ::testing::AssertionFailure() << "key number " << into.KeyNumber();
  if (!into.IsSameAs(index)) return ::testing::AssertionFailure() << "read back as " << Text(into.Encode());
  if (Text(into.Encode()) != Text(index.Encode())) {
    return ::testing::AssertionFailure() << "written again as " << Text(into.Encode());
  }
  return ::testing::AssertionSuccess();
}

TEST(VIxTextFormProperty, EveryValueTheTextFormCanWriteSurvivesEncodeThenDecode) {
  // Segments of any element and byte count, either direction and case, on names that survive
  // alone.
  std::mt19937 random(20261222);
  for (int round = 0; round < 5000; ++round) {
    const std::string name = RandomText(random, "ABCZabz019 _-*]}`,%DM\x80\xE9\xFF", 0, 12);
    if (!name.empty() && (name.front() == '-' || name.back() == '*')) continue;
    const VIxSegment segment(Chaine(name.c_str()), static_cast<unsigned short>(random()),
                             static_cast<unsigned short>(random()), random() % 2 == 0, random() % 2 == 0);
    ASSERT_TRUE(SegmentSurvives(segment)) << Text(segment.Encode());
  }

  // Indexes of 1 to 4 such segments on names that survive in an index (no "," nor "%"), with
  // any key number and at least one flag, decoded into an index with the other flags.
  random.seed(5);
  for (int round = 0; round < 3000; ++round) {
    const bool duplicates = random() % 2 == 0;
    const bool modifiable = !duplicates || random() % 2 == 0;
    VIxIndex index(static_cast<short>(random() % 5) - 1, false, duplicates, modifiable);
    const unsigned segments = 1 + random() % 4;
    for (unsigned s = 0; s < segments; ++s) {
      std::string name = RandomText(random, "ABCZabz019 _-*]}`DM\x80\xE9\xFF", 1, 8);
      if (name.front() == '-' || name.back() == '*') name = "N" + name + "N";
      index.Add(VIxSegment(Chaine(name.c_str()), static_cast<unsigned short>(random() % 4),
                           static_cast<unsigned short>(random() % 300), random() % 2 == 0, random() % 2 == 0));
    }
    ASSERT_TRUE(IndexSurvives(index, VIxIndex(!duplicates, !modifiable))) << Text(index.Encode());
  }

  // Whatever Decode makes of a random text over the form's alphabet: each segment whose name
  // survives alone, and the index when all of its names survive in an index.
  random.seed(1789);
  int indexesChecked = 0;
  int segmentsChecked = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomText(random, "AZaz09 \t-*[]{}`,%DMDM-*,,[]{}\x80\xC9\xE9\xFF", 0, 40, 16);
    VIxIndex decoded;
    ASSERT_TRUE(decoded.Decode(Chaine(text.data(), static_cast<unsigned int>(text.size()))));
    for (unsigned int i = 0; i < decoded.Count(); ++i) {
      if (!SurvivesAlone(decoded.FromPos(i))) continue;
      ASSERT_TRUE(SegmentSurvives(decoded.FromPos(i))) << "text: " << text;
      ++segmentsChecked;
    }
    if (!Survives(decoded)) continue;
    ASSERT_TRUE(IndexSurvives(decoded, VIxIndex(decoded.CanHaveDuplicates(), decoded.CanModify())))
        << "text: " << text;
    ++indexesChecked;
  }
  // The alphabet is chosen so that a good share of the random texts reach the checks.
  EXPECT_GT(indexesChecked, 2000);
  EXPECT_GT(segmentsChecked, 20000);
}

// Values the text form cannot write back: the first Decode leaves a name that a second Decode
// reads differently. They are kept exactly so: stored texts must read the same everywhere.
TEST(VIxTextFormProperty, NamesThatCannotBeWrittenBackReadDifferentlyTheSecondTime) {
  struct Case {
    const char* text;
    const char* firstName;
    const char* secondName;
  };
  const Case cases[] = {
      {"a*{0}", "a*", "a"},      // the second reading takes "*" as case-insensitive
      {"a{b}[0]", "a{b}", "a"},  // the second reading takes "{b}" as a byte count
      {"a*[0]", "a*", "a"},      // "*" again, once the empty element is gone
  };
  for (const auto& c : cases) {
    VIxSegment first;
    first.Decode(Chaine(c.text));
    EXPECT_EQ(Text(first.Variable()), c.firstName) << c.text;
    VIxSegment second;
    second.Decode(first.Encode());
    EXPECT_EQ(Text(second.Variable()), c.secondName) << c.text;
  }
}

}  // namespace
