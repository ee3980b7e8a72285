// SPDX-License-Identifier: BSD-3-Clause
// The volume fast path side by side with a plain union-find opening by
// weighted volume (the peer) and with the volume sieve it stands in for,
// on the same work in one run: rounds interleaved, best of several. One
// line per case:
//   fastpath-volume <case> <decision> uf=<ms> fast=<ms> sieve=<ms> fast/uf=<r> fast/sieve=<r>
// (the decision a caller gets; "fast" the fast path taken wherever it is
// exact, also where it would hand the call back as faster sieved)
// Usage: bench_fastpath_volume [--rounds=N] [--sizes=128,256] [--only=TEXT]
// (--only: the cases whose name holds TEXT)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../volwinnow/perf/volumes.h"
#include "uf_opening.h"
#include "winnow/fastpath/volume_hook.h"
#include "winnow/volwinnow/volume_sieve.h"

namespace {

using namespace winnow;

class VolumeOut final : public volwinnow::VolumeSink {
 public:
  explicit VolumeOut(std::size_t n) : n_(n) {}
  double* output(int slot) override {
    std::vector<double>& v = volumes[slot];
    v.assign(n_, 0.0);
    return v.data();
  }
  std::map<int, std::vector<double>> volumes;

 private:
  std::size_t n_;
};

struct Case {
  std::string kind;
  int size;
  int R;  // depth resolution
  char filter;
  std::vector<double> mesh;  // one output step each
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  int rounds = 3;
  std::vector<int> sizes = {128, 256};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rounds=", 0) == 0) rounds = std::stoi(a.substr(9));
    if (a.rfind("--only=", 0) == 0) only = a.substr(7);
    if (a.rfind("--sizes=", 0) == 0) {
      sizes.clear();
      std::stringstream list(a.substr(8));
      for (std::string s; std::getline(list, s, ',');) sizes.push_back(std::stoi(s));
    }
  }
  std::vector<Case> cases;
  for (const int S : sizes) {
    for (const char* kind : {"noise", "smooth", "blobs"}) {
      cases.push_back({kind, S, 1, 'o', {100}});
      cases.push_back({kind, S, 1, 'o', {2000}});
      if (std::string(kind) == "blobs") continue;
      cases.push_back({kind, S, 1, 'c', {100}});
      cases.push_back({kind, S, 3, 'o', {100}});
      if (S <= 128) cases.push_back({kind, S, 1, 'o', {10, 100, 1000}});
    }
  }
  std::printf("volume fast path benchmark, best of %d interleaved rounds; the sieve and the union-find on one thread\n",
              rounds);
  std::map<std::string, std::vector<std::uint8_t>> made;
  for (const int stripes : {1, 0}) {  // the fast path on one thread, then on the default threads
    for (const Case& c : cases) {
      std::ostringstream label;
      label << c.kind << " " << c.size << "^3 R=" << c.R << (stripes == 1 ? " 1-thread " : " threads ") << c.filter;
      for (std::size_t i = 0; i < c.mesh.size(); ++i) label << (i ? "," : "") << c.mesh[i];
      const std::string name = label.str();
      if (name.find(only) == std::string::npos) continue;
      const std::string key = c.kind + std::to_string(c.size);
      if (!made.count(key)) made[key] = volbench::makeVolume(c.kind, c.size);
      const std::vector<std::uint8_t>& v = made[key];
      const std::size_t n = v.size();
      volwinnow::VolumeParams p;
      p.rows = p.cols = p.slices = c.size;
      p.depthWeight = c.R - 1;
      p.mesh = c.mesh;
      p.filter.assign(c.mesh.size(), c.filter == 'c' ? sieve::Filter::close : sieve::Filter::open);
      for (std::size_t i = 0; i < c.mesh.size(); ++i) p.slot.push_back(static_cast<std::int64_t>(i + 1));
      // The decision as a caller gets it; the timed runs take the fast path
      // wherever it is exact.
      fastpath::Decision decision = fastpath::Decision::notOneSided, forced = decision;
      {
        VolumeOut probe(n);
        fastpath::volumeFastPath = {true, false, &decision, stripes};
        volwinnow::runVolumeSieve(v.data(), p, probe);
        fastpath::volumeFastPath = {};
      }
      double best[3] = {1e300, 1e300, 1e300};
      std::vector<std::uint8_t> mirrored(v);
      for (auto& x : mirrored) x = static_cast<std::uint8_t>(255 - x);
      std::map<int, std::vector<double>> peer;
      std::vector<std::uint8_t> opened(n);
      VolumeOut fastOut(n), sieveOut(n);
      for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < c.mesh.size(); ++i) {
          const auto lambda = static_cast<std::int32_t>(c.mesh[i]) + 1;
          fastpath::bench::ufVolumeOpening(c.filter == 'c' ? mirrored.data() : v.data(), c.size, c.size, c.size,
                                           c.R - 1, lambda, opened.data());
          std::vector<double>& out = peer[static_cast<int>(i + 1)];
          out.resize(n);
          for (std::size_t e = 0; e < n; ++e) out[e] = c.filter == 'c' ? 255 - opened[e] : opened[e];
        }
        best[0] = std::min(best[0], msSince(t0));
        fastpath::volumeFastPath = {true, true, &forced, stripes};
        t0 = std::chrono::steady_clock::now();
        volwinnow::runVolumeSieve(v.data(), p, fastOut);
        best[1] = std::min(best[1], msSince(t0));
        fastpath::volumeFastPath = {false, false, nullptr};
        t0 = std::chrono::steady_clock::now();
        volwinnow::runVolumeSieve(v.data(), p, sieveOut);
        best[2] = std::min(best[2], msSince(t0));
        fastpath::volumeFastPath = {};
      }
      std::printf("fastpath-volume %-26s %-26s uf=%8.1f fast=%8.1f sieve=%8.1f fast/uf=%5.2f fast/sieve=%5.2f%s%s%s\n",
                  name.c_str(), fastpath::nameOf(decision), best[0], best[1], best[2], best[1] / best[0],
                  best[1] / best[2], forced == fastpath::Decision::taken ? "" : " (fast path refused)",
                  fastOut.volumes == sieveOut.volumes ? "" : " (DIFFERS FROM THE SIEVE)",
                  fastOut.volumes == peer ? " =uf" : " !=uf");
      std::fflush(stdout);
    }
  }
  return 0;
}
