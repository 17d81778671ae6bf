// Random texts over the alphabet of the text form: Decode accepts them all, and a decoded
// value whose names can be written back survives Encode then Decode.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "model/VIxIndex.h"
#include "tests/model/VIxModelTestSupport.h"
#include "tests/model/VIxTextForm.h"

namespace {

std::string RandomText(std::mt19937& random) {
  static const std::string alphabet = "AZaz09 \t-*[]{}`,%DMDM-*,,[]{}\x80\xC9\xE9\xFF";
  std::string text;
  const int length = static_cast<int>(random() % 40);
  for (int i = 0; i < length; ++i) {
    if (random() % 16 == 0)
      text += static_cast<char>(0x80 + random() % 0x80);
    else
      text += alphabet[random() % alphabet.size()];
  }
  return text;
}

TEST(VIxTextFormProperty, DecodedTextsEncodeToTextsThatDecodeToEqualValues) {
  std::mt19937 random(1789);
  int indexesChecked = 0;
  int segmentsChecked = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomText(random);
    VIxIndex index;
    ASSERT_TRUE(index.Decode(Chaine(text.data(), static_cast<unsigned int>(text.size()))));
    for (unsigned int i = 0; i < index.Count(); ++i) {
      const VIxSegment& segment = index.FromPos(i);
      const Chaine name = segment.Variable();
      const bool clean = name.Find('{') < 0 && name.Find('[') < 0 &&
                         (name.IsEmpty() || (name[0u] != '-' && name[name.Length() - 1] != '*'));
      if (!clean) continue;
      VIxSegment again;
      again.Decode(segment.Encode());
      ASSERT_TRUE(again.IsSameAs(segment)) << "text: " << text << " segment: " << Text(segment.Encode());
      ++segmentsChecked;
    }
    if (!Survives(index)) continue;
    const VIxIndex again = ReDecoded(index);
    ASSERT_TRUE(again.IsSameAs(index)) << "text: " << text << " encoded: " << Text(index.Encode());
    ASSERT_EQ(Text(again.Encode()), Text(index.Encode())) << "text: " << text;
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
