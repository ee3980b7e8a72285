// SPDX-License-Identifier: BSD-3-Clause
// Steps of the planar sieve that work on plain images: the single-pixel
// pre-pass, the pre-pass schedule of the first filter code, the flattening
// of difference images into granules, and the connected sets of a grid
// found by union-find in stripes of columns.
#pragma once

#include <algorithm>
#include <cstdint>

#include "winnow/sieve/codes.h"
#include "winnow/sieve/threads.h"

namespace winnow::planar {

using sieve::Filter;

// Removes single-pixel maxima (filter both or open) and/or minima (both or
// close) of the M x N image in place, in element order: each element sees
// the already changed values of the elements before it. Large images use up
// to maxThreads threads (0: as many as help); the result is the same.
// Defined for the engine's value types (engine.h) and I = int32_t or int64_t.
template <class V, class I>
void pixelPrepass(V* image, I M, I N, bool conn8, Filter filter, int maxThreads = 0);

// The pre-pass a call with first filter `filter` runs: openThenClose is a
// pass with open and then one with close, closeThenOpen the other way round.
template <class V, class I>
void prepassForFilter(V* image, I M, I N, bool conn8, Filter filter, int maxThreads = 0);

// Sets every maximal connected set of elements of d whose values have one
// sign to its peak (with outlines, only its elements that touch an element
// of difference 0 or of the other sign; the others become 0). Large images
// use up to maxThreads threads (0: as many as help); the result is the same.
// Defined for the engine's difference types (engine.h) and I = int32_t or
// int64_t.
template <class D, class I>
void flattenGranules(D* d, I M, I N, bool conn8, bool outlines, int maxThreads = 0);

// The connected sets of the M x N grid (element order, column by column)
// under joined(a, b), a symmetric relation of 4- or 8-neighbouring
// elements: union-find in stripes of columns on up to maxThreads threads
// (each thread touches only its own stripe), then the stripes joined at
// their borders. Afterwards following parent from any element ends at the
// smallest element of its set.
template <class I, class Joined>
void uniteInStripes(I* parent, const I M, const I N, const bool conn8, const int maxThreads, const Joined& joined) {
  const auto find = [parent](I x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  const auto unite = [&](I a, I b) {
    a = find(a);
    b = find(b);
    if (a < b) {
      parent[b] = a;
    } else if (b < a) {
      parent[a] = b;
    }
  };
  // Column c's elements, each joined to the one above it.
  const auto startColumn = [&](I c) {
    for (I r = 0; r < M; ++r) {
      const I e = r + M * c;
      parent[e] = (r > 0 && joined(e, e - 1)) ? find(e - 1) : e;
    }
  };
  // Column c (c > 0) joined to column c - 1.
  const auto joinLeft = [&](I c) {
    for (I r = 0; r < M; ++r) {
      const I e = r + M * c;
      if (joined(e, e - M)) unite(e, e - M);
      if (conn8) {
        if (r > 0 && joined(e, e - M - 1)) unite(e, e - M - 1);
        if (r + 1 < M && joined(e, e - M + 1)) unite(e, e - M + 1);
      }
    }
  };
  const std::int64_t columnsPerRange = sieve::columnsFor(sieve::kElementsPerThread, M);
  const int parts = sieve::rangesFor(N, columnsPerRange, maxThreads);
  sieve::parallelRanges(N, columnsPerRange, maxThreads, [&](int, std::int64_t lo, std::int64_t hi) {
    for (auto c = static_cast<I>(lo); c < hi; ++c) {
      startColumn(c);
      if (c > lo) joinLeft(c);
    }
  });
  for (int k = 1; k < parts; ++k) joinLeft(static_cast<I>(static_cast<std::int64_t>(N) * k / parts));
}

}  // namespace winnow::planar
