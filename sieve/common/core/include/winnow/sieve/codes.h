// SPDX-License-Identifier: BSD-3-Clause
// The sieves' vocabulary as the gateways decode it once: filter codes,
// output type letters and the rule for output slots.
#pragma once

#include <cstdint>
#include <optional>

namespace winnow::sieve {

// What a sieve step merges, by the letter a caller gives.
enum class Filter : char {
  both = 'm',           // maxima and minima, smallest first
  open = 'o',           // maxima only (an opening)
  close = 'c',          // minima only (a closing)
  openThenClose = 'M',  // at each size all maxima, then all minima
  closeThenOpen = 'N',  // at each size all minima, then all maxima
};

// The filter of a letter; nothing for any other character.
constexpr std::optional<Filter> filterOf(char32_t c) {
  switch (c) {
    case 'm': return Filter::both;
    case 'o': return Filter::open;
    case 'c': return Filter::close;
    case 'M': return Filter::openThenClose;
    case 'N': return Filter::closeThenOpen;
    default: return std::nullopt;
  }
}

constexpr bool mergesMaxima(Filter f) { return f != Filter::close; }
constexpr bool mergesMinima(Filter f) { return f != Filter::open; }

// What a step writes to its output slot, by the letter a caller gives
// (each module accepts its own subset).
enum class OutputType : char {
  sieved = 'l',       // the sieved data
  bandPass = 'b',     // what the step removed: previous minus sieved
  flattened = 'f',    // band-pass, each granule set to its peak
  outlines = 'e',     // flattened, only the granules' outlines kept
  granules = 'g',     // the list of granules
  regionState = 'v',  // a dump of the region graph
};

// The output type of a letter; nothing for any other character.
constexpr std::optional<OutputType> outputTypeOf(char32_t c) {
  switch (c) {
    case 'l': return OutputType::sieved;
    case 'b': return OutputType::bandPass;
    case 'f': return OutputType::flattened;
    case 'e': return OutputType::outlines;
    case 'g': return OutputType::granules;
    case 'v': return OutputType::regionState;
    default: return std::nullopt;
  }
}

// Whether the output type is a difference of the images before and after a step.
constexpr bool isDifference(OutputType t) {
  return t == OutputType::bandPass || t == OutputType::flattened || t == OutputType::outlines;
}

// Output slots: 0 writes nothing, k >= 1 output argument k. A slot is valid
// up to the number of requested outputs, and slot 1 always (a call with no
// requested output still has one answer).
constexpr bool isValidSlot(std::int64_t slot, int nlhs) { return slot >= 0 && (slot <= nlhs || slot <= 1); }

}  // namespace winnow::sieve

// X(V, I) for every value type and index width the area sieves (planar and
// volume) are built for.
#define WINNOW_SIEVE_VALUE_AND_INDEX_TYPES(X) \
  X(std::uint8_t, std::int32_t)               \
  X(std::uint8_t, std::int64_t)               \
  X(std::uint16_t, std::int32_t)              \
  X(std::uint16_t, std::int64_t)              \
  X(float, std::int32_t)                      \
  X(float, std::int64_t)                      \
  X(double, std::int32_t)                     \
  X(double, std::int64_t)
