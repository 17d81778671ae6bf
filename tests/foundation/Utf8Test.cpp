#include "foundation/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Of, GivesEveryByteItsCharacter) {
  const struct {
    Chaine text;
    std::string utf8;
  } cases[] = {
      {Chaine(), ""},
      {Chaine("CODE, -CITY"), "CODE, -CITY"},
      {Chaine("Impossible d'acc\xE9"
              "der \xE0 l'index"),
       "Impossible d'acc\xC3\xA9"
       "der \xC3\xA0 l'index"},
      {Chaine("\x80\x9F\xA0\xFF"), "\xE2\x82\xAC\xC5\xB8\xC2\xA0\xC3\xBF"},  // the euro sign, Ÿ, no-break space, ÿ
      {Chaine("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined: controls
      {Chaine("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8Of(c.text), c.utf8) << static_cast<const char*>(c.text);
  }
}

// Every byte once: 0x01 to 0x7F stay one byte, 0x80 to 0xFF become two or three.
TEST(Utf8Of, ConvertsTheWholeCodePage) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string utf8 = Utf8Of(Chaine(all.c_str()));
  EXPECT_EQ(utf8.substr(0, 127), all.substr(0, 127));
  std::size_t threeByteCharacters = 0;
  for (unsigned char lead : utf8) threeByteCharacters += lead == 0xE2 ? 1 : 0;
  // Windows-1252 gives 27 of 0x80 to 0x9F a character: 17 lie at U+2000 and above (three
  // bytes), 10 below (ƒ ˆ Š Œ Ž ˜ š œ ž Ÿ: two bytes); the five undefined bytes and 0xA0 to
  // 0xFF take two bytes.
  EXPECT_EQ(threeByteCharacters, 17u);
  EXPECT_EQ(utf8.size(), 127u + 17u * 3u + (128u - 17u) * 2u);
}

}  // namespace
