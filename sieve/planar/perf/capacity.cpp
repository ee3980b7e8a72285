// SPDX-License-Identifier: BSD-3-Clause
// On-demand probe of the fixed capacities of the planar sieve on realistic
// inputs: which calls end with "Out of space for list of adjacent regions"
// or "Out of space for list of granules", and where the limits lie.
// Usage: areawinnow_capacity [--photo=FILE.pgm]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "images.h"
#include "winnow/core.h"
#include "winnow/planar/planar_sieve.h"

namespace {

using winnow::planar::bench::upscale;

using namespace winnow::planar;

// Lends the sieve zeroed buffers to write its images into and keeps nothing of the results but a
// size. The sink owns the buffers, so a pointer it hands out holds only until the next request for
// the same kind of image.
class NullSink final : public OutputSink {
 public:
  std::uint8_t* sievedImage(int, std::int32_t r, std::int32_t c) override {
    image_.assign(static_cast<std::size_t>(r) * c, 0);
    return image_.data();
  }
  std::int16_t* differenceImage(int, std::int32_t r, std::int32_t c) override {
    diff_.assign(static_cast<std::size_t>(r) * c, 0);
    return diff_.data();
  }
  void granules(int, const GranuleView& g) override { granuleInts = g.size; }
  void regionState(int, const RegionStateView&) override {}
  std::size_t granuleInts = 0;

 private:
  std::vector<std::uint8_t> image_;
  std::vector<std::int16_t> diff_;
};

// "ok" or the error message of one call.
std::string run(const std::vector<std::uint8_t>& img, int M, int N, std::vector<std::int32_t> meshes, char filter,
                char type, int conn = 4, std::size_t* granuleInts = nullptr) {
  SieveParams p;
  p.rows = M;
  p.cols = N;
  p.mesh.assign(meshes.begin(), meshes.end());
  p.filter.assign(meshes.size(), static_cast<Filter>(filter));
  p.slot.assign(meshes.size(), 0);
  // Only the last step asks for output; the steps before it still sieve but deliver nothing. The
  // list of meshes must not be empty. With a single mesh this is also the first slot, which for
  // type 'g' turns the single-pixel pre-pass off.
  p.slot.back() = 1;
  p.type = static_cast<OutputType>(type);
  p.connectivity = conn;
  NullSink sink;
  try {
    runPlanarSieve(img, p, sink);
  } catch (const winnow::Error& e) {
    return e.what();
  }
  // Reached only on success: after an error the caller's count keeps its initial value, so callers
  // start it at 0.
  if (granuleInts) *granuleInts = sink.granuleInts;
  return "ok";
}

// count 2 x 2 blobs of 50 on a background of 100, none touching another.
std::vector<std::uint8_t> blobs(int n, int count, bool grid, unsigned seed) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(n) * n, 100);
  std::mt19937 rng(seed);
  // Leaves room for the clearance test, which reads from one before the blob to two after its
  // corner: at n - 3 the last index read is n - 1.
  std::uniform_int_distribution<int> pos(1, n - 3);
  int placed = 0, tries = 0;
  const int pitch = 4;
  // The bound on tries ends a random search that finds no more room, so fewer than count blobs may
  // come back.
  for (int k = 0; placed < count && tries < 50 * count; ++k, ++tries) {
    int r, c;
    if (grid) {
      const int per = (n - 2) / pitch;
      if (k >= per * per) break;
      // With n = 2048 the column adds a multiple of 1024 to a blob's root index, so its bucket in
      // the adjacent-region set depends on r alone. Here r & 3 is always 1, so the grid fills only
      // 4 of the 16 buckets, while random rows reach them all.
      r = 1 + pitch * (k % per);
      c = 1 + pitch * (k / per);
    } else {
      r = pos(rng);
      c = pos(rng);
      bool clear = true;
      // The window takes in the corners too, so blobs stay apart under connectivity 8 as well.
      for (int dc = -1; dc <= 2 && clear; ++dc)
        for (int dr = -1; dr <= 2 && clear; ++dr)
          if (img[(r + dr) + static_cast<std::size_t>(n) * (c + dc)] != 100) clear = false;
      if (!clear) continue;
    }
    for (int dc = 0; dc < 2; ++dc)
      for (int dr = 0; dr < 2; ++dr) img[(r + dr) + static_cast<std::size_t>(n) * (c + dc)] = 50;
    ++placed;
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  std::string photo;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--photo=", 8) == 0) photo = argv[i] + 8;

  const int n = 2048;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images;
  {
    std::mt19937 rng(1);
    std::vector<std::uint8_t> noise(static_cast<std::size_t>(n) * n);
    for (auto& p : noise) p = static_cast<std::uint8_t>(rng() & 0xFF);
    images.emplace_back("noise", std::move(noise));
    std::vector<double> g(64 * 64);
    // Continues the generator that made the noise, so changing the number of draws above changes
    // this image too.
    for (auto& v : g) v = static_cast<double>(rng() % 256);
    images.emplace_back("smooth", upscale(g, 64, 64, n));
  }
  std::vector<double> grid;
  int gm = 0, gn = 0;
  if (!photo.empty() && winnow::planar::bench::readPgm(photo, grid, gm, gn)) {
    images.emplace_back("photo", upscale(grid, gm, gn, n));
  }

  std::printf("# 2048 x 2048 images, every mesh of a call up to the largest\n");
  // The last mesh is one below the pixel count, the largest region area the schedule still merges.
  const std::vector<std::int32_t> meshes = {10, 100, 1000, 10000, 100000, 1000000, n * n - 1};
  for (const auto& [name, img] : images) {
    for (char filter : {'m', 'o', 'c'}) {
      for (int conn : {4, 8}) {
        std::printf("capacity %s %c conn%d meshes..%d type l: %s\n", name.c_str(), filter, conn, meshes.back(),
                    run(img, n, n, meshes, filter, 'l', conn).c_str());
      }
    }
    // The smallest single mesh at which a one-sided sieve (or 'm' with
    // connectivity 8) runs out of the adjacent-region set.
    for (auto [filter, conn] : {std::pair{'o', 4}, std::pair{'c', 4}, std::pair{'m', 8}}) {
      std::int32_t first = 0;
      for (std::int32_t m : {1000, 3000, 10000, 30000, 100000, 300000, 1000000}) {
        // Any error counts as a failure here, whatever its message.
        if (run(img, n, n, {m}, filter, 'l', conn) != "ok") {
          first = m;
          break;
        }
      }
      std::printf("capacity %s %c conn%d: smallest failing mesh of 1e3,3e3,...,1e6: %s\n", name.c_str(), filter, conn,
                  first ? std::to_string(first).c_str() : "none");
    }
    for (std::int32_t m : {100, 1000, 10000, 100000}) {
      std::size_t ints = 0;
      const std::string r = run(img, n, n, {m}, 'm', 'g', 4, &ints);
      std::printf("capacity %s m mesh %d type g (one step, no pre-pass): %s, %.2f ints/px of 80\n", name.c_str(), m,
                  r.c_str(), static_cast<double>(ints) / (static_cast<double>(n) * n));
    }
  }

  std::printf("# 2 x 2 blobs of 50 on a 2048 x 2048 background of 100, mesh 0\n");
  for (bool grid : {false, true}) {
    for (int count : {4000, 8000, 16000, 24000, 32000, 48000, 64000, 128000, 200000}) {
      // The seed is the same for every count, so a larger random image contains the blobs of the
      // smaller ones. At mesh 0 nothing is merged: the limit is met in the scan for extrema, where
      // the background has every blob as a neighbour.
      const auto img = blobs(n, count, grid, 7);
      std::printf("capacity blobs %s %d: %s\n", grid ? "grid(pitch 4)" : "random", count,
                  run(img, n, n, {0}, 'm', 'l').c_str());
    }
  }

  std::printf("# ramps, type g, filter c, one step at mesh = pixels (no pre-pass)\n");
  int longest = 0;
  // Each merge lists all members of the growing minimum again, so the list grows with the square
  // of the length: 4 pixels of values 0, 85, 170, 255 give granules of 1, 2 and 3 members, 6 in
  // all, plus their headers.
  for (int len = 2; len <= 400; ++len) {
    std::vector<std::uint8_t> ramp(len);
    for (int i = 0; i < len; ++i) ramp[i] = static_cast<std::uint8_t>(i * 255 / (len - 1));
    // The loop goes on after a failure, so this ends as the longest length that fits, even if a
    // shorter one did not.
    if (run(ramp, 1, len, {len}, 'c', 'g') == "ok") longest = len;
  }
  std::printf("capacity ramp 1xN: longest N that fits the granule list: %d\n", longest);
  for (int side : {16, 32, 64, 128, 256}) {
    std::vector<std::uint8_t> img(static_cast<std::size_t>(side) * side);
    // Values rise from 0 at the first corner to 255 at the opposite one, where r + c is 2 * side -
    // 2.
    for (int c = 0; c < side; ++c)
      for (int r = 0; r < side; ++r)
        img[r + static_cast<std::size_t>(side) * c] = static_cast<std::uint8_t>((r + c) * 255 / (2 * side - 2));
    std::size_t ints = 0;
    const std::string res = run(img, side, side, {side * side}, 'c', 'g', 4, &ints);
    std::printf("capacity diagonal ramp %dx%d type g c: %s (%.1f ints/px)\n", side, side, res.c_str(),
                static_cast<double>(ints) / (side * side));
  }
  // Running out of space is a finding of the probe and does not change the exit status.
  return 0;
}
