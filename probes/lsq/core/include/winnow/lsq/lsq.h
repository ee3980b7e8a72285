// SPDX-License-Identifier: BSD-3-Clause
// Timed least-squares solves with LAPACK: dgelsy (complete orthogonal
// factorisation) and dgelss (singular value decomposition), on private
// copies that the routines may overwrite. No host headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "winnow/probes/stamp.h"

namespace winnow::lsq {

// The arguments of one call of dgelsy or dgelss, in LAPACK's order; side is
// dgelsy's JPVT (32-bit integers) or dgelss's S (doubles).
struct LsqCall {
  std::int32_t m, k, n;
  double* a;
  std::int32_t lda;
  double* b;
  std::int32_t ldb;
  void* side;
  double rcond;
  std::int32_t* rank;
  double* work;
  std::int32_t lwork;
  std::int32_t* info;
};

// A least-squares routine: what its side array holds and how it is called.
// The two are defined in sources of their own (dgelsy.cpp,
// dgelss.cpp), so that a probe naming one links, or imports, that
// routine alone: its symbols show which routine each build calls.
struct LsqRoutine {
  const char* name;
  bool pivoting;  // side array: pivot flags (dgelsy) or singular values (dgelss)
  void (*call)(const LsqCall&);

  static const LsqRoutine kDgelsy, kDgelss;
  friend bool operator==(const LsqRoutine& x, const LsqRoutine& y) { return x.call == y.call; }
};

struct LsqFigures {
  double seconds = 0;          // between the two stamps
  std::int32_t workspace = 0;  // LWORK used, in doubles
  std::int32_t rank = 0;       // effective rank found by the routine
  std::int32_t status = 0;     // INFO: 0 success, -i argument i illegal, >0 no convergence (dgelss)
};

// Leading dimension of B as the routine needs it: max(1, m, k).
std::int32_t lsqLeadingDimension(std::int32_t m, std::int32_t k);

// B (rows x cols, column-major) copied into ld x cols storage, the rows
// below `rows` zero (room for the routine when A has more rows than columns).
// Throws std::bad_alloc when the copy cannot be held.
std::vector<double> paddedCopy(const double* b, std::size_t rows, std::size_t cols, std::size_t ld);

// The private right-hand side the routine works on: B (k x n) padded to
// ld rows (paddedCopy). When A has no rows or no columns (m or k 0) the
// routines return before they touch B, so one element stands in for the
// whole copy: an A of 2^28 x 0 costs nothing. With no right-hand sides
// (n 0) but a non-empty A, dgelss still writes min(m, k) elements into B's
// first column, so B then gets one zero column of ld rows.
std::vector<double> rightHandSide(const double* b, std::size_t m, std::size_t k, std::size_t n, std::size_t ld);

// Whether the routine reads A and B at all: dgelsy returns at once when m,
// k or n is 0, dgelss when m or k is 0 (with no right-hand side it still
// computes the singular values of A).
bool lsqReadsSystem(const LsqRoutine& routine, std::size_t m, std::size_t k, std::size_t n);

// Elements of the routine's side array: dgelsy's pivot flags (k of them)
// only when it reads the system, dgelss's min(m, k) singular values; at
// least one, so that the routine never gets a null pointer. A wide empty
// system (0 x 2^31-1) thus takes no side array of 2^31-1 elements.
std::size_t lsqSideCount(const LsqRoutine& routine, std::size_t m, std::size_t k, std::size_t n);

// Whether any of the n values is +Inf or -Inf. dgelss's SVD (dbdsqr) can
// iterate forever on an infinite entry of A, so bench_lsq_svd refuses it.
bool holdsInfinity(const double* values, std::size_t n);

// Between two stamps: allocates the routine's side array and a one-double
// workspace, queries the optimal workspace (LWORK = -1), allocates it and
// solves with RCOND = 1e-4. a is m x k with leading dimension max(1, m);
// b is ldb x n (ldb = lsqLeadingDimension(m, k)) and holds the solution in
// its first k rows afterwards.
LsqFigures timedLeastSquares(const LsqRoutine& routine, double* a, std::int32_t m, std::int32_t k, double* b,
                             std::int32_t ldb, std::int32_t n, probes::Clock clock = probes::wallClock);

}  // namespace winnow::lsq
