// SPDX-License-Identifier: BSD-3-Clause
// areawinnow32, the module for 32-bit hosts, through the host: its own
// argument rules (six inputs, no type 'v'), the four-field granule struct,
// its capacities, and agreement with areawinnow where the two sieve alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "planar_checks.h"
#include "reference_sieve.h"
#include "winnow/testhost.h"

using namespace winnow::testhost;

namespace {

using winnow::planar::testing::differenceOf;

constexpr const char* kTypeMessage = "Output type must by 'l','b','f', 'e' or 'g'";

struct Areawinnow32Test : ::testing::Test {
  Module aw32{"areawinnow32"};
  Module aw{"areawinnow"};
};

Array image(std::size_t m, std::size_t n, std::vector<std::uint8_t> v) {
  return makeTyped<std::uint8_t>(mxUINT8_CLASS, m, n, v);
}

Array row(std::vector<double> v) { return makeDouble(1, v.size(), v); }

TEST_F(Areawinnow32Test, ChecksArgumentsInOrderWithTheirMessages) {
  ArrayPool pool;
  std::vector<CheckCase> cases = winnow::planar::testing::planarInputCases(pool, "areawinnow32");
  for (CheckCase& c : cases) {
    if (c.error && std::string(c.error).rfind("Output type must by", 0) == 0) c.error = kTypeMessage;
  }
  auto img = [&] { return pool(image(2, 2, {1, 2, 3, 4})); };
  auto one = [&] { return pool(makeScalar(1)); };
  auto str = [&](const char* s) { return pool(makeString(s)); };
  // clang-format off
  const std::vector<CheckCase> own = {
      {"seven inputs", 1, {img(), one(), str("m"), one(), str("l"), pool(makeScalar(4)), pool(makeScalar(0))},
       "Wrong number of input arguments", "winnow:areawinnow32:wrongInputCount"},
      {"seven inputs before anything else", 1,
       {pool(makeString("x")), one(), one(), one(), one(), one(), one()}, "Wrong number of input arguments",
       "winnow:areawinnow32:wrongInputCount"},
      {"type v", 1, {img(), one(), str("m"), one(), str("v")}, kTypeMessage, "winnow:areawinnow32:badOutputType"},
      {"six inputs", 1, {img(), one(), str("m"), one(), str("g"), pool(makeScalar(8))}, nullptr},
  };
  // clang-format on
  cases.insert(cases.end(), own.begin(), own.end());
  for (const CheckCase& c : cases) EXPECT_EQ(checkOutcome(aw32, c), "");
}

TEST_F(Areawinnow32Test, GranuleStructHasFourFields) {
  // The 5 x 5 image of 100 with 200 at its centre, opened at mesh 1
  // without pre-pass: one granule of area 1, change 100, level 200, at
  // element 13 (counted from 1).
  std::vector<std::uint8_t> v(25, 100);
  v[12] = 200;
  Array img = image(5, 5, v);
  Array mesh = makeScalar(1), filt = makeString("o"), slot = makeScalar(1), tg = makeString("g");
  CallResult r = checkedCall(aw32, 1, {img.get(), mesh.get(), filt.get(), slot.get(), tg.get()});
  ASSERT_FALSE(r.failed) << r.error;
  const mxArray* g = r.out(0);
  ASSERT_TRUE(mxIsStruct(g));
  EXPECT_EQ(dimsOf(g), (std::vector<std::size_t>{1, 1}));
  const char* names[] = {"area", "value", "level", "pels"};
  ASSERT_EQ(mxGetNumberOfFields(g), 4);
  for (int f = 0; f < 4; ++f) EXPECT_STREQ(mxGetFieldNameByNumber(g, f), names[f]);
  for (int f = 0; f < 3; ++f) EXPECT_EQ(classOf(mxGetFieldByNumber(g, 0, f)), "double");
  EXPECT_EQ(valuesOf<double>(mxGetFieldByNumber(g, 0, 0)), std::vector<double>{1});
  EXPECT_EQ(valuesOf<double>(mxGetFieldByNumber(g, 0, 1)), std::vector<double>{100});
  EXPECT_EQ(valuesOf<double>(mxGetFieldByNumber(g, 0, 2)), std::vector<double>{200});
  const mxArray* pels = mxGetFieldByNumber(g, 0, 3);
  ASSERT_TRUE(mxIsCell(pels));
  EXPECT_EQ(dimsOf(pels), (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(classOf(mxGetCell(pels, 0)), "int32");
  EXPECT_EQ(valuesOf<std::int32_t>(mxGetCell(pels, 0)), std::vector<std::int32_t>{13});

  // A step that merges nothing: four empty 1 x 0 fields.
  Array zero = makeScalar(0);
  CallResult none = checkedCall(aw32, 1, {img.get(), zero.get(), filt.get(), slot.get(), tg.get()});
  ASSERT_FALSE(none.failed) << none.error;
  for (int f = 0; f < 4; ++f)
    EXPECT_EQ(dimsOf(mxGetFieldByNumber(none.out(0), 0, f)), (std::vector<std::size_t>{1, 0}));
}

TEST_F(Areawinnow32Test, ListsOfExtremaHoldAQuarterOfThePixels) {
  // 8 x 8 background with single-pixel dots at odd rows and columns: 16 =
  // 64/4 dots fit, a 17th at the corner (element 1) is one too many; with
  // a pre-pass (first mesh above 0) the dots are gone before the lists.
  for (const auto& [dot, message] : {std::pair{std::uint8_t{0}, "Out of space for list of minima"},
                                     std::pair{std::uint8_t{255}, "Out of space for list of maxima"}}) {
    std::vector<std::uint8_t> v(64, 100);
    for (std::size_t c = 1; c < 8; c += 2)
      for (std::size_t r = 1; r < 8; r += 2) v[r + 8 * c] = dot;
    Array fits = image(8, 8, v);
    v[0] = dot;
    Array over = image(8, 8, v);
    Array meshes = row({0, 1}), filt = makeString("mm"), slots = row({0, 1});
    EXPECT_EQ(checkedCall(aw32, 1, {fits.get(), meshes.get(), filt.get(), slots.get()}).error, "");
    const CallResult full = checkedCall(aw32, 1, {over.get(), meshes.get(), filt.get(), slots.get()});
    EXPECT_EQ(full.error, message);
    EXPECT_EQ(full.errorId, dot == 0 ? "winnow:areawinnow32:outOfMinimaSpace" : "winnow:areawinnow32:outOfMaximaSpace");
    EXPECT_EQ(checkedCall(aw, 1, {over.get(), meshes.get(), filt.get(), slots.get()}).error, "");
    Array m1 = makeScalar(1);
    EXPECT_EQ(checkedCall(aw32, 1, {over.get(), m1.get()}).error, "");
  }
}

TEST_F(Areawinnow32Test, GranuleListHoldsEightIntegersAPixel) {
  // A 1 x 21 ramp closed up to mesh 14 writes 14 records of 3 + area
  // integers, 147 of the 164 usable; mesh 15 needs 165.
  std::vector<double> ramp(21);
  for (int i = 0; i < 21; ++i) ramp[i] = i;
  Array img = makeDouble(1, 21, ramp);
  Array filt = makeString("c"), slot = makeScalar(1), tg = makeString("g");
  Array m14 = makeScalar(14), m15 = makeScalar(15);
  CallResult ok = checkedCall(aw32, 1, {img.get(), m14.get(), filt.get(), slot.get(), tg.get()});
  ASSERT_FALSE(ok.failed) << ok.error;
  EXPECT_EQ(mxGetN(mxGetFieldByNumber(ok.out(0), 0, 0)), 14u);
  const CallResult full = checkedCall(aw32, 1, {img.get(), m15.get(), filt.get(), slot.get(), tg.get()});
  EXPECT_EQ(full.error, "Out of space for list of granules");
  EXPECT_EQ(full.errorId, "winnow:areawinnow32:outOfGranuleSpace");
  EXPECT_EQ(checkedCall(aw, 1, {img.get(), m15.get(), filt.get(), slot.get(), tg.get()}).error, "");
}

TEST_F(Areawinnow32Test, AgreesWithAreawinnowWhereNoRootIsTakenOver) {
  // Without a larger neighbour taking a root over (and within the smaller
  // capacities) the two modules sieve alike: every output type the same,
  // the granule records field by field. The literal reference of this
  // module's sieve tells which calls those are; the others are checked
  // against it by the core tests.
  std::mt19937 rng(32);
  std::uniform_int_distribution<int> side(2, 24), full(0, 255), few(0, 3), step(0, 3), pick(0, 4);
  const char codes[] = "mocMN";
  int compared = 0, takenOver = 0;
  for (int t = 0; t < 600; ++t) {
    const std::size_t M = side(rng), N = side(rng);
    std::vector<std::uint8_t> v(M * N);
    for (std::size_t k = 0; k < v.size(); ++k) {
      v[k] = static_cast<std::uint8_t>(t % 3 == 0 ? full(rng) : t % 3 == 1 ? 60 * few(rng) : (k * 7 + few(rng)) % 256);
    }
    const char type = "lbfeg"[t % 5];
    const int conn = t % 2 ? 4 : 8;
    std::vector<double> meshes;
    std::string filters;
    winnow::planar::SieveParams p;
    p.rules = winnow::planar::kHost32Rules;
    p.rows = static_cast<std::int32_t>(M);
    p.cols = static_cast<std::int32_t>(N);
    double m = 0;
    for (int i = 0; i < 3; ++i) {
      m += step(rng);
      meshes.push_back(m);
      filters += codes[pick(rng)];
      p.mesh.push_back(static_cast<std::int32_t>(m));
      p.filter.push_back(*winnow::sieve::filterOf(static_cast<char32_t>(filters.back())));
      p.slot.push_back(i);
    }
    p.type = *winnow::sieve::outputTypeOf(static_cast<char32_t>(type));
    p.connectivity = conn;
    const long before = winnow::planar::testing::referenceTakeovers();
    const winnow::planar::testing::SieveRun ref = winnow::planar::testing::referenceSieve(v, p);
    if (winnow::planar::testing::referenceTakeovers() != before) {
      ++takenOver;
      continue;
    }
    Array img = image(M, N, v), ms = row(meshes), fs = makeString(filters), slots = row({0, 1, 2});
    Array ty = makeString(std::string(1, type)), cn = makeScalar(conn);
    const std::vector<const mxArray*> in = {img.get(), ms.get(), fs.get(), slots.get(), ty.get(), cn.get()};
    CallResult a = checkedCall(aw, 2, in), b = checkedCall(aw32, 2, in);
    ASSERT_EQ(b.error, ref.error) << "case " << t;
    if (ref.failed) continue;  // a capacity of its own
    ASSERT_FALSE(a.failed) << a.error;
    for (int k = 0; k < 2; ++k) {
      if (type != 'g') {
        ASSERT_EQ(differenceOf(a.out(k), b.out(k)), "") << "case " << t << " output " << k;
        continue;
      }
      // area, value, level, and the pixels of each granule.
      for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(differenceOf(mxGetFieldByNumber(a.out(k), 0, f + 1), mxGetFieldByNumber(b.out(k), 0, f)), "")
            << "case " << t << " field " << f;
      }
      ASSERT_EQ(differenceOf(mxGetFieldByNumber(a.out(k), 0, 7), mxGetFieldByNumber(b.out(k), 0, 3)), "")
          << "case " << t << " pixels";
    }
    ++compared;
  }
  EXPECT_GT(compared, 150);
  EXPECT_GT(takenOver, 100);
}

}  // namespace
