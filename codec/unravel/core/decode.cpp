// SPDX-License-Identifier: BSD-3-Clause
#include "winnow/unravel/decode.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "winnow/core.h"

namespace winnow::unravel {

namespace {

// Position of the child reached from internal entry v on bit `one`, or
// nothing when trunc(v) / trunc(v - 1) lies outside a table of n entries.
// (-1 < c < n exactly when 0 <= trunc(c) < n; tiny v make v - 1 round to -1.)
inline bool childOf(double v, bool one, std::size_t n, std::size_t& child) {
  const double c = one ? v : v - 1.0;
  if (!(c > -1.0 && c < static_cast<double>(n))) return false;
  child = static_cast<std::size_t>(static_cast<std::int64_t>(c));
  return true;
}

// Where the next bit of the stream is: word `word`, bit `bit` (15 = most significant).
struct Cursor {
  std::size_t word = 0;
  unsigned bit = 15;
};

// The bit-by-bit walk. Starts at node with the stream at cur and the
// symbols out[0..produced) already stored; stops when `stop` symbols are
// stored. Returns the new count of stored symbols (always stop). A null out
// counts the symbols without storing them.
std::size_t walk(const Code& code, double* out, std::size_t produced, std::size_t stop, std::size_t node, Cursor& cur) {
  while (produced != stop) {
    if (node >= code.linkCount) fail("badLinkPosition", kBadPosition);  // only an empty table gets here
    const double v = code.links[node];
    if (v > 0) {
      if (cur.word >= code.wordCount) fail("outOfCodeBits", kOutOfBits);
      const bool one = (code.words[cur.word] >> cur.bit) & 1u;
      if (!childOf(v, one, code.linkCount, node)) fail("badLinkPosition", kBadPosition);
      if (cur.bit == 0) {
        cur.bit = 15;
        ++cur.word;
      } else {
        --cur.bit;
      }
    } else {
      if (out) out[produced] = -v;
      ++produced;
      node = 0;
    }
  }
  return produced;
}

// The lookup table, indexed by the next `bits` bits of the stream when the
// walk stands at the root. For each index, `info` says what those bits
// start with:
//   1..16     a whole code of that many bits, for the symbol symbol[index];
//   kContinue no leaf within `bits` bits: consume them all and walk on
//             from node[index];
//   kDefer    the path leaves the link table: let the walk decode (and
//             fail) from the root.
// The arrays are apart so that the decoding loop's chain of dependent loads
// runs through the small `info` array only.
constexpr std::uint8_t kContinue = 0x40;
constexpr std::uint8_t kDefer = 0x80;

struct Table {
  explicit Table(unsigned b)
      : bits(b), info(std::size_t{1} << b), symbol(std::size_t{1} << b), node(std::size_t{1} << b) {}
  unsigned bits;
  std::vector<std::uint8_t> info;
  std::vector<double> symbol;
  std::vector<std::uint32_t> node;
};

// Fills the table by walking the tree depth first to depth table.bits. Each
// node is visited once per distinct prefix, so the cost is at most
// 2^(bits+1) visits and 2^bits stores, whatever the link table (cycles included).
class TableBuilder {
 public:
  TableBuilder(const Code& code, Table& table) : code_(code), table_(table) {}

  void fillFrom(std::size_t node, unsigned depth, std::uint32_t prefix) {
    const double v = code_.links[node];
    if (!(v > 0)) {
      fillRange(depth, prefix, static_cast<std::uint8_t>(depth), -v, 0);
      return;
    }
    if (depth == table_.bits) {
      fillRange(depth, prefix, kContinue, 0.0, static_cast<std::uint32_t>(node));
      return;
    }
    for (const bool one : {false, true}) {
      const std::uint32_t next = (prefix << 1) | (one ? 1u : 0u);
      std::size_t child = 0;
      if (childOf(v, one, code_.linkCount, child)) {
        fillFrom(child, depth + 1, next);
      } else {
        fillRange(depth + 1, next, kDefer, 0.0, 0);
      }
    }
  }

 private:
  // Every index whose first depth bits are prefix.
  void fillRange(unsigned depth, std::uint32_t prefix, std::uint8_t info, double symbol, std::uint32_t node) {
    const std::uint32_t first = prefix << (table_.bits - depth);
    const std::uint32_t last = (prefix + 1) << (table_.bits - depth);
    for (std::uint32_t i = first; i < last; ++i) {
      table_.info[i] = info;
      table_.symbol[i] = symbol;
      table_.node[i] = node;
    }
  }

  const Code& code_;
  Table& table_;
};

// The 64 bits of the stream from bit position pos on, first bit in bit 63.
// Needs words pos/16 .. pos/16 + 3; at least 49 of the bits are valid.
inline std::uint64_t peek(const std::uint16_t* words, std::uint64_t pos) {
  const std::uint16_t* p = words + (pos >> 4);
  const std::uint64_t x = (static_cast<std::uint64_t>(p[0]) << 48) | (static_cast<std::uint64_t>(p[1]) << 32) |
                          (static_cast<std::uint64_t>(p[2]) << 16) | static_cast<std::uint64_t>(p[3]);
  return x << (pos & 15);
}

inline Cursor cursorAt(std::uint64_t pos) {
  return Cursor{static_cast<std::size_t>(pos >> 4), 15u - static_cast<unsigned>(pos & 15)};
}
inline std::uint64_t positionOf(const Cursor& c) { return (static_cast<std::uint64_t>(c.word) << 4) + (15u - c.bit); }

}  // namespace

void decodeWalk(const Code& code, double* out, std::size_t count) {
  Cursor cur;
  walk(code, out, 0, count, 0, cur);
}

void decodeTable(const Code& code, double* out, std::size_t count, unsigned tableBits) {
  // A leaf at the root consumes no bits and an empty table fails at once:
  // nothing for a table to do. Nodes must fit the entries' 32-bit field.
  if (count == 0 || code.linkCount == 0 || !(code.links[0] > 0) ||
      code.linkCount > std::numeric_limits<std::uint32_t>::max() || tableBits < 1 || tableBits > 16) {
    decodeWalk(code, out, count);
    return;
  }
  Table table(tableBits);
  TableBuilder(code, table).fillFrom(0, 0, 0);
  const std::uint8_t* info = table.info.data();
  const double* symbol = table.symbol.data();

  const unsigned shift = 64 - tableBits;
  std::size_t produced = 0;
  std::uint64_t pos = 0;  // bits consumed
  // Each peek needs four whole words from pos on; the rest is the walk's.
  const std::size_t fastWords = code.wordCount >= 4 ? code.wordCount - 3 : 0;
  while (produced < count && (pos >> 4) < fastWords) {
    std::uint64_t bits = peek(code.words, pos);
    unsigned valid = 64 - static_cast<unsigned>(pos & 15);  // at least 49
    // Decode as many whole codes as the peeked bits hold.
    do {
      const std::size_t index = bits >> shift;
      const unsigned length = info[index];
      if (length > 16) {
        const bool more = length == kContinue;
        Cursor cur = cursorAt(pos + (more ? tableBits : 0));
        produced = walk(code, out, produced, produced + 1, more ? table.node[index] : 0, cur);
        pos = positionOf(cur);
        break;
      }
      out[produced++] = symbol[index];
      bits <<= length;
      valid -= length;
      pos += length;
    } while (valid >= tableBits && produced < count);
  }
  Cursor cur = cursorAt(pos);
  walk(code, out, produced, count, 0, cur);
}

void failIfUnfillable(const Code& code, std::size_t count) {
  if (count == 0) return;
  if (code.linkCount == 0) fail("badLinkPosition", kBadPosition);
  if (!(code.links[0] > 0)) return;  // a root leaf: every symbol is free
  constexpr std::size_t kBitsPerWord = 16;
  if (code.wordCount > std::numeric_limits<std::size_t>::max() / kBitsPerWord) return;
  if (count <= code.wordCount * kBitsPerWord) return;
  // The decode must fail; the walk finds out how. It cannot reach count
  // symbols, so it ends in an error.
  Cursor cur;
  walk(code, nullptr, 0, count, 0, cur);
}

void unravel(const std::uint16_t* words, const double* links, double* out, std::size_t wordCount, std::size_t linkCount,
             std::size_t count) {
  const Code code{words, wordCount, links, linkCount};
  if (count < kTableThreshold) {
    decodeWalk(code, out, count);
  } else {
    decodeTable(code, out, count, count < 4096 ? 8 : 10);
  }
}

}  // namespace winnow::unravel
