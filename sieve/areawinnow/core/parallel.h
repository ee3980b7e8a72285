// Splits a loop over [0, n) into contiguous ranges run on a few threads.
// Only for work that reads shared data and writes disjoint ranges; the
// callee must not throw. With one range (small n, one processor, a limit
// of one thread, or when no thread can be started) everything runs on the
// calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace winnow::sieve {

inline constexpr int kMaxRanges = 8;

// The number of ranges parallelRanges makes of n elements.
inline int rangesFor(std::int64_t n, std::int64_t minRange, int maxThreads) {
  const std::int64_t cores = std::max<std::int64_t>(1, std::thread::hardware_concurrency());
  std::int64_t limit = std::min<std::int64_t>(cores, kMaxRanges);
  if (maxThreads > 0) limit = std::min<std::int64_t>(limit, maxThreads);
  return static_cast<int>(std::clamp<std::int64_t>(n / std::max<std::int64_t>(minRange, 1), 1, limit));
}

// Columns of M elements a range of the columns of an image should hold
// for about `elements` elements (at least one).
inline std::int64_t columnsFor(std::int64_t elements, std::int32_t M) {
  return std::max<std::int64_t>(1, elements / std::max<std::int32_t>(M, 1));
}

// Calls body(k) for k = 1 … parts − 1 on threads of their own (here, when
// no thread can be started), then body(0) here, and returns when all are
// done.
template <class Body>
void runParts(int parts, const Body& body) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(parts - 1));
  for (int k = 1; k < parts; ++k) {
    try {
      threads.emplace_back([&body, k] { body(k); });
    } catch (const std::system_error&) {
      body(k);  // no thread to be had: run this part here
    }
  }
  body(0);
  for (std::thread& t : threads) t.join();
}

// Calls fn(part, lo, hi) for the ranges [lo, hi) of [0, n), part counting
// them from 0 in order, and returns when all are done.
template <class Fn>
void parallelRanges(std::int64_t n, std::int64_t minRange, int maxThreads, Fn&& fn) {
  const int parts = rangesFor(n, minRange, maxThreads);
  runParts(parts, [&fn, n, parts](int k) { fn(k, n * k / parts, n * (k + 1) / parts); });
}

// Calls fn(lo, hi) for consecutive chunks [lo, hi) of [0, n) of `chunk`
// elements (the last may be shorter), which as many threads as
// parallelRanges would start take one after another as they get free: for
// work whose cost per element varies a lot. Returns when all are done.
template <class Fn>
void parallelChunks(std::int64_t n, std::int64_t minRange, std::int64_t chunk, int maxThreads, Fn&& fn) {
  const int parts = rangesFor(n, minRange, maxThreads);
  if (parts == 1) {
    if (n > 0) fn(std::int64_t{0}, n);
    return;
  }
  chunk = std::max<std::int64_t>(chunk, 1);
  std::atomic<std::int64_t> taken{0};
  runParts(parts, [&fn, &taken, n, chunk](int) {
    for (;;) {
      const std::int64_t lo = taken.fetch_add(chunk, std::memory_order_relaxed);
      if (lo >= n) return;
      fn(lo, std::min(n, lo + chunk));
    }
  });
}

}  // namespace winnow::sieve
