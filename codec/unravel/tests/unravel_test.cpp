// SPDX-License-Identifier: BSD-3-Clause
// unravel: the decoders of the core compared with each other and with the
// encoder on many codes and streams, then the module through our host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "prefix_code.h"
#include "winnow/unravel/decode.h"
#include "winnow/core.h"
#include "winnow/testhost.h"

namespace {

using namespace winnow::unravel;
using winnow::unravel::testing::encode;
using winnow::unravel::testing::huffman;
using winnow::unravel::testing::pack;
using winnow::unravel::testing::PrefixCode;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What a decoder did: every slot of its output buffer (prefilled with a
// sentinel, so the symbols stored before an error show how far it got) and
// its error, if any.
struct Outcome {
  std::vector<double> out;
  std::optional<std::string> error;
};

template <class Decode>
Outcome run(std::size_t count, Decode decode) {
  Outcome o;
  o.out.assign(count, -12345.0);
  try {
    decode(o.out.data());
  } catch (const winnow::Error& e) {
    o.error = e.what();
  }
  return o;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Decodes with the walk and checks that the table decoder at every table
// width, and unravel's own choice, do exactly the same. Returns the walk's outcome.
Outcome decodeAll(const std::vector<std::uint16_t>& words, const std::vector<double>& links, std::size_t count,
                  const std::string& what = "") {
  const Code code{words.data(), words.size(), links.data(), links.size()};
  const Outcome ref = run(count, [&](double* out) { decodeWalk(code, out, count); });
  for (unsigned bits = 1; bits <= 16; ++bits) {
    const Outcome t = run(count, [&](double* out) { decodeTable(code, out, count, bits); });
    EXPECT_EQ(t.error, ref.error) << what << " table bits " << bits;
    EXPECT_TRUE(sameBits(t.out, ref.out)) << what << " table bits " << bits;
  }
  const Outcome u =
      run(count, [&](double* out) { unravel(words.data(), links.data(), out, words.size(), links.size(), count); });
  EXPECT_EQ(u.error, ref.error) << what;
  EXPECT_TRUE(sameBits(u.out, ref.out)) << what;
  return ref;
}

const std::vector<double> kExample{2, -10, 4, -20, -30};

TEST(UnravelCore, WorkedExample) {
  const Outcome a = decodeAll({0xD000}, kExample, 3);
  EXPECT_FALSE(a.error);
  EXPECT_EQ(a.out, (std::vector<double>{30, 10, 20}));
  const Outcome b = decodeAll({0xD000}, kExample, 5);
  EXPECT_FALSE(b.error);
  EXPECT_EQ(b.out, (std::vector<double>{30, 10, 20, 10, 10}));
  const Outcome c = decodeAll({0xFFFF}, kExample, 9);
  EXPECT_EQ(c.error, std::string("Out of code bits ???"));
  EXPECT_EQ(std::vector<double>(c.out.begin(), c.out.begin() + 8), std::vector<double>(8, 30));
}

TEST(UnravelCore, EdgeCases) {
  // A leaf at the root consumes no bits: the code may be empty.
  Outcome o = decodeAll({}, {-7}, 4);
  EXPECT_FALSE(o.error);
  EXPECT_EQ(o.out, std::vector<double>(4, 7));
  // Nothing to decode reads nothing, even with an empty table.
  EXPECT_FALSE(decodeAll({}, {}, 0).error);
  // An empty table has no root.
  EXPECT_EQ(decodeAll({0xFFFF}, {}, 1).error, std::string(kBadPosition));
  // Non-whole entries are truncated: 2.5 leads to 2 on bit 1, to 1 on bit 0.
  o = decodeAll({0xD000}, {2.5, -10, 4.9, -20, -30}, 5);
  EXPECT_FALSE(o.error);
  EXPECT_EQ(o.out, (std::vector<double>{30, 10, 20, 10, 10}));
  // Every bit of every word is usable: 16 symbols 10 then 16 symbols 30 from two words.
  o = decodeAll({0x0000, 0xFFFF, 0xFFFF}, kExample, 32);
  EXPECT_FALSE(o.error);
  EXPECT_EQ(o.out[15], 10);
  EXPECT_EQ(o.out[31], 30);
  // ...and one more needs a bit after the last word.
  EXPECT_EQ(decodeAll({0x0000, 0xFFFF, 0xFFFF}, kExample, 33).error, std::string(kOutOfBits));
  // A code running across a word boundary: 0x0001 then 0x0000 is fifteen 10s,
  // then 1 0 = 20, then fifteen 10s.
  o = decodeAll({0x0001, 0x0000}, kExample, 31);
  EXPECT_FALSE(o.error);
  EXPECT_EQ(o.out[15], 20);
  EXPECT_EQ(o.out[14], 10);
  EXPECT_EQ(o.out[16], 10);
  // Leaves keep what they hold: -0 and NaN entries are leaves too.
  o = decodeAll({0x8000}, {2, 0.0, -0.0}, 2);
  EXPECT_FALSE(std::signbit(o.out[0]));  // bit 1: the entry -0 gives 0
  EXPECT_TRUE(std::signbit(o.out[1]));   // bit 0: the entry 0 gives -0
  o = decodeAll({0x0000}, {2, kNaN, -1.5}, 1);
  EXPECT_TRUE(std::isnan(o.out[0]));
}

TEST(UnravelCore, PositionsOutsideTheTableFailWithoutReading) {
  struct Case {
    std::vector<double> links;
    std::uint16_t word;
    std::size_t count;
    const char* error;  // null: decodes
  };
  // clang-format off
  const Case cases[] = {
      {{5, -1, -2}, 0x8000, 1, kBadPosition},            // 1-child at 5 of 3
      {{3, -1, -2}, 0x8000, 1, kBadPosition},            // 1-child at 3 of 3
      {{3, -1, -2, -4}, 0x0000, 1, nullptr},             // 0-child at 2 is fine
      {{3, -1, -2}, 0x0000, 1, nullptr},                 // 0-child at 2 is fine even if the 1-child is not
      {{3.999, -1, -2}, 0x0000, 1, nullptr},             // 0-child at trunc(2.999) = 2
      {{4, -1, -2}, 0x0000, 1, kBadPosition},            // 0-child at 3 of 3
      {{kInf, -1}, 0x0000, 1, kBadPosition},
      {{1e300, -1}, 0x8000, 1, kBadPosition},
      {{1e-300, -1}, 0x0000, 1, kBadPosition},           // v - 1 rounds to -1
      {{1e-300, -1}, 0xFFFF, 1, kOutOfBits},             // 1-child is the root again, forever
      {{0.5, -1}, 0x5555, 1, kOutOfBits},                // both children are the root
      {{2, -1, 9}, 0xC000, 1, kBadPosition},             // bad at depth 2
      {{2, -1, 9}, 0x4000, 1, nullptr},
      {{2, -1, 9}, 0xC000, 0, nullptr},                  // never walked
  };
  // clang-format on
  for (const Case& c : cases) {
    const Outcome o = decodeAll({c.word}, c.links, c.count, "links[0] " + std::to_string(c.links[0]));
    if (c.error) {
      EXPECT_EQ(o.error, std::string(c.error)) << c.links[0];
    } else {
      EXPECT_FALSE(o.error) << c.links[0] << ": " << o.error.value_or("");
    }
  }
}

// Random Huffman codes: skewed weights give codes longer than the table and
// up to 16+ bits, alphabets from 2 to 300 symbols, streams cut at random
// points so that some runs run out of bits, fill bits 0 or 1.
TEST(UnravelCore, RandomCodesMatchTheEncoderAndTheWalk) {
  std::mt19937_64 rng(20261218);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t alphabet = 2 + rng() % (trial % 3 == 0 ? 300 : 20);
    std::vector<double> weights(alphabet), values(alphabet);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double skew = 0.5 + 3.0 * unit(rng);
    for (std::size_t i = 0; i < alphabet; ++i) {
      weights[i] = std::pow(unit(rng) + 1e-3, skew * 4);
      values[i] = (trial % 4 == 0) ? std::floor(unit(rng) * 1000) / 4 : static_cast<double>(i);
    }
    const PrefixCode code = huffman(weights, values);
    const std::size_t n = rng() % 3000;
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::vector<std::size_t> symbols(n);
    for (auto& s : symbols) s = pick(rng);
    std::vector<std::uint16_t> words = pack(encode(code, symbols), rng() % 2);
    // Sometimes lose a few words at the end, or ask for more than was coded.
    if (trial % 5 == 1) words.resize(words.size() - std::min<std::size_t>(words.size(), rng() % 4));
    const std::size_t count = trial % 5 == 2 ? n + rng() % 40 : n;
    const Outcome o = decodeAll(words, code.links, count, "trial " + std::to_string(trial));
    if (!o.error) {
      for (std::size_t i = 0; i < std::min(n, count); ++i)
        ASSERT_EQ(o.out[i], values[symbols[i]]) << trial << " @" << i;
    } else {
      EXPECT_EQ(*o.error, kOutOfBits) << trial;
      EXPECT_GE(count, 1u);
    }
  }
}

// Link tables whose positions go out of range at various depths, whose
// entries carry fractions or are arbitrary (cycles, links back to the root):
// the table decoder must stop with the walk's error after the walk's symbols.
TEST(UnravelCore, DamagedAndArbitraryLinkTablesGiveTheWalksErrors) {
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double bad[] = {kInf, 1e300, 1e-300, 0.0, -3, kNaN};
  int failures = 0, bads = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t alphabet = 2 + rng() % 64;
    std::vector<double> weights(alphabet), values(alphabet);
    for (std::size_t i = 0; i < alphabet; ++i) {
      weights[i] = 1.0 / std::pow(static_cast<double>(i + 1), 1.0 + unit(rng));
      values[i] = static_cast<double>(i);
    }
    PrefixCode code = huffman(weights, values);
    std::vector<double>& links = code.links;
    const std::size_t n = links.size();
    if (trial % 3 == 2) {
      // Arbitrary entries: internal ones pointing anywhere, even outside.
      for (double& v : links) v = unit(rng) < 0.35 ? -std::floor(unit(rng) * 9) : unit(rng) * (n + 2);
      links[0] = 1 + unit(rng) * n;
    } else {
      // Keep the tree but add fractions to internal entries (same links),
      // then break a few entries: out of range by a little or a lot.
      for (double& v : links)
        if (v >= 2) v += 0.999 * unit(rng);
      for (int k = 0, breaks = static_cast<int>(rng() % 3); k < breaks; ++k) {
        double& v = links[rng() % n];
        v = unit(rng) < 0.5 ? static_cast<double>(n) + std::floor(unit(rng) * 3) : bad[rng() % std::size(bad)];
      }
    }
    std::vector<std::uint16_t> words(rng() % 300);
    for (auto& w : words) w = static_cast<std::uint16_t>(rng());
    const std::size_t count = rng() % 3000;
    const Outcome o = decodeAll(words, links, count, "trial " + std::to_string(trial));
    failures += o.error.has_value();
    bads += o.error == std::string(kBadPosition);
  }
  // Both kinds of failure were exercised.
  EXPECT_GT(bads, 20);
  EXPECT_GT(failures - bads, 20);
}

TEST(UnravelCore, TableBuildIsBoundedForCyclicTables) {
  // Each entry links back into a two-entry cycle: a 16-bit table over it
  // must still be built in bounded time, and the decode ends when the bits do.
  std::vector<std::uint16_t> words(10000, 0xA5A5);
  const Outcome o = decodeAll(words, {1, 1}, 100000);
  EXPECT_EQ(o.error, std::string(kOutOfBits));
}

// The early check gives exactly the decode's error whenever the stream is
// too short for the count, and stays silent whenever the decode may succeed.
TEST(UnravelCore, UnfillableCountsFailAsTheDecodeWould) {
  std::mt19937_64 rng(4242);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int bads = 0, outs = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t n = 2 + rng() % 12;
    std::vector<double> links(n);
    for (double& v : links) v = unit(rng) < 0.4 ? -std::floor(unit(rng) * 9) : unit(rng) * (n + 1);
    if (trial % 4 != 0) links[0] = 1 + unit(rng) * (n - 1);  // mostly an internal root
    std::vector<std::uint16_t> words(rng() % 6);
    for (auto& w : words) w = static_cast<std::uint16_t>(rng());
    const Code code{words.data(), words.size(), links.data(), links.size()};
    for (const std::size_t count :
         {static_cast<std::size_t>(16 * words.size() + 1 + rng() % 50), 16 * words.size(), std::size_t{1}}) {
      std::optional<std::string> early;
      try {
        failIfUnfillable(code, count);
      } catch (const winnow::Error& e) {
        early = e.what();
      }
      const Outcome o = run(count, [&](double* out) { decodeWalk(code, out, count); });
      if (early) {
        EXPECT_EQ(early, o.error) << "trial " << trial << " count " << count;
        bads += *early == kBadPosition;
        outs += *early == kOutOfBits;
      } else if (links[0] > 0 && count > 16 * words.size()) {
        ADD_FAILURE() << "trial " << trial << ": an unfillable count passed";
      }
    }
  }
  EXPECT_GT(bads, 20);
  EXPECT_GT(outs, 20);
  // A root leaf fills any count; an empty table fills none.
  const std::vector<double> leaf{-3, 5};
  EXPECT_NO_THROW(failIfUnfillable(Code{nullptr, 0, leaf.data(), leaf.size()}, SIZE_MAX / 8));
  EXPECT_THROW(failIfUnfillable(Code{nullptr, 0, nullptr, 0}, 1), winnow::Error);
  EXPECT_NO_THROW(failIfUnfillable(Code{nullptr, 0, nullptr, 0}, 0));
}

// ---- the module through our host ----------------------------------------

using namespace winnow::testhost;

struct UnravelModule : ::testing::Test {
  Module m{"unravel"};

  CallResult call(std::vector<const mxArray*> in, int nlhs = 1) { return checkedCall(m, nlhs, in); }
  static Array words(const std::vector<std::uint16_t>& w, bool row = false) {
    return row ? makeTyped<std::uint16_t>(mxUINT16_CLASS, 1, w.size(), w)
               : makeTyped<std::uint16_t>(mxUINT16_CLASS, w.size(), 1, w);
  }
  static Array row(const std::vector<double>& v) { return makeDouble(1, v.size(), v); }
};

TEST_F(UnravelModule, WorkedExample) {
  Array code = words({0xD000}), links = row(kExample);
  Array three = makeScalar(3), five = makeScalar(5), nine = makeScalar(9);
  CallResult r = call({code.get(), links.get(), three.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(dimsOf(r.out(0)), (std::vector<std::size_t>{3, 1}));
  EXPECT_EQ(classOf(r.out(0)), "double");
  EXPECT_EQ(valuesOf<double>(r.out(0)), (std::vector<double>{30, 10, 20}));
  r = call({code.get(), links.get(), five.get()}, 0);  // no output requested still gives ans
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(valuesOf<double>(r.out(0)), (std::vector<double>{30, 10, 20, 10, 10}));
  Array ones = words({0xFFFF});
  r = call({ones.get(), links.get(), nine.get()});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "Out of code bits ???");
  EXPECT_EQ(r.errorId, "winnow:unravel:outOfCodeBits");
  EXPECT_EQ(r.out(0), nullptr);
}

TEST_F(UnravelModule, ShapesOfTheInputs) {
  Array links = row(kExample);
  // A row of words is one word: only its first 16 bits exist.
  Array rowCode = words({0x0000, 0xFFFF}, true);
  Array sixteen = makeScalar(16), seventeen = makeScalar(17);
  CallResult r = call({rowCode.get(), links.get(), sixteen.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(valuesOf<double>(r.out(0)), std::vector<double>(16, 10));
  EXPECT_EQ(call({rowCode.get(), links.get(), seventeen.get()}).error, "Out of code bits ???");
  // A column link table works as a row does; a 2-by-1 word column is two words.
  Array colLinks = makeDouble(5, 1, kExample);
  Array col = words({0x0000, 0xFFFF});
  r = call({col.get(), colLinks.get(), seventeen.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(valuesOf<double>(r.out(0)).back(), 30);
  // XSIZE 0: an empty 0-by-1 result from empty inputs of any class.
  Array empty = makeEmpty(), zero = makeScalar(0);
  Array emptyChar = makeString("");
  r = call({empty.get(), emptyChar.get(), zero.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(dimsOf(r.out(0)), (std::vector<std::size_t>{0, 1}));
  // A root leaf needs no code at all; [] (double) is a fine empty code.
  Array leaf = makeScalar(-4), four = makeScalar(4);
  r = call({empty.get(), leaf.get(), four.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(valuesOf<double>(r.out(0)), std::vector<double>(4, 4));
  // A 3-by-0 code has rows but no words.
  Array noCols = makeTyped<std::uint16_t>(mxUINT16_CLASS, 3, 0, {});
  Array one = makeScalar(1);
  EXPECT_EQ(call({noCols.get(), links.get(), one.get()}).error, "Out of code bits ???");
  // A long stream goes through the table decoder and gives the walk's symbols.
  std::vector<std::uint16_t> many(3000, 0xD6B5);
  Array big = words(many);
  Array count = makeScalar(20000);
  r = call({big.get(), links.get(), count.get()});
  ASSERT_FALSE(r.failed) << r.error;
  std::vector<double> expect(20000);
  decodeWalk(Code{many.data(), many.size(), kExample.data(), kExample.size()}, expect.data(), expect.size());
  EXPECT_EQ(valuesOf<double>(r.out(0)), expect);
}

TEST_F(UnravelModule, EveryCheckInOrderAndNothingLeaks) {
  Array code = words({0xD000}), links = row(kExample), three = makeScalar(3);
  Array dcode = makeDouble(1, 1, {53248}), i16 = makeTyped<std::int16_t>(mxINT16_CLASS, 1, 1, {1});
  Array u8links = makeTyped<std::uint8_t>(mxUINT8_CLASS, 1, 2, {2, 0});
  Array clinks = makeComplex(1, 5, kExample, {0, 0, 0, 0, 0}), slinks = makeSparse(1, 5);
  Array ixsize = makeTyped<std::int32_t>(mxINT32_CLASS, 1, 1, {3});
  Array cxsize = makeComplex(1, 1, {3}, {1}), exsize = makeEmpty(), vxsize = makeDouble(1, 2, {3, 3});
  Array sxsize = makeString("a");
  Array neg = makeScalar(-1), frac = makeScalar(2.5), inf = makeScalar(kInf), nan = makeScalar(kNaN);
  Array huge = makeScalar(1e300), bad = row({7, -1}), emptyLinks = makeEmpty();
  // clang-format off
  const CheckCase cases[] = {
      {"", 1, {code.get(), links.get()}, "Three inputs required.", "winnow:unravel:wrongInputCount"},
      {"", 1, {}, "Three inputs required.", "winnow:unravel:wrongInputCount"},
      {"", 5, {code.get(), links.get(), three.get(), three.get()}, "Three inputs required.", "winnow:unravel:wrongInputCount"},
      {"", 2, {code.get(), links.get(), three.get()}, "Too many output arguments.", "winnow:unravel:tooManyOutputs"},
      {"", 2, {dcode.get(), u8links.get(), ixsize.get()}, "Too many output arguments.", "winnow:unravel:tooManyOutputs"},
      {"", 1, {code.get(), links.get(), ixsize.get()}, "Input XSIZE must be a scalar.", "winnow:unravel:badXsizeClass"},
      {"", 1, {code.get(), links.get(), cxsize.get()}, "Input XSIZE must be a scalar.", "winnow:unravel:badXsizeClass"},
      {"", 1, {code.get(), links.get(), exsize.get()}, "Input XSIZE must be a scalar.", "winnow:unravel:badXsizeClass"},
      {"", 1, {code.get(), links.get(), vxsize.get()}, "Input XSIZE must be a scalar.", "winnow:unravel:badXsizeClass"},
      {"", 1, {code.get(), links.get(), sxsize.get()}, "Input XSIZE must be a scalar.", "winnow:unravel:badXsizeClass"},
      {"", 1, {dcode.get(), u8links.get(), vxsize.get()}, "Input XSIZE must be a scalar.", "winnow:unravel:badXsizeClass"},
      {"", 1, {code.get(), links.get(), neg.get()}, "Input XSIZE must be a whole number of 0 or more.", "winnow:unravel:badXsize"},
      {"", 1, {code.get(), links.get(), frac.get()}, "Input XSIZE must be a whole number of 0 or more.", "winnow:unravel:badXsize"},
      {"", 1, {code.get(), links.get(), inf.get()}, "Input XSIZE must be a whole number of 0 or more.", "winnow:unravel:badXsize"},
      {"", 1, {code.get(), links.get(), nan.get()}, "Input XSIZE must be a whole number of 0 or more.", "winnow:unravel:badXsize"},
      {"", 1, {code.get(), links.get(), huge.get()}, "Input XSIZE is too large.", "winnow:unravel:xsizeTooLarge"},
      {"", 1, {dcode.get(), u8links.get(), nan.get()}, "Input XSIZE must be a whole number of 0 or more.", "winnow:unravel:badXsize"},
      {"", 1, {dcode.get(), links.get(), three.get()}, "Input code words must be a real uint16 array.", "winnow:unravel:badCodeClass"},
      {"", 1, {i16.get(), u8links.get(), three.get()}, "Input code words must be a real uint16 array.", "winnow:unravel:badCodeClass"},
      {"", 1, {code.get(), u8links.get(), three.get()}, "Input link table must be a real full double array.", "winnow:unravel:badLinksClass"},
      {"", 1, {code.get(), clinks.get(), three.get()}, "Input link table must be a real full double array.", "winnow:unravel:badLinksClass"},
      {"", 1, {code.get(), slinks.get(), three.get()}, "Input link table must be a real full double array.", "winnow:unravel:badLinksClass"},
      {"", 1, {code.get(), bad.get(), three.get()}, "Link table position out of range.", "winnow:unravel:badLinkPosition"},
      {"", 1, {code.get(), emptyLinks.get(), three.get()}, "Link table position out of range.", "winnow:unravel:badLinkPosition"},
  };
  // clang-format on
  // (Complex uint16 words exist only in Octave: its tests cover them.)
  const Stats before = stats();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(checkOutcome(m, cases[i]), "") << "case " << i;
  }
  const Stats after = stats();
  EXPECT_EQ(after.liveArrays, before.liveArrays);
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
}

// A count the stream cannot fill ends before the result is made: no memory
// to speak of, at once, with the decode's own error. A root leaf still fills
// any count, so its result is made as usual.
TEST_F(UnravelModule, CountsTheStreamCannotFillTakeNoMemory) {
  // (Counts a 32-bit host can size at all: theirs stop at 2^29 - 1.)
  const bool wide = sizeof(std::size_t) >= 8;
  Array one = words({1}), links = row({2, -1, -2}), huge = makeScalar(std::ldexp(1.0, wide ? 40 : 28));
  CallResult r = call({one.get(), links.get(), huge.get()});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "Out of code bits ???");
  EXPECT_LT(r.peakBytes, std::size_t{4096});
  // The worked example's code with XSIZE 2^31 - 1 (2^29 - 1).
  Array d000 = words({0xD000}), example = row(kExample), big = makeScalar(wide ? 2147483647.0 : 536870911.0);
  r = call({d000.get(), example.get(), big.get()});
  EXPECT_EQ(r.error, "Out of code bits ???");
  EXPECT_LT(r.peakBytes, std::size_t{4096});
  // A damaged table reports what the decode would: here the walk leaves the
  // table before the bits run out.
  Array damaged = row({2, -1, 9});
  Array ones = words({0xFFFF});
  r = call({ones.get(), damaged.get(), huge.get()});
  EXPECT_EQ(r.error, "Link table position out of range.");
  EXPECT_EQ(r.errorId, "winnow:unravel:badLinkPosition");
  // Exactly 16 symbols per word still fit; one more does not.
  Array zeros = words({0, 0}), fits = makeScalar(32), over = makeScalar(33);
  r = call({zeros.get(), links.get(), fits.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(valuesOf<double>(r.out(0)), std::vector<double>(32, 1));
  EXPECT_EQ(call({zeros.get(), links.get(), over.get()}).error, "Out of code bits ???");
  // A root leaf with no code at all: XSIZE copies, whatever the size.
  Array empty = makeEmpty(), leaf = makeScalar(-6), many = makeScalar(200000);
  r = call({empty.get(), leaf.get(), many.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(valuesOf<double>(r.out(0)), std::vector<double>(200000, 6));
}

TEST_F(UnravelModule, ResultTooLargeForTheHostEndsTheCallCleanly) {
  // A root leaf fills any count, so only the host's memory stops it.
  Array code = makeEmpty(), links = makeScalar(-4);
  // The largest count: 2^53 (above it not every whole number is a double),
  // on a 32-bit host the longest column of doubles it can size.
  const double most = sizeof(std::size_t) >= 8 ? 9007199254740992.0 : static_cast<double>(SIZE_MAX / sizeof(double));
  Array largest = makeScalar(most), beyond = makeScalar(sizeof(std::size_t) >= 8 ? most + 2 : most + 1);
  const Stats before = stats();
  setMemoryLimit(std::size_t{1} << 30);
  CallResult r = call({code.get(), links.get(), largest.get()});
  setMemoryLimit(0);
  EXPECT_TRUE(r.failed);
  EXPECT_NE(r.error.find("Out of memory"), std::string::npos) << r.error;
  EXPECT_EQ(r.errorId, "") << "the host's own error, unchanged by the gateway";
  EXPECT_EQ(call({code.get(), links.get(), beyond.get()}).error, "Input XSIZE is too large.");
  EXPECT_EQ(stats().liveBytes, before.liveBytes);
  EXPECT_EQ(stats().liveArrays, before.liveArrays);
  // The decoder's own table is not host memory: a big decode takes only its result.
  std::vector<std::uint16_t> many(5000, 0xD6B5);
  Array big = words(many), count = makeScalar(40000), example = row(kExample);
  r = call({big.get(), example.get(), count.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_LT(r.peakBytes, 40000 * sizeof(double) + 4096);
}

TEST_F(UnravelModule, ExportsItsInterfaceVersion) {
  EXPECT_NE(m.symbol("mexFunction"), nullptr);
#if defined(_WIN32)
  EXPECT_EQ(m.symbol("mexVersion"), nullptr) << "Windows builds export mexFunction alone";
#else
  auto version = reinterpret_cast<const char* (*)()>(m.symbol("mexVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), "MATLAB R14 native");
#endif
}

}  // namespace
