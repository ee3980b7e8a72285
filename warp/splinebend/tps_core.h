// SPDX-License-Identifier: BSD-3-Clause
// Thin-plate-spline warp in single precision: the fit of the spline between
// two point sets, the small matrix toolkit it is built from, and the backward
// mapping of an image through the fitted spline. Plain C++, no host.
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

namespace winnow::tps {

// Where the core's console lines go (the gateway passes the host's console).
using Console = std::function<void(std::string_view)>;

// A zero pivot of the LU decomposition is replaced by this value.
inline constexpr float TINY_PIVOT = 1e-20f;

struct FloatMatrix {
  std::size_t rows = 0, cols = 0;
  std::unique_ptr<float[]> block;   // rows x cols floats, row i at i * cols
  std::unique_ptr<float*[]> row;    // row i starts at row[i]

  float* operator[](std::size_t i) { return row[i]; }
  const float* operator[](std::size_t i) const { return row[i]; }
};

// Bytes of physical memory, at most the address space (the address space
// when unknown): no single block larger than this is asked for.
double physical_memory();

// A rows x cols matrix (contents not cleared). When the memory cannot be had
// (or its size does not fit in memory at all) it prints
// "error: could not make matrix\n" on the console and ends the call with the
// error "could not make matrix\n".
FloatMatrix alloc_matrix(std::size_t rows, std::size_t cols, const Console& console);

// out[i * nb + j] = Euclidean distance between a_i and b_j, computed in double
// and stored as a float.
void distance_matrix(const float* a, const float* b, std::size_t na, std::size_t nb, float* out);

// The natural logarithm the kernel uses: a double-precision routine of our
// own (error below one unit in the last place of the double), so that the
// vectorised and the plain evaluations give the same bits on every machine.
// s: a positive finite float (for +infinity it gives 128 ln 2).
double kernel_log(float s);

// U for one distance r: s = r * r as a float, 1 where s is 0, then
// s * ln(s) as a float. U(0) = 0 exactly.
float tps_kernel_value(float r);

// Element-wise U over rows x cols distances (in and out may be the same block).
void tps_kernel(const float* in, std::size_t rows, std::size_t cols, float* out);

enum class LuResult {
  factored,  // a holds the factors
  singular,  // a row of zeros: nothing done beyond the row scan, sign 0
  noPivot,   // every pivot candidate of a column was NaN: stopped there
};

// Crout's LU decomposition with partial pivoting on implicitly scaled rows,
// in place (m x m). Sums run in double and are stored as floats once per element.
LuResult lu_decompose(FloatMatrix& a, std::size_t m, std::vector<std::size_t>& permutation, float& sign);

// Solves with the factors of lu_decompose; b (m floats) is overwritten.
void lu_back_substitute(const FloatMatrix& a, std::size_t m, const std::vector<std::size_t>& permutation, float* b);

// The inverse from the factors, column by column through lu_back_substitute.
// column is m floats of work space.
void invert_matrix(const FloatMatrix& a, FloatMatrix& inverse, const std::vector<std::size_t>& permutation,
                   std::size_t m, float* column);

// C = A B with A r x m, B m x q; each C[i][j] accumulates in single precision
// over k = 0 .. m-1, the product and the sum each rounded to a float.
void multiply_matrices(const FloatMatrix& A, const FloatMatrix& B, FloatMatrix& C, std::size_t r, std::size_t m,
                       std::size_t q);

// W (n x 2) and A (3 x 2) of the map f from output to input coordinates.
struct SplineParams {
  FloatMatrix W, A;
};

// Fits f with f(P_i) near Q_i: the kernel block is scaled by lambda, lambda 1
// interpolates. Prints "function : pts2TPS_param\n". Fails with a clear message
// when the system cannot be solved (a row of zeros, or no usable pivot).
void pts2TPS_param(const float* P, const float* Q, std::size_t n, FloatMatrix& W, FloatMatrix& A, float lambda,
                   const Console& console);

// The output size from the output vertices (n pairs): the ceiling of the
// largest x (columns) and of the largest y (rows); when every value of a
// coordinate is negative, of the last one. Prints "Function : max_dims(...)\n".
struct OutputSize {
  double cols, rows;  // whole numbers, possibly below 1 or beyond any array size
};
OutputSize max_dims(const float* P, std::size_t n, const Console& console);

// ---- the warp -----------------------------------------------------------------

// Source positions of the output pixels of column i (x = i + 1) in rows
// r0 .. r0 + count - 1 (y = r + 1): ceil(affine + bending) per component, with
// the kernel unscaled and the sums in the order of multiply_matrices.
// Results go to sx[0..count-1], sy[0..count-1].
void map_column(const float* P, std::size_t n, const SplineParams& params, std::size_t i, std::size_t r0,
                std::size_t count, float* sx, float* sy);

// One image plane, column-major: element (r, c) at r + rows * c.
struct PlaneImage {
  const float* planes[3];  // planes 0, 1, 2 of the input
  std::size_t rows, cols;
};

// Copies, for each of the three planes, the input pixel (sy - 1, sx - 1)
// into output rows r0 .. r0 + count - 1 of column i where 0 < sx < cols and
// 0 < sy < rows; other output pixels are left as they are (zero).
void sample_column(const PlaneImage& in, float* const out[3], std::size_t rowsOut, std::size_t i, std::size_t r0,
                   std::size_t count, const float* sx, const float* sy);

// The whole warp: the mapping computed once per output pixel and used for the
// three planes. out[k] are the zero-filled planes of the rowsOut x colsOut output.
void warp_image(const PlaneImage& in, const float* P, std::size_t n, const SplineParams& params, float* const out[3],
                std::size_t rowsOut, std::size_t colsOut);

// Whether map_column uses the AVX2 evaluation on this machine (the plain one
// gives the same bits).
bool vectorised();
// For tests: force the plain evaluation (false) or allow the vectorised one.
void allow_vectorised(bool allow);

}  // namespace winnow::tps
