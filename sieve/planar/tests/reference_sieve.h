// SPDX-License-Identifier: BSD-3-Clause
// A slow, literal planar sieve for the tests: one array of element records,
// eager relabelling of every absorbed member, boundary and member lists
// walked to their ends, an adjacent-region set that scans its buckets, the
// extremum lists with their end-of-capacity marks in full-size arrays, a
// granule list of its full capacity, and the component chains of the
// flattening as linked row/column records. The fast core must give exactly
// what this gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winnow/planar/planar_sieve.h"

namespace winnow::planar::testing {

// One output a step wrote, as plain data.
struct StepOutput {
  int slot = 0;
  char type = 'l';
  std::vector<std::uint8_t> image;         // 'l'
  std::vector<std::int16_t> difference;    // 'b', 'f', 'e'
  std::int32_t granuleCount = 0;           // 'g'
  std::vector<std::int32_t> granules;      // 'g': the records
  std::vector<std::uint8_t> value, flags;  // 'v'
  std::vector<std::int32_t> root, next, boundary;
  std::vector<double> lastArea;
  bool operator==(const StepOutput&) const = default;
};

struct SieveRun {
  bool failed = false;
  std::string error;
  std::string errorName;            // the error's name (its identifier's last part)
  std::vector<StepOutput> outputs;  // in the order written
  bool operator==(const SieveRun&) const = default;
};

SieveRun referenceSieve(const std::vector<std::uint8_t>& image, const SieveParams& params);

// How many merges of the reference sieves run so far had a larger
// neighbour take the root over (the module for 32-bit hosts only).
long referenceTakeovers();

// The fast core, recorded the same way.
SieveRun coreSieve(const std::vector<std::uint8_t>& image, const SieveParams& params);

std::string describe(const SieveRun& run);

}  // namespace winnow::planar::testing
