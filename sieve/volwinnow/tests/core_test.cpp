// SPDX-License-Identifier: BSD-3-Clause
// The volume sieve's core without a host: 32-bit and 64-bit indices and the
// fixed and growing capacities give the same outputs, and the working
// storage stays within 40 bytes a voxel for the sieved and the band-pass
// volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "winnow/volwinnow/volume_sieve.h"

using namespace winnow::volwinnow;

namespace {

// Runs the sieve's core on random volumes and catches what it writes in a sink holding one vector
// a slot, so that two whole runs can be compared as two maps. One test sieves the same volume
// three times, changing only the index width or the capacities. The other resets the peak counter
// just before a run and reads it right after, so the figure belongs to that run alone.
class Collect final : public VolumeSink {
 public:
  explicit Collect(std::size_t n) : n_(n) {}
  double* output(int slot) override {
    // Map nodes stay where they are when others are added, so a pointer handed out for one slot
    // remains valid while later slots are made. A slot asked for again is set back to zeros.
    std::vector<double>& v = out[slot];
    v.assign(n_, 0.0);
    return v.data();
  }
  std::map<int, std::vector<double>> out;

 private:
  std::size_t n_;
};

std::vector<std::uint8_t> noise(std::size_t n, int levels, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  // Spreads the levels over the byte range in whole steps: 3 levels step by 255 / 2 = 127 and give
  // 0, 127 and 254, while 256 levels step by 1. The inner max keeps a single level from dividing
  // by zero.
  for (auto& x : v) x = static_cast<std::uint8_t>((rng() % levels) * (255 / std::max(levels - 1, 1)));
  return v;
}

TEST(VolumeSieveCore, IndexWidthsAndCapacitiesAgree) {
  std::mt19937 rng(3);
  for (int k = 0; k < 200; ++k) {
    VolumeParams p;
    p.rows = 1 + rng() % 9;
    p.cols = 1 + rng() % 9;
    p.slices = 1 + rng() % 6;
    p.depthWeight = rng() % 4;
    const std::size_t L = 1 + rng() % 4;
    const Filter codes[] = {Filter::open, Filter::close, Filter::both, Filter::openThenClose, Filter::closeThenOpen};
    for (std::size_t i = 0; i < L; ++i) {
      p.mesh.push_back(static_cast<double>(rng() % 200));
      p.filter.push_back(codes[rng() % 5]);
      // Each mesh gets a slot of its own, so the result of every step is compared and not just the
      // last one.
      p.slot.push_back(static_cast<std::int64_t>(i + 1));
    }
    const OutputType types[] = {OutputType::sieved, OutputType::bandPass, OutputType::flattened};
    p.type = types[rng() % 3];
    const std::size_t n = static_cast<std::size_t>(p.rows * p.cols * p.slices);
    const std::vector<std::uint8_t> v = noise(n, 2 + static_cast<int>(rng() % 200), rng());
    Collect narrow(n), wide(n), growing(n);
    runVolumeSieve<std::uint8_t, std::int32_t>(v.data(), p, narrow);
    runVolumeSieve<std::uint8_t, std::int64_t>(v.data(), p, wide);
    // Set only after the two runs above, which use the default capacities; the third run also
    // leaves the index type to the core.
    p.capacities = Capacities::growing;
    runVolumeSieve(v.data(), p, growing);
    ASSERT_EQ(narrow.out, wide.out) << "case " << k;
    ASSERT_EQ(narrow.out, growing.out) << "case " << k;
  }
}

TEST(VolumeSieveCore, WorkingStorageWithinFortyBytesAVoxel) {
  const std::int64_t S = 64;
  const std::size_t n = static_cast<std::size_t>(S * S * S);
  // Many levels leave few equal neighbours, whereas three levels join voxels into larger flat
  // regions, so the limit is tested on both kinds of volume.
  for (int levels : {256, 3}) {
    const std::vector<std::uint8_t> v = noise(n, levels, 9);
    for (OutputType type : {OutputType::sieved, OutputType::bandPass}) {
      VolumeParams p;
      p.rows = p.cols = p.slices = S;
      p.depthWeight = 4;
      p.mesh = {10, 1000, 100000};
      p.filter = {Filter::both, Filter::both, Filter::both};
      p.slot = {1, 1, 1};
      p.type = type;
      Collect out(n);
      resetWorkingPeak();
      runVolumeSieve(v.data(), p, out);
      // With 64 * 64 * 64 = 262144 voxels, 40 bytes a voxel allow a peak of 10485760 bytes.
      const double perVoxel = static_cast<double>(workingPeakBytes()) / static_cast<double>(n);
      EXPECT_LE(perVoxel, 40.0) << "levels " << levels << " type " << static_cast<char>(type);
    }
  }
}

}  // namespace
