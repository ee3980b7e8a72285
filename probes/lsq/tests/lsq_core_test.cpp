// SPDX-License-Identifier: BSD-3-Clause
// The timed solves against the library: solutions, ranks and status on
// consistent, over- and underdetermined and rank-deficient systems, the
// threshold, empty systems, and the stamps around the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <regex>
#include <vector>

#include "winnow/lsq/lsq.h"
#include "tests/capture.h"

namespace probes = winnow::probes;
namespace lsq = winnow::lsq;
using lsq::LsqRoutine;

namespace {

// Column-major product of an m x k and a k x n matrix.
std::vector<double> multiply(const std::vector<double>& a, int m, int k, const std::vector<double>& b, int n) {
  std::vector<double> c(static_cast<std::size_t>(m) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int p = 0; p < k; ++p)
      for (int i = 0; i < m; ++i) c[i + m * j] += a[i + m * p] * b[p + k * j];
  return c;
}

struct Solved {
  lsq::LsqFigures fig;
  std::vector<double> x;  // first k rows of each column of B
  std::string stamps;
};

// Solves A x = rhs (rhs has m rows) with the given routine, as the module does.
Solved solve(LsqRoutine r, std::vector<double> a, int m, int k, const std::vector<double>& rhs, int n,
             probes::Clock clock = probes::wallClock) {
  const int ldb = lsq::lsqLeadingDimension(m, k);
  std::vector<double> b = lsq::paddedCopy(rhs.data(), m, n, ldb);
  if (a.empty()) a.push_back(0);
  if (b.empty()) b.push_back(0);
  probes::testing::StderrCapture capture;
  Solved s;
  s.fig = lsq::timedLeastSquares(r, a.data(), m, k, b.data(), ldb, n, clock);
  s.stamps = capture.text();
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < k; ++i) s.x.push_back(b[i + ldb * j]);
  return s;
}

const LsqRoutine kBoth[] = {LsqRoutine::kDgelsy, LsqRoutine::kDgelss};

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

TEST(LsqCore, FullRankSystemsAreSolved) {
  // Square, overdetermined (6 x 3) and underdetermined (2 x 4, where the
  // minimum-norm solution is the answer); each with a consistent right-hand side.
  struct Case {
    int m, k;
    std::vector<double> a;
  } cases[] = {
      {3, 3, {4, -2, 1, 3, 6, -4, 2, 1, 8}},
      {6, 3, {1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 1, 4, 9, 16, 25, 36}},
      {2, 4, {1, 0, 0, 1, 1, 1, 2, -1}},
  };
  for (const Case& c : cases) {
    const int n = 2;
    std::vector<double> x0(static_cast<std::size_t>(c.k) * n);
    for (std::size_t i = 0; i < x0.size(); ++i) x0[i] = 0.5 * static_cast<double>(i) - 1.0;
    if (c.m < c.k) {
      // Minimum norm: x0 in the row space of A, x0 = A' y.
      std::vector<double> at(static_cast<std::size_t>(c.k) * c.m);
      for (int i = 0; i < c.m; ++i)
        for (int p = 0; p < c.k; ++p) at[p + c.k * i] = c.a[i + c.m * p];
      x0 = multiply(at, c.k, c.m, {1, -2, 0.5, 3}, n);
    }
    const std::vector<double> rhs = multiply(c.a, c.m, c.k, x0, n);
    for (LsqRoutine r : kBoth) {
      SCOPED_TRACE(testing::Message() << c.m << "x" << c.k << (r == LsqRoutine::kDgelsy ? " dgelsy" : " dgelss"));
      const Solved s = solve(r, c.a, c.m, c.k, rhs, n);
      EXPECT_EQ(s.fig.status, 0);
      EXPECT_EQ(s.fig.rank, std::min(c.m, c.k));
      EXPECT_GE(s.fig.workspace, 1);
      expectNear(s.x, x0, 1e-10);
    }
  }
}

TEST(LsqCore, RankDeficientSystemGivesMinimumNormSolution) {
  // A = U V: 5 x 4 of rank 2; the two routines (different factorisations)
  // must find rank 2 and the same minimum-norm solution, which solves the
  // consistent system.
  const std::vector<double> u = {1, 2, 0, -1, 3, 0, 1, 1, 2, -1};
  const std::vector<double> v = {1, 0, 2, 1, -1, 3, 0, 1};
  const std::vector<double> a = multiply(u, 5, 2, v, 4);
  const std::vector<double> rhs = multiply(a, 5, 4, {1, 2, 3, 4}, 1);
  const Solved y = solve(LsqRoutine::kDgelsy, a, 5, 4, rhs, 1);
  const Solved s = solve(LsqRoutine::kDgelss, a, 5, 4, rhs, 1);
  for (const Solved* r : {&y, &s}) {
    EXPECT_EQ(r->fig.status, 0);
    EXPECT_EQ(r->fig.rank, 2);
    expectNear(multiply(a, 5, 4, r->x, 1), rhs, 1e-10);
  }
  expectNear(y.x, s.x, 1e-10);
}

TEST(LsqCore, ThresholdDecidesTheRank) {
  // diag(1, d): a singular value below 1e-4 of the largest does not count.
  struct Case {
    double d;
    int rank;
  } cases[] = {{1e-6, 1}, {1e-3, 2}};
  for (const Case& c : cases)
    for (LsqRoutine r : kBoth) {
      const Solved s = solve(r, {1, 0, 0, c.d}, 2, 2, {1, 1}, 1);
      EXPECT_EQ(s.fig.rank, c.rank) << c.d;
      EXPECT_EQ(s.fig.status, 0);
    }
}

TEST(LsqCore, EmptySystemsReturnQuietly) {
  // No rows or no columns: rank 0. No right-hand sides: dgelsy returns at
  // once with rank 0, dgelss still decomposes A (all ones: rank 1).
  struct Case {
    int m, k, n;
    int rankDgelsy, rankDgelss;
  } cases[] = {{0, 0, 0, 0, 0}, {0, 3, 1, 0, 0}, {3, 0, 2, 0, 0}, {3, 3, 0, 0, 1}};
  for (const Case& c : cases) {
    const std::vector<double> a(static_cast<std::size_t>(c.m) * c.k, 1.0);
    const std::vector<double> rhs(static_cast<std::size_t>(c.m) * c.n, 1.0);
    for (LsqRoutine r : kBoth) {
      SCOPED_TRACE(testing::Message() << c.m << "x" << c.k << "x" << c.n
                                      << (r == LsqRoutine::kDgelsy ? " dgelsy" : " dgelss"));
      const Solved s = solve(r, a, c.m, c.k, rhs, c.n);
      EXPECT_EQ(s.fig.status, 0);
      EXPECT_EQ(s.fig.rank, r == LsqRoutine::kDgelsy ? c.rankDgelsy : c.rankDgelss);
      EXPECT_EQ(s.stamps.find("** On entry"), std::string::npos) << "the library rejected an argument";
    }
  }
}

// The routines must stay inside the right-hand side they are given, for
// every shape, also with no right-hand sides at all (dgelss then still
// writes into B's first column).
TEST(LsqCore, RoutinesStayInsideTheRightHandSide) {
  constexpr std::size_t kGuard = 64;
  constexpr double kCanary = -777.0;
  for (LsqRoutine r : kBoth)
    for (std::int32_t m = 0; m <= 7; ++m)
      for (std::int32_t k = 0; k <= 7; ++k)
        for (std::int32_t n = 0; n <= 2; ++n) {
          const std::int32_t ldb = lsq::lsqLeadingDimension(m, k);
          std::vector<double> a(std::max<std::size_t>(1, static_cast<std::size_t>(m) * k));
          for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<double>((i * 7) % 5) + 1.0;
          const std::vector<double> rhs(static_cast<std::size_t>(k) * n, 1.0);
          std::vector<double> b = lsq::rightHandSide(rhs.data(), m, k, n, static_cast<std::size_t>(ldb));
          const std::size_t used = b.size();
          b.resize(used + kGuard, kCanary);
          probes::testing::StderrCapture capture;
          lsq::timedLeastSquares(r, a.data(), m, k, b.data(), ldb, n);
          for (std::size_t i = used; i < b.size(); ++i)
            ASSERT_EQ(b[i], kCanary) << (r == LsqRoutine::kDgelsy ? "dgelsy " : "dgelss ") << m << "x" << k << "x" << n;
        }
}

TEST(LsqCore, StampsBracketTheWork) {
  const Solved s = solve(LsqRoutine::kDgelsy, {2}, 1, 1, {4}, 1);
  EXPECT_TRUE(std::regex_match(s.stamps, std::regex("(time \\d+ msecs \\d{1,3}\n){2}"))) << s.stamps;
  EXPECT_GE(s.fig.seconds, 0.0);
  EXPECT_LT(s.fig.seconds, 5.0);
  // Two equal stamps: no time elapsed.
  const Solved f = solve(LsqRoutine::kDgelss, {2}, 1, 1, {4}, 1, [] { return probes::WallTime{1797591600, 250}; });
  EXPECT_EQ(f.stamps, "time 1797591600 msecs 250\ntime 1797591600 msecs 250\n");
  EXPECT_EQ(f.fig.seconds, 0.0);
  expectNear(f.x, {2}, 1e-15);
}

TEST(LsqCore, PaddedCopyKeepsColumnsAndZeroFillsTheRest) {
  const std::vector<double> b = {1, 2, 3, 4, 5, 6};  // 2 x 3
  EXPECT_EQ(lsq::paddedCopy(b.data(), 2, 3, 4), (std::vector<double>{1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0}));
  EXPECT_EQ(lsq::paddedCopy(b.data(), 2, 3, 2), b);
  EXPECT_TRUE(lsq::paddedCopy(nullptr, 0, 0, 1).empty());
  EXPECT_THROW(lsq::paddedCopy(b.data(), 2, std::size_t{1} << 40, std::size_t{1} << 40), std::bad_alloc);
  // An A without rows or columns: the routine returns before reading B, so
  // no copy is made. No right-hand sides: one zero column.
  EXPECT_EQ(lsq::rightHandSide(b.data(), 4, 2, 3, 4), lsq::paddedCopy(b.data(), 2, 3, 4));
  for (const auto& [m, k, n] : {std::array<std::size_t, 3>{0, 2, 3}, {std::size_t{1} << 28, 0, 1}, {0, 0, 0}})
    EXPECT_EQ(lsq::rightHandSide(b.data(), m, k, n, std::max({std::size_t{1}, m, k})), std::vector<double>{0.0})
        << m << "x" << k << "x" << n;
  EXPECT_EQ(lsq::rightHandSide(b.data(), 4, 2, 0, 4), std::vector<double>(4, 0.0));
  EXPECT_EQ(lsq::lsqLeadingDimension(0, 0), 1);
  EXPECT_EQ(lsq::lsqLeadingDimension(7, 3), 7);
  EXPECT_EQ(lsq::lsqLeadingDimension(3, 7), 7);
}

}  // namespace
