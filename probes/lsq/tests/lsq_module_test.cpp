// SPDX-License-Identifier: BSD-3-Clause
// bench_lsq and bench_lsq_svd through the host: argument checks in order,
// the result row, untouched inputs and the stamps on standard error.
#include <gtest/gtest.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <cmath>
#include <limits>
#include <regex>

#include "tests/probe_call.h"
#include "winnow/testhost.h"

using namespace winnow::testhost;
using namespace winnow::probes::testing;

namespace {

const char* const kModules[] = {"bench_lsq", "bench_lsq_svd"};

TEST(LsqModule, ArgumentErrorsInOrder) {
  Array a = makeDouble(3, 2, {1, 2, 3, 4, 5, 6});
  Array b = makeDouble(2, 1, {1, 1});
  Array bad = makeDouble(3, 1, {1, 1, 1});
  Array single = makeNumeric(mxSINGLE_CLASS, {2, 1});
  Array cplx = makeComplex(2, 1);
  Array sparse = makeSparse(2, 1);
  Array text = makeString("ab", true);
  Array ints = makeTyped<int32_t>(mxINT32_CLASS, 2, 1, {1, 2});
  const std::string types = "bench_lsq requires real, full, double matrices.\n";
  for (const char* name : kModules) {
    // Both probes give the same messages, each with its own identifiers.
    const auto id = [&](const char* what) { return std::string("winnow:") + name + ":" + what; };
    // clang-format off
    const CheckCase cases[] = {
        {"", 1, {}, "bench_lsq requires 2 arguments.\n", id("wrongInputCount")},
        {"", 1, {a.get()}, "bench_lsq requires 2 arguments.\n", id("wrongInputCount")},
        {"", 2, {a.get(), b.get(), b.get()}, "bench_lsq requires 2 arguments.\n", id("wrongInputCount")},
        {"", 2, {a.get(), b.get()}, "bench_lsq produces at most 1 result.\n", id("tooManyOutputs")},
        {"", 2, {single.get(), bad.get()}, "bench_lsq produces at most 1 result.\n", id("tooManyOutputs")},
        {"", 1, {a.get(), single.get()}, types.c_str(), id("badMatrixClass")},
        {"", 1, {cplx.get(), b.get()}, types.c_str(), id("badMatrixClass")},
        {"", 1, {a.get(), sparse.get()}, types.c_str(), id("badMatrixClass")},
        {"", 1, {text.get(), b.get()}, types.c_str(), id("badMatrixClass")},
        {"", 0, {a.get(), ints.get()}, types.c_str(), id("badMatrixClass")},
        {"", 1, {a.get(), bad.get()}, "Inner dimensions of matrix multiply do not match", id("dimensionMismatch")},
        {"", 0, {b.get(), a.get()}, "Inner dimensions of matrix multiply do not match", id("dimensionMismatch")},
    };
    // clang-format on
    Module mod{name};
    for (const CheckCase& c : cases) {
      const CapturedCall k = callCapturingStderr(mod, c.nlhs, c.inputs);
      EXPECT_TRUE(k.r.failed) << name << ": " << c.error;
      EXPECT_EQ(k.r.error, c.error) << name;
      EXPECT_EQ(k.r.errorId, c.id) << name;
      EXPECT_EQ(k.stderrText, "") << "nothing is timed before the checks pass";
    }
  }
}

TEST(LsqModule, ResultRowAndStamps) {
  // A 6 x 3 of rank 2 (third column = first + second) with a B of 3 rows:
  // the routine gets B padded to 6 rows.
  Array a = makeDouble(6, 3, {1, 2, 3, 4, 5, 6, 1, 0, 1, 0, 1, 0, 2, 2, 4, 4, 6, 6});
  Array b = makeDouble(3, 2, {1, 2, 3, 4, 5, 6});
  for (const char* name : kModules) {
    Module mod{name};
    const Stats before = stats();
    const CapturedCall k = callCapturingStderr(mod, 1, {a.get(), b.get()});
    ASSERT_FALSE(k.r.failed) << k.r.error;
    const mxArray* out = k.r.out(0);
    ASSERT_EQ(dimsOf(out), (std::vector<std::size_t>{1, 4}));
    ASSERT_EQ(classOf(out), "double");
    const std::vector<double> r = valuesOf<double>(out);
    EXPECT_GE(r[0], 0.0);
    EXPECT_LT(r[0], 5.0);
    EXPECT_GE(r[1], 1.0) << "workspace size";
    EXPECT_EQ(r[2], 2.0) << name << ": rank";
    EXPECT_EQ(r[3], 0.0) << name << ": status";
    EXPECT_TRUE(std::regex_match(k.stderrText, kTwoStamps)) << k.stderrText;
    EXPECT_EQ(k.r.console, "") << "stamps do not go to the host's console";
    EXPECT_EQ(stats().liveBlocks, before.liveBlocks);
  }
}

TEST(LsqModule, NoOutputStillRunsAndStamps) {
  Array a = makeDouble(2, 2, {1, 0, 0, 1});
  Array b = makeDouble(2, 1, {3, 4});
  for (const char* name : kModules) {
    Module mod{name};
    const CapturedCall k = callCapturingStderr(mod, 0, {a.get(), b.get()});
    ASSERT_FALSE(k.r.failed) << k.r.error;
    EXPECT_EQ(k.r.out(0), nullptr);
    EXPECT_TRUE(std::regex_match(k.stderrText, kTwoStamps)) << k.stderrText;
  }
}

TEST(LsqModule, EmptyAndUnderdeterminedShapes) {
  struct Case {
    std::size_t m, k, n;
    double rank;
  } cases[] = {{0, 0, 0, 0}, {0, 3, 2, 0}, {4, 0, 0, 0}, {2, 4, 1, 2}, {1, 1, 1, 1}};
  for (const char* name : kModules) {
    Module mod{name};
    for (const Case& c : cases) {
      std::vector<double> av(c.m * c.k), bv(c.k * c.n);
      for (std::size_t i = 0; i < av.size(); ++i) av[i] = static_cast<double>((i * 7) % 5) + 1.0;
      for (std::size_t i = 0; i < bv.size(); ++i) bv[i] = static_cast<double>(i) + 1.0;
      Array a = makeDouble(c.m, c.k, av);
      Array b = makeDouble(c.k, c.n, bv);
      const CapturedCall k = callCapturingStderr(mod, 1, {a.get(), b.get()});
      ASSERT_FALSE(k.r.failed) << k.r.error;
      const std::vector<double> r = valuesOf<double>(k.r.out(0));
      EXPECT_EQ(r[2], c.rank) << name << " " << c.m << "x" << c.k << "x" << c.n;
      EXPECT_EQ(r[3], 0.0) << name << " " << c.m << "x" << c.k << "x" << c.n;
      EXPECT_TRUE(std::regex_match(k.stderrText, kTwoStamps)) << k.stderrText;
    }
  }
}

// An infinite entry of A would keep dgelss's SVD iterating forever:
// bench_lsq_svd refuses it; bench_lsq's factorisation ends on it.
TEST(LsqModule, InfiniteEntriesOfAAndTheSvd) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Array a = makeDouble(3, 3, {1, 4, 7, 2, -kInf, 8, 3, 6, 10}), b = makeDouble(3, 1, {1, 1, 1});
  Module svd{"bench_lsq_svd"}, cof{"bench_lsq"};
  CapturedCall k = callCapturingStderr(svd, 1, {a.get(), b.get()});
  EXPECT_EQ(k.r.error, "bench_lsq requires an A without Inf entries.\n");
  EXPECT_EQ(k.r.errorId, "winnow:bench_lsq_svd:infiniteEntry");
  EXPECT_EQ(k.stderrText, "");  // nothing timed
  k = callCapturingStderr(cof, 1, {a.get(), b.get()});
  EXPECT_FALSE(k.r.failed) << k.r.error;
  // Infinite right-hand sides and NaN entries go to the routine.
  Array binf = makeDouble(3, 1, {kInf, 1, 1}), good = makeDouble(3, 3, {4, -2, 1, 3, 6, -4, 2, 1, 8});
  k = callCapturingStderr(svd, 1, {good.get(), binf.get()});
  EXPECT_FALSE(k.r.failed) << k.r.error;
  Array anan = makeDouble(3, 3, {1, 4, 7, 2, std::nan(""), 8, 3, 6, 10});
  k = callCapturingStderr(svd, 1, {anan.get(), b.get()});
  ASSERT_FALSE(k.r.failed) << k.r.error;
  EXPECT_GT(valuesOf<double>(k.r.out(0))[3], 0.0);
}

// Peak resident memory of the process so far, in bytes.
std::size_t peakResidentBytes() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
  return c.PeakWorkingSetSize;
#else
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<std::size_t>(u.ru_maxrss) * 1024;
#endif
}

TEST(LsqModule, EmptySystemsTakeNoMemory) {
  // Systems the routine returns from unread: no copies, no side array of
  // k elements. 2^28 rows of A make a leading dimension of 2^28 for a B of
  // one column (a padded copy: 2 GiB); a 1 x 2^23 A without right-hand
  // sides a copy of 64 MiB that dgelsy never reads (dgelss does: its SVD);
  // 2^27 columns and no rows a side array of 1 GiB (dgelss) or 512 MiB (dgelsy).
  struct Case {
    std::size_t m, k, n;
    bool svdToo;
  } cases[] = {
      {std::size_t{1} << 28, 0, 1, true}, {1, std::size_t{1} << 23, 0, false}, {0, std::size_t{1} << 27, 0, true}};
  // (Largest last: the peak only grows.)
  for (const Case& c : cases) {
    Array a = makeDouble(c.m, c.k), b = makeDouble(c.k, c.n);
    for (const char* name : kModules) {
      if (!c.svdToo && std::string(name) == "bench_lsq_svd") continue;
      Module mod{name};
      const std::size_t before = peakResidentBytes();
      const CapturedCall k = callCapturingStderr(mod, 1, {a.get(), b.get()});
      ASSERT_FALSE(k.r.failed) << k.r.error;
      const std::vector<double> r = valuesOf<double>(k.r.out(0));
      EXPECT_EQ(r[2], 0.0) << name;
      EXPECT_EQ(r[3], 0.0) << name;
      EXPECT_TRUE(std::regex_match(k.stderrText, kTwoStamps)) << k.stderrText;
      // The test host keeps a copy of the inputs to see that they stay unchanged.
      const std::size_t inputs = (c.m * c.k + c.k * c.n) * sizeof(double);
      EXPECT_LT(peakResidentBytes(), before + inputs + (std::size_t{16} << 20))
          << name << " " << c.m << "x" << c.k << "x" << c.n;
    }
  }
}

}  // namespace
