// SPDX-License-Identifier: BSD-3-Clause
// The one-sided fast path against the sieve it stands in for: the outputs
// of every call are the same with and without it, on generated images and
// at the limits of the conditions it checks, and it is taken where those
// allow and refused where they do not.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "../perf/uf_opening.h"
#include "cases.h"
#include "typed_sieve.h"
#include "winnow/fastpath/planar_hook.h"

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
    expectSame(c,
               "case " + std::to_string(t) + " " + std::to_string(k.params.rows) + "x" + std::to_string(k.params.cols));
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
    for (std::int32_t r = 0; r < M; ++r)
      img[r + static_cast<std::size_t>(M) * c] = static_cast<std::uint8_t>((r + c) * 3);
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
  // clang-format off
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
  // clang-format on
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

// Large images with few local maxima go back to the sieve before any work:
// every 8th column is sampled, and the image is handed back when fewer than
// a tenth of the sampled pixels are maxima. Maxima here are pairs of pixels
// (which the pre-pass keeps) on a flat ground, in sampled columns 0 and 8:
// 1024 × 64 pixels, 8 × 1024 sampled, so 820 maxima keep the fast path
// going (to its zone check: the ground is one zone) and 818 do not.
TEST(OneSidedFastPath, TheSampleHandsBackImagesWithFewMaxima) {
  const std::int32_t M = 1024, N = 64;
  const auto pairs = [&](int count, bool mirror) {
    std::vector<std::uint8_t> img(static_cast<std::size_t>(M) * N, 0);
    for (int k = 0; k < count; ++k) {
      const std::int32_t c = k < 341 ? 0 : 8, r = 3 * (k < 341 ? k : k - 341);
      img[static_cast<std::size_t>(M) * c + r] = img[static_cast<std::size_t>(M) * c + r + 1] = 10;
    }
    if (mirror) {
      for (auto& v : img) v = static_cast<std::uint8_t>(255 - v);
    }
    return img;
  };
  for (const bool close : {false, true}) {
    for (const int count : {410, 409}) {
      for (const int threads : {1, 4}) {
        Case k;
        k.image = pairs(count, close);
        SieveParams& s = k.params;
        s.rows = M;
        s.cols = N;
        s.mesh = {3};
        s.filter = {close ? sieve::Filter::close : sieve::Filter::open};
        s.slot = {1};
        s.type = sieve::OutputType::sieved;
        s.connectivity = 4;
        s.maxThreads = threads;
        const Compared c = compareCase(k);
        const std::string what =
            std::to_string(count) + " pairs, " + (close ? "'c'" : "'o'") + ", " + std::to_string(threads) + " threads";
        EXPECT_EQ(c.decision, count == 409 ? Decision::sieveFaster : Decision::zoneScan) << what;
        expectSame(c, what);
      }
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
    const Decision d8 = oneSidedSieve<std::uint8_t>(
        k.image.data(), rq, [&](std::size_t, const std::uint8_t* v) { bytes.emplace_back(v, v + k.image.size()); });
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

namespace winnow::fastpath::testing {
namespace {

// The image's effective mesh at each step (the running maximum, at most M·N).
std::vector<std::int64_t> effectiveMeshes(const SieveParams& s) {
  std::vector<std::int64_t> m;
  std::int64_t running = 0;
  for (const std::int64_t x : s.mesh) {
    running = std::max(running, x);
    m.push_back(std::min(running, s.rows * s.cols));
  }
  return m;
}

// Cut into 1, 2, 4 and 7 stripes (the border merge runs between every
// pair), the fast path decides alike, and where it is taken each step is
// the area opening (closing) of an independent union-find at mesh + 1.
TEST(OneSidedFastPath, StripesMergedAtTheirBordersGiveTheOpening) {
  std::mt19937 rng(28);
  int taken = 0;
  for (int t = 0; t < 500; ++t) {
    const Case k = generateCase(rng, t);
    const SieveParams& s = k.params;
    Request rq;
    rq.rows = s.rows;
    rq.cols = s.cols;
    rq.conn8 = s.connectivity == 8;
    rq.close = s.filter[0] == sieve::Filter::close;
    rq.mesh = s.mesh;
    rq.wanted.assign(s.mesh.size(), 1);
    rq.capacities = capacitiesOf(s);
    const std::vector<std::int64_t> eff = effectiveMeshes(s);
    const auto M = static_cast<std::int32_t>(s.rows), N = static_cast<std::int32_t>(s.cols);
    Decision first = Decision::notOneSided;
    for (const int stripes : {1, 2, 4, 7}) {
      rq.stripes = stripes;
      std::vector<std::uint8_t> expected(k.image.size());
      const Decision d = oneSidedSieve<std::uint8_t>(k.image.data(), rq, [&](std::size_t step, const std::uint8_t* v) {
        const auto lambda = static_cast<std::int32_t>(eff[step] + 1);
        if (rq.close) {
          bench::ufAreaClosing(k.image.data(), M, N, rq.conn8, lambda, expected.data());
        } else {
          bench::ufAreaOpening(k.image.data(), M, N, rq.conn8, lambda, expected.data());
        }
        ASSERT_EQ(std::vector<std::uint8_t>(v, v + k.image.size()), expected)
            << "case " << t << ", " << stripes << " stripes, step " << step;
      });
      if (stripes == 1) first = d;
      EXPECT_EQ(d, first) << "case " << t << ", " << stripes << " stripes";
    }
    taken += first == Decision::taken;
  }
  EXPECT_GT(taken, 230);
}

// The same calls through the engine at every value type and index width it
// is built for, under fixed and growing capacities: the fast path gives
// exactly what the sieve gives. The bytes of the generated images are
// mapped strictly increasingly into the wider types, and a few images with
// flat zones far beyond the fixed capacities' limit are added.
template <class V, class I>
struct Typed {
  static SieveResult run(const std::vector<std::uint8_t>& bytes, SieveParams s, bool fast) {
    std::vector<V> image(bytes.size());
    for (std::size_t e = 0; e < bytes.size(); ++e) {
      if constexpr (std::is_same_v<V, std::uint8_t>) {
        image[e] = bytes[e];
      } else if constexpr (std::is_same_v<V, std::uint16_t>) {
        image[e] = static_cast<std::uint16_t>(257 * bytes[e] + 1);
      } else {
        image[e] = static_cast<V>(bytes[e]) / V(8) - V(3);
      }
    }
    s.oneSidedFastPath = fast;
    return recordSieve<V, I>(std::move(image), s);
  }
};

template <class V, class I>
void compareTyped(const char* name) {
  std::mt19937 rng(2027);
  std::map<Decision, int> decisions;
  for (int t = 0; t < 600; ++t) {
    Case k = generateCase(rng, t);
    if (t % 50 == 7) {  // one zone of about 4000 pixels among sparse dots
      k.params.rows = k.params.cols = 64;
      k.image.assign(64 * 64, 90);
      for (std::size_t e = 0; e < k.image.size(); e += 37) k.image[e] = static_cast<std::uint8_t>(rng() % 256);
    }
    if (t % 3 == 1) k.params.capacities = planar::Capacities::growing;
    if (t % 5 == 2) k.params.rules = planar::kHost32Rules;
    Decision d = Decision::notOneSided;
    k.params.fastPathDecision = &d;
    const SieveResult fast = Typed<V, I>::run(k.image, k.params, true);
    k.params.fastPathDecision = nullptr;
    const SieveResult slow = Typed<V, I>::run(k.image, k.params, false);
    ASSERT_EQ(fast, slow) << name << " case " << t << " (" << nameOf(d) << ", "
                          << (k.params.capacities == planar::Capacities::growing ? "growing" : "fixed") << ")";
    ++decisions[d];
  }
  EXPECT_GT(decisions[Decision::taken], 300) << name;
  EXPECT_GT(decisions[Decision::pit], 10) << name;
}

TEST(OneSidedFastPath, EveryValueTypeAndIndexWidthOfTheEngine) {
  compareTyped<std::uint8_t, std::int64_t>("uint8/int64");
  compareTyped<std::uint16_t, std::int32_t>("uint16/int32");
  compareTyped<std::uint16_t, std::int64_t>("uint16/int64");
  compareTyped<float, std::int32_t>("float/int32");
  compareTyped<float, std::int64_t>("float/int64");
  compareTyped<double, std::int32_t>("double/int32");
  compareTyped<double, std::int64_t>("double/int64");
}

// Under growing capacities only the pit condition is left: meshes beyond
// 511 and zones beyond 1022 pixels are taken, and still give the sieve's
// outputs.
TEST(OneSidedFastPath, GrowingCapacitiesLeaveOnlyThePitCondition) {
  struct Row {
    const char* name;
    std::int32_t M, N;
    std::function<std::vector<std::uint8_t>()> image;
    int conn;
    std::vector<std::int64_t> mesh;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {"zone of 1023 pixels, 4-connected", 2, 1023, [] { return zoneOverAlternating(1023); }, 4, {0}},
      {"zone of 511 pixels, 8-connected", 2, 511, [] { return zoneOverAlternating(511); }, 8, {3}},
      {"mesh 512, 4-connected", 40, 40, [] { return ramp(40, 40); }, 4, {512}},
      {"mesh 256, 8-connected", 40, 40, [] { return ramp(40, 40); }, 8, {256}},
      {"a scan that fills a bucket under fixed capacities", 256, 136, [] { return dots(256, 136); }, 4, {0, 3000}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SieveParams s;
    s.rows = row.M;
    s.cols = row.N;
    s.mesh = row.mesh;
    s.filter.assign(row.mesh.size(), sieve::Filter::open);
    s.slot.assign(row.mesh.size(), 1);
    s.connectivity = row.conn;
    s.capacities = planar::Capacities::growing;
    Decision d = Decision::notOneSided;
    s.fastPathDecision = &d;
    const std::vector<std::uint8_t> image = row.image();
    const SieveResult fast = Typed<std::uint8_t, std::int32_t>::run(image, s, true);
    EXPECT_EQ(d, Decision::taken) << row.name << ": " << nameOf(d);
    s.fastPathDecision = nullptr;
    EXPECT_EQ(fast, (Typed<std::uint8_t, std::int32_t>::run(image, s, false))) << row.name;
  }
}

// Through the engine on images large enough for several stripes: the same
// outputs on 1, 2, 4 and 7 threads.
TEST(OneSidedFastPath, SameOutputsOnEveryThreadCount) {
  std::mt19937 rng(7);
  for (int t = 0; t < 4; ++t) {
    const std::int32_t M = 300 + 37 * t, N = 3000 - 200 * t;  // up to 7 stripes of about 2^18 pixels
    const std::vector<std::uint8_t> image = generateImage(rng, M, N, t == 3 ? 2 : t);
    SieveParams s;
    s.rows = M;
    s.cols = N;
    s.mesh = {t == 1 ? 0 : 5, 60};
    s.filter.assign(2, t % 2 ? sieve::Filter::close : sieve::Filter::open);
    s.slot = {1, 2};
    s.type = t == 2 ? sieve::OutputType::flattened : sieve::OutputType::sieved;
    s.connectivity = t >= 2 ? 8 : 4;
    SieveResult one;
    Decision d1 = Decision::notOneSided;
    for (const int threads : {1, 2, 4, 7}) {
      s.maxThreads = threads;
      Decision d = Decision::notOneSided;
      s.fastPathDecision = &d;
      const SieveResult r = Typed<std::uint8_t, std::int32_t>::run(image, s, true);
      if (threads == 1) {
        one = r;
        d1 = d;
      } else {
        EXPECT_EQ(d, d1) << "image " << t << ", " << threads << " threads";
        EXPECT_EQ(r, one) << "image " << t << ", " << threads << " threads";
      }
    }
    EXPECT_NE(d1, Decision::notOneSided) << "image " << t;
  }
}

}  // namespace
}  // namespace winnow::fastpath::testing
