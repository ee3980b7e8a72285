// SPDX-License-Identifier: BSD-3-Clause
// On-demand comparison of areawinnow32 (the module for 32-bit hosts) with
// areawinnow on the same work, through the host as a user calls them: one
// mesh (opening at 10, 100, 1000) and a 10-mesh 'm' granulometry, types 'l'
// and (at small meshes, within the smaller granule list) 'g', on full-range
// noise, smooth noise and an upscaled photograph at 1024 x 1024. The two
// modules run interleaved, best of five each, and the line per case is
//   areawinnow32-ratio <image> <meshes> <type> <ms areawinnow> <ms areawinnow32> <ratio>
// (ratio = areawinnow32 / areawinnow; below 1 is faster).
//
// Usage: areawinnow32_ratio [--photo=FILE.pgm] [--rounds=5]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "images.h"
#include "winnow/testhost.h"

using namespace winnow::testhost;
using namespace winnow::planar::bench;

namespace {

constexpr int kSide = 1024;

double millisecondsOf(Module& mod, const std::vector<const mxArray*>& in) {
  const auto t0 = std::chrono::steady_clock::now();
  CallResult r = mod.call(1, in);
  const auto t1 = std::chrono::steady_clock::now();
  if (r.failed) {
    std::fprintf(stderr, "%s failed: %s\n", mod.path().c_str(), r.error.c_str());
    return -1;
  }
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string photoFile;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--photo=", 8) == 0) photoFile = argv[i] + 8;
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
  }
  const char* env = std::getenv("WINNOW_MODULE_DIR");
  const std::string dir = env ? env : WINNOW_MODULE_DIR;
  Module aw("areawinnow", dir), aw32("areawinnow32", dir);
  struct Image {
    const char* name;
    std::vector<std::uint8_t> pixels;
  };
  // The benchmark's images (the same seeds).
  std::vector<Image> images = {{"noise", noiseImage(kSide, 1)}, {"smooth", smoothImage(kSide, 2)}};
  std::vector<double> grid;
  int gm = 0, gn = 0;
  if (!photoFile.empty() && readPgm(photoFile, grid, gm, gn)) images.push_back({"photo", upscale(grid, gm, gn, kSide)});
  struct Work {
    std::vector<double> meshes;
    const char* filters;
    const char* type;
    const char* label;
  };
  std::vector<double> granulometry;
  for (int i = 0; i < 10; ++i) granulometry.push_back(std::pow(2.0, i + 1));
  const std::vector<Work> work = {
      {{10}, "o", "l", "10"},     {{100}, "o", "l", "100"},
      {{1000}, "o", "l", "1000"}, {granulometry, "mmmmmmmmmm", "l", "g10(2..1024)"},
      {{10}, "m", "g", "10"},
  };
  std::printf("%-7s %-13s %-4s %10s %12s %7s\n", "image", "meshes", "type", "areawinnow", "areawinnow32", "ratio");
  for (const Image& im : images) {
    Array img = makeTyped<std::uint8_t>(mxUINT8_CLASS, kSide, kSide, im.pixels);
    for (const Work& w : work) {
      Array meshes = makeDouble(1, w.meshes.size(), w.meshes), filters = makeString(w.filters);
      std::vector<double> slotv(w.meshes.size(), 0.0);
      slotv.back() = 1;
      Array slots = makeDouble(1, slotv.size(), slotv), type = makeString(w.type);
      const std::vector<const mxArray*> in = {img.get(), meshes.get(), filters.get(), slots.get(), type.get()};
      double best[2] = {1e300, 1e300};
      for (int r = 0; r < rounds; ++r) {
        // Interleaved, the order alternating, so that both see the same machine.
        for (int k = 0; k < 2; ++k) {
          const int which = (r + k) % 2;
          const double ms = millisecondsOf(which == 0 ? aw : aw32, in);
          if (ms >= 0) best[which] = std::min(best[which], ms);
        }
      }
      std::printf("%-7s %-13s %-4s %10.1f %12.1f %7.3f\n", im.name, w.label, w.type, best[0], best[1],
                  best[1] / best[0]);
      std::printf("areawinnow32-ratio %s %s %s %.2f %.2f %.3f\n", im.name, w.label, w.type, best[0], best[1],
                  best[1] / best[0]);
    }
  }
  return 0;
}
