// SPDX-License-Identifier: BSD-3-Clause
// splinebend through the host loader: the steps of a call in their order,
// every message and console line, the edge cases of the warp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "winnow/testhost.h"

using namespace winnow::testhost;

namespace {

// Elements count up from 1 in storage order, column by column and then plane by plane. A copied
// pixel therefore identifies its source, and no input value is 0, so a 0 in the output can only be
// a pixel that was not sampled.
Array singleImage(std::size_t rows, std::size_t cols, std::size_t planes) {
  Array a = makeNumeric(mxSINGLE_CLASS, {rows, cols, planes});
  auto* p = static_cast<float*>(mxGetData(a.get()));
  for (std::size_t e = 0; e < rows * cols * planes; ++e) p[e] = static_cast<float>(e + 1);
  return a;
}

// With the default of two rows, consecutive values form one (x, y) column, so eight floats become
// a 2 x 4 list of four vertices. The length must be a multiple of rows, because the column count
// is an integer division and would drop a remainder.
Array singles(const std::vector<float>& v, std::size_t rows = 2) {
  return makeTyped<float>(mxSINGLE_CLASS, rows, v.size() / rows, v);
}

// GoogleTest builds a new fixture for each test, so arrays handed to the pool last for one test
// body. The case table of the last test relies on that, since it stores plain mxArray pointers to
// arrays made in its own initializer.
struct Splinebend : ::testing::Test {
  Module mod{"splinebend"};
  ArrayPool pool;
};

TEST_F(Splinebend, ConsoleOfACallInOrder) {
  Array img = singleImage(6, 5, 3);
  // P, the second argument, holds the output vertices and Q the input vertices. The largest x in P
  // is 8 and the largest y is 4, which gives an output of 4 rows by 8 columns.
  Array P = singles({1, 1, 8, 1, 1, 4, 8, 4}), Q = singles({1, 1, 5, 1, 1, 6, 5, 6}), lambda = singles({1}, 1);
  const CallResult r = checkedCall(mod, 1, {img.get(), P.get(), Q.get(), lambda.get()});
  ASSERT_FALSE(r.failed) << r.error;
  // The whole text is compared, so an added, missing or reordered line fails. The printed Height
  // is the column count and Width the row count: the 6 x 5 image reads Height 5, Width 6, and the
  // 4 x 8 output reads Height 8, Width 4.
  EXPECT_EQ(r.console,
            "Input image\n***********\nHeight: 5, Width: 6\n\n"
            "Regularization term: 1.000000\n"
            "Number of vertices: 4\n"
            "Function : max_dims(...)\n"
            "Output image\n***********\nHeight: 8, Width: 4\n\n"
            "function : pts2TPS_param\n"
            "height: 5, width: 6\n");
  EXPECT_EQ(dimsOf(r.out(0)), (std::vector<std::size_t>{4, 8, 3}));
  EXPECT_EQ(classOf(r.out(0)), "single");
  EXPECT_TRUE(r.warnings.empty());
}

// All vertices move by the same amount, so the exact spline is a pure translation without bending.
// The sampler rounds positions up: output column c = 2 is evaluated at x = 3, maps to 3.5 and
// takes one-based column 4, which is zero-based column 3.
TEST_F(Splinebend, HalfPixelShiftTakesTheNextPixel) {
  const std::size_t rows = 9, cols = 7;
  Array img = singleImage(rows, cols, 3);
  // The pairs are the four corners (1, 1), (7, 1), (1, 9), (7, 9) and the centre (4, 5). Their
  // largest x and y equal the image's 7 columns and 9 rows, so output and input have the same size
  // and share one index formula.
  std::vector<float> p = {1, 1, 7, 1, 1, 9, 7, 9, 4, 5}, q = p;
  // A shift of one half leaves the positions as far as possible from whole numbers, so small
  // rounding errors of the single-precision fit cannot push the ceiling to a neighbouring pixel.
  for (float& v : q) v += 0.5f;
  Array P = singles(p), Q = singles(q), lambda = singles({1}, 1);
  const CallResult r = checkedCall(mod, 1, {img.get(), P.get(), Q.get(), lambda.get()});
  ASSERT_FALSE(r.failed) << r.error;
  const auto out = valuesOf<float>(r.out(0));
  const auto in = valuesOf<float>(img.get());
  ASSERT_EQ(out.size(), rows * cols * 3);
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t c = 0; c < cols; ++c) {
      for (std::size_t row = 0; row < rows; ++row) {
        // The source is pixel (row + 1, c + 1); the last input row and column are never sampled.
        const bool inside = row + 1 <= rows - 2 && c + 1 <= cols - 2;
        // The strict upper bound in the sampler decides the border. With 7 columns, c = 4 maps to
        // 5.5, takes column 6 and is inside; c = 5 maps to 6.5, takes column 7, which is not below
        // 7, and the output stays 0.
        const float expected = inside ? in[(row + 1) + rows * (c + 1) + rows * cols * k] : 0.0f;
        // Exact comparison of floats is right here because the warp copies one source pixel and
        // does not interpolate.
        ASSERT_EQ(out[row + rows * c + rows * cols * k], expected) << row << " " << c << " " << k;
      }
    }
  }
}

TEST_F(Splinebend, OutputSizeFromTheLargestVertex) {
  Array img = singleImage(8, 8, 3);
  // The vertices are (3.2, 50), (99.2, 10) and (20, 2). The two maxima come from different
  // vertices and are rounded up separately: x 99.2 gives 100 columns, y 50 gives 50 rows.
  Array P = singles({3.2f, 50.0f, 99.2f, 10.0f, 20.0f, 2.0f}), Q = singles({1, 1, 8, 1, 1, 8}),
        lambda = singles({1}, 1);
  const CallResult r = checkedCall(mod, 1, {img.get(), P.get(), Q.get(), lambda.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(dimsOf(r.out(0)), (std::vector<std::size_t>{50, 100, 3}));
  EXPECT_NE(r.console.find("Height: 100, Width: 50\n\n"), std::string::npos);
}

TEST_F(Splinebend, ExtraPlanesWarnAndAreIgnored) {
  // Five planes are more than the three needed, which only warns; fewer than three is an error,
  // covered by the "two planes" case below.
  Array img = singleImage(4, 4, 5);
  Array P = singles({1, 1, 4, 1, 1, 4}), lambda = singles({1}, 1);
  // The same list serves as output and input vertices, so the fit takes its identity shortcut and
  // solves no system.
  const CallResult r = checkedCall(mod, 1, {img.get(), P.get(), P.get(), lambda.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Only using first 3 values of 3rd dimension"}));
  EXPECT_EQ(r.warningIds, (std::vector<std::string>{"winnow:splinebend:extraColorPlanes"}));
  EXPECT_EQ(dimsOf(r.out(0)), (std::vector<std::size_t>{4, 4, 3}));
}

TEST_F(Splinebend, VertexListsWithOneVertexPerRowWarn) {
  // Read as consecutive pairs whatever their shape; an n x 2 list (n > 2)
  // warns, output vertices (the second input) first.
  Array img = singleImage(8, 8, 3), lambda = singles({1}, 1);
  // P and Q differ, so the identity shortcut does not apply and the outputs compared below come
  // from a solved spline.
  const std::vector<float> P = {1, 1, 8, 1, 1, 8, 8, 8}, Q = {1, 2, 7, 1, 2, 8, 7, 7};
  const std::string text =
      " vertices are 4 x 2: vertices are read as consecutive (x, y) pairs, one per column of a "
      "2 x n array, so each row is not one vertex (give the transpose, V.')";
  struct Case {
    const char* what;
    // Row counts used to reshape the same eight floats: 2 gives the 2 x 4 layout, 4 gives 4 x 2.
    // The stored order of the values does not change. Note that qRows belongs to the input
    // vertices, the third argument.
    std::size_t pRows, qRows;
    std::vector<std::string> warnings;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"2 x n", 2, 2, {}},
      {"input n x 2", 2, 4, {"Input" + text}},
      {"both n x 2", 4, 4, {"Output" + text, "Input" + text}},
  };
  // clang-format on
  Array p2 = singles(P), q2 = singles(Q);
  // This call with both lists as 2 x n is the reference. A list's shape may change the warnings
  // but not a single output value.
  const CallResult plain = checkedCall(mod, 1, {img.get(), p2.get(), q2.get(), lambda.get()});
  ASSERT_FALSE(plain.failed) << plain.error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Array p = singles(P, c.pRows), q = singles(Q, c.qRows);
    const CallResult r = checkedCall(mod, 1, {img.get(), p.get(), q.get(), lambda.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.warnings, c.warnings);
    // Builds one copy of the identifier per expected warning, so a case without warnings expects
    // an empty list.
    EXPECT_EQ(r.warningIds, std::vector<std::string>(c.warnings.size(), "winnow:splinebend:verticesAsRows"));
    EXPECT_EQ(valuesOf<float>(r.out(0)), valuesOf<float>(plain.out(0)));
  }
}

// The checks in their order; the console lines of the earlier steps are out
// when a later one fails.
TEST_F(Splinebend, ChecksInOrderWithTheirConsole) {
  const mxArray* img = pool(singleImage(4, 4, 3));
  // Valid as either vertex list. Each row below replaces what it needs to in an otherwise good
  // call, so the check that fires is the one the row names.
  const mxArray* P = pool(singles({1, 1, 4, 1, 1, 4}));
  const mxArray* lambda = pool(singles({1}, 1));
  const mxArray* e = pool(makeEmpty());
  // Two characters, so the array is not empty; lambda and the input vertices must still reject it
  // with the same message as an empty array.
  const mxArray* text = pool(makeString("ab"));
  // These three pieces appear as the call advances: head once the image is accepted, reg once
  // lambda is, count once the input vertices are. How many of them a row expects shows how far the
  // call got before it failed.
  const std::string head = "Input image\n***********\nHeight: 4, Width: 4\n\n";
  const std::string reg = "Regularization term: 1.000000\n";
  const std::string count = "Number of vertices: 3\n";
  struct Case {
    CheckCase call;
    // An empty string means the console is not compared for this row, not that the call prints
    // nothing.
    std::string console;
    // clang-format off
  } cases[] = {
      {{"three inputs", 1, {img, P, P}, "Must give the input image and the vertices!", "winnow:splinebend:wrongInputCount"}, ""},
      {{"uint8 image", 1, {pool(makeNumeric(mxUINT8_CLASS, {4, 4, 3})), P, P, lambda},
        "Input image must be float 2D or 3D numeric matrix", "winnow:splinebend:badImageClass"}, ""},
      {{"double image", 1, {pool(makeDouble(4, 4)), P, P, lambda}, "Input image must be float 2D or 3D numeric matrix", "winnow:splinebend:badImageClass"},
       ""},
      {{"empty image", 1, {pool(makeNumeric(mxSINGLE_CLASS, {0, 4, 3})), P, P, lambda},
        "Input image must be float 2D or 3D numeric matrix", "winnow:splinebend:badImageClass"}, ""},
      {{"2-D image", 1, {pool(makeNumeric(mxSINGLE_CLASS, {4, 4})), P, P, lambda},
        "Input image must be (nx * ny * 3) 24-bit RGB", "winnow:splinebend:notRgbImage"}, ""},
      {{"4-D image", 1, {pool(makeNumeric(mxSINGLE_CLASS, {4, 4, 3, 2})), P, P, lambda},
        "Input image must be (nx * ny * 3) 24-bit RGB", "winnow:splinebend:notRgbImage"}, ""},
      {{"two planes", 1, {pool(makeNumeric(mxSINGLE_CLASS, {4, 4, 2})), P, P, lambda}, "Third dimension must have size = 3", "winnow:splinebend:tooFewColorPlanes"},
       ""},
      {{"empty lambda", 1, {img, P, P, e}, "Regularization term must be a non-empty numeric value\n", "winnow:splinebend:badRegularization"}, head},
      {{"text lambda", 1, {img, P, P, text}, "Regularization term must be a non-empty numeric value\n", "winnow:splinebend:badRegularization"}, head},
      {{"double lambda", 1, {img, P, P, pool(makeScalar(1))}, "Regularization term must be of class single, e.g. single(1)\n", "winnow:splinebend:badRegularizationClass"},
       head},
      {{"NaN lambda", 1, {img, P, P, pool(singles({NAN}, 1))}, "Regularization term must be finite\n", "winnow:splinebend:nonFiniteRegularization"}, head},
      {{"too many rows", 1, {pool(singleImage(1025, 4, 3)), P, P, lambda}, "\nImage is larger than the rendering window\n", "winnow:splinebend:imageTooLarge"},
       "Input image\n***********\nHeight: 4, Width: 1025\n\n" + reg},
      {{"too many columns", 1, {pool(singleImage(2, 1025, 3)), P, P, lambda},
        "\nImage is larger than the rendering window\n", "winnow:splinebend:imageTooLarge"},
       "Input image\n***********\nHeight: 1025, Width: 2\n\n" + reg},
      {{"empty input vertices", 1, {img, P, e, lambda}, "Input vertices must not be empty\n", "winnow:splinebend:emptyInputVertices"}, head + reg},
      {{"text input vertices", 1, {img, P, text, lambda}, "Input vertices must not be empty\n", "winnow:splinebend:emptyInputVertices"}, head + reg},
      {{"int16 input vertices", 1, {img, P, pool(makeTyped<std::int16_t>(mxINT16_CLASS, 2, 3, {1, 1, 4, 1, 1, 4})), lambda},
        "Input vertices must be of class single, e.g. single([x; y])\n", "winnow:splinebend:badInputVerticesClass"}, head + reg},
      {{"infinite input vertex", 1, {img, P, pool(singles({1, 1, INFINITY, 1, 1, 4})), lambda},
        "Input vertices must be finite\n", "winnow:splinebend:nonFiniteInputVertices"}, head + reg},
      // The third argument is tested before the second.
      {{"both empty", 1, {img, e, e, lambda}, "Input vertices must not be empty\n", "winnow:splinebend:emptyInputVertices"}, head + reg},
      {{"empty output vertices", 1, {img, e, P, lambda}, "Output vertices must not be empty\n", "winnow:splinebend:emptyOutputVertices"}, head + reg + count},
      {{"counts differ", 1, {img, pool(singles({1, 1, 4, 1})), P, lambda}, "Number of input and output vertices must match", "winnow:splinebend:vertexCountMismatch"},
       head + reg + count},
      {{"double output vertices", 1, {img, pool(makeDouble(2, 3, {1, 1, 4, 1, 1, 4})), P, lambda},
        "Output vertices must be of class single, e.g. single([x; y])\n", "winnow:splinebend:badOutputVerticesClass"}, head + reg + count},
      {{"NaN output vertex", 1, {img, pool(singles({1, NAN, 4, 1, 1, 4})), P, lambda}, "Output vertices must be finite\n",
        "winnow:splinebend:nonFiniteOutputVertices"},
       head + reg + count},
      {{"every x at most 0", 1, {img, pool(singles({0, 1, -2, 1, -1, 4})), P, lambda},
        "Output image would be empty: its size is the largest output vertex x (columns) and y (rows), rounded up, "
        "and both must be above 0\n", "winnow:splinebend:emptyOutput"},
       head + reg + count + "Function : max_dims(...)\n"},
      {{"no memory holds it", 1, {img, pool(singles({1, 1, 3e9f, 1, 1, 3e9f})), P, lambda}, "Unable to allocate output matrix\n", "winnow:splinebend:outOfMemory"},
       head + reg + count + "Function : max_dims(...)\nOutput image\n***********\nHeight: 3000000000, Width: 3000000000\n\n"},
      {{"one value: no pair", 1, {img, pool(singles({5}, 1)), pool(singles({5}, 1)), lambda},
        "Output image would be empty: its size is the largest output vertex x (columns) and y (rows), rounded up, "
        "and both must be above 0\n", "winnow:splinebend:emptyOutput"},
       head + reg + "Number of vertices: 0\nFunction : max_dims(...)\n"},
      // Distances beyond the float range: the system holds infinities and NaNs.
      {{"vertices beyond single precision", 1,
        {img, pool(singles({4, 4, -1e30f, 1, 1, -1e30f, -1e30f, -1e30f})), pool(singles({1, 1, 2, 2, 3, 3, 4, 4})), lambda},
        "Spline system cannot be solved: no pivot is a number (the vertex coordinates are too large for single "
        "precision)\n", "winnow:splinebend:unsolvableSystem"},
       ""},
  };
  // clang-format on
  const Stats before = stats();
  for (const Case& c : cases) {
    // An empty result means that the outcome matched the row's expected message and identifier.
    EXPECT_EQ(checkOutcome(mod, c.call), "");
    if (!c.console.empty()) {
      // The call is made a second time to read its console, so a row with console text also shows
      // that the failure repeats with unchanged inputs.
      EXPECT_EQ(checkedCall(mod, c.call.nlhs, c.call.inputs).console, c.console) << c.call.what;
    }
  }
  // The baseline was taken after the table's inputs were created, and the pool still holds them
  // here. Any difference is therefore memory or an array left behind by the failed calls.
  EXPECT_EQ(stats().liveBytes, before.liveBytes);
  EXPECT_EQ(stats().liveArrays, before.liveArrays);
}

}  // namespace
