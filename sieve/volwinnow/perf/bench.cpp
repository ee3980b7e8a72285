// SPDX-License-Identifier: BSD-3-Clause
// volwinnow benchmark (on demand): the core on generated volumes, one mesh a
// call ('o', type 'l') and a 16-mesh granulometry in one call ('m', a 'b'
// output for every mesh, or only the last 'l'), for depth resolutions 1
// and 5. Prints one line a case:
//   volwinnow <volume> <size> R=<R> <case> <ms> <ns/voxel> <working bytes/voxel>
// (best of --repeat runs; working storage of the sieve, input and outputs
// excluded). --write=DIR also writes the volumes as raw bytes (S^3, element
// order) for the scikit-image comparison. WINNOW_BENCH_NO_FASTPATH=1 sends
// every call through the sieve proper (the one-sided fast path off), so
// that the sieve itself is measured.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "winnow/fastpath/volume_hook.h"
#include "winnow/volwinnow/volume_sieve.h"
#include "volumes.h"

using namespace winnow::volwinnow;

namespace {

// Keeps one vector per slot, made on the first request, so a case that asks for a single slot
// holds a single array of n_ doubles.
class Outputs final : public VolumeSink {
 public:
  explicit Outputs(std::size_t n) : n_(n) {}
  double* output(int slot) override {
    // Map nodes don't move, so a pointer handed out for one slot survives the insertion of others.
    // The assign clears whatever an earlier mesh left in the same slot.
    std::vector<double>& v = out_[slot];
    v.assign(n_, 0.0);
    return v.data();
  }

 private:
  std::size_t n_;
  std::map<int, std::vector<double>> out_;
};

// mesh, filter and slot run in parallel: the core reads entry i of each for mesh i, so they must
// have equal lengths.
struct Case {
  std::string name;
  std::vector<double> mesh;
  std::vector<Filter> filter;
  std::vector<std::int64_t> slot;
  OutputType type;
};

std::vector<Case> cases() {
  std::vector<Case> cs;
  for (int m : {10, 100, 1000, 10000}) {
    char name[16];
    std::snprintf(name, sizeof name, "o%d", m);
    cs.push_back({name, {static_cast<double>(m)}, {Filter::open}, {1}, OutputType::sieved});
  }
  Case gb{"g16b", {}, {}, {}, OutputType::bandPass}, gl{"g16l", {}, {}, {}, OutputType::sieved};
  for (int i = 0; i < 16; ++i) {
    // Exponents rise by a quarter: i = 1 gives 10^0.5 = 3.16, rounded to 3, and i = 3 gives
    // exactly 10.
    const double m = std::round(std::pow(10.0, 4.0 * (i + 1) / 16.0));  // 2 ... 10000, log-spaced
    gb.mesh.push_back(m);
    gl.mesh.push_back(m);
    gb.filter.push_back(Filter::both);
    gl.filter.push_back(Filter::both);
    gb.slot.push_back(i + 1);
    // Slot 0 asks for no output, so the first 15 meshes still sieve but write nothing.
    gl.slot.push_back(i == 15 ? 1 : 0);
  }
  cs.push_back(gb);
  cs.push_back(gl);
  return cs;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* off = std::getenv("WINNOW_BENCH_NO_FASTPATH"); off && std::strcmp(off, "1") == 0) {
    winnow::fastpath::volumeFastPath.enabled = false;
  }
  std::vector<int> sizes = {128, 256};
  std::vector<std::string> kinds = {"noise", "smooth", "blobs"};
  std::vector<int> resolutions = {1, 5};
  int repeat = 3;
  std::string write, only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto list = [&](const std::string& v) {
      std::vector<std::string> out;
      std::size_t p = 0;
      while (p <= v.size()) {
        const std::size_t q = v.find(',', p);
        out.push_back(v.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos) break;
        p = q + 1;
      }
      return out;
    };
    if (a.rfind("--sizes=", 0) == 0) {
      sizes.clear();
      for (auto& s : list(a.substr(8))) sizes.push_back(std::stoi(s));
    } else if (a.rfind("--volumes=", 0) == 0) {
      kinds = list(a.substr(10));
    } else if (a.rfind("--resolutions=", 0) == 0) {
      resolutions.clear();
      for (auto& s : list(a.substr(14))) resolutions.push_back(std::stoi(s));
    } else if (a.rfind("--repeat=", 0) == 0) {
      repeat = std::stoi(a.substr(9));
    } else if (a.rfind("--write=", 0) == 0) {
      write = a.substr(8);
    } else if (a.rfind("--cases=", 0) == 0) {
      only = ",";
      only.append(a.substr(8)).append(",");
    } else {
      std::fprintf(stderr,
                   "usage: %s [--sizes=128,256] [--volumes=noise,smooth,blobs] [--resolutions=1,5] "
                   "[--cases=o10,...,g16b,g16l] [--repeat=3] [--write=DIR]\n",
                   argv[0]);
      return 2;
    }
  }
  std::printf("# volume size R case ms ns/voxel working-bytes/voxel\n");
  for (int S : sizes) {
    for (const std::string& kind : kinds) {
      const std::vector<std::uint8_t> vol = volbench::makeVolume(kind, S);
      const std::size_t n = vol.size();
      if (!write.empty()) {
        std::ofstream(write + "/" + kind + "_" + std::to_string(S) + ".raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(vol.data()), static_cast<std::streamsize>(n));
      }
      for (int R : resolutions) {
        for (const Case& c : cases()) {
          std::string key = ",";
          key.append(c.name).append(",");
          if (!only.empty() && only.find(key) == std::string::npos) continue;
          VolumeParams p;
          p.rows = p.cols = p.slices = S;
          p.depthWeight = R - 1;
          p.mesh = c.mesh;
          p.filter = c.filter;
          p.slot = c.slot;
          p.type = c.type;
          double best = 1e300;
          std::size_t peak = 0;
          for (int k = 0; k < repeat; ++k) {
            Outputs out(n);
            resetWorkingPeak();
            const auto t0 = std::chrono::steady_clock::now();
            runVolumeSieve(vol.data(), p, out);
            const auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
            peak = std::max(peak, workingPeakBytes());
          }
          std::printf("volwinnow %s %d R=%d %s %.1f %.1f %.1f\n", kind.c_str(), S, R, c.name.c_str(), best,
                      best * 1e6 / static_cast<double>(n), static_cast<double>(peak) / static_cast<double>(n));
          std::fflush(stdout);
        }
      }
    }
  }
  return 0;
}
