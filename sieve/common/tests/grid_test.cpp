// SPDX-License-Identifier: BSD-3-Clause
// The grid neighbourhood: which neighbours exist at the borders, in which
// order they come, and that element steps and row/column steps agree.
#include <gtest/gtest.h>

#include <vector>

#include "winnow/sieve/codes.h"
#include "winnow/sieve/grid.h"

namespace winnow::sieve {
namespace {

std::vector<std::int32_t> neighbours(bool conn8, std::int32_t r, std::int32_t c, std::int32_t M, std::int32_t N) {
  std::vector<std::int32_t> out;
  const auto steps = grid::elementSteps(M);
  grid::forEachNeighbour(grid::directionsOf(conn8), r, c, M, N,
                         [&](int d, std::int32_t rr, std::int32_t cc, std::int32_t n) {
                           EXPECT_EQ(n, rr + M * cc);
                           EXPECT_EQ(n, r + M * c + steps[static_cast<std::size_t>(d)]) << "direction " << d;
                           out.push_back(n);
                         });
  return out;
}

TEST(SieveGrid, NeighboursInsideTheGridLowestDirectionFirst) {
  // A 3 x 4 grid: elements r + 3c.
  EXPECT_EQ(neighbours(false, 1, 1, 3, 4), (std::vector<std::int32_t>{3, 5, 1, 7}));  // up, down, left, right
  EXPECT_EQ(neighbours(true, 1, 1, 3, 4), (std::vector<std::int32_t>{3, 5, 1, 7, 0, 6, 2, 8}));
  EXPECT_EQ(neighbours(true, 0, 0, 3, 4), (std::vector<std::int32_t>{1, 3, 4}));   // down, right, down-right
  EXPECT_EQ(neighbours(true, 2, 3, 3, 4), (std::vector<std::int32_t>{10, 8, 7}));  // up, left, up-left
  EXPECT_TRUE(neighbours(true, 0, 0, 1, 1).empty());
}

TEST(SieveGrid, WalkStopsWhenAsked) {
  int calls = 0;
  grid::forEachNeighbour(grid::directionsOf(true), 1, 1, 3, 3,
                         [&](int, std::int32_t, std::int32_t, std::int32_t) { return ++calls == 2; });
  EXPECT_EQ(calls, 2);
}

TEST(SieveCodes, LettersAndSlots) {
  for (char c : std::string("mocMN")) EXPECT_EQ(static_cast<char>(*filterOf(static_cast<char32_t>(c))), c);
  for (char c : std::string("lbfegv")) EXPECT_EQ(static_cast<char>(*outputTypeOf(static_cast<char32_t>(c))), c);
  for (char32_t c : {U'x', U'O', U'\0', U'\u00e9'}) {
    EXPECT_FALSE(filterOf(c));
    EXPECT_FALSE(outputTypeOf(c));
  }
  // Slot 1 is valid without any requested output; beyond that, up to nlhs.
  EXPECT_TRUE(isValidSlot(0, 0));
  EXPECT_TRUE(isValidSlot(1, 0));
  EXPECT_FALSE(isValidSlot(2, 1));
  EXPECT_TRUE(isValidSlot(3, 3));
  EXPECT_FALSE(isValidSlot(-1, 3));
}

}  // namespace
}  // namespace winnow::sieve
