// SPDX-License-Identifier: BSD-3-Clause
// The run-length line sieve of linewinnow as plain C++ (no host): reading
// the options, the orientation and the image, cutting the image into scan
// lines, sieving every line in stages and writing the outputs, and the final
// transform of a granule-steps output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "winnow/core.h"

namespace winnow::linewinnow {

// One row of the options matrix, truncated toward zero.
struct Stage {
  std::int32_t mesh;      // merges extremal runs of up to this length (>= 1)
  std::int32_t polarity;  // granules recorded: 1 positive, -1 negative, 0 both
  std::int32_t bias;      // extrema merged: 1 maxima, -1 minima, 0 both
  std::int32_t output;    // output slot, 1-based; 0 for none
};

// The fourth argument [a, b], truncated toward zero.
struct Orientation {
  std::int32_t a;
  std::int32_t b;
};

// One output array and what the sieve has written into it.
struct OutputRecord {
  char kind = 'l';           // 'l', 'b', 'e', 'g' or 's'
  double* data = nullptr;    // M x N; 3 x (M N + 1) for 'g'
  std::size_t fill = 0;      // doubles written so far ('g': 3 for the header)
  std::size_t capacity = 0;  // doubles the array holds
};

inline bool isOutputKind(char c) { return c == 'l' || c == 'b' || c == 'e' || c == 'g' || c == 's'; }

// The options matrix (rows x 4, column-major) as stages, checked row by row
// in the order mesh, polarity, bias, outputs; kinds is the number of outputs.
// A mesh of 2^31 - 1 or more (Inf too) means 2^31 - 1, which sieves
// everything; NaN and other values without a 32-bit truncation are refused
// with their column's message.
std::vector<Stage> readStages(const double* options, std::size_t rows, std::size_t kinds);

// The largest mesh of the stages (0 for none), for the header of 'g'.
std::int32_t largestMesh(std::span<const Stage> stages);

// The orientation from its two values: NaN is refused; values beyond the
// 32-bit range (infinities too) are taken as the nearest bound; at least one
// element must be positive, or no line descends.
Orientation readOrientation(double a, double b);

// The pixels as 32-bit integers, truncated toward zero; NaN, infinite and
// out-of-range values are refused (their truncation is undefined).
std::vector<std::int32_t> readImage(const double* pixels, std::size_t count);

// Largest row count the sieve handles (its run lists hold M + 2 entries
// linked by 32-bit indices).
inline constexpr std::size_t kMaxRows = 2147483645;

// The pixel indices of scan line L (1 - M <= L <= N - 1) in line order, into
// pixels (room for M); gives their number.
std::size_t scanLine(std::int64_t L, Orientation o, std::size_t M, std::size_t N, std::size_t* pixels);

// Sieves every scan line of the M x N image (column-major) through the
// stages and writes the outputs named by the stages' slots (outputs[k - 1]
// for slot k). Every output array starts zero-filled; 'g' carries its
// header and a fill count of 3. Does nothing without a stage. Large images
// are sieved on several threads (at most maxThreads, 0: as WINNOW_THREADS
// allows); the outputs do not depend on how many. Every few ten thousand
// pixels (or stages) of work each thread asks interrupted, if given, and
// ends the call with Interrupted when it says yes.
void sieveLines(const std::int32_t* image, std::size_t M, std::size_t N, std::span<const Stage> stages, Orientation o,
                std::span<OutputRecord> outputs, int maxThreads = 0, InterruptCheck interrupted = nullptr);

// The transform of a granule-steps output, in place: sums down the columns,
// then a 1 2 1 weighting along the rows, then absolute values. A single row
// is taken as one column.
void stepTransform(double* x, std::size_t M, std::size_t N);

}  // namespace winnow::linewinnow
