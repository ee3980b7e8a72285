// Test images shared by the benchmark and the capacity probe.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace winnow::planar::bench {

// Bilinear upscaling of a small grid of values to n x n (column-major).
inline std::vector<std::uint8_t> upscale(const std::vector<double>& g, int gm, int gn, int n) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(n) * n);
  for (int c = 0; c < n; ++c) {
    const double x = (c + 0.5) * gn / n - 0.5;
    const int x0 = std::clamp(static_cast<int>(std::floor(x)), 0, gn - 1), x1 = std::min(x0 + 1, gn - 1);
    const double fx = std::clamp(x - x0, 0.0, 1.0);
    for (int r = 0; r < n; ++r) {
      const double y = (r + 0.5) * gm / n - 0.5;
      const int y0 = std::clamp(static_cast<int>(std::floor(y)), 0, gm - 1), y1 = std::min(y0 + 1, gm - 1);
      const double fy = std::clamp(y - y0, 0.0, 1.0);
      const double v = (1 - fx) * ((1 - fy) * g[y0 + gm * x0] + fy * g[y1 + gm * x0]) +
                       fx * ((1 - fy) * g[y0 + gm * x1] + fy * g[y1 + gm * x1]);
      img[r + static_cast<std::size_t>(n) * c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return img;
}

}  // namespace winnow::planar::bench
