// SPDX-License-Identifier: BSD-3-Clause
// Build-time differences between the module for 64-bit hosts (the default)
// and the reduced module for 32-bit hosts. Everything that differs between
// the two is read from here, so that both come from the same sources.
#pragma once

#include <cstdint>

#ifndef WINNOW_SIEVE_HOST32
#define WINNOW_SIEVE_HOST32 0
#endif

namespace winnow::planar {

inline constexpr bool kHost32 = WINNOW_SIEVE_HOST32 != 0;

// Whether a neighbour larger than the region merged so far takes the root
// of a merge over (the 32-bit module), instead of the extremum keeping it.
inline constexpr bool kRootTakeover = kHost32;

// Entries an extremum list can hold before "Out of space for list of ..." (the
// slot after the last usable one carries the end-of-capacity mark).
constexpr std::int64_t extremumListCapacity(std::int64_t pixels) {
  return kHost32 ? pixels / 4 : pixels - 1;
}

// Integers of the granule list a pixel is worth, and the end mark at its tail.
inline constexpr std::int64_t kGranuleIntsPerPixel = kHost32 ? 8 : 80;
inline constexpr std::int64_t kGranuleEndMark = 4;
// Integers of one granule record before its member indices.
inline constexpr int kGranuleHeader = kHost32 ? 3 : 6;

// Whether the element table carries the area memory and type 'v' exists.
inline constexpr bool kHasAreaMemory = !kHost32;
inline constexpr bool kHasRegionDump = !kHost32;
inline constexpr int kMaxInputs = kHost32 ? 6 : 7;

}  // namespace winnow::planar
