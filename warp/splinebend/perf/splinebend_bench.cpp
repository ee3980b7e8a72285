// SPDX-License-Identifier: BSD-3-Clause
// splinebend benchmark (on demand): a 1024 x 1024 x 3 single image warped
// through 10, 100 and 1000 control points by
//   - the module's core (fit, then the mapping once for the three planes),
//   - the plain per-plane evaluation through the matrix toolkit,
//   - OpenCV's ThinPlateSplineShapeTransformer (fit and warpImage with a
//     nearest-neighbour remap), when OpenCV is installed.
// Runs are interleaved and the best of several is kept (the machine is shared).
// Usage: splinebend_bench [REPEATS]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <vector>

#include "per_plane_warp.h"
#include "winnow/splinebend/warp.h"

#if defined(WINNOW_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>

#include "opencv_peer.h"
#endif

namespace sb = winnow::splinebend;

namespace {

// Side in pixels of both the input and the output square. The plane offsets kSide * kSide used
// below hold only while the two sizes are equal.
constexpr std::size_t kSide = 1024;

// Sink for the messages the fit prints, so that they neither break up the table nor add console
// time to the measurements.
void quiet(std::string_view) {}

// Wall time of one call. The steady clock never goes backwards, so a clock adjustment during a run
// cannot give a negative or shortened time.
double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Problem {
  std::vector<float> P, Q;  // output and input vertices, pairs (x, y)
  std::size_t n;
};

// Control points spread over the field (two corners fix the output size at
// 1024 x 1024), each moved by a few pixels.
Problem makeProblem(std::size_t n, unsigned seed) {
  // The generator is local and seeded by the caller, so a given n gets the same points in every
  // run and timings can be compared between runs.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> pos(1.0f, static_cast<float>(kSide));
  std::normal_distribution<float> move(0.0f, 4.0f);
  Problem p{{}, {}, n};
  for (std::size_t i = 0; i < n; ++i) {
    float x = pos(gen), y = pos(gen);
    // Positions are 1-based: the corners are (1, 1) and (1024, 1024). The random x and y are drawn
    // first even for these two points, so fixing them does not shift the numbers the later points
    // get.
    if (i == 0) x = y = 1.0f;
    if (i == 1) x = y = static_cast<float>(kSide);
    p.P.insert(p.P.end(), {x, y});
    // Elements of a braced list are evaluated left to right, so the x shift is drawn before the y
    // shift on every compiler.
    p.Q.insert(p.Q.end(), {x + move(gen), y + move(gen)});
  }
  return p;
}

sb::SplineParams fit(const Problem& p) {
  // W has one row of two weights (x, y) per control point, and A has three rows for the affine
  // part. Their allocation is part of the measured fit time.
  sb::SplineParams s{sb::allocMatrix(p.n, 2, quiet), sb::allocMatrix(3, 2, quiet)};
  sb::pointsToTpsParameters(p.P.data(), p.Q.data(), p.n, s.W, s.A, 1.0f, quiet);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> grey(0.0f, 1.0f);
  std::vector<float> image(kSide * kSide * 3);
  for (float& v : image) v = grey(gen);
  const float* im = image.data();
  // The planes lie one after another, each stored column by column: row r, column c of plane k is
  // im[r + kSide * c + kSide * kSide * k].
  const sb::PlaneImage input{{im, im + kSide * kSide, im + 2 * kSide * kSide}, kSide, kSide};
  std::vector<float> outModule(image.size()), outPlain(image.size());
  auto planesOf = [](std::vector<float>& v) {
    // The array is returned by value. Taking .data() of it inside a call is valid because the
    // temporary lives until the end of the full expression, hence through warpImage.
    return std::array<float*, 3>{v.data(), v.data() + kSide * kSide, v.data() + 2 * kSide * kSide};
  };
  // Pixels are counted once, not per plane, so ns/pixel is the cost of all three planes together.
  const double pixels = static_cast<double>(kSide * kSide);

  std::printf("splinebend benchmark: %zu x %zu x 3 single image, output %zu x %zu, lambda 1, best of %d\n", kSide,
              kSide, kSide, kSide, repeats);
  std::printf("vectorised evaluation (AVX2): %s\n", sb::vectorised() ? "yes" : "no");
#if !defined(WINNOW_HAVE_OPENCV)
  std::printf("OpenCV not installed (bash tools/install-deps.sh optional/splinebend-peer): no OpenCV column\n");
#endif
  std::printf("%6s | %10s %9s %8s | %12s %8s | %12s %8s | %8s %8s | %s\n", "points", "module ms", "ns/pixel", "fit ms",
              "per-plane ms", "ns/pixel", "OpenCV ms", "ns/pixel", "x plane", "x OpenCV", "bits");
  for (std::size_t n : {10, 100, 1000}) {
    const Problem p = makeProblem(n, 100 + static_cast<unsigned>(n));
    // 1e30 is larger than any measured time, so the first round replaces it. For tCv it also marks
    // that no OpenCV run took place.
    double tModule = 1e30, tFit = 1e30, tPlain = 1e30, tCv = 1e30;
    // The slow baselines at 1000 points take tens of seconds: fewer rounds there.
    const int rounds = n >= 1000 ? std::min(repeats, 2) : repeats;
    for (int rep = 0; rep < rounds; ++rep) {
      // The fit is timed alone here and once more inside the module's time, so "module ms" is the
      // whole work and "fit ms" shows the share of the fit.
      tFit = std::min(tFit, seconds([&] { (void)fit(p); }));
      tModule = std::min(tModule, seconds([&] {
                           // Clearing belongs to the measured time of both variants. It also keeps
                           // pixels of an earlier round from hiding a difference in the later
                           // comparison.
                           std::fill(outModule.begin(), outModule.end(), 0.0f);
                           const sb::SplineParams s = fit(p);
                           sb::warpImage(input, p.P.data(), n, s, planesOf(outModule).data(), kSide, kSide);
                         }));
      tPlain = std::min(tPlain, seconds([&] {
                          std::fill(outPlain.begin(), outPlain.end(), 0.0f);
                          const sb::SplineParams s = fit(p);
                          sb::perplane::warpImage(input, p.P.data(), n, s, planesOf(outPlain).data(), kSide, kSide);
                        }));
#if defined(WINNOW_HAVE_OPENCV)
      tCv = std::min(tCv, seconds([&] {
                       cv::Ptr<cv::ThinPlateSplineShapeTransformer> t = sb::opencvSpline(p.P.data(), p.Q.data(), n);
                       cv::Mat src(static_cast<int>(kSide), static_cast<int>(kSide), CV_32FC3), dst;
                       for (std::size_t r = 0; r < kSide; ++r) {
                         auto* row = src.ptr<float>(static_cast<int>(r));
                         for (std::size_t c = 0; c < kSide; ++c) {
                           // OpenCV wants rows of interleaved channels, so the column-wise planes
                           // are rearranged: r = 2, c = 1, k = 0 reads im[1026] and writes element
                           // 3 of row 2. This conversion counts in the OpenCV time.
                           for (std::size_t k = 0; k < 3; ++k) row[3 * c + k] = im[r + kSide * c + kSide * kSide * k];
                         }
                       }
                       t->warpImage(src, dst, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar());
                     }));
#endif
    }
    // Compares the images of the last round as raw bytes, so even 0 against -0 counts as a
    // difference.
    const bool same = std::memcmp(outModule.data(), outPlain.data(), image.size() * sizeof(float)) == 0;
    const bool haveCv = tCv < 1e29;
    char cvMs[32] = "-", cvNs[32] = "-", cvRatio[32] = "-";
    if (haveCv) {
      std::snprintf(cvMs, sizeof cvMs, "%.1f", tCv * 1e3);
      std::snprintf(cvNs, sizeof cvNs, "%.1f", tCv * 1e9 / pixels);
      std::snprintf(cvRatio, sizeof cvRatio, "%.2f", tCv / tModule);
    }
    std::printf("%6zu | %10.1f %9.1f %8.1f | %12.1f %8.1f | %12s %8s | %8.2f %8s | %s\n", n, tModule * 1e3,
                tModule * 1e9 / pixels, tFit * 1e3, tPlain * 1e3, tPlain * 1e9 / pixels, cvMs, cvNs, tPlain / tModule,
                cvRatio, same ? "module = per-plane" : "DIFFER");
    // Shows each row as soon as it is ready, even when stdout is a pipe; the 1000-point row takes
    // far longer than the others.
    std::fflush(stdout);
  }
  std::printf("x plane, x OpenCV: how many times faster the module is (time of the peer / time of the module).\n");
  return 0;
}
