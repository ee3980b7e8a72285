// SPDX-License-Identifier: BSD-3-Clause
// facetbend through our host (no display), and the core's pure parts. The
// module tests run on every build of the module the platform delivers
// (FACETBEND_MODULES: facetbend, and on 32-bit Windows its earlier revision
// facetbend_r1, which must pass them alike); where the revisions differ on
// Windows, wgl_test.cpp says how.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "facetbend_support.h"
#include "winnow/facetbend/render.h"
#include "winnow/testhost.h"

using namespace winnow::testhost;

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer of this toolchain crashes ("Tracer caught signal 11") when
// it walks the dynamic TLS that Mesa's dlopen-ed driver leaves on the main
// thread, so thread-local storage is not scanned here. What only TLS holds
// then looks lost: the loader's scope arrays and Mesa's per-thread state,
// suppressed by name below. Leaks of facetbend itself are still reported.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:add_to_global_resize\nleak:swrast_dri.so\nleak:libEGL_mesa.so\nleak:libGLdispatch.so\n";
}
#endif

namespace {

using namespace winnow::facetbend::testing;

// The tests of one build of the module, named by the test's parameter.
struct Facetbend : ::testing::TestWithParam<std::string> {
  const std::string messages = prepareMessageLog();
  const std::string moduleName = GetParam();
  Module mod{moduleName.c_str()};

  // The identifier of the module's error `name`.
  std::string id(const char* name) const { return "winnow:" + moduleName + ":" + name; }

  // Warps and checks that the call succeeded with a [wOut, hOut, 3] uint8 output.
  Bytes warp(const mxArray* image, const Verts& in, const Verts& out, std::size_t wOut, std::size_t hOut) {
    Array vi = makeVerts(in), vo = makeVerts(out);
    CallResult r = checkedCall(mod, 1, {image, vi.get(), vo.get()});
    EXPECT_FALSE(r.failed) << r.error;
    if (r.failed) return {};
    EXPECT_EQ(classOf(r.out(0)), "uint8");
    EXPECT_EQ(dimsOf(r.out(0)), (std::vector<std::size_t>{wOut, hOut, 3}));
    return valuesOf<std::uint8_t>(r.out(0));
  }
};

TEST_P(Facetbend, ArgumentChecksInTheirOrder) {
  ArrayPool p;
  const Bytes r8 = randomRaster(8, 8, 1);
  const mxArray* img = p(makeImage(8, 8, r8));
  const mxArray* v6 = p(makeVerts({0, 0, 8, 0, 8, 8}));
  const mxArray* dbl = p(makeNumeric(mxDOUBLE_CLASS, {8, 8, 3}));
  const mxArray* flat = p(makeNumeric(mxUINT8_CLASS, {8, 8}));
  const mxArray* two = p(makeNumeric(mxUINT8_CLASS, {8, 8, 2}));
  const mxArray* wide = p(makeNumeric(mxUINT8_CLASS, {1025, 2, 3}));
  const mxArray* tall = p(makeNumeric(mxUINT8_CLASS, {2, 1025, 3}));
  const mxArray* wideDbl = p(makeNumeric(mxDOUBLE_CLASS, {1025, 2, 3}));
  const mxArray* wide2d = p(makeNumeric(mxUINT8_CLASS, {1025, 2}));
  const mxArray* emptyImg = p(makeNumeric(mxUINT8_CLASS, {0, 8, 3}));
  const mxArray* e = p(makeEmpty());
  const mxArray* str = p(makeString("abcdef"));
  const mxArray* d6 = p(makeDouble(2, 3, {0, 0, 8, 0, 8, 8}));
  const mxArray* i16 = p(makeNumeric(mxINT16_CLASS, {2, 3}));
  const mxArray* s8 = p(makeTyped<float>(mxSINGLE_CLASS, 1, 8, {0, 0, 8, 0, 8, 8, 1, 1}));
  const mxArray* s7 = p(makeTyped<float>(mxSINGLE_CLASS, 1, 7, {0, 0, 8, 0, 8, 8, 1}));
  const mxArray* s1 = p(makeTyped<float>(mxSINGLE_CLASS, 1, 1, {5}));
  const mxArray* low = p(makeVerts({0, 0, 0.49f, 0, 0.49f, 8}));
  const mxArray* nan = p(makeVerts({NAN, 0, NAN, 4, NAN, 8}));
  const mxArray* inf = p(makeVerts({0, 0, INFINITY, 0, 8, 8}));
  const mxArray* negInf = p(makeVerts({-INFINITY, 0, 8, -INFINITY, 8, 8}));
  const char* imageClass = "Input image must be uint8 2D or 3D numeric matrix";
  const char* size =
      "Output vertices give no output of finite size (largest x and y must be finite and at least 0.5)\n";
  // clang-format off
  const CheckCase cases[] = {
      {"no inputs", 1, {}, "Must give the input image and the vertices!", id("wrongInputCount")},
      {"two inputs", 1, {img, v6}, "Must give the input image and the vertices!", id("wrongInputCount")},
      {"double image", 1, {dbl, v6, v6}, imageClass, id("badImageClass")},
      {"char image", 1, {str, v6, v6}, imageClass, id("badImageClass")},
      {"empty image", 1, {emptyImg, v6, v6}, imageClass, id("badImageClass")},
      {"double image of width 1025", 1, {wideDbl, v6, v6}, imageClass, id("badImageClass")},
      {"2-D uint8", 1, {flat, v6, v6}, "Input image must be (nx * ny * 3) 24-bit RGB", id("notRgbImage")},
      {"2-D uint8 of width 1025", 1, {wide2d, v6, v6}, "Input image must be (nx * ny * 3) 24-bit RGB", id("notRgbImage")},
      {"two planes", 1, {two, v6, v6}, "Third dimension must have size = 3", id("tooFewColorPlanes")},
      {"width 1025", 1, {wide, v6, v6}, "\nImage is larger than the rendering window\n", id("imageTooLarge")},
      {"height 1025", 1, {tall, v6, v6}, "\nImage is larger than the rendering window\n", id("imageTooLarge")},
      {"empty input vertices", 1, {img, e, v6}, "Input vertices must not be empty\n", id("emptyInputVertices")},
      {"both vertex lists empty", 1, {img, e, e}, "Input vertices must not be empty\n", id("emptyInputVertices")},
      {"char input vertices", 1, {img, str, v6}, "Input vertices must not be empty\n", id("emptyInputVertices")},
      {"double input vertices", 1, {img, d6, v6}, "Input vertices must be real single (32-bit float)\n", id("badInputVerticesClass")},
      {"int16 input vertices", 1, {img, i16, v6}, "Input vertices must be real single (32-bit float)\n", id("badInputVerticesClass")},
      {"empty output vertices", 1, {img, v6, e}, "Output vertices must not be empty\n", id("emptyOutputVertices")},
      {"double output vertices", 1, {img, v6, d6}, "Output vertices must be real single (32-bit float)\n", id("badOutputVerticesClass")},
      {"6 and 8 elements", 1, {img, v6, s8}, "Number of input and output vertices must match", id("vertexCountMismatch")},
      {"8 and 6 elements", 1, {img, s8, v6}, "Number of input and output vertices must match", id("vertexCountMismatch")},
      {"6 and 7 elements", 1, {img, v6, s7}, nullptr},
      {"fourth input ignored", 0, {img, v6, v6, e}, nullptr},
      {"one element each: no vertex", 1, {img, s1, s1}, size, id("emptyOutput")},
      {"largest x below 0.5", 1, {img, v6, low}, size, id("emptyOutput")},
      {"all x NaN", 1, {img, v6, nan}, size, id("emptyOutput")},
      {"x infinite", 1, {img, v6, inf}, size, id("emptyOutput")},
      {"-Inf is never the largest", 1, {img, v6, negInf}, nullptr},
  };
  // clang-format on
  for (const CheckCase& c : cases) EXPECT_EQ(checkOutcome(mod, c), "");
}

TEST_P(Facetbend, FourPlanesWarnAndUseTheFirstBytes) {
  const std::size_t w = 5, h = 4;
  Bytes raster = randomRaster(w, h, 2);
  Bytes four = raster;
  four.resize(w * h * 4, 77);
  Array img = makeImage(w, h, four, 4);
  Array v = makeVerts(rectangle(0, 0, w, h));
  CallResult r = checkedCall(mod, 1, {img.get(), v.get(), v.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Only using first 3 values of 3rd dimension"}));
  EXPECT_EQ(r.warningIds, (std::vector<std::string>{id("extraColorPlanes")}));
  EXPECT_EQ(valuesOf<std::uint8_t>(r.out(0)), raster);
}

TEST_P(Facetbend, VertexListsWithOneVertexPerRowWarn) {
  // The same twelve numbers in several shapes: read as consecutive pairs
  // whatever the shape (so the result never changes), but an n x 2 list
  // with n > 2 most often means one vertex per row, and that warns.
  const std::size_t w = 6, h = 5;
  Bytes raster = randomRaster(w, h, 9);
  Array img = makeImage(w, h, raster);
  const Verts in = rectangle(0, 0, 6, 5), out = rectangle(0, 0, 4, 3);
  auto shaped = [](const Verts& v, std::size_t m) { return makeTyped<float>(mxSINGLE_CLASS, m, v.size() / m, v); };
  const std::string text =
      " vertices are 6 x 2: vertices are read as consecutive (x, y) pairs, one per column of a "
      "2 x n array, so each row is not one vertex (give the transpose, V.')";
  struct Case {
    const char* what;
    std::size_t inRows, outRows;
    std::vector<std::string> warnings;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"2 x n", 2, 2, {}},
      {"1 x 2n", 1, 1, {}},
      {"2n x 1", 12, 12, {}},
      {"input n x 2", 6, 2, {"Input" + text}},
      {"output n x 2", 2, 6, {"Output" + text}},
      {"both n x 2", 6, 6, {"Input" + text, "Output" + text}},
  };
  // clang-format on
  CallResult plain = checkedCall(mod, 1, {img.get(), makeVerts(in).get(), makeVerts(out).get()});
  ASSERT_FALSE(plain.failed) << plain.error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Array vin = shaped(in, c.inRows), vout = shaped(out, c.outRows);
    CallResult r = checkedCall(mod, 1, {img.get(), vin.get(), vout.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.warnings, c.warnings);
    EXPECT_EQ(r.warningIds, std::vector<std::string>(c.warnings.size(), id("verticesAsRows")));
    EXPECT_EQ(valuesOf<std::uint8_t>(r.out(0)), valuesOf<std::uint8_t>(plain.out(0)));
  }
  // Two vertices as a 2 x 2 list are two columns: no warning.
  Array two = makeVerts({0, 0, 1, 1});
  EXPECT_TRUE(checkedCall(mod, 1, {img.get(), two.get(), two.get()}).warnings.empty());
}

TEST_P(Facetbend, IdentityMeshReturnsTheImage) {
  for (auto [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {37, 23}, {1024, 1024}, {1024, 3}}) {
    const Bytes raster = randomRaster(w, h, static_cast<unsigned>(w * 7 + h));
    Array img = makeImage(w, h, raster);
    const Verts v = rectangle(0, 0, w, h);
    EXPECT_EQ(warp(img.get(), v, v, w, h), raster) << w << " x " << h;
  }
}

TEST_P(Facetbend, WholePixelTranslationMovesExactly) {
  const std::size_t w = 40, h = 30, dx = 7, dy = 3;
  const Bytes raster = randomRaster(w, h, 3);
  Array img = makeImage(w, h, raster);
  Verts out = rectangle(0, 0, w, h);
  for (std::size_t i = 0; i < out.size(); i += 2) out[i] += dx, out[i + 1] += dy;
  const Bytes o = warp(img.get(), rectangle(0, 0, w, h), out, w + dx, h + dy);
  ASSERT_FALSE(o.empty());
  for (std::size_t y = 0; y < h + dy; ++y)
    for (std::size_t x = 0; x < w + dx; ++x) {
      const Bytes want = (x < dx || y < dy) ? black : pixel(raster, w, x - dx, y - dy);
      ASSERT_EQ(pixel(o, w + dx, x, y), want) << x << ", " << y;
    }
}

TEST_P(Facetbend, ScaleByTwoDoublesEachPixel) {
  const std::size_t w = 9, h = 6;
  const Bytes raster = randomRaster(w, h, 4);
  Array img = makeImage(w, h, raster);
  const Bytes o = warp(img.get(), rectangle(0, 0, w, h), rectangle(0, 0, 2 * w, 2 * h), 2 * w, 2 * h);
  ASSERT_FALSE(o.empty());
  for (std::size_t y = 0; y < 2 * h; ++y)
    for (std::size_t x = 0; x < 2 * w; ++x) ASSERT_EQ(pixel(o, 2 * w, x, y), pixel(raster, w, x / 2, y / 2));
}

TEST_P(Facetbend, OutputSizeAndBlackMargins) {
  const Bytes raster(4 * 4 * 3, 200);
  Array img = makeImage(4, 4, raster);
  // Largest x 100.4, largest y 50.5: 100 x 51 pixels.
  const Bytes o = warp(img.get(), {0, 0, 4, 0, 4, 4}, {90, 40, 100.4f, 40, 100.4f, 50.5f}, 100, 51);
  ASSERT_FALSE(o.empty());
  EXPECT_EQ(pixel(o, 100, 0, 0), black) << "the output starts at 0 whatever the minimum";
  EXPECT_EQ(pixel(o, 100, 99, 41), (Bytes{200, 200, 200}));
  // One or two vertices draw nothing; leftovers after a triple neither.
  EXPECT_EQ(warp(img.get(), {0, 0}, {3, 3}, 3, 3), Bytes(27, 0));
  EXPECT_EQ(warp(img.get(), {0, 0, 4, 4}, {0, 0, 3, 3}, 3, 3), Bytes(27, 0));
  const Bytes five = warp(img.get(), {0, 0, 4, 0, 4, 4, 0, 0, 4, 4}, {0, 0, 3, 0, 3, 3, 0, 0, 0, 3}, 3, 3);
  EXPECT_EQ(pixel(five, 3, 0, 2), black) << "the second, incomplete triangle is not drawn";
  EXPECT_EQ(pixel(five, 3, 2, 0), (Bytes{200, 200, 200}));
}

TEST_P(Facetbend, RowZeroIsTheBottomRowAndWindingsDrawAlike) {
  const std::size_t w = 6, h = 5;
  const Bytes raster = randomRaster(w, h, 5);
  Array img = makeImage(w, h, raster);
  // A strip y in [0, 1) only: the first 3 * w bytes, the rest black.
  const Bytes strip = warp(img.get(), rectangle(0, 0, w, 1), rectangle(0, 0, w, 1), w, 1);
  EXPECT_EQ(strip, Bytes(raster.begin(), raster.begin() + 3 * w));
  const Verts ccw = {0.3f, 0.2f, 5.7f, 1.1f, 2.2f, 4.9f}, cw = {0.3f, 0.2f, 2.2f, 4.9f, 5.7f, 1.1f};
  const Verts ccwIn = {0, 0, 6, 0, 3, 5}, cwIn = {0, 0, 3, 5, 6, 0};
  EXPECT_EQ(warp(img.get(), ccwIn, ccw, w, h), warp(img.get(), cwIn, cw, w, h));
}

TEST_P(Facetbend, LaterTrianglesWin) {
  // Red left half, green right half of the input.
  const std::size_t w = 2, h = 2;
  const Bytes raster = {255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0};
  Array img = makeImage(w, h, raster);
  // Both triangles cover the whole 8 x 8 output: first the red column, then the green one.
  const Verts red = {0, 0, 1, 0, 1, 2, 0, 0, 1, 2, 0, 2}, green = {1, 0, 2, 0, 2, 2, 1, 0, 2, 2, 1, 2};
  const Verts full = rectangle(0, 0, 8, 8);
  Verts in = red, out = full;
  in.insert(in.end(), green.begin(), green.end());
  out.insert(out.end(), full.begin(), full.end());
  Bytes want;
  for (int i = 0; i < 64; ++i) want.insert(want.end(), {0, 255, 0});
  EXPECT_EQ(warp(img.get(), in, out, 8, 8), want);
}

TEST_P(Facetbend, LookupsOutsideTheImage) {
  const std::size_t w = 4, h = 3;
  const Bytes raster = randomRaster(w, h, 6);
  Array img = makeImage(w, h, raster);
  // Input coordinates beyond W or H reach texels the image does not fill: black.
  const Bytes right = warp(img.get(), rectangle(4, 0, 12, 3), rectangle(0, 0, 8, 3), 8, 3);
  EXPECT_EQ(right, Bytes(8 * 3 * 3, 0));
  const Bytes above = warp(img.get(), rectangle(0, 3, 4, 900), rectangle(0, 0, 4, 3), 4, 3);
  EXPECT_EQ(above, Bytes(4 * 3 * 3, 0));
  // Below 0 the first column (row) repeats; beyond 1024 the texture's last texel is black.
  const Bytes left = warp(img.get(), rectangle(-50, 0, -10, 3), rectangle(0, 0, 2, 3), 2, 3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < 2; ++x) EXPECT_EQ(pixel(left, 2, x, y), pixel(raster, w, 0, y));
  EXPECT_EQ(warp(img.get(), rectangle(2000, 0, 3000, 3), rectangle(0, 0, 2, 3), 2, 3), Bytes(2 * 3 * 3, 0));
}

TEST_P(Facetbend, OutputBeyondTheTargetIsBlack) {
  const std::size_t w = 4, h = 4;
  const Bytes raster(w * h * 3, 99);
  Array img = makeImage(w, h, raster);
  const std::size_t wOut = 1500, hOut = 1100;
  const Bytes o = warp(img.get(), rectangle(0, 0, w, h), rectangle(0, 0, wOut, hOut), wOut, hOut);
  ASSERT_FALSE(o.empty());
  for (std::size_t y : {0, 500, 1023, 1024, 1099})
    for (std::size_t x : {0, 700, 1023, 1024, 1499}) {
      const bool inside = x < 1024 && y < 1024;
      const Bytes want = inside ? Bytes{99, 99, 99} : black;
      EXPECT_EQ(pixel(o, wOut, x, y), want) << x << ", " << y;
    }
}

TEST_P(Facetbend, OutOfHostMemoryReleasesTheContextAndTheNextCallWorks) {
  const Bytes raster = randomRaster(16, 16, 7);
  Array img = makeImage(16, 16, raster);
  Array v = makeVerts(rectangle(0, 0, 16, 16)), big = makeVerts(rectangle(0, 0, 1000, 1000));
  setMemoryLimit(stats().liveBytes + 100000);
  CallResult r = checkedCall(mod, 1, {img.get(), v.get(), big.get()});
  setMemoryLimit(0);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(warp(img.get(), rectangle(0, 0, 16, 16), rectangle(0, 0, 16, 16), 16, 16), raster);
}

TEST_P(Facetbend, LongRunOfCallsWithErrorsLeavesNothingBehind) {
  const Bytes raster = randomRaster(64, 64, 8);
  Array img = makeImage(64, 64, raster);
  Array flat = makeNumeric(mxUINT8_CLASS, {64, 64});
  Array v = makeVerts(rectangle(0, 0, 64, 64)), odd = makeVerts({0, 0, 1, 1, 2});
  Array d = makeDouble(2, 3);
  std::vector<std::vector<const mxArray*>> calls = {{img.get(), v.get(), v.get()},
                                                    {flat.get(), v.get(), v.get()},
                                                    {img.get(), d.get(), v.get()},
                                                    {img.get(), v.get(), odd.get()},
                                                    {img.get(), v.get()}};
  auto run = [&](int count) {
    for (int i = 0; i < count; ++i) {
      CallResult r = checkedCall(mod, 1, calls[i % calls.size()]);
      ASSERT_EQ(r.failed, i % calls.size() != 0) << i << ": " << r.error;
      if (!r.failed) {
        ASSERT_EQ(valuesOf<std::uint8_t>(r.out(0)), raster);
      }
    }
  };
  run(50);  // the target is set up and the allocator warmed
  const Stats before = stats();
  const std::size_t rss = residentKiB(), handles = openHandles();
  run(1000);
  const Stats after = stats();
  EXPECT_EQ(after.liveArrays, before.liveArrays);
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(openHandles(), handles);
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer keeps freed blocks in quarantine, so resident memory
  // grows there by design; its leak checker covers that build.)
  EXPECT_LT(residentKiB(), rss + 8 * 1024) << "resident memory grew over 1000 calls";
#else
  (void)rss;
#endif
  EXPECT_TRUE(mod.locked());
}

// Run by its own CTest entry with no EGL vendor library to be found.
using FacetbendSetup = Facetbend;

TEST_P(FacetbendSetup, FailureIsAnErrorEveryCallAndNothingIsDrawn) {
  if (!std::getenv("FACETBEND_EXPECT_NO_EGL")) GTEST_SKIP() << "needs an environment without EGL";
  ArrayPool p;
  const mxArray* img = p(makeImage(2, 2, Bytes(12, 1)));
  const mxArray* v = p(makeVerts(rectangle(0, 0, 2, 2)));
  const mxArray* flat = p(makeNumeric(mxUINT8_CLASS, {2, 2}));
  for (int i = 0; i < 3; ++i)
    for (const mxArray* image : {img, flat}) {
      CallResult r = checkedCall(mod, 1, {image, v, v});
      EXPECT_TRUE(r.failed);
      EXPECT_EQ(r.error.rfind("Can't Create A GL Device Context. (", 0), 0u) << r.error;
      EXPECT_EQ(r.errorId, id("noDeviceContext"));
      EXPECT_EQ(r.out(0), nullptr);
    }
  EXPECT_FALSE(mod.locked()) << "a failed set-up does not lock the module";
  EXPECT_EQ(
      checkOutcome(mod,
                   {"count first", 1, {img, v}, "Must give the input image and the vertices!", id("wrongInputCount")}),
      "");
}

INSTANTIATE_TEST_SUITE_P(Modules, Facetbend, ::testing::ValuesIn(deliveredModules()), moduleTestName);
INSTANTIATE_TEST_SUITE_P(Modules, FacetbendSetup, ::testing::ValuesIn(deliveredModules()), moduleTestName);

TEST(FacetbendCore, OutputExtentRunningMaxima) {
  using winnow::facetbend::outputExtent;
  const float v[] = {NAN, 3.0f, 100.4f, NAN, -5.0f, 50.5f, INFINITY * -1, -20000.0f};
  const auto e = outputExtent(v, 4);
  EXPECT_EQ(e.maxX, 100.4f);
  EXPECT_EQ(e.maxY, 50.5f);
  EXPECT_EQ(e.width(), 100.0);
  EXPECT_EQ(e.height(), 51.0);
  const auto none = outputExtent(v, 0);
  EXPECT_EQ(none.maxX, -10000.0f);
  EXPECT_EQ(none.width(), -10000.0);
  // The sum is taken in double: 0.49999997f + 0.5 stays below 1.
  const float justBelow[] = {0.49999997f, 0.5f};
  EXPECT_EQ(outputExtent(justBelow, 1).width(), 0.0);
  EXPECT_EQ(outputExtent(justBelow, 1).height(), 1.0);
}

}  // namespace

namespace {

TEST(FacetbendCore, TexelReachCoversEveryLookup) {
  using winnow::facetbend::texelReach;
  struct Case {
    std::vector<float> v;
    int columns, rows;
  };
  // clang-format off
  const Case cases[] = {
      {{0, 0, 4, 0, 4, 3}, 6, 5},                   // the texel under the maximum, and one beyond
      {{-50, -9, -10, -1}, 2, 2},                   // clamped to the first texel
      {{0, 0, 1022.5f, 1100}, 1024, 1024},          // never beyond the texture
      {{0, 0, NAN, 3}, 1024, 1024},                 // a coordinate that is not finite: everything
      {{0, 0, 3, -INFINITY}, 1024, 1024},
  };
  // clang-format on
  for (const Case& c : cases) {
    const auto r = texelReach(c.v.data(), c.v.size() / 2);
    EXPECT_EQ(r.columns, c.columns);
    EXPECT_EQ(r.rows, c.rows);
  }
}

}  // namespace
