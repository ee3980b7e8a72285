// SPDX-License-Identifier: BSD-3-Clause
// A slow, literal line sieve for the tests: scan lines walked pixel by pixel,
// the extremum list walked whole on every merge pass with its thresholds,
// every granule added pixel by pixel. The core must give exactly its outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "winnow/linewinnow/line_sieve.h"

namespace winnow::linewinnow::reference {

// One output: its kind and its data (M x N, or the granule list's columns
// including the header, 3 doubles each).
struct Output {
  char kind;
  std::vector<double> data;
};

// The pixel indices of scan line L, walked step by step.
std::vector<std::size_t> scanLine(std::int64_t L, Orientation o, std::size_t M, std::size_t N);

// All outputs of one call (the granule list trimmed, granule steps transformed).
std::vector<Output> sieve(const std::vector<std::int32_t>& image, std::size_t M, std::size_t N,
                          const std::vector<Stage>& stages, Orientation o, const std::vector<char>& kinds);

}  // namespace winnow::linewinnow::reference
