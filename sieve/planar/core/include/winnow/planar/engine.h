// SPDX-License-Identifier: BSD-3-Clause
// The planar sieve engine: the connected-set (area) sieve of a 2-D image of
// any of the value types below, as plain C++ with no host in sight. This is
// the API the Octave gateways and the Python binding build on.
//
//   std::vector<float> image = ...;             // M x N, element r + M*c
//   SieveParams p;
//   p.rows = M; p.cols = N;
//   p.mesh = {8, 64}; p.filter = {Filter::both, Filter::both}; p.slot = {1, 2};
//   p.type = OutputType::bandPass;
//   p.capacities = Capacities::growing;          // tables grow, never "Out of space"
//   MySink<float, std::int64_t> sink64;          // each a BasicOutputSink<float, I>
//   MySink<float, std::int32_t> sink32;
//   if (needsWideIndex(M, N, p.type)) runSieve<float, std::int64_t>(std::move(image), p, sink64);
//   else runSieve<float, std::int32_t>(std::move(image), p, sink32);
//
// Values are used through their order and equality only: a flat zone is a
// maximal connected set of exactly equal values, so the result of a strictly
// increasing map of the image is that map of the result. Floating-point
// images may not hold NaN (there is no order for it; the call fails with
// "Data must not contain NaN", name "nanValue"), and -0 and +0 are one value
// (+0 in every output).
//
// Errors are winnow::Error (winnow/core.h) carrying the message the user
// sees and a short name; see the module help of areawinnow for the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "winnow/fastpath/one_sided.h"
#include "winnow/sieve/codes.h"

namespace winnow::planar {

using sieve::Filter;
using sieve::OutputType;

// The value types the engine sieves.
template <class V>
inline constexpr bool kIsSieveValue = std::is_same_v<V, std::uint8_t> || std::is_same_v<V, std::uint16_t> ||
                                      std::is_same_v<V, float> || std::is_same_v<V, double>;

// The element type of the difference images ('b', 'f', 'e') of a value
// type: wide enough for any difference of two values of integer types,
// the value type itself for floating-point ones.
template <class V>
struct DifferenceFor;
template <>
struct DifferenceFor<std::uint8_t> {
  using type = std::int16_t;
};
template <>
struct DifferenceFor<std::uint16_t> {
  using type = std::int32_t;
};
template <>
struct DifferenceFor<float> {
  using type = float;
};
template <>
struct DifferenceFor<double> {
  using type = double;
};
template <class V>
using DifferenceOf = typename DifferenceFor<V>::type;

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

// The capacities of the working tables.
enum class Capacities {
  // Those of the Octave modules: an adjacent-region set of 16 buckets of
  // fewer than 2048 regions, at most 1024 regions of one value absorbed by
  // one merge (the rest stay separate), M*N - 1 entries in each extremum
  // list and 80*M*N - 4 integers of granule records; a full table ends the
  // call with "Out of space for list of ...".
  fixed,
  // Every table grows as needed: no "Out of space" failure, and a merge
  // absorbs every neighbouring region of the nearest value. Equal to fixed
  // wherever no fixed capacity is reached.
  growing,
};

// The rules a module built on the engine sieves by, where modules differ.
struct PlanarRules {
  bool rootTakeover = false;  // a neighbour larger than the region merged so far takes its root over
  bool quarterLists = false;  // each extremum list holds M*N/4 entries (else M*N - 1)
  bool shortRecords = false;  // granule records of area, change, level and members, 8 integers
                              // a pixel (else the six-integer header and 80 a pixel)
  bool areaMemory = true;     // the element table keeps last_area (type 'v' shows it)

  // Entries an extremum list holds before "Out of space for list of ...".
  constexpr std::int64_t listCapacity(std::int64_t pixels) const { return quarterLists ? pixels / 4 : pixels - 1; }
  // Integers of the granule list a pixel is worth; the last four of the
  // list are its end mark.
  constexpr std::int64_t granuleIntsPerPixel() const { return shortRecords ? 8 : 80; }
  static constexpr std::int64_t kGranuleEndMark = 4;
  // Integers of one granule record before its member indices.
  constexpr int granuleHeader() const { return shortRecords ? 3 : 6; }
};

// areawinnow's and extwinnow's rules; those of the module for 32-bit hosts.
inline constexpr PlanarRules kAreaRules{};
inline constexpr PlanarRules kHost32Rules{true, true, true, false};

struct SieveParams {
  std::int64_t rows = 0;           // M
  std::int64_t cols = 0;           // N
  std::vector<std::int64_t> mesh;  // L meshes, each >= 0
  std::vector<Filter> filter;      // one per mesh
  std::vector<std::int32_t> slot;  // output slot per mesh, 0 = none
  OutputType type = OutputType::sieved;
  int connectivity = 4;            // 4 or 8
  double proportionOldArea = 0.0;  // p, 0 <= p < 1
  AreaMemory areaMemory = AreaMemory::proportional;
  GranuleRatio granuleRatio = GranuleRatio::percent;
  Capacities capacities = Capacities::fixed;
  PlanarRules rules = kAreaRules;
  int maxThreads = 0;  // threads this call may use at most; 0: as many as WINNOW_THREADS lets it
  // Whether a one-sided call ('o' or 'c' at every step, type 'l', 'b', 'f'
  // or 'e') may take the union-find fast path where it is proved exact.
  bool oneSidedFastPath = true;
  // Where the fast path's decision is written (tests and benchmarks); may be null.
  fastpath::Decision* fastPathDecision = nullptr;
};

// The granule list of one step: `count` records packed one after another in
// data[0 .. size): area, old - new value, old value, absorbed area, ratio,
// root index (from 0), then `area` member indices (from 0); under short
// records (PlanarRules) only the first three before the members. Positions 1 and
// 2 hold the values for integer value types and 0 for floating-point ones;
// values[2j] and values[2j + 1] hold them for record j as doubles, for every
// value type.
template <class I>
struct BasicGranuleView {
  int header = 6;  // integers before the members: 6, or 3 (area, change, level) under short records
  std::int64_t count = 0;
  const I* data = nullptr;
  std::size_t size = 0;
  const double* values = nullptr;
};

// The element table after a step, one entry per pixel in element order, with
// the stored values (indices counted from 0, -1 ending a list, a root
// holding minus its area). lastArea is null when the table has no area
// memory. Members that never joined a boundary list hold their packed
// coordinates row * 2^s + column + 1 in `boundary` (s = packedRowShift).
template <class V, class I>
struct BasicRegionStateView {
  std::size_t size = 0;
  const V* value = nullptr;
  const std::uint8_t* adjacencyFlags = nullptr;
  const I* root = nullptr;
  const I* next = nullptr;
  const I* boundary = nullptr;
  const double* lastArea = nullptr;
};

// Receives the outputs of the steps that name a slot. The image outputs are
// written by the sieve straight into the buffers the sink hands out, so that
// a host array can be filled without a copy. A later output for the same
// slot replaces the earlier one.
template <class V, class I>
class BasicOutputSink {
 public:
  using Value = V;
  using Difference = DifferenceOf<V>;
  using Index = I;
  virtual ~BasicOutputSink() = default;
  // An M x N buffer (element order) for the sieved image of type 'l'.
  virtual V* sievedImage(int slot, I rows, I cols) = 0;
  // An M x N buffer for a difference image of type 'b', 'f' or 'e'.
  virtual Difference* differenceImage(int slot, I rows, I cols) = 0;
  // Type 'g'; the view is valid during the call only.
  virtual void granules(int slot, const BasicGranuleView<I>& view) = 0;
  // Type 'v'; the view is valid during the call only.
  virtual void regionState(int slot, const BasicRegionStateView<V, I>& view) = 0;
};

// The bit position of the row in the packed labelling coordinates
// row * 2^s + column + 1 of an image of rows x cols: 12 while the column
// fits 12 bits and the coordinates fit 32 bits (every image the Octave
// modules take), else the fewest bits that hold the column count.
constexpr int packedRowShift(std::int64_t rows, std::int64_t cols) {
  constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
  if (cols < 4096 && rows <= 1 + (kMax32 - cols) / 4096) return 12;
  int s = 1;
  while (s < 62 && (std::int64_t{1} << s) <= cols) ++s;
  return s;
}

// Whether a call needs 64-bit indices: the image's elements or its packed
// coordinates do not fit 32 bits, or (type 'g') the granules' percentage
// 100 * absorbed area might not.
constexpr bool needsWideIndex(std::int64_t rows, std::int64_t cols, OutputType type = OutputType::sieved) {
  constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
  if (rows <= 0 || cols <= 0) return false;
  if (rows > kMax32 / cols) return true;
  const int s = packedRowShift(rows, cols);
  if (s >= 31 || (rows - 1) > ((kMax32 - cols) >> s)) return true;
  return type == OutputType::granules && rows * cols > kMax32 / 100;
}

// Refuses NaN ("Data must not contain NaN", name "nanValue") and makes -0
// +0 in a floating-point image; runSieve does this itself, a caller may do
// it first (to report the error before anything else).
template <class V>
void checkSieveValues(std::vector<V>& image);

// Sieves `image` (M x N values in element order, consumed) as `params` say
// and hands the requested outputs to `sink`. The parameters must be valid
// (meshes >= 0, one filter and one slot per mesh, connectivity 4 or 8,
// 0 <= p < 1); with 32-bit indices the call must not need wide ones
// (needsWideIndex(rows, cols, type)), or it fails with "Input image exceeds maximum
// allowed dimensions". Defined for the value types above and I = int32_t or
// int64_t.
template <class V, class I>
void runSieve(std::vector<V> image, const SieveParams& params, BasicOutputSink<V, I>& sink);

// X(V, I) for every value type and index width the engine is built for.
#define WINNOW_PLANAR_ENGINE_TYPES(X) WINNOW_SIEVE_VALUE_AND_INDEX_TYPES(X)

#define WINNOW_PLANAR_ENGINE_EXTERN(V, I)                                                          \
  extern template void runSieve<V, I>(std::vector<V>, const SieveParams&, BasicOutputSink<V, I>&); \
  extern template void checkSieveValues<V>(std::vector<V>&);
WINNOW_PLANAR_ENGINE_TYPES(WINNOW_PLANAR_ENGINE_EXTERN)
#undef WINNOW_PLANAR_ENGINE_EXTERN

}  // namespace winnow::planar
