// SPDX-License-Identifier: BSD-3-Clause
// The planar connected-set sieve (area sieve) over the flat zones of an
// 8-bit image, as plain C++ with no host in sight.
//
// runPlanarSieve takes the converted byte image and the per-mesh parameters,
// builds the region graph, sieves mesh by mesh and hands every requested
// output to an OutputSink as plain data. Errors are winnow::Error carrying
// the message the user sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "winnow/fastpath/one_sided.h"
#include "winnow/sieve/codes.h"

namespace winnow::planar {

using sieve::Filter;
using sieve::OutputType;

// Area memory kept at a region's root when it absorbs its neighbours.
enum class AreaMemory {
  proportional,  // p * old + (1 - p) * area before the merge + absorbed area
  plain,         // the area of the merged region
};

// What a granule record carries in position 4.
enum class GranuleRatio {
  percent,  // 100 * absorbed area / area, truncated
  area,     // the area of the extremum before the merge
};

struct SieveParams {
  std::int32_t rows = 0;     // M
  std::int32_t cols = 0;     // N
  std::vector<std::int32_t> mesh;   // L meshes, each >= 0
  std::vector<Filter> filter;       // one per mesh
  std::vector<std::int32_t> slot;   // output slot per mesh, 0 = none
  OutputType type = OutputType::sieved;
  int connectivity = 4;             // 4 or 8
  double proportionOldArea = 0.0;   // p, 0 <= p < 1
  AreaMemory areaMemory = AreaMemory::proportional;
  GranuleRatio granuleRatio = GranuleRatio::percent;
  int maxThreads = 0;  // threads this call may use at most; 0: as many as WINNOW_THREADS lets it
  // Whether a one-sided call ('o' or 'c' at every step, type 'l', 'b', 'f'
  // or 'e') may take the union-find fast path where it is proved exact.
  bool oneSidedFastPath = true;
  // Where the fast path's decision is written (tests and benchmarks); may be null.
  fastpath::Decision* fastPathDecision = nullptr;
};

// The granule list of one step: `count` records packed one after another in
// data[0 .. size): area, old - new value, old value, absorbed area, ratio,
// root index (from 0), then `area` member indices (from 0).
struct GranuleView {
  std::int32_t count = 0;
  const std::int32_t* data = nullptr;
  std::size_t size = 0;
};

// The element table after a step, one entry per pixel in element order, with
// the stored values (indices counted from 0, -1 ending a list, a root
// holding minus its area). lastArea is null when the table has no area memory.
struct RegionStateView {
  std::size_t size = 0;
  const std::uint8_t* value = nullptr;
  const std::uint8_t* adjacencyFlags = nullptr;
  const std::int32_t* root = nullptr;
  const std::int32_t* next = nullptr;
  const std::int32_t* boundary = nullptr;
  const double* lastArea = nullptr;
};

// Receives the outputs of the steps that name a slot. The image outputs are
// written by the sieve straight into the buffers the sink hands out, so that
// a host array can be filled without a copy. A later output for the same
// slot replaces the earlier one.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // An M x N buffer (element order) for the sieved image of type 'l'.
  virtual std::uint8_t* sievedImage(int slot, std::int32_t rows, std::int32_t cols) = 0;
  // An M x N buffer for a difference image of type 'b', 'f' or 'e'.
  virtual std::int16_t* differenceImage(int slot, std::int32_t rows, std::int32_t cols) = 0;
  // Type 'g'; the view is valid during the call only.
  virtual void granules(int slot, const GranuleView& view) = 0;
  // Type 'v'; the view is valid during the call only.
  virtual void regionState(int slot, const RegionStateView& view) = 0;
};

// Sieves `image` (M x N bytes in element order, consumed) as `params` say.
// The parameters must already be valid (the gateway checks them).
void runPlanarSieve(std::vector<std::uint8_t> image, const SieveParams& params, OutputSink& sink);

}  // namespace winnow::planar
