// SPDX-License-Identifier: BSD-3-Clause
// The volume sieve: a connected-set sieve over the 6-connected flat zones of
// a volume of D slices (8- or 16-bit, or floating-point values), merging
// regional maxima and minima by their weighted volume (voxel count plus G
// for each pair of slice-adjacent voxels of the region). Plain C++, no host
// in sight. It merges on the region graph the planar sieve merges on
// (winnow/sieve/region_graph.h), under its own rules: the pre-pass always
// runs, a pass takes a minima and a maxima entry in turn, the larger region
// keeps the root, at most 10 000 regions of one value join in one merge
// (under the fixed capacities; every one of them under growing ones).
//
// runVolumeSieve takes the volume and the per-mesh parameters (already
// checked by the gateway), builds the region graph, sieves mesh by mesh and
// writes every requested output into buffers a VolumeSink hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "winnow/sieve/codes.h"

namespace winnow::volwinnow {

using winnow::sieve::Filter;
using winnow::sieve::OutputType;

// The capacities of the working tables. The extremum lists and the set of
// regions met by one examination grow as needed under both.
enum class Capacities {
  // Those of the Octave modules: a merge absorbs at most 10 000 regions of
  // the nearest value (the rest stay separate, and the next merge of the
  // region takes them as regions of its own value).
  fixed,
  // A merge absorbs every neighbouring region of the nearest value. Equal to
  // fixed wherever no merge meets more than 10 000 of them.
  growing,
};

struct VolumeParams {
  std::int64_t rows = 0;                 // M
  std::int64_t cols = 0;                 // N, columns per slice
  std::int64_t slices = 0;               // D
  std::int64_t depthWeight = 0;          // G = depth resolution - 1
  std::vector<double> mesh;              // L inclusive weighted-volume bounds, unchecked
  std::vector<Filter> filter;            // L filters (a caller's code other than 'o', 'c', 'M', 'N' is 'm')
  std::vector<std::int64_t> slot;        // L output slots, 0 = none
  OutputType type = OutputType::sieved;  // sieved, bandPass or flattened
  Capacities capacities = Capacities::fixed;
};

// M * N * (D + G * (D - 1)), the weighted volume of the whole volume, or -1
// when it does not fit a signed 64-bit integer.
std::int64_t wholeVolume(std::int64_t M, std::int64_t N, std::int64_t D, std::int64_t G);

// Whether a volume needs 64-bit indices: its whole weighted volume (which
// bounds every voxel index and region volume) does not fit 32 bits.
inline bool needsWideIndex(std::int64_t M, std::int64_t N, std::int64_t D, std::int64_t G) {
  const std::int64_t W = wholeVolume(M, N, D, G);
  return W < 0 || W > std::numeric_limits<std::int32_t>::max();
}

// Receives the outputs: a zero-filled buffer of M * N * D doubles in element
// order for output slot k (1-based), replacing whatever an earlier mesh gave
// that slot. The buffer stays valid until the next call for the same slot.
class VolumeSink {
 public:
  virtual ~VolumeSink() = default;
  virtual double* output(int slot) = 0;
};

// Sieves the volume (M * N * D values in element order; not modified), of
// uint8, uint16, float or double values, with indices (links, list entries,
// volumes) of type I, int32_t or int64_t: with int32_t the volume must not
// need wide ones (needsWideIndex), else std::length_error. Values are only
// compared, so any of them is sieved at its own precision. A floating-point
// volume must not contain NaN ("Data must not contain NaN", name
// "nanValue"); -0 and +0 are one value. The results do not depend on I.
template <class V, class I>
void runVolumeSieve(const V* volume, const VolumeParams& params, VolumeSink& sink);

#define WINNOW_VOLUME_SIEVE_EXTERN(V, I) \
  extern template void runVolumeSieve<V, I>(const V*, const VolumeParams&, VolumeSink&);
WINNOW_SIEVE_VALUE_AND_INDEX_TYPES(WINNOW_VOLUME_SIEVE_EXTERN)
#undef WINNOW_VOLUME_SIEVE_EXTERN

// The same with the narrowest indices the volume allows.
template <class V>
void runVolumeSieve(const V* volume, const VolumeParams& params, VolumeSink& sink) {
  const std::int64_t M = params.rows, N = params.cols, D = params.slices, G = params.depthWeight;
  if (needsWideIndex(M, N, D, G)) {
    runVolumeSieve<V, std::int64_t>(volume, params, sink);
  } else {
    runVolumeSieve<V, std::int32_t>(volume, params, sink);
  }
}

// Peak bytes of working storage held by runVolumeSieve since the last reset
// (the benchmark's memory figure).
std::size_t workingPeakBytes();
void resetWorkingPeak();

}  // namespace winnow::volwinnow
