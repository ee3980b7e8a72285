// SPDX-License-Identifier: BSD-3-Clause
// Radial-basis deformation of a dense point set: every point receives the
// movements of the constrained vertices, each weighted by exp(-r / sigma) of
// its distance r to that vertex. Plain column-major arrays, no host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace winnow::rbfdeform {

// X: n x 3 points (column-major, leading dimension n; only columns 0..2 read).
// vertices: row numbers (0-based) of the constrained vertices, each < n.
// C: k x 3 movements (column-major, leading dimension k).
// D: n x 3 output, accumulated into (callers pass it zero-filled).
void deform(const double* X, std::size_t n, const std::vector<std::size_t>& vertices, const double* C, double sigma,
            double* D);

// Converts the caller's index values (truncated toward zero) to row numbers,
// failing with a clear message for values that do not name a row of X.
std::vector<std::size_t> vertexRows(const double* values, std::size_t k, std::size_t n);

// The width used when the caller gives none: the root-mean-square distance
// of the constrained vertices from their centroid; if they all coincide,
// that of the whole point set; if that is 0 too, 1.
double defaultWidth(const double* X, std::size_t n, const std::vector<std::size_t>& vertices);

// True when sigma is a usable width (positive, not NaN; infinity gives every
// point the plain sum of the movements).
bool validWidth(double sigma);

}  // namespace winnow::rbfdeform
