// SPDX-License-Identifier: BSD-3-Clause
// Our declarations of the LAPACK and BLAS routines the probes time, in the
// reference calling convention: every argument by reference, 32-bit integers,
// column-major matrices. dgemm's two character arguments are passed as
// one-character strings without the hidden length arguments a Fortran
// compiler would add (OpenBLAS implements dgemm_ in C and takes none; a
// Fortran dgemm declares them CHARACTER*1 and never reads the lengths).
// dgelsy and dgelss take no character arguments at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "winnow/core.h"

namespace winnow::probes {
using LapackInt = std::int32_t;

// A matrix size as the library's 32-bit integer; `module` names the probe
// in the message when the size does not fit.
inline LapackInt lapackDimension(std::size_t d, const char* module) {
  if (d > static_cast<std::size_t>(std::numeric_limits<LapackInt>::max()))
    winnow::fail("matrixTooLarge", std::string(module) + " matrix sizes must be below 2^31.\n");
  return static_cast<LapackInt>(d);
}
}  // namespace winnow::probes

extern "C" {
void dgemm_(const char* transa, const char* transb, const std::int32_t* m, const std::int32_t* n, const std::int32_t* k,
            const double* alpha, const double* a, const std::int32_t* lda, const double* b, const std::int32_t* ldb,
            const double* beta, double* c, const std::int32_t* ldc);

void dgelsy_(const std::int32_t* m, const std::int32_t* n, const std::int32_t* nrhs, double* a, const std::int32_t* lda,
             double* b, const std::int32_t* ldb, std::int32_t* jpvt, const double* rcond, std::int32_t* rank,
             double* work, const std::int32_t* lwork, std::int32_t* info);

void dgelss_(const std::int32_t* m, const std::int32_t* n, const std::int32_t* nrhs, double* a, const std::int32_t* lda,
             double* b, const std::int32_t* ldb, double* s, const double* rcond, std::int32_t* rank, double* work,
             const std::int32_t* lwork, std::int32_t* info);
}
