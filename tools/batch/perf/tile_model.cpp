// SPDX-License-Identifier: BSD-3-Clause
// On-demand measurement of the tile model of docs/scaling.md: one large
// image (default 16480 x 4080, a little more than 8192 x 8192; the core
// packs a column index into 12 bits while it labels, so an image it sieves
// whole has fewer than 4095 columns) sieved whole and cut into tiles sieved
// one by one, on one thread each. For every tiling and mesh it reports the flat
// zones of the whole image's sieved result that touch a tile border (and
// those that cross one), the share of the pixels they hold, the pixels on
// which the independent tiles' result differs from the whole image's, and
// the time of the whole sieve against the sum and the largest of the tiles'.
//
// Usage: tile_model [ROWS COLS [IMAGE]]   IMAGE: scales (default) or noise
// Tilings of 8, 16, 64 and 512 tiles (rows x columns of tiles: 4x2, 4x4,
// 16x4, 32x16); ROWS must divide by 32 and COLS by 16.
// One machine-readable line per case:
//   tiles <image> <rows>x<cols> <grid> <mesh> <touching> <crossing> <touch%px> <diff%px>
//   time <image> <rows>x<cols> <grid> <whole_ms> <tiles_sum_ms> <tile_max_ms>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "winnow/planar/planar_sieve.h"

namespace {

using winnow::planar::OutputSink;
using winnow::planar::SieveParams;

const std::vector<std::int32_t> kMeshes = {10, 100, 1000, 10000, 100000};

// Keeps every step's sieved image.
class Keep : public OutputSink {
 public:
  std::uint8_t* sievedImage(int slot, std::int32_t rows, std::int32_t cols) override {
    auto& v = images[slot];
    v.assign(static_cast<std::size_t>(rows) * cols, 0);
    return v.data();
  }
  std::int16_t* differenceImage(int, std::int32_t, std::int32_t) override { std::abort(); }
  void granules(int, const winnow::planar::GranuleView&) override { std::abort(); }
  void regionState(int, const winnow::planar::RegionStateView&) override { std::abort(); }
  std::map<int, std::vector<std::uint8_t>> images;
};

SieveParams params(std::int32_t rows, std::int32_t cols) {
  SieveParams p;
  p.rows = rows;
  p.cols = cols;
  p.mesh.assign(kMeshes.begin(), kMeshes.end());
  p.filter.assign(kMeshes.size(), winnow::planar::Filter::both);
  p.slot.resize(kMeshes.size());
  std::iota(p.slot.begin(), p.slot.end(), 1);
  p.maxThreads = 1;  // one worker's work
  return p;
}

double sieveMs(const std::vector<std::uint8_t>& img, std::int32_t rows, std::int32_t cols, Keep& keep) {
  const auto t0 = std::chrono::steady_clock::now();
  winnow::planar::runPlanarSieve(img, params(rows, cols), keep);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Structure at every scale, as in micrographs and photographs: noise on
// coarse grids of 16 to 4096 cells a side, each interpolated bilinearly to
// M x N and summed with weights falling by 0.6 a scale, plus pixel noise of
// +-4 grey levels. IMAGE "noise": full-range noise in every pixel.
std::vector<std::uint8_t> testImage(int M, int N, const std::string& kind) {
  std::mt19937 rng(2026);
  const std::size_t MN = static_cast<std::size_t>(M) * N;
  std::vector<std::uint8_t> img(MN);
  if (kind == "noise") {
    for (auto& p : img) p = static_cast<std::uint8_t>(rng() & 0xFF);
    return img;
  }
  std::vector<double> sum(MN, 0.0);
  double weight = 1.0, total = 0.0;
  for (int g = 16; g <= 4096; g *= 4, weight *= 0.6) {
    std::vector<double> grid(static_cast<std::size_t>(g) * g);
    for (auto& v : grid) v = static_cast<double>(rng() % 256);
    for (int c = 0; c < N; ++c) {
      const double x = std::clamp((c + 0.5) * g / N - 0.5, 0.0, g - 1.0);
      const int x0 = std::min(static_cast<int>(x), g - 2);
      const double fx = x - x0;
      for (int r = 0; r < M; ++r) {
        const double y = std::clamp((r + 0.5) * g / M - 0.5, 0.0, g - 1.0);
        const int y0 = std::min(static_cast<int>(y), g - 2);
        const double fy = y - y0;
        const auto at = [&](int yy, int xx) { return grid[yy + static_cast<std::size_t>(g) * xx]; };
        sum[r + static_cast<std::size_t>(M) * c] +=
            weight * ((1 - fx) * ((1 - fy) * at(y0, x0) + fy * at(y0 + 1, x0)) +
                      fx * ((1 - fy) * at(y0, x0 + 1) + fy * at(y0 + 1, x0 + 1)));
      }
    }
    total += weight;
  }
  for (std::size_t i = 0; i < MN; ++i)
    img[i] = static_cast<std::uint8_t>(std::clamp(sum[i] / total + static_cast<double>(rng() % 9) - 4.0, 0.0, 255.0));
  return img;
}

std::int32_t find(std::vector<std::int32_t>& parent, std::int32_t a) {
  while (parent[a] != a) a = parent[a] = parent[parent[a]];
  return a;
}

// Flat zones (4-connected) of an M x N image: each pixel's zone root.
std::vector<std::int32_t> zones(const std::vector<std::uint8_t>& img, int M, int N) {
  std::vector<std::int32_t> parent(img.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto unite = [&](std::int32_t a, std::int32_t b) {
    a = find(parent, a);
    b = find(parent, b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (int c = 0; c < N; ++c)
    for (int r = 0; r < M; ++r) {
      const std::int32_t i = r + M * c;
      if (r + 1 < M && img[i] == img[i + 1]) unite(i, i + 1);
      if (c + 1 < N && img[i] == img[i + M]) unite(i, i + M);
    }
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = find(parent, static_cast<std::int32_t>(i));
  return parent;
}

}  // namespace

int main(int argc, char** argv) {
  const int M = argc > 2 ? std::atoi(argv[1]) : 16480;
  const int N = argc > 2 ? std::atoi(argv[2]) : 4080;
  const std::string kind = argc > 3 ? argv[3] : "scales";
  if (M % 32 != 0 || N % 16 != 0 || N > 4094) {
    std::fprintf(stderr, "tile_model: ROWS must divide by 32, COLS by 16, COLS at most 4094\n");
    return 2;
  }
  const auto img = testImage(M, N, kind);
  std::printf("tile model: %s image %d x %d, meshes 10 to 1e5 (filter m), one thread per sieve\n", kind.c_str(), M, N);
  std::fflush(stdout);

  Keep whole;
  double wholeMs = sieveMs(img, M, N, whole);
  {
    Keep again;
    wholeMs = std::min(wholeMs, sieveMs(img, M, N, again));
  }
  std::vector<std::vector<std::int32_t>> zoneOf;
  for (std::size_t k = 0; k < kMeshes.size(); ++k) {
    zoneOf.push_back(zones(whole.images[static_cast<int>(k) + 1], M, N));
    std::size_t count = 0;
    for (std::size_t i = 0; i < zoneOf.back().size(); ++i) count += zoneOf.back()[i] == static_cast<std::int32_t>(i);
    std::printf("zones %s %dx%d mesh %d: %zu flat zones after the whole sieve\n", kind.c_str(), M, N, kMeshes[k],
                count);
  }

  const std::vector<std::pair<int, int>> grids = {{4, 2}, {4, 4}, {16, 4}, {32, 16}};
  for (const auto& [gr, gc] : grids) {
    const int th = M / gr, tw = N / gc;
    std::vector<std::vector<std::uint8_t>> tiled(kMeshes.size(), std::vector<std::uint8_t>(img.size()));
    double sumMs = 0, maxMs = 0;
    for (int tr = 0; tr < gr; ++tr)
      for (int tc = 0; tc < gc; ++tc) {
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(th) * tw);
        const auto at = [&](int r, int c) { return (tr * th + r) + static_cast<std::size_t>(M) * (tc * tw + c); };
        for (int c = 0; c < tw; ++c)
          for (int r = 0; r < th; ++r) tile[r + static_cast<std::size_t>(th) * c] = img[at(r, c)];
        Keep keep;
        double ms = sieveMs(tile, th, tw, keep);
        {
          Keep again;
          ms = std::min(ms, sieveMs(tile, th, tw, again));
        }
        sumMs += ms;
        maxMs = std::max(maxMs, ms);
        for (std::size_t k = 0; k < kMeshes.size(); ++k) {
          const auto& t = keep.images[static_cast<int>(k) + 1];
          for (int c = 0; c < tw; ++c)
            for (int r = 0; r < th; ++r) tiled[k][at(r, c)] = t[r + static_cast<std::size_t>(th) * c];
        }
      }
    std::printf("time %s %dx%d %dx%d %.0f %.0f %.0f\n", kind.c_str(), M, N, gr, gc, wholeMs, sumMs, maxMs);
    for (std::size_t k = 0; k < kMeshes.size(); ++k) {
      const auto& z = zoneOf[k];
      const auto& w = whole.images[static_cast<int>(k) + 1];
      std::vector<std::uint8_t> touching(z.size(), 0), crossing(z.size(), 0);
      for (int c = 0; c < N; ++c)
        for (int r = 0; r < M; ++r) {
          const std::size_t i = r + static_cast<std::size_t>(M) * c;
          const bool lastRow = r % th == th - 1 && r < M - 1, lastCol = c % tw == tw - 1 && c < N - 1;
          if ((r % th == 0 && r > 0) || lastRow || (c % tw == 0 && c > 0) || lastCol) touching[z[i]] = 1;
          if (lastRow && w[i] == w[i + 1]) crossing[z[i]] = 1;
          if (lastCol && w[i] == w[i + M]) crossing[z[i]] = 1;
        }
      std::size_t nTouch = 0, nCross = 0, pxTouch = 0, pxDiff = 0;
      for (std::size_t i = 0; i < z.size(); ++i) {
        nTouch += touching[i];
        nCross += crossing[i];
        pxTouch += touching[z[i]];
        pxDiff += tiled[k][i] != w[i];
      }
      std::printf("tiles %s %dx%d %dx%d %d %zu %zu %.2f %.2f\n", kind.c_str(), M, N, gr, gc, kMeshes[k], nTouch, nCross,
                  100.0 * pxTouch / z.size(), 100.0 * pxDiff / z.size());
    }
    std::fflush(stdout);
  }
  return 0;
}
