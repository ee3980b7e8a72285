// SPDX-License-Identifier: BSD-3-Clause
#include "winnow/rbfdeform/deform.h"

#include <cmath>

#include "winnow/core.h"

namespace winnow::rbfdeform {

// Spreads movements given at a few rows of a point set over all its rows, with a weight that
// decays exponentially with distance. vertexRows turns index values into checked row numbers;
// deform and defaultWidth then use those rows without a bounds check of their own. The width, from
// defaultWidth or from a caller's value tested by validWidth, must be settled before deform
// divides by it.
void deform(const double* X, std::size_t n, const std::vector<std::size_t>& vertices, const double* C, double sigma,
            double* D) {
  const std::size_t k = vertices.size();
  const double* x0 = X;
  const double* x1 = X + n;
  const double* x2 = X + 2 * n;
  for (std::size_t i = 0; i < n; ++i) {
    double d0 = D[i], d1 = D[i + n], d2 = D[i + 2 * n];
    for (std::size_t j = 0; j < k; ++j) {
      const std::size_t v = vertices[j];
      // Squares added in the order coordinate 2, 1, 0.
      const double r =
          std::sqrt(std::pow(x2[i] - x2[v], 2.0) + std::pow(x1[i] - x1[v], 2.0) + std::pow(x0[i] - x0[v], 2.0));
      // The distance is not squared, so at r = sigma the weight is exp(-1), about 0.37, and at the
      // vertex itself it is 1.
      const double w = std::exp(-r / sigma);
      d0 = d0 + w * C[j];
      d1 = d1 + w * C[j + k];
      d2 = d2 + w * C[j + 2 * k];
    }
    D[i] = d0;
    D[i + n] = d1;
    D[i + 2 * n] = d2;
  }
}

std::vector<std::size_t> vertexRows(const double* values, std::size_t k, std::size_t n) {
  std::vector<std::size_t> rows(k);
  for (std::size_t j = 0; j < k; ++j) {
    const auto v = truncateIn(values[j], 0, static_cast<std::int64_t>(n) - 1);
    if (!v)
      fail("badIndex",
           "Indices of constrained vertices must lie in 0 to n-1 (rows of the dense set, counted from 0)\n");
    rows[j] = static_cast<std::size_t>(*v);
  }
  return rows;
}

namespace {
// row maps 0..count-1 to rows of X, so one body serves both a vertex list and the whole set.
template <class Rows>
double rmsSpread(const double* X, std::size_t n, std::size_t count, Rows row) {
  double c[3] = {0, 0, 0};
  for (std::size_t j = 0; j < count; ++j)
    for (int t = 0; t < 3; ++t) c[t] += X[row(j) + n * t];
  for (double& ct : c) ct /= static_cast<double>(count);
  double s = 0;
  for (std::size_t j = 0; j < count; ++j)
    for (int t = 0; t < 3; ++t) s += std::pow(X[row(j) + n * t] - c[t], 2.0);
  return std::sqrt(s / static_cast<double>(count));
}
}  // namespace

double defaultWidth(const double* X, std::size_t n, const std::vector<std::size_t>& vertices) {
  double s = rmsSpread(X, n, vertices.size(), [&](std::size_t j) { return vertices[j]; });
  // The negated test also catches NaN, which an empty vertex list gives through 0 / 0.
  if (!(s > 0) || !std::isfinite(s)) s = rmsSpread(X, n, n, [](std::size_t j) { return j; });
  if (!(s > 0) || !std::isfinite(s)) s = 1.0;
  return s;
}

bool validWidth(double sigma) { return sigma > 0; }

}  // namespace winnow::rbfdeform
