// SPDX-License-Identifier: BSD-3-Clause
// volwinnow and volwinnow32 through our host, as a user calls them: every
// argument check and its order with its message, the decided refusals of
// unsafe inputs, the console lines of the 32-bit module, output shapes, and
// a region with more neighbours of one value than a merge takes at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "winnow/testhost.h"
#include "winnow/testhost_child.h"

using namespace winnow::testhost;

namespace {

// Calls each module by name through a test host and checks what the call leaves behind: its error
// and identifier, warnings, console text, output values and peak memory. Argument checks are
// driven by tables, and their order is shown by inputs that break two rules at once, where the
// message tells which check came first. Successful runs are compared with a second call on
// equivalent input or with values worked out by hand. Calls take plain array pointers, so the
// owning arrays or pool must live until the call has returned.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// An empty v stands for m * n zeros; otherwise v holds the voxels column by column and must have m
// * n of them. Slices lie side by side, so a 2 x 4 matrix with depth 2 has its first slice in v[0]
// to v[3].
Array bytes(std::size_t m, std::size_t n, std::vector<std::uint8_t> v = {}) {
  if (v.empty()) v.assign(m * n, 0);
  return makeTyped<std::uint8_t>(mxUINT8_CLASS, m, n, v);
}
Array row(std::vector<double> v) { return makeDouble(1, v.size(), v); }
// A 1 x n cell of the given arrays, and a 1 x 1 struct.
template <class... A>
Array cellOf(A&&... items) {
  // The cell takes ownership of what is set into it, so each item is released from its wrapper and
  // is not freed twice. The comma fold runs from left to right, which keeps the items in argument
  // order.
  Array c(mxCreateCellMatrix(1, sizeof...(items)));
  mwIndex i = 0;
  (mxSetCell(c.get(), i++, items.release()), ...);
  return c;
}
// One element, so it passes the size checks on depth and type and is refused for its class.
Array structOf() {
  const char* fields[] = {"a"};
  return Array(mxCreateStructMatrix(1, 1, 1, fields));
}

// An empty string means the outcome matched. EXPECT lets the remaining cases run after a mismatch,
// so one run lists every case that differs.
void expectAll(Module& mod, const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    const std::string why = checkOutcome(mod, c);
    EXPECT_TRUE(why.empty()) << why;
  }
}

TEST(Volwinnow, ChecksArgumentsInOrderWithTheirMessages) {
  Module vw{"volwinnow"};
  // The table below holds only plain pointers, so the pool is declared first and outlives it.
  ArrayPool pool;
  auto img = [&] { return pool(bytes(2, 4, {1, 2, 3, 4, 5, 6, 7, 8})); };  // 2 x 2 x 2 with depth 2
  auto num = [&](double x) { return pool(makeScalar(x)); };
  auto str = [&](const char* s) { return pool(makeString(s)); };
  auto vec = [&](std::vector<double> v) { return pool(row(std::move(v))); };
  // Shared by many cases: these are valid values that carry a call past the earlier checks to the
  // one under test.
  const mxArray* two = num(2);
  const mxArray* one = num(1);
  // The code 111 as a double, because filters given as a char array are refused. In the table, a
  // null message marks a call that must succeed. An infinite depth is held at 4e18, so 4 columns /
  // depth gives 0 columns a slice, and 0 * depth is not 4: the message is the mismatch. The
  // general sparse and complex check leaves out the last input, so a sparse last type is read as
  // the scalar 0 and refused as an unknown type instead.
  const mxArray* o = num('o');
  // clang-format off
  const std::vector<CheckCase> cases = {
      {"two inputs", 1, {img(), two}, "Wrong number of input arguments", "winnow:volwinnow:wrongInputCount"},
      {"eight inputs", 1, {img(), two, one, o, one, str("l"), num(6), one}, "Wrong number of input arguments", "winnow:volwinnow:wrongInputCount"},
      {"sparse image", 1, {pool(makeSparse(2, 4)), two, one}, "Input arguments must be FULL", "winnow:volwinnow:sparseInput"},
      {"sparse depth before complex image", 1, {img(), pool(makeSparse(1, 1)), one}, "Input arguments must be FULL", "winnow:volwinnow:sparseInput"},
      {"complex depth", 1, {img(), pool(makeComplex(1, 1, {2}, {1})), one}, "Input arguments must be REAL", "winnow:volwinnow:complexInput"},
      {"complex image before its class", 1, {pool(makeComplex(2, 4)), two, one}, "Input arguments must be REAL", "winnow:volwinnow:complexInput"},
      {"complex last meshes are read for their real part", 1, {img(), two, pool(makeComplex(1, 1, {1}, {1}))},
       nullptr},
      {"sparse last meshes", 1, {img(), two, pool(makeSparse(1, 1))}, "Input arguments must be FULL", "winnow:volwinnow:sparseInput"},
      {"sparse last filters", 1, {img(), two, one, pool(makeSparse(1, 1))}, "Input arguments must be FULL", "winnow:volwinnow:sparseInput"},
      {"sparse last outputs", 1, {img(), two, one, o, pool(makeSparse(1, 1))}, "Input arguments must be FULL", "winnow:volwinnow:sparseInput"},
      {"sparse last type is read as a scalar (0)", 1, {img(), two, one, o, one, pool(makeSparse(1, 1))},
       "Output type must by 'l', 'b' or 'f'", "winnow:volwinnow:badOutputType"},
      {"sparse last connectivity is read as a scalar (0)", 1,
       {img(), two, one, o, one, str("l"), pool(makeSparse(1, 1))}, "Connectivity must be 6", "winnow:volwinnow:badConnectivity"},
      {"sparse type not last", 1, {img(), two, one, o, one, pool(makeSparse(1, 1)), num(6)},
       "Input arguments must be FULL", "winnow:volwinnow:sparseInput"},
      {"double image", 1, {pool(makeDouble(2, 4)), two, one}, "Image must be uint8", "winnow:volwinnow:badImageClass"},
      {"int8 image", 1, {pool(makeNumeric(mxINT8_CLASS, {2, 4})), two, one}, "Image must be uint8", "winnow:volwinnow:badImageClass"},
      // uint16 and single volumes are sieved at their own precision
      {"uint16 image", 1, {pool(makeNumeric(mxUINT16_CLASS, {2, 4})), two, one}, nullptr},
      {"single image", 1, {pool(makeTyped<float>(mxSINGLE_CLASS, 2, 2, {1.5f, -0.0f, 3.0f, 1e30f})), two, one}, nullptr},
      {"single image with NaN", 1,
       {pool(makeTyped<float>(mxSINGLE_CLASS, 2, 2, {1.5f, std::numeric_limits<float>::quiet_NaN(), 3.0f, 0.0f})), two, one},
       "Data must not contain NaN", "winnow:volwinnow:nanValue"},
      {"three-element depth", 1, {img(), vec({2, 1, 1}), one}, "Image depth must be scalar or 2 element vector", "winnow:volwinnow:badDepthSize"},
      {"depth 0.9", 1, {img(), num(0.9), one}, "Image depth must be at least 1", "winnow:volwinnow:badDepth"},
      {"depth NaN", 1, {img(), num(kNaN), one}, "Image depth must be at least 1", "winnow:volwinnow:badDepth"},
      {"depth -3", 1, {img(), num(-3), one}, "Image depth must be at least 1", "winnow:volwinnow:badDepth"},
      {"empty depth", 1, {img(), pool(makeEmpty()), one}, "Image depth must be at least 1", "winnow:volwinnow:badDepth"},
      {"depth 3 on 4 columns", 1, {img(), num(3), one}, "Image depth is invalid", "winnow:volwinnow:depthMismatch"},
      {"infinite depth", 1, {img(), num(kInf), one}, "Image depth is invalid", "winnow:volwinnow:depthMismatch"},
      {"depth 4.9 is 4", 1, {img(), num(4.9), one}, nullptr},
      {"char depth is its code", 1, {pool(bytes(1, 98)), str("b"), one}, nullptr},
      {"2049 rows", 1, {pool(bytes(2049, 10)), one, one}, "Image dimension is too large", "winnow:volwinnow:imageTooLarge"},
      {"1026 columns, depth 2", 1, {pool(bytes(10, 1026)), two, one}, nullptr},
      {"2049 columns a slice", 1, {pool(bytes(1, 2049)), one, one}, "Image dimension is too large", "winnow:volwinnow:imageTooLarge"},
      {"513 slices", 1, {pool(bytes(10, 513)), num(513), one}, "Image dimension is too large", "winnow:volwinnow:imageTooLarge"},
      {"size before resolution", 1, {pool(bytes(2049, 1)), vec({1, 0.5}), one}, "Image dimension is too large", "winnow:volwinnow:imageTooLarge"},
      {"resolution 2.5", 1, {img(), vec({2, 2.5}), one}, "Depth resolution must be positive integer", "winnow:volwinnow:badResolution"},
      {"resolution 0", 1, {img(), vec({2, 0}), one}, "Depth resolution must be positive integer", "winnow:volwinnow:badResolution"},
      {"resolution NaN", 1, {img(), vec({2, kNaN}), one}, "Depth resolution must be positive integer", "winnow:volwinnow:badResolution"},
      {"resolution -2", 1, {img(), vec({2, -2}), one}, "Depth resolution must be positive integer", "winnow:volwinnow:badResolution"},
      {"resolution 1", 1, {img(), vec({2, 1}), one}, nullptr},
      {"resolution Inf", 1, {img(), vec({2, kInf}), one}, "Depth resolution is too large", "winnow:volwinnow:resolutionTooLarge"},
      {"resolution 1e300", 1, {img(), vec({2, 1e300}), one}, "Depth resolution is too large", "winnow:volwinnow:resolutionTooLarge"},
      {"resolution whose whole volume overflows", 1, {img(), vec({2, 4.0e18}), one}, "Depth resolution is too large", "winnow:volwinnow:resolutionTooLarge"},
      {"resolution 2^60 fits (64-bit indices)", 1, {img(), vec({2, 1152921504606846976.0}), num(kInf)}, nullptr},
      {"int32 resolution", 1, {img(), pool(makeTyped<std::int32_t>(mxINT32_CLASS, 1, 2, {2, 3})), one},
       "Depth resolution must be given as a double", "winnow:volwinnow:badResolutionClass"},
      {"int32 scalar depth", 1, {img(), pool(makeTyped<std::int32_t>(mxINT32_CLASS, 1, 1, {2})), one}, nullptr},
      {"resolution before meshes", 1, {img(), vec({2, 0}), str("a")}, "Depth resolution must be positive integer", "winnow:volwinnow:badResolution"},
      {"char meshes", 1, {img(), two, str("a")}, "Meshes must be a double array", "winnow:volwinnow:badMeshesClass"},
      {"int8 meshes", 1, {img(), two, pool(makeNumeric(mxINT8_CLASS, {1, 1}))}, "Meshes must be a double array", "winnow:volwinnow:badMeshesClass"},
      {"empty meshes", 1, {img(), two, pool(makeEmpty())}, nullptr},
      {"filters one too long", 1, {img(), two, one, vec({111, 111})}, "Filter vector length is invalid", "winnow:volwinnow:badFiltersLength"},
      {"char filters", 1, {img(), two, one, str("o")}, "Filters must be a double array of character codes, such as double('mo')", "winnow:volwinnow:badFiltersClass"},
      {"filters length before outputs", 1, {img(), two, one, vec({1, 1}), vec({1, 1})}, "Filter vector length is invalid", "winnow:volwinnow:badFiltersLength"},
      {"NaN and huge filter codes act as 'm'", 1, {img(), two, vec({1, 2}), vec({kNaN, 1e300})}, nullptr},
      {"outputs one too long", 1, {img(), two, one, o, vec({1, 0})}, "Output vector length is invalid", "winnow:volwinnow:badOutputsLength"},
      {"logical outputs", 1, {img(), two, one, o, pool(makeNumeric(mxLOGICAL_CLASS, {1, 1}))},
       "Outputs must be a double array", "winnow:volwinnow:badOutputsClass"},
      {"slot 2 with one output", 1, {img(), two, one, o, two}, "Invalid output specifier", "winnow:volwinnow:badOutputIndex"},
      {"slot 2 with two outputs", 2, {img(), two, one, o, two}, nullptr},
      {"slot 1 with no output", 0, {img(), two, one, o, one}, nullptr},
      {"slot -1", 1, {img(), two, one, o, num(-1)}, "Invalid output specifier", "winnow:volwinnow:badOutputIndex"},
      {"slot -0.5 is 0", 1, {img(), two, one, o, num(-0.5)}, nullptr},
      {"slot NaN", 1, {img(), two, one, o, num(kNaN)}, "Invalid output specifier", "winnow:volwinnow:badOutputIndex"},
      {"slot 1e300", 1, {img(), two, one, o, num(1e300)}, "Invalid output specifier", "winnow:volwinnow:badOutputIndex"},
      {"slots before type", 1, {img(), two, one, o, num(3), str("x")}, "Invalid output specifier", "winnow:volwinnow:badOutputIndex"},
      {"two-character type", 1, {img(), two, one, o, one, str("lb")}, "Output type must be a single character", "winnow:volwinnow:badOutputTypeSize"},
      {"empty type", 1, {img(), two, one, o, one, pool(makeEmpty())}, "Output type must be a single character", "winnow:volwinnow:badOutputTypeSize"},
      {"type 'x'", 1, {img(), two, one, o, one, str("x")}, "Output type must by 'l', 'b' or 'f'", "winnow:volwinnow:badOutputType"},
      {"type NaN", 1, {img(), two, one, o, one, num(kNaN)}, "Output type must by 'l', 'b' or 'f'", "winnow:volwinnow:badOutputType"},
      {"type 98.5 is 'b'", 1, {img(), two, one, o, one, num(98.5)}, nullptr},
      {"type before connectivity", 1, {img(), two, one, o, one, str("x"), num(4)}, "Output type must by 'l', 'b' or 'f'", "winnow:volwinnow:badOutputType"},
      {"connectivity 4", 1, {img(), two, one, o, one, str("f"), num(4)}, "Connectivity must be 6", "winnow:volwinnow:badConnectivity"},
      {"connectivity NaN", 1, {img(), two, one, o, one, str("f"), num(kNaN)}, "Connectivity must be 6", "winnow:volwinnow:badConnectivity"},
      {"connectivity 6.9", 1, {img(), two, one, o, one, str("f"), num(6.9)}, nullptr},
      {"cell depth", 1, {img(), pool(cellOf(makeScalar(2))), one}, "Image depth must be numeric", "winnow:volwinnow:badDepthClass"},
      {"struct depth", 1, {img(), pool(structOf()), one}, "Image depth must be numeric", "winnow:volwinnow:badDepthClass"},
      {"three-element cell depth: its size first", 1, {img(), pool(cellOf(makeScalar(2), makeScalar(1), makeScalar(1))), one},
       "Image depth must be scalar or 2 element vector", "winnow:volwinnow:badDepthSize"},
      {"logical depth", 1, {pool(bytes(2, 1)), pool(makeNumeric(mxLOGICAL_CLASS, {1, 1})), one}, "Image depth must be at least 1", "winnow:volwinnow:badDepth"},
      {"cell type", 1, {img(), two, one, o, one, pool(cellOf(makeString("l")))},
       "Output type must be a character or its code", "winnow:volwinnow:badOutputTypeClass"},
      {"struct type before connectivity", 1, {img(), two, one, o, one, pool(structOf()), num(4)},
       "Output type must be a character or its code", "winnow:volwinnow:badOutputTypeClass"},
      {"cell connectivity", 1, {img(), two, one, o, one, str("f"), pool(cellOf(makeScalar(6)))},
       "Connectivity must be numeric", "winnow:volwinnow:badConnectivityClass"},
  };
  // clang-format on
  expectAll(vw, cases);
}

// Under a memory limit, outputs the host cannot create end the call with
// the module's identifier before the host is asked for them (the host's own
// failure has none).
TEST(Volwinnow, OutputsBeyondTheMemoryLimitEndTheCallWithAnIdentifier) {
  // The rest depends on a limit that takes effect, so the test is skipped where the platform has
  // none.
  if (!addressLimitsWork()) GTEST_SKIP() << "no address-space limits here";
  Module vw{"volwinnow"};
  // 64 x 64 x 16 voxels, and 600 meshes each with an output of its own:
  // 300 MB of outputs for a few MB of working storage.
  constexpr int kOutputs = 600;
  // Slots run from 1 to 600, one a mesh, so no output replaces another and all 600 must exist
  // together. Each takes 64 * 64 * 16 * 8 = 524288 bytes.
  std::vector<double> meshes(kOutputs), slots(kOutputs);
  for (int k = 0; k < kOutputs; ++k) {
    meshes[k] = k + 1;
    slots[k] = k + 1;
  }
  Array vol = makeNumeric(mxUINT8_CLASS, {64, 64, 16}), depth = makeScalar(16);
  Array m = row(meshes), f = row(std::vector<double>(kOutputs, 'm')), s = row(slots);
  // The same call without a limit has to succeed first; only then can the failure below be put
  // down to the limit and not to the arguments.
  const CallResult r0 = vw.call(kOutputs, {vol.get(), depth.get(), m.get(), f.get(), s.get()});
  ASSERT_FALSE(r0.failed) << r0.error;
  // The limit applies to a whole process, so the call runs in a child and leaves the tests that
  // follow unaffected. 64 MiB is about a fifth of what the outputs need.
  const ChildOutcome limited = inChildProcess(std::size_t{64} << 20, [&] {
    const CallResult r = vw.call(kOutputs, {vol.get(), depth.get(), m.get(), f.get(), s.get()});
    // Only text comes back from the child, so identifier and message are joined into one string
    // and both are checked by a single comparison.
    return r.errorId + "|" + r.error;
  });
  EXPECT_EQ(limited.text, "winnow:volwinnow:outOfMemory|Out of memory");
}

TEST(Volwinnow, OutputsAreDoubleMatricesOfNTimesDColumns) {
  Module vw{"volwinnow"};
  // The 3 x 4 x 5 array and the 3 x 20 matrix hold the same 60 bytes in the same order, because
  // the host stores arrays by columns. With depth 5 both are read as 5 slices of 4 columns, so
  // their outputs must be equal.
  Array vol = makeNumeric(mxUINT8_CLASS, {3, 4, 5});
  auto* p = static_cast<std::uint8_t*>(mxGetData(vol.get()));
  std::mt19937 rng(1);
  for (int k = 0; k < 60; ++k) p[k] = static_cast<std::uint8_t>(rng() % 256);
  Array flat = bytes(3, 20, std::vector<std::uint8_t>(p, p + 60));
  // The slots are crossed: the first mesh writes the second output and the second mesh the first,
  // so both outputs are filled and neither slot follows the order of the meshes.
  Array depth = makeScalar(5), meshes = row({2, 30}), filters = row({'m', 'c'}), slots = row({2, 1});
  for (const char* type : {"l", "b", "f"}) {
    Array t = makeString(type);
    CallResult a = checkedCall(vw, 2, {vol.get(), depth.get(), meshes.get(), filters.get(), slots.get(), t.get()});
    CallResult b = checkedCall(vw, 2, {flat.get(), depth.get(), meshes.get(), filters.get(), slots.get(), t.get()});
    ASSERT_FALSE(a.failed) << a.error;
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(classOf(a.out(k)), "double");
      // The shape is M x N*D even for the three-dimensional input: 3 rows and 4 * 5 = 20 columns.
      EXPECT_EQ(dimsOf(a.out(k)), (std::vector<std::size_t>{3, 20}));
      EXPECT_EQ(valuesOf<double>(a.out(k)), valuesOf<double>(b.out(k))) << type;
    }
  }
}

TEST(Volwinnow, AStepReplacingAnOutputNeedsRoomForOneOutputOnly) {
  // The earlier step's array is released before the later one is made.
  Module vw{"volwinnow"};
  // Read as 4 slices of 100 x 100. One output takes 100 * 400 * 8 = 320000 bytes, so a second one
  // held at the same time would show clearly in the peak.
  Array vol = bytes(100, 400), depth = makeScalar(4);
  // The longer run puts a step of mesh 0 before the same step of mesh 1, and both write slot 1.
  Array one = row({1}), two = row({0, 1}), filt1 = row({'m'}), filt2 = row({'m', 'm'}), slot1 = row({1}),
        slots2 = row({1, 1});
  CallResult once = checkedCall(vw, 1, {vol.get(), depth.get(), one.get(), filt1.get(), slot1.get()});
  CallResult twice = checkedCall(vw, 1, {vol.get(), depth.get(), two.get(), filt2.get(), slots2.get()});
  ASSERT_FALSE(once.failed || twice.failed) << once.error << twice.error;
  // Exact equality, not a bound: the added step may not raise the peak at all.
  EXPECT_EQ(twice.peakBytes, once.peakBytes);
}

TEST(Volwinnow, WarnsWhenThePlanesAreNotTheSlices) {
  // An M x N x K array is read as M x N*K and split into D slices; with K
  // other than D the call warns, naming both, and sieves as the matrix does.
  struct Case {
    const char* what;
    // The planes are the product of the dimensions from the third on, so {2, 3, 2, 2} has 2 * 2 =
    // 4 of them and agrees with a depth of 4. A matrix has no planes to compare and never warns.
    std::vector<std::size_t> dims;
    // Truncated before it is compared, so 3.7 agrees with 3 planes. For {2, 3, 4} there are 3 * 4
    // = 12 columns: depth 2 gives slices of 6 columns and depth 12 slices of 1, which is where the
    // text turns to the singular "column".
    double depth;
    const char* text;  // the warning; nullptr: none
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"planes are the slices", {2, 3, 4}, 4, nullptr},
      {"a matrix of slices side by side", {2, 12}, 4, nullptr},
      {"four-dimensional, planes 2 x 2", {2, 3, 2, 2}, 4, nullptr},
      {"fewer slices than planes", {2, 3, 4}, 2,
       "Image is 2 x 3 x 4 but the depth is 2: its 4 planes are not the slices; its 12 columns are read as 2 slices "
       "of 6 columns each"},
      {"more slices than planes", {2, 3, 4}, 12,
       "Image is 2 x 3 x 4 but the depth is 12: its 4 planes are not the slices; its 12 columns are read as 12 "
       "slices of 1 column each"},
      {"a depth of 3.7 is 3", {2, 2, 3}, 3.7, nullptr},
  };
  // clang-format on
  Module vw{"volwinnow"};
  std::mt19937 rng(4);
  Array meshes = row({3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Array vol = makeNumeric(mxUINT8_CLASS, c.dims);
    const std::size_t n = mxGetNumberOfElements(vol.get());
    auto* p = static_cast<std::uint8_t*>(mxGetData(vol.get()));
    for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<std::uint8_t>(rng() % 256);
    // The same voxels as a plain matrix: 24 elements in 2 rows make 12 columns.
    Array flat = bytes(c.dims[0], n / c.dims[0], std::vector<std::uint8_t>(p, p + n));
    Array depth = makeScalar(c.depth);
    CallResult r = checkedCall(vw, 1, {vol.get(), depth.get(), meshes.get()});
    ASSERT_FALSE(r.failed) << r.error;
    if (c.text) {
      // Comparing whole lists also proves that there was exactly one warning.
      EXPECT_EQ(r.warnings, (std::vector<std::string>{c.text}));
      EXPECT_EQ(r.warningIds, (std::vector<std::string>{"winnow:volwinnow:depthNotPlanes"}));
    } else {
      // The streamed text is evaluated only when the expectation fails, that is when there is a
      // first warning to index.
      EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
    }
    CallResult plain = checkedCall(vw, 1, {flat.get(), depth.get(), meshes.get()});
    EXPECT_TRUE(plain.warnings.empty());
    // The warning changes nothing in the result: the array is sieved just as the matrix with the
    // same columns.
    EXPECT_EQ(valuesOf<double>(r.out(0)), valuesOf<double>(plain.out(0)));
  }
  // A depth the columns do not divide into is an error, and no warning.
  Array vol = makeNumeric(mxUINT8_CLASS, {2, 3, 4});
  // 12 / 5 gives 2 columns a slice, and 2 * 5 = 10 is not 12. The gateway warns only after all its
  // checks have passed, so a refused call stays without a warning even though 4 planes differ from
  // 5 slices.
  Array five = makeScalar(5);
  CallResult r = checkedCall(vw, 1, {vol.get(), five.get(), meshes.get()});
  EXPECT_EQ(r.errorId, "winnow:volwinnow:depthMismatch");
  EXPECT_TRUE(r.warnings.empty());
}

TEST(Volwinnow, RegionWithMoreEqualNeighboursThanOneMergeTakes) {
  // Slice 0: one maximum of 200 over 150 x 150 voxels; slice 1: a
  // checkerboard of 50 and 10 (single voxels, neither maxima nor minima);
  // slice 2: a floor of 5. The maximum has 11250 lower neighbours of value
  // 50, more than one merge takes (10000); the rest join as equal
  // neighbours at the next examination, then the same with the 10s.
  Module vw{"volwinnow"};
  // P is the 22500 voxels of one slice. S is even, so the checkerboard has exactly 11250 voxels of
  // each value.
  const std::size_t S = 150, P = S * S;
  std::vector<std::uint8_t> v(3 * P);
  for (std::size_t k = 0; k < P; ++k) {
    v[k] = 200;
    // k % S is the row and k / S the column, so the parity of their sum alternates along both.
    // Touching voxels within the slice therefore never share a value.
    v[P + k] = ((k % S) + (k / S)) % 2 == 0 ? 50 : 10;
    v[2 * P + k] = 5;
  }
  // The filter is the opening alone, which lowers maxima and leaves minima as they are, so the
  // single maximum is the one region that moves.
  Array img = bytes(S, 3 * S, v), depth = makeScalar(3), o = makeScalar('o'), one = makeScalar(1);
  struct Step {
    // The size to sieve to, then the values expected in slice 0, at the 50s, at the 10s and in
    // slice 2.
    double mesh, top, fifty, ten, floor;
  };
  // The meshes come in pairs on either side of a merge, since a region goes once its size is no
  // larger than the mesh. The maximum has 22500 voxels: it stands at 22499 and falls to 50 at
  // 22500. With the 11250 voxels of 50 it has 33750 and falls to 10 at that mesh; with the 10s it
  // has 45000 and falls to the floor. A merge that left neighbours behind would shift these sizes.
  for (const Step& s : {Step{22499, 200, 50, 10, 5}, Step{22500, 50, 50, 10, 5}, Step{33749, 50, 50, 10, 5},
                        Step{33750, 10, 10, 10, 5}, Step{44999, 10, 10, 10, 5}, Step{45000, 5, 5, 5, 5}}) {
    Array m = makeScalar(s.mesh);
    CallResult r = checkedCall(vw, 1, {img.get(), depth.get(), m.get(), o.get(), one.get()});
    ASSERT_FALSE(r.failed) << r.error;
    const std::vector<double> out = valuesOf<double>(r.out(0));
    for (std::size_t k = 0; k < P; ++k) {
      // ASSERT ends the test at the first wrong voxel, which avoids thousands of messages for one
      // wrong region.
      ASSERT_EQ(out[k], s.top) << "mesh " << s.mesh;
      ASSERT_EQ(out[P + k], v[P + k] == 50 ? s.fifty : s.ten) << "mesh " << s.mesh;
      ASSERT_EQ(out[2 * P + k], s.floor) << "mesh " << s.mesh;
    }
  }
}

// ---- the module for 32-bit hosts ---------------------------------------------

TEST(Volwinnow32, TakesDoubleImagesWrappedToEightBits) {
  Module vw{"volwinnow32"};
  ArrayPool pool;
  // One row of n values; with depth 1 it is a single slice, so voxels have neighbours only to the
  // left and right.
  auto img = [&](std::vector<double> v) { return pool(makeDouble(1, v.size(), v)); };
  // The values are read only when sieving starts, after every argument check. That is why a NaN
  // voxel together with a depth of 3 for 2 columns reports the depth. The voxel 3e9 is finite but
  // above 2147483647, the largest 32-bit integer.
  auto num = [&](double x) { return pool(makeScalar(x)); };
  // clang-format off
  const std::vector<CheckCase> cases = {
      {"uint8 image", 1, {pool(bytes(1, 2)), num(1), num(1)}, "Image must be double", "winnow:volwinnow32:badImageClass"},
      {"NaN voxel", 1, {img({1, kNaN}), num(1), num(1)}, "Image values must be finite and within the 32-bit integer range", "winnow:volwinnow32:badImageValue"},
      {"infinite voxel", 1, {img({kInf, 1}), num(1), num(1)}, "Image values must be finite and within the 32-bit integer range", "winnow:volwinnow32:badImageValue"},
      {"voxel 3e9", 1, {img({3e9, 1}), num(1), num(1)}, "Image values must be finite and within the 32-bit integer range", "winnow:volwinnow32:badImageValue"},
      {"depth checked before the values", 1, {img({kNaN, 1}), num(3), num(1)}, "Image depth is invalid", "winnow:volwinnow32:depthMismatch"},
      {"resolution beyond 32-bit volumes", 1, {img({1, 2}), pool(row({2, 3e9})), num(1)}, "Depth resolution is too large", "winnow:volwinnow32:resolutionTooLarge"},
  };
  // clang-format on
  expectAll(vw, cases);
  // -1 wraps to 255, 256.7 to 0, 300 to 44: [255 0 44]; the pre-pass of 'c'
  // raises the one-voxel minimum 0 to the smaller neighbour, 44.
  Array v = makeDouble(1, 3, {-1, 256.7, 300});
  // Without an output argument the last mesh goes to the first output, so this single mesh needs
  // no slot.
  Array d = makeScalar(1), m = makeScalar(0), c = makeScalar('c');
  CallResult r = checkedCall(vw, 1, {v.get(), d.get(), m.get(), c.get()});
  ASSERT_FALSE(r.failed) << r.error;
  // The wrap keeps the low byte of the truncated integer: -1 has all its bits set and gives 255,
  // and 300 - 256 leaves 44. The closing does not touch the maximum 255.
  EXPECT_EQ(valuesOf<double>(r.out(0)), (std::vector<double>{255, 44, 44}));
}

TEST(Volwinnow32, WarnsOfDoubleImagesInZeroToOne) {
  // Values in 0..1 with fractions all truncate to 0 (an exact 1 stays 1);
  // 0s and 1s alone lose nothing. The planes warning is that of volwinnow.
  Module vw{"volwinnow32"};
  struct Case {
    const char* what;
    Array image;
    double depth;
    // The identifiers expected, in order; an empty list means that the call must not warn.
    std::vector<std::string> ids;
  };
  // Four columns with depth 4 make 4 slices of one column, but the array has 2 planes, so the
  // planes warning is due. Its voxels contain no fractions, so the unit range warning must stay
  // away.
  Array planes = makeNumeric(mxDOUBLE_CLASS, {2, 2, 2});
  // Filled by push_back because it moves each Case in, while an initializer list would have to
  // copy the Array it owns.
  std::vector<Case> cases;
  cases.push_back({"fractions", makeDouble(2, 2, {0.2, 0.9, 1, 0}), 1, {"winnow:volwinnow32:unitRangeImage"}});
  cases.push_back({"0s and 1s", makeDouble(2, 2, {0, 1, 1, 0}), 1, {}});
  // 0.5 is a fraction, but 9 and 255 lie outside 0..1, so the image does not count as one of unit
  // range.
  cases.push_back({"0 to 255", makeDouble(2, 2, {0.5, 9, 255, 0}), 1, {}});
  cases.push_back({"planes not slices", std::move(planes), 4, {"winnow:volwinnow32:depthNotPlanes"}});
  Array m = makeScalar(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Array d = makeScalar(c.depth);
    CallResult r = checkedCall(vw, 1, {c.image.get(), d.get(), m.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.warningIds, c.ids);
  }
}

// The 32-bit module's progress lines, exactly as it has always printed them.
TEST(Volwinnow32, PrintsItsSetUpLines) {
  Module vw{"volwinnow32"};
  // Six columns with depth 3 give slices of two, hence the "2 x 2 x 3" in the first line.
  Array v = makeDouble(2, 6), d = makeScalar(3), m = makeScalar(1);
  CallResult r = checkedCall(vw, 1, {v.get(), d.get(), m.get()});
  ASSERT_FALSE(r.failed) << r.error;
  // The lines come from successive stages: the dimensions once the shape is accepted, "got here"
  // once the meshes are, and the numbered ones around the reading of the voxels. The console thus
  // shows how far a call came.
  EXPECT_EQ(r.console, "\nImage dimensions: 2 x 2 x 3\ngot here\n225 got here\n 238 got here\n 241 got here\n");
  // Two filters for one mesh. The length is checked after "got here" is printed and before sieving
  // starts, so the output stops at that line.
  Array f = row({'o', 'o'});
  r = checkedCall(vw, 1, {v.get(), d.get(), m.get(), f.get()});
  EXPECT_EQ(r.error, "Filter vector length is invalid");
  EXPECT_EQ(r.console, "\nImage dimensions: 2 x 2 x 3\ngot here\n");
  Module vw64{"volwinnow"};
  Array b = bytes(2, 6);
  // The printing is compiled in for the 32-bit module only, so the same shape sieved by volwinnow
  // leaves the console empty. The image is uint8 here because this module refuses double.
  EXPECT_EQ(checkedCall(vw64, 1, {b.get(), d.get(), m.get()}).console, "");
}

}  // namespace
