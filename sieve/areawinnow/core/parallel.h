// Splits a loop over [0, n) into contiguous ranges run on a few threads.
// Only for work that reads shared data and writes disjoint ranges; the
// callee must not throw. With one range (small n, one processor, or when no
// thread can be started) everything runs on the calling thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace winnow::sieve {

template <class Fn>
void parallelRanges(std::int64_t n, std::int64_t minRange, Fn&& fn) {
  constexpr std::int64_t kMaxThreads = 8;
  const std::int64_t cores = std::max<std::int64_t>(1, std::thread::hardware_concurrency());
  const std::int64_t parts = std::clamp<std::int64_t>(n / std::max<std::int64_t>(minRange, 1), 1,
                                                      std::min(cores, kMaxThreads));
  if (parts == 1) {
    fn(std::int64_t{0}, n);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(parts - 1));
  for (std::int64_t k = 1; k < parts; ++k) {
    const std::int64_t lo = n * k / parts, hi = n * (k + 1) / parts;
    try {
      threads.emplace_back([&fn, lo, hi] { fn(lo, hi); });
    } catch (const std::system_error&) {
      fn(lo, hi);  // no thread to be had: run this range here
    }
  }
  fn(std::int64_t{0}, n / parts);
  for (std::thread& t : threads) t.join();
}

}  // namespace winnow::sieve
