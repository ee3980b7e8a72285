// SPDX-License-Identifier: BSD-3-Clause
// The steps of the planar sieve that work on plain images.
#include "winnow/planar/sieve_steps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

#include "winnow/planar/engine.h"
#include "winnow/sieve/flatten.h"
#include "winnow/sieve/grid.h"
#include "winnow/sieve/prepass.h"
#include "winnow/sieve/topology.h"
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

using sieve::PrepassRule;

// One column with the columns beside it (null at the image border).
template <int Dirs, class V, class I>
void prepassColumn(const V* left, V* cur, const V* right, const I M, const PrepassRule rule) {
  sieve::prepassColumn<2, Dirs == 8>(std::array<const V*, 2>{left, right}, cur, M, rule);
}

template <int Dirs, class V, class I>
void prepassIn(V* im, const I M, const I N, const PrepassRule rule, int maxThreads) {
  const auto column = [&](I c) { return im + static_cast<std::size_t>(M) * static_cast<std::size_t>(c); };
  const std::int64_t columnsPerRange = columnsFor(kLightElementsPerThread, M);
  const int parts = rangesFor(N, columnsPerRange, maxThreads);
  if (parts == 1) {
    for (I c = 0; c < N; ++c) {
      prepassColumn<Dirs>(c > 0 ? column(c - 1) : nullptr, column(c), c + 1 < N ? column(c + 1) : nullptr, M, rule);
    }
    return;
  }
  const std::vector<V> original(im, im + static_cast<std::size_t>(M) * static_cast<std::size_t>(N));
  const auto originalColumn = [&](I c) {
    return original.data() + static_cast<std::size_t>(M) * static_cast<std::size_t>(c);
  };
  const auto first = [&](int k) { return static_cast<I>(static_cast<std::int64_t>(N) * k / parts); };
  // Each stripe reads the columns beside it from the original image only.
  parallelRanges(N, columnsPerRange, maxThreads, [&](int, std::int64_t lo, std::int64_t hi) {
    for (auto c = static_cast<I>(lo); c < hi; ++c) {
      const V* left = c == 0 ? nullptr : (c == lo ? originalColumn(c - 1) : column(c - 1));
      const V* right = c + 1 == N ? nullptr : (c + 1 == hi ? originalColumn(c + 1) : column(c + 1));
      prepassColumn<Dirs>(left, column(c), right, M, rule);
    }
  });
  std::vector<V> again(static_cast<std::size_t>(M));
  for (int k = 1; k < parts; ++k) {
    const I lo = first(k), hi = first(k + 1);
    if (std::equal(column(lo - 1), column(lo), originalColumn(lo - 1))) continue;
    for (I c = lo; c < hi; ++c) {
      std::copy(originalColumn(c), originalColumn(c) + M, again.begin());
      prepassColumn<Dirs>(column(c - 1), again.data(), c + 1 < N ? originalColumn(c + 1) : nullptr, M, rule);
      if (std::equal(again.begin(), again.end(), column(c))) break;  // the rest of the stripe is right
      std::copy(again.begin(), again.end(), column(c));
    }
  }
}

}  // namespace

template <class V, class I>
void pixelPrepass(V* image, I M, I N, bool conn8, Filter filter, int maxThreads) {
  const PrepassRule rule(filter);
  if (conn8) {
    prepassIn<8>(image, M, N, rule, maxThreads);
  } else {
    prepassIn<4>(image, M, N, rule, maxThreads);
  }
}

template <class V, class I>
void prepassForFilter(V* image, I M, I N, bool conn8, Filter filter, int maxThreads) {
  switch (filter) {
    case Filter::openThenClose:
      pixelPrepass(image, M, N, conn8, Filter::open, maxThreads);
      pixelPrepass(image, M, N, conn8, Filter::close, maxThreads);
      break;
    case Filter::closeThenOpen:
      pixelPrepass(image, M, N, conn8, Filter::close, maxThreads);
      pixelPrepass(image, M, N, conn8, Filter::open, maxThreads);
      break;
    default: pixelPrepass(image, M, N, conn8, filter, maxThreads); break;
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
template <class D, class I>
void flattenInStripes(D* d, const I M, const I N, bool conn8, bool outlines, int maxThreads) {
  const std::size_t MN = static_cast<std::size_t>(M) * static_cast<std::size_t>(N);
  std::vector<I> parent(MN);
  std::vector<D> peak(d, d + MN);
  std::vector<std::uint8_t> edge(outlines ? MN : 0);
  I* p = parent.data();
  uniteInStripes(p, M, N, conn8, maxThreads,
                 [d](I a, I b) { return (d[a] > 0 && d[b] > 0) || (d[a] < 0 && d[b] < 0); });
  const auto rootOf = [p](I x) {  // without shortening: several threads read at once
    while (p[x] != x) x = p[x];
    return x;
  };
  const std::int64_t columnsPerRange = columnsFor(kLightElementsPerThread, M);
  const unsigned directions = sieve::grid::directionsOf(conn8);
  parallelRanges(N, columnsPerRange, maxThreads, [&](int, std::int64_t lo, std::int64_t hi) {
    for (auto c = static_cast<I>(lo); c < hi; ++c) {
      for (I r = 0; r < M; ++r) {
        const I e = r + M * c;
        const D w = d[e];
        if (w == 0) continue;
        if (outlines) {
          bool touches = false;
          sieve::grid::forEachNeighbour(directions, r, c, M, N, [&](int, I, I, I n) {
            const D u = d[n];
            touches = w > 0 ? u <= 0 : u >= 0;
            return touches;
          });
          edge[static_cast<std::size_t>(e)] = touches;
        }
        const I root = rootOf(e);
        if (root == e) continue;
        std::atomic_ref<D> best(peak[static_cast<std::size_t>(root)]);
        D now = best.load(std::memory_order_relaxed);
        while (w > 0 ? w > now : w < now) {
          if (best.compare_exchange_weak(now, w, std::memory_order_relaxed)) break;
        }
      }
    }
  });
  parallelRanges(N, columnsPerRange, maxThreads, [&](int, std::int64_t lo, std::int64_t hi) {
    for (std::int64_t e = lo * M, end = hi * M; e < end; ++e) {
      if (d[e] == 0) continue;
      const D v = peak[static_cast<std::size_t>(rootOf(static_cast<I>(e)))];
      d[e] = (!outlines || edge[static_cast<std::size_t>(e)]) ? v : D{0};
    }
  });
}

}  // namespace

template <class D, class I>
void flattenGranules(D* d, const I M, const I N, bool conn8, bool outlines, int maxThreads) {
  // Components are maximal connected sets of elements whose differences have
  // one sign; each is set to its peak (or, with outlines, only its elements
  // touching an element of difference 0 or of the other sign keep the peak).
  const std::int64_t columnsPerRange = columnsFor(kLightElementsPerThread, M);
  if (rangesFor(N, columnsPerRange, maxThreads) > 1) {
    flattenInStripes(d, M, N, conn8, outlines, maxThreads);
    return;
  }
  sieve::flattenSets(d, static_cast<I>(M * N), outlines, sieve::PlaneGrid<I>{M, N, conn8});
}

#define WINNOW_PREPASS(V, I)                                     \
  template void pixelPrepass<V, I>(V*, I, I, bool, Filter, int); \
  template void prepassForFilter<V, I>(V*, I, I, bool, Filter, int);
#define WINNOW_FLATTEN(D, I) template void flattenGranules<D, I>(D*, I, I, bool, bool, int);
#define WINNOW_STEPS(V, I) WINNOW_PREPASS(V, I) WINNOW_FLATTEN(DifferenceOf<V>, I)
WINNOW_PLANAR_ENGINE_TYPES(WINNOW_STEPS)
#undef WINNOW_STEPS
#undef WINNOW_FLATTEN
#undef WINNOW_PREPASS

}  // namespace winnow::planar
