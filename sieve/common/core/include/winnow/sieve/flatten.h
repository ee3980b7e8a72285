// SPDX-License-Identifier: BSD-3-Clause
// The flattening of a difference image into granules: every maximal
// connected set of elements whose differences have one sign takes its peak
// (the largest value of a positive set, the smallest of a negative one);
// with outlines only its elements that touch an element of difference 0
// or of the other sign keep it, the others become 0. Elements of
// difference 0 stay 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace winnow::sieve {

// On the calling thread, over n elements whose neighbours
// topology.forEachNeighbour(e, fn) names (fn(n) for each).
template <class D, class I, class Topology>
void flattenSets(D* d, const I n, const bool outlines, const Topology& topology) {
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(n), 0);  // 1: in a set, 2: on its outline
  std::vector<I> members;
  for (I s = 0; s < n; ++s) {
    if (d[s] == 0 || seen[static_cast<std::size_t>(s)]) continue;
    const bool positive = d[s] > 0;
    D peak = d[s];
    members.clear();
    members.push_back(s);
    seen[static_cast<std::size_t>(s)] = 1;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const I e = members[i];
      bool edge = false;
      topology.forEachNeighbour(e, [&](I m) {
        const D w = d[m];
        if (positive ? w <= 0 : w >= 0) {
          edge = true;
        } else if (!seen[static_cast<std::size_t>(m)]) {
          seen[static_cast<std::size_t>(m)] = 1;
          members.push_back(m);
          peak = positive ? std::max(peak, w) : std::min(peak, w);
        }
      });
      if (edge) seen[static_cast<std::size_t>(e)] = 2;
    }
    for (const I e : members) {
      d[e] = (!outlines || seen[static_cast<std::size_t>(e)] == 2) ? peak : D{0};
    }
  }
}

}  // namespace winnow::sieve
