// SPDX-License-Identifier: BSD-3-Clause
// Generated one-sided volume sieve calls for comparing the fast path with
// the sieve: the volume kinds where its conditions matter (pits on
// plateaus, few grey levels with large flat zones, noise, ramps, sparse
// peaks), several depth weights, 'o' and 'c', the three output types, up to
// three meshes (some starting at 0, some beyond the whole volume, NaN,
// fractions), both capacities, the four value types and both index widths.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "winnow/fastpath/volume_hook.h"
#include "winnow/volwinnow/volume_sieve.h"

namespace winnow::fastpath::testing {

using volwinnow::VolumeParams;

// Each output slot's last volume.
class VolumeRecorder final : public volwinnow::VolumeSink {
 public:
  explicit VolumeRecorder(std::size_t n) : n_(n) {}
  double* output(int slot) override {
    ++calls;
    std::vector<double>& v = out[slot];
    v.assign(n_, 0.0);
    return v.data();
  }
  std::map<int, std::vector<double>> out;
  int calls = 0;

 private:
  std::size_t n_;
};

struct VolumeRun {
  std::map<int, std::vector<double>> out;
  int calls = 0;
  bool operator==(const VolumeRun&) const = default;
};

// The value type and index width a case is sieved at.
enum class VolumeType { u8, u8wide, u16, f32, f64 };

struct VolumeCase {
  std::vector<std::uint8_t> volume;  // levels; other value types map them in order
  VolumeParams params;
  VolumeType type = VolumeType::u8;
  int stripes = 0;  // stripes of slices the fast path cuts the volume into (0: by the threads)
};

inline std::int64_t voxelsOf(const VolumeParams& p) { return p.rows * p.cols * p.slices; }

template <class V, class I>
VolumeRun runVolume(const std::vector<V>& v, const VolumeParams& p) {
  VolumeRecorder sink(static_cast<std::size_t>(voxelsOf(p)));
  volwinnow::runVolumeSieve<V, I>(v.data(), p, sink);
  return {sink.out, sink.calls};
}

// The call at the case's value type and index width.
inline VolumeRun runVolumeCase(const VolumeCase& k) {
  const auto as = [&k](auto scale, auto offset) {
    std::vector<decltype(scale)> v(k.volume.size());
    std::transform(k.volume.begin(), k.volume.end(), v.begin(),
                   [&](std::uint8_t x) { return static_cast<decltype(scale)>(x * scale + offset); });
    return v;
  };
  switch (k.type) {
    case VolumeType::u8: return runVolume<std::uint8_t, std::int32_t>(k.volume, k.params);
    case VolumeType::u8wide: return runVolume<std::uint8_t, std::int64_t>(k.volume, k.params);
    case VolumeType::u16: return runVolume<std::uint16_t, std::int32_t>(as(std::uint16_t{257}, 0), k.params);
    case VolumeType::f32: return runVolume<float, std::int32_t>(as(0.5f, -60.25f), k.params);
    case VolumeType::f64: return runVolume<double, std::int64_t>(as(-1.0, 0.0), k.params);
  }
  return {};
}

// The call with and without the fast path; the decision it took. With
// whereExact the fast path is taken wherever it is exact, even on volumes
// it would hand back as faster sieved.
struct VolumeCompared {
  VolumeRun fast, sieve;
  Decision decision = Decision::notOneSided;
};

inline VolumeCompared compareVolumeCase(const VolumeCase& k, bool whereExact = true) {
  VolumeCompared c;
  volumeFastPath = {true, whereExact, &c.decision, k.stripes};
  c.fast = runVolumeCase(k);
  volumeFastPath = {false, false, nullptr, 0};
  c.sieve = runVolumeCase(k);
  volumeFastPath = {};
  return c;
}

inline std::vector<std::uint8_t> generateVolume(std::mt19937& rng, std::int64_t M, std::int64_t N, std::int64_t D,
                                                int kind) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(M * N * D));
  std::uniform_int_distribution<int> full(0, 255), few(0, 3), coin(0, 1);
  const auto at = [&](std::int64_t r, std::int64_t c, std::int64_t s) -> std::uint8_t& {
    return v[static_cast<std::size_t>(r + M * c + M * N * s)];
  };
  switch (kind) {
    case 0:  // noise
      for (auto& x : v) x = static_cast<std::uint8_t>(full(rng));
      break;
    case 1:  // few levels
      for (auto& x : v) x = static_cast<std::uint8_t>(few(rng) * 60);
      break;
    case 2: {  // pits: plateaus of u around small higher boxes, on a high background
      std::fill(v.begin(), v.end(), std::uint8_t{100});
      std::uniform_int_distribution<std::int64_t> rr(0, M - 1), cc(0, N - 1), ss(0, D - 1), sz(1, 3);
      const int boxes = 1 + static_cast<int>(v.size() / 40);
      for (int b = 0; b < boxes; ++b) {
        const std::int64_t r0 = rr(rng), c0 = cc(rng), s0 = ss(rng), h = sz(rng), w = sz(rng), d = sz(rng);
        const int u = 10 + 10 * few(rng), top = u + 10 + 10 * few(rng);
        for (std::int64_t s = s0; s < std::min(D, s0 + d + 2); ++s) {
          for (std::int64_t c = c0; c < std::min(N, c0 + w + 2); ++c) {
            for (std::int64_t r = r0; r < std::min(M, r0 + h + 2); ++r) {
              const bool inner = r > r0 && r <= r0 + h && c > c0 && c <= c0 + w && s > s0 && s <= s0 + d;
              at(r, c, s) = static_cast<std::uint8_t>(!inner ? u : (coin(rng) && coin(rng) ? top + 5 : top));
            }
          }
        }
      }
      break;
    }
    case 3:  // two levels
      for (auto& x : v) x = coin(rng) ? 200 : 10;
      break;
    case 4:  // ramps with a little noise
      for (std::int64_t s = 0; s < D; ++s) {
        for (std::int64_t c = 0; c < N; ++c) {
          for (std::int64_t r = 0; r < M; ++r)
            at(r, c, s) = static_cast<std::uint8_t>((r * 5 + c * 3 + s * 7 + few(rng)) % 256);
        }
      }
      break;
    default:  // sparse peaks and pits on a background
      for (std::int64_t s = 0; s < D; ++s) {
        for (std::int64_t c = 0; c < N; ++c) {
          for (std::int64_t r = 0; r < M; ++r) {
            at(r, c, s) = static_cast<std::uint8_t>((r % 3 == 1 && c % 3 == 1 && s % 2 == 0) ? full(rng) : 100);
          }
        }
      }
      break;
  }
  return v;
}

// Case t of the series of a seed (kinds, filters, types and capacities
// cycle with t; a few cases are large).
inline VolumeCase generateVolumeCase(std::mt19937& rng, int t) {
  VolumeCase k;
  VolumeParams& p = k.params;
  const int largest = t % 997 == 0 ? 64 : t % 10 == 0 ? 16 : 6;
  std::uniform_int_distribution<std::int64_t> size(1, largest);
  p.rows = size(rng);
  p.cols = size(rng);
  p.slices = size(rng);
  const std::int64_t weights[] = {0, 0, 1, 2, 5};
  p.depthWeight = weights[std::uniform_int_distribution<int>(0, 4)(rng)];
  k.volume = generateVolume(rng, p.rows, p.cols, p.slices, t % 6);
  const std::int64_t W = volwinnow::wholeVolume(p.rows, p.cols, p.slices, p.depthWeight);
  const bool close = (t / 6) % 2 == 1;
  const int L = std::uniform_int_distribution<int>(1, 3)(rng);
  double m = 0;
  for (int i = 0; i < L; ++i) {
    if (i == 0 && t % 4 == 0) {
      m = 0;  // the pre-pass alone
    } else if (t % 17 == 0) {
      m = static_cast<double>(std::uniform_int_distribution<std::int64_t>(0, W + 2)(rng));
    } else if (t % 53 == 0) {
      m = i == 0 ? std::numeric_limits<double>::quiet_NaN() : -3.0;
    } else {
      m += std::uniform_int_distribution<int>(0, 12)(rng) * (1 + p.depthWeight / 2) + (t % 7 == 0 ? 0.5 : 0.0);
    }
    p.mesh.push_back(m);
    p.filter.push_back(close ? sieve::Filter::close : sieve::Filter::open);
    p.slot.push_back(std::uniform_int_distribution<int>(0, 2)(rng));
  }
  p.slot.back() = std::max<std::int64_t>(p.slot.back(), 1);
  const sieve::OutputType types[] = {sieve::OutputType::sieved, sieve::OutputType::bandPass,
                                     sieve::OutputType::flattened};
  p.type = types[(t / 12) % 3];
  p.capacities = (t / 36) % 2 ? volwinnow::Capacities::growing : volwinnow::Capacities::fixed;
  const VolumeType valueTypes[] = {VolumeType::u8,  VolumeType::u8,  VolumeType::u8wide,
                                   VolumeType::u16, VolumeType::f32, VolumeType::f64};
  k.type = valueTypes[(t / 72) % 6];
  k.stripes = 1 + t % 7;
  return k;
}

inline std::string describeVolumeCase(const VolumeCase& k) {
  const VolumeParams& p = k.params;
  std::ostringstream s;
  s << p.rows << "x" << p.cols << "x" << p.slices << " G=" << p.depthWeight << " type " << static_cast<char>(p.type)
    << (p.filter[0] == sieve::Filter::close ? " 'c'" : " 'o'") << " meshes";
  for (std::size_t i = 0; i < p.mesh.size(); ++i) s << " " << p.mesh[i] << "/" << p.slot[i];
  s << (p.capacities == volwinnow::Capacities::growing ? " growing" : " fixed") << " value type "
    << static_cast<int>(k.type) << " stripes " << k.stripes;
  return s.str();
}

}  // namespace winnow::fastpath::testing
