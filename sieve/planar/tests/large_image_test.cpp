// SPDX-License-Identifier: BSD-3-Clause
// The engine's extended rules on large images: capacities that grow let
// ordinary 2048 x 2048 images complete where the fixed tables run out, and
// images beyond the old side limit of 2048 sieve right.
//  - Openings against a union-find area opening: on an image with no
//    regional minimum of at most `mesh` pixels (pre-filtered by an area
//    closing), 'o' at `mesh` is the area opening at mesh + 1.
//  - Tiled images: tiles of at most 2048 x 2048 pixels (walls of 0
//    included) between one-pixel walls of 0, each holding a plateau of 255
//    larger than any mesh; no merge crosses a wall and neither extremum list
//    runs dry, so every tile sieves as its crop does under the fixed
//    capacities of the Octave modules.
// The largest cases need memory and time: they say so when they skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "images.h"
#include "uf_opening.h"
#include "winnow/core.h"
#include "winnow/planar/engine.h"

namespace winnow::planar {
namespace {

using fastpath::bench::ufAreaClosing;
using fastpath::bench::ufAreaOpening;

// Bytes of memory the machine can still give (MemAvailable), 0 if unknown.
std::int64_t availableBytes() {
  std::ifstream f("/proc/meminfo");
  std::string key;
  std::int64_t kb = 0;
  std::string unit;
  while (f >> key >> kb >> unit) {
    if (key == "MemAvailable:") return kb * 1024;
  }
  return 0;
}

constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

// Skips the running test unless `bytes` (with room to spare for the other
// tests running beside it) are available, and fit the address space of
// the process (a 32-bit one cannot count on much more than 1 GiB in large
// blocks).
#define SKIP_UNLESS_MEMORY(bytes)                                                                      \
  do {                                                                                                 \
    const std::int64_t need_ = (bytes), have_ = availableBytes();                                      \
    if (sizeof(void*) < 8 && need_ > (std::int64_t{1} << 30)) {                                        \
      GTEST_SKIP() << "needs about " << (need_ >> 20) << " MiB, more than a 32-bit process can hold";  \
    }                                                                                                  \
    if (have_ < 2 * need_) {                                                                           \
      GTEST_SKIP() << "needs about " << (need_ >> 20) << " MiB and twice that free; " << (have_ >> 20) \
                   << " MiB available";                                                                \
    }                                                                                                  \
  } while (false)

// The sieved image of the last step, or the error's name.
template <class I>
class LastImage final : public BasicOutputSink<std::uint8_t, I> {
 public:
  std::uint8_t* sievedImage(int, I rows, I cols) override {
    image.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0);
    return image.data();
  }
  std::int16_t* differenceImage(int, I, I) override { return nullptr; }
  void granules(int, const BasicGranuleView<I>&) override {}
  void regionState(int, const BasicRegionStateView<std::uint8_t, I>&) override {}
  std::vector<std::uint8_t> image;
};

struct Result {
  std::string error;  // the error's name, empty on success
  std::vector<std::uint8_t> image;
};

template <class I = std::int32_t>
Result sieveImage(std::vector<std::uint8_t> image, const SieveParams& p) {
  LastImage<I> sink;
  Result r;
  try {
    runSieve<std::uint8_t, I>(std::move(image), p, sink);
    r.image = std::move(sink.image);
  } catch (const Error& e) {
    r.error = e.name();
  }
  return r;
}

// Type 'l' at the last of the meshes, one filter for all.
SieveParams call(std::int64_t M, std::int64_t N, std::vector<std::int64_t> meshes, Filter f, Capacities c,
                 int conn = 4) {
  SieveParams p;
  p.rows = M;
  p.cols = N;
  p.filter.assign(meshes.size(), f);
  p.slot.assign(meshes.size(), 0);
  p.slot.back() = 1;
  p.mesh = std::move(meshes);
  p.type = OutputType::sieved;
  p.connectivity = conn;
  p.capacities = c;
  return p;
}

// The number of elements at which two images differ, and the first.
std::string difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::int64_t M) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  std::int64_t count = 0, first = -1;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) {
      if (count++ == 0) first = static_cast<std::int64_t>(k);
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " elements differ, first at row " + std::to_string(first % M) + " column " +
         std::to_string(first / M) + ": " + std::to_string(a[static_cast<std::size_t>(first)]) + " against " +
         std::to_string(b[static_cast<std::size_t>(first)]);
}

// The area of the smallest regional maximum of an image (its flat zones
// under the connectivity), 0 when the image is one zone.
std::int64_t smallestMaximum(const std::vector<std::uint8_t>& f, std::int64_t M, std::int64_t N, bool conn8) {
  const std::int64_t MN = M * N;
  std::vector<std::int64_t> parent(static_cast<std::size_t>(MN));
  for (std::int64_t e = 0; e < MN; ++e) parent[static_cast<std::size_t>(e)] = e;
  const auto find = [&parent](std::int64_t x) {
    while (parent[static_cast<std::size_t>(x)] != x) {
      parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
      x = parent[static_cast<std::size_t>(x)];
    }
    return x;
  };
  // Each pair of neighbours once: down, right, and diagonally right.
  const auto forPairs = [&](auto&& visit) {
    for (std::int64_t c = 0; c < N; ++c) {
      for (std::int64_t r = 0; r < M; ++r) {
        const std::int64_t e = r + M * c;
        if (r + 1 < M) visit(e, e + 1);
        if (c + 1 < N) visit(e, e + M);
        if (conn8 && c + 1 < N) {
          if (r > 0) visit(e, e + M - 1);
          if (r + 1 < M) visit(e, e + M + 1);
        }
      }
    }
  };
  forPairs([&](std::int64_t a, std::int64_t b) {
    if (f[static_cast<std::size_t>(a)] == f[static_cast<std::size_t>(b)]) {
      const std::int64_t ra = find(a), rb = find(b);
      if (ra != rb) parent[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
    }
  });
  std::vector<std::int64_t> area(static_cast<std::size_t>(MN), 0);
  std::vector<char> higherNeighbour(static_cast<std::size_t>(MN), 0);
  for (std::int64_t e = 0; e < MN; ++e) ++area[static_cast<std::size_t>(find(e))];
  forPairs([&](std::int64_t a, std::int64_t b) {
    const std::uint8_t va = f[static_cast<std::size_t>(a)], vb = f[static_cast<std::size_t>(b)];
    if (va < vb) higherNeighbour[static_cast<std::size_t>(find(a))] = 1;
    if (vb < va) higherNeighbour[static_cast<std::size_t>(find(b))] = 1;
  });
  std::int64_t smallest = 0;
  for (std::int64_t e = 0; e < MN; ++e) {
    if (parent[static_cast<std::size_t>(e)] != e || area[static_cast<std::size_t>(e)] == MN) continue;
    if (!higherNeighbour[static_cast<std::size_t>(e)] &&
        (smallest == 0 || area[static_cast<std::size_t>(e)] < smallest)) {
      smallest = area[static_cast<std::size_t>(e)];
    }
  }
  return smallest;
}

// ---- images ----------------------------------------------------------------

// scikit-image's camera photograph, written at configure time (empty when
// it could not be).
std::vector<double> g_photo;
int g_photoRows = 0, g_photoCols = 0;
bool havePhoto() {
  static const bool have = bench::readPgm(WINNOW_TEST_PHOTO, g_photo, g_photoRows, g_photoCols);
  return have;
}

std::vector<std::uint8_t> photoImage(std::int64_t M, std::int64_t N) {
  return bench::upscale(g_photo, g_photoRows, g_photoCols, M, N);
}

// Smooth slopes with a little texture, in 1 .. 254.
std::vector<std::uint8_t> texturedImage(std::int64_t M, std::int64_t N, unsigned seed) {
  std::mt19937 rng(seed);
  const int gm = static_cast<int>(std::max<std::int64_t>(2, M / 48)),
            gn = static_cast<int>(std::max<std::int64_t>(2, N / 48));
  std::vector<double> grid(static_cast<std::size_t>(gm) * gn);
  std::uniform_real_distribution<double> level(20, 235);
  for (double& v : grid) v = level(rng);
  std::vector<std::uint8_t> img = bench::upscale(grid, gm, gn, M, N);
  std::uniform_int_distribution<int> grain(-3, 3);
  for (std::uint8_t& v : img) v = static_cast<std::uint8_t>(std::clamp(v + grain(rng), 1, 254));
  return img;
}

// ---- openings against the union-find opening ---------------------------------

struct OpeningCase {
  const char* name;
  std::int64_t rows, cols;
  std::int64_t mesh;
  int conn;
  char content;       // 'p' photograph, 'n' full-range noise, 't' textured slopes
  bool fixedRunsOut;  // the fixed tables run out on the raw image
  bool sanitized;     // small enough to run under the sanitizers too
  bool wideToo;       // also with 64-bit indices
};

void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }

class OpeningOfLargeImages : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(OpeningOfLargeImages, GrowingCapacitiesGiveTheAreaOpening) {
  const OpeningCase& c = GetParam();
  if (kSanitized && !c.sanitized) GTEST_SKIP() << "too slow under the sanitizers; runs in the release build";
  const std::int64_t M = c.rows, N = c.cols, MN = M * N;
  // The engine's table and lists (about 30 bytes a pixel), the union-find's
  // 12 and the images.
  SKIP_UNLESS_MEMORY(MN * 56);
  std::vector<std::uint8_t> raw;
  if (c.content == 'p') {
    if (!havePhoto())
      GTEST_SKIP() << "no photograph at " << WINNOW_TEST_PHOTO << " (scikit-image is needed to write it)";
    raw = photoImage(M, N);
  } else if (c.content == 'n') {
    raw = bench::noiseImage(static_cast<int>(M), 1);
  } else {
    raw = texturedImage(M, N, 5);
  }
  ASSERT_EQ(static_cast<std::int64_t>(raw.size()), MN);
  const bool conn8 = c.conn == 8;

  if (c.fixedRunsOut) {
    // The call the Octave module fails on completes under the extended
    // rules, and leaves no regional maximum of at most `mesh` pixels.
    EXPECT_EQ(sieveImage(raw, call(M, N, {c.mesh}, Filter::open, Capacities::fixed, c.conn)).error,
              "outOfAdjacencySpace");
    const Result grown = sieveImage(raw, call(M, N, {c.mesh}, Filter::open, Capacities::growing, c.conn));
    ASSERT_EQ(grown.error, "");
    EXPECT_GT(smallestMaximum(grown.image, M, N, conn8), c.mesh);
  }

  // Pre-filtered: no regional minimum of at most `mesh` pixels.
  std::vector<std::uint8_t> closed(raw.size());
  ufAreaClosing(raw.data(), static_cast<std::int32_t>(M), static_cast<std::int32_t>(N), conn8,
                static_cast<std::int32_t>(c.mesh + 1), closed.data());
  std::vector<std::uint8_t> opened(raw.size());
  ufAreaOpening(closed.data(), static_cast<std::int32_t>(M), static_cast<std::int32_t>(N), conn8,
                static_cast<std::int32_t>(c.mesh + 1), opened.data());
  ASSERT_NE(closed, opened) << "the opening changes nothing: a weak case";

  const SieveParams p = call(M, N, {c.mesh}, Filter::open, Capacities::growing, c.conn);
  const Result sieved = sieveImage(closed, p);
  ASSERT_EQ(sieved.error, "");
  EXPECT_EQ(difference(sieved.image, opened, M), "");
  if (c.wideToo) {
    const Result wide = sieveImage<std::int64_t>(closed, p);
    ASSERT_EQ(wide.error, "");
    EXPECT_EQ(difference(wide.image, opened, M), "") << "64-bit indices";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpeningOfLargeImages,
                         ::testing::Values(
                             // The two ordinary images on which the fixed adjacent-region set runs out.
                             OpeningCase{"Photograph2048Mesh1e5", 2048, 2048, 100000, 4, 'p', true, true, false},
                             OpeningCase{"Noise2048Mesh2e4", 2048, 2048, 20000, 4, 'n', true, false, false},
                             OpeningCase{"Noise512Conn8Mesh3000", 512, 512, 3000, 8, 'n', false, true, true},
                             // Beyond the old limits: a 12-megapixel photograph, a long strip.
                             OpeningCase{"Photograph4096x3072Mesh1e5", 4096, 3072, 100000, 4, 'p', false, false, true},
                             OpeningCase{"Photograph3072x4096Conn8Mesh5000", 3072, 4096, 5000, 8, 'p', false, false,
                                         false},
                             OpeningCase{"Strip1x1e6Mesh5000", 1, 1000000, 5000, 4, 't', false, true, false}),
                         [](const ::testing::TestParamInfo<OpeningCase>& i) { return std::string(i.param.name); });

// ---- tiled images against their crops ------------------------------------------

// Tiles between one-pixel walls of 0 in every row and column that is a
// multiple of `step`, and in the last ones, each tile with a 40 x 40
// plateau of 255 (1600 pixels, more than any mesh here) near its top left
// corner.
std::vector<std::uint8_t> tiledImage(std::int64_t M, std::int64_t N, std::int64_t step, unsigned seed) {
  std::vector<std::uint8_t> img = texturedImage(M, N, seed);
  for (std::int64_t c = 0; c < N; ++c) {
    for (std::int64_t r = 0; r < M; ++r) {
      std::uint8_t& v = img[static_cast<std::size_t>(r + M * c)];
      if (r % step == 0 || c % step == 0 || r == M - 1 || c == N - 1) {
        v = 0;
      } else if (r % step >= 8 && r % step < 48 && c % step >= 8 && c % step < 48) {
        v = 255;
      }
    }
  }
  return img;
}

std::vector<std::uint8_t> crop(const std::vector<std::uint8_t>& img, std::int64_t M, std::int64_t r0, std::int64_t c0,
                               std::int64_t m, std::int64_t n) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(m * n));
  for (std::int64_t c = 0; c < n; ++c) {
    std::copy_n(img.begin() + static_cast<std::ptrdiff_t>(r0 + M * (c0 + c)), m,
                out.begin() + static_cast<std::ptrdiff_t>(m * c));
  }
  return out;
}

struct TiledCase {
  const char* name;
  std::int64_t rows, cols, step;  // the walls' step: tiles of step + 1 pixels, walls included
  int conn;
  Filter filter;
};

void PrintTo(const TiledCase& c, std::ostream* os) { *os << c.name; }

class TiledLargeImages : public ::testing::TestWithParam<TiledCase> {};

TEST_P(TiledLargeImages, EveryTileSievesAsItsCropUnderTheFixedCapacities) {
  const TiledCase& c = GetParam();
  if (kSanitized && c.rows * c.cols > 2048 * 2048)
    GTEST_SKIP() << "too slow under the sanitizers; runs in the release build";
  const std::int64_t M = c.rows, N = c.cols, step = c.step;
  SKIP_UNLESS_MEMORY(M * N * 40);
  const std::vector<std::uint8_t> img = tiledImage(M, N, step, 7);
  const std::vector<std::int64_t> meshes{3, 60, 700};
  const Result whole = sieveImage(img, call(M, N, meshes, c.filter, Capacities::growing, c.conn));
  ASSERT_EQ(whole.error, "");
  ASSERT_NE(whole.image, img);
  // Tiles along the diagonal, the last row and the last column (the last
  // ones cut short by the image's border). Each crop is its tile with the
  // walls around it, so the walls form a ring larger than any mesh.
  const std::int64_t tilesDown = (M - 2) / step + 1, tilesAcross = (N - 2) / step + 1;
  std::vector<std::pair<std::int64_t, std::int64_t>> tiles;
  for (std::int64_t t = 0; t < std::max(tilesDown, tilesAcross); ++t) {
    tiles.emplace_back(std::min(t, tilesDown - 1), std::min(t, tilesAcross - 1));
  }
  tiles.emplace_back(tilesDown - 1, 0);
  tiles.emplace_back(0, tilesAcross - 1);
  for (const auto& [ti, tj] : tiles) {
    const std::int64_t r0 = ti * step, c0 = tj * step;
    const std::int64_t m = std::min(step + 1, M - r0), n = std::min(step + 1, N - c0);
    ASSERT_LE(std::max(m, n), 2048);
    ASSERT_GT(2 * (m + n) - 4, meshes.back()) << "a ring of wall as small as a mesh is no wall";
    const Result part = sieveImage(crop(img, M, r0, c0, m, n), call(m, n, meshes, c.filter, Capacities::fixed, c.conn));
    ASSERT_EQ(part.error, "") << "tile " << ti << ", " << tj;
    EXPECT_EQ(difference(crop(whole.image, M, r0, c0, m, n), part.image, m), "") << "tile " << ti << ", " << tj;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TiledLargeImages,
                         ::testing::Values(TiledCase{"Small700x1000Both", 700, 1000, 255, 4, Filter::both},
                                           TiledCase{"Small700x1000Conn8OpenThenClose", 700, 1000, 255, 8,
                                                     Filter::openThenClose},
                                           TiledCase{"Size4096x3072Both", 4096, 3072, 2000, 4, Filter::both},
                                           TiledCase{"Size8192x8192Both", 8192, 8192, 2000, 4, Filter::both},
                                           TiledCase{"Size8192x8192Conn8Open", 8192, 8192, 2000, 8, Filter::open}),
                         [](const ::testing::TestParamInfo<TiledCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace winnow::planar
