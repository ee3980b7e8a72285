// SPDX-License-Identifier: BSD-3-Clause
// On-demand benchmark of the line sieve (never a test): the work of one
// linewinnow call (image conversion, zero-filled outputs, the sieve) on the
// images written by images.py, on one thread. Cases run round-robin, best
// of --reps, so that load from elsewhere on the machine hits every case
// alike. Prints one line per case:
//   linewinnow <image> <size> <orientation> <work> <ms> <ns/px> threads=<n>
// then the tall, narrow images (10^6 x 2, 10^5 x 1, 30000 x 20 of random
// whole numbers 0 to 9, mesh 5) in every orientation on one thread and on
// as many as help, side by side:
//   linewinnow-tall <M>x<N> <orientation> <ms one thread> <ms threads> <ratio>
// Usage: linewinnow_bench IMAGE_DIR [--reps=N] [--size=S] [--compare=S] [--tall-only]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "winnow/linewinnow/line_sieve.h"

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
  std::size_t cols = 0;  // columns; 0: size x size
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
  const std::size_t M = c.size, N = c.cols ? c.cols : c.size;
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<std::int32_t> image = readImage(c.pixels->data(), M * N);
  std::vector<std::vector<double>> arrays;
  std::vector<OutputRecord> records;
  for (char k : c.kinds) {
    arrays.emplace_back(k == 'g' ? 3 * (M * N + 1) : M * N, 0.0);
    records.push_back({k, arrays.back().data(), k == 'g' ? 3u : 0u, arrays.back().size()});
  }
  sieveLines(image.data(), M, N, c.stages, c.o, records, c.threads);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IMAGE_DIR [--reps=N] [--size=S] [--compare=S] [--tall-only]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int reps = 5;
  std::size_t size = 2048, compare = 1024;
  bool tallOnly = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--reps=", 7) == 0) reps = std::atoi(argv[i] + 7);
    if (std::strncmp(argv[i], "--size=", 7) == 0) size = std::strtoul(argv[i] + 7, nullptr, 10);
    if (std::strncmp(argv[i], "--compare=", 10) == 0) compare = std::strtoul(argv[i] + 10, nullptr, 10);
    if (std::strcmp(argv[i], "--tall-only") == 0) tallOnly = true;
  }
  const char* names[] = {"noise", "smooth", "photo"};
  std::vector<std::vector<double>> images, small;
  for (const char* name : names) images.push_back(load(dir + "/" + name + "_" + std::to_string(size) + ".f64", size));
  for (const char* name : names)
    small.push_back(load(dir + "/" + name + "_" + std::to_string(compare) + ".f64", compare));

  const auto big = static_cast<std::int32_t>(size);
  // clang-format off
  const std::vector<std::pair<std::string, Orientation>> orientations = {
      {"columns", {big, 0}}, {"diagonal[1,1]", {1, 1}}, {"staircase[3,2]", {3, 2}}};
  // clang-format on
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
        cases.push_back({names[i],
                         "columns",
                         "opening" + std::to_string(mesh),
                         compare,
                         &small[i],
                         {static_cast<std::int32_t>(compare), 0},
                         {{mesh, 0, 1, 1}},
                         "l",
                         threads});
    Case all = cases[block + 2];  // columns, mesh 2048, on as many threads as help
    all.threads = 0;
    cases.push_back(all);
  }
  if (tallOnly) cases.clear();
  // Tall, narrow images: lines across them are short and many.
  struct Tall {
    std::size_t M, N;
  };
  const std::vector<Tall> talls = {{1000000, 2}, {100000, 1}, {30000, 20}};
  std::vector<std::vector<double>> tallImages;
  std::mt19937 rng(7);
  for (const Tall& t : talls) {
    std::vector<double> v(t.M * t.N);
    for (double& x : v) x = static_cast<double>(rng() % 10);
    tallImages.push_back(std::move(v));
  }
  const std::size_t firstTall = cases.size();
  for (std::size_t i = 0; i < talls.size(); ++i) {
    const auto M = static_cast<std::int32_t>(talls[i].M);
    // clang-format off
    const std::vector<std::pair<std::string, Orientation>> tallOrientations = {
        {"columns", {M, 0}}, {"diagonal[1,1]", {1, 1}}, {"staircase[3,2]", {3, 2}}, {"rows[1,0]", {1, 0}}};
    // clang-format on
    for (const auto& [oname, o] : tallOrientations)
      for (int threads : {1, 0}) {
        Case c{"random10", oname, "mesh5", talls[i].M, &tallImages[i], o, {{5, 0, 0, 1}}, "l", threads};
        c.cols = talls[i].N;
        cases.push_back(c);
      }
  }
  for (int r = 0; r < reps; ++r)
    for (Case& c : cases) c.best = std::min(c.best, runOnce(c));
  std::printf("# best of %d runs; ms for the whole call's work, ns per pixel; threads (0: as many as help)\n", reps);
  for (std::size_t i = 0; i < firstTall; ++i) {
    const Case& c = cases[i];
    const double px = static_cast<double>(c.size) * static_cast<double>(c.size);
    std::printf("linewinnow %s %zu %s %s %.1f %.2f threads=%d\n", c.image.c_str(), c.size, c.orientation.c_str(),
                c.work.c_str(), c.best, c.best * 1e6 / px, c.threads);
  }
  std::printf("# tall, narrow images: ms on one thread, on as many as help, and their ratio\n");
  for (std::size_t i = firstTall; i + 1 < cases.size(); i += 2) {
    const Case& one = cases[i];
    const Case& many = cases[i + 1];
    std::printf("linewinnow-tall %zux%zu %s %.2f %.2f %.2f\n", one.size, one.cols, one.orientation.c_str(), one.best,
                many.best, many.best / one.best);
  }
  return 0;
}
