// SPDX-License-Identifier: BSD-3-Clause
// The steps of the planar sieve that work on plain images.
#include "winnow/planar/sieve_steps.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "winnow/sieve/grid.h"
#include "winnow/sieve/threads.h"

namespace winnow::planar {

using sieve::columnsFor;
using sieve::kLightElementsPerThread;
using sieve::parallelRanges;
using sieve::rangesFor;

// ---------------------------------------------------------------------------
// Single-pixel pre-pass, in place and in element order.
//
// Element order is column by column, so a column sees the final values of
// the column on its left, its own final values above each element and
// original ones below, and the original values of the column on its right.
// Large images are done in stripes of columns on several threads, each
// stripe first taking the column on its left as unchanged; then, stripe by
// stripe, where that column did change, the stripe's columns are done again
// from the original values until one comes out as it was.

namespace {

struct PrepassRule {
  bool lower, raise;
  void apply(std::uint8_t& x, int hi, int lo) const {
    if (lower && x > hi) {
      x = static_cast<std::uint8_t>(hi);
    } else if (raise && x < lo) {
      x = static_cast<std::uint8_t>(lo);
    }
  }
};

// One column `cur` in place, row by row; `left` and `right` are the
// neighbouring columns' values as this column sees them (null at the image
// border).
template <int Dirs>
void prepassColumn(const std::uint8_t* left, std::uint8_t* cur, const std::uint8_t* right, const std::int32_t M,
                   const PrepassRule rule) {
  const auto border = [&](std::int32_t r) {
    int hi = -1, lo = 256;
    const auto see = [&](int w) {
      hi = std::max(hi, w);
      lo = std::min(lo, w);
    };
    if (r > 0) see(cur[r - 1]);
    if (r + 1 < M) see(cur[r + 1]);
    if (left) see(left[r]);
    if (right) see(right[r]);
    if constexpr (Dirs == 8) {
      if (left && r > 0) see(left[r - 1]);
      if (right && r > 0) see(right[r - 1]);
      if (left && r + 1 < M) see(left[r + 1]);
      if (right && r + 1 < M) see(right[r + 1]);
    }
    if (hi >= 0) rule.apply(cur[r], hi, lo);  // else no neighbour at all
  };
  if (!left || !right || M < 3) {
    for (std::int32_t r = 0; r < M; ++r) border(r);
    return;
  }
  border(0);
  for (std::int32_t r = 1; r + 1 < M; ++r) {
    int hi = std::max(std::max(cur[r - 1], cur[r + 1]), std::max(left[r], right[r]));
    int lo = std::min(std::min(cur[r - 1], cur[r + 1]), std::min(left[r], right[r]));
    if constexpr (Dirs == 8) {
      hi = std::max(hi, static_cast<int>(std::max(std::max(left[r - 1], left[r + 1]), std::max(right[r - 1], right[r + 1]))));
      lo = std::min(lo, static_cast<int>(std::min(std::min(left[r - 1], left[r + 1]), std::min(right[r - 1], right[r + 1]))));
    }
    rule.apply(cur[r], hi, lo);
  }
  border(M - 1);
}

template <int Dirs>
void prepassIn(std::uint8_t* im, const std::int32_t M, const std::int32_t N, const PrepassRule rule, int maxThreads) {
  const auto column = [&](std::int32_t c) { return im + static_cast<std::size_t>(M) * c; };
  const std::int64_t columnsPerRange = columnsFor(kLightElementsPerThread, M);
  const int parts = rangesFor(N, columnsPerRange, maxThreads);
  if (parts == 1) {
    for (std::int32_t c = 0; c < N; ++c) {
      prepassColumn<Dirs>(c > 0 ? column(c - 1) : nullptr, column(c), c + 1 < N ? column(c + 1) : nullptr, M, rule);
    }
    return;
  }
  const std::vector<std::uint8_t> original(im, im + static_cast<std::size_t>(M) * N);
  const auto originalColumn = [&](std::int32_t c) { return original.data() + static_cast<std::size_t>(M) * c; };
  const auto first = [&](int k) { return static_cast<std::int32_t>(static_cast<std::int64_t>(N) * k / parts); };
  // Each stripe reads the columns beside it from the original image only.
  parallelRanges(N, columnsPerRange, maxThreads, [&](int, std::int64_t lo, std::int64_t hi) {
    for (auto c = static_cast<std::int32_t>(lo); c < hi; ++c) {
      const std::uint8_t* left = c == 0 ? nullptr : (c == lo ? originalColumn(c - 1) : column(c - 1));
      const std::uint8_t* right = c + 1 == N ? nullptr : (c + 1 == hi ? originalColumn(c + 1) : column(c + 1));
      prepassColumn<Dirs>(left, column(c), right, M, rule);
    }
  });
  std::vector<std::uint8_t> again(static_cast<std::size_t>(M));
  for (int k = 1; k < parts; ++k) {
    const std::int32_t lo = first(k), hi = first(k + 1);
    if (std::equal(column(lo - 1), column(lo), originalColumn(lo - 1))) continue;
    for (std::int32_t c = lo; c < hi; ++c) {
      std::copy(originalColumn(c), originalColumn(c) + M, again.begin());
      prepassColumn<Dirs>(column(c - 1), again.data(), c + 1 < N ? originalColumn(c + 1) : nullptr, M, rule);
      if (std::equal(again.begin(), again.end(), column(c))) break;  // the rest of the stripe is right
      std::copy(again.begin(), again.end(), column(c));
    }
  }
}

}  // namespace

void pixelPrepass(std::uint8_t* image, std::int32_t M, std::int32_t N, bool conn8, Filter filter, int maxThreads) {
  const PrepassRule rule{sieve::mergesMaxima(filter), sieve::mergesMinima(filter)};
  if (conn8) {
    prepassIn<8>(image, M, N, rule, maxThreads);
  } else {
    prepassIn<4>(image, M, N, rule, maxThreads);
  }
}

void prepassForFilter(std::uint8_t* image, std::int32_t M, std::int32_t N, bool conn8, Filter filter,
                      int maxThreads) {
  switch (filter) {
    case Filter::openThenClose:
      pixelPrepass(image, M, N, conn8, Filter::open, maxThreads);
      pixelPrepass(image, M, N, conn8, Filter::close, maxThreads);
      break;
    case Filter::closeThenOpen:
      pixelPrepass(image, M, N, conn8, Filter::close, maxThreads);
      pixelPrepass(image, M, N, conn8, Filter::open, maxThreads);
      break;
    default:
      pixelPrepass(image, M, N, conn8, filter, maxThreads);
      break;
  }
}

// ---------------------------------------------------------------------------
// Flattening of difference images.

namespace {

// The flattening on several threads: the components by union-find in
// stripes of columns (each set rooted at its smallest element), joined at
// the stripes' borders; each element's edge test and the components' peaks
// from the unchanged differences; then every element written from its
// component's peak.
void flattenInStripes(std::int16_t* d, const std::int32_t M, const std::int32_t N, bool conn8, bool outlines,
                      int maxThreads) {
  const std::size_t MN = static_cast<std::size_t>(M) * N;
  std::vector<std::int32_t> parent(MN);
  std::vector<std::int16_t> peak(d, d + MN);
  std::vector<std::uint8_t> edge(outlines ? MN : 0);
  std::int32_t* p = parent.data();
  uniteInStripes(p, M, N, conn8, maxThreads, [d](std::int32_t a, std::int32_t b) {
    return (d[a] > 0 && d[b] > 0) || (d[a] < 0 && d[b] < 0);
  });
  const auto rootOf = [p](std::int32_t x) {  // without shortening: several threads read at once
    while (p[x] != x) x = p[x];
    return x;
  };
  const std::int64_t columnsPerRange = columnsFor(kLightElementsPerThread, M);
  const unsigned directions = sieve::grid::directionsOf(conn8);
  parallelRanges(N, columnsPerRange, maxThreads, [&](int, std::int64_t lo, std::int64_t hi) {
    for (auto c = static_cast<std::int32_t>(lo); c < hi; ++c) {
      for (std::int32_t r = 0; r < M; ++r) {
        const std::int32_t e = r + M * c;
        const int w = d[e];
        if (w == 0) continue;
        if (outlines) {
          bool touches = false;
          sieve::grid::forEachNeighbour(directions, r, c, M, N, [&](int, std::int32_t, std::int32_t, std::int32_t n) {
            const int u = d[n];
            touches = w > 0 ? u <= 0 : u >= 0;
            return touches;
          });
          edge[static_cast<std::size_t>(e)] = touches;
        }
        const std::int32_t root = rootOf(e);
        if (root == e) continue;
        std::atomic_ref<std::int16_t> best(peak[static_cast<std::size_t>(root)]);
        std::int16_t now = best.load(std::memory_order_relaxed);
        while (w > 0 ? w > now : w < now) {
          if (best.compare_exchange_weak(now, static_cast<std::int16_t>(w), std::memory_order_relaxed)) break;
        }
      }
    }
  });
  parallelRanges(N, columnsPerRange, maxThreads, [&](int, std::int64_t lo, std::int64_t hi) {
    for (std::int64_t e = lo * M, end = hi * M; e < end; ++e) {
      if (d[e] == 0) continue;
      const std::int16_t v = peak[static_cast<std::size_t>(rootOf(static_cast<std::int32_t>(e)))];
      d[e] = (!outlines || edge[static_cast<std::size_t>(e)]) ? v : std::int16_t{0};
    }
  });
}

}  // namespace

void flattenGranules(std::int16_t* d, const std::int32_t M, const std::int32_t N, bool conn8, bool outlines,
                     int maxThreads) {
  // Components are maximal connected sets of elements whose differences have
  // one sign; each is set to its peak (or, with outlines, only its elements
  // touching an element of difference 0 or of the other sign keep the peak).
  const std::int64_t columnsPerRange = columnsFor(kLightElementsPerThread, M);
  if (rangesFor(N, columnsPerRange, maxThreads) > 1) {
    flattenInStripes(d, M, N, conn8, outlines, maxThreads);
    return;
  }
  const std::int32_t MN = M * N;
  const unsigned directions = sieve::grid::directionsOf(conn8);
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(MN), 0);
  std::vector<std::int32_t> members;
  for (std::int32_t s = 0; s < MN; ++s) {
    if (d[s] == 0 || seen[s]) continue;
    const bool positive = d[s] > 0;
    int peak = d[s];
    members.clear();
    members.push_back(s);
    seen[s] = 1;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::int32_t e = members[i];
      const std::int32_t er = e % M, ec = e / M;
      bool edge = false;
      sieve::grid::forEachNeighbour(directions, er, ec, M, N, [&](int, std::int32_t, std::int32_t, std::int32_t n) {
        const int w = d[n];
        if (positive ? w <= 0 : w >= 0) {
          edge = true;
        } else if (!seen[n]) {
          seen[n] = 1;
          members.push_back(n);
          peak = positive ? std::max(peak, w) : std::min(peak, w);
        }
      });
      if (edge) seen[e] = 2;
    }
    for (const std::int32_t e : members) {
      d[e] = static_cast<std::int16_t>((!outlines || seen[e] == 2) ? peak : 0);
    }
  }
}

}  // namespace winnow::planar
