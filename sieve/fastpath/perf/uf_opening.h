// SPDX-License-Identifier: BSD-3-Clause
// The benchmark's peer: a plain union-find area opening of an 8-bit image
// (Meijster and Wilkinson's algorithm: pixels by decreasing value, each
// joined to its processed neighbours' components unless such a component
// at a higher value already holds lambda pixels; then each pixel takes its
// component root's value), and the closing through the mirrored image.
#pragma once

#include <cstdint>
#include <vector>

namespace winnow::fastpath::bench {

inline void ufAreaOpening(const std::uint8_t* f, std::int32_t M, std::int32_t N, bool conn8, std::int32_t lambda,
                          std::uint8_t* out) {
  const std::int32_t MN = M * N;
  std::vector<std::int32_t> order(static_cast<std::size_t>(MN)), parent(static_cast<std::size_t>(MN), -1),
      area(static_cast<std::size_t>(MN));
  std::int32_t start[257] = {};
  for (std::int32_t e = 0; e < MN; ++e) ++start[255 - f[e] + 1];
  for (int k = 1; k <= 256; ++k) start[k] += start[k - 1];
  for (std::int32_t e = 0; e < MN; ++e) order[start[255 - f[e]]++] = e;
  const auto find = [&parent](std::int32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (std::int32_t i = 0; i < MN; ++i) {
    const std::int32_t p = order[i];
    const std::int32_t r0 = p % M, c0 = p / M;
    parent[p] = p;
    area[p] = 1;
    const auto join = [&](std::int32_t q) {
      if (parent[q] < 0) return;
      const std::int32_t r = find(q);
      if (r == p) return;
      if (f[r] == f[p] || area[r] < lambda) {
        area[p] += area[r];
        parent[r] = p;
      } else {
        area[p] = lambda;
      }
    };
    if (r0 > 0) join(p - 1);
    if (r0 + 1 < M) join(p + 1);
    if (c0 > 0) join(p - M);
    if (c0 + 1 < N) join(p + M);
    if (conn8) {
      if (r0 > 0 && c0 > 0) join(p - M - 1);
      if (r0 > 0 && c0 + 1 < N) join(p + M - 1);
      if (r0 + 1 < M && c0 > 0) join(p - M + 1);
      if (r0 + 1 < M && c0 + 1 < N) join(p + M + 1);
    }
  }
  for (std::int32_t i = MN - 1; i >= 0; --i) {
    const std::int32_t p = order[i];
    out[p] = parent[p] == p ? f[p] : out[parent[p]];
  }
}

inline void ufAreaClosing(const std::uint8_t* f, std::int32_t M, std::int32_t N, bool conn8, std::int32_t lambda,
                          std::uint8_t* out) {
  std::vector<std::uint8_t> g(f, f + static_cast<std::size_t>(M) * N);
  for (auto& v : g) v = static_cast<std::uint8_t>(255 - v);
  ufAreaOpening(g.data(), M, N, conn8, lambda, out);
  for (std::size_t e = 0; e < g.size(); ++e) out[e] = static_cast<std::uint8_t>(255 - out[e]);
}

}  // namespace winnow::fastpath::bench
