// SPDX-License-Identifier: BSD-3-Clause
// The fast path against the sieve on many generated calls, on demand:
//   fastpath_differential [images (100000)] [seed (1)]
// Prints the decisions taken and stops at the first call whose outputs
// differ (exit status 1).
#include <cstdio>
#include <cstdlib>
#include <map>

#include "cases.h"

using namespace winnow::fastpath;
using namespace winnow::fastpath::testing;

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 100000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1u;
  std::mt19937 rng(seed);
  std::map<Decision, long> decisions;
  long failed = 0;
  for (long t = 0; t < count; ++t) {
    const Case k = generateCase(rng, static_cast<int>(t));
    const Compared c = compareCase(k);
    ++decisions[c.decision];
    failed += c.sieve.failed;
    if (!(c.fast == c.sieve)) {
      std::printf("case %ld (%lldx%lld, %s): outputs differ\nsieve:\n%sfast path:\n%s", t,
                  static_cast<long long>(k.params.rows), static_cast<long long>(k.params.cols), nameOf(c.decision),
                  winnow::planar::testing::describe(c.sieve).c_str(),
                  winnow::planar::testing::describe(c.fast).c_str());
      return 1;
    }
  }
  std::printf("%ld calls, outputs identical (%ld failed alike)\n", count, failed);
  for (const auto& [d, n] : decisions) std::printf("  %-26s %ld\n", nameOf(d), n);
  return 0;
}
