/*
 * Pins the folding of single bytes to upper case and the comparison built on it.
 */
#include "foundation/CaseFolding.h"

#include <gtest/gtest.h>

namespace {

struct FoldingCase {
  unsigned char byte;
  unsigned char folded;
};

TEST(CaseFolding, FoldsLettersAndAccentedLowerCase) {
  // Folding is not a plain subtraction of 0x20: 0xE1 gives 0xC0, just as 0xE0 does, and 0xF0, 0xF7
  // and 0xFE stay themselves.
  const FoldingCase cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'0', '0'},   {'`', '`'},   {'{', '{'},
      {0xE0, 0xC0}, {0xE9, 0xC9}, {0xFD, 0xDD}, {0xE1, 0xC0}, {0xF0, 0xF0}, {0xF7, 0xF7},
      {0xFE, 0xFE}, {0xFF, 0xFF}, {0xC0, 0xC0}, {0xDF, 0xDF}, {0x80, 0x80}, {0x00, 0x00},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldCase(c.byte), c.folded) << int(c.byte);
}

TEST(CaseFolding, EqualityNeedsSameLength) {
  EXPECT_TRUE(EqualsNoCase("code", 4, "CODE", 4));
  EXPECT_TRUE(EqualsNoCase("\xE9t\xE9", 3, "\xC9T\xC9", 3));
  EXPECT_FALSE(EqualsNoCase("CODE", 4, "CODE ", 5));
  EXPECT_FALSE(EqualsNoCase("\xFE", 1, "\xDE", 1));
  EXPECT_TRUE(EqualsNoCase("", 0, "", 0));
}

}  // namespace
