// SPDX-License-Identifier: BSD-3-Clause
// The benchmark's generated volumes (cubes of S voxels a side, uint8, element
// order): full-range noise, smooth noise (noise blurred, stretched to
// 0..255) and a blob field (random balls of random brightness on a dim
// background, blurred, with a little noise), as in a microscopy stack.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace volbench {

// Gaussian blur along each axis in turn, wrapping around.
inline void blur(std::vector<float>& f, int S, double sigma) {
  const int R = static_cast<int>(std::ceil(3 * sigma));
  std::vector<float> w(2 * R + 1);
  float sum = 0;
  for (int k = -R; k <= R; ++k) sum += w[k + R] = static_cast<float>(std::exp(-k * k / (2 * sigma * sigma)));
  for (float& x : w) x /= sum;
  const std::int64_t stride[3] = {1, S, static_cast<std::int64_t>(S) * S};
  std::vector<float> line(S), out(S);
  for (int axis = 0; axis < 3; ++axis) {
    const std::int64_t st = stride[axis];
    const std::int64_t o1 = stride[(axis + 1) % 3], o2 = stride[(axis + 2) % 3];
    for (int a = 0; a < S; ++a) {
      for (int b = 0; b < S; ++b) {
        const std::int64_t base = a * o1 + b * o2;
        for (int i = 0; i < S; ++i) line[i] = f[base + i * st];
        for (int i = 0; i < S; ++i) {
          float acc = 0;
          for (int k = -R; k <= R; ++k) acc += w[k + R] * line[((i + k) % S + S) % S];
          out[i] = acc;
        }
        for (int i = 0; i < S; ++i) f[base + i * st] = out[i];
      }
    }
  }
}

inline std::vector<std::uint8_t> stretch(const std::vector<float>& f) {
  const auto [lo, hi] = std::minmax_element(f.begin(), f.end());
  const float scale = 255.999f / std::max(*hi - *lo, 1e-12f);
  std::vector<std::uint8_t> v(f.size());
  for (std::size_t k = 0; k < f.size(); ++k) v[k] = static_cast<std::uint8_t>((f[k] - *lo) * scale);
  return v;
}

inline std::vector<std::uint8_t> makeVolume(const std::string& kind, int S, std::uint32_t seed = 1) {
  std::mt19937 rng(seed);
  const std::size_t n = static_cast<std::size_t>(S) * S * S;
  if (kind == "noise") {
    std::vector<std::uint8_t> v(n);
    for (auto& x : v) x = static_cast<std::uint8_t>(rng() >> 24);
    return v;
  }
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> f(n);
  if (kind == "smooth") {
    for (float& x : f) x = u(rng);
    blur(f, S, 2.0);
    return stretch(f);
  }
  // blobs: about one ball per 4000 voxels, radius 2 to 8
  std::fill(f.begin(), f.end(), 0.1f);
  const std::size_t balls = n / 4000 + 1;
  for (std::size_t b = 0; b < balls; ++b) {
    const double cx = u(rng) * S, cy = u(rng) * S, cz = u(rng) * S, r = 2 + 6 * u(rng);
    const float level = 0.3f + 0.7f * u(rng);
    const int R = static_cast<int>(std::ceil(r));
    for (int dz = -R; dz <= R; ++dz) {
      for (int dy = -R; dy <= R; ++dy) {
        for (int dx = -R; dx <= R; ++dx) {
          if (dx * dx + dy * dy + dz * dz > r * r) continue;
          const int x = ((static_cast<int>(cx) + dx) % S + S) % S, y = ((static_cast<int>(cy) + dy) % S + S) % S,
                    z = ((static_cast<int>(cz) + dz) % S + S) % S;
          float& p = f[x + static_cast<std::size_t>(S) * (y + static_cast<std::size_t>(S) * z)];
          p = std::max(p, level);
        }
      }
    }
  }
  blur(f, S, 1.5);
  for (float& x : f) x += 0.05f * u(rng);
  return stretch(f);
}

}  // namespace volbench
