// SPDX-License-Identifier: BSD-3-Clause
// The neighbourhood of an element of a column-major grid of M rows and N
// columns (element r + M·c, rows fastest): four directions (up, down, left,
// right), or eight with the diagonals (up-left, up-right, down-left,
// down-right). Direction d is bit d of a direction mask.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "winnow/portable.h"
#include "winnow/sieve/inline.h"

namespace winnow::sieve::grid {

// The directions by number; direction d is bit d of a direction mask.
enum Direction : int { up, down, left, right, upLeft, upRight, downLeft, downRight };

// Row and column step of each direction, lowest bit first.
inline constexpr int kRowStep[8] = {-1, 1, 0, 0, -1, -1, 1, 1};
inline constexpr int kColStep[8] = {0, 0, -1, 1, -1, 1, -1, 1};

// Directions of 4- and of 8-connectivity, as a count and as a mask.
constexpr int directionCount(bool conn8) { return conn8 ? 8 : 4; }
constexpr unsigned directionsOf(bool conn8) { return conn8 ? 0xFFu : 0x0Fu; }

// The element offset of each direction in a grid of M rows (for elements
// whose neighbour in that direction lies inside the grid).
template <class I>
constexpr std::array<I, 8> elementSteps(I M) {
  std::array<I, 8> s{};
  for (int d = 0; d < 8; ++d) s[static_cast<std::size_t>(d)] = static_cast<I>(kRowStep[d] + M * kColStep[d]);
  return s;
}

// Calls fn(d, rr, cc, n) for the directions d of the mask, lowest first,
// whose neighbour (rr, cc), element n, of (r, c) lies inside the grid. When
// fn returns a bool, true stops the walk.
template <class I, class Fn>
WINNOW_ALWAYS_INLINE void forEachNeighbour(unsigned directions, I r, I c, I M, I N, Fn&& fn) {
  for (; directions != 0; directions &= directions - 1) {
    const int d = winnow::lowestBit(directions);
    const I rr = static_cast<I>(r + kRowStep[d]), cc = static_cast<I>(c + kColStep[d]);
    if (rr < 0 || rr >= M || cc < 0 || cc >= N) continue;
    if constexpr (std::is_same_v<decltype(fn(d, rr, cc, rr + M * cc)), bool>) {
      if (fn(d, rr, cc, rr + M * cc)) return;
    } else {
      fn(d, rr, cc, rr + M * cc);
    }
  }
}

}  // namespace winnow::sieve::grid
