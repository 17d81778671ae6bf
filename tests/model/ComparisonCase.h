#pragma once
// One row of a comparison table for a value of the model (segment, index or set), and the
// checks every row gets: IsSameAs and operator== agree with `same`, IsStrongerThan with
// `stronger`, and every value is stronger than itself.
#include <gtest/gtest.h>

template <class Value>
struct ComparisonCase {
  const char* label;
  Value left;
  Value right;
  bool same;
  bool stronger;  // left.IsStrongerThan(right)
};

template <class Value, std::size_t N>
void ExpectComparisons(const ComparisonCase<Value> (&cases)[N]) {
  for (const auto& c : cases) {
    EXPECT_EQ(c.left.IsSameAs(c.right), c.same) << c.label;
    EXPECT_EQ(c.left == c.right, c.same) << c.label;
    EXPECT_EQ(c.left.IsStrongerThan(c.right), c.stronger) << c.label;
    EXPECT_TRUE(c.left.IsStrongerThan(c.left)) << c.label;
  }
}
