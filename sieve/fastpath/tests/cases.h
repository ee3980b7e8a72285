// SPDX-License-Identifier: BSD-3-Clause
// Generated one-sided sieve calls for comparing the fast path with the
// sieve: the image kinds where its conditions matter (pits on plateaus,
// few grey levels with large flat zones, single-pixel pits when the first
// mesh is 0 and the pre-pass does not run, noise, ramps), 4- and
// 8-connectivity, 'o' and 'c', the output types it covers and up to three
// meshes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reference_sieve.h"

namespace winnow::fastpath::testing {

using planar::SieveParams;
using planar::testing::SieveRun;

struct Case {
  std::vector<std::uint8_t> image;
  SieveParams params;
};

// The rules the tests sieve by: those of the module for 32-bit hosts when
// WINNOW_TEST_RULES is "host32" (the tests' second run), else areawinnow's.
inline const planar::PlanarRules& testRules() {
  static const bool host32 = [] {
    const char* v = std::getenv("WINNOW_TEST_RULES");
    return v != nullptr && std::string(v) == "host32";
  }();
  return host32 ? planar::kHost32Rules : planar::kAreaRules;
}

inline std::vector<std::uint8_t> generateImage(std::mt19937& rng, std::int32_t M, std::int32_t N, int kind) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(M) * N);
  std::uniform_int_distribution<int> full(0, 255), few(0, 3), coin(0, 1);
  const auto at = [&](std::int32_t r, std::int32_t c) -> std::uint8_t& {
    return img[r + static_cast<std::size_t>(M) * c];
  };
  switch (kind) {
    case 0:  // noise
      for (auto& v : img) v = static_cast<std::uint8_t>(full(rng));
      break;
    case 1:  // few levels
      for (auto& v : img) v = static_cast<std::uint8_t>(few(rng) * 60);
      break;
    case 2: {  // pits: plateaus of u around small higher blocks, on a high background
      std::uniform_int_distribution<int> rr(0, M - 1), cc(0, N - 1), sz(1, 4);
      for (auto& v : img) v = 100;
      const int blocks = 1 + static_cast<int>(img.size() / 20);
      for (int b = 0; b < blocks; ++b) {
        const std::int32_t r0 = rr(rng), c0 = cc(rng), h = sz(rng), w = sz(rng);
        const int u = 10 + 10 * few(rng), top = u + 10 + 10 * few(rng);
        for (std::int32_t r = r0; r < std::min(M, r0 + h + 2); ++r) {
          for (std::int32_t c = c0; c < std::min(N, c0 + w + 2); ++c) at(r, c) = static_cast<std::uint8_t>(u);
        }
        for (std::int32_t r = r0 + 1; r < std::min(M, r0 + h + 1); ++r) {
          for (std::int32_t c = c0 + 1; c < std::min(N, c0 + w + 1); ++c) {
            at(r, c) = static_cast<std::uint8_t>(coin(rng) && coin(rng) ? top + 5 : top);
          }
        }
      }
      break;
    }
    case 3:  // two levels
      for (auto& v : img) v = coin(rng) ? 200 : 10;
      break;
    case 4:  // ramps with a little noise
      for (std::int32_t c = 0; c < N; ++c) {
        for (std::int32_t r = 0; r < M; ++r) at(r, c) = static_cast<std::uint8_t>((r * 5 + c * 3 + few(rng)) % 256);
      }
      break;
    default:  // sparse peaks and pits on a background
      for (std::int32_t c = 0; c < N; ++c) {
        for (std::int32_t r = 0; r < M; ++r) {
          at(r, c) = static_cast<std::uint8_t>((r % 3 == 1 && c % 3 == 1) ? full(rng) : 100);
        }
      }
      break;
  }
  return img;
}

// Case t of the series of a seed (the kinds and sizes cycle with t).
inline Case generateCase(std::mt19937& rng, int t) {
  Case k;
  std::uniform_int_distribution<int> size(1, t % 10 == 0 ? 40 : 14);
  const std::int32_t M = size(rng), N = size(rng);
  k.image = generateImage(rng, M, N, t % 6);
  SieveParams& s = k.params;
  s.rows = M;
  s.cols = N;
  const int L = std::uniform_int_distribution<int>(1, 3)(rng);
  const bool close = (t / 6) % 2 == 1;
  std::int32_t m = 0;
  for (int i = 0; i < L; ++i) {
    if (i == 0 && t % 4 == 0) {
      m = 0;  // no pre-pass: single-pixel pits
    } else if (t % 17 == 0) {
      m = std::uniform_int_distribution<int>(0, M * N + 2)(rng);
    } else {
      m += std::uniform_int_distribution<int>(0, 12)(rng);
    }
    s.mesh.push_back(m);
    s.filter.push_back(close ? sieve::Filter::close : sieve::Filter::open);
    s.slot.push_back(std::uniform_int_distribution<int>(0, 2)(rng));
  }
  s.slot.back() = std::max(s.slot.back(), 1);
  const char types[] = {'l', 'b', 'f', 'e'};
  s.type = *sieve::outputTypeOf(static_cast<char32_t>(types[(t / 12) % 4]));
  s.connectivity = (t / 48) % 2 ? 8 : 4;
  return k;
}

// The call with and without the fast path; the decision it took.
struct Compared {
  SieveRun fast, sieve;
  Decision decision = Decision::notOneSided;
};

inline Compared compareCase(const Case& k) {
  Compared c;
  SieveParams s = k.params;
  s.rules = testRules();
  s.fastPathDecision = &c.decision;
  c.fast = planar::testing::coreSieve(k.image, s);
  s.oneSidedFastPath = false;
  s.fastPathDecision = nullptr;
  c.sieve = planar::testing::coreSieve(k.image, s);
  return c;
}

}  // namespace winnow::fastpath::testing
