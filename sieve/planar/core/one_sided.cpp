// SPDX-License-Identifier: BSD-3-Clause
#include "one_sided.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "winnow/planar/sieve_steps.h"

namespace winnow::planar {

// Turns a sieve call into a fast path request and its step images into the caller's outputs. Calls
// that do not qualify are declined before the sink is touched; otherwise the emit callback
// receives each step's values and writes the sieved image or a difference to the step's slot.
// Differences rely on the steps arriving in order, because previous carries the last emitted image
// from one call to the next.
fastpath::Decision sieveOneSided(const std::vector<std::uint8_t>& working, const std::uint8_t* input,
                                 const SieveParams& P, OutputSink& sink) {
  const OutputType type = P.type;
  const std::size_t L = P.mesh.size();
  if (!P.oneSidedFastPath || L == 0 || type == OutputType::granules || type == OutputType::regionState) {
    return fastpath::Decision::notOneSided;
  }
  const Filter f0 = P.filter[0];
  if ((f0 != Filter::open && f0 != Filter::close) ||
      !std::all_of(P.filter.begin(), P.filter.end(), [f0](Filter f) { return f == f0; })) {
    return fastpath::Decision::notOneSided;
  }
  const bool differences = sieve::isDifference(type);
  fastpath::Request rq;
  // Bytes at 32-bit indices only (the engine calls this for nothing else).
  const auto M = static_cast<std::int32_t>(P.rows), N = static_cast<std::int32_t>(P.cols);
  rq.rows = M;
  rq.cols = N;
  rq.conn8 = P.connectivity == 8;
  rq.close = f0 == Filter::close;
  rq.mesh.resize(L);
  for (std::size_t i = 0; i < L; ++i) {
    // A mesh beyond the 32-bit range sieves everything, as the largest one does.
    rq.mesh[i] = static_cast<std::int32_t>(std::min<std::int64_t>(P.mesh[i], std::numeric_limits<std::int32_t>::max()));
  }
  // For differences with slots 0, 0, 1, steps 1 and 2 are wanted and step 0 is not.
  rq.wanted.resize(L);
  for (std::size_t i = 0; i < L; ++i) {
    // A difference reads the image of the step before it too.
    rq.wanted[i] = P.slot[i] > 0 || (differences && i + 1 < L && P.slot[i + 1] > 0);
  }
  const std::int64_t MN = static_cast<std::int64_t>(M) * N;
  rq.capacities.listEntries = P.rules.listCapacity(MN);
  rq.maxThreads = P.maxThreads;

  std::vector<std::uint8_t> previous;
  // Starting from the input before the pre-pass puts what the pre-pass removed into the first
  // step's difference.
  if (differences) previous.assign(input, input + MN);
  const auto emit = [&](std::size_t step, const std::uint8_t* values) {
    const int slot = P.slot[step];
    if (slot > 0) {
      if (type == OutputType::sieved) {
        std::memcpy(sink.sievedImage(slot, M, N), values, static_cast<std::size_t>(MN));
      } else {
        std::int16_t* d = sink.differenceImage(slot, M, N);
        for (std::int64_t e = 0; e < MN; ++e) {
          // Two bytes differ by -255 to 255, which 16 signed bits hold.
          d[e] = static_cast<std::int16_t>(static_cast<int>(previous[e]) - static_cast<int>(values[e]));
        }
        if (type != OutputType::bandPass) {
          flattenGranules(d, M, N, rq.conn8, type == OutputType::outlines, P.maxThreads);
        }
      }
    }
    // This must follow the subtraction and run without a slot too, or the next difference would
    // span more than one step.
    if (differences) std::memcpy(previous.data(), values, static_cast<std::size_t>(MN));
  };
  return fastpath::oneSidedSieve<std::uint8_t>(working.data(), rq, emit);
}

}  // namespace winnow::planar
