// SPDX-License-Identifier: BSD-3-Clause
#include "winnow/lsq/lsq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "winnow/core.h"

namespace winnow::lsq {

// Sizes and fills the buffers of a least-squares solve and times the routine that works on them.
// The caller gets ldb from lsqLeadingDimension, builds B with it and passes both to
// timedLeastSquares, which overwrites A and B in place. There the routine runs twice between two
// stamps, first to ask for its workspace size and then to solve. lsqReadsSystem also decides how
// large the side array must be.
std::int32_t lsqLeadingDimension(std::int32_t m, std::int32_t k) { return std::max({std::int32_t{1}, m, k}); }

std::vector<double> paddedCopy(const double* b, std::size_t rows, std::size_t cols, std::size_t ld) {
  // Dividing instead of multiplying keeps the test itself from overflowing: 2^40 x 2^40 elements
  // would wrap to 0, and the copy would then write past an empty vector. The cols test guards the
  // division.
  if (cols != 0 && ld > std::numeric_limits<std::size_t>::max() / sizeof(double) / cols) throw std::bad_alloc();
  std::vector<double> out(ld * cols, 0.0);
  // With no rows b may be null, which memcpy must not be given even for zero bytes.
  if (rows != 0)
    for (std::size_t j = 0; j < cols; ++j) std::memcpy(out.data() + j * ld, b + j * rows, rows * sizeof(double));
  return out;
}

std::vector<double> rightHandSide(const double* b, std::size_t m, std::size_t k, std::size_t n, std::size_t ld) {
  if (m == 0 || k == 0) return std::vector<double>(1, 0.0);
  if (n == 0) return std::vector<double>(std::max<std::size_t>(ld, 1), 0.0);
  return paddedCopy(b, k, n, ld);
}

bool lsqReadsSystem(const LsqRoutine& routine, std::size_t m, std::size_t k, std::size_t n) {
  return m != 0 && k != 0 && (!routine.pivoting || n != 0);
}

std::size_t lsqSideCount(const LsqRoutine& routine, std::size_t m, std::size_t k, std::size_t n) {
  // For a 2 x 4 A with n = 1, dgelsy gets 4 flags and dgelss 2 values; with n = 0, dgelsy drops to
  // 1.
  const std::size_t count = !lsqReadsSystem(routine, m, k, n) ? 0 : routine.pivoting ? k : std::min(m, k);
  return std::max<std::size_t>(count, 1);
}

// NaN does not count as infinite, and n = 0 gives false without touching values.
bool holdsInfinity(const double* values, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::isinf(values[i])) return true;
  return false;
}

LsqFigures timedLeastSquares(const LsqRoutine& routine, double* a, std::int32_t m, std::int32_t k, double* b,
                             std::int32_t ldb, std::int32_t n, probes::Clock clock) {
  const std::int32_t lda = std::max<std::int32_t>(1, m);
  const double rcond = 0.0001;
  LsqFigures fig;

  const std::int32_t first = probes::writeStamp(clock);
  std::int32_t second;
  {
    // The side array: pivot flags, all 0 so that every column may pivot,
    // or room for the singular values (lsqSideCount).
    const std::size_t sideCount =
        lsqSideCount(routine, static_cast<std::size_t>(m), static_cast<std::size_t>(k), static_cast<std::size_t>(n));
    std::vector<std::int32_t> jpvt;
    std::vector<double> singular;
    void* side;
    if (routine.pivoting) {
      jpvt.assign(sideCount, 0);
      side = jpvt.data();
    } else {
      singular.assign(sideCount, 0.0);
      side = singular.data();
    }

    std::vector<double> work(1, 0.0);
    // An LWORK of -1 makes this a pure size query that leaves A and B as they were, so the second
    // call still finds the original system.
    routine.call({m, k, n, a, lda, b, ldb, side, rcond, &fig.rank, work.data(), -1, &fig.status});
    // The optimal size sits in the first workspace element. The routines
    // write that element even when they reject LWORK, so hold at least one.
    fig.workspace = std::max<std::int32_t>(0, truncateSaturated(work[0]));
    std::vector<double>().swap(work);
    work.assign(static_cast<std::size_t>(std::max<std::int32_t>(fig.workspace, 1)), 0.0);
    routine.call({m, k, n, a, lda, b, ldb, side, rcond, &fig.rank, work.data(), fig.workspace, &fig.status});
    second = probes::writeStamp(clock);
  }  // side array and workspace released after the second stamp

  fig.seconds = probes::elapsedSeconds(first, second);
  return fig;
}

}  // namespace winnow::lsq
