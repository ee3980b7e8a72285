// SPDX-License-Identifier: BSD-3-Clause
// The single-element pre-pass of the area sieves: in element order and in
// place (each element sees the already changed values of the elements
// before it), an element above every neighbour takes the largest
// neighbour's value, one below every neighbour the smallest (as the filter
// lets: maxima for 'o', minima for 'c', both otherwise). An element
// without any neighbour stays as it is.
//
// Done column by column: a column of M elements with the columns beside it
// (and, in a stack of slices, the columns of the slices before and after),
// each as this column sees them (null where there is none). The plane
// grid's diagonals are read from the first two (left and right).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "winnow/sieve/codes.h"
#include "winnow/sieve/topology.h"

namespace winnow::sieve {

struct PrepassRule {
  bool lower, raise;
  explicit PrepassRule(Filter f) : lower(mergesMaxima(f)), raise(mergesMinima(f)) {}
  template <class V>
  void apply(V& x, V hi, V lo) const {
    if (lower && x > hi) {
      x = hi;
    } else if (raise && x < lo) {
      x = lo;
    }
  }
};

// One column `cur` in place, row by row.
template <int Sides, bool Diagonals, class V, class I>
void prepassColumn(const std::array<const V*, Sides>& sides, V* cur, const I M, const PrepassRule rule) {
  static_assert(!Diagonals || Sides >= 2);
  // The column pointers as locals: a store to a byte column may alias any
  // memory they were read from.
  const std::array<const V*, Sides> side = sides;
  // The rows at either end (and every row of a column at the border), out
  // of the main loop: by value, so that the loop's locals stay in
  // registers.
  const auto border = [=](I r) {
    V hi{}, lo{};
    bool any = false;
    const auto see = [&](V w) {
      hi = any ? std::max(hi, w) : w;
      lo = any ? std::min(lo, w) : w;
      any = true;
    };
    if (r > 0) see(cur[r - 1]);
    if (r + 1 < M) see(cur[r + 1]);
    for (const V* s : side) {
      if (s) see(s[r]);
    }
    if constexpr (Diagonals) {
      const V* left = side[0];
      const V* right = side[1];
      if (left && r > 0) see(left[r - 1]);
      if (right && r > 0) see(right[r - 1]);
      if (left && r + 1 < M) see(left[r + 1]);
      if (right && r + 1 < M) see(right[r + 1]);
    }
    if (any) rule.apply(cur[r], hi, lo);  // else no neighbour at all
  };
  const bool allSides = std::all_of(side.begin(), side.end(), [](const V* s) { return s != nullptr; });
  if (!allSides || M < 3) {
    for (I r = 0; r < M; ++r) border(r);
    return;
  }
  border(0);
  for (I r = 1; r + 1 < M; ++r) {
    V hi = std::max(cur[r - 1], cur[r + 1]);
    V lo = std::min(cur[r - 1], cur[r + 1]);
    for (const V* s : side) {
      hi = std::max(hi, s[r]);
      lo = std::min(lo, s[r]);
    }
    if constexpr (Diagonals) {
      const V* left = side[0];
      const V* right = side[1];
      hi = std::max(hi, std::max(std::max(left[r - 1], left[r + 1]), std::max(right[r - 1], right[r + 1])));
      lo = std::min(lo, std::min(std::min(left[r - 1], left[r + 1]), std::min(right[r - 1], right[r + 1])));
    }
    rule.apply(cur[r], hi, lo);
  }
  border(M - 1);
}

// The pre-pass over a stack of slices, on the calling thread.
template <class V, class I>
void prepassStack(V* w, const SliceStack<I>& stack, const PrepassRule rule) {
  const I M = stack.rows, N = stack.cols, D = stack.slices;
  const auto column = [&](I k) { return w + static_cast<std::size_t>(M) * static_cast<std::size_t>(k); };
  for (I s = 0; s < D; ++s) {
    for (I c = 0; c < N; ++c) {
      const I k = c + N * s;
      const std::array<const V*, 4> side = {c > 0 ? column(k - 1) : nullptr, c + 1 < N ? column(k + 1) : nullptr,
                                            s > 0 ? column(k - N) : nullptr, s + 1 < D ? column(k + N) : nullptr};
      prepassColumn<4, false>(side, column(k), M, rule);
    }
  }
}

}  // namespace winnow::sieve
