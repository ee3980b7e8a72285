// SPDX-License-Identifier: BSD-3-Clause
// The one-sided fast path against the sieve it stands in for: the outputs
// of every call are the same with and without it, on generated images and
// at the limits of the conditions it checks, and it is taken where those
// allow and refused where they do not.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cases.h"

namespace winnow::fastpath::testing {
namespace {

using planar::testing::describe;

void expectSame(const Compared& c, const std::string& what) {
  ASSERT_EQ(c.fast, c.sieve) << what << " (" << nameOf(c.decision) << ")\nsieve:\n"
                             << describe(c.sieve) << "fast path:\n"
                             << describe(c.fast);
}

TEST(OneSidedFastPath, SameOutputsAsTheSieveOnGeneratedImages) {
  std::mt19937 rng(20261231);
  std::map<Decision, int> decisions;
  for (int t = 0; t < 4000; ++t) {
    const Case k = generateCase(rng, t);
    const Compared c = compareCase(k);
    expectSame(c, "case " + std::to_string(t) + " " + std::to_string(k.params.rows) + "x" +
                      std::to_string(k.params.cols));
    ++decisions[c.decision];
  }
  // Both ways are exercised: most calls are taken, and pits (on the
  // plateau images) are refused.
  EXPECT_GT(decisions[Decision::taken], 2000);
  EXPECT_GT(decisions[Decision::pit], 20);
}

// Images for the limits: a row of one value over a row of alternating
// values (a flat zone of exactly N pixels whose neighbours are all single
// pixels), and a ramp (one maximum, no pits).
std::vector<std::uint8_t> zoneOverAlternating(std::int32_t N) {
  std::vector<std::uint8_t> img(2 * static_cast<std::size_t>(N));
  for (std::int32_t c = 0; c < N; ++c) {
    img[2 * static_cast<std::size_t>(c)] = 7;
    img[2 * static_cast<std::size_t>(c) + 1] = c % 2 ? 1 : 3;
  }
  return img;
}
std::vector<std::uint8_t> ramp(std::int32_t M, std::int32_t N) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(M) * N);
  for (std::int32_t c = 0; c < N; ++c) {
    for (std::int32_t r = 0; r < M; ++r) img[r + static_cast<std::size_t>(M) * c] = static_cast<std::uint8_t>((r + c) * 3);
  }
  return img;
}
// A 7 x 7 image of 100 with a 3 x 3 block of 10 around a centre of 20: the
// single-pixel maximum, lowered to 10 without a pre-pass, makes the block a
// minimum, which the sieve then raises to 100.
std::vector<std::uint8_t> pitImage() {
  std::vector<std::uint8_t> img(49, 100);
  for (int c = 2; c <= 4; ++c) {
    for (int r = 2; r <= 4; ++r) img[r + 7 * c] = 10;
  }
  img[3 + 7 * 3] = 20;
  return img;
}
// Dots of 50 on every other row and column of a background of 100: the
// background's scan fills a bucket of the set of met regions.
std::vector<std::uint8_t> dots(std::int32_t M, std::int32_t N) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(M) * N, 100);
  for (std::int32_t c = 1; c < N; c += 2) {
    for (std::int32_t r = 1; r < M; r += 2) img[r + static_cast<std::size_t>(M) * c] = 50;
  }
  return img;
}

TEST(OneSidedFastPath, DecisionsAtTheLimitsOfItsConditions) {
  struct Row {
    const char* name;
    std::int32_t M, N;
    std::function<std::vector<std::uint8_t>()> image;
    int conn;
    std::vector<std::int32_t> mesh;
    char filter;
    Decision expected;
    const char* error;  // the sieve's failure, if any
  };
  const std::vector<Row> rows = {
      {"zone of 1022 pixels, 4-connected", 2, 1022, [] { return zoneOverAlternating(1022); }, 4, {0}, 'o', Decision::taken, nullptr},
      {"zone of 1023 pixels, 4-connected", 2, 1023, [] { return zoneOverAlternating(1023); }, 4, {0}, 'o', Decision::zoneScan, nullptr},
      {"zone of 510 pixels, 8-connected", 2, 510, [] { return zoneOverAlternating(510); }, 8, {3}, 'c', Decision::taken, nullptr},
      {"zone of 511 pixels, 8-connected", 2, 511, [] { return zoneOverAlternating(511); }, 8, {3}, 'c', Decision::zoneScan, nullptr},
      {"mesh 511, 4-connected", 40, 40, [] { return ramp(40, 40); }, 4, {511}, 'o', Decision::taken, nullptr},
      {"mesh 512, 4-connected", 40, 40, [] { return ramp(40, 40); }, 4, {512}, 'o', Decision::neighbourSets, nullptr},
      {"mesh 255, 8-connected", 40, 40, [] { return ramp(40, 40); }, 8, {255}, 'c', Decision::taken, nullptr},
      {"mesh 256, 8-connected", 40, 40, [] { return ramp(40, 40); }, 8, {256}, 'c', Decision::neighbourSets, nullptr},
      {"mesh 512 after 100, output at 100 only", 40, 40, [] { return ramp(40, 40); }, 4, {100, 512}, 'o', Decision::taken, nullptr},
      {"mesh above the image (merges stay below it)", 10, 10, [] { return ramp(10, 10); }, 4, {1000}, 'o', Decision::taken, nullptr},
      {"mesh 0", 40, 40, [] { return ramp(40, 40); }, 4, {0}, 'c', Decision::taken, nullptr},
      {"single-pixel pit, first mesh 0", 7, 7, pitImage, 4, {0, 10}, 'o', Decision::pit, nullptr},
      {"the same after a pre-pass", 7, 7, pitImage, 4, {1, 10}, 'o', Decision::taken, nullptr},
      {"the pit's parent flattened too", 7, 7, pitImage, 4, {0, 49}, 'o', Decision::pit, nullptr},
      {"mirrored pit under 'c'", 7, 7, [] { auto x = pitImage(); for (auto& v : x) v = static_cast<std::uint8_t>(255 - v); return x; },
       4, {0, 10}, 'c', Decision::pit, nullptr},
      {"the scan fails at mesh 0", 256, 136, [] { return dots(256, 136); }, 4, {0}, 'o', Decision::zoneScan,
       "Out of space for list of adjacent regions"},
  };
  for (const Row& row : rows) {
    Case k;
    k.image = row.image();
    SieveParams& s = k.params;
    s.rows = row.M;
    s.cols = row.N;
    s.mesh.assign(row.mesh.begin(), row.mesh.end());
    s.filter.assign(row.mesh.size(), *sieve::filterOf(static_cast<char32_t>(row.filter)));
    s.slot.assign(row.mesh.size(), 0);
    s.slot[0] = 1;  // the first step's output (the second step only matters where it is the pit's)
    if (row.mesh.size() > 1 && row.mesh[1] < 500) s.slot.back() = 1;
    s.type = sieve::OutputType::sieved;
    s.connectivity = row.conn;
    const Compared c = compareCase(k);
    EXPECT_EQ(c.decision, row.expected) << row.name << ": " << nameOf(c.decision);
    expectSame(c, row.name);
    EXPECT_EQ(c.sieve.failed, row.error != nullptr) << row.name;
    if (row.error) {
      EXPECT_EQ(c.sieve.error, row.error) << row.name;
    }
  }
}

TEST(OneSidedFastPath, TheSinglePixelPitIsRaisedLikeTheSieveDoes) {
  // With the first mesh 0 the centre is not pre-passed: lowered to 10 it
  // makes the block a minimum, which the next visit raises to 100.
  Case k;
  k.image = pitImage();
  k.params.rows = k.params.cols = 7;
  k.params.mesh = {0, 10};
  k.params.filter.assign(2, sieve::Filter::open);
  k.params.slot = {0, 1};
  const Compared c = compareCase(k);
  ASSERT_EQ(c.fast.outputs.size(), 1u);
  EXPECT_EQ(c.fast.outputs[0].image, std::vector<std::uint8_t>(49, 100));
  expectSame(c, "pit");
}

// Images large enough for the sweep to run in stripes of columns on
// several threads: the same outputs as the sieve, and the same decision on
// one thread as on several.
TEST(OneSidedFastPath, LargeImagesInStripes) {
  std::mt19937 rng(99);
  for (int t = 0; t < 8; ++t) {
    Case k;
    const std::int32_t M = 512 + t, N = 1100 - t;  // two stripes or more
    k.image = generateImage(rng, M, N, t % 6);
    SieveParams& s = k.params;
    s.rows = M;
    s.cols = N;
    s.mesh = {t % 4 == 0 ? 0 : 3, 40};
    s.filter.assign(2, t % 2 ? sieve::Filter::close : sieve::Filter::open);
    s.slot = {1, 2};
    s.type = (t / 2) % 2 ? sieve::OutputType::bandPass : sieve::OutputType::sieved;
    s.connectivity = (t / 3) % 2 ? 8 : 4;
    const Compared c = compareCase(k);
    expectSame(c, "large image " + std::to_string(t));
    Case one = k;
    one.params.maxThreads = 1;
    EXPECT_EQ(compareCase(one).decision, c.decision) << "large image " << t;
  }
}

// The 32-bit build's extremum lists hold M·N/4 entries, and both are built
// even for 'o': a checkerboard of single-pixel minima fills the minima list.
TEST(OneSidedFastPath, ShortExtremumListsAreCounted) {
  std::mt19937 rng(3);
  Case k;
  k.image.resize(256);
  for (int c = 0; c < 16; ++c) {
    for (int r = 0; r < 16; ++r) k.image[r + 16 * c] = static_cast<std::uint8_t>((r + c) % 2 ? 200 : rng() % 100);
  }
  k.params.rows = k.params.cols = 16;
  k.params.mesh = {0, 5};
  k.params.filter.assign(2, sieve::Filter::open);
  k.params.slot = {0, 1};
  const Compared c = compareCase(k);
  expectSame(c, "checkerboard");
  if (testRules().quarterLists) {
    EXPECT_EQ(c.decision, Decision::listCapacity);
    EXPECT_EQ(c.sieve.error, "Out of space for list of minima");
  } else {
    EXPECT_EQ(c.decision, Decision::taken);
  }
}

// The fast path is generic over the value type: a strictly increasing map
// of the values commutes with it, and it decides alike.
TEST(OneSidedFastPath, WiderValueTypesGiveTheMappedResult) {
  std::mt19937 rng(7);
  for (int t = 0; t < 300; ++t) {
    const Case k = generateCase(rng, t);
    Request rq;
    rq.rows = static_cast<std::int32_t>(k.params.rows);
    rq.cols = static_cast<std::int32_t>(k.params.cols);
    rq.conn8 = k.params.connectivity == 8;
    rq.close = k.params.filter[0] == sieve::Filter::close;
    rq.mesh.assign(k.params.mesh.begin(), k.params.mesh.end());
    rq.wanted.assign(rq.mesh.size(), 1);
    std::vector<std::vector<std::uint8_t>> bytes;
    const Decision d8 = oneSidedSieve<std::uint8_t>(k.image.data(), rq, [&](std::size_t, const std::uint8_t* v) {
      bytes.emplace_back(v, v + k.image.size());
    });
    std::vector<std::uint16_t> wide(k.image.size());
    std::vector<float> real(k.image.size());
    for (std::size_t e = 0; e < wide.size(); ++e) {
      wide[e] = static_cast<std::uint16_t>(256 * k.image[e] + 3);
      real[e] = static_cast<float>(k.image[e]) / 4.0f - 20.0f;
    }
    std::size_t i16 = 0, iF = 0;
    const Decision d16 = oneSidedSieve<std::uint16_t>(wide.data(), rq, [&](std::size_t, const std::uint16_t* v) {
      for (std::size_t e = 0; e < wide.size(); ++e) ASSERT_EQ(v[e], 256 * bytes[i16][e] + 3) << "case " << t;
      ++i16;
    });
    const Decision dF = oneSidedSieve<float>(real.data(), rq, [&](std::size_t, const float* v) {
      for (std::size_t e = 0; e < real.size(); ++e) {
        ASSERT_EQ(v[e], static_cast<float>(bytes[iF][e]) / 4.0f - 20.0f) << "case " << t;
      }
      ++iF;
    });
    EXPECT_EQ(d16, d8) << "case " << t;
    EXPECT_EQ(dF, d8) << "case " << t;
    EXPECT_EQ(i16, bytes.size());
    EXPECT_EQ(iF, bytes.size());
  }
}

}  // namespace
}  // namespace winnow::fastpath::testing
