// SPDX-License-Identifier: BSD-3-Clause
// On-demand measurement of the tile model of docs/scaling.md: one large
// image (default 8192 x 8192) sieved whole and cut into tiles sieved one by
// one, on one thread each. For every tiling and mesh it reports the flat
// zones of the whole image's sieved result that touch a tile border (and
// those that cross one), the share of the pixels they hold, the pixels on
// which the independent tiles' result differs from the whole image's, and
// the time of the whole sieve against the sum and the largest of the tiles'.
//
// Usage: tile_model [SIZE [IMAGE]]   IMAGE: scales (default) or noise
// One machine-readable line per case:
//   tiles <image> <size> <grid> <mesh> <touching> <crossing> <touch%px> <diff%px>
//   time <image> <size> <grid> <whole_ms> <tiles_sum_ms> <tile_max_ms>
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

#include "images.h"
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
  p.mesh = kMeshes;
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
// grids of 16 to 4096 cells, interpolated and summed, plus a little pixel noise.
std::vector<std::uint8_t> scalesImage(int n) {
  std::mt19937 rng(2026);
  std::vector<double> sum(static_cast<std::size_t>(n) * n, 0.0);
  double weight = 1.0, total = 0.0;
  for (int grid = 16; grid <= std::min(4096, n); grid *= 4, weight *= 0.6) {
    std::vector<double> g(static_cast<std::size_t>(grid) * grid);
    for (auto& v : g) v = static_cast<double>(rng() % 256);
    const auto layer = winnow::planar::bench::upscale(g, grid, grid, n);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += weight * layer[i];
    total += weight;
  }
  std::vector<std::uint8_t> img(sum.size());
  for (std::size_t i = 0; i < sum.size(); ++i)
    img[i] = static_cast<std::uint8_t>(std::clamp(sum[i] / total + static_cast<double>(rng() % 9) - 4.0, 0.0, 255.0));
  return img;
}

std::int32_t find(std::vector<std::int32_t>& parent, std::int32_t a) {
  while (parent[a] != a) a = parent[a] = parent[parent[a]];
  return a;
}

// Flat zones (4-connected) of an n x n image: each pixel's zone root.
std::vector<std::int32_t> zones(const std::vector<std::uint8_t>& img, int n) {
  std::vector<std::int32_t> parent(img.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto unite = [&](std::int32_t a, std::int32_t b) {
    a = find(parent, a);
    b = find(parent, b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) {
      const std::int32_t i = r + n * c;
      if (r + 1 < n && img[i] == img[i + 1]) unite(i, i + 1);
      if (c + 1 < n && img[i] == img[i + n]) unite(i, i + n);
    }
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = find(parent, static_cast<std::int32_t>(i));
  return parent;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 8192;
  const std::string kind = argc > 2 ? argv[2] : "scales";
  const auto img = kind == "noise" ? winnow::planar::bench::noiseImage(n, 7) : scalesImage(n);
  std::printf("tile model: %s image %d x %d, meshes 10 to 1e5 (filter m), one thread per sieve\n", kind.c_str(), n, n);

  Keep whole;
  double wholeMs = sieveMs(img, n, n, whole);
  {
    Keep again;
    wholeMs = std::min(wholeMs, sieveMs(img, n, n, again));
  }
  std::vector<std::vector<std::int32_t>> zoneOf;
  std::vector<std::size_t> zoneCount;
  for (std::size_t k = 0; k < kMeshes.size(); ++k) {
    zoneOf.push_back(zones(whole.images[static_cast<int>(k) + 1], n));
    std::size_t count = 0;
    for (std::size_t i = 0; i < zoneOf.back().size(); ++i) count += zoneOf.back()[i] == static_cast<std::int32_t>(i);
    zoneCount.push_back(count);
    std::printf("zones %s %d mesh %d: %zu flat zones after the whole sieve\n", kind.c_str(), n, kMeshes[k], count);
  }

  const std::vector<std::pair<int, int>> grids = {{2, 4}, {4, 4}, {8, 8}, {16, 32}};
  for (const auto& [gr, gc] : grids) {
    const int th = n / gr, tw = n / gc;
    std::vector<std::vector<std::uint8_t>> tiled(kMeshes.size(), std::vector<std::uint8_t>(img.size()));
    double sumMs = 0, maxMs = 0;
    for (int tr = 0; tr < gr; ++tr)
      for (int tc = 0; tc < gc; ++tc) {
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(th) * tw);
        for (int c = 0; c < tw; ++c)
          for (int r = 0; r < th; ++r) tile[r + th * c] = img[(tr * th + r) + static_cast<std::size_t>(n) * (tc * tw + c)];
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
            for (int r = 0; r < th; ++r)
              tiled[k][(tr * th + r) + static_cast<std::size_t>(n) * (tc * tw + c)] = t[r + th * c];
        }
      }
    std::printf("time %s %d %dx%d %.0f %.0f %.0f\n", kind.c_str(), n, gr, gc, wholeMs, sumMs, maxMs);
    for (std::size_t k = 0; k < kMeshes.size(); ++k) {
      const auto& z = zoneOf[k];
      const auto& w = whole.images[static_cast<int>(k) + 1];
      std::vector<std::uint8_t> touching(z.size(), 0), crossing(z.size(), 0);
      for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
          const std::size_t i = r + static_cast<std::size_t>(n) * c;
          const bool edge = (r % th == 0 && r > 0) || (r % th == th - 1 && r < n - 1) || (c % tw == 0 && c > 0) ||
                            (c % tw == tw - 1 && c < n - 1);
          if (edge) touching[z[i]] = 1;
          if (r % th == th - 1 && r < n - 1 && w[i] == w[i + 1]) crossing[z[i]] = 1;
          if (c % tw == tw - 1 && c < n - 1 && w[i] == w[i + n]) crossing[z[i]] = 1;
        }
      std::size_t nTouch = 0, nCross = 0, pxTouch = 0, pxDiff = 0;
      for (std::size_t i = 0; i < z.size(); ++i) {
        nTouch += touching[i];
        nCross += crossing[i];
        pxTouch += touching[z[i]];
        pxDiff += tiled[k][i] != w[i];
      }
      std::printf("tiles %s %d %dx%d %d %zu %zu %.2f %.2f\n", kind.c_str(), n, gr, gc, kMeshes[k], nTouch, nCross,
                  100.0 * pxTouch / z.size(), 100.0 * pxDiff / z.size());
    }
    std::fflush(stdout);
  }
  return 0;
}
