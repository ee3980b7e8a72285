// SPDX-License-Identifier: BSD-3-Clause
// The one-sided volume fast path against the volume sieve it stands in
// for: volumes up to 16 x 16 x 16 with few or many grey levels and runs of
// repeated values, depth weights 0 to 7, up to four meshes of one filter
// ('o' or 'c', any double: NaN, infinities, fractions), the three output
// types, fixed or growing capacities, the fast path cut into 1 to 7
// stripes of slices, through the volume core with and without it. Stops on
// any difference in the outputs.
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "volume_cases.h"

using namespace winnow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const bool large = in.byte() & 1;
  fastpath::testing::VolumeParams p;
  p.rows = static_cast<std::int64_t>(1 + (large ? in.below(16) : in.below(5)));
  p.cols = static_cast<std::int64_t>(1 + (large ? in.below(16) : in.below(5)));
  p.slices = static_cast<std::int64_t>(1 + (large ? in.below(16) : in.below(5)));
  p.depthWeight = in.byte() % 8;
  const std::size_t levels = 1 + in.below(256);
  const int plateau = in.byte() % 4;  // how often a voxel repeats the one before it
  std::vector<std::uint8_t> volume(static_cast<std::size_t>(p.rows * p.cols * p.slices));
  fuzz::Filler fill(in);
  for (std::size_t k = 0; k < volume.size(); ++k) {
    const std::uint8_t b = fill.byte();
    volume[k] = (k > 0 && b % 4 < plateau) ? volume[k - 1] : static_cast<std::uint8_t>(fill.byte() % levels);
  }
  const sieve::Filter f = in.byte() & 1 ? sieve::Filter::close : sieve::Filter::open;
  const std::size_t L = 1 + in.below(4);
  for (std::size_t i = 0; i < L; ++i) {
    p.mesh.push_back(in.byte() & 1 ? in.number() : static_cast<double>(in.below(volume.size() * 3 + 2)));
    p.filter.push_back(f);
    p.slot.push_back(static_cast<std::int64_t>(in.below(3)));
  }
  const sieve::OutputType types[] = {sieve::OutputType::sieved, sieve::OutputType::bandPass,
                                     sieve::OutputType::flattened};
  p.type = types[in.below(3)];
  if (in.byte() & 1) p.capacities = volwinnow::Capacities::growing;

  fastpath::testing::VolumeCase k;
  k.volume = std::move(volume);
  k.params = std::move(p);
  k.stripes = static_cast<int>(1 + in.below(7));  // stripes of slices, merged at their borders
  const fastpath::testing::VolumeCompared c = fastpath::testing::compareVolumeCase(k);
  if (!(c.fast == c.sieve)) {
    std::fprintf(stderr, "volume fast path (%s) and sieve differ: %s\n", fastpath::nameOf(c.decision),
                 fastpath::testing::describeVolumeCase(k).c_str());
    std::abort();
  }
  return 0;
}
