// SPDX-License-Identifier: BSD-3-Clause
// The AVX2 kernels of the core: the columns of the inverse, and the mapping
// of an output column. Each lane performs exactly the operations of the plain
// routine it stands in for, in the same order (the lanes only share the
// loops), so both give the same bits. Built on x86 only; elsewhere
// haveAvx2() is false and the plain routines run. Private to the core.
#pragma once

#include <cstddef>
#include <vector>

#include "evaluator.h"
#include "winnow/splinebend/matrix.h"

namespace winnow::splinebend::detail {

// True when the kernels are built and the machine runs AVX2.
bool haveAvx2();

// invertMatrix's inverse, sixteen columns at a time; needs haveAvx2().
void invertMatrixAvx2(const FloatMatrix& a, FloatMatrix& inverse, const std::vector<std::size_t>& permutation,
                      std::size_t m);

// Evaluator::columnPlain, eight rows at a time; needs haveAvx2().
void columnAvx2(const Evaluator& e, float x, std::size_t r0, std::size_t count, float* sx, float* sy);

}  // namespace winnow::splinebend::detail
