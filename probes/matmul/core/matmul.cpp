// SPDX-License-Identifier: BSD-3-Clause
#include "winnow/matmul/matmul.h"

#include <algorithm>
#include <cmath>

#include "winnow/probes/lapack.h"

namespace winnow::matmul {

// Measures the speed of dgemm by repeating one product between two stamps. timedProduct turns the
// shape into a step count, derives the number of repetitions from it, and divides the total steps
// by the elapsed time. Each dimension becomes a double before multiplying, so large shapes cannot
// overflow 32 bits.
double gigaSteps(std::int32_t m, std::int32_t k, std::int32_t n) {
  return static_cast<double>(m) * static_cast<double>(k) * static_cast<double>(n) / 1e9;
}

std::int32_t repetitionCount(double g) {
  const double q = 10.0 / g;
  // Also false for NaN and infinities.
  if (!(q >= -2147483648.0 && q < 2147483648.0)) return 1;
  // The range check has to come first, since converting an out-of-range double to int32_t is
  // undefined.
  const auto count = static_cast<std::int32_t>(std::trunc(q));
  return std::max<std::int32_t>(count, 1);
}

double rateOf(std::int32_t count, double g, double seconds) {
  if (seconds == 0) return 0;
  return static_cast<double>(count) * g / seconds;
}

double timedProduct(const double* a, const double* b, double* c, std::int32_t m, std::int32_t k, std::int32_t n,
                    probes::Clock clock) {
  if (m == 0 || n == 0) return -1;
  const double g = gigaSteps(m, k, n);
  const std::int32_t count = repetitionCount(g);
  const char trans[] = "N";
  const double one = 1.0, zero = 0.0;
  const std::int32_t lda = m;
  const std::int32_t ldb = std::max<std::int32_t>(1, k);  // the library rejects 0 even when k is 0
  const std::int32_t ldc = m;

  const std::int32_t first = probes::writeStamp(clock);
  // With beta zero each run overwrites c, so repetitions do not add up.
  for (std::int32_t i = 0; i < count; ++i) dgemm_(trans, trans, &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc);
  const std::int32_t second = probes::writeStamp(clock);

  return rateOf(count, g, probes::elapsedSeconds(first, second));
}

}  // namespace winnow::matmul
