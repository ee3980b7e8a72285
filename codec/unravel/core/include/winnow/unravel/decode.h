// SPDX-License-Identifier: BSD-3-Clause
// Decoder of packed variable-length (prefix) codes through a code tree given
// as a link table. No host headers: the gateway (unravel.cpp), the tests and
// the benchmark all call these routines on plain arrays.
//
// The stream: 16-bit words read in index order, each from bit 15 down to
// bit 0, codes running across word boundaries. The link table: entry 0 is the
// root; an entry v > 0 is an internal node whose child for bit 1 lies at
// position trunc(v) and whose child for bit 0 at trunc(v - 1); an entry
// v <= 0 (or NaN) is a leaf for the symbol -v. A leaf consumes no bit and
// sends the walk back to the root.
#pragma once

#include <cstddef>
#include <cstdint>

namespace winnow::unravel {

// Error texts (the user sees them exactly). The question marks of
// kOutOfBits are the module's historical wording, kept because scripts match it.
inline constexpr const char* kOutOfBits = "Out of code bits ???";
inline constexpr const char* kBadPosition = "Link table position out of range.";

struct Code {
  const std::uint16_t* words = nullptr;  // wordCount words (may be null when wordCount is 0)
  std::size_t wordCount = 0;
  const double* links = nullptr;  // linkCount entries (may be null when linkCount is 0)
  std::size_t linkCount = 0;
};

// The reference decoder: walks the tree one bit per step. Stores count
// symbols in out[0..count). Fails (winnow::Error) with kOutOfBits when a
// bit is needed after the last word and with kBadPosition when the walk
// reaches a position outside the table (an empty table counts as a root
// outside it). Symbols stored before a failure stay in out.
void decodeWalk(const Code& code, double* out, std::size_t count);

// The same decoding, reading tableBits (1..16) bits per step through a
// lookup table built from the link table; gives exactly decodeWalk's
// symbols, and on failure its error after storing the same symbols. Paths
// the table cannot cover (codes longer than tableBits, positions outside the
// table, the last few words of the stream) are finished by the walk.
void decodeTable(const Code& code, double* out, std::size_t count, unsigned tableBits);

// Ends at once, before any result is made, a decode that cannot produce
// count symbols because the stream is too short: when the root is an
// internal node every symbol takes at least one bit, so more than 16 symbols
// per word can never be decoded. Fails with the error the decode itself
// would reach (found by walking the stream without storing symbols, which
// ends after at most 16 * wordCount bits); returns when the decode may
// succeed. An empty table with count > 0 fails with kBadPosition.
void failIfUnfillable(const Code& code, std::size_t count);

// Picks the decoder for count: the walk for short outputs, where building a
// table would not pay, the table decoder otherwise.
void unravel(const std::uint16_t* words, const double* links, double* out, std::size_t wordCount, std::size_t linkCount,
             std::size_t count);

// The smallest count for which unravel builds a table.
inline constexpr std::size_t kTableThreshold = 256;

}  // namespace winnow::unravel
