// SPDX-License-Identifier: BSD-3-Clause
// Times facetbend through our host on prepared cases (written by
// bench_facetbend.py): each case directory holds image.raw (interleaved RGB),
// in.raw and out.raw (float32 pairs) and size.txt ("W H"). Prints the first
// call of the process (set-up of the target included) and, per case, the
// best mean time per call over several batches.
// Usage: facetbend_bench ROUNDS CASE_DIR...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "winnow/testhost.h"

using namespace winnow::testhost;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<char> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Case {
  std::string name;
  Array image, in, out;
};

Case load(const std::string& dir) {
  std::size_t w = 0, h = 0;
  std::ifstream(dir + "/size.txt") >> w >> h;
  Case c;
  c.name = dir.substr(dir.find_last_of('/') + 1);
  c.image = makeNumeric(mxUINT8_CLASS, {w, h, 3});
  const auto pixels = slurp(dir + "/image.raw");
  std::copy(pixels.begin(), pixels.end(), static_cast<char*>(mxGetData(c.image.get())));
  for (auto [file, array] : {std::pair{"/in.raw", &c.in}, std::pair{"/out.raw", &c.out}}) {
    const auto v = slurp(dir + file);
    *array = makeNumeric(mxSINGLE_CLASS, {2, v.size() / 8});
    std::copy(v.begin(), v.end(), static_cast<char*>(mxGetData(array->get())));
  }
  return c;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: facetbend_bench ROUNDS CASE_DIR...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Case> cases;
  for (int i = 2; i < argc; ++i) cases.push_back(load(argv[i]));
  Module mod("facetbend");
  const auto t0 = Clock::now();
  CallResult first = mod.call(1, {cases[0].image.get(), cases[0].in.get(), cases[0].out.get()});
  const double firstMs = ms(Clock::now() - t0);
  if (first.failed) {
    std::fprintf(stderr, "facetbend failed: %s\n", first.error.c_str());
    return 1;
  }
  std::printf("first %.3f\n", firstMs);
  for (const Case& c : cases) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
      int calls = 0;
      const auto start = Clock::now();
      do {
        CallResult res = mod.call(1, {c.image.get(), c.in.get(), c.out.get()});
        if (res.failed) return 1;
        ++calls;
      } while (ms(Clock::now() - start) < 300.0);
      best = std::min(best, ms(Clock::now() - start) / calls);
    }
    std::printf("case %s %.3f\n", c.name.c_str(), best);
  }
  return 0;
}
