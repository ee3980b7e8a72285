// SPDX-License-Identifier: BSD-3-Clause
// The matrix toolkit on small matrices with known answers, the fit's edge
// cases, and the vectorised mapping against the plain one bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "per_plane_warp.h"
#include "winnow/splinebend/warp.h"
#include "winnow/core.h"

namespace sb = winnow::splinebend;

namespace {

// Collects everything the functions under test print. It is shared by all tests and keeps growing,
// so a test that checks the text clears it first.
std::string g_console;
void record(std::string_view s) { g_console += s; }

// Values are given row by row, so m[i][j] is values[i * cols + j]. The list must not be longer
// than rows * cols, because it is copied without a check.
sb::FloatMatrix matrix(std::size_t rows, std::size_t cols, const std::vector<float>& values) {
  sb::FloatMatrix m = sb::allocMatrix(rows, cols, record);
  std::memcpy(m.block.get(), values.data(), values.size() * sizeof(float));
  return m;
}

std::vector<float> values(const sb::FloatMatrix& m) {
  return std::vector<float>(m.block.get(), m.block.get() + m.rows * m.cols);
}

// P and Q hold pairs (x, y) and must have the same length, since n is taken from P alone. Errors
// of the fit reach the caller as exceptions.
sb::SplineParams fit(const std::vector<float>& P, const std::vector<float>& Q, float lambda) {
  const std::size_t n = P.size() / 2;
  sb::SplineParams s{sb::allocMatrix(n, 2, record), sb::allocMatrix(3, 2, record)};
  sb::pointsToTpsParameters(P.data(), Q.data(), n, s.W, s.A, lambda, record);
  return s;
}

// Each call advances the caller's generator, so successive calls give different points while the
// whole test stays reproducible.
std::vector<float> randomPoints(std::mt19937& gen, std::size_t n, float lo, float hi) {
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> p(2 * n);
  for (float& v : p) v = d(gen);
  return p;
}

TEST(Toolkit, DistancesAndKernel) {
  const float a[] = {1, 1, 4, 5}, b[] = {1, 1, 4, 1, 1, 5};
  float d[6];
  sb::distanceMatrix(a, b, 2, 3, d);
  // One row per point of a, one column per point of b: (1, 1) is 0, 3 and 4 away from (1, 1), (4,
  // 1) and (1, 5), and (4, 5) is 5, 4 and 3 away.
  EXPECT_EQ(std::vector<float>(d, d + 6), (std::vector<float>{0, 3, 4, 5, 4, 3}));
  float u[6];
  sb::tpsKernel(d, 2, 3, u);
  EXPECT_EQ(u[0], 0.0f) << "U(0) = 0 exactly";
  // The kernel is U(r) = r^2 ln(r^2): the distance 3 gives 9 ln 9 and the distance 5 gives 25 ln
  // 25.
  EXPECT_EQ(u[1], static_cast<float>(9.0 * std::log(9.0)));
  EXPECT_EQ(u[3], static_cast<float>(25.0 * std::log(25.0)));
  EXPECT_EQ(sb::tpsKernelValue(1.0f), 0.0f);
  // The square is taken as a float before the logarithm.
  const float r = 1.1f, s = r * r;
  EXPECT_EQ(sb::tpsKernelValue(r), static_cast<float>(static_cast<double>(s) * std::log(static_cast<double>(s))));
  // Beyond the float range the kernel is infinite, not undefined.
  EXPECT_EQ(sb::tpsKernelValue(1e30f), INFINITY);
  EXPECT_EQ(sb::tpsKernelValue(1e-30f), 0.0f) << "square underflows to 0";
}

TEST(Toolkit, KernelLogIsTheLogarithmToAnUlp) {
  std::mt19937 gen(3);
  // Drawing bit patterns rather than values spreads the samples evenly over the exponents,
  // subnormals included. A uniform draw of values would almost never reach small numbers.
  std::uniform_int_distribution<std::uint32_t> bits(1, 0x7f7fffff);  // every positive finite float
  int kernelDiffers = 0;
  for (int t = 0; t < 2000000; ++t) {
    const std::uint32_t b = bits(gen);
    float s;
    std::memcpy(&s, &b, 4);
    const double mine = sb::kernelLog(s), exact = static_cast<double>(std::log(static_cast<long double>(s)));
    // The tolerance is the gap between |exact| and the next larger double, that is one unit in the
    // last place at that magnitude.
    ASSERT_LE(std::fabs(mine - exact), std::nextafter(std::fabs(exact), INFINITY) - std::fabs(exact)) << "s = " << s;
    // Beyond the logarithm itself, this counts how often its error survives the rounding to the
    // float that the kernel delivers.
    if (static_cast<float>(s * mine) != static_cast<float>(s * std::log(static_cast<double>(s)))) ++kernelDiffers;
  }
  // The kernel value (rounded to a float) is the C library's wherever the
  // double rounding does not tie: practically always.
  EXPECT_LE(kernelDiffers, 2);
  // The logarithm must be exactly 0 here, and the random loop is unlikely to draw 1.0f.
  EXPECT_EQ(sb::kernelLog(1.0f), 0.0);
}

TEST(Toolkit, LuSolveAndInverseOfSmallMatrices) {
  // Needs a row exchange: the first pivot is 0.
  sb::FloatMatrix a = matrix(3, 3, {0, 2, 1, 1, 1, 0, 2, 0, 3});
  std::vector<std::size_t> perm;
  float sign = 0;
  // The factors replace the contents of a, and the solve and the inverse below both work from
  // these factors together with perm.
  ASSERT_EQ(sb::luDecompose(a, 3, perm, sign), sb::LuResult::factored);
  // Candidates are compared after scaling by the largest element of their row: 0/2, 1/1 and 2/3,
  // so row 1 becomes the first pivot row.
  EXPECT_NE(perm[0], 0u);
  EXPECT_EQ(std::fabs(sign), 1.0f);
  float b[] = {7, 3, 11};  // the solution is (1, 2, 3)
  // The right side is overwritten by the solution. Check by row: 2*2 + 3 = 7, 1 + 2 = 3, 2*1 + 3*3
  // = 11.
  sb::luBackSubstitute(a, 3, perm, b);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], i + 1, 1e-6);
  sb::FloatMatrix inv = sb::allocMatrix(3, 3, record);
  float work[3];
  // Takes the factored a, not the original matrix; work holds one column.
  sb::invertMatrix(a, inv, perm, 3, work);
  // det = -8; the inverse is the adjugate / det.
  const float expected[] = {-3.0f / 8, 6.0f / 8, 1.0f / 8,  3.0f / 8, 2.0f / 8,
                            -1.0f / 8, 2.0f / 8, -4.0f / 8, 2.0f / 8};
  for (int e = 0; e < 9; ++e) EXPECT_NEAR(inv.block[e], expected[e], 1e-6) << e;

  sb::FloatMatrix p = matrix(2, 2, {0, 1, 1, 0});
  ASSERT_EQ(sb::luDecompose(p, 2, perm, sign), sb::LuResult::factored);
  // The sign is the parity of the row exchanges: a single exchange gives -1.
  EXPECT_EQ(sign, -1.0f);
  // perm[j] is the row exchanged with row j at step j, not a permutation of the rows. Step 0 swaps
  // with row 1 and step 1 keeps row 1, hence {1, 1}.
  EXPECT_EQ(perm, (std::vector<std::size_t>{1, 1}));
}

TEST(Toolkit, LuEdgeCases) {
  std::vector<std::size_t> perm;
  float sign = 1;
  // A row of zeros has no largest element to scale by, so the decomposition stops before any
  // pivot. The sign starts at 1 to show that it is set to 0.
  sb::FloatMatrix zeroRow = matrix(2, 2, {1, 2, 0, 0});
  EXPECT_EQ(sb::luDecompose(zeroRow, 2, perm, sign), sb::LuResult::singular);
  EXPECT_EQ(sign, 0.0f);
  // A rank-one matrix: the second pivot is exactly 0 and becomes kTinyPivot.
  sb::FloatMatrix ones = matrix(2, 2, {1, 1, 1, 1});
  EXPECT_EQ(sb::luDecompose(ones, 2, perm, sign), sb::LuResult::factored);
  EXPECT_EQ(ones[1][1], sb::kTinyPivot);
  // Every candidate of the first column NaN: no pivot row, stop.
  sb::FloatMatrix nan = matrix(2, 2, {NAN, 1, NAN, 2});
  EXPECT_EQ(sb::luDecompose(nan, 2, perm, sign), sb::LuResult::noPivot);
  // Equal scaled candidates: the later row wins.
  sb::FloatMatrix tie = matrix(2, 2, {1, 1, 1, -1});
  ASSERT_EQ(sb::luDecompose(tie, 2, perm, sign), sb::LuResult::factored);
  // Both candidates scale to 1, so this fixes the tie rule. Choosing the earlier row would order
  // the factors differently and change the rounding of every later result.
  EXPECT_EQ(perm[0], 1u);
}

// The decomposition written plainly, one element at a time: the factored
// and the blocked loops of luDecompose must give the same bits.
sb::LuResult plainLu(sb::FloatMatrix& a, std::size_t m, std::vector<std::size_t>& perm) {
  std::vector<float> scale(m);
  perm.assign(m, 0);
  for (std::size_t i = 0; i < m; ++i) {
    float big = 0;
    // A comparison with NaN is false, so NaN elements are passed over here and are only noticed in
    // the pivot search.
    for (std::size_t j = 0; j < m; ++j) big = std::fabs(a[i][j]) > big ? std::fabs(a[i][j]) : big;
    if (big == 0) return sb::LuResult::singular;
    // The scale serves only to compare pivot candidates; the matrix itself is not scaled.
    scale[i] = 1.0f / big;
  }
  for (std::size_t j = 0; j < m; ++j) {
    // Elements above the diagonal. The sum runs in double with k ascending and is rounded to float
    // once, when stored; another order or an earlier rounding could change the last bit.
    for (std::size_t i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (std::size_t k = 0; k < i; ++k) sum -= double(a[i][k]) * double(a[k][j]);
      a[i][j] = float(sum);
    }
    float big = 0;
    // m is no valid row, so it marks that no candidate has been accepted yet.
    std::size_t imax = m;
    // From the diagonal down, the sums are stored undivided, because the pivot is known only after
    // the whole column has been examined.
    for (std::size_t i = j; i < m; ++i) {
      double sum = a[i][j];
      for (std::size_t k = 0; k < j; ++k) sum -= double(a[i][k]) * double(a[k][j]);
      a[i][j] = float(sum);
      // With >= the later of two equal candidates wins, and a column of zeros still yields a row,
      // since 0 >= 0. A NaN candidate never passes.
      if (scale[i] * std::fabs(a[i][j]) >= big) big = scale[i] * std::fabs(a[i][j]), imax = i;
    }
    if (imax == m) return sb::LuResult::noPivot;
    if (imax != j) {
      // Whole rows are exchanged, including the multipliers already stored left of column j, so
      // that both factors follow the same row order.
      for (std::size_t k = 0; k < m; ++k) std::swap(a[imax][k], a[j][k]);
      // Row j's old scale moves along with its row. The scale of the new row j need not be kept,
      // because later columns look only at rows below j.
      scale[imax] = scale[j];
    }
    perm[j] = imax;
    // Replacing an exact zero keeps the reciprocal below finite, so a rank-deficient matrix is
    // still factored.
    if (a[j][j] == 0) a[j][j] = sb::kTinyPivot;
    // Multiplying by the rounded reciprocal can differ from a division in the last bit, so the
    // form of this expression matters for the bit comparison.
    for (std::size_t i = j + 1; i < m; ++i) a[i][j] *= 1.0f / a[j][j];
  }
  return sb::LuResult::factored;
}

TEST(Toolkit, BlockedLoopsGiveThePlainBits) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<float> v(-3, 3);
  // Sizes just below, at and just above 4 and 8, and at and above 16, so that loops working in
  // groups meet full groups as well as leftovers.
  for (std::size_t m : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 17u, 23u, 50u}) {
    std::vector<float> values(m * m);
    // About one element in four is zero.
    for (float& x : values) x = gen() % 4 ? v(gen) : 0.0f;  // zeros: first non-zero elements vary by column
    sb::FloatMatrix fast = matrix(m, m, values), plain = matrix(m, m, values);
    std::vector<std::size_t> pf, pp;
    float sign;
    const sb::LuResult rf = sb::luDecompose(fast, m, pf, sign), rp = plainLu(plain, m, pp);
    ASSERT_EQ(rf, rp) << m;
    // The zeros can make a matrix singular, certainly so for m = 1 with a single zero. Both
    // versions must then report the same result, but there are no factors to compare.
    if (rf != sb::LuResult::factored) continue;
    ASSERT_EQ(pf, pp) << m;
    ASSERT_EQ(std::memcmp(fast.block.get(), plain.block.get(), m * m * 4), 0) << m;
    // The inverse, all columns at once, against one luBackSubstitute per column.
    sb::FloatMatrix inv = sb::allocMatrix(m, m, record);
    std::vector<float> column(m);
    // Here column is only the work space of the inversion; the loop below refills it before each
    // use.
    sb::invertMatrix(fast, inv, pf, m, column.data());
    for (std::size_t j = 0; j < m; ++j) {
      std::fill(column.begin(), column.end(), 0.0f);
      column[j] = 1.0f;
      // Solving for unit vector j gives column j of the inverse. The plain factors can be used
      // because they were just shown to equal the fast ones.
      sb::luBackSubstitute(plain, m, pp, column.data());
      for (std::size_t i = 0; i < m; ++i)
        ASSERT_EQ(std::memcmp(&inv[i][j], &column[i], 4), 0) << m << " " << i << " " << j;
    }
  }
}

TEST(Toolkit, ProductAccumulatesInSinglePrecision) {
  // Floats near 1e8 are 8 apart, so adding 1 is lost and the sum ends at 0. An accumulator in
  // double would give 1.
  const sb::FloatMatrix A = matrix(1, 3, {1e8f, 1, -1e8f}), B = matrix(3, 1, {1, 1, 1});
  sb::FloatMatrix C = sb::allocMatrix(1, 1, record);
  sb::multiplyMatrices(A, B, C, 1, 3, 1);
  EXPECT_EQ(C[0][0], 0.0f) << "1e8 + 1 is 1e8 in single precision";
  const sb::FloatMatrix D = matrix(2, 2, {1, 2, 3, 4}), E = matrix(2, 2, {5, 6, 7, 8});
  sb::FloatMatrix F = sb::allocMatrix(2, 2, record);
  sb::multiplyMatrices(D, E, F, 2, 2, 2);
  // Row by column: 1*5 + 2*7 = 19, 1*6 + 2*8 = 22, 3*5 + 4*7 = 43, 3*6 + 4*8 = 50.
  EXPECT_EQ(values(F), (std::vector<float>{19, 22, 43, 50}));
}

TEST(Toolkit, MatrixThatCannotBeMadeEndsTheCall) {
  g_console.clear();
  // The requested element count is about twice the largest size_t, so the product itself
  // overflows. The failure must both print a line and throw, and the two texts differ by the
  // "error: " prefix.
  try {
    (void)sb::allocMatrix(std::numeric_limits<std::size_t>::max() / 8, 16, record);
    FAIL() << "no error";
  } catch (const winnow::Error& e) {
    EXPECT_STREQ(e.what(), "could not make matrix\n");
  }
  EXPECT_EQ(g_console, "error: could not make matrix\n");
}

TEST(Fit, IdentityTranslationAndAffine) {
  std::mt19937 gen(11);
  const std::vector<float> P = randomPoints(gen, 12, 1, 200);
  g_console.clear();
  const sb::SplineParams same = fit(P, P, 1);
  // The whole console text is compared, so a fit that succeeds prints this line and nothing else.
  EXPECT_EQ(g_console, "function : pts2TPS_param\n");
  std::vector<float> Q = P;
  for (std::size_t i = 0; i < Q.size(); i += 2) Q[i] += 3.5f, Q[i + 1] -= 2.0f;
  const sb::SplineParams moved = fit(P, Q, 1);
  // Rows of A are the constant, the factor of x and the factor of y; the columns are the resulting
  // x and y. The identity is (0, 0), (1, 0), (0, 1), and a translation changes only the first row.
  const float A0[2][6] = {{0, 0, 1, 0, 0, 1}, {3.5f, -2.0f, 1, 0, 0, 1}};
  int which = 0;
  for (const sb::SplineParams* s : {&same, &moved}) {
    for (std::size_t i = 0; i < 12; ++i) {
      // An affine map needs no bending, so the weights vanish up to the rounding of the
      // single-precision solve.
      EXPECT_NEAR(s->W[i][0], 0, 2e-5);
      EXPECT_NEAR(s->W[i][1], 0, 2e-5);
    }
    for (int e = 0; e < 6; ++e) EXPECT_NEAR(s->A.block[e], A0[which][e], 2e-3) << which << " " << e;
    ++which;
  }
}

TEST(Fit, ThreePointsGiveTheAffineMapAndNoBending) {
  const std::vector<float> P = {10, 20, 200, 40, 60, 180};
  // Q = M P + t with M = [1.25 0.5; -0.25 0.75], t = (4, -6).
  std::vector<float> Q;
  // For the first point (10, 20) this gives x = 12.5 + 10 + 4 = 26.5 and y = -2.5 + 15 - 6 = 6.5.
  for (std::size_t i = 0; i < 6; i += 2) {
    Q.push_back(1.25f * P[i] + 0.5f * P[i + 1] + 4);
    Q.push_back(-0.25f * P[i] + 0.75f * P[i + 1] - 6);
  }
  const sb::SplineParams s = fit(P, Q, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.W[i][0], 0, 1e-6) << i;
  // A stores M transposed below the translation: the row for x is (1.25, -0.25) and the row for y
  // is (0.5, 0.75).
  const float expected[6] = {4, -6, 1.25f, -0.25f, 0.5f, 0.75f};
  for (int e = 0; e < 6; ++e) EXPECT_NEAR(s.A.block[e], expected[e], 1e-3) << e;
}

TEST(Fit, LambdaScalesTheBendingWeightsOnly) {
  std::mt19937 gen(5);
  const std::vector<float> P = randomPoints(gen, 9, 1, 100);
  std::vector<float> Q = P;
  std::normal_distribution<float> jitter(0, 3);
  for (float& v : Q) v += jitter(gen);
  // Lambda acts like a factor on the kernel, not like a term added to its diagonal: twice the
  // lambda halves every weight, and the affine part stays as it was.
  const sb::SplineParams one = fit(P, Q, 1), two = fit(P, Q, 2), half = fit(P, Q, 0.5f);
  for (std::size_t i = 0; i < 9; ++i) {
    for (int c = 0; c < 2; ++c) {
      // Guards the relative tolerance below: with a weight near 0, rounding noise alone would
      // decide the comparison.
      ASSERT_GT(std::fabs(one.W[i][c]), 1e-5f);
      EXPECT_NEAR(two.W[i][c], one.W[i][c] / 2, 1e-3 * std::fabs(one.W[i][c])) << i;
      EXPECT_NEAR(half.W[i][c], one.W[i][c] * 2, 1e-3 * std::fabs(one.W[i][c])) << i;
    }
  }
  // The added 1 makes the tolerance absolute for coefficients near 0 and relative for large ones.
  for (int e = 0; e < 6; ++e) EXPECT_NEAR(two.A.block[e], one.A.block[e], 1e-3 * (1 + std::fabs(one.A.block[e])));
}

TEST(Fit, UnsolvableSystemsAreClearErrors) {
  // A coordinate that is 0 at every point leaves a row of zeros in the system, which is reported
  // as singular. Coordinates near 1e30 overflow when squared, so the failure appears only during
  // the solve and has another name.
  struct Case {
    const char* what;
    std::vector<float> P;
    const char* error;
    const char* name;
    // clang-format off
  } cases[] = {
      {"every x 0", {0, 1, 0, 5, 0, 9, 0, 2}, "Spline system is singular", "singularSystem"},
      {"every y 0", {1, 0, 5, 0, 9, 0}, "Spline system is singular", "singularSystem"},
      {"no pair", {}, "Spline system is singular", "singularSystem"},
      {"beyond single precision", {1e30f, 1, -1e30f, 2, 3, 1e30f, 5, -1e30f}, "Spline system cannot be solved",
       "unsolvableSystem"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<float> Q = c.P;
    // With no pairs, Q stays equal to P even after this loop, and the fit must still refuse the
    // empty list.
    for (float& v : Q) v += 1;  // not the identity, which needs no solve
    try {
      (void)fit(c.P, Q, 1);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const winnow::Error& e) {
      // rfind with start 0 finds the text only at the beginning, so the message may continue with
      // further advice.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.what << ": " << e.what();
      EXPECT_STREQ(e.name(), c.name) << c.what;
    }
  }
  // Repeated and collinear points: very large weights, no error.
  const std::vector<float> P = {1, 1, 1, 1, 5, 5, 9, 9, 20, 3};
  EXPECT_NO_THROW((void)fit(P, P, 1));
}

// A 3 x 3 grid over a 64-pixel field, its centre moved by (3, 2).
std::vector<float> grid() {
  std::vector<float> P;
  // x is the outer loop, so the centre (32, 32) is point 4, at elements 8 and 9, and the corner
  // (64, 64) is point 8. The tests below rely on these indices.
  for (float x : {1.0f, 32.0f, 64.0f})
    for (float y : {1.0f, 32.0f, 64.0f}) P.insert(P.end(), {x, y});
  return P;
}

TEST(Fit, EveryQEqualToItsPIsTheExactIdentity) {
  std::mt19937 gen(3);
  const std::vector<float> P = randomPoints(gen, 12, 1, 200);
  std::vector<float> repeated = P;
  // Four floats are the first two points, now given twice. Repeated points would make an ordinary
  // system singular, yet the identity must still come out exactly.
  repeated.insert(repeated.end(), P.begin(), P.begin() + 4);
  for (const std::vector<float>* points : std::vector<const std::vector<float>*>{&P, &repeated}) {
    // Lambda 0 removes the kernel from the system, so an exact result here shows that the identity
    // does not depend on lambda.
    for (float lambda : {1.0f, 3.0f, 0.0f}) {
      const sb::SplineParams s = fit(*points, *points, lambda);
      for (std::size_t i = 0; i < points->size() / 2; ++i) EXPECT_TRUE(s.W[i][0] == 0 && s.W[i][1] == 0) << i;
      EXPECT_EQ(values(s.A), (std::vector<float>{0, 0, 1, 0, 0, 1})) << lambda;
      // Every position lands on its own pixel centre.
      std::vector<float> sx(40), sy(40);
      for (std::size_t col = 0; col < 40; col += 3) {
        // Column and first row are 0-based while positions are 1-based, so column 0 and row 0 map
        // to (1, 1).
        sb::mapColumn(points->data(), points->size() / 2, s, col, 0, 40, sx.data(), sy.data());
        for (std::size_t r = 0; r < 40; ++r) ASSERT_TRUE(sx[r] == col + 1 && sy[r] == r + 1) << r << " " << col;
      }
    }
  }
}

TEST(Fit, PairGivenAgainIsTheSameSpline) {
  std::vector<float> P = grid(), Q = P;
  // Moves the centre of the grid from (32, 32) to (35, 34), so that the fit has real bending
  // weights to compare.
  Q[8] += 3, Q[9] += 2;
  std::mt19937 gen(8);
  const std::vector<float> Pr = randomPoints(gen, 15, 1, 100);
  std::vector<float> Qr = Pr;
  std::normal_distribution<float> jitter(0, 2);
  for (float& v : Qr) v += jitter(gen);
  struct Case {
    const char* what;
    const std::vector<float>&P, &Q;
    std::vector<std::size_t> repeats;  // indices given again, in this order, after the n pairs
    // clang-format off
  } cases[] = {
      {"a corner of the grid", P, Q, {8}},
      {"the moved centre, twice", P, Q, {4, 4}},
      {"three of a random set", Pr, Qr, {0, 14, 7}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::size_t n = c.P.size() / 2;
    std::vector<float> P2 = c.P, Q2 = c.Q;
    for (std::size_t i : c.repeats) {
      // The same index is used for P and Q, so each addition is a true repeat: same position and
      // same target.
      P2.insert(P2.end(), {c.P[2 * i], c.P[2 * i + 1]});
      Q2.insert(Q2.end(), {c.Q[2 * i], c.Q[2 * i + 1]});
    }
    for (float lambda : {1.0f, 2.5f}) {
      const sb::SplineParams once = fit(c.P, c.Q, lambda), again = fit(P2, Q2, lambda);
      // Exact equality is asked for, not closeness: a repeat must leave no trace in the solution,
      // not even in the rounding.
      EXPECT_EQ(values(again.A), values(once.A)) << c.what;
      for (std::size_t i = 0; i < P2.size() / 2; ++i) {
        // The first n weights must be those of the fit without repeats, and the repeats get 0.
        // Summing over all the points then adds nothing for them, and the map stays the same.
        const float wx = i < n ? once.W[i][0] : 0.0f, wy = i < n ? once.W[i][1] : 0.0f;
        EXPECT_TRUE(again.W[i][0] == wx && again.W[i][1] == wy) << c.what << ", weight " << i;
      }
    }
  }
}

// Systems whose single-precision solution misses them: a clear error, never
// a map that sends the output nowhere near the points.
TEST(Fit, SolutionLostToRoundingIsAnError) {
  std::vector<float> P = grid(), Q = P;
  // Point 8 is already (64, 64) with itself as target. The added pair asks the same position to go
  // to (65, 64) too, which no map can satisfy.
  P.insert(P.end(), {64, 64});
  Q.insert(Q.end(), {65, 64});  // the corner again, with another target
  std::mt19937 gen(1);
  // So many points in so small a field have very close neighbours, which makes rows of the system
  // nearly equal and the solution very sensitive to rounding.
  const std::vector<float> crowd = randomPoints(gen, 1000, 1, 64);
  std::vector<float> crowdQ = crowd;
  std::normal_distribution<float> jitter(0, 0.5f);
  for (float& v : crowdQ) v += jitter(gen);
  // Without the kernel only an affine map remains, and it cannot pass through eight points that
  // were moved independently.
  const std::vector<float> eight = randomPoints(gen, 8, 1, 64);
  std::vector<float> eightQ = eight;
  for (float& v : eightQ) v += jitter(gen);
  struct Case {
    const char* what;
    const std::vector<float>&P, &Q;
    float lambda;
    // clang-format off
  } cases[] = {
      {"a point repeated with two targets", P, Q, 1},
      {"1000 points in a 64-pixel field", crowd, crowdQ, 1},
      {"lambda 0 with eight points", eight, eightQ, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    try {
      (void)fit(c.P, c.Q, c.lambda);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const winnow::Error& e) {
      EXPECT_STREQ(e.name(), "unsolvableSystem") << c.what;
      EXPECT_EQ(std::string(e.what()).rfind("Spline system cannot be solved in single precision", 0), 0u)
          << c.what << ": " << e.what();
    }
  }
  // lambda 0 with three points is the affine map through them.
  const std::vector<float> three = {1, 1, 40, 5, 9, 50};
  std::vector<float> moved = three;
  for (float& v : moved) v += 2;
  const sb::SplineParams s = fit(three, moved, 0);
  // Three points determine an affine map, so nothing is left over even without the kernel: the
  // translation is (2, 2) and the rest is the identity.
  for (int e = 0; e < 6; ++e) EXPECT_NEAR(s.A.block[e], (std::vector<float>{2, 2, 1, 0, 0, 1})[e], 1e-4) << e;
}

TEST(MaxDims, LargestOrLastCoordinate) {
  // The points are (3.2, 50), (99.2, 10) and (-4, 2). The largest x, 99.2, is rounded up to 100
  // columns, and the largest y gives 50 rows.
  const float P[] = {3.2f, 50.0f, 99.2f, 10.0f, -4.0f, 2.0f};
  g_console.clear();
  const sb::OutputSize s = sb::maxDims(P, 3, record);
  EXPECT_EQ(g_console, "Function : max_dims(...)\n");
  EXPECT_EQ(s.cols, 100);
  EXPECT_EQ(s.rows, 50);
  const float negative[] = {-3.5f, -1.0f, -7.5f, -0.5f};
  const sb::OutputSize n = sb::maxDims(negative, 2, record);
  // The largest x is -3.5 and would give -3; the result comes from the last x, -7.5, rounded up.
  // The gateway refuses sizes below 1, so such a value never becomes an allocation.
  EXPECT_EQ(n.cols, -7) << "all negative: the last one";
  EXPECT_EQ(n.rows, 0);
}

// The vectorised evaluation and the plain one give the same bits, for any
// number of rows (groups of lanes and the rest) and for odd positions.
TEST(Mapping, VectorisedEqualsPlain) {
  if (!sb::vectorised()) GTEST_SKIP() << "no AVX2 here: only the plain evaluation runs";
  std::mt19937 gen(21);
  for (std::size_t n : {3u, 7u, 40u}) {
    std::vector<float> P = randomPoints(gen, n, -20, 300), Q = P;
    std::normal_distribution<float> jitter(0, 6);
    for (float& v : Q) v += jitter(gen);
    // Column 16 is position x = 17 and row 32 is y = 33. Starting at row 5, the counts 64 and 301
    // reach this pixel at index 27, where the distance is exactly 0.
    P[0] = 17.0f;  // a control point on a pixel centre: kernel value U(0)
    P[1] = 33.0f;
    const sb::SplineParams s = fit(P, Q, 1.5f);
    for (std::size_t col : {0u, 16u, 299u}) {
      // With eight floats to a group, 1 is all leftover, 13 is one group and 5, 64 is full groups
      // only, and 301 is 37 groups and 5.
      for (std::size_t count : {1u, 13u, 64u, 301u}) {
        std::vector<float> vx(count), vy(count), px(count), py(count);
        // The switch is global state that outlives the call, so each evaluation sets it explicitly
        // beforehand.
        sb::allowVectorised(true);
        sb::mapColumn(P.data(), n, s, col, 5, count, vx.data(), vy.data());
        sb::allowVectorised(false);
        sb::mapColumn(P.data(), n, s, col, 5, count, px.data(), py.data());
        // Restored before the assertions, because a failing ASSERT leaves the test at once and
        // would otherwise switch later tests to the plain evaluation.
        sb::allowVectorised(true);
        ASSERT_EQ(std::memcmp(vx.data(), px.data(), count * 4), 0) << n << " " << col << " " << count;
        ASSERT_EQ(std::memcmp(vy.data(), py.data(), count * 4), 0) << n << " " << col << " " << count;
      }
    }
  }
}

// The module's warp (mapping once, three planes) against the plain
// per-plane matrix formulation: identical output.
TEST(Mapping, OncePerPixelEqualsPerPlane) {
  std::mt19937 gen(8);
  // All four sizes differ, so an exchange of rows and columns or of input and output shows up in
  // the result.
  const std::size_t rows = 37, cols = 29, rowsOut = 41, colsOut = 33, n = 11;
  // P and Q are drawn independently, which gives a strongly bent map whose positions fall both
  // inside and outside the image.
  std::vector<float> P = randomPoints(gen, n, 1, 30), Q = randomPoints(gen, n, 1, 30);
  P[0] = static_cast<float>(colsOut);
  P[1] = static_cast<float>(rowsOut);
  const sb::SplineParams s = fit(P, Q, 1);
  std::vector<float> image(rows * cols * 3);
  std::uniform_real_distribution<float> grey(0, 1);
  for (float& v : image) v = grey(gen);
  const sb::PlaneImage in{{image.data(), image.data() + rows * cols, image.data() + 2 * rows * cols}, rows, cols};
  // Both buffers start at zero, so pixels that neither warp writes compare equal.
  std::vector<float> a(rowsOut * colsOut * 3), b(a.size());
  float* const pa[3] = {a.data(), a.data() + rowsOut * colsOut, a.data() + 2 * rowsOut * colsOut};
  float* const pb[3] = {b.data(), b.data() + rowsOut * colsOut, b.data() + 2 * rowsOut * colsOut};
  sb::warpImage(in, P.data(), n, s, pa, rowsOut, colsOut);
  sb::perplane::warpImage(in, P.data(), n, s, pb, rowsOut, colsOut);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 4), 0);
  std::size_t filled = 0;
  // Counts the non-zero samples. Without this check, two images left entirely at zero would also
  // pass the comparison above.
  for (float v : a) filled += v != 0;
  EXPECT_GT(filled, a.size() / 4) << "the test should sample a good part of the image";
}

}  // namespace
