// SPDX-License-Identifier: BSD-3-Clause
// The small single-precision matrix toolkit of the thin-plate spline: row-
// pointer matrices, distance matrices, the spline kernel, LU decomposition
// with substitution, inversion and matrix product. The fit and the warp
// (winnow/splinebend/warp.h) are built from it. Plain C++, no host.
//
// Points are pairs of floats (x, y) stored one after the other; x is a column
// and y a row position, both 1-based pixel units. Matrices are FloatMatrix:
// row pointers into one block of rows x cols floats.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace winnow::splinebend {

// Where the core's console lines go (the gateway passes the host's console).
using Console = std::function<void(std::string_view)>;

// A zero pivot of the LU decomposition is replaced by this value.
inline constexpr float kTinyPivot = 1e-20f;

struct FloatMatrix {
  std::size_t rows = 0, cols = 0;
  std::unique_ptr<float[]> block;  // rows x cols floats, row i at i * cols
  std::unique_ptr<float*[]> row;   // row i starts at row[i]

  float* operator[](std::size_t i) { return row[i]; }
  const float* operator[](std::size_t i) const { return row[i]; }
};

// Bytes of physical memory, at most the address space (the address space
// when unknown): no single block larger than this is asked for.
double physicalMemory();

// A rows x cols matrix (contents not cleared). When the memory cannot be had
// (or its size does not fit in memory at all) it prints
// "error: could not make matrix\n" on the console and ends the call with the
// error "could not make matrix\n".
FloatMatrix allocMatrix(std::size_t rows, std::size_t cols, const Console& console);

// out[i * nb + j] = Euclidean distance between a_i and b_j, computed in double
// and stored as a float.
void distanceMatrix(const float* a, const float* b, std::size_t na, std::size_t nb, float* out);

// The natural logarithm the kernel uses: a double-precision routine of our
// own (error below one unit in the last place of the double), so that the
// vectorised and the plain evaluations give the same bits on every machine.
// s: a positive finite float (for +infinity it gives 128 ln 2).
double kernelLog(float s);

// U for one distance r: s = r * r as a float, 1 where s is 0, then
// s * ln(s) as a float. U(0) = 0 exactly.
float tpsKernelValue(float r);

// Element-wise U over rows x cols distances (in and out may be the same block).
void tpsKernel(const float* in, std::size_t rows, std::size_t cols, float* out);

enum class LuResult {
  factored,  // a holds the factors
  singular,  // a row of zeros: nothing done beyond the row scan, sign 0
  noPivot,   // every pivot candidate of a column was NaN: stopped there
};

// Crout's LU decomposition with partial pivoting on implicitly scaled rows,
// in place (m x m). Sums run in double and are stored as floats once per element.
LuResult luDecompose(FloatMatrix& a, std::size_t m, std::vector<std::size_t>& permutation, float& sign);

// Solves with the factors of luDecompose; b (m floats) is overwritten.
void luBackSubstitute(const FloatMatrix& a, std::size_t m, const std::vector<std::size_t>& permutation, float* b);

// The inverse from the factors, column by column through luBackSubstitute.
// column is m floats of work space.
void invertMatrix(const FloatMatrix& a, FloatMatrix& inverse, const std::vector<std::size_t>& permutation,
                  std::size_t m, float* column);

// C = A B with A r x m, B m x q; each C[i][j] accumulates in single precision
// over k = 0 .. m-1, the product and the sum each rounded to a float.
void multiplyMatrices(const FloatMatrix& A, const FloatMatrix& B, FloatMatrix& C, std::size_t r, std::size_t m,
                      std::size_t q);

}  // namespace winnow::splinebend
