// SPDX-License-Identifier: BSD-3-Clause
// The threads of the sieves: loops over [0, n) split into contiguous
// ranges or handed out in chunks, run on a few threads, and the one setting
// that bounds them.
//
// How many threads a sieve call may use is read once (by each module that
// links this, on its first call after it is loaded) from the environment
// variable WINNOW_THREADS: unset, empty or 0 lets a call use as
// many as help, up to kMaxThreads and the processors there are; 1 runs
// everything on the calling thread; n > 1 at most n (and never more than
// kMaxThreads). Any other value (not a whole number, negative) counts as unset.
//
// Only for work that reads shared data and writes disjoint ranges. An
// exception thrown by the work on another thread travels back as an
// std::exception_ptr and is rethrown on the calling thread once every
// thread has ended; of several, the one of the earliest part or chunk wins,
// which is the one a single thread would have met first.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace winnow::sieve {

// Threads a call uses at most, whatever the setting.
inline constexpr int kMaxThreads = 8;

// Tuning: the fewest elements a thread is given. Per element, labelling,
// region scans and the image outputs cost more than the pre-pass and the
// flattening of difference images, so those get fewer elements a thread.
inline constexpr std::int64_t kElementsPerThread = std::int64_t{1} << 17;
inline constexpr std::int64_t kLightElementsPerThread = std::int64_t{1} << 18;

// The limit WINNOW_THREADS sets (1 to kMaxThreads), read on the first call.
int threadSetting();

// The limit of a WINNOW_THREADS value (null: unset), as threadSetting reads it.
int threadSettingOf(const char* value);

// The number of parts parallelRanges makes of n elements when each part
// should hold at least minRange of them. maxThreads (0: no limit of its own)
// lowers the limit of the setting for one call.
inline int rangesFor(std::int64_t n, std::int64_t minRange, int maxThreads) {
  const std::int64_t cores = std::max<std::int64_t>(1, std::thread::hardware_concurrency());
  std::int64_t limit = std::min<std::int64_t>(cores, threadSetting());
  if (maxThreads > 0) limit = std::min<std::int64_t>(limit, maxThreads);
  return static_cast<int>(std::clamp<std::int64_t>(n / std::max<std::int64_t>(minRange, 1), 1, limit));
}

// Columns of M elements a range of the columns of an image should hold
// for about `elements` elements (at least one).
inline std::int64_t columnsFor(std::int64_t elements, std::int64_t M) {
  return std::max<std::int64_t>(1, elements / std::max<std::int64_t>(M, 1));
}

// Calls body(k) for k = 1 … parts − 1 on threads of their own (here, when
// no thread can be started), then body(0) here, and returns when all are
// done. What the parts throw is rethrown here, that of the lowest k.
template <class Body>
void runParts(int parts, const Body& body) {
  if (parts <= 1) {
    body(0);
    return;
  }
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(parts));
  const auto guarded = [&body, &errors](int k) {
    try {
      body(k);
    } catch (...) {
      errors[static_cast<std::size_t>(k)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(parts - 1));
  for (int k = 1; k < parts; ++k) {
    try {
      threads.emplace_back(guarded, k);
    } catch (const std::system_error&) {
      guarded(k);  // no thread to be had: run this part here
    }
  }
  guarded(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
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
// work whose cost per element varies a lot. Returns when all are done; once
// a chunk has thrown, no further chunk is started, and what the chunk
// earliest in [0, n) threw is rethrown (every chunk before it was taken
// earlier and has run to its end).
template <class Fn>
void parallelChunks(std::int64_t n, std::int64_t minRange, std::int64_t chunk, int maxThreads, Fn&& fn) {
  const int parts = rangesFor(n, minRange, maxThreads);
  if (parts == 1) {
    if (n > 0) fn(std::int64_t{0}, n);
    return;
  }
  chunk = std::max<std::int64_t>(chunk, 1);
  std::atomic<std::int64_t> taken{0};
  std::atomic<bool> failed{false};
  struct Failure {
    std::int64_t lo = -1;
    std::exception_ptr error;
  };
  std::vector<Failure> failures(static_cast<std::size_t>(parts));
  runParts(parts, [&](int part) {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const std::int64_t lo = taken.fetch_add(chunk, std::memory_order_relaxed);
      if (lo >= n) return;
      try {
        fn(lo, std::min(n, lo + chunk));
      } catch (...) {
        failures[static_cast<std::size_t>(part)] = {lo, std::current_exception()};
        failed.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  const Failure* first = nullptr;
  for (const Failure& f : failures) {
    if (f.error && (!first || f.lo < first->lo)) first = &f;
  }
  if (first) std::rethrow_exception(first->error);
}

}  // namespace winnow::sieve
