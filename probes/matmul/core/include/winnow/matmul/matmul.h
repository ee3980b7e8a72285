// SPDX-License-Identifier: BSD-3-Clause
// The timed matrix product with BLAS dgemm. No host headers.
#pragma once

#include <cstdint>

#include "winnow/probes/stamp.h"

namespace winnow::matmul {

// m*k*n / 10^9: the product's multiply-add steps in units of 10^9.
double gigaSteps(std::int32_t m, std::int32_t k, std::int32_t n);

// How many times the product is repeated so that the run does about 10^10
// multiply-add steps: trunc(10 / g), at least 1; a quotient beyond the signed
// 32-bit range (also the infinite one of g = 0) gives 1.
std::int32_t repetitionCount(double g);

// The rate in 10^9 multiply-add steps per second; 0 when no time elapsed.
double rateOf(std::int32_t count, double g, double seconds);

// c = a*b, repeated repetitionCount times between two stamps; returns the
// rate. a is m x k, b is k x n, c is m x n (all column-major). An empty
// product (m or n of 0) is neither computed nor timed and gives -1.
double timedProduct(const double* a, const double* b, double* c, std::int32_t m, std::int32_t k, std::int32_t n,
                    probes::Clock clock = probes::wallClock);

}  // namespace winnow::matmul
