// SPDX-License-Identifier: BSD-3-Clause
// The one-sided fast path side by side with a plain union-find area opening
// (the peer) and with the sieve it stands in for, on the same work in one
// run: rounds interleaved, best of several. One line per case and thread
// setting:
//   fastpath <case> <threads> <decision> uf=<ms> fast=<ms> sieve=<ms> fast/uf=<r> fast/sieve=<r>
// Usage: bench_fastpath [--photo=PGM] [--rounds=N] [--size=N] [--only=TEXT]
// (--only: the cases whose name holds TEXT)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../planar/perf/images.h"
#include "uf_opening.h"
#include "winnow/planar/planar_sieve.h"

namespace {

using namespace winnow;
using planar::OutputSink;
using planar::SieveParams;

// Keeps the sieved images so that they can be compared after the timing; granules and region
// states are dropped. A sink is reused over all rounds of a case, so it ends up holding the last
// round's images.
class ImageSink final : public OutputSink {
 public:
  std::vector<std::vector<std::uint8_t>> images;
  std::uint8_t* sievedImage(int slot, std::int32_t rows, std::int32_t cols) override {
    // Slots count from 1, so slot 1 lives at index 0. Growing the outer vector moves the inner
    // ones, which leaves pixel pointers handed out earlier valid.
    if (images.size() < static_cast<std::size_t>(slot)) images.resize(static_cast<std::size_t>(slot));
    images[static_cast<std::size_t>(slot - 1)].assign(static_cast<std::size_t>(rows) * cols, 0);
    return images[static_cast<std::size_t>(slot - 1)].data();
  }
  // Difference images take no part in the comparison, so all slots share one buffer.
  std::int16_t* differenceImage(int, std::int32_t rows, std::int32_t cols) override {
    diff.assign(static_cast<std::size_t>(rows) * cols, 0);
    return diff.data();
  }
  void granules(int, const planar::GranuleView&) override {}
  void regionState(int, const planar::RegionStateView&) override {}
  std::vector<std::int16_t> diff;
};

// The image is borrowed from a vector in main, which must outlive the case; n is the side of the
// square image.
struct Case {
  std::string name;
  const std::vector<std::uint8_t>* image;
  int n;
  int conn;
  char filter;
  std::vector<std::int32_t> mesh;  // one output step each
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string photo, only;
  int rounds = 5, n = 2048;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // rfind from position 0 can match only at the start, which makes it a prefix test. Arguments
    // that match no prefix are passed over.
    if (a.rfind("--photo=", 0) == 0) photo = a.substr(8);
    if (a.rfind("--rounds=", 0) == 0) rounds = std::stoi(a.substr(9));
    if (a.rfind("--size=", 0) == 0) n = std::stoi(a.substr(7));
    if (a.rfind("--only=", 0) == 0) only = a.substr(7);
  }
  const auto noise = planar::bench::noiseImage(n, 1);
  const auto smooth = planar::bench::smoothImage(n, 2);
  std::vector<std::uint8_t> fourLevels = smooth;
  // Integer division leaves the levels 0, 64, 128 and 192; 200, for example, becomes 192.
  for (auto& v : fourLevels) v = static_cast<std::uint8_t>(v / 64 * 64);
  std::vector<std::uint8_t> camera;
  {
    std::vector<double> g;
    int gm = 0, gn = 0;
    // Without a readable photo camera stays empty, and its two cases are not added.
    if (!photo.empty() && planar::bench::readPgm(photo, g, gm, gn)) camera = planar::bench::upscale(g, gm, gn, n);
  }
  // clang-format off
  std::vector<Case> cases = {
      {"noise o128 4c", &noise, n, 4, 'o', {128}},
      {"smooth o128 4c", &smooth, n, 4, 'o', {128}},
      {"noise c128 4c", &noise, n, 4, 'c', {128}},
      {"smooth c128 4c", &smooth, n, 4, 'c', {128}},
      {"noise o10,100,500 4c", &noise, n, 4, 'o', {10, 100, 500}},
      {"noise o10,100,1000 4c", &noise, n, 4, 'o', {10, 100, 1000}},
      {"noise o128 8c", &noise, n, 8, 'o', {128}},
      {"smooth o128 8c", &smooth, n, 8, 'o', {128}},
      {"4-level o128 4c", &fourLevels, n, 4, 'o', {128}},
  };
  // clang-format on
  if (!camera.empty()) {
    cases.push_back({"camera o128 4c", &camera, n, 4, 'o', {128}});
    cases.push_back({"camera o128 8c", &camera, n, 8, 'o', {128}});
  }
  std::printf("fast path benchmark, %dx%d, best of %d interleaved rounds\n", n, n, rounds);
  // The setting 0 is printed as "default"; the peer does not depend on it.
  for (const int threads : {1, 0}) {
    for (const Case& c : cases) {
      // An empty filter text is found in every name, so without --only every case runs.
      if (c.name.find(only) == std::string::npos) continue;
      SieveParams s;
      s.rows = s.cols = c.n;
      s.mesh.assign(c.mesh.begin(), c.mesh.end());
      s.filter.assign(c.mesh.size(), *sieve::filterOf(static_cast<char32_t>(c.filter)));
      // One slot per step: meshes 10, 100, 500 fill slots 1, 2, 3, so the sink's images line up
      // with peer by index.
      for (std::size_t i = 0; i < c.mesh.size(); ++i) s.slot.push_back(static_cast<std::int32_t>(i + 1));
      s.connectivity = c.conn;
      s.maxThreads = threads;
      fastpath::Decision decision = fastpath::Decision::notOneSided;
      s.fastPathDecision = &decision;
      SieveParams off = s;
      off.oneSidedFastPath = false;
      // The copy also took the pointer to decision; clearing it keeps the printed decision that of
      // the fast run.
      off.fastPathDecision = nullptr;
      double best[3] = {1e300, 1e300, 1e300};
      std::vector<std::vector<std::uint8_t>> peer(c.mesh.size());
      ImageSink fastOut, sieveOut;
      // The peer starts again from the input for each mesh, while the sieve gets all meshes in one
      // call.
      const auto peerRun = [&] {
        for (std::size_t i = 0; i < c.mesh.size(); ++i) {
          peer[i].resize(c.image->size());
          if (c.filter == 'o') {
            // The peer keeps components whose area reaches lambda, so mesh 128 is passed as 129 to
            // remove areas up to and including 128.
            fastpath::bench::ufAreaOpening(c.image->data(), c.n, c.n, c.conn == 8, c.mesh[i] + 1, peer[i].data());
          } else {
            fastpath::bench::ufAreaClosing(c.image->data(), c.n, c.n, c.conn == 8, c.mesh[i] + 1, peer[i].data());
          }
        }
      };
      // The order peer, fast path, sieve is also that of best and of the printed columns.
      const std::function<void()> runs[3] = {peerRun, [&] { planar::runPlanarSieve(*c.image, s, fastOut); },
                                             [&] { planar::runPlanarSieve(*c.image, off, sieveOut); }};
      // Each round starts with another of the three, so that what one run
      // leaves behind (memory the allocator keeps, warm caches) favours none.
      for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 3; ++k) {
          // Round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1.
          const int which = (r + k) % 3;
          const auto t0 = std::chrono::steady_clock::now();
          runs[which]();
          // The minimum is kept because interruptions can only lengthen a run.
          best[which] = std::min(best[which], msSince(t0));
        }
      }
      // Compared outside the timed part; the number of images must match as well as their pixels.
      const bool sameAsSieve = fastOut.images == sieveOut.images;
      const bool sameAsPeer = fastOut.images == peer;
      // A ratio below 1 means that the fast path was the quicker one.
      std::printf(
          "fastpath %-22s threads=%-7s %-24s uf=%8.1f fast=%8.1f sieve=%8.1f fast/uf=%5.2f fast/sieve=%5.2f%s%s\n",
          c.name.c_str(), threads == 1 ? "1" : "default", fastpath::nameOf(decision), best[0], best[1], best[2],
          best[1] / best[0], best[1] / best[2], sameAsSieve ? "" : " (DIFFERS FROM THE SIEVE)",
          sameAsPeer ? " =uf" : " !=uf");
      // Flushed so that each result shows up as its case ends, even through a pipe.
      std::fflush(stdout);
    }
  }
  // Differing images do not change the exit status; they show only in the printed lines.
  return 0;
}
