// SPDX-License-Identifier: BSD-3-Clause
// The benchmarks' peer: a plain union-find area opening of an 8-bit image
// (Meijster and Wilkinson's algorithm: pixels by decreasing value, each
// joined to its processed neighbours' components unless such a component
// at a higher value already holds lambda pixels; then each pixel takes its
// component root's value), and the closing through the mirrored image; the
// same by weighted volume for a stack of slices.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace winnow::fastpath::bench {

// The opening over any neighbourhood: neighbours(p, join) calls join(q, w)
// for each neighbour q of element p, w being what the link of p and q adds
// to a component's size beyond its elements (0 in the plane; the depth
// weight across slices). A component is kept once its size reaches lambda.
template <class Neighbours>
void ufOpening(const std::uint8_t* f, std::int32_t n, std::int32_t lambda, Neighbours&& neighbours, std::uint8_t* out) {
  std::vector<std::int32_t> order(static_cast<std::size_t>(n)), parent(static_cast<std::size_t>(n), -1),
      area(static_cast<std::size_t>(n));
  std::int32_t start[257] = {};
  for (std::int32_t e = 0; e < n; ++e) ++start[255 - f[e] + 1];
  for (int k = 1; k <= 256; ++k) start[k] += start[k - 1];
  for (std::int32_t e = 0; e < n; ++e) order[start[255 - f[e]]++] = e;
  const auto find = [&parent](std::int32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t p = order[i];
    parent[p] = p;
    area[p] = 1;
    neighbours(p, [&](std::int32_t q, std::int32_t w) {
      if (parent[q] < 0) return;
      area[p] += w;
      const std::int32_t r = find(q);
      if (r == p) return;
      if (f[r] == f[p] || area[r] < lambda) {
        area[p] += area[r];
        parent[r] = p;
      } else {
        area[p] = std::max(area[p], lambda);
      }
    });
  }
  for (std::int32_t i = n - 1; i >= 0; --i) {
    const std::int32_t p = order[i];
    out[p] = parent[p] == p ? f[p] : out[parent[p]];
  }
}

inline void ufAreaOpening(const std::uint8_t* f, std::int32_t M, std::int32_t N, bool conn8, std::int32_t lambda,
                          std::uint8_t* out) {
  ufOpening(
      f, M * N, lambda,
      [M, N, conn8](std::int32_t p, auto&& join) {
        const std::int32_t r0 = p % M, c0 = p / M;
        if (r0 > 0) join(p - 1, 0);
        if (r0 + 1 < M) join(p + 1, 0);
        if (c0 > 0) join(p - M, 0);
        if (c0 + 1 < N) join(p + M, 0);
        if (conn8) {
          if (r0 > 0 && c0 > 0) join(p - M - 1, 0);
          if (r0 > 0 && c0 + 1 < N) join(p + M - 1, 0);
          if (r0 + 1 < M && c0 > 0) join(p - M + 1, 0);
          if (r0 + 1 < M && c0 + 1 < N) join(p + M + 1, 0);
        }
      },
      out);
}

// The opening by weighted volume of an M x N x D volume: its components'
// sizes are their voxels plus G for each slice link inside.
inline void ufVolumeOpening(const std::uint8_t* f, std::int32_t M, std::int32_t N, std::int32_t D, std::int32_t G,
                            std::int32_t lambda, std::uint8_t* out) {
  const std::int32_t MN = M * N;
  ufOpening(
      f, MN * D, lambda,
      [M, N, D, MN, G](std::int32_t p, auto&& join) {
        const std::int32_t r0 = p % M, c0 = p / M % N, s0 = p / MN;
        if (r0 > 0) join(p - 1, 0);
        if (r0 + 1 < M) join(p + 1, 0);
        if (c0 > 0) join(p - M, 0);
        if (c0 + 1 < N) join(p + M, 0);
        if (s0 > 0) join(p - MN, G);
        if (s0 + 1 < D) join(p + MN, G);
      },
      out);
}

inline void ufAreaClosing(const std::uint8_t* f, std::int32_t M, std::int32_t N, bool conn8, std::int32_t lambda,
                          std::uint8_t* out) {
  std::vector<std::uint8_t> g(f, f + static_cast<std::size_t>(M) * N);
  for (auto& v : g) v = static_cast<std::uint8_t>(255 - v);
  ufAreaOpening(g.data(), M, N, conn8, lambda, out);
  for (std::size_t e = 0; e < g.size(); ++e) out[e] = static_cast<std::uint8_t>(255 - out[e]);
}

}  // namespace winnow::fastpath::bench
