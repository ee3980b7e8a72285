// SPDX-License-Identifier: BSD-3-Clause
// The fast path against the sieve on many generated calls, on demand:
//   fastpath_differential [calls (100000)] [seed (1)] [volume]
// (planar images, or with "volume" volumes through the volume sieve).
// Prints the decisions taken and stops at the first call whose outputs
// differ (exit status 1).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cases.h"
#include "volume_cases.h"

using namespace winnow::fastpath;
using namespace winnow::fastpath::testing;

namespace {

// Calls generate(rng, t), compare(case) and, on a difference, describe(case, compared).
template <class Generate, class Compare, class Describe>
int runSeries(long count, unsigned seed, Generate generate, Compare compare, Describe describe) {
  std::mt19937 rng(seed);
  std::map<Decision, long> decisions;
  for (long t = 0; t < count; ++t) {
    const auto k = generate(rng, static_cast<int>(t));
    const auto c = compare(k);
    ++decisions[c.decision];
    if (!(c.fast == c.sieve)) {
      std::printf("case %ld (%s): outputs differ\n%s", t, nameOf(c.decision), describe(k, c).c_str());
      return 1;
    }
  }
  std::printf("%ld calls, outputs identical\n", count);
  for (const auto& [d, n] : decisions) std::printf("  %-26s %ld\n", nameOf(d), n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 100000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1u;
  if (argc > 3 && std::strcmp(argv[3], "volume") == 0) {
    return runSeries(
        count, seed, generateVolumeCase, [](const VolumeCase& k) { return compareVolumeCase(k); },
        [](const VolumeCase& k, const VolumeCompared&) { return describeVolumeCase(k) + "\n"; });
  }
  return runSeries(count, seed, generateCase, compareCase, [](const Case& k, const Compared& c) {
    return std::to_string(k.params.rows) + "x" + std::to_string(k.params.cols) + "\nsieve:\n" +
           winnow::planar::testing::describe(c.sieve) + "fast path:\n" + winnow::planar::testing::describe(c.fast);
  });
}
