// SPDX-License-Identifier: BSD-3-Clause
// rbfdeform through the host loader, and its core directly.
#include <gtest/gtest.h>

#include <cmath>

#include "winnow/rbfdeform/deform.h"
#include "winnow/testhost.h"

using namespace winnow::testhost;

namespace {

// Checks the deformation at two levels: the Rbf tests call the loaded module with host arrays and
// look at its outputs, console text and errors, while the RbfCore test calls defaultWidth
// directly. The fixture is built anew for each Rbf test, so they share no state beyond the same
// four starting points. Outputs are flat column-major arrays, so with four points the x values are
// at 0 to 3, y at 4 to 7 and z at 8 to 11. Expected values are compared exactly, without a
// tolerance.
struct Rbf : ::testing::Test {
  Module mod{"rbfdeform"};
  // Four points: the origin, (1,0,0), (0,2,0), (5,5,5).
  Array X = makeDouble(4, 3, {0, 1, 0, 5, 0, 0, 2, 5, 0, 0, 0, 5});
};

// With vertex 0 and sigma 1 the distances are 0, 1, 2 and sqrt(75). The third point tells the
// kernels apart: a squared distance would give exp(-4) instead of exp(-2).
TEST_F(Rbf, KernelOfTheDistanceItself) {
  Array v = makeScalar(0), c = makeDouble(1, 3, {1, 0, 0}), s = makeScalar(1);
  CallResult r = checkedCall(mod, 1, {X.get(), v.get(), c.get(), s.get()});
  // ASSERT ends the test here on failure, before an output that may not exist is read.
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_FALSE(r.inputsModified);
  const auto d = valuesOf<double>(r.out(0));
  ASSERT_EQ(dimsOf(r.out(0)), (std::vector<std::size_t>{4, 3}));
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(d[1], std::exp(-1.0));
  EXPECT_EQ(d[2], std::exp(-2.0));
  EXPECT_EQ(d[3], std::exp(-std::sqrt(75.0)));
  // The movement is along x only, so the y and z columns must stay exactly at the zeros they were
  // created with.
  for (int i = 4; i < 12; ++i) EXPECT_EQ(d[i], 0.0);
}

TEST_F(Rbf, RepeatedAndTruncatedIndicesAddUp) {
  // Index 2.9 selects row 2 (counted from 0); listing it twice adds its movements.
  Array v = makeDouble(2, 1, {2.9, 2}), c = makeDouble(2, 3, {0, 0, 1, 2, 0, 0}), s = makeScalar(2);
  CallResult r = checkedCall(mod, 1, {X.get(), v.get(), c.get(), s.get()});
  ASSERT_FALSE(r.failed) << r.error;
  const auto d = valuesOf<double>(r.out(0));
  EXPECT_EQ(d[2], 0.0);
  EXPECT_EQ(d[4 + 2], 3.0);                   // point 2, y: own vertex twice, weight 1
  // Exact equality holds although the core adds two products: w * 1 and w * 2 are exact, so their
  // sum is rounded once, just as 3 * w is.
  EXPECT_EQ(d[4 + 0], 3.0 * std::exp(-1.0));  // point 0 at distance 2, sigma 2
}

TEST_F(Rbf, SummationOrderIsCoordinateTwoFirst) {
  // Differences whose squares round differently depending on the order of addition.
  const double a = 1e-8, b = 1.0, c3 = 1e8;
  Array pts = makeDouble(2, 3, {0, a, 0, b, 0, c3});
  Array v = makeScalar(0), c = makeDouble(1, 3, {1, 0, 0}), s = makeScalar(1e8);
  CallResult r = checkedCall(mod, 1, {pts.get(), v.get(), c.get(), s.get()});
  ASSERT_FALSE(r.failed);
  // Grouped as in the core, z and y squares first and x last, so that both sides go through the
  // same roundings.
  const double rr = std::sqrt((std::pow(c3, 2.0) + std::pow(b, 2.0)) + std::pow(a, 2.0));
  EXPECT_EQ(valuesOf<double>(r.out(0))[1], std::exp(-rr / 1e8));
}

TEST_F(Rbf, EmptyWidthWarnsOnTheConsoleAndUsesTheSpread) {
  // Both vertices move by 1 along x, so point 0 gets 1 from itself and exp(-1 / sigma) from its
  // neighbour at distance 1.
  Array v = makeDouble(2, 1, {0, 1}), c = makeDouble(2, 3, {1, 1, 0, 0, 0, 0}), s = makeEmpty();
  CallResult r = checkedCall(mod, 1, {X.get(), v.get(), c.get(), s.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.console, "Warning - automatically setting values for radial basis function\n");
  // The text is printed with mexPrintf, so it must show up as console output and not in the list
  // of host warnings.
  EXPECT_TRUE(r.warnings.empty());
  // Vertices at x = 0 and 1: centroid 0.5, RMS spread 0.5.
  EXPECT_EQ(valuesOf<double>(r.out(0))[0], 1.0 + std::exp(-1.0 / 0.5));
}

TEST(RbfCore, DefaultWidthFallsBack) {
  const double pts[] = {0, 2, 0, 0, 0, 0};  // two points, 2 apart along x
  // The centroid is x = 1 and both deviations are 1, so the spread is sqrt((1 + 1) / 2) = 1.
  EXPECT_EQ(winnow::rbfdeform::defaultWidth(pts, 2, {0, 1}), 1.0);
  EXPECT_EQ(winnow::rbfdeform::defaultWidth(pts, 2, {1, 1}), 1.0) << "coincident vertices: spread of all points";
  const double same[] = {3, 3, 3, 3, 3, 3};
  // A single vertex has spread 0 and so do the coincident points, which leaves the constant 1.
  EXPECT_EQ(winnow::rbfdeform::defaultWidth(same, 2, {0}), 1.0);
}

// Each case spoils one argument or count and keeps the others valid, so the expected identifier
// belongs to one check. An empty moves matrix cannot be 1 x 3 either, so its case also holds the
// emptiness check ahead of the size check.
TEST_F(Rbf, ErrorsInTheirOrder) {
  Array e = makeEmpty(), one = makeScalar(0), c = makeDouble(1, 3, {1, 0, 0}), s = makeScalar(1);
  // row is 1 x 2 and the module counts vertices by rows, so it stands for one vertex and does not
  // match the two rows of c2.
  Array c2 = makeDouble(2, 3), cWide = makeDouble(1, 4), row = makeDouble(1, 2, {0, 1});
  // narrow still has a row 0, so only its missing third column is at fault; single has the right
  // shape and differs only in class.
  Array narrow = makeDouble(2, 2, {0, 1, 0, 1}),
        single = makeTyped<float>(mxSINGLE_CLASS, 4, 3, std::vector<float>(12));
  // X has rows 0 to 3, so 4 is the first index past the end. cplx serves both as a bad index and
  // as a bad width.
  Array far = makeScalar(4), neg = makeScalar(-1), nan = makeScalar(NAN), cplx = makeComplex(1, 1, {1}, {1});
  Array zero = makeScalar(0), negW = makeScalar(-2), nanW = makeScalar(NAN);
  // clang-format off
  const CheckCase cases[] = {
      {"", 1, {X.get(), one.get(), c.get()}, "Invalid args", "winnow:rbfdeform:wrongInputCount"},
      {"", 0, {X.get(), one.get(), c.get(), s.get()}, "Invalid args", "winnow:rbfdeform:wrongOutputCount"},
      {"", 1, {e.get(), one.get(), c.get(), s.get()}, "Dense set of input points must be defined\n", "winnow:rbfdeform:emptyPoints"},
      {"", 1, {X.get(), e.get(), c.get(), s.get()}, "Indices of constrained vertices must be defined\n", "winnow:rbfdeform:emptyIndices"},
      {"", 1, {X.get(), one.get(), e.get(), s.get()},
       "Correspondance between movements of constrained vertices must be defined\n", "winnow:rbfdeform:emptyMoves"},
      {"", 1, {X.get(), one.get(), c2.get(), s.get()}, "Dimensions of C matrix appear to be invalid\n", "winnow:rbfdeform:badMovesSize"},
      {"", 1, {X.get(), one.get(), cWide.get(), s.get()}, "Dimensions of C matrix appear to be invalid\n", "winnow:rbfdeform:badMovesSize"},
      // A row of indices counts as one vertex.
      {"", 1, {X.get(), row.get(), c2.get(), s.get()}, "Dimensions of C matrix appear to be invalid\n", "winnow:rbfdeform:badMovesSize"},
      {"", 1, {single.get(), one.get(), c.get(), s.get()}, "Dense set of input points must be a real double matrix\n", "winnow:rbfdeform:badPointsClass"},
      {"", 1, {narrow.get(), one.get(), c.get(), s.get()}, "Dense set of input points must have 3 columns (x, y, z)\n", "winnow:rbfdeform:badPointsSize"},
      {"", 1, {X.get(), cplx.get(), c.get(), s.get()}, "Indices of constrained vertices must be real double values\n", "winnow:rbfdeform:badIndicesClass"},
      {"", 1, {X.get(), far.get(), c.get(), s.get()},
       "Indices of constrained vertices must lie in 0 to n-1 (rows of the dense set, counted from 0)\n", "winnow:rbfdeform:badIndex"},
      {"", 1, {X.get(), neg.get(), c.get(), s.get()},
       "Indices of constrained vertices must lie in 0 to n-1 (rows of the dense set, counted from 0)\n", "winnow:rbfdeform:badIndex"},
      {"", 1, {X.get(), nan.get(), c.get(), s.get()},
       "Indices of constrained vertices must lie in 0 to n-1 (rows of the dense set, counted from 0)\n", "winnow:rbfdeform:badIndex"},
      {"", 1, {X.get(), one.get(), c.get(), zero.get()}, "Radial basis function width must be positive\n", "winnow:rbfdeform:badWidth"},
      {"", 1, {X.get(), one.get(), c.get(), negW.get()}, "Radial basis function width must be positive\n", "winnow:rbfdeform:badWidth"},
      {"", 1, {X.get(), one.get(), c.get(), nanW.get()}, "Radial basis function width must be positive\n", "winnow:rbfdeform:badWidth"},
      {"", 1, {X.get(), one.get(), c.get(), cplx.get()}, "Radial basis function width must be a real double scalar\n", "winnow:rbfdeform:badWidthClass"},
  };
  // clang-format on
  const Stats before = stats();
  // EXPECT lets the loop go on after a mismatch, so one run reports every failing case by its
  // position in the table.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(checkOutcome(mod, cases[i]), "") << "case " << i;
  }
  // The earlier snapshot was taken with all argument arrays already made, so a difference here is
  // memory that the failing calls left behind.
  EXPECT_EQ(stats().liveBytes, before.liveBytes);
}

}  // namespace
