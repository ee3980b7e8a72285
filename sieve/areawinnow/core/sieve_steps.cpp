// The steps of the planar sieve that work on plain images.
#include "sieve_steps.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace winnow::sieve {

// ---------------------------------------------------------------------------
// Single-pixel pre-pass, in place and in element order.

namespace {

template <int Dirs>
void prepassIn(std::uint8_t* im, const std::int32_t M, const std::int32_t N, char code) {
  const std::int32_t step[8] = {-1, 1, -M, M, -M - 1, M - 1, 1 - M, M + 1};
  const bool lower = code != 'c', raise = code != 'o';
  const auto apply = [&](std::int32_t e, int hi, int lo) {
    const int x = im[e];
    if (lower && x > hi) {
      im[e] = static_cast<std::uint8_t>(hi);
    } else if (raise && x < lo) {
      im[e] = static_cast<std::uint8_t>(lo);
    }
  };
  // Elements on the image border: only the neighbours inside count.
  const auto border = [&](std::int32_t r, std::int32_t c) {
    const std::int32_t e = r + M * c;
    int hi = -1, lo = 256;
    for (int d = 0; d < Dirs; ++d) {
      const std::int32_t rr = r + kRowStep[d], cc = c + kColStep[d];
      if (rr < 0 || rr >= M || cc < 0 || cc >= N) continue;
      const int w = im[e + step[d]];
      hi = std::max(hi, w);
      lo = std::min(lo, w);
    }
    if (hi >= 0) apply(e, hi, lo);  // else no neighbour at all
  };
  // In element order, in place: later elements see the earlier ones' new values.
  for (std::int32_t c = 0; c < N; ++c) {
    if (c == 0 || c + 1 == N || M < 3) {
      for (std::int32_t r = 0; r < M; ++r) border(r, c);
      continue;
    }
    border(0, c);
    for (std::int32_t e = 1 + M * c, end = M - 1 + M * c; e < end; ++e) {
      int hi = std::max(std::max(im[e - 1], im[e + 1]), std::max(im[e - M], im[e + M]));
      int lo = std::min(std::min(im[e - 1], im[e + 1]), std::min(im[e - M], im[e + M]));
      if constexpr (Dirs == 8) {
        hi = std::max(hi, static_cast<int>(std::max(std::max(im[e - M - 1], im[e + M - 1]),
                                                     std::max(im[e + 1 - M], im[e + M + 1]))));
        lo = std::min(lo, static_cast<int>(std::min(std::min(im[e - M - 1], im[e + M - 1]),
                                                     std::min(im[e + 1 - M], im[e + M + 1]))));
      }
      apply(e, hi, lo);
    }
    border(M - 1, c);
  }
}

}  // namespace

void pixelPrepass(std::uint8_t* image, std::int32_t M, std::int32_t N, bool conn8, char code) {
  if (conn8) {
    prepassIn<8>(image, M, N, code);
  } else {
    prepassIn<4>(image, M, N, code);
  }
}

void prepassForFilter(std::uint8_t* image, std::int32_t M, std::int32_t N, bool conn8, char filter) {
  switch (filter) {
    case 'M':
      pixelPrepass(image, M, N, conn8, 'o');
      pixelPrepass(image, M, N, conn8, 'c');
      break;
    case 'N':
      pixelPrepass(image, M, N, conn8, 'c');
      pixelPrepass(image, M, N, conn8, 'o');
      break;
    default:
      pixelPrepass(image, M, N, conn8, filter);
      break;
  }
}

// ---------------------------------------------------------------------------
// Flattening of difference images.

void flattenGranules(std::int16_t* d, const std::int32_t M, const std::int32_t N, bool conn8, bool outlines) {
  // Components are maximal connected sets of elements whose differences have
  // one sign; each is set to its peak (or, with outlines, only its elements
  // touching an element of difference 0 or of the other sign keep the peak).
  const std::int32_t MN = M * N;
  const int dirs = conn8 ? 8 : 4;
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
      for (int k = 0; k < dirs; ++k) {
        const std::int32_t rr = er + kRowStep[k], cc = ec + kColStep[k];
        if (rr < 0 || rr >= M || cc < 0 || cc >= N) continue;
        const std::int32_t n = rr + M * cc;
        const int w = d[n];
        if (positive ? w <= 0 : w >= 0) {
          edge = true;
        } else if (!seen[n]) {
          seen[n] = 1;
          members.push_back(n);
          peak = positive ? std::max(peak, w) : std::min(peak, w);
        }
      }
      if (edge) seen[e] = 2;
    }
    for (const std::int32_t e : members) {
      d[e] = static_cast<std::int16_t>((!outlines || seen[e] == 2) ? peak : 0);
    }
  }
}

}  // namespace winnow::sieve
