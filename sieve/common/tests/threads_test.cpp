// SPDX-License-Identifier: BSD-3-Clause
// The threads of the sieves: the WINNOW_THREADS setting, that the helpers
// keep to it, and how errors come back from the threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "winnow/sieve/threads.h"

namespace winnow::sieve {
namespace {

TEST(SieveThreads, SettingOfEachValue) {
  struct Case {
    const char* value;
    int limit;
  };
  // clang-format off
  const Case cases[] = {
      {nullptr, kMaxThreads}, {"", kMaxThreads},  {"0", kMaxThreads},    {"1", 1},
      {"3", 3},               {"8", 8},           {"64", kMaxThreads},   {"99999999999", kMaxThreads},
      {"abc", kMaxThreads},   {"-2", kMaxThreads}, {"2x", kMaxThreads},  {" 2", kMaxThreads},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(threadSettingOf(c.value), c.limit) << (c.value ? c.value : "(unset)");
}

// The threads that ran the parts of one loop of each helper.
struct Seen {
  std::mutex lock;
  std::set<std::thread::id> threads;
  void note() {
    std::lock_guard<std::mutex> hold(lock);
    threads.insert(std::this_thread::get_id());
  }
};

// Run by ctest with WINNOW_THREADS unset, 1 and 3.
TEST(SieveThreads, HelpersKeepToTheSetting) {
  const int setting = threadSettingOf(std::getenv("WINNOW_THREADS"));
  ASSERT_EQ(threadSetting(), setting);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int expected = std::min(setting, cores);
  const std::int64_t n = 1 << 20;

  Seen ranges;
  parallelRanges(n, 1, 0, [&](int, std::int64_t, std::int64_t) { ranges.note(); });
  EXPECT_EQ(static_cast<int>(ranges.threads.size()), expected) << "one thread a range";

  Seen chunks;
  parallelChunks(n, 1, 64, 0, [&](std::int64_t, std::int64_t) { chunks.note(); });
  EXPECT_LE(static_cast<int>(chunks.threads.size()), expected);

  if (setting == 1) {
    EXPECT_EQ(*ranges.threads.begin(), std::this_thread::get_id()) << "everything on the calling thread";
    EXPECT_EQ(*chunks.threads.begin(), std::this_thread::get_id());
  }
  // A call's own limit lowers the setting's.
  Seen two;
  parallelRanges(n, 1, 2, [&](int, std::int64_t, std::int64_t) { two.note(); });
  EXPECT_EQ(static_cast<int>(two.threads.size()), std::min(expected, 2));
}

// Every element from 3000 on fails: the first failure in element order is
// the one that comes back, as on one thread, from either helper.
void failFrom3000(std::int64_t lo, std::int64_t hi) {
  for (std::int64_t k = lo; k < hi; ++k) {
    if (k >= 3000) throw std::runtime_error("element " + std::to_string(k));
  }
}

TEST(SieveThreads, ErrorOfTheEarliestRangeComesBack) {
  for (int trial = 0; trial < 20; ++trial) {
    try {
      parallelRanges(8000, 1000, 0, [](int, std::int64_t lo, std::int64_t hi) { failFrom3000(lo, hi); });
      FAIL() << "no error came back";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "element 3000");
    }
  }
}

TEST(SieveThreads, ErrorOfTheEarliestChunkComesBack) {
  for (int trial = 0; trial < 20; ++trial) {
    try {
      parallelChunks(1 << 16, 1, 10, 0, failFrom3000);
      FAIL() << "no error came back";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "element 3000");
    }
  }
}

}  // namespace
}  // namespace winnow::sieve
