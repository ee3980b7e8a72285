// SPDX-License-Identifier: BSD-3-Clause
// The volume sieve: a connected-set sieve over the 6-connected flat zones of
// a volume of D slices (8- or 16-bit, or floating-point values), merging regional maxima and minima by their
// weighted volume (voxel count plus G for each pair of slice-adjacent
// voxels of the region). Plain C++, no host in sight.
//
// runVolumeSieve takes the volume bytes and the per-mesh parameters (already
// checked by the gateway), builds the region graph, sieves mesh by mesh and
// writes every requested output into buffers a VolumeSink hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "winnow/sieve/codes.h"

namespace winnow::volwinnow {

using winnow::sieve::Filter;
using winnow::sieve::OutputType;

// Width of the region graph's links. Automatic takes 32-bit links whenever
// every index and weighted volume of the call fits them (the results are
// the same; the table is half the size), 64-bit links otherwise.
enum class LinkWidth { automatic, narrow, wide };

struct VolumeParams {
  std::int64_t rows = 0;    // M
  std::int64_t cols = 0;    // N, columns per slice
  std::int64_t slices = 0;  // D
  std::int64_t depthWeight = 0;     // G = depth resolution - 1
  std::vector<double> mesh;         // L inclusive weighted-volume bounds, unchecked
  std::vector<Filter> filter;       // L filters (a caller's code other than 'o', 'c', 'M', 'N' is 'm')
  std::vector<std::int64_t> slot;   // L output slots, 0 = none
  OutputType type = OutputType::sieved;  // sieved, bandPass or flattened
  LinkWidth links = LinkWidth::automatic;
};

// M * N * (D + G * (D - 1)), the weighted volume of the whole volume, or -1
// when it does not fit a signed 64-bit integer.
std::int64_t wholeVolume(std::int64_t M, std::int64_t N, std::int64_t D, std::int64_t G);

// Receives the outputs: a zero-filled buffer of M * N * D doubles in element
// order for output slot k (1-based), replacing whatever an earlier mesh gave
// that slot. The buffer stays valid until the next call for the same slot.
class VolumeSink {
 public:
  virtual ~VolumeSink() = default;
  virtual double* output(int slot) = 0;
};

// Sieves the volume (M * N * D values in element order; not modified), of
// uint8, uint16, float or double values: values are only compared, so any
// of them is sieved at its own precision. A floating-point volume must not
// contain NaN ("Data must not contain NaN", name "nanValue"); -0 and +0 are
// one value.
template <class V>
void runVolumeSieve(const V* volume, const VolumeParams& params, VolumeSink& sink);
extern template void runVolumeSieve<std::uint8_t>(const std::uint8_t*, const VolumeParams&, VolumeSink&);
extern template void runVolumeSieve<std::uint16_t>(const std::uint16_t*, const VolumeParams&, VolumeSink&);
extern template void runVolumeSieve<float>(const float*, const VolumeParams&, VolumeSink&);
extern template void runVolumeSieve<double>(const double*, const VolumeParams&, VolumeSink&);

// Peak bytes of working storage held by runVolumeSieve since the last reset
// (the benchmark's memory figure).
std::size_t workingPeakBytes();
void resetWorkingPeak();

}  // namespace winnow::volwinnow
