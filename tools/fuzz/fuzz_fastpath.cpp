// SPDX-License-Identifier: BSD-3-Clause
// The one-sided fast path against the sieve it stands in for: images up to
// 64 x 64 with few or many grey levels, up to four meshes of one filter
// ('o' or 'c'), types 'l', 'b', 'f', 'e', 4- or 8-connectivity, through the
// planar core with and without the fast path. Stops on any difference in
// the outputs or the error; under fixed or growing capacities. Then the
// fast path alone, cut into 2 to 7 stripes of columns (merged at their
// borders), against the same call on one: the same decision and images.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "reference_sieve.h"
#include "winnow/fastpath/planar_hook.h"

using namespace winnow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const bool large = in.byte() & 1;
  const auto M = static_cast<std::int32_t>(1 + (large ? in.below(64) : in.below(12)));
  const auto N = static_cast<std::int32_t>(1 + (large ? in.below(64) : in.below(12)));
  const std::size_t levels = 1 + in.below(256);
  const int plateau = in.byte() % 4;  // how often a pixel repeats its upper neighbour
  std::vector<std::uint8_t> image(static_cast<std::size_t>(M) * N);
  fuzz::Filler fill(in);
  for (std::size_t k = 0; k < image.size(); ++k) {
    const std::uint8_t b = fill.byte();
    image[k] = (k > 0 && b % 4 < plateau) ? image[k - 1] : static_cast<std::uint8_t>(fill.byte() % levels);
  }
  planar::SieveParams s;
  s.rows = M;
  s.cols = N;
  const sieve::Filter f = in.byte() & 1 ? sieve::Filter::close : sieve::Filter::open;
  const std::size_t L = 1 + in.below(4);
  for (std::size_t i = 0; i < L; ++i) {
    s.mesh.push_back(static_cast<std::int32_t>(in.byte() == 0 ? in.u16() : in.below(M * N + 2)));
    s.filter.push_back(f);
    s.slot.push_back(static_cast<std::int32_t>(in.below(3)));
  }
  const char types[] = {'l', 'b', 'f', 'e'};
  s.type = *sieve::outputTypeOf(static_cast<char32_t>(types[in.below(4)]));
  s.connectivity = in.byte() & 1 ? 8 : 4;
  if (in.byte() & 1) s.capacities = planar::Capacities::growing;
  const planar::testing::SieveRun fast = planar::testing::coreSieve(image, s);
  s.oneSidedFastPath = false;
  const planar::testing::SieveRun slow = planar::testing::coreSieve(image, s);
  if (!(fast == slow)) {
    std::fprintf(stderr, "fast path and sieve differ:\nsieve:\n%sfast path:\n%s",
                 planar::testing::describe(slow).c_str(), planar::testing::describe(fast).c_str());
    std::abort();
  }

  fastpath::Request rq;
  rq.rows = M;
  rq.cols = N;
  rq.conn8 = s.connectivity == 8;
  rq.close = f == sieve::Filter::close;
  rq.mesh = s.mesh;
  rq.wanted.assign(L, 1);
  rq.capacities = fastpath::capacitiesOf(s);
  std::vector<std::vector<std::uint8_t>> one, many;
  const auto into = [&](std::vector<std::vector<std::uint8_t>>& to) {
    return [&to, &image](std::size_t, const std::uint8_t* v) { to.emplace_back(v, v + image.size()); };
  };
  rq.stripes = 1;
  const fastpath::Decision d1 = fastpath::oneSidedSieve<std::uint8_t>(image.data(), rq, into(one));
  rq.stripes = static_cast<int>(2 + in.below(6));
  const fastpath::Decision dk = fastpath::oneSidedSieve<std::uint8_t>(image.data(), rq, into(many));
  if (d1 != dk || one != many) {
    std::fprintf(stderr, "one stripe (%s) and %d stripes (%s) differ\n", fastpath::nameOf(d1), rq.stripes,
                 fastpath::nameOf(dk));
    std::abort();
  }
  return 0;
}
