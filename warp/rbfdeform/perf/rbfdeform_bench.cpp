// SPDX-License-Identifier: BSD-3-Clause
// Cost of the deformation: n x k kernel evaluations (one sqrt, one exp each).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "winnow/rbfdeform/deform.h"

// Times deform on n random points with k vertices, both taken from the benchmark arguments, with a
// fixed seed so that repeated runs work on the same data.
static void BM_Deform(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::size_t k = static_cast<std::size_t>(state.range(1));
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> u(0, 100);
  std::vector<double> X(n * 3), C(k * 3), D(n * 3);
  for (double& x : X) x = u(gen);
  for (double& c : C) c = u(gen) / 100;
  std::vector<std::size_t> v(k);
  // Integer division keeps the last vertex in range: for k = 256 the step is 390 and the last row
  // 99450.
  for (std::size_t j = 0; j < k; ++j) v[j] = j * (n / k);
  for (auto _ : state) {
    // deform adds to D, so each pass must start from zeros; the fill is timed too.
    std::fill(D.begin(), D.end(), 0.0);
    winnow::rbfdeform::deform(X.data(), n, v, C.data(), 10.0, D.data());
    benchmark::DoNotOptimize(D.data());
  }
  state.counters["ns/kernel"] = benchmark::Counter(
      static_cast<double>(n * k), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Deform)->Args({100000, 16})->Args({100000, 256})->Unit(benchmark::kMillisecond);
