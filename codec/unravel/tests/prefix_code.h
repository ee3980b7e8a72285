// SPDX-License-Identifier: BSD-3-Clause
// Building prefix codes, their link tables and packed streams, for the tests
// and the benchmark of unravel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace winnow::unravel::testing {

struct PrefixCode {
  std::vector<double> links;             // the code tree as a link table
  std::vector<std::vector<bool>> codes;  // bits of each symbol's code, first bit first
  std::vector<double> values;            // the value each symbol's leaf stands for (>= 0)
};

// A Huffman code for weights (all > 0, at least two), symbol i standing for
// values[i]. Children of a node lie next to each other, 0-child first, laid
// out breadth first.
PrefixCode huffman(const std::vector<double>& weights, const std::vector<double>& values);

// Concatenated codes of the symbols (indices into the code).
std::vector<bool> encode(const PrefixCode& code, const std::vector<std::size_t>& symbols);

// Bits packed into 16-bit words, first bit in bit 15 of word 0; the last
// word is filled with fill bits (0 or 1).
std::vector<std::uint16_t> pack(const std::vector<bool>& bits, bool fill = false);

}  // namespace winnow::unravel::testing
