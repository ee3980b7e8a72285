// On-demand benchmark of the line sieve (never a test): the work of one
// linewinnow call (image conversion, zero-filled outputs, the sieve) on the
// images written by images.py, on one thread. Cases run round-robin, best
// of --reps, so that load from elsewhere on the machine hits every case
// alike. Prints one line per case:
//   linewinnow <image> <size> <orientation> <work> <ms> <ns/px> threads=<n>
// Usage: linewinnow_bench IMAGE_DIR [--reps=N] [--size=S] [--compare=S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/line_sieve.h"

namespace {

using namespace winnow::linewinnow;

struct Case {
  std::string image, orientation, work;
  std::size_t size;
  const std::vector<double>* pixels;
  Orientation o;
  std::vector<Stage> stages;
  std::string kinds;
  int threads = 1;  // 0: as many as WINNOW_THREADS allows
  double best = std::numeric_limits<double>::infinity();
};

std::vector<double> load(const std::string& path, std::size_t n) {
  std::vector<double> v(n * n);
  std::ifstream f(path, std::ios::binary);
  if (!f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)))) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return v;
}

double runOnce(const Case& c) {
  const std::size_t n = c.size;
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<std::int32_t> image = readImage(c.pixels->data(), n * n);
  std::vector<std::vector<double>> arrays;
  std::vector<OutputRecord> records;
  for (char k : c.kinds) {
    arrays.emplace_back(k == 'g' ? 3 * (n * n + 1) : n * n, 0.0);
    records.push_back({k, arrays.back().data(), k == 'g' ? 3u : 0u, arrays.back().size()});
  }
  sieveLines(image.data(), n, n, c.stages, c.o, records, c.threads);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IMAGE_DIR [--reps=N] [--size=S] [--compare=S]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int reps = 5;
  std::size_t size = 2048, compare = 1024;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--reps=", 7) == 0) reps = std::atoi(argv[i] + 7);
    if (std::strncmp(argv[i], "--size=", 7) == 0) size = std::strtoul(argv[i] + 7, nullptr, 10);
    if (std::strncmp(argv[i], "--compare=", 10) == 0) compare = std::strtoul(argv[i] + 10, nullptr, 10);
  }
  const char* names[] = {"noise", "smooth", "photo"};
  std::vector<std::vector<double>> images, small;
  for (const char* name : names) images.push_back(load(dir + "/" + name + "_" + std::to_string(size) + ".f64", size));
  for (const char* name : names)
    small.push_back(load(dir + "/" + name + "_" + std::to_string(compare) + ".f64", compare));

  const auto big = static_cast<std::int32_t>(size);
  const std::vector<std::pair<std::string, Orientation>> orientations = {
      {"columns", {big, 0}}, {"diagonal[1,1]", {1, 1}}, {"staircase[3,2]", {3, 2}}};
  std::vector<Case> cases;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t block = cases.size();
    for (const auto& [oname, o] : orientations) {
      for (std::int32_t mesh : {10, 100, 2048})
        cases.push_back({names[i], oname, "mesh" + std::to_string(mesh), size, &images[i], o, {{mesh, 0, 0, 1}}, "l"});
      // A granulometry: twelve stages, meshes 1, 2, 4, ... 2048, each to its own band-pass output.
      Case g{names[i], oname, "granulometry12b", size, &images[i], o, {}, std::string(12, 'b')};
      for (std::int32_t k = 0; k < 12; ++k) g.stages.push_back({1 << k, 0, 0, k + 1});
      cases.push_back(g);
    }
    // The work of the skimage comparison: area openings of the columns, on
    // one thread and on as many as help.
    for (int threads : {1, 0})
      for (std::int32_t mesh : {10, 100, 1000})
        cases.push_back({names[i], "columns", "opening" + std::to_string(mesh), compare, &small[i],
                         {static_cast<std::int32_t>(compare), 0}, {{mesh, 0, 1, 1}}, "l", threads});
    Case all = cases[block + 2];  // columns, mesh 2048, on as many threads as help
    all.threads = 0;
    cases.push_back(all);
  }
  for (int r = 0; r < reps; ++r)
    for (Case& c : cases) c.best = std::min(c.best, runOnce(c));
  std::printf("# best of %d runs; ms for the whole call's work, ns per pixel; threads (0: as many as help)\n", reps);
  for (const Case& c : cases) {
    const double px = static_cast<double>(c.size) * static_cast<double>(c.size);
    std::printf("linewinnow %s %zu %s %s %.1f %.2f threads=%d\n", c.image.c_str(), c.size, c.orientation.c_str(),
                c.work.c_str(), c.best, c.best * 1e6 / px, c.threads);
  }
  return 0;
}
