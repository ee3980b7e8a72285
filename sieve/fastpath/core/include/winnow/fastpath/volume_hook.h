// SPDX-License-Identifier: BSD-3-Clause
// The volume sieve's hook into the one-sided fast path: for a call of any
// value type, index width and capacities, decides whether the fast path may
// stand in for the sieve and, when it is taken, writes every output the
// sieve would have written. Every output type of the volume sieve shows
// region values only ('l' the values, 'b' differences of them, 'f' those
// differences flattened), so only the filters decide whether a call is
// one-sided.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "winnow/fastpath/one_sided_volume.h"
#include "winnow/sieve/flatten.h"
#include "winnow/volwinnow/volume_sieve.h"

namespace winnow::fastpath {

// For the tests and the benchmark: whether calls on this thread may take
// the volume fast path, whether it is taken wherever it is exact (even
// where the sieve is expected to be faster), where the decision of each
// call is written, and how many stripes the volume is cut into.
struct VolumeFastPathControl {
  bool enabled = true;
  bool whereExact = false;
  Decision* decision = nullptr;
  int stripes = 0;  // stripes of slices to cut the volume into; 0: by the threads
};
inline thread_local VolumeFastPathControl volumeFastPath;

namespace detail {

template <class V>
Decision decideVolume(const V* volume, const volwinnow::VolumeParams& P, std::int64_t W, volwinnow::VolumeSink& sink) {
  using sieve::Filter;
  using sieve::OutputType;
  const std::size_t L = P.mesh.size();
  const std::int64_t total = P.rows * P.cols * P.slices;
  if (!volumeFastPath.enabled || L == 0 || total <= 0) return Decision::notOneSided;
  const Filter f0 = P.filter[0];
  if ((f0 != Filter::open && f0 != Filter::close) ||
      !std::all_of(P.filter.begin(), P.filter.end(), [f0](Filter f) { return f == f0; })) {
    return Decision::notOneSided;
  }
  const bool differences = sieve::isDifference(P.type);
  VolumeRequest rq;
  rq.rows = P.rows;
  rq.cols = P.cols;
  rq.slices = P.slices;
  rq.depthWeight = P.depthWeight;
  rq.whole = W;
  rq.close = f0 == Filter::close;
  rq.mesh = P.mesh;
  rq.wanted.resize(L);
  for (std::size_t i = 0; i < L; ++i) {
    // A difference reads the volume of the step before it too.
    rq.wanted[i] = P.slot[i] > 0 || (differences && i + 1 < L && P.slot[i + 1] > 0);
  }
  rq.growingCandidates = P.capacities == volwinnow::Capacities::growing;
  rq.handBack = !volumeFastPath.whereExact;
  rq.stripes = volumeFastPath.stripes;

  const auto count = static_cast<std::size_t>(total);
  const sieve::SliceStack<std::int64_t> stack{P.rows, P.cols, P.slices};
  // Before the first step: the input, before the pre-pass.
  std::vector<V> previous;
  if (differences) previous.assign(volume, volume + count);
  const auto emit = [&](std::size_t step, const V* values) {
    const int slot = static_cast<int>(P.slot[step]);
    if (slot > 0) {
      double* out = sink.output(slot);
      if (!differences) {
        std::transform(values, values + count, out, [](V v) { return static_cast<double>(v); });
      } else {
        std::transform(previous.begin(), previous.end(), values, out,
                       [](V before, V after) { return static_cast<double>(before) - static_cast<double>(after); });
        if (P.type == OutputType::flattened) sieve::flattenSets(out, total, false, stack);
      }
    }
    if (differences) std::copy(values, values + count, previous.begin());
  };
  // 32-bit tables wherever the whole volume's weight fits them.
  if (W <= std::numeric_limits<std::int32_t>::max()) return oneSidedVolume<V, std::int32_t>(volume, rq, emit);
  return oneSidedVolume<V, std::int64_t>(volume, rq, emit);
}

}  // namespace detail

// For a call whose every filter is 'o' (or every filter 'c'): the fast
// path's decision on `volume` (the volume as the sieve gets it, before the
// pre-pass; W its whole weighted volume) and, when it is taken (true),
// every output written to the sink. Any other call: false, nothing done.
template <class V>
bool sieveVolumeOneSided(const V* volume, const volwinnow::VolumeParams& params, std::int64_t W,
                         volwinnow::VolumeSink& sink) {
  const Decision d = detail::decideVolume(volume, params, W, sink);
  if (volumeFastPath.decision) *volumeFastPath.decision = d;
  return d == Decision::taken;
}

}  // namespace winnow::fastpath
