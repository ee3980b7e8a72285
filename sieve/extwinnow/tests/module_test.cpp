// SPDX-License-Identifier: BSD-3-Clause
// extwinnow through the host: the checks of its seventh input (after those
// every planar module shares), and its outputs against areawinnow's with
// proportionOldArea 0 on generated images.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "planar_checks.h"
#include "winnow/testhost.h"
#include "winnow/testhost_child.h"

using namespace winnow::testhost;

namespace {

using winnow::planar::testing::differenceOf;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The seventh input's errors: message and identifier.
struct Expected {
  // Null when the call is expected to succeed; the identifier is then empty, as in kSucceeds.
  const char* error;
  const char* id;
};
const Expected kParamsClass = {"Extrema parameters must be DOUBLE scalar (up to 5 element vector)",
                               "winnow:extwinnow:badExtremaClass"};
const Expected kLevels = {"levels must be in range 2=<levels<256", "winnow:extwinnow:badLevels"};
const Expected kRatio = {"ratio must be in range 0=<ratio", "winnow:extwinnow:badRatio"};
const Expected kMinarea = {"minarea must be in range 0<minarea", "winnow:extwinnow:badMinarea"};
// The parameter check itself has no sparse test, so this error has to be raised by the code around
// it.
const Expected kSparse = {"Input arguments must be FULL", "winnow:extwinnow:sparseInput"};
const Expected kSucceeds = {nullptr, ""};

struct ExtwinnowTest : ::testing::Test {
  Module ext{"extwinnow"};
  Module area{"areawinnow"};
};

TEST_F(ExtwinnowTest, ChecksArgumentsInOrderWithTheirMessages) {
  ArrayPool pool;
  // The cases hold bare pointers to arrays made through the pool, so the pool is declared first
  // and outlives them.
  std::vector<CheckCase> cases = winnow::planar::testing::planarInputCases(pool, "extwinnow");
  auto img = [&] { return pool(makeTyped<std::uint8_t>(mxUINT8_CLASS, 2, 2, {1, 2, 3, 4})); };
  // Adds a case whose first six inputs stay fixed and valid (image, mesh, filter, output slot,
  // output type, connectivity), so that the seventh alone decides the outcome.
  const auto seventh = [&](const char* what, const mxArray* params, const Expected& outcome) {
    cases.push_back({what,
                     1,
                     {img(), pool(makeScalar(1)), pool(makeString("m")), pool(makeScalar(1)), pool(makeString("l")),
                      pool(makeScalar(4)), params},
                     outcome.error,
                     outcome.id});
  };
  auto vec = [&](std::vector<double> v) { return pool(makeDouble(1, v.size(), v)); };
  seventh("char parameters", pool(makeString("a")), kParamsClass);
  // The value 10 would be a valid number of levels, so only the class can be at fault.
  seventh("int32 parameters", pool(makeTyped<std::int32_t>(mxINT32_CLASS, 1, 1, {10})), kParamsClass);
  seventh("sparse parameters", pool(makeSparse(1, 1)), kSparse);
  // With no elements the check returns before it reads the first one.
  seventh("empty parameters", pool(makeEmpty()), kSucceeds);
  seventh("levels 1", vec({1}), kLevels);
  seventh("levels 1.99", vec({1.99}), kLevels);
  seventh("levels 300", vec({300}), kLevels);
  seventh("levels 256", vec({256}), kLevels);
  seventh("levels NaN", vec({kNaN}), kLevels);
  seventh("levels 2", vec({2}), kSucceeds);
  // Compared as a double, 255.9 is below 256; rounded to an integer first, it would be refused.
  seventh("levels 255.9", vec({255.9}), kSucceeds);
  // Both elements are out of range; the expected error shows that levels are checked first.
  seventh("levels before ratio", vec({1, -1}), kLevels);
  seventh("ratio -1", vec({10, -1}), kRatio);
  seventh("ratio NaN", vec({10, kNaN}), kRatio);
  seventh("ratio before minarea", vec({10, -1, -5}), kRatio);
  seventh("minarea -5", vec({10, 0, -5}), kMinarea);
  // Cut to an integer, -0.5 would become 0 and pass.
  seventh("minarea -0.5", vec({10, 0, -0.5}), kMinarea);
  seventh("minarea NaN", vec({10, 0, kNaN}), kMinarea);
  seventh("minarea 0", vec({10, 0, 0}), kSucceeds);
  seventh("fourth and fifth not checked", vec({10, 0.5, 20, -3, kNaN}), kSucceeds);
  seventh("sixth element ignored", vec({10, 0.5, 20, 3, 7, -99}), kSucceeds);
  // Only the element count and the data pointer are used, so the shape makes no difference.
  seventh("a column is read the same", pool(makeDouble(3, 1, {10, 0, -5})), kMinarea);
  // The real parts are 10 and -1, and the -1 fails as the ratio; the imaginary 5 is not looked at.
  seventh("complex parameters read for their real part", pool(makeComplex(1, 2, {10, -1}, {0, 5})), kRatio);
  cases.push_back({"parameters before the data",
                   1,
                   {pool(makeDouble(1, 2, {1, 300})), pool(makeScalar(1)), pool(makeString("m")), pool(makeScalar(1)),
                    pool(makeString("l")), pool(makeScalar(4)), vec({300})},
                   kLevels.error,
                   kLevels.id});
  for (const CheckCase& c : cases) EXPECT_EQ(checkOutcome(ext, c), "");
}

TEST_F(ExtwinnowTest, AgreesWithAreawinnowAtProportionZero) {
  // Every output type of 4-step calls; 'g' differs only in last_area, which
  // is the granules' area. The parameters (any valid ones, or none) change
  // nothing.
  std::mt19937 rng(31);
  std::vector<Array> params;
  // A null entry stands for a call without the seventh input: the loop below then passes six
  // inputs only.
  params.push_back(nullptr);
  params.push_back(makeEmpty());
  params.push_back(makeScalar(10));
  params.push_back(makeDouble(1, 5, {10, 0.5, 20, 3, 7}));
  // The -5 and the NaN sit in the unchecked fourth and fifth places, and the 99 lies past the
  // fifth.
  params.push_back(makeDouble(1, 6, {255, 1e9, 1e9, -5, kNaN, 99}));
  Array zero = makeScalar(0);
  int compared = 0;
  for (int t = 0; t < 200; ++t) {
    const std::size_t M = std::uniform_int_distribution<std::size_t>(1, 16)(rng);
    const std::size_t N = std::uniform_int_distribution<std::size_t>(1, 16)(rng);
    // Three levels give the values 0, 85 and 170 (256 / 3 is 85) and so many equal neighbours; 256
    // levels use the full range.
    const int levels = t % 2 ? 256 : 3;
    std::vector<std::uint8_t> px(M * N);
    for (auto& p : px)
      p = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, levels - 1)(rng) * (256 / levels));
    Array img = makeTyped<std::uint8_t>(mxUINT8_CLASS, M, N, px);
    const double first = t % 3 ? 1 : 0;  // with and without the pre-pass
    // One filter letter for each of the four steps: "mocM" for even t, "ocMN" for odd t.
    Array mesh = makeDouble(1, 4, {first, 3, 9, 40}), filt = makeString(std::string("mocMN").substr(t % 2, 4));
    // Connectivity changes every second trial and the levels every trial, so t % 4 runs through
    // all four pairs of them. With the mesh start going by t % 3 and the parameters by t % 5, each
    // combination comes up within 60 trials.
    Array slots = makeDouble(1, 4, {1, 2, 3, 4}), conn = makeScalar(t % 4 < 2 ? 4 : 8);
    const mxArray* p = params[static_cast<std::size_t>(t) % params.size()].get();
    for (char type : {'l', 'b', 'f', 'e', 'g', 'v'}) {
      Array tp = makeString(std::string(1, type));
      std::vector<const mxArray*> in{img.get(), mesh.get(), filt.get(), slots.get(), tp.get(), conn.get()};
      std::vector<const mxArray*> inArea = in;
      inArea.push_back(zero.get());
      if (p) in.push_back(p);
      const CallResult e = checkedCall(ext, 4, in), a = checkedCall(area, 4, inArea);
      // A call that fails must fail in both modules with the same message; outputs are compared
      // only when both succeed.
      ASSERT_EQ(e.failed, a.failed) << e.error << " / " << a.error;
      ASSERT_EQ(e.error, a.error);
      for (std::size_t k = 0; k < 4 && !e.failed; ++k) {
        const std::string d = differenceOf(e.out(k), a.out(k), type == 'g' ? "last_area" : "");
        ASSERT_EQ(d, "") << "case " << t << " type " << type << " output " << k + 1;
        if (type == 'g') {
          EXPECT_EQ(valuesOf<double>(mxGetField(e.out(k), 0, "last_area")),
                    valuesOf<double>(mxGetField(e.out(k), 0, "area")))
              << "case " << t << " output " << k + 1;
        }
      }
      ++compared;
    }
  }
  // 200 trials of 6 output types each.
  EXPECT_EQ(compared, 1200);
}

// Under a memory limit that holds the sieve's working storage but not the
// six rows of a region-state dump, the dump ends the call with the module's
// identifier before the host is asked for the rows (the host's own failure
// has none).
TEST_F(ExtwinnowTest, ADumpBeyondTheMemoryLimitEndsTheCallWithAnIdentifier) {
  if (!addressLimitsWork()) GTEST_SKIP() << "no address-space limits here";
  // 2048 x 2048 pixels: the dump's rows take 6 x 32 MB.
  Array img = makeNumeric(mxUINT8_CLASS, {2048, 2048}), mesh = makeScalar(1), f = makeString("m"), slot = makeScalar(1);
  auto* p = static_cast<std::uint8_t*>(mxGetData(img.get()));
  // The product is taken in std::size_t and its bits from 29 up are kept: k = 1, 2, 3 give 4, 9,
  // 14. Vertical neighbours thus differ by 4 or 5 modulo 256, which leaves no flat runs down a
  // column.
  for (std::size_t k = 0; k < 2048u * 2048u; ++k) p[k] = static_cast<std::uint8_t>((k * 2654435761u) >> 29);
  const auto run = [&](const char* type) {
    Array t = makeString(type);
    const CallResult r = ext.call(1, {img.get(), mesh.get(), f.get(), slot.get(), t.get()});
    // A call that succeeds gives "|" alone, both texts being empty.
    return r.errorId + "|" + r.error;
  };
  // The sieve's own need, measured with a small output (the image, 4 MB).
  const ChildOutcome sieved = inChildProcess(0, [&] { return run("l"); });
  ASSERT_EQ(sieved.text, "|");
  // The 64 MB of headroom covers variation between runs of the small output but is far less than
  // the 192 MB of the dump's rows.
  const std::size_t room = sieved.peakGrowth + (std::size_t{64} << 20);
  // The same limit must still let the small output through, or the failure below could come from
  // the sieve's own storage.
  EXPECT_EQ(inChildProcess(room, [&] { return run("l"); }).text, "|");
  EXPECT_EQ(inChildProcess(room, [&] { return run("v"); }).text, "winnow:extwinnow:outOfMemory|Out of memory");
}

}  // namespace
