// Chunks of a loop handed to a few threads, bounded by WINNOW_THREADS
// (unset or 0: up to 8 and the processors there are; 1: the calling thread
// only). What a chunk throws is rethrown on the calling thread once all have
// ended, that of the earliest chunk; no chunk starts after one has thrown.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace winnow::linewinnow::threads {

inline constexpr int kMaxThreads = 8;

inline int setting() {
  static const int limit = [] {
    const char* v = std::getenv("WINNOW_THREADS");
    if (!v || !*v) return kMaxThreads;
    int n = 0;
    for (const char* p = v; *p; ++p) {
      if (*p < '0' || *p > '9') return kMaxThreads;
      n = std::min(kMaxThreads, n * 10 + (*p - '0'));
    }
    return n == 0 ? kMaxThreads : n;
  }();
  return limit;
}

// Threads for n elements, each to get at least minRange; maxThreads > 0 lowers the limit.
inline int rangesFor(std::int64_t n, std::int64_t minRange, int maxThreads) {
  std::int64_t limit = std::min<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()), setting());
  if (maxThreads > 0) limit = std::min<std::int64_t>(limit, maxThreads);
  return static_cast<int>(std::clamp<std::int64_t>(n / std::max<std::int64_t>(minRange, 1), 1, limit));
}

// Calls fn(lo, hi) for the chunks [lo, hi) of [0, n), `chunk` elements each.
template <class Fn>
void parallelChunks(std::int64_t n, std::int64_t minRange, std::int64_t chunk, int maxThreads, Fn&& fn) {
  const int parts = rangesFor(n, minRange, maxThreads);
  chunk = std::max<std::int64_t>(chunk, 1);
  std::atomic<std::int64_t> taken{0};
  std::atomic<bool> failed{false};
  std::vector<std::int64_t> failedAt(static_cast<std::size_t>(parts), -1);
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(parts));
  auto work = [&](int part) {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const std::int64_t lo = taken.fetch_add(chunk, std::memory_order_relaxed);
      if (lo >= n) return;
      try {
        fn(lo, std::min(n, lo + chunk));
      } catch (...) {
        failedAt[static_cast<std::size_t>(part)] = lo;
        errors[static_cast<std::size_t>(part)] = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
        return;
      }
    }
  };
  std::vector<std::thread> pool;
  for (int k = 1; k < parts; ++k) {
    try {
      pool.emplace_back(work, k);
    } catch (const std::system_error&) {
      break;  // the threads started so far (and this one) do all chunks
    }
  }
  work(0);
  for (std::thread& t : pool) t.join();
  int first = -1;
  for (int k = 0; k < parts; ++k)
    if (errors[k] && (first < 0 || failedAt[k] < failedAt[first])) first = k;
  if (first >= 0) std::rethrow_exception(errors[static_cast<std::size_t>(first)]);
}

}  // namespace winnow::linewinnow::threads
