// SPDX-License-Identifier: BSD-3-Clause
// The two image warps for Python. splinebend takes (rows, cols, 3) float32
// planes (each plane column-major, as its core reads them) and gives the
// same layout back, with the console lines its module prints; facetbend
// takes a C-contiguous (rows, cols, 3) uint8 image, which is exactly the
// interleaved raster its renderer uploads (row index = y), and gives a
// (rows, cols, 3) uint8 image of the drawn target, row index = y again.
#include <pybind11/stl.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "common.h"
#include "winnow/facetbend/offscreen_target.h"
#include "winnow/facetbend/render.h"
#include "winnow/splinebend/warp.h"

namespace winnow::py {
namespace {

namespace sb = winnow::splinebend;
namespace fb = winnow::facetbend;

// The first label is printed with the column count and the second with the row count: 480 rows by
// 640 columns gives "Height: 640, Width: 480". Sizes come as doubles so that computed output sizes
// can be printed before they are cast.
std::string sizeLine(const char* height, double cols, const char* width, double rows) {
  char line[160];
  std::snprintf(line, sizeof line, "%s: %.0f, %s: %.0f\n", height, cols, width, rows);
  return line;
}

// False at the first NaN or infinity; an empty range gives true.
bool allFinite(const float* v, std::size_t count) {
  for (std::size_t e = 0; e < count; ++e) {
    if (!std::isfinite(v[e])) return false;
  }
  return true;
}

// Borrows the array's memory as n interleaved pairs, so 2n floats may be read. The lengths of two
// such arrays are not compared here; each warp does that itself.
const float* pairs(const pyb::array& a, const char* what) {
  if (a.ndim() != 2 || a.shape(1) != 2 || !isType<float>(a.dtype()) || !(a.flags() & pyb::array::c_style))
    throw pyb::type_error(std::string(what) + ": a C-contiguous (n, 2) float32 array is required");
  return static_cast<const float*>(a.data());
}

// Gives (warped image, console text). The console text is also handed
// back on failure, as the third element of the result (None for the image).
pyb::tuple splinebend(const pyb::array& image, const pyb::array& outVertices, const pyb::array& inVertices,
                      float lambda) {
  // Any strides will do here, because the planes are gathered into a buffer of their own later.
  if (image.ndim() != 3 || image.shape(2) != 3 || !isType<float>(image.dtype()))
    throw pyb::type_error("splinebend: a (rows, cols, 3) float32 image is required");
  const float* P = pairs(outVertices, "splinebend");
  const float* Q = pairs(inVertices, "splinebend");
  const auto rows = static_cast<std::size_t>(image.shape(0)), cols = static_cast<std::size_t>(image.shape(1));
  const std::size_t nIn = static_cast<std::size_t>(inVertices.shape(0));
  const std::size_t nOut = static_cast<std::size_t>(outVertices.shape(0));
  const char* base = static_cast<const char*>(image.data());
  const pyb::ssize_t s0 = image.strides(0), s1 = image.strides(1), s2 = image.strides(2);

  // Declared outside the attempt so that the text printed before a failure outlives it and can be
  // returned.
  std::string console;
  const sb::Console print = [&console](std::string_view text) { console.append(text); };
  std::vector<float> output;
  std::size_t rowsOut = 0, colsOut = 0;
  // The failure comes back as a value instead of an exception. The order of prints and checks
  // inside decides which text precedes each error, so moving a step changes what the user sees.
  std::optional<Failure> failure = attempt([&] {
    print("Input image\n***********\n");
    print(sizeLine("Height", static_cast<double>(cols), "Width", static_cast<double>(rows)) + "\n");
    if (!std::isfinite(lambda)) fail("nonFiniteRegularization", "Regularization term must be finite\n");
    char line[96];
    // 96 characters are enough for any finite float: the largest has 39 digits before the point,
    // which makes about 70 with label, sign and decimals.
    std::snprintf(line, sizeof line, "Regularization term: %f\n", static_cast<double>(lambda));
    print(line);
    if (rows > 1024 || cols > 1024) fail("imageTooLarge", "\nImage is larger than the rendering window\n");
    if (!allFinite(Q, 2 * nIn)) fail("nonFiniteInputVertices", "Input vertices must be finite\n");
    print("Number of vertices: " + std::to_string(nIn) + "\n");
    // Up to here each array is read by its own count; from here on n holds for both.
    if (nOut != nIn) fail("vertexCountMismatch", "Number of input and output vertices must match");
    if (!allFinite(P, 2 * nOut)) fail("nonFiniteOutputVertices", "Output vertices must be finite\n");
    const std::size_t n = nIn;
    const sb::OutputSize size = sb::maxDims(P, n, print);
    // Written as a negated test so that a NaN size fails as well.
    if (!(size.cols >= 1.0 && size.rows >= 1.0))
      fail("emptyOutput",
           "Output image would be empty: its size is the largest output vertex x (columns) and y (rows), "
           "rounded up, and both must be above 0\n");
    print("Output image\n***********\n");
    print(sizeLine("Height", size.cols, "Width", size.rows) + "\n");
    // Worked out in doubles and before the casts, so a huge or infinite size is refused here
    // instead of overflowing an integer. 1000 x 2000 needs 1000 * 2000 * 3 * 4 = 24,000,000 bytes.
    if (size.rows * size.cols * 3.0 * sizeof(float) > sb::physicalMemory())
      fail("outOfMemory", "Unable to allocate output matrix\n");
    rowsOut = static_cast<std::size_t>(size.rows);
    colsOut = static_cast<std::size_t>(size.cols);
    try {
      output.assign(rowsOut * colsOut * 3, 0.0f);
    } catch (const std::bad_alloc&) {
      fail("outOfMemory", "Unable to allocate output matrix\n");
    }
    sb::SplineParams params{sb::allocMatrix(n, 2, print), sb::allocMatrix(3, 2, print)};
    // Fills params, which warpImage reads below, so it must run first.
    sb::pointsToTpsParameters(P, Q, n, params.W, params.A, lambda, print);
    print(sizeLine("height", static_cast<double>(cols), "width", static_cast<double>(rows)));
    std::vector<float> planes(rows * cols * 3);
    for (int k = 0; k < 3; ++k) {
      // s2 is the byte step between channels, so base + k * s2 is where channel k starts. Element
      // (r, c, k) lands at r + rows * c + rows * cols * k: with 4 rows and 5 columns, (1, 2, 1)
      // goes to 1 + 8 + 20 = 29.
      gatherColumnMajor(Strided2{base + k * s2, rows, cols, s0, s1}, planes.data() + k * rows * cols);
    }
    const float* in = planes.data();
    const sb::PlaneImage input{{in, in + rows * cols, in + 2 * rows * cols}, rows, cols};
    float* o = output.data();
    float* const out[3] = {o, o + rowsOut * colsOut, o + 2 * rowsOut * colsOut};
    sb::warpImage(input, P, n, params, out, rowsOut, colsOut);
  });
  // On failure the output buffer is dropped, whatever it holds by then.
  if (failure) {
    const Failure& f = *failure;
    return pyb::make_tuple(pyb::none(), console, pyb::make_tuple(f.name, f.message, f.memory));
  }
  const auto R = static_cast<pyb::ssize_t>(rowsOut), C = static_cast<pyb::ssize_t>(colsOut);
  // Strides count elements, not bytes: 1 down a column, R to the next column, R * C to the next
  // plane.
  return pyb::make_tuple(adopt(std::move(output), {R, C, 3}, {1, R, R * C}), console, pyb::none());
}

// One warp at a time: the render target is one for the process.
std::mutex& renderLock() {
  static std::mutex m;
  return m;
}

// Draws the image as textured triangles into the shared render target and reads the drawn pixels
// back. Upload, drawing and reading all happen under one lock and one context, since each step
// uses what the one before left in the target.
pyb::array facetbend(const pyb::array& image, const pyb::array& inVertices, const pyb::array& outVertices) {
  if (image.ndim() != 3 || image.shape(2) != 3 || !isType<std::uint8_t>(image.dtype()) ||
      !(image.flags() & pyb::array::c_style))
    throw pyb::type_error("facetbend: a C-contiguous (rows, cols, 3) uint8 image is required");
  const float* in = pairs(inVertices, "facetbend");
  const float* out = pairs(outVertices, "facetbend");
  // Clamped to one past the limit, so a very long side cannot overflow int yet still fails the
  // size check below.
  const int h = static_cast<int>(std::min<pyb::ssize_t>(image.shape(0), fb::kRenderSize + 1));
  const int w = static_cast<int>(std::min<pyb::ssize_t>(image.shape(1), fb::kRenderSize + 1));
  const auto* rgb = static_cast<const std::uint8_t*>(image.data());
  const std::size_t n = static_cast<std::size_t>(inVertices.shape(0));
  const std::size_t nOut = static_cast<std::size_t>(outVertices.shape(0));
  std::vector<std::uint8_t> result;
  std::int64_t wOut = 0, hOut = 0;
  call([&] {
    if (w > fb::kRenderSize || h > fb::kRenderSize)
      fail("imageTooLarge", "\nImage is larger than the rendering window\n");
    // Declared before the context, so the context is left while the lock is still held.
    std::lock_guard<std::mutex> lock(renderLock());
    fb::RenderTarget& target = fb::currentRevisionTarget();
    if (!target.ready()) target.setUp();
    fb::GlContextScope context(target);
    fb::uploadImage(rgb, w, h);
    // out is read with the count n from here on, so a shorter array must be refused first.
    if (nOut != n) fail("vertexCountMismatch", "Number of input and output vertices must match");
    const fb::Extent extent = fb::outputExtent(out, n);
    const double wd = extent.width(), hd = extent.height();
    // Comparisons with NaN are false, so the negation catches it; infinities need the isfinite
    // tests.
    if (!(wd >= 1.0 && hd >= 1.0 && std::isfinite(wd) && std::isfinite(hd)))
      fail("emptyOutput",
           "Output vertices give no output of finite size (largest x and y must be finite and at least 0.5)\n");
    fb::blackenBeyondImage(w, h, fb::texelReach(in, n));
    // Two floats a vertex, plus one so that data() is not null when n is 0.
    std::vector<float> coords(2 * n + 1);
    fb::makeTextureCoords(in, n, coords.data());
    fb::drawTriangles(coords.data(), out, n);
    constexpr double kMaxSize = std::numeric_limits<std::int32_t>::max();
    // Keeps the casts in range, and also the byte count: 2147483647 squared times 3 is about
    // 1.38e19, below 2^64.
    if (!(wd <= kMaxSize && hd <= kMaxSize)) fail("outOfMemory", "Unable to allocate output matrix\n");
    wOut = static_cast<std::int64_t>(wd);
    hOut = static_cast<std::int64_t>(hd);
    try {
      result.assign(static_cast<std::size_t>(wOut) * static_cast<std::size_t>(hOut) * 3, 0);
    } catch (const std::bad_alloc&) {
      fail("outOfMemory", "Unable to allocate output matrix\n");
    }
    fb::readBack(result.data(), wOut, hOut);
  });
  // Pixel (y, x) starts at (y * wOut + x) * 3: with wOut = 4, pixel (1, 2) starts at byte 18.
  return adopt(std::move(result), {static_cast<pyb::ssize_t>(hOut), static_cast<pyb::ssize_t>(wOut), 3},
               {static_cast<pyb::ssize_t>(wOut) * 3, 3, 1});
}

}  // namespace

void bindWarps(pyb::module_& m) {
  // Mind the order: splinebend takes the output vertices first, facetbend the input vertices.
  m.def("splinebend", &splinebend, pyb::arg("image"), pyb::arg("out_vertices"), pyb::arg("in_vertices"),
        pyb::arg("regularization"));
  m.def("facetbend", &facetbend, pyb::arg("image"), pyb::arg("in_vertices"), pyb::arg("out_vertices"));
}

}  // namespace winnow::py
