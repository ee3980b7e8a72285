// SPDX-License-Identifier: BSD-3-Clause
// Test images shared by the benchmark and the capacity probe.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace winnow::planar::bench {

// Bilinear upscaling of a small grid of values (gm x gn, column-major) to
// rows x cols (column-major).
inline std::vector<std::uint8_t> upscale(const std::vector<double>& g, int gm, int gn, std::int64_t rows,
                                         std::int64_t cols) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(rows * cols));
  for (std::int64_t c = 0; c < cols; ++c) {
    const double x = (static_cast<double>(c) + 0.5) * gn / static_cast<double>(cols) - 0.5;
    const int x0 = std::clamp(static_cast<int>(std::floor(x)), 0, gn - 1), x1 = std::min(x0 + 1, gn - 1);
    const double fx = std::clamp(x - x0, 0.0, 1.0);
    for (std::int64_t r = 0; r < rows; ++r) {
      const double y = (static_cast<double>(r) + 0.5) * gm / static_cast<double>(rows) - 0.5;
      const int y0 = std::clamp(static_cast<int>(std::floor(y)), 0, gm - 1), y1 = std::min(y0 + 1, gm - 1);
      const double fy = std::clamp(y - y0, 0.0, 1.0);
      const double v = (1 - fx) * ((1 - fy) * g[y0 + gm * x0] + fy * g[y1 + gm * x0]) +
                       fx * ((1 - fy) * g[y0 + gm * x1] + fy * g[y1 + gm * x1]);
      img[static_cast<std::size_t>(r + rows * c)] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return img;
}

// The same to n x n.
inline std::vector<std::uint8_t> upscale(const std::vector<double>& g, int gm, int gn, int n) {
  return upscale(g, gm, gn, n, n);
}

inline std::vector<std::uint8_t> noiseImage(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> img(static_cast<std::size_t>(n) * n);
  for (auto& p : img) p = static_cast<std::uint8_t>(rng() & 0xFF);
  return img;
}

// Noise on a coarse grid, interpolated: smooth slopes with few grey levels
// per slope, so regions are merged again and again.
inline std::vector<std::uint8_t> smoothImage(int n, unsigned seed) {
  const int gs = 64;
  std::mt19937 rng(seed);
  std::vector<double> g(gs * gs);
  for (auto& v : g) v = static_cast<double>(rng() % 256);
  return upscale(g, gs, gs, n);
}

// A binary PGM (P5, 8-bit) as a grid, rows and columns swapped into column-major.
inline bool readPgm(const std::string& path, std::vector<double>& g, int& m, int& n) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(f >> magic >> n >> m >> maxval) || magic != "P5" || maxval != 255) return false;
  f.get();
  std::vector<unsigned char> raw(static_cast<std::size_t>(m) * n);
  if (!f.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()))) return false;
  g.resize(raw.size());
  for (int r = 0; r < m; ++r)
    for (int c = 0; c < n; ++c) g[r + static_cast<std::size_t>(m) * c] = raw[static_cast<std::size_t>(r) * n + c];
  return true;
}

}  // namespace winnow::planar::bench
