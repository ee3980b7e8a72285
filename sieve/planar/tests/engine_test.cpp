// SPDX-License-Identifier: BSD-3-Clause
// The engine at every value type and index width against the byte sieve:
// strictly increasing maps of the image commute with the sieved image,
// affine ones scale the differences and the granule values, wide indices
// change nothing, capacities that grow agree wherever the fixed ones are not
// reached and complete where they run out, NaN is refused and -0 is +0, and
// images beyond the old side limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "winnow/core.h"
#include "winnow/planar/engine.h"

namespace winnow::planar {
namespace {

// One output a step wrote, every number as a double (exact for all the
// values and indices of these tests).
struct Output {
  int slot = 0;
  std::vector<double> image;  // 'l', 'b', 'f', 'e'
  std::int64_t granuleCount = 0;
  std::vector<double> granules;  // records, positions 1 and 2 left out
  std::vector<double> granuleValues;
  std::vector<double> value, flags, root, next, boundary, lastArea;  // 'v'
  bool operator==(const Output&) const = default;
};

struct SieveRun {
  std::string error;  // the error's name, empty when the call succeeded
  std::vector<Output> outputs;
  bool operator==(const SieveRun&) const = default;
};

template <class V, class I>
class Recorder final : public BasicOutputSink<V, I> {
 public:
  using Difference = DifferenceOf<V>;
  explicit Recorder(SieveRun& run) : run_(run) {}
  V* sievedImage(int slot, I rows, I cols) override {
    add(slot);
    values_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), V{});
    return values_.data();
  }
  Difference* differenceImage(int slot, I rows, I cols) override {
    add(slot);
    differences_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), Difference{});
    return differences_.data();
  }
  void granules(int slot, const BasicGranuleView<I>& g) override {
    Output& o = add(slot);
    o.granuleCount = g.count;
    std::size_t pos = 0;
    for (std::int64_t j = 0; j < g.count; ++j) {
      const I* rec = g.data + pos;
      const auto area = static_cast<std::size_t>(rec[0]);
      for (std::size_t k = 0; k < 6 + area; ++k) {
        if (k != 1 && k != 2) o.granules.push_back(static_cast<double>(rec[k]));
      }
      pos += 6 + area;
    }
    o.granuleValues.assign(g.values, g.values + 2 * g.count);
  }
  void regionState(int slot, const BasicRegionStateView<V, I>& v) override {
    Output& o = add(slot);
    for (std::size_t k = 0; k < v.size; ++k) {
      o.value.push_back(static_cast<double>(v.value[k]));
      o.flags.push_back(v.adjacencyFlags[k]);
      o.root.push_back(static_cast<double>(v.root[k]));
      o.next.push_back(static_cast<double>(v.next[k]));
      o.boundary.push_back(static_cast<double>(v.boundary[k]));
      if (v.lastArea) o.lastArea.push_back(v.lastArea[k]);
    }
  }
  // Moves the image written last into its output.
  void finish() {
    if (run_.outputs.empty()) return;
    Output& o = run_.outputs.back();
    if (!values_.empty()) o.image.assign(values_.begin(), values_.end());
    if (!differences_.empty()) o.image.assign(differences_.begin(), differences_.end());
    values_.clear();
    differences_.clear();
  }

 private:
  Output& add(int slot) {
    finish();
    run_.outputs.emplace_back();
    run_.outputs.back().slot = slot;
    return run_.outputs.back();
  }
  SieveRun& run_;
  std::vector<V> values_;
  std::vector<Difference> differences_;
};

template <class V, class I = std::int32_t>
SieveRun sieve(std::vector<V> image, const SieveParams& p) {
  SieveRun run;
  Recorder<V, I> sink(run);
  try {
    runSieve<V, I>(std::move(image), p, sink);
    sink.finish();
  } catch (const Error& e) {
    run.error = e.name();
    run.outputs.clear();
  }
  return run;
}

SieveParams params(std::int64_t M, std::int64_t N, std::vector<std::int64_t> mesh, const std::string& filters,
                   std::vector<std::int32_t> slots, char type, int conn = 4) {
  SieveParams s;
  s.rows = M;
  s.cols = N;
  s.mesh = std::move(mesh);
  for (const char f : filters) s.filter.push_back(*sieve::filterOf(static_cast<char32_t>(f)));
  s.slot = std::move(slots);
  s.type = *sieve::outputTypeOf(static_cast<char32_t>(type));
  s.connectivity = conn;
  return s;
}

// Byte images with few levels, full-range noise, ramps and spots.
std::vector<std::uint8_t> generate(std::mt19937& rng, std::int64_t M, std::int64_t N, int kind) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(M * N));
  std::uniform_int_distribution<int> full(0, 255), few(0, 3);
  for (std::int64_t c = 0; c < N; ++c) {
    for (std::int64_t r = 0; r < M; ++r) {
      int v = 0;
      switch (kind % 4) {
        case 0: v = full(rng); break;
        case 1: v = few(rng) * 60; break;
        case 2: v = static_cast<int>((r * 7 + c * 13 + few(rng)) % 256); break;
        default: v = (r % 3 == 1 && c % 3 == 1) ? full(rng) : 100; break;
      }
      img[static_cast<std::size_t>(r + M * c)] = static_cast<std::uint8_t>(v);
    }
  }
  return img;
}

// A random call on an M x N image: 1 to 3 meshes, any filters, slots on
// every step.
SieveParams randomCall(std::mt19937& rng, std::int64_t M, std::int64_t N, char type) {
  const char codes[] = {'m', 'o', 'c', 'M', 'N'};
  std::uniform_int_distribution<int> count(1, 3), code(0, 4), conn(0, 1);
  std::uniform_int_distribution<std::int64_t> mesh(0, M * N + 2);
  const int L = count(rng);
  std::vector<std::int64_t> meshes;
  std::string filters;
  std::vector<std::int32_t> slots;
  for (int i = 0; i < L; ++i) {
    meshes.push_back(mesh(rng));
    filters += codes[code(rng)];
    slots.push_back(i + 1);
  }
  return params(M, N, meshes, filters, slots, type, conn(rng) ? 8 : 4);
}

template <class T>
std::vector<T> mapped(const std::vector<std::uint8_t>& x, const std::vector<T>& lut) {
  std::vector<T> y(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) y[k] = lut[x[k]];
  return y;
}

// A random strictly increasing map of the bytes into T.
template <class T>
std::vector<T> increasingMap(std::mt19937& rng) {
  std::set<T> levels;
  if constexpr (std::is_integral_v<T>) {
    std::uniform_int_distribution<int> u(0, 65535);
    while (levels.size() < 256) levels.insert(static_cast<T>(u(rng)));
  } else {
    std::normal_distribution<double> g(0.0, 1000.0);
    while (levels.size() < 256) levels.insert(static_cast<T>(g(rng)));
  }
  return {levels.begin(), levels.end()};
}

// The byte sieve's outputs with every value passed through the map: the
// sieved image and the dump's values (elements that never were roots keep
// 0), the granules' old values and changes.
template <class T>
SieveRun mapRun(SieveRun run, const std::vector<T>& lut, char type) {
  const auto f = [&](double v) { return static_cast<double>(lut[static_cast<std::size_t>(v)]); };
  for (Output& o : run.outputs) {
    if (type == 'l') {
      for (double& v : o.image) v = f(v);
    }
    for (std::size_t j = 0; j + 1 < o.granuleValues.size(); j += 2) {
      const double oldValue = o.granuleValues[j + 1];
      const double newValue = oldValue - o.granuleValues[j];
      o.granuleValues[j] = f(oldValue) - f(newValue);
      o.granuleValues[j + 1] = f(oldValue);
    }
    for (double& v : o.value) v = f(v);
  }
  return run;
}

// The dump's value of an element that never was a root is 0 whatever the
// map, and in the byte dump 0 as well, which the map takes to f(0): there
// the typed dump may show 0 for the expected f(0).
void expectSameDump(const SieveRun& typed, const SieveRun& expected, double f0) {
  ASSERT_EQ(typed.error, expected.error);
  ASSERT_EQ(typed.outputs.size(), expected.outputs.size());
  for (std::size_t i = 0; i < typed.outputs.size(); ++i) {
    Output a = typed.outputs[i];
    const Output& b = expected.outputs[i];
    for (std::size_t k = 0; k < a.value.size() && k < b.value.size(); ++k) {
      if (a.value[k] == 0 && b.value[k] == f0) a.value[k] = f0;
    }
    EXPECT_EQ(a, b) << "output " << i;
  }
}

TEST(PlanarEngine, IncreasingMapsCommuteWithTheSieve) {
  std::mt19937 rng(20261231);
  std::uniform_int_distribution<std::int64_t> side(1, 14);
  for (int t = 0; t < 600; ++t) {
    const std::int64_t M = side(rng), N = side(rng);
    const std::vector<std::uint8_t> x = generate(rng, M, N, t);
    const char type = "lgv"[t % 3];
    const SieveParams p = randomCall(rng, M, N, type);
    const SieveRun bytes = sieve<std::uint8_t>(x, p);
    const auto lut16 = increasingMap<std::uint16_t>(rng);
    const auto lutF = increasingMap<float>(rng);
    const SieveRun wide16 = sieve<std::uint16_t>(mapped(x, lut16), p);
    const SieveRun wideF = sieve<float>(mapped(x, lutF), p);
    if (type == 'v') {
      expectSameDump(wide16, mapRun(bytes, lut16, type), lut16[0]);
      expectSameDump(wideF, mapRun(bytes, lutF, type), lutF[0]);
    } else {
      EXPECT_EQ(wide16, mapRun(bytes, lut16, type)) << "case " << t << " uint16";
      EXPECT_EQ(wideF, mapRun(bytes, lutF, type)) << "case " << t << " float";
    }
  }
}

// a*x + b with a > 0: the differences scale by a, the granules' changes by
// a and their levels map alike.
TEST(PlanarEngine, AffineMapsScaleDifferencesAndGranules) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int64_t> side(1, 14);
  struct Map {
    double a, b;
  };
  for (int t = 0; t < 400; ++t) {
    const std::int64_t M = side(rng), N = side(rng);
    const std::vector<std::uint8_t> x = generate(rng, M, N, t);
    const char type = "bfeg"[t % 4];
    const SieveParams p = randomCall(rng, M, N, type);
    const SieveRun bytes = sieve<std::uint8_t>(x, p);
    const auto expect = [&](Map m) {
      SieveRun r = bytes;
      for (Output& o : r.outputs) {
        for (double& v : o.image) v *= m.a;
        for (std::size_t j = 0; j + 1 < o.granuleValues.size(); j += 2) {
          o.granuleValues[j] *= m.a;
          o.granuleValues[j + 1] = m.a * o.granuleValues[j + 1] + m.b;
        }
      }
      return r;
    };
    std::vector<std::uint16_t> x16(x.size());
    std::vector<float> xF(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
      x16[k] = static_cast<std::uint16_t>(256 * x[k] + 3);
      xF[k] = static_cast<float>(x[k]) / 4.0f + 0.5f;
    }
    EXPECT_EQ(sieve<std::uint16_t>(x16, p), expect({256, 3})) << "case " << t;
    EXPECT_EQ(sieve<float>(xF, p), expect({0.25, 0.5})) << "case " << t;
    EXPECT_EQ(sieve<double>(std::vector<double>(x.begin(), x.end()), p), expect({1, 0})) << "case " << t;
  }
}

TEST(PlanarEngine, WideIndicesChangeNothing) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::int64_t> side(1, 20);
  for (int t = 0; t < 300; ++t) {
    const std::int64_t M = side(rng), N = side(rng);
    const std::vector<std::uint8_t> x = generate(rng, M, N, t);
    const SieveParams p = randomCall(rng, M, N, "lbfegv"[t % 6]);
    EXPECT_EQ((sieve<std::uint8_t, std::int64_t>(x, p)), sieve<std::uint8_t>(x, p)) << "case " << t;
    const std::vector<float> xF(x.begin(), x.end());
    EXPECT_EQ((sieve<float, std::int64_t>(xF, p)), sieve<float>(xF, p)) << "case " << t;
  }
}

TEST(PlanarEngine, GrowingCapacitiesAgreeWhereNoFixedOneIsReached) {
  std::mt19937 rng(13);
  std::uniform_int_distribution<std::int64_t> side(1, 20);
  for (int t = 0; t < 300; ++t) {
    const std::int64_t M = side(rng), N = side(rng);
    const std::vector<std::uint8_t> x = generate(rng, M, N, t);
    SieveParams p = randomCall(rng, M, N, "lbfegv"[t % 6]);
    const SieveRun fixed = sieve<std::uint8_t>(x, p);
    p.capacities = Capacities::growing;
    EXPECT_EQ(sieve<std::uint8_t>(x, p), fixed) << "case " << t;
  }
}

// Each fixed table run out on purpose: the growing ones complete.
TEST(PlanarEngine, GrowingCapacitiesCompleteWhereFixedOnesRunOut) {
  // A region meeting thousands of single pixels fills a bucket of the
  // adjacent-region set in the region scan.
  {
    std::vector<std::uint8_t> lattice(256 * 256, 0);
    for (int c = 1; c < 256; c += 2) {
      for (int r = 1; r < 256; r += 2) lattice[static_cast<std::size_t>(r + 256 * c)] = 1;
    }
    SieveParams p = params(256, 256, {0}, "m", {1}, 'l');
    EXPECT_EQ(sieve<std::uint8_t>(lattice, p).error, "outOfAdjacencySpace");
    p.capacities = Capacities::growing;
    const SieveRun grown = sieve<std::uint8_t>(lattice, p);
    ASSERT_EQ(grown.error, "");
    EXPECT_EQ(grown.outputs[0].image, std::vector<double>(lattice.begin(), lattice.end()));
  }
  // A minimum with 1089 single-pixel neighbours of one value: the fixed
  // merge takes 1024 of them, the growing one all.
  {
    std::vector<std::uint8_t> lattice(66 * 66, 0);
    for (int c = 1; c < 66; c += 2) {
      for (int r = 1; r < 66; r += 2) lattice[static_cast<std::size_t>(r + 66 * c)] = 9;
    }
    SieveParams p = params(66, 66, {0, 4356}, "cc", {0, 1}, 'g');
    const SieveRun fixed = sieve<std::uint8_t>(lattice, p);
    p.capacities = Capacities::growing;
    const SieveRun grown = sieve<std::uint8_t>(lattice, p);
    ASSERT_EQ(fixed.error, "");
    ASSERT_EQ(grown.error, "");
    EXPECT_EQ(fixed.outputs[0].granules[1], 1024);  // absorbed area of the first record
    ASSERT_EQ(grown.outputs[0].granuleCount, 1);
    EXPECT_EQ(grown.outputs[0].granules[1], 1089);
  }
  // Granule records of a ramp's growing minimum beyond 80 integers a pixel.
  {
    const std::int64_t n = 400;
    std::vector<std::uint16_t> ramp(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) ramp[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(100 * k);
    SieveParams p = params(1, n, {n - 1}, "c", {1}, 'g');
    EXPECT_EQ(sieve<std::uint16_t>(ramp, p).error, "outOfGranuleSpace");
    p.capacities = Capacities::growing;
    const SieveRun grown = sieve<std::uint16_t>(ramp, p);
    ASSERT_EQ(grown.error, "");
    EXPECT_EQ(grown.outputs[0].granuleCount, n - 1);
    EXPECT_EQ(grown.outputs[0].granuleValues[2 * (n - 2)], -100.0);  // the last raise, by one step
  }
}

TEST(PlanarEngine, NaNIsRefusedAndSignedZerosAreOneValue) {
  const SieveParams p = params(2, 2, {1}, "m", {1}, 'v');
  EXPECT_EQ(sieve<float>({1.0f, NAN, 2.0f, 3.0f}, p).error, "nanValue");
  EXPECT_EQ(sieve<double>({1.0, 2.0, 3.0, -NAN}, p).error, "nanValue");
  const SieveRun zeros = sieve<float>({-0.0f, 0.0f, 0.0f, -0.0f}, params(2, 2, {0}, "m", {1}, 'v'));
  ASSERT_EQ(zeros.error, "");
  EXPECT_EQ(zeros.outputs[0].root[0], -4);  // one region
  const SieveRun image = sieve<double>({-0.0, 5.0, 0.0, -0.0}, params(2, 2, {0}, "m", {1}, 'l'));
  for (const double v : image.outputs[0].image) EXPECT_FALSE(std::signbit(v));
}

// A strip's elements are in the same order whether it lies or stands, and
// its regions have the same neighbours: the outputs other than the dump
// agree. Beyond 4096 columns (and, lying, beyond the packed coordinates'
// 12 bits of column) the strip sieves like its standing form.
TEST(PlanarEngine, LongStripsLyingAndStandingAgree) {
  std::mt19937 rng(17);
  for (const std::int64_t n : {std::int64_t{5000}, std::int64_t{1000000}}) {
    std::vector<std::uint16_t> strip(static_cast<std::size_t>(n));
    std::uniform_int_distribution<int> u(0, 999);
    for (auto& v : strip) v = static_cast<std::uint16_t>(u(rng));
    for (const char type : {'l', 'g'}) {
      for (const int conn : {4, 8}) {
        SieveParams lying = params(1, n, {3, 40}, "mo", {1, 2}, type, conn);
        SieveParams standing = params(n, 1, {3, 40}, "mo", {1, 2}, type, conn);
        lying.capacities = standing.capacities = Capacities::growing;
        const SieveRun a = sieve<std::uint16_t>(strip, lying);
        ASSERT_EQ(a.error, "") << n;
        EXPECT_EQ(a, sieve<std::uint16_t>(strip, standing)) << n << " " << type << " " << conn;
      }
    }
  }
}

// A 1 x 10^6 strip of segments of 2046 values between single-pixel walls
// of 0: an opening at a mesh below a segment's length never merges across a
// wall, so the strip sieves as its crops (each with its two walls) do, and
// those lie within the old limits.
TEST(PlanarEngine, StripBeyondTheOldLimitsSievesAsItsCrops) {
  constexpr std::int64_t kSegment = 2046, kSegments = 488;
  constexpr std::int64_t n = kSegments * (kSegment + 1) + 1;
  std::mt19937 rng(19);
  std::uniform_int_distribution<int> u(1, 255);
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(n), 0);
  for (std::int64_t k = 0; k < n; ++k) {
    if (k % (kSegment + 1) != 0) strip[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(u(rng));
  }
  SieveParams p = params(1, n, {100}, "o", {1}, 'l');
  p.capacities = Capacities::growing;
  const SieveRun whole = sieve<std::uint8_t>(strip, p);
  ASSERT_EQ(whole.error, "");
  for (std::int64_t s = 0; s < kSegments; s += 37) {
    const auto from = static_cast<std::size_t>(s * (kSegment + 1));
    const std::vector<std::uint8_t> crop(strip.begin() + static_cast<std::ptrdiff_t>(from),
                                         strip.begin() + static_cast<std::ptrdiff_t>(from + kSegment + 2));
    const SieveRun part = sieve<std::uint8_t>(crop, params(1, kSegment + 2, {100}, "o", {1}, 'l'));
    ASSERT_EQ(part.error, "");
    const std::vector<double> inWhole(
        whole.outputs[0].image.begin() + static_cast<std::ptrdiff_t>(from),
        whole.outputs[0].image.begin() + static_cast<std::ptrdiff_t>(from + kSegment + 2));
    EXPECT_EQ(inWhole, part.outputs[0].image) << "segment " << s;
  }
}

TEST(PlanarEngine, WideIndicesWhereTheImageNeedsThem) {
  EXPECT_FALSE(needsWideIndex(2048, 2048, OutputType::granules));
  EXPECT_FALSE(needsWideIndex(1, 1000000));
  EXPECT_FALSE(needsWideIndex(1000000, 1));
  EXPECT_FALSE(needsWideIndex(8192, 8192));
  EXPECT_TRUE(needsWideIndex(8192, 8192, OutputType::granules));
  EXPECT_TRUE(needsWideIndex(65536, 65536));
  EXPECT_EQ(packedRowShift(2048, 2048), 12);
  EXPECT_EQ(packedRowShift(1, 5000), 13);
  // With 32-bit indices an image that needs wide ones is refused.
  const SieveRun refused = sieve<std::uint8_t>({}, params(65536, 65536, {}, "", {}, 'l'));
  EXPECT_EQ(refused.error, "imageTooLarge");
}

}  // namespace
}  // namespace winnow::planar
