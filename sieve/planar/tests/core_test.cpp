// SPDX-License-Identifier: BSD-3-Clause
// The sieve core against the literal reference sieve on many generated
// images, and the worked examples whose results are known by hand. Every
// test runs under the rules of either module (areawinnow's, and those of
// the module for 32-bit hosts).
#include <gtest/gtest.h>

#include <random>

#include "reference_sieve.h"
#include "winnow/planar/sieve_steps.h"

namespace winnow::planar::testing {
namespace {

// The rules the running test sieves by (set by the fixture).
const PlanarRules* g_rules = &kAreaRules;
bool host32() { return g_rules->rootTakeover; }
// The output types these rules have: the region-state dump only where there
// is area memory.
char dumpType() { return g_rules->areaMemory ? 'v' : 'l'; }

class PlanarSieveCore : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { g_rules = std::string(GetParam()) == "host32" ? &kHost32Rules : &kAreaRules; }
  void TearDown() override { g_rules = &kAreaRules; }
};
INSTANTIATE_TEST_SUITE_P(Rules, PlanarSieveCore, ::testing::Values("areawinnow", "host32"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

SieveParams params(std::int32_t M, std::int32_t N, std::vector<std::int32_t> mesh, std::string filters,
                   std::vector<std::int32_t> slots, char type, int conn = 4, double p = 0) {
  SieveParams s;
  s.rows = M;
  s.cols = N;
  s.mesh.assign(mesh.begin(), mesh.end());
  for (const char f : filters) s.filter.push_back(*sieve::filterOf(static_cast<char32_t>(f)));
  s.slot = std::move(slots);
  s.type = *sieve::outputTypeOf(static_cast<char32_t>(type));
  s.connectivity = conn;
  s.proportionOldArea = p;
  s.rules = *g_rules;
  return s;
}

// Images of the kinds that stress different paths: few grey levels (large
// flat zones, ties, equal-valued neighbours), full-range noise (many single
// pixels), ramps (regions merged again and again) and blobs on a background.
std::vector<std::uint8_t> generate(std::mt19937& rng, std::int32_t M, std::int32_t N, int kind) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(M) * N);
  std::uniform_int_distribution<int> full(0, 255), few(0, 3), two(0, 1);
  for (std::int32_t c = 0; c < N; ++c) {
    for (std::int32_t r = 0; r < M; ++r) {
      int v = 0;
      switch (kind) {
        case 0: v = full(rng); break;
        case 1: v = few(rng) * 60; break;
        case 2: v = two(rng) ? 200 : 10; break;
        case 3: v = (r * 7 + c * 13 + few(rng)) % 256; break;
        case 4: v = (r % 3 == 1 && c % 3 == 1) ? full(rng) : 100; break;
        default: v = std::min(255, (r + c) * 9); break;
      }
      img[r + static_cast<std::size_t>(M) * c] = static_cast<std::uint8_t>(v);
    }
  }
  return img;
}

TEST_P(PlanarSieveCore, AgreesWithLiteralReferenceOnGeneratedImages) {
  std::mt19937 rng(20261218);
  const char types[] = {'l', 'b', 'f', 'e', 'g', dumpType()};
  const char codes[] = {'m', 'o', 'c', 'M', 'N'};
  int compared = 0, completed = 0;
  const long takeoversBefore = referenceTakeovers();
  for (int t = 0; t < 6000; ++t) {
    // The quarter-size extremum lists of the 32-bit module run out on small
    // images: larger ones there.
    std::uniform_int_distribution<int> size(host32() ? 2 : 1, t % 10 == 0 ? 24 : (host32() ? 12 : 9));
    const std::int32_t M = size(rng), N = size(rng);
    const auto image = generate(rng, M, N, t % 6);
    const int L = std::uniform_int_distribution<int>(1, 4)(rng);
    std::vector<std::int32_t> mesh, slots;
    std::string filters;
    std::int32_t m = 0;
    for (int i = 0; i < L; ++i) {
      m = (t % 7 == 0) ? std::uniform_int_distribution<int>(0, 12)(rng)
                       : m + std::uniform_int_distribution<int>(0, 6)(rng);
      mesh.push_back(m);
      filters += codes[std::uniform_int_distribution<int>(0, 4)(rng)];
      slots.push_back(std::uniform_int_distribution<int>(0, 2)(rng));
    }
    if (t % 3 == 0) filters = std::string(L, filters[0]);
    const char type = types[t % 6];
    const int conn = (t / 6) % 2 ? 8 : 4;
    const double p = (t % 5 == 0) ? 0.3 : (t % 11 == 0 ? 0.9 : 0.0);
    SieveParams s = params(M, N, mesh, filters, slots, type, conn, p);
    if (t % 13 == 0) {
      s.areaMemory = AreaMemory::plain;
      s.granuleRatio = GranuleRatio::area;
    }
    const SieveRun ref = referenceSieve(image, s);
    const SieveRun got = coreSieve(image, s);
    ASSERT_EQ(got, ref) << "case " << t << " " << M << "x" << N << " type " << type << " conn " << conn << " filters "
                        << filters << "\nreference:\n"
                        << describe(ref) << "core:\n"
                        << describe(got);
    ++compared;
    completed += !ref.failed;
  }
  EXPECT_EQ(compared, 6000);
  // Most calls sieve to the end, and (for the 32-bit module) many merges
  // hand the root to a larger neighbour.
  EXPECT_GT(completed, 4000);
  if (g_rules->rootTakeover) {
    EXPECT_GT(referenceTakeovers() - takeoversBefore, 1000);
  }
}

TEST_P(PlanarSieveCore, AgreesWithReferenceWhenCapacitiesRunOut) {
  // A ramp merged again and again fills the granule list; many single-pixel
  // minima around one background fill a bucket of the adjacent-region set.
  std::vector<std::uint8_t> ramp(150);
  for (int i = 0; i < 150; ++i) ramp[i] = static_cast<std::uint8_t>(i);
  const SieveParams g = params(1, 150, {host32() ? 60 : 150}, "c", {1}, 'g');
  const SieveRun r = referenceSieve(ramp, g);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "Out of space for list of granules");
  EXPECT_EQ(coreSieve(ramp, g), r);

  const std::int32_t M = 256, N = 136;  // 2176 dots in each of four buckets
  std::vector<std::uint8_t> dots(static_cast<std::size_t>(M) * N, 100);
  for (std::int32_t c = 1; c < N; c += 2) {
    for (std::int32_t r = 1; r < M; r += 2) dots[r + M * c] = 50;
  }
  const SieveParams a = params(M, N, {0}, "m", {1}, 'l');
  const SieveRun ra = referenceSieve(dots, a);
  EXPECT_TRUE(ra.failed);
  EXPECT_EQ(ra.error, "Out of space for list of adjacent regions");
  EXPECT_EQ(coreSieve(dots, a), ra);
}

// ---- worked examples ----------------------------------------------------------

TEST_P(PlanarSieveCore, CentreMaximumGivesOneGranuleRecord) {
  std::vector<std::uint8_t> img(25, 100);
  img[12] = 200;
  const SieveRun r = coreSieve(img, params(5, 5, {1}, "o", {1}, 'g'));
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].granuleCount, 1);
  // Area, change and level, then (the full record) absorbed area, ratio
  // and root, then the members.
  const std::vector<std::int32_t> record =
      host32() ? std::vector<std::int32_t>{1, 100, 200, 12} : std::vector<std::int32_t>{1, 100, 200, 24, 2400, 12, 12};
  EXPECT_EQ(r.outputs[0].granules, record);
  const SieveRun l = coreSieve(img, params(5, 5, {1}, "o", {1}, 'l'));
  EXPECT_EQ(l.outputs[0].image, std::vector<std::uint8_t>(25, 100));
}

TEST_P(PlanarSieveCore, RegionLevelPassOverFiveNineFive) {
  if (host32()) {
    // Three pixels give lists of no usable entry.
    EXPECT_EQ(coreSieve({5, 9, 5}, params(1, 3, {1}, "m", {1}, 'g')).error, "Out of space for list of minima");
    return;
  }
  // Mesh 1 with a 'g' slot: no pre-pass, so the regions are merged. The first
  // minimum is raised to 9 and absorbs the maximum; the maximum's entry is then
  // stale; the second minimum joins the same region.
  const SieveRun g = coreSieve({5, 9, 5}, params(1, 3, {1}, "m", {1}, 'g'));
  ASSERT_FALSE(g.failed) << g.error;
  EXPECT_EQ(g.outputs[0].granuleCount, 2);
  EXPECT_EQ(g.outputs[0].granules, (std::vector<std::int32_t>{1, -4, 5, 1, 100, 0, 0,  //
                                                              1, -4, 5, 2, 200, 2, 2}));
  // The same at the region level without recording ('v' dump).
  const SieveRun v = coreSieve({5, 9, 5}, params(1, 3, {0, 1}, "mm", {0, 1}, 'v'));
  ASSERT_FALSE(v.failed);
  const StepOutput& d = v.outputs[0];
  EXPECT_EQ(d.root, (std::vector<std::int32_t>{2, 2, -3})) << "element 2 became the root of all";
  EXPECT_EQ(d.value, (std::vector<std::uint8_t>{9, 9, 9}));
}

TEST_P(PlanarSieveCore, ConstantImageDump) {
  if (!g_rules->areaMemory) GTEST_SKIP() << "no region-state dump under these rules";
  const SieveRun v = coreSieve(std::vector<std::uint8_t>(6, 7), params(2, 3, {0}, "m", {1}, 'v'));
  ASSERT_FALSE(v.failed);
  const StepOutput& d = v.outputs[0];
  EXPECT_EQ(d.value, (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 0}));
  EXPECT_EQ(d.flags, std::vector<std::uint8_t>(6, 0));
  EXPECT_EQ(d.root, (std::vector<std::int32_t>{-6, 0, 0, 0, 0, 0}));
  EXPECT_EQ(d.next, (std::vector<std::int32_t>{1, 2, 3, 4, 5, -1}));
  // Members that never joined the boundary list keep their packed coordinates.
  EXPECT_EQ(d.boundary, (std::vector<std::int32_t>{-1, 4097, 2, 4098, 3, 4099}));
}

TEST_P(PlanarSieveCore, TwoPixelImageBecomesFlat) {
  for (const char* f : {"m", "M", "N"}) {
    const SieveRun l = coreSieve({3, 7}, params(1, 2, {1}, f, {1}, 'l'));
    ASSERT_EQ(l.outputs.size(), 1u);
    EXPECT_EQ(l.outputs[0].image[0], l.outputs[0].image[1]) << f;
    // Without the pre-pass too (mesh 0 first), where the lists can hold
    // its two extrema.
    const SieveRun r = coreSieve({3, 7}, params(1, 2, {0, 1}, std::string(2, f[0]), {0, 1}, 'l'));
    if (host32()) {
      EXPECT_EQ(r.error, "Out of space for list of minima");
    } else {
      EXPECT_EQ(r.outputs[0].image[0], r.outputs[0].image[1]) << f;
    }
  }
}

TEST_P(PlanarSieveCore, EmptyImageGivesEmptyOutputs) {
  for (char type : {'l', 'b', 'f', 'e', 'g', dumpType()}) {
    for (auto [M, N] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{3, 0}}) {
      const SieveRun r = coreSieve({}, params(M, N, {4, 9}, "mo", {1, 1}, type));
      ASSERT_FALSE(r.failed) << r.error;
      ASSERT_EQ(r.outputs.size(), 2u);
      EXPECT_TRUE(r.outputs[1].image.empty() && r.outputs[1].difference.empty() && r.outputs[1].root.empty());
      EXPECT_EQ(r.outputs[1].granuleCount, 0);
    }
  }
}

// Images this large are filled by ranges on several threads; the dump of
// the same steps reads the table on one. Calls fn(kind, image, first,
// second) with the runs of the output types `first` and `second` of the
// steps [3 40 400] 'moc', a slot each, on noise and on ramps.
template <class Fn>
void largeImageRuns(char first, char second, Fn&& fn) {
  const std::int32_t M = 1024, N = 520;
  std::mt19937 rng(7);
  for (int kind : {0, 3}) {
    const auto image = generate(rng, M, N, kind);
    SieveRun runs[2];
    for (int k = 0; k < 2; ++k) {
      runs[k] = coreSieve(image, params(M, N, {3, 40, 400}, "moc", {1, 2, 3}, k == 0 ? first : second));
      ASSERT_FALSE(runs[k].failed) << runs[k].error;
      ASSERT_EQ(runs[k].outputs.size(), 3u);
    }
    fn(kind, image, runs[0], runs[1]);
  }
}

TEST_P(PlanarSieveCore, SievedImagesOfLargeImagesAreTheDumpsRegionValues) {
  if (!g_rules->areaMemory) GTEST_SKIP() << "no region-state dump under these rules";
  largeImageRuns('v', 'l',
                 [](int kind, const std::vector<std::uint8_t>& image, const SieveRun& dump, const SieveRun& sieved) {
                   for (std::size_t i = 0; i < 3; ++i) {
                     const StepOutput& d = dump.outputs[i];
                     const std::vector<std::uint8_t>& l = sieved.outputs[i].image;
                     for (std::size_t e = 0; e < image.size(); ++e) {
                       const std::int32_t root = d.root[e] >= 0 ? d.root[e] : static_cast<std::int32_t>(e);
                       ASSERT_EQ(l[e], d.value[static_cast<std::size_t>(root)])
                           << "kind " << kind << " step " << i << " element " << e;
                     }
                   }
                 });
}

TEST_P(PlanarSieveCore, BandPassOfLargeImagesIsThePreviousMinusTheSievedImage) {
  largeImageRuns('l', 'b',
                 [](int kind, const std::vector<std::uint8_t>& image, const SieveRun& sieved, const SieveRun& bands) {
                   std::vector<std::uint8_t> previous = image;
                   for (std::size_t i = 0; i < 3; ++i) {
                     const std::vector<std::int16_t>& b = bands.outputs[i].difference;
                     const std::vector<std::uint8_t>& now = sieved.outputs[i].image;
                     for (std::size_t e = 0; e < image.size(); ++e) {
                       ASSERT_EQ(b[e], previous[e] - now[e]) << "kind " << kind << " step " << i << " element " << e;
                     }
                     previous = now;
                   }
                 });
}

TEST_P(PlanarSieveCore, ThreadsDoNotChangeTheResults) {
  // Large images are scanned and read back by ranges on several threads:
  // every output, the whole region-state dump and the granule records
  // included, is that of one thread.
  const std::int32_t M = 512, N = 520;
  std::mt19937 rng(11);
  int compared = 0;
  // Noise, two values (flat zones across the ranges' borders), ramps.
  for (int kind : {0, 2, 3}) {
    const auto image = generate(rng, M, N, kind);
    for (char type : {dumpType(), 'g'}) {
      for (int conn : {4, 8}) {
        SieveParams s = params(M, N, {0, 2, 25}, "moc", {0, 1, 2}, type, conn, 0.3);
        const SieveRun many = coreSieve(image, s);
        s.maxThreads = 1;
        const SieveRun one = coreSieve(image, s);
        ASSERT_EQ(many.failed, one.failed) << many.error << " / " << one.error;
        ASSERT_TRUE(many == one) << "kind " << kind << " type " << type << " conn " << conn;
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 12);
}

TEST_P(PlanarSieveCore, FullBucketFailsTheSameOnThreads) {
  // A background with more neighbouring regions than a bucket holds: the
  // scan on threads fails with the message of one thread.
  const std::int32_t M = 512, N = 520;
  std::vector<std::uint8_t> dots(static_cast<std::size_t>(M) * N, 100);
  for (std::int32_t c = 1; c < N; c += 2) {
    for (std::int32_t r = 1; r < M; r += 2) dots[r + static_cast<std::size_t>(M) * c] = 50;
  }
  SieveParams s = params(M, N, {0}, "m", {1}, 'l');
  const SieveRun many = coreSieve(dots, s);
  s.maxThreads = 1;
  const SieveRun one = coreSieve(dots, s);
  EXPECT_TRUE(many.failed);
  EXPECT_EQ(many.error, "Out of space for list of adjacent regions");
  EXPECT_EQ(many, one);
}

TEST_P(PlanarSieveCore, PrepassInStripesIsThePrepassInElementOrder) {
  // Wide images are pre-passed in stripes of columns on several threads;
  // a change at a stripe's border runs on into the next stripe.
  const std::int32_t M = 64, N = 16384;  // several stripes where there are several processors
  std::mt19937 rng(5);
  for (int kind : {0, 1, 5}) {
    const auto image = generate(rng, M, N, kind);
    for (Filter code : {Filter::both, Filter::open, Filter::close}) {
      for (bool conn8 : {false, true}) {
        std::vector<std::uint8_t> striped = image, serial = image;
        pixelPrepass(striped.data(), M, N, conn8, code, 0);
        pixelPrepass(serial.data(), M, N, conn8, code, 1);
        ASSERT_TRUE(striped == serial) << "kind " << kind << " code " << static_cast<char>(code) << " conn8 " << conn8;
      }
    }
  }
  // A staircase whose every column changes because the one before did.
  std::vector<std::uint8_t> stairs(static_cast<std::size_t>(M) * N);
  for (std::int32_t c = 0; c < N; ++c) {
    for (std::int32_t r = 0; r < M; ++r)
      stairs[r + static_cast<std::size_t>(M) * c] = static_cast<std::uint8_t>((r + c) % 3 == 0 ? 200 : 100 + (c & 1));
  }
  for (Filter code : {Filter::both, Filter::open}) {
    std::vector<std::uint8_t> striped = stairs, serial = stairs;
    pixelPrepass(striped.data(), M, N, true, code, 0);
    pixelPrepass(serial.data(), M, N, true, code, 1);
    ASSERT_TRUE(striped == serial) << "stairs, code " << static_cast<char>(code);
  }
}

TEST_P(PlanarSieveCore, FlatteningInStripesIsTheFloodedFlattening) {
  // Wide difference images are flattened in stripes of columns on several
  // threads; one thread floods each component in turn.
  const std::int32_t M = 64, N = 16384;
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> value(-3, 3), coin(0, 3);
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<std::int16_t> d(static_cast<std::size_t>(M) * N);
    for (std::int32_t c = 0; c < N; ++c) {
      for (std::int32_t r = 0; r < M; ++r) {
        int v = value(rng);
        if (kind == 1) v = coin(rng) ? 0 : v;                             // sparse granules
        if (kind == 2) v = ((r / 8 + c / 8) % 3) - 1 + (coin(rng) == 0);  // long same-sign bands
        d[r + static_cast<std::size_t>(M) * c] = static_cast<std::int16_t>(v);
      }
    }
    for (bool outlines : {false, true}) {
      for (bool conn8 : {false, true}) {
        std::vector<std::int16_t> striped = d, flooded = d;
        flattenGranules(striped.data(), M, N, conn8, outlines, 0);
        flattenGranules(flooded.data(), M, N, conn8, outlines, 1);
        ASSERT_TRUE(striped == flooded) << "kind " << kind << " outlines " << outlines << " conn8 " << conn8;
      }
    }
  }
}

// ---- what the module for 32-bit hosts does differently ---------------------

TEST_P(PlanarSieveCore, LargerNeighbourTakesTheRootOver) {
  // [9 5 5 5 0]: the maximum 9 (element 0, area 1) is lowered into the
  // three 5s. On the 32-bit host the larger region of 5s keeps its root
  // (element 1), the maximum's members go in right after it, and the list
  // entry follows to element 1; the next step's record lists the members
  // from there. Elsewhere element 0 stays the root.
  const SieveRun r = coreSieve({9, 5, 5, 5, 0}, params(1, 5, {1, 4}, "oo", {1, 2}, 'g'));
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.outputs.size(), 2u);
  EXPECT_EQ(r.outputs[1].granuleCount, 1) << "the merged maximum stays listed";
  if (host32()) {
    EXPECT_EQ(r.outputs[0].granules, (std::vector<std::int32_t>{1, 4, 9, 0}));
    EXPECT_EQ(r.outputs[1].granules, (std::vector<std::int32_t>{4, 5, 5, 1, 0, 2, 3}));
  } else {
    EXPECT_EQ(r.outputs[0].granules, (std::vector<std::int32_t>{1, 4, 9, 3, 300, 0, 0}));
    EXPECT_EQ(r.outputs[1].granules, (std::vector<std::int32_t>{4, 5, 5, 1, 25, 0, 0, 1, 2, 3}));
  }
  EXPECT_EQ(r, referenceSieve({9, 5, 5, 5, 0}, params(1, 5, {1, 4}, "oo", {1, 2}, 'g')));
}

TEST_P(PlanarSieveCore, ExtremumListsRunOutOnePastTheirCapacity) {
  if (!host32()) GTEST_SKIP() << "M*N - 1 entries: more than an image can have extrema";
  // A 10 x 10 background of 100 (one region, through its even rows) with
  // single-pixel dots at odd rows and columns and at the corner (0, 0):
  // M*N/4 = 25 dots fit in a list, the 26th is one too many. Mesh 0 first,
  // so no pre-pass removes the dots.
  const std::int32_t M = 10, N = 10;
  std::vector<std::int32_t> spots;
  for (std::int32_t c = 1; c < N; c += 2) {
    for (std::int32_t r = 1; r < M; r += 2) spots.push_back(r + M * c);
  }
  spots.push_back(0);
  for (const auto& [dot, message] : {std::pair{std::uint8_t{0}, "Out of space for list of minima"},
                                     std::pair{std::uint8_t{255}, "Out of space for list of maxima"}}) {
    for (std::size_t count : {std::size_t{25}, std::size_t{26}}) {
      std::vector<std::uint8_t> img(static_cast<std::size_t>(M) * N, 100);
      for (std::size_t i = 0; i < count; ++i) img[static_cast<std::size_t>(spots[i])] = dot;
      const SieveRun run = coreSieve(img, params(M, N, {0, 1}, "mm", {0, 1}, 'l'));
      EXPECT_EQ(run.error, count == 25 ? "" : message) << count << " dots of " << int{dot};
      EXPECT_EQ(run, referenceSieve(img, params(M, N, {0, 1}, "mm", {0, 1}, 'l')));
    }
  }
}

TEST_P(PlanarSieveCore, GranuleListRunsOutAtItsLastUsableInteger) {
  // A 1 x N ramp closed at meshes up to k writes records of areas 1 to k,
  // each of a header and its members: in the cases that fit they fill the
  // usable part of the list exactly, or end one integer short of it; one
  // integer more fails.
  struct Case {
    std::int32_t N, mesh;
    bool fits;
  };
  const std::vector<Case> cases = host32() ? std::vector<Case>{{26, 17, true}, {21, 14, true}, {21, 15, false}}
                                           : std::vector<Case>{{229, 185, true}, {229, 186, false}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> ramp(static_cast<std::size_t>(c.N));
    for (std::int32_t i = 0; i < c.N; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const SieveRun run = coreSieve(ramp, params(1, c.N, {c.mesh}, "c", {1}, 'g'));
    EXPECT_EQ(run.error, c.fits ? "" : "Out of space for list of granules") << c.N << " " << c.mesh;
    if (c.fits) {
      ASSERT_EQ(run.outputs.size(), 1u);
      EXPECT_EQ(run.outputs[0].granuleCount, c.mesh);
    }
  }
}

}  // namespace
}  // namespace winnow::planar::testing
