// SPDX-License-Identifier: BSD-3-Clause
// The planar engine's hook into the one-sided fast path: for a call of any
// value type, index width, module rules and capacities, decides whether the
// fast path may stand in for the sieve and, when it is taken, writes every
// output the sieve would have written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "winnow/fastpath/one_sided.h"
#include "winnow/planar/engine.h"
#include "winnow/planar/sieve_steps.h"

namespace winnow::fastpath {

// The capacities the sieve of `params` runs under, as the fast path's
// conditions read them.
inline Capacities capacitiesOf(const planar::SieveParams& params) {
  Capacities c;
  const std::int64_t pixels = params.rows * params.cols;
  if (params.capacities == planar::Capacities::growing) {
    // Every table grows: a merge absorbs all neighbours of the nearest value
    // and no set or list fills, so only the pit condition is left.
    c.candidateLimit = std::numeric_limits<std::int64_t>::max() / 8;
    c.bucketLimit = std::numeric_limits<std::int64_t>::max() / 8;
    c.listEntries = -1;
  } else {
    c.listEntries = params.rules.listCapacity(pixels);
  }
  return c;
}

namespace detail {

template <class V, class I>
Decision decideOneSided(const std::vector<V>& working, const V* input, const planar::SieveParams& P,
                        planar::BasicOutputSink<V, I>& sink) {
  using planar::Filter;
  using planar::OutputType;
  using D = planar::DifferenceOf<V>;
  const OutputType type = P.type;
  const std::size_t L = P.mesh.size();
  const std::int64_t MN = P.rows * P.cols;
  if (!P.oneSidedFastPath || L == 0 || MN <= 0 || type == OutputType::granules || type == OutputType::regionState) {
    return Decision::notOneSided;
  }
  const Filter f0 = P.filter[0];
  if ((f0 != Filter::open && f0 != Filter::close) ||
      !std::all_of(P.filter.begin(), P.filter.end(), [f0](Filter f) { return f == f0; })) {
    return Decision::notOneSided;
  }
  const bool differences = sieve::isDifference(type);
  Request rq;
  rq.rows = P.rows;
  rq.cols = P.cols;
  rq.conn8 = P.connectivity == 8;
  rq.close = f0 == Filter::close;
  rq.mesh = P.mesh;
  rq.wanted.resize(L);
  for (std::size_t i = 0; i < L; ++i) {
    // A difference reads the image of the step before it too.
    rq.wanted[i] = P.slot[i] > 0 || (differences && i + 1 < L && P.slot[i + 1] > 0);
  }
  rq.capacities = capacitiesOf(P);
  rq.maxThreads = P.maxThreads;

  const auto rows = static_cast<I>(P.rows), cols = static_cast<I>(P.cols);
  const auto count = static_cast<std::size_t>(MN);
  std::vector<V> previous;
  if (differences) previous.assign(input, input + count);
  const auto emit = [&](std::size_t step, const V* values) {
    const int slot = P.slot[step];
    if (slot > 0) {
      if (type == OutputType::sieved) {
        std::memcpy(sink.sievedImage(slot, rows, cols), values, count * sizeof(V));
      } else {
        D* d = sink.differenceImage(slot, rows, cols);
        for (std::size_t e = 0; e < count; ++e)
          d[e] = static_cast<D>(static_cast<D>(previous[e]) - static_cast<D>(values[e]));
        if (type != OutputType::bandPass) {
          planar::flattenGranules<D, I>(d, rows, cols, rq.conn8, type == OutputType::outlines, P.maxThreads);
        }
      }
    }
    if (differences) std::memcpy(previous.data(), values, count * sizeof(V));
  };
  // 32-bit indices inside the fast path wherever the image allows them:
  // its tables are then half as large.
  if (MN <= std::numeric_limits<std::int32_t>::max()) {
    return oneSidedSieve<V, std::int32_t>(working.data(), rq, emit);
  }
  return oneSidedSieve<V, std::int64_t>(working.data(), rq, emit);
}

}  // namespace detail

// For a call whose every filter is 'o' (or every filter 'c') and whose type
// is 'l', 'b', 'f' or 'e': the fast path's decision on `working` (the
// working image after the pre-pass, if one ran) and, when it is taken, every
// output written to the sink. `input` is the converted input before the
// pre-pass (read for the differences only). Any other call: notOneSided,
// nothing done. The decision is also written where the parameters say.
template <class V, class I>
Decision sieveOneSided(const std::vector<V>& working, const V* input, const planar::SieveParams& params,
                       planar::BasicOutputSink<V, I>& sink) {
  const Decision d = detail::decideOneSided(working, input, params, sink);
  if (params.fastPathDecision) *params.fastPathDecision = d;
  return d;
}

}  // namespace winnow::fastpath
