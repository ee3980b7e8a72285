// SPDX-License-Identifier: BSD-3-Clause
// The one-sided volume fast path against the volume sieve it stands in for:
// the outputs of every call are the same with and without it, on generated
// volumes and at the limits of its conditions; where it is taken its volume
// is the opening by weighted volume; and it refuses the pits the sieve
// raises.
#include <gtest/gtest.h>

#include <deque>

#include "volume_cases.h"

namespace winnow::fastpath::testing {
namespace {

using sieve::Filter;
using sieve::OutputType;

void expectSame(const VolumeCompared& c, const std::string& what) {
  ASSERT_EQ(c.fast, c.sieve) << what << " (" << nameOf(c.decision) << ")";
}

TEST(VolumeFastPath, SameOutputsAsTheSieveOnGeneratedVolumes) {
  std::mt19937 rng(20270101);
  std::map<Decision, int> decisions;
  for (int t = 0; t < 5000; ++t) {
    const VolumeCase k = generateVolumeCase(rng, t);
    const VolumeCompared c = compareVolumeCase(k);
    expectSame(c, "case " + std::to_string(t) + " " + describeVolumeCase(k));
    ++decisions[c.decision];
  }
  // Both ways are exercised: most calls are taken, and pits (on the
  // plateau volumes) are refused.
  EXPECT_GT(decisions[Decision::taken], 3000);
  EXPECT_GT(decisions[Decision::pit], 30);
}

// The opening by weighted volume by its definition: each voxel takes the
// highest level t at which its component of {f >= t} weighs more than m
// (voxels plus G per slice link inside) or is the whole volume.
std::vector<double> weightedOpening(std::vector<std::uint8_t> f, std::int64_t M, std::int64_t N, std::int64_t D,
                                    std::int64_t G, std::int64_t m) {
  const sieve::SliceStack<std::int64_t> stack{M, N, D};
  sieve::prepassStack(f.data(), stack, sieve::PrepassRule(Filter::open));
  const std::size_t n = f.size();
  std::vector<double> out(n, -1.0);
  std::vector<std::uint8_t> levels(f.begin(), f.end());
  std::sort(levels.rbegin(), levels.rend());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  for (const std::uint8_t t : levels) {
    std::vector<int> comp(n, -1);
    for (std::size_t seed = 0; seed < n; ++seed) {
      if (f[seed] < t || comp[seed] >= 0) continue;
      std::vector<std::int64_t> members{static_cast<std::int64_t>(seed)};
      comp[seed] = static_cast<int>(seed);
      std::int64_t weight = 0;
      for (std::size_t i = 0; i < members.size(); ++i) {
        const std::int64_t e = members[i];
        ++weight;
        stack.forEachNeighbour(e, [&](std::int64_t q) {
          if (f[static_cast<std::size_t>(q)] < t) return;
          if (q == e + M * N) weight += G;
          if (comp[static_cast<std::size_t>(q)] < 0) {
            comp[static_cast<std::size_t>(q)] = static_cast<int>(seed);
            members.push_back(q);
          }
        });
      }
      if (weight <= m && members.size() < n) continue;
      for (const std::int64_t e : members) {
        if (out[static_cast<std::size_t>(e)] < 0) out[static_cast<std::size_t>(e)] = t;
      }
    }
  }
  return out;
}

TEST(VolumeFastPath, TakenCallsGiveTheOpeningByWeightedVolume) {
  std::mt19937 rng(7);
  int taken = 0;
  for (int t = 0; t < 600; ++t) {
    VolumeParams p;
    p.rows = 1 + rng() % 6;
    p.cols = 1 + rng() % 6;
    p.slices = 1 + rng() % 6;
    p.depthWeight = rng() % 4;
    const std::int64_t m = rng() % 40;
    p.mesh = {static_cast<double>(m)};
    p.filter = {Filter::open};
    p.slot = {1};
    const std::vector<std::uint8_t> v = generateVolume(rng, p.rows, p.cols, p.slices, t % 6);
    Decision d = Decision::notOneSided;
    volumeFastPath = {true, true, &d, 1 + t % 4};
    const VolumeRun fast = runVolume<std::uint8_t, std::int32_t>(v, p);
    volumeFastPath = {};
    if (d != Decision::taken) continue;
    ++taken;
    ASSERT_EQ(fast.out.at(1), weightedOpening(v, p.rows, p.cols, p.slices, p.depthWeight, m))
        << "case " << t << " " << p.rows << "x" << p.cols << "x" << p.slices << " G=" << p.depthWeight << " mesh " << m;
  }
  EXPECT_GT(taken, 400);
}

// A 7 x 7 x 7 volume of 100 holding a 5 x 5 x 5 block of 10 around a
// bright region C of one voxel (3, 3, 3), or of two stacked across slices
// (and (3, 3, 4)), of 20. C lowered to 10 joins the block, which is then a
// regional minimum: the sieve raises it to 100 once its weighted volume
// (125 voxels plus G per slice link: 125 + 100 G) is within the mesh, where
// an opening keeps the block. With the pre-pass (which always runs) a
// one-voxel C is gone before any merge, and the block stays.
std::vector<std::uint8_t> pitVolume(bool twoVoxels) {
  std::vector<std::uint8_t> v(343, 100);
  const auto at = [&v](int r, int c, int s) -> std::uint8_t& {
    return v[static_cast<std::size_t>(r + 7 * c + 49 * s)];
  };
  for (int s = 1; s <= 5; ++s) {
    for (int c = 1; c <= 5; ++c) {
      for (int r = 1; r <= 5; ++r) at(r, c, s) = 10;
    }
  }
  at(3, 3, 3) = 20;
  if (twoVoxels) at(3, 3, 4) = 20;
  return v;
}

TEST(VolumeFastPath, RefusesThePitsTheSieveRaises) {
  struct Row {
    bool twoVoxels;
    std::int64_t G;
    std::vector<double> mesh;
    Filter filter;
    OutputType type;
    Decision decision;
    bool blockRaised;  // the block holds 100 in the last output
  };
  // With G = 2 the merged region weighs 325: C 2 + 2, the rest of the block
  // 123 + 2 * 97, and 2 * 2 for the two links between them.
  // clang-format off
  const Row rows[] = {
      {true,  0, {200},       Filter::open,  OutputType::sieved,    Decision::pit,         true},
      {true,  0, {0, 200},    Filter::open,  OutputType::sieved,    Decision::pit,         true},
      {true,  0, {124},       Filter::open,  OutputType::sieved,    Decision::taken,       false},
      {true,  0, {125},       Filter::open,  OutputType::bandPass,  Decision::pit,         true},
      {true,  0, {3, 200},    Filter::open,  OutputType::flattened, Decision::pit,         true},
      {true,  2, {200},       Filter::open,  OutputType::sieved,    Decision::taken,       false},
      {true,  2, {324},       Filter::open,  OutputType::sieved,    Decision::taken,       false},
      {true,  2, {325},       Filter::open,  OutputType::sieved,    Decision::pit,         true},
      {false, 0, {0, 200},    Filter::open,  OutputType::sieved,    Decision::taken,       false},
      {false, 0, {200},       Filter::close, OutputType::sieved,    Decision::taken,       true},  // the closing fills the block
      {true,  0, {200},       Filter::both,  OutputType::sieved,    Decision::notOneSided, true},
  };
  // clang-format on
  for (const Row& row : rows) {
    for (const int stripes : {1, 3}) {
      VolumeCase k;
      k.stripes = stripes;
      k.volume = pitVolume(row.twoVoxels);
      VolumeParams& p = k.params;
      p.rows = p.cols = p.slices = 7;
      p.depthWeight = row.G;
      p.mesh = row.mesh;
      p.filter.assign(row.mesh.size(), row.filter);
      p.slot.assign(row.mesh.size(), 1);
      p.type = row.type;
      const std::string what = describeVolumeCase(k);
      const VolumeCompared c = compareVolumeCase(k);
      expectSame(c, what);
      EXPECT_EQ(c.decision, row.decision) << what << ": " << nameOf(c.decision);
      if (row.type == OutputType::sieved) {
        EXPECT_EQ(c.sieve.out.at(1)[3 + 7 * 2 + 49 * 2], row.blockRaised ? 100.0 : 10.0) << what;
      }
    }
  }
}

// A 16 x 16 x 16 ramp (one maximum; merges of up to the mesh's voxels) at
// the candidate limit: regions of up to 2 499 voxels have at most 9 998
// neighbours, within the 10 000 one merge absorbs; beyond, only growing
// candidates take the fast path. A volume of at most 2 500 voxels never
// merges more than 2 499 of them, whatever the mesh.
TEST(VolumeFastPath, CandidateLimit) {
  struct Row {
    std::int64_t side;
    double mesh;
    volwinnow::Capacities capacities;
    Decision decision;
  };
  // clang-format off
  const Row rows[] = {
      {16, 2499, volwinnow::Capacities::fixed,   Decision::taken},
      {16, 2500, volwinnow::Capacities::fixed,   Decision::neighbourSets},
      {16, 2500, volwinnow::Capacities::growing, Decision::taken},
      {16, 1e9,  volwinnow::Capacities::growing, Decision::taken},
      {13, 1e9,  volwinnow::Capacities::fixed,   Decision::taken},  // 2 197 voxels
  };
  // clang-format on
  for (const Row& row : rows) {
    VolumeCase k;
    VolumeParams& p = k.params;
    p.rows = p.cols = p.slices = row.side;
    k.volume.resize(static_cast<std::size_t>(row.side * row.side * row.side));
    for (std::size_t e = 0; e < k.volume.size(); ++e) {
      const auto S = static_cast<std::size_t>(row.side);
      k.volume[e] = static_cast<std::uint8_t>(e % S + e / S % S + e / (S * S));
    }
    p.mesh = {row.mesh};
    p.filter = {Filter::open};
    p.slot = {1};
    p.capacities = row.capacities;
    const VolumeCompared c = compareVolumeCase(k);
    const std::string what = describeVolumeCase(k);
    expectSame(c, what);
    EXPECT_EQ(c.decision, row.decision) << what << ": " << nameOf(c.decision);
  }
}

// Large volumes are handed back to the sieve where it is expected to be
// faster (few maxima, or a small largest mesh); small ones never. The
// outputs are the sieve's either way.
TEST(VolumeFastPath, HandsBackWhereTheSieveIsFaster) {
  struct Row {
    std::int64_t side;
    int kind;  // of generateVolume: 0 noise, 4 ramps
    double mesh;
    Decision decision;
  };
  // clang-format off
  const Row rows[] = {
      {48, 0, 2000, Decision::taken},
      {48, 0, 999,  Decision::sieveFaster},
      {48, 4, 2000, Decision::sieveFaster},
      {40, 4, 2000, Decision::taken},  // 64 000 voxels: small
      {40, 0, 100,  Decision::taken},
  };
  // clang-format on
  std::mt19937 rng(11);
  for (const Row& row : rows) {
    VolumeCase k;
    VolumeParams& p = k.params;
    p.rows = p.cols = p.slices = row.side;
    k.volume = generateVolume(rng, p.rows, p.cols, p.slices, row.kind);
    p.mesh = {row.mesh};
    p.filter = {Filter::open};
    p.slot = {1};
    const VolumeCompared c = compareVolumeCase(k, false);
    const std::string what = describeVolumeCase(k);
    expectSame(c, what);
    EXPECT_EQ(c.decision, row.decision) << what << ": " << nameOf(c.decision);
  }
}

}  // namespace
}  // namespace winnow::fastpath::testing
