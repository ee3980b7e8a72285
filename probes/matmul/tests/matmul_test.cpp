// SPDX-License-Identifier: BSD-3-Clause
// bench_matmul: the repetition-count rule on its own, the rate, and the
// module through the host (checks, product, stamps, empty products). Products
// run here are either tiny (4 steps or fewer run once) or one 10^10-step run.
#include <gtest/gtest.h>

#include <regex>

#include "winnow/matmul/matmul.h"
#include "tests/probe_call.h"
#include "winnow/testhost.h"

namespace probes = winnow::probes;
namespace matmul = winnow::matmul;
using namespace winnow::testhost;
using namespace winnow::probes::testing;

namespace {

// Tests the timed product at three levels: the counting and rate arithmetic alone, the core with a
// fixed clock, and the loaded module through the host. The module tests go through run(), which
// returns the outputs or the error together with the captured stamps. Shapes are chosen with the
// repetition rule in mind, because the step count decides how long a test takes.
TEST(MatmulCount, RepetitionRule) {
  struct Case {
    double g;
    std::int32_t count;
  } cases[] = {
      {matmul::gigaSteps(1, 1, 1), 1},           // 10^10: beyond the 32-bit range
      {matmul::gigaSteps(1, 1, 4), 1},           // 2.5 * 10^9: beyond
      {matmul::gigaSteps(1, 1, 5), 2000000000},  // fits
      {matmul::gigaSteps(5, 1, 1), 2000000000},
      {matmul::gigaSteps(3, 0, 7), 1},          // no steps: infinite quotient
      {matmul::gigaSteps(256, 256, 256), 596},  // 10 / 0.016777216 = 596.05
      {matmul::gigaSteps(1000, 1000, 1000), 10},
      {matmul::gigaSteps(2000, 2000, 2000), 1},  // 1.25
      {matmul::gigaSteps(3000, 3000, 3000), 1},  // below 1: at least once
      {10.0 / 2147483647.0, 2147483647},         // just inside
      {10.0 / 2147483648.0, 1},                  // just outside
  };
  for (const Case& c : cases) EXPECT_EQ(matmul::repetitionCount(c.g), c.count) << "g = " << c.g;
  // In 32-bit integers 65536 * 65536 would already wrap, so this value shows that the factors are
  // multiplied as doubles.
  EXPECT_DOUBLE_EQ(matmul::gigaSteps(65536, 65536, 65536), 281474.976710656) << "no integer overflow";
}

TEST(MatmulCount, Rate) {
  EXPECT_DOUBLE_EQ(matmul::rateOf(10, 1.0, 0.5), 20.0);
  // Without the guard for zero seconds this would be 10 / 0, an infinite rate.
  EXPECT_EQ(matmul::rateOf(10, 1.0, 0.0), 0.0) << "equal stamps give 0";
  EXPECT_EQ(matmul::rateOf(1, 0.0, 0.002), 0.0);
}

TEST(MatmulCore, EqualStampsGiveRateZero) {
  const double a[] = {1, 2}, b[] = {3, 4};
  double c[1] = {0};
  StderrCapture capture;
  // The clock always returns the same time, so the elapsed time is exactly 0. Two steps give a
  // quotient of 5 * 10^9, beyond the 32-bit range, so the product runs once: 1*3 + 2*4 = 11.
  const double rate = matmul::timedProduct(a, b, c, 1, 2, 1, [] { return probes::WallTime{100, 5}; });
  EXPECT_EQ(capture.text(), "time 100 msecs 5\ntime 100 msecs 5\n");
  EXPECT_EQ(rate, 0.0);
  EXPECT_EQ(c[0], 11.0);
}

// Loads the module anew for each call, so a case does not depend on a module object left by an
// earlier one.
CapturedCall run(int nlhs, const std::vector<const mxArray*>& in) {
  Module mod{"bench_matmul"};
  return callCapturingStderr(mod, nlhs, in);
}

TEST(MatmulModule, ArgumentErrorsInOrder) {
  Array a = makeDouble(2, 3);
  Array b = makeDouble(3, 1);
  Array bad = makeDouble(2, 1);
  // The arrays of a wrong class have the shape of the operand they replace, so in those rows only
  // the class can cause the error.
  Array single = makeNumeric(mxSINGLE_CLASS, {3, 1});
  Array cplx = makeComplex(2, 3);
  Array sparse = makeSparse(3, 1);
  // Paired with bad, this breaks two rules at once: the class is wrong and the inner dimensions
  // are 1 and 2. The class message must win, which fixes the order of the checks.
  Array ints = makeTyped<uint8_t>(mxUINT8_CLASS, 3, 1, {1, 2, 3});
  const std::string types = "bench_matmul requires real, full, double matrices.\n";
  // clang-format off
  const CheckCase cases[] = {
      {"", 1, {}, "bench_matmul requires 2 arguments.\n", "winnow:bench_matmul:wrongInputCount"},
      {"", 2, {a.get()}, "bench_matmul requires 2 arguments.\n", "winnow:bench_matmul:wrongInputCount"},
      {"", 3, {a.get(), b.get(), b.get()}, "bench_matmul requires 2 arguments.\n", "winnow:bench_matmul:wrongInputCount"},
      {"", 3, {a.get(), b.get()}, "bench_matmul produces at most 2 results.\n", "winnow:bench_matmul:tooManyOutputs"},
      {"", 2, {cplx.get(), b.get()}, types.c_str(), "winnow:bench_matmul:badMatrixClass"},
      {"", 2, {a.get(), single.get()}, types.c_str(), "winnow:bench_matmul:badMatrixClass"},
      {"", 2, {a.get(), sparse.get()}, types.c_str(), "winnow:bench_matmul:badMatrixClass"},
      {"", 1, {ints.get(), bad.get()}, types.c_str(), "winnow:bench_matmul:badMatrixClass"},
      {"", 2, {a.get(), bad.get()}, "Inner dimensions of matrix multiply do not match", "winnow:bench_matmul:dimensionMismatch"},
  };
  // clang-format on
  for (const CheckCase& c : cases) {
    const CapturedCall k = run(c.nlhs, c.inputs);
    EXPECT_TRUE(k.r.failed) << c.error;
    EXPECT_EQ(k.r.error, c.error);
    EXPECT_EQ(k.r.errorId, c.id);
    EXPECT_EQ(k.stderrText, "");
  }
}

// New cases must stay at 4 steps or fewer: a product of 5 steps would be repeated 2 * 10^9 times.
TEST(MatmulModule, TinyProductsRunOnceAndAreRight) {
  // At most 4 steps: the count overflows and the product runs once.
  struct Case {
    std::size_t m, k, n;
    // All three are column-major, c being the expected product. In the 2 x 1 x 2 case the columns
    // are 3 * (1, 2) and 4 * (1, 2), hence 3, 6, 4, 8.
    std::vector<double> a, b, c;
  } cases[] = {
      {1, 1, 1, {3}, {-2}, {-6}},
      {1, 2, 2, {1, 2}, {3, 4, 5, 6}, {11, 17}},
      {2, 1, 2, {1, 2}, {3, 4}, {3, 6, 4, 8}},
      {2, 2, 1, {1, 2, 3, 4}, {5, 6}, {23, 34}},
      {1, 4, 1, {1, 2, 3, 4}, {1, -1, 1, -1}, {-2}},
  };
  for (const Case& c : cases) {
    Array a = makeDouble(c.m, c.k, c.a);
    Array b = makeDouble(c.k, c.n, c.b);
    const CapturedCall k = run(2, {a.get(), b.get()});
    ASSERT_FALSE(k.r.failed) << k.r.error;
    EXPECT_EQ(dimsOf(k.r.out(0)), (std::vector<std::size_t>{c.m, c.n}));
    EXPECT_EQ(valuesOf<double>(k.r.out(0)), c.c);
    EXPECT_EQ(dimsOf(k.r.out(1)), (std::vector<std::size_t>{1, 1}));
    // A single tiny run can begin and end on equal stamps, which gives a rate of 0, so the bound
    // cannot be strict.
    EXPECT_GE(mxGetScalar(k.r.out(1)), 0.0);
    EXPECT_TRUE(std::regex_match(k.stderrText, kTwoStamps)) << k.stderrText;
    EXPECT_EQ(k.r.console, "");
  }
}

TEST(MatmulModule, EmptyProducts) {
  // m or n of 0: empty product, rate -1, nothing timed or printed.
  const std::size_t shapes[][3] = {{0, 3, 2}, {2, 3, 0}, {0, 0, 0}};
  for (const auto& s : shapes) {
    Array a = makeDouble(s[0], s[1]);
    Array b = makeDouble(s[1], s[2]);
    const CapturedCall k = run(2, {a.get(), b.get()});
    ASSERT_FALSE(k.r.failed) << k.r.error;
    // The product keeps its outer dimensions even when it has no elements, for example 0 x 2 for
    // the first shape.
    EXPECT_EQ(dimsOf(k.r.out(0)), (std::vector<std::size_t>{s[0], s[2]}));
    EXPECT_EQ(mxGetScalar(k.r.out(1)), -1.0);
    EXPECT_EQ(k.stderrText, "");
  }
  // No inner dimension: a zero product, one run, rate 0 (no steps), and the
  // library does not complain about the leading dimension of B.
  Array a = makeDouble(3, 0);
  Array b = makeDouble(0, 2);
  const CapturedCall k = run(2, {a.get(), b.get()});
  ASSERT_FALSE(k.r.failed) << k.r.error;
  EXPECT_EQ(valuesOf<double>(k.r.out(0)), std::vector<double>(6, 0.0));
  // Holds whatever the timing: zero steps over any elapsed time give 0, and so do equal stamps.
  // The value -1 is kept for products with no elements.
  EXPECT_EQ(mxGetScalar(k.r.out(1)), 0.0);
  EXPECT_TRUE(std::regex_match(k.stderrText, kTwoStamps)) << k.stderrText;
}

TEST(MatmulModule, FewerOutputsDropTheRate) {
  Array a = makeDouble(1, 1, {2});
  Array b = makeDouble(1, 1, {5});
  // Taken after the inputs exist, so they are part of the baseline and only arrays left over from
  // the calls would raise the count.
  const Stats before = stats();
  for (int nlhs : {0, 1}) {
    const CapturedCall k = run(nlhs, {a.get(), b.get()});
    ASSERT_FALSE(k.r.failed) << k.r.error;
    EXPECT_EQ(mxGetScalar(k.r.out(0)), 10.0);
    // Even with nlhs of 0 the product is handed back as the first output, while the rate is not.
    EXPECT_EQ(k.r.outputs.size(), 1u);
  }
  // The gateway creates the rate in both calls, so the count returns to the baseline only if it
  // destroys the rate when it was not requested.
  EXPECT_EQ(stats().liveArrays, before.liveArrays);
}

TEST(MatmulModule, RepeatedProductOfRealSize) {
  // 1000 x 1000 x 1000 = 10^9 steps, 10 repetitions: one full 10^10-step run.
  const std::size_t m = 1000, k = 1000, n = 1000;
  std::vector<double> av(m * k), bv(k * n);
  // Entries of A lie in -6..6 and those of B in -3..3, so a sum of 1000 terms stays within 18000
  // in magnitude, far inside the exact integer range of a double.
  for (std::size_t i = 0; i < av.size(); ++i) av[i] = static_cast<double>(i % 13) - 6.0;
  for (std::size_t i = 0; i < bv.size(); ++i) bv[i] = static_cast<double>(i % 7) - 3.0;
  Array a = makeDouble(m, k, av);
  Array b = makeDouble(k, n, bv);
  const CapturedCall c = run(2, {a.get(), b.get()});
  ASSERT_FALSE(c.r.failed) << c.r.error;
  // Small integers: the sums are exact whatever the library's order.
  const std::vector<double> got = valuesOf<double>(c.r.out(0));
  // Steps of 37 and 11 sample 28 columns and 91 rows, 2548 of the 10^6 elements, which keeps the
  // plain reference loop cheap.
  for (std::size_t j = 0; j < n; j += 37)
    for (std::size_t i = 0; i < m; i += 11) {
      double s = 0;
      for (std::size_t p = 0; p < k; ++p) s += av[i + m * p] * bv[p + k * j];
      // Ten runs have written the same array by now. Had they accumulated, every nonzero element
      // would be ten times s.
      ASSERT_EQ(got[i + m * j], s) << i << "," << j;
    }
  const double rate = mxGetScalar(c.r.out(1));
  // Strict here, unlike for the tiny products: a run of 10^10 steps is expected to last long
  // enough for the two stamps to differ.
  EXPECT_GT(rate, 0.0);
  EXPECT_TRUE(std::regex_match(c.stderrText, kTwoStamps)) << c.stderrText;
}

}  // namespace
