// SPDX-License-Identifier: BSD-3-Clause
// The line sieve's core: scan lines, the worked cases of single lines, the
// outputs against one another, and the whole sieve against the literal
// reference on many generated calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "winnow/linewinnow/line_sieve.h"
#include "reference_line_sieve.h"
#include "winnow/core.h"

// Bytes the program has asked of operator new so far: what the sieve's
// working storage costs (the tests read differences around a call).
std::atomic<std::size_t> g_newBytes{0};

// (GCC takes the free of a replaced delete for a mismatch with new.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Every plain and array allocation of the program ends here, worker threads' included, hence the
// atomic counter; relaxed order is enough because nothing else is published through it. Frees
// subtract nothing, so a difference of two readings is the total requested between them, not the
// peak. A request for 0 bytes becomes 1, since malloc(0) may return null, which would be taken for
// exhaustion.
void* operator new(std::size_t n) {
  g_newBytes.fetch_add(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n > 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms must free with std::free because the memory comes from malloc above; leaving either
// to another allocator would mix the two.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace winnow::linewinnow;
using Outputs = std::vector<reference::Output>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// With a first number no smaller than the row count a line never leaves its column, so kMax gives
// whole columns for an image of any height.
constexpr Orientation kColumns{kMax, 0};

// The core's outputs of one call, as the gateway makes them: 'g' trimmed
// to its fill count, 's' transformed.
Outputs coreSieve(const std::vector<std::int32_t>& image, std::size_t M, std::size_t N,
                  const std::vector<Stage>& stages, Orientation o, const std::string& kinds, int threads = 0) {
  // Each record points into the buffer of a vector held in outs. Growing outs must therefore move
  // the elements, which keeps their buffers, and outs must not be resized until the sieve is done.
  Outputs outs;
  std::vector<OutputRecord> records(kinds.size());
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const bool g = kinds[k] == 'g';
    // A granule takes three doubles and there is room for one per pixel, plus the leading triple:
    // a 3 x 2 image gets 3 * (6 + 1) = 21 doubles.
    outs.push_back({kinds[k], std::vector<double>(g ? 3 * (M * N + 1) : M * N, 0.0)});
    records[k] = {kinds[k], outs[k].data.data(), 0, outs[k].data.size()};
    if (g) {
      // The first triple is a header of rows, columns and largest mesh. It is written here, not by
      // the sieve, which appends from fill on.
      outs[k].data[0] = double(M);
      outs[k].data[1] = double(N);
      outs[k].data[2] = largestMesh(stages);
      records[k].fill = 3;
    }
  }
  // Trimming and transforming have to wait for this call: fill is final only afterwards, and the
  // step transform needs the complete steps of all lines.
  sieveLines(image.data(), M, N, stages, o, records, threads);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (kinds[k] == 'g') outs[k].data.resize(records[k].fill);
    if (kinds[k] == 's') stepTransform(outs[k].data.data(), M, N);
  }
  return outs;
}

// One line as a column image.
std::vector<double> line(const std::vector<std::int32_t>& x, const std::vector<Stage>& stages, const std::string& kinds,
                         std::size_t output = 0) {
  // A single column with kColumns makes x exactly one scan line. The output index counts from 0,
  // whereas a stage's output number counts from 1, with 0 for none.
  return coreSieve(x, x.size(), 1, stages, kColumns, kinds)[output].data;
}

using V = std::vector<double>;

// ---- scan lines ------------------------------------------------------------------

TEST(LineSieveScan, LinesAreTheDescribedOnesAndCoverEachPixelAtMostOnce) {
  // Pairs with a zero or negative part are included on purpose: they may leave pixels without a
  // line, yet must never visit one twice.
  const std::vector<Orientation> orientations = {{kMax, 0}, {1, 1}, {3, 2},  {2, 3},  {1, 2}, {2, 1},   {5, 5},
                                                 {0, 1},    {1, 0}, {-4, 2}, {3, -1}, {0, 7}, {2, kMax}};
  for (std::size_t M = 1; M <= 9; ++M) {
    for (std::size_t N = 1; N <= 8; ++N) {
      for (Orientation o : orientations) {
        const std::string what =
            std::to_string(M) + "x" + std::to_string(N) + " [" + std::to_string(o.a) + " " + std::to_string(o.b) + "]";
        std::vector<int> covered(M * N, 0);
        std::vector<std::size_t> px(M);
        // M + N - 1 line numbers are tried: for 3 x 2 they are -2, -1, 0 and 1. Some may hold no
        // pixel, in which case n is 0.
        for (std::int64_t L = 1 - std::int64_t(M); L < std::int64_t(N); ++L) {
          // A line goes down one row per pixel, so it has at most M pixels and a buffer of M
          // entries suffices. Only the first n are valid; the rest are left from earlier lines.
          const std::size_t n = scanLine(L, o, M, N, px.data());
          const std::vector<std::size_t> got(px.begin(), px.begin() + n);
          ASSERT_EQ(got, reference::scanLine(L, o, M, N)) << what << " line " << L;
          for (std::size_t k = 0; k < n; ++k) {
            ++covered[got[k]];
            if (k > 0) {
              // Pixels are stored column by column, so the index modulo M is the row, whatever
              // column the line has moved to.
              EXPECT_EQ(got[k] % M, got[k - 1] % M + 1) << what << ": one row down per pixel";
            }
          }
        }
        // Full coverage is asked for only when lines stay in their column (a at least M) or both
        // parts are positive. The pair [1 0] thus counts as complete for M = 1 but not for M = 2,
        // where only the upper bound of one visit is checked.
        const bool complete = o.a >= std::int32_t(M) || (o.a >= 1 && o.b >= 1);
        for (std::size_t p = 0; p < M * N; ++p) {
          EXPECT_LE(covered[p], 1) << what << " pixel " << p;
          if (complete) {
            EXPECT_EQ(covered[p], 1) << what << " pixel " << p;
          }
        }
      }
    }
  }
}

// The cost shows as running time: there are 10^6 line numbers, and walking all 10^6 rows for each
// would take 10^12 steps.
TEST(LineSieveScan, AStaircaseOnATallNarrowImageCostsOnlyItsPixels) {
  // 10^6 rows, one column: almost every line misses the column; found at once.
  const std::size_t M = 1000000;
  std::vector<std::size_t> px(M);
  std::size_t total = 0;
  for (std::int64_t L = 1 - std::int64_t(M); L < 1; ++L) total += scanLine(L, {3, 2}, M, 1, px.data());
  // With a single column, covering each pixel once means the line lengths add up to exactly M.
  EXPECT_EQ(total, M);
  EXPECT_EQ(scanLine(0, {3, 2}, M, 1, px.data()), 3u);
  EXPECT_EQ(scanLine(-1, {3, 2}, M, 1, px.data()), 2u);
  EXPECT_EQ(px[0], 3u);
}

// ---- single lines: the worked cases ------------------------------------------------

TEST(LineSieveLine, WorkedCases) {
  // The last case shows the order of merging. In 0 3 3 0 1 0 the single 0 at pixel 4 goes first,
  // to its nearer neighbour 1: amplitude -1, steps -1 at pixel 4 and +1 at pixel 5. Then 3 3 drops
  // to 1: +2 at pixel 2, -2 at pixel 4. The steps 0 2 0 -3 1 0 summed pairwise give 2 2 -3 -2 1 0,
  // and the absolute values are the expected 2 2 3 2 1 0.
  struct Case {
    const char* what;
    std::vector<std::int32_t> x;
    // Each stage is mesh, polarity, bias, output, and works on what the stages before it left. A
    // stage with output 0 still merges but records nothing: with mesh 3 to output 0 and then mesh
    // 2 to output 1, the list holds its header alone.
    std::vector<Stage> stages;
    std::string kinds;
    std::size_t output;
    // For 'g', three header numbers come first, then first pixel (counted from 1), length and
    // amplitude per granule. In 8 1 3 6 2 6 2 3 7 the run of two 6s at pixel 6 precedes the run of
    // three 7s at pixel 2, since shorter runs are merged first.
    V expected;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"0 5 0 bias 0 sweeps the maximum", {0, 5, 0}, {{1, 0, 0, 1}}, "l", 0, {0, 0, 0}},
      {"0 5 0 bias 1 sweeps the maximum", {0, 5, 0}, {{1, 0, 1, 1}}, "l", 0, {0, 0, 0}},
      {"0 5 0 bias -1 keeps it", {0, 5, 0}, {{1, 0, -1, 1}}, "l", 0, {0, 5, 0}},
      {"0 5 0 'b' polarity 0", {0, 5, 0}, {{1, 0, 0, 1}}, "b", 0, {0, 5, 0}},
      {"0 5 0 'b' polarity 1", {0, 5, 0}, {{1, 1, 1, 1}}, "b", 0, {0, 5, 0}},
      {"0 5 0 'b' polarity -1 records nothing", {0, 5, 0}, {{1, -1, 0, 1}}, "b", 0, {0, 0, 0}},
      {"sweep adds to 'e' once", {0, 5, 0}, {{1, 0, 0, 1}}, "e", 0, {0, 5, 0}},
      {"merge pass adds to 'e' twice", {0, 5, 0}, {{1, 0, -1, 0}, {1, 0, 1, 1}}, "e", 0, {0, 10, 0}},
      {"0 -5 0 bias -1", {0, -5, 0}, {{1, 0, -1, 1}}, "b", 0, {0, -5, 0}},
      {"1 3 1 3 1 bias 1 cascades", {1, 3, 1, 3, 1}, {{1, 0, 1, 1}}, "l", 0, {1, 1, 1, 1, 1}},
      {"1 3 1 3 1 bias 1 granules", {1, 3, 1, 3, 1}, {{1, 0, 1, 1}}, "g", 0, {5, 1, 1, 2, 1, 2, 4, 1, 2}},
      {"9 0 0 keeps its end", {9, 0, 0}, {{kMax, 0, 0, 1}}, "l", 0, {9, 0, 0}},
      {"constant line", {4, 4, 4, 4}, {{1, 0, 0, 1}, {kMax, 0, 0, 1}}, "l", 0, {4, 4, 4, 4}},
      {"constant line, no granule", {4, 4, 4, 4}, {{kMax, 0, 0, 1}}, "g", 0, {4, 1, double(kMax)}},
      {"mesh 3 then 2: second stage merges nothing", {0, 7, 7, 7, 0, 6, 6, 0},
       {{3, 0, 1, 0}, {2, 0, 1, 1}}, "g", 0, {8, 1, 3}},
      {"mesh 3 then 2, first stage's granules", {0, 7, 7, 7, 0, 6, 6, 0},
       {{3, 0, 1, 1}, {2, 0, 1, 0}}, "g", 0, {8, 1, 3, 6, 2, 6, 2, 3, 7}},
      {"maxima first, then minima", {5, 0, 0, 9, 9, 9, 1, 5}, {{3, 0, 1, 1}, {3, 0, -1, 1}}, "l", 0,
       {5, 1, 1, 1, 1, 1, 1, 5}},
      {"a plateau merges to its nearer neighbour", {0, 4, 4, 1}, {{2, 0, 0, 1}}, "l", 0, {0, 1, 1, 1}},
      {"truncated values as they are", {3, 2, 1}, {{kMax, 0, 0, 1}}, "l", 0, {3, 2, 1}},
      {"steps, single pixel", {0, 5, 0}, {{1, 0, 0, 1}}, "s", 0, {5, 0, 5}},
      {"steps, two granules", {0, 3, 3, 0, 1, 0}, {{2, 0, 0, 1}}, "s", 0, {2, 2, 3, 2, 1, 0}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(line(c.x, c.stages, c.kinds, c.output), c.expected) << c.what;
}

// No run can outgrow a mesh of kMax, so the sieve has to stop because no extremum is left, not
// because the mesh is reached.
TEST(LineSieveLine, AMeshOfTheLargestValueEnds) {
  std::mt19937 rng(5);
  std::vector<std::int32_t> x(500);
  for (auto& v : x) v = static_cast<std::int32_t>(rng() % 50);
  const V l = line(x, {{kMax, 0, 1, 1}, {kMax, 0, -1, 1}, {kMax, 0, 0, 1}}, "l");
  // The two end pixels are left out, as runs touching an end of the line are not merged and may
  // stay higher or lower than their neighbour.
  for (std::size_t k = 1; k + 1 < l.size(); ++k)  // nothing extremal is left
    EXPECT_FALSE((l[k] > l[k - 1] && l[k] > l[k + 1]) || (l[k] < l[k - 1] && l[k] < l[k + 1]));
}

// The difference between the extreme values is 2^32 - 1 = 4294967295, which does not fit in 32
// bits, so amplitudes must be formed in a wider type; a double holds it exactly. A minimum gives a
// negative amplitude.
TEST(LineSieveLine, ExtremeValuesKeepTheirAmplitudes) {
  const std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(line({lo, kMax, lo}, {{1, 0, 0, 1}}, "b"), (V{0, 4294967295.0, 0}));
  EXPECT_EQ(line({kMax, lo, lo, kMax}, {{2, 0, 0, 1}}, "g"), (V{4, 1, 2, 2, 2, -4294967295.0}));
}

// ---- the outputs against one another ----------------------------------------------------

std::vector<std::int32_t> randomImage(std::mt19937& rng, std::size_t n, int levels) {
  // Values run from -(levels / 3) to levels - 1 - levels / 3, for example -4 to 7 for 12 levels,
  // so both signs occur. The distribution's algorithm is up to the standard library, so a seed may
  // give other images on another one.
  std::vector<std::int32_t> x(n);
  std::uniform_int_distribution<int> d(0, levels - 1);
  for (auto& v : x) v = d(rng) - levels / 3;
  return x;
}

TEST(LineSieveOutputs, BandPassIsWhatTheStageRemovedAndGranulesRebuildIt) {
  std::mt19937 rng(11);
  // Only orientations that put each pixel on exactly one line are used; otherwise the search below
  // could miss a granule's first pixel.
  const std::vector<Orientation> covering = {kColumns, {1, 1}, {3, 2}, {1, 4}};
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t M = 1 + rng() % 12, N = 1 + rng() % 6;
    const auto x = randomImage(rng, M * N, 2 + static_cast<int>(rng() % 12));
    const Orientation o = covering[rng() % covering.size()];
    // The mesh runs from 1 to M + 1, thus past the longest possible line, where every mergeable
    // run goes.
    const std::int32_t mesh = 1 + static_cast<std::int32_t>(rng() % (M + 1)),
                       bias = static_cast<std::int32_t>(rng() % 3) - 1;
    // 'l' and 'g' of the same stage come from a second stage of mesh 1 and
    // the same bias, which merges nothing more.
    const Outputs out = coreSieve(x, M, N, {{mesh, 0, bias, 1}, {1, 0, bias, 2}, {1, 0, bias, 3}}, o, "blg");
    std::vector<double> rebuilt(M * N, 0.0);
    const V& g = out[2].data;
    ASSERT_EQ(g.size() % 3, 0u);
    ASSERT_EQ(g.size() / 3 - 1, 0u);  // the second stage records nothing
    // The granules of the first stage need a call of their own, because in the call above that
    // stage writes to 'b' and the list belongs to the third stage.
    const Outputs gl = coreSieve(x, M, N, {{mesh, 0, bias, 1}}, o, "g");
    const V& granules = gl[0].data;
    // Counting starts at 3 to skip the header triple.
    for (std::size_t c = 3; c < granules.size(); c += 3) {
      // Granules lie along one line: find its pixels from the first one.
      const auto first = static_cast<std::size_t>(granules[c]) - 1;
      // A granule lists only its first pixel and length. On a staircase its pixels are not
      // adjacent in memory, so they are taken from the line that contains the first one.
      std::vector<std::size_t> px(M);
      for (std::int64_t L = 1 - std::int64_t(M); L < std::int64_t(N); ++L) {
        const std::size_t n = scanLine(L, o, M, N, px.data());
        for (std::size_t k = 0; k < n; ++k)
          if (px[k] == first)
            for (std::size_t j = 0; j < static_cast<std::size_t>(granules[c + 1]); ++j)
              rebuilt[px[k + j]] += granules[c + 2];
      }
    }
    // All values are whole numbers small enough for exact doubles, so input minus low-pass,
    // band-pass and the sum of granules can be compared for equality without a tolerance.
    for (std::size_t p = 0; p < M * N; ++p) {
      EXPECT_EQ(out[0].data[p], x[p] - out[1].data[p]) << "trial " << trial << " pixel " << p;
      EXPECT_EQ(rebuilt[p], out[0].data[p]) << "trial " << trial << " pixel " << p;
    }
  }
}

TEST(LineSieveOutputs, StepsFollowTheirDefinition) {
  // Granule steps placed by hand, then summed pairwise down the columns,
  // weighted 1 2 1 along the rows, absolute values.
  // Columns of two pixels hold no extremum.
  const std::vector<std::int32_t> x = {0, 0, 4, 0, 0, 0};
  EXPECT_EQ(coreSieve(x, 2, 3, {{1, 0, 0, 1}}, kColumns, "s")[0].data, V(6, 0.0));
  // 3 x 3, a maximum of 5 in the middle of column 1 and a minimum of -2 in column 2.
  const std::vector<std::int32_t> y = {0, 0, 0, 1, 6, 1, 0, -2, 0};
  // steps before the transform: column 1: [0 5 -5], column 2: [0 -2 2]
  // down the columns: column 1: [5 0 -5], column 2: [-2 0 2]
  // along the rows (only column 1 changes): 2*[5 0 -5] + [0 0 0] + [-2 0 2] = [8 0 -8]
  EXPECT_EQ(coreSieve(y, 3, 3, {{1, 0, 0, 1}}, kColumns, "s")[0].data, (V{0, 0, 0, 8, 0, 8, 2, 0, 2}));
  // One row: taken as one column.
  double row[4] = {1, -3, 2, 5};
  // The sums are 1 - 3 = -2, -3 + 2 = -1 and 2 + 5 = 7; the last value has no successor and stays
  // 5. Absolute values follow.
  stepTransform(row, 1, 4);
  EXPECT_EQ(V(row, row + 4), (V{2, 1, 7, 5}));
}

// ---- against the literal reference ----------------------------------------------------------

TEST(LineSieveReference, GeneratedCallsGiveTheReferenceOutputs) {
  std::mt19937 rng(2026);
  const std::string letters = "lbegs";
  const std::vector<Orientation> orientations = {kColumns, {1, 1}, {3, 2}, {2, 5}, {1, 3}, {0, 2}, {4, 0}, {-1, 1}};
  std::size_t granules = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    // Every tenth trial may have up to 80 rows, the others up to 20, so longer lines are met
    // without slowing all the trials.
    const std::size_t M = 1 + rng() % (trial % 10 == 0 ? 80 : 20), N = 1 + rng() % 8;
    // Every third trial has just 2 to 5 levels, which makes long plateaus and many equal
    // neighbours; the others have up to 41.
    const int levels = 2 + static_cast<int>(rng() % (trial % 3 == 0 ? 4 : 40));
    const auto x = randomImage(rng, M * N, levels);
    std::string kinds;
    const std::size_t K = 1 + rng() % 4;
    for (std::size_t k = 0; k < K; ++k) kinds += letters[rng() % letters.size()];
    std::vector<Stage> stages(1 + rng() % 4);
    std::int32_t mesh = 0;
    // Usually the mesh grows by 1 to 4 from stage to stage; one time in four it is drawn afresh
    // and may shrink. The sum is formed in 64 bits because the previous mesh may be kMax, and is
    // then cut back to kMax.
    for (Stage& s : stages) {
      const std::int64_t next =
          rng() % 4 == 0 ? static_cast<std::int64_t>(1 + rng() % (M + 2)) : std::int64_t{mesh} + 1 + rng() % 4;
      mesh = rng() % 20 == 0 ? kMax : static_cast<std::int32_t>(std::min<std::int64_t>(next, kMax));
      // Output numbers from 0 to K are drawn independently, so stages may record nothing or share
      // an output.
      s = {mesh, static_cast<std::int32_t>(rng() % 3) - 1, static_cast<std::int32_t>(rng() % 3) - 1,
           static_cast<std::int32_t>(rng() % (K + 1))};
    }
    const Orientation o = orientations[rng() % orientations.size()];
    const Outputs got = coreSieve(x, M, N, stages, o, kinds);
    const Outputs want = reference::sieve(x, M, N, stages, o, std::vector<char>(kinds.begin(), kinds.end()));
    for (std::size_t k = 0; k < K; ++k) {
      ASSERT_EQ(got[k].data, want[k].data) << "trial " << trial << " output " << k << " '" << kinds[k] << "'";
      if (kinds[k] == 'g') granules += got[k].data.size() / 3 - 1;
    }
  }
  EXPECT_GT(granules, 5000u);  // the calls do sieve
}

TEST(LineSieveThreads, OutputsDoNotDependOnTheThreadCount) {
  std::mt19937 rng(99);
  const std::size_t M = 700, N = 900;
  const auto x = randomImage(rng, M * N, 30);
  // The meshes go up and down, and the last stage writes to output 1 as the first does, so sharing
  // an output is tested across threads too.
  const std::vector<Stage> stages = {{1, 0, 0, 1},   {6, 1, 1, 2}, {40, -1, -1, 3},
                                     {700, 0, 0, 4}, {3, 0, 0, 5}, {9, 0, 0, 1}};
  for (Orientation o : {kColumns, Orientation{3, 2}}) {
    std::vector<Outputs> results;
    for (int threads : {1, 3, 0}) {
      std::vector<std::vector<double>> arrays;
      std::vector<OutputRecord> records;
      for (char k : std::string("lbegs")) {
        // The records keep pointers into these vectors; growing arrays moves the inner vectors,
        // which leaves their buffers in place.
        arrays.emplace_back(k == 'g' ? 3 * (M * N + 1) : M * N, 0.0);
        records.push_back({k, arrays.back().data(), k == 'g' ? 3u : 0u, arrays.back().size()});
      }
      // The header of 'g' is left at zero and the steps of 's' are not transformed, so the runs
      // are compared on exactly what the sieve wrote.
      sieveLines(x.data(), M, N, stages, o, records, threads);
      arrays[3].resize(records[3].fill);
      Outputs out;
      for (std::size_t k = 0; k < 5; ++k) out.push_back({records[k].kind, arrays[k]});
      results.push_back(out);
    }
    // More than 30000 doubles is about 10000 granules, enough to show a list whose order depends
    // on which thread finished first.
    EXPECT_GT(results[0][3].data.size(), 30000u);
    for (std::size_t r = 1; r < results.size(); ++r)
      for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(results[r][k].data, results[0][k].data) << "output " << k;
  }
}

// Tall, narrow images: whatever the orientation and the thread count, the
// sieve's working storage follows the pixels (not M per line, nor M per
// chunk of lines), and the outputs are those of one thread.
TEST(LineSieveThreads, TallNarrowImagesTakeStorageByTheirPixels) {
  std::mt19937 rng(5);
  // The four stages feed the four outputs of "lbge" one to one, so each kind of record is written
  // in each run.
  const std::vector<Stage> stages = {{5, 0, 0, 1}, {2, 1, 1, 2}, {40, 0, -1, 3}, {3, 0, 0, 4}};
  struct Shape {
    std::size_t M, N;
  };
  for (const Shape sh : {Shape{20000, 1}, Shape{20000, 2}, Shape{6000, 20}, Shape{20, 6000}}) {
    const auto x = randomImage(rng, sh.M * sh.N, 10);
    for (const Orientation o : {Orientation{1, 1}, Orientation{3, 2}, Orientation{1, 0}, kColumns}) {
      const std::string what = std::to_string(sh.M) + " x " + std::to_string(sh.N) + " [" + std::to_string(o.a) + " " +
                               std::to_string(o.b) + "]";
      Outputs one;
      for (int threads : {1, 4, 0}) {
        // The counter covers the whole call, so the outputs made in coreSieve and whatever its
        // threads allocate are part of the difference.
        const std::size_t before = g_newBytes.load();
        Outputs got = coreSieve(x, sh.M, sh.N, stages, o, "lbge", threads);
        // For 20000 x 1 the limit is 4000000 bytes plus 8 MiB, about 12.4 million. An index buffer
        // of M entries for each of the 20000 lines would request 3.2 * 10^9 bytes.
        const std::size_t taken = g_newBytes.load() - before;
        // The outputs themselves take 8 bytes a pixel, 'g' 24; the
        // working storage is some tens of bytes a pixel of the longest
        // line, per chunk.
        EXPECT_LT(taken, 200 * sh.M * sh.N + (std::size_t{8} << 20)) << what << ", threads " << threads;
        // The one-thread run comes first in the list and becomes the baseline; got has been moved
        // from, so the comparison must be skipped.
        if (threads == 1) {
          one = std::move(got);
          continue;
        }
        for (std::size_t k = 0; k < one.size(); ++k) EXPECT_EQ(got[k].data, one[k].data) << what << " output " << k;
      }
    }
  }
}

// ---- reading the arguments ------------------------------------------------------------------

TEST(LineSieveArguments, OptionsAreTruncatedAndCheckedByColumn) {
  // A null error marks a row that must be accepted, with stage holding the truncated values;
  // otherwise stage is not looked at. Rows bad in several columns pin the order of the checks: 0 5
  // 5 5 must report the mesh.
  struct Case {
    std::vector<double> row;  // mesh, polarity, bias, outputs
    const char* error;
    Stage stage;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {{1.9, 1.5, -1.7, 2.9}, nullptr, {1, 1, -1, 2}},
      {{0.9, 0, 0, 0}, "Invalid mesh parameter", {}},
      {{kNaN, 0, 0, 0}, "Invalid mesh parameter", {}},
      {{-kInf, 0, 0, 0}, "Invalid mesh parameter", {}},
      {{kInf, 0, 0, 0}, nullptr, {kMax, 0, 0, 0}},
      {{1e12, 0, 0, 0}, nullptr, {kMax, 0, 0, 0}},
      {{2147483647, -0.9, 0, -0.5}, nullptr, {kMax, 0, 0, 0}},
      {{1, 2, 0, 0}, "Invalid polarity parameter", {}},
      {{1, kNaN, 0, 0}, "Invalid polarity parameter", {}},
      {{1, -1e300, 0, 0}, "Invalid polarity parameter", {}},
      {{1, 0, kInf, 0}, "Invalid bias parameter", {}},
      {{1, 0, -2, 0}, "Invalid bias parameter", {}},
      {{1, 0, 0, 3}, "Invalid outputs parameter", {}},
      {{1, 0, 0, -1}, "Invalid outputs parameter", {}},
      {{1, 0, 0, kNaN}, "Invalid outputs parameter", {}},
      {{0, 5, 5, 5}, "Invalid mesh parameter", {}},
      {{1, 5, 5, 5}, "Invalid polarity parameter", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    try {
      // Two outputs are declared, so 2.9 passes as 2 and 3 fails. Truncation is towards zero: -0.5
      // passes as 0, while a mesh of 0.9 becomes 0 and fails.
      const auto s = readStages(c.row.data(), 1, 2);
      // Reached only if nothing was thrown, so this fails for a row that should have been refused.
      EXPECT_EQ(c.error, nullptr) << c.row[0];
      EXPECT_EQ(std::vector<std::int32_t>({s[0].mesh, s[0].polarity, s[0].bias, s[0].output}),
                std::vector<std::int32_t>({c.stage.mesh, c.stage.polarity, c.stage.bias, c.stage.output}));
    } catch (const winnow::Error& e) {
      // The null check must stop the test before the text comparison, since a null here means the
      // row was expected to pass.
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // Rows are checked in order: the first bad row's message.
  const std::vector<double> two = {1, 0, 0, 1, 0, 0, 1, 0};  // rows [1 0 0 1] and [0 1 0 0], column-major
  try {
    readStages(two.data(), 2, 1);
    FAIL();
  } catch (const winnow::Error& e) {
    EXPECT_STREQ(e.what(), "Invalid mesh parameter");
  }
}

TEST(LineSieveArguments, OrientationAndImageValues) {
  // Infinite parts are cut to the ends of the 32-bit range instead of being refused, unlike
  // infinite pixels below.
  EXPECT_EQ(readOrientation(kInf, -kInf).a, kMax);
  EXPECT_EQ(readOrientation(kInf, -kInf).b, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(readOrientation(0.5, 2.7).b, 2);
  EXPECT_THROW(readOrientation(kNaN, 1), winnow::Error);
  // The pair truncates to 0 and -3, neither above 0, and is refused, whereas 0.5 with 2.7 becomes
  // 0 and 2 and passes.
  EXPECT_THROW(readOrientation(0.9, -3), winnow::Error);
  // Range is judged after truncation, so -2147483648.9 still becomes the smallest 32-bit value and
  // 2147483647.9 the largest.
  const V ok = {-2147483648.9, 2147483647.9, -0.5, 1.7};
  EXPECT_EQ(readImage(ok.data(), ok.size()),
            (std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), kMax, 0, 1}));
  // The two finite values are the first whole numbers outside the range on either side. The bad
  // value stands second, after a good one, so checking only the first pixel would not pass.
  for (double bad : {kNaN, kInf, -kInf, 2147483648.0, -2147483649.0}) {
    const V v = {1, bad};
    EXPECT_THROW(readImage(v.data(), 2), winnow::Error) << bad;
  }
}

}  // namespace
