// SPDX-License-Identifier: BSD-3-Clause
// linewinnow through the host, as a user calls it: every check in its order
// with its message, the string reader's console lines, the outputs' shapes
// and the switch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "winnow/testhost.h"
#include "winnow/testhost_child.h"

using namespace winnow::testhost;

namespace {

// The argument table feeds this value to mesh, polarity, orientation and a pixel, and expects a
// refusal in all four places. NaN compares false with everything, so a range test written as "too
// small or too large" would let it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity is not refused everywhere: the table expects it to pass as a mesh and as an orientation
// element, and to fail as a bias and as a pixel.
const double kInf = std::numeric_limits<double>::infinity();

// GoogleTest builds a new fixture object for each test, so the tests do not share one lw.
struct LinewinnowTest : ::testing::Test {
  Module lw{"linewinnow"};
  // Calls go through checkedCall with the fixture's module. The memory-limit test is the exception
  // and uses lw.call directly.
  CallResult call(int nlhs, const std::vector<const mxArray*>& in) { return checkedCall(lw, nlhs, in); }
};

// Builds a 1 x n matrix. One row of options, or an orientation, can then be written in reading
// order, while matrices with more rows must be listed column by column.
Array row(std::vector<double> v) { return makeDouble(1, v.size(), v); }

// A row gives a label, the number of outputs requested, the inputs, then the expected message and
// identifier; nullptr as the message means the call must succeed. Rows with two faults fix the
// order of the checks, since the message shows which fault was met first: three option columns
// with a surplus output reports the columns, and a surplus output with numeric kinds reports the
// output count. Moving a check in the module can therefore break a row even when both checks still
// work.
TEST_F(LinewinnowTest, ChecksArgumentsInOrderWithTheirMessages) {
  // Declared before the table, so it is destroyed after it: the rows refer to arrays obtained
  // through this pool and must not outlive it.
  ArrayPool pool;
  // Values are listed column by column, so the columns of this 3 x 2 image are (0, 5, 0) and (1,
  // 2, 3).
  auto img = [&] { return pool(makeDouble(3, 2, {0, 5, 0, 1, 2, 3})); };
  // One stage, with columns in the order mesh, polarity, bias, output: mesh 1, polarity 0, bias 0,
  // result to output 1. Fractions are dropped before the range checks, so mesh 0.9 counts as 0 and
  // fails while 1.9 counts as 1, and polarity 1.5 passes while 2 fails. In the 2 x 4 case the rows
  // are [1 5 0 9] and [0 0 0 1]; the expected polarity message shows that the first row is checked
  // before the second row's bad mesh.
  auto opt = [&] { return pool(row({1, 0, 0, 1})); };
  // A valid orientation has exactly two elements, at least one of them positive after truncation:
  // {0.9, -2} is refused because 0.9 becomes 0.
  auto ori = [&] { return pool(row({3, 0})); };
  // Takes a C string, so the text ends at the first NUL. The switch case with a NUL inside has to
  // build a std::string with an explicit length of 4 instead.
  auto str = [&](const char* s) { return pool(makeString(s)); };
  // Serves as a wrong type where a string is expected, as a one-element orientation, and as an
  // extra sixth or seventh input.
  auto num = [&](double v) { return pool(makeScalar(v)); };
  // Both parts are filled with ones, so a 1 x 2 array read by its real parts is the valid
  // orientation {1, 1}. That is why the case with a complex orientation as last input succeeds,
  // while the same array followed by a switch is refused. A sparse orientation is refused even in
  // last place.
  auto cplx = [&](std::size_t m, std::size_t n) {
    return pool(makeComplex(m, n, std::vector<double>(m * n, 1.0), std::vector<double>(m * n, 1.0)));
  };
  // clang-format off
  const std::vector<CheckCase> cases = {
      {"valid", 1, {img(), opt(), str("l"), ori()}, nullptr},
      {"three inputs", 1, {img(), opt(), str("l")}, "Wrong number of input arguments", "winnow:linewinnow:wrongInputCount"},
      {"seven inputs", 1, {img(), opt(), str("l"), ori(), str("int"), num(0), num(0)}, "Wrong number of input arguments", "winnow:linewinnow:wrongInputCount"},
      {"sparse image", 1, {pool(makeSparse(3, 2)), opt(), str("l"), ori()}, "Input arguments must be FULL", "winnow:linewinnow:sparseInput"},
      {"complex image", 1, {cplx(3, 2), opt(), str("l"), ori()}, "Input arguments must be REAL", "winnow:linewinnow:complexInput"},
      {"inputs in order: the complex image before sparse options", 1,
       {cplx(3, 2), pool(makeSparse(1, 4)), str("l"), ori()}, "Input arguments must be REAL", "winnow:linewinnow:complexInput"},
      {"sparse options", 1, {img(), pool(makeSparse(1, 4)), str("l"), ori()}, "Input arguments must be FULL", "winnow:linewinnow:sparseInput"},
      {"complex orientation before a switch", 1, {img(), opt(), str("l"), cplx(1, 2), str("int")}, "Input arguments must be REAL", "winnow:linewinnow:complexInput"},
      {"complex orientation as last input is read by its real parts", 1, {img(), opt(), str("l"), cplx(1, 2)}, nullptr},
      {"sparse orientation as last input", 1, {img(), opt(), str("l"), pool(makeSparse(1, 2))}, "Input arguments must be FULL", "winnow:linewinnow:sparseInput"},
      {"sparse extra input is never read", 1, {img(), opt(), str("l"), ori(), str("int"), pool(makeSparse(2, 2))}, nullptr},
      {"complex extra input is never read", 1, {img(), opt(), str("l"), ori(), str("int"), cplx(1, 1)}, nullptr},
      {"three option columns", 1, {img(), pool(row({1, 0, 0})), str("l"), ori()}, "Options mxArray must have four columns", "winnow:linewinnow:badOptionsSize"},
      {"column count before output count", 2, {img(), pool(row({1, 0, 0})), str("l"), ori()}, "Options mxArray must have four columns", "winnow:linewinnow:badOptionsSize"},
      {"two letters, one output", 1, {img(), opt(), str("lb"), ori()}, "Wrong number of output arguments", "winnow:linewinnow:wrongOutputCount"},
      {"one letter, no output", 0, {img(), opt(), str("l"), ori()}, nullptr},
      {"two letters, no output", 0, {img(), opt(), str("lb"), ori()}, "Wrong number of output arguments", "winnow:linewinnow:wrongOutputCount"},
      {"output count before the string", 2, {img(), opt(), num(3), ori()}, "Wrong number of output arguments", "winnow:linewinnow:wrongOutputCount"},
      {"numeric kinds", 1, {img(), opt(), num(3), ori()}, "Could not convert string data\n", "winnow:linewinnow:badString"},
      {"three-element orientation", 1, {img(), opt(), str("l"), pool(row({3, 0, 1}))}, "Fourth input argument must be 2 element vector", "winnow:linewinnow:badOrientationSize"},
      {"orientation count before the switch", 1, {img(), opt(), str("l"), num(3), str("Int")}, "Fourth input argument must be 2 element vector", "winnow:linewinnow:badOrientationSize"},
      {"int32 orientation", 1, {img(), opt(), str("l"), pool(makeTyped<std::int32_t>(mxINT32_CLASS, 1, 2, {3, 0}))},
       "Fourth input argument must be DOUBLE vector", "winnow:linewinnow:badOrientationClass"},
      {"orientation with NaN", 1, {img(), opt(), str("l"), pool(row({kNaN, 1}))}, "Fourth input argument must not hold NaN", "winnow:linewinnow:badOrientation"},
      {"orientation with no positive element", 1, {img(), opt(), str("l"), pool(row({0.9, -2}))},
       "Fourth input argument must have a positive element", "winnow:linewinnow:badOrientation"},
      {"infinite orientation gives the columns", 1, {img(), opt(), str("l"), pool(row({kInf, -kInf}))}, nullptr},
      {"orientation before the switch", 1, {img(), opt(), str("l"), pool(row({0, 0})), str("Int")},
       "Fourth input argument must have a positive element", "winnow:linewinnow:badOrientation"},
      {"switch int", 1, {img(), opt(), str("l"), ori(), str("int")}, nullptr},
      {"switch double", 1, {img(), opt(), str("l"), ori(), str("double"), num(7)}, nullptr},
      {"switch Int", 1, {img(), opt(), str("l"), ori(), str("Int")}, "Invalid int/double switch", "winnow:linewinnow:badSwitch"},
      {"switch with a trailing blank", 1, {img(), opt(), str("l"), ori(), str("int ")}, "Invalid int/double switch", "winnow:linewinnow:badSwitch"},
      {"switch with a NUL after it", 1, {img(), opt(), str("l"), ori(), pool(makeString(std::string("int\0", 4)))},
       "Invalid int/double switch", "winnow:linewinnow:badSwitch"},
      {"numeric switch", 1, {img(), opt(), str("l"), ori(), num(1)}, "Could not convert string data\n", "winnow:linewinnow:badString"},
      {"switch before the options", 1, {img(), pool(row({0, 0, 0, 0})), str("l"), ori(), str("x")}, "Invalid int/double switch", "winnow:linewinnow:badSwitch"},
      {"mesh 0.9", 1, {img(), pool(row({0.9, 0, 0, 1})), str("l"), ori()}, "Invalid mesh parameter", "winnow:linewinnow:badMesh"},
      {"mesh 1.9", 1, {img(), pool(row({1.9, 0, 0, 1})), str("l"), ori()}, nullptr},
      {"mesh NaN", 1, {img(), pool(row({kNaN, 0, 0, 1})), str("l"), ori()}, "Invalid mesh parameter", "winnow:linewinnow:badMesh"},
      {"mesh Inf", 1, {img(), pool(row({kInf, 0, 0, 1})), str("l"), ori()}, nullptr},
      {"mesh 2^31 - 1", 1, {img(), pool(row({2147483647, 0, 0, 1})), str("l"), ori()}, nullptr},
      {"polarity 1.5", 1, {img(), pool(row({1, 1.5, 0, 1})), str("l"), ori()}, nullptr},
      {"polarity 2", 1, {img(), pool(row({1, 2, 0, 1})), str("l"), ori()}, "Invalid polarity parameter", "winnow:linewinnow:badPolarity"},
      {"polarity NaN", 1, {img(), pool(row({1, kNaN, 0, 1})), str("l"), ori()}, "Invalid polarity parameter", "winnow:linewinnow:badPolarity"},
      {"bias -2", 1, {img(), pool(row({1, 0, -2, 1})), str("l"), ori()}, "Invalid bias parameter", "winnow:linewinnow:badBias"},
      {"bias Inf", 1, {img(), pool(row({1, 0, kInf, 1})), str("l"), ori()}, "Invalid bias parameter", "winnow:linewinnow:badBias"},
      {"outputs 3 of 2", 2, {img(), pool(row({1, 0, 0, 3})), str("lb"), ori()}, "Invalid outputs parameter", "winnow:linewinnow:badOutputIndex"},
      {"outputs -1", 1, {img(), pool(row({1, 0, 0, -1})), str("l"), ori()}, "Invalid outputs parameter", "winnow:linewinnow:badOutputIndex"},
      {"outputs 0", 1, {img(), pool(row({1, 0, 0, 0})), str("l"), ori()}, nullptr},
      {"outputs 1 with no output requested", 0, {img(), opt(), str("b"), ori()}, nullptr},
      {"first bad row counts", 1, {img(), pool(makeDouble(2, 4, {1, 0, 5, 0, 0, 0, 9, 1})), str("l"), ori()},
       "Invalid polarity parameter", "winnow:linewinnow:badPolarity"},
      {"mesh before polarity in a row", 1, {img(), pool(row({0, 5, 5, 5})), str("l"), ori()}, "Invalid mesh parameter", "winnow:linewinnow:badMesh"},
      {"char options", 1, {img(), str("abcd"), str("l"), ori()}, "Options mxArray must be DOUBLE", "winnow:linewinnow:badOptionsClass"},
      {"options class before the image's", 1, {str("ab"), str("abcd"), str("l"), ori()}, "Options mxArray must be DOUBLE", "winnow:linewinnow:badOptionsClass"},
      {"options with no rows", 1, {img(), pool(makeDouble(0, 4)), str("g"), ori()}, nullptr},
      {"uint8 image", 1, {pool(makeNumeric(mxUINT8_CLASS, {3, 2})), opt(), str("l"), ori()}, "Input image must be DOUBLE", "winnow:linewinnow:badImageClass"},
      {"single image", 1, {pool(makeNumeric(mxSINGLE_CLASS, {3, 2})), opt(), str("l"), ori()}, "Input image must be DOUBLE", "winnow:linewinnow:badImageClass"},
      {"NaN pixel", 1, {pool(makeDouble(3, 1, {0, kNaN, 0})), opt(), str("l"), ori()},
       "Image values must be finite and within the 32-bit integer range", "winnow:linewinnow:badImageValue"},
      {"pixel 2^31", 1, {pool(makeDouble(3, 1, {0, 2147483648.0, 0})), opt(), str("l"), ori()},
       "Image values must be finite and within the 32-bit integer range", "winnow:linewinnow:badImageValue"},
      {"image before the letters", 1, {pool(makeDouble(1, 1, {kInf})), opt(), str("x"), ori()},
       "Image values must be finite and within the 32-bit integer range", "winnow:linewinnow:badImageValue"},
      {"letter x", 1, {img(), opt(), str("x"), ori()}, "Invalid output type specifier", "winnow:linewinnow:badOutputType"},
      {"second letter bad", 2, {img(), opt(), str("lL"), ori()}, "Invalid output type specifier", "winnow:linewinnow:badOutputType"},
      {"every letter", 5, {img(), pool(makeDouble(2, 4, {1, 2, 0, 0, 0, 0, 1, 5})), str("lbegs"), ori()}, nullptr},
      {"empty image", 1, {pool(makeDouble(0, 3)), opt(), str("g"), ori()}, nullptr},
  };
  // clang-format on
  for (const CheckCase& c : cases) EXPECT_EQ(checkOutcome(lw, c), "") << c.what;
}

// Reading a non-string leaves text on the console as well as raising the error, and both are
// compared exactly, including the trailing blank and the absence of a final newline.
TEST_F(LinewinnowTest, TheStringReaderPrintsItsTwoLines) {
  Array img = makeDouble(3, 1, {0, 5, 0}), opt = row({1, 0, 0, 1}), ori = row({3, 0});
  // 108 is the character code of 'l', so the value would be a valid letter; only the int16 class
  // makes it not a string.
  Array kinds = makeTyped<std::int16_t>(mxINT16_CLASS, 1, 1, {108});
  const CallResult r = call(1, {img.get(), opt.get(), kinds.get(), ori.get()});
  EXPECT_EQ(r.error, "Could not convert string data\n");
  EXPECT_EQ(r.errorId, "winnow:linewinnow:badString");
  EXPECT_EQ(r.console, "S is NOT a string\nargument 3: length=1 result=1 ");
  // A 2 x 3 numeric array as the switch: the printed length is its element count, 6, and not its
  // number of rows or columns. Argument numbers are counted from 1, so the switch is argument 5.
  Array l = makeString("l"), sw = makeDouble(2, 3);
  const CallResult s = call(1, {img.get(), opt.get(), l.get(), ori.get(), sw.get()});
  EXPECT_EQ(s.error, "Could not convert string data\n");
  EXPECT_EQ(s.console, "S is NOT a string\nargument 5: length=6 result=1 ");
  // The temporary string array lives until the end of this full expression, so its pointer stays
  // valid for the whole call.
  const CallResult ok = call(1, {img.get(), opt.get(), l.get(), ori.get(), makeString("double").get()});
  EXPECT_FALSE(ok.failed);
  // Two strings were read here, the letters and the switch, and neither may leave output on
  // success.
  EXPECT_EQ(ok.console, "");
}

TEST_F(LinewinnowTest, OutputsHaveTheirShapesAndGranuleListsAreTrimmed) {
  // The columns are (0, 5, 0) and (1, 1, 1): a single peak, and a flat column that yields no
  // granule.
  Array img = makeDouble(3, 2, {0, 5, 0, 1, 1, 1}), ori = row({3, 0});
  Array opt = makeDouble(2, 4, {1, 4, 0, 0, 0, 0, 1, 2});  // [1 0 0 1; 4 0 0 2]
  Array kinds = makeString("gg");
  const CallResult r = call(2, {img.get(), opt.get(), kinds.get(), ori.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(dimsOf(r.out(0)), (std::vector<std::size_t>{3, 2}));
  // The first column is a header: 3 rows, 2 columns, mesh 4. The second describes the one granule,
  // the 5 at the second pixel. The header holds 4 although the stage feeding this output has mesh
  // 1, so it does not report the output's own mesh.
  EXPECT_EQ(valuesOf<double>(r.out(0)), (std::vector<double>{3, 2, 4, 2, 1, 5}));
  // The mesh 4 stage finds nothing left after the peak has gone, so the list is cut down to its
  // header column alone.
  EXPECT_EQ(dimsOf(r.out(1)), (std::vector<std::size_t>{3, 1}));
  EXPECT_EQ(valuesOf<double>(r.out(1)), (std::vector<double>{3, 2, 4}));
  // Options with no rows: nothing is sieved, 'g' is its header with mesh 0.
  Array none = makeDouble(0, 4), lg = makeString("lg");
  const CallResult e = call(2, {img.get(), none.get(), lg.get(), ori.get()});
  ASSERT_FALSE(e.failed) << e.error;
  EXPECT_EQ(valuesOf<double>(e.out(0)), std::vector<double>(6, 0.0));
  // The list keeps the image's size in its header even when no stage has run.
  EXPECT_EQ(valuesOf<double>(e.out(1)), (std::vector<double>{3, 2, 0}));
  // A statement call fills output 1.
  Array b = makeString("b"), one = row({1, 0, 0, 1});
  // Zero requested outputs are treated as one, which is why a single letter is accepted here and
  // out(0) can be read.
  const CallResult s = call(0, {img.get(), one.get(), b.get(), ori.get()});
  ASSERT_FALSE(s.failed) << s.error;
  EXPECT_EQ(valuesOf<double>(s.out(0)), (std::vector<double>{0, 5, 0, 0, 0, 0}));
}

TEST_F(LinewinnowTest, IntAndDoubleSwitchesAgreeAndFractionsAreTruncated) {
  // The fixed seed makes the image the same on each run, so a failure can be reproduced.
  std::mt19937 rng(3);
  std::vector<double> x(40 * 30), whole(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    // Gives tenths from -50.0 to 149.9. The cast to double comes before the subtraction; on the
    // unsigned remainder itself, taking away 50 could wrap around.
    x[k] = static_cast<double>(rng() % 2000) / 10.0 - 50.0;
    // Truncation is toward zero: -3.7 becomes -3, where rounding down would give -4. The negative
    // pixels are what let the test tell the two apart.
    whole[k] = std::trunc(x[k]);
  }
  Array img = makeDouble(40, 30, x), imgWhole = makeDouble(40, 30, whole);
  // Read by rows, the stages are [2 0 1 1], [8 1 -1 2] and [40 0 0 3]: rising meshes, both
  // polarities, three different biases and a separate output for each stage.
  Array opt = makeDouble(3, 4, {2, 8, 40, 0, 1, 0, 1, -1, 0, 1, 2, 3}), ori = row({3, 2}), kinds = makeString("lbg");
  Array si = makeString("int"), sd = makeString("double");
  const CallResult a = call(3, {img.get(), opt.get(), kinds.get(), ori.get(), si.get()});
  const CallResult b = call(3, {img.get(), opt.get(), kinds.get(), ori.get(), sd.get()});
  // Leaves the switch out, so comparing with this call checks the default mode together with the
  // truncation.
  const CallResult c = call(3, {imgWhole.get(), opt.get(), kinds.get(), ori.get()});
  ASSERT_FALSE(a.failed || b.failed || c.failed);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(valuesOf<double>(a.out(k)), valuesOf<double>(b.out(k))) << k;
    EXPECT_EQ(valuesOf<double>(a.out(k)), valuesOf<double>(c.out(k))) << k;
    EXPECT_EQ(dimsOf(a.out(k)), dimsOf(c.out(k))) << k;
  }
  // Guards against an agreement of empty lists: more than 100 columns means at least 100 granules
  // after the header.
  EXPECT_GT(dimsOf(a.out(2))[1], 100u);
}

// Under a memory limit, an output the host cannot create ends the call with
// the module's identifier before the host is asked for it (the host's own
// failure has none).
TEST_F(LinewinnowTest, AnOutputBeyondTheMemoryLimitEndsTheCallWithAnIdentifier) {
  // Without a working limit the first expectation below could not be met, so the test is skipped
  // rather than failed.
  if (!addressLimitsWork()) GTEST_SKIP() << "no address-space limits here";
  // 2000 x 2000 pixels: 16 MB of them in the module, 96 MB for a 'g' output.
  Array img = makeDouble(2000, 2000), opt = row({1, 0, 0, 1}), g = makeString("g"), ori = row({2000, 0});
  // Folds the outcome into one text, because the call runs in a child process and the parent
  // compares only that text. A successful call gives "|", with both parts empty.
  const auto run = [&] {
    const CallResult r = lw.call(1, {img.get(), opt.get(), g.get(), ori.get()});
    return r.errorId + "|" + r.error;
  };
  // 64 MiB lies between the two sizes above: enough for the module's 16 MB of pixels, too little
  // for the 96 MB output.
  EXPECT_EQ(inChildProcess(std::size_t{64} << 20, run).text, "winnow:linewinnow:outOfMemory|Out of memory");
  // The same call with 2 GiB must succeed, which shows that the failure above came from the limit
  // and not from the arguments. The shift is done in std::size_t because 2 << 30 does not fit a
  // 32-bit int.
  EXPECT_EQ(inChildProcess(std::size_t{2} << 30, run).text, "|");
}

// A long call asks the host now and then whether the user has interrupted
// it, on every thread, and ends at once when the answer is yes: with the
// module's identifier, no output and nothing left behind.
TEST_F(LinewinnowTest, ALongCallEndsWhenTheUserInterruptsIt) {
  std::mt19937 rng(11);
  std::vector<double> x(600 * 500);
  // Only ten distinct values, so equal neighbours are common in the image.
  for (double& v : x) v = static_cast<double>(rng() % 10);
  std::vector<double> options;  // 300 stages of meshes 1 to 300, all to output 1
  // The outer loop runs over columns because the matrix is stored by column: first 300 meshes,
  // then 300 zeros for polarity, 300 for bias, and 300 ones for the output. Swapping the loops
  // would scramble the stages.
  for (int column = 0; column < 4; ++column)
    for (int k = 0; k < 300; ++k) options.push_back(column == 0 ? k + 1 : column == 3 ? 1 : 0);
  Array img = makeDouble(600, 500, x), opt = makeDouble(300, 4, options), kinds = makeString("l");
  // Runs the whole check once along a diagonal and once along the columns, so both kinds of
  // orientation must poll and clean up.
  for (const std::vector<double>& o : {std::vector<double>{1, 1}, std::vector<double>{600, 0}}) {
    Array ori = row(o);
    interruptAfterPolls(-1);  // no interrupt; counts the polls from here
    const CallResult full = call(1, {img.get(), opt.get(), kinds.get(), ori.get()});
    ASSERT_FALSE(full.failed) << full.error;
    // Must be read before the counter is armed again, since arming restarts the count.
    const std::size_t polls = interruptPolls();
    // The minimum also keeps the halving below meaningful: with 7 polls the interrupt is set at 3,
    // well inside the call.
    EXPECT_GT(polls, 6u) << "the call asks now and then";
    // Taken while the full result is still alive, so its arrays are in both counts and the
    // comparison sees only what the interrupted call left.
    const Stats before = stats();
    interruptAfterPolls(static_cast<long long>(polls / 2));
    const CallResult r = call(1, {img.get(), opt.get(), kinds.get(), ori.get()});
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.errorId, "winnow:linewinnow:interrupted");
    EXPECT_EQ(r.error, "Interrupted");
    EXPECT_EQ(r.out(0), nullptr);
    // Compares the count since the second arming with that of the full run; an interrupt noticed
    // but acted on only at the end would give the same number.
    EXPECT_LT(interruptPolls(), polls) << "it ended before its work was done";
    EXPECT_EQ(stats().liveArrays, before.liveArrays);
    EXPECT_EQ(stats().liveBytes, before.liveBytes);
    // The host took the interrupt with that call: the next one runs through.
    const CallResult again = call(1, {img.get(), opt.get(), kinds.get(), ori.get()});
    ASSERT_FALSE(again.failed) << again.error;
    // Equal values show that the interrupted call left no state behind that changes a later
    // result.
    EXPECT_EQ(valuesOf<double>(again.out(0)), valuesOf<double>(full.out(0)));
  }
}

}  // namespace
