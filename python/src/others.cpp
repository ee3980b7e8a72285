// SPDX-License-Identifier: BSD-3-Clause
// rbfdeform, unravel and the timing probes for Python: column-major double
// matrices as their cores read them (the Python layer hands over
// Fortran-ordered arrays), results as freshly made numpy arrays.
#include <pybind11/stl.h>

#include "common.h"
#include "winnow/rbfdeform/deform.h"
#include "winnow/unravel/decode.h"
#if defined(WINNOW_PY_PROBES)
#include "winnow/probes/lapack.h"
#include "winnow/lsq/lsq.h"
#include "winnow/matmul/matmul.h"
#endif

namespace winnow::py {
namespace {

// Gives a pointer into the array's own memory without copying, so it holds only while the caller
// keeps the array. In a 2-D array element (i, j) is at i + rows * j. A contiguous 1-D array
// carries numpy's Fortran flag too, so vectors pass the same check.
const double* fortranDoubles(const pyb::array& a, int ndim, const char* what) {
  if (a.ndim() != ndim || !isType<double>(a.dtype()) || !(a.flags() & pyb::array::f_style))
    throw pyb::type_error(std::string(what) + ": a Fortran-ordered float64 array is required");
  return static_cast<const double*>(a.data());
}

// points (n, 3), indices (k,) as doubles, moves (k, 3); sigma <= 0 (or
// None) takes the default width.
pyb::array rbfdeform(const pyb::array& points, const pyb::array& indices, const pyb::array& moves,
                     std::optional<double> sigma) {
  const double* X = fortranDoubles(points, 2, "rbfdeform");
  const double* I = fortranDoubles(indices, 1, "rbfdeform");
  const double* C = fortranDoubles(moves, 2, "rbfdeform");
  const auto n = static_cast<std::size_t>(points.shape(0));
  const auto k = static_cast<std::size_t>(indices.shape(0));
  // The core gets only X and n, so extra columns are allowed: in column-major order they lie
  // behind the first 3n doubles.
  if (points.shape(1) < 3 || moves.shape(0) != indices.shape(0) || moves.shape(1) != 3)
    throw pyb::value_error("rbfdeform: points (n, 3), indices (k,) and moves (k, 3) are required");
  std::vector<double> D;
  call([&] {
    const std::vector<std::size_t> rows = winnow::rbfdeform::vertexRows(I, k, n);
    double s = 0;
    // Only an absent sigma (None) leads to defaultWidth; a given one must pass validWidth or the
    // call ends in badWidth.
    if (sigma) {
      s = *sigma;
      if (!winnow::rbfdeform::validWidth(s)) fail("badWidth", "Radial basis function width must be positive\n");
    } else {
      s = winnow::rbfdeform::defaultWidth(X, n, rows);
    }
    // deform writes through a bare pointer, so D must have its full n * 3 elements first.
    D.assign(n * 3, 0.0);
    winnow::rbfdeform::deform(X, n, rows, C, s, D.data());
  });
  return adoptImage(std::move(D), n, 3);
}

// Decodes code words into count doubles with the help of the links. Both inputs are read in place,
// and the result is a new 1-D array that takes over the vector's buffer.
pyb::array unravel(const pyb::array& code, const pyb::array& links, std::size_t count) {
  // The core steps through the words by pointer, so a slice with gaps such as code[::2] is
  // refused.
  if (code.ndim() != 1 || !isType<std::uint16_t>(code.dtype()) || !(code.flags() & pyb::array::c_style))
    throw pyb::type_error("unravel: a contiguous 1-D uint16 array of code words is required");
  const double* l = fortranDoubles(links, 1, "unravel");
  // An empty array goes in as a null pointer with a count of 0.
  const winnow::unravel::Code c{code.size() ? static_cast<const std::uint16_t*>(code.data()) : nullptr,
                                static_cast<std::size_t>(code.size()), links.size() ? l : nullptr,
                                static_cast<std::size_t>(links.size())};
  std::vector<double> out;
  call([&] {
    // This check comes before the allocation, so a count it refuses costs no memory for the
    // output.
    winnow::unravel::failIfUnfillable(c, count);
    out.assign(count, 0.0);
    // With count 0 the decoder is skipped and the result is an array of shape (0,).
    if (count) winnow::unravel::unravel(c.words, c.links, out.data(), c.wordCount, c.linkCount, count);
  });
  return adopt(std::move(out), {static_cast<pyb::ssize_t>(count)}, {1});
}

#if defined(WINNOW_PY_PROBES)
namespace probes = winnow::probes;
namespace lsq = winnow::lsq;
namespace matmul = winnow::matmul;

// (seconds, workspace, rank, status) of one timed solve.
pyb::tuple benchLsq(const pyb::array& A, const pyb::array& B, bool svd) {
  const double* a = fortranDoubles(A, 2, "bench_lsq");
  const double* b = fortranDoubles(B, 2, "bench_lsq");
  const auto m = static_cast<std::size_t>(A.shape(0)), k = static_cast<std::size_t>(A.shape(1)),
             n = static_cast<std::size_t>(B.shape(1));
  lsq::LsqFigures fig;
  call([&] {
    // A is m x k, so B must have k rows. This is raised through fail inside call, which gives the
    // error a name.
    if (static_cast<std::size_t>(B.shape(0)) != k)
      fail("dimensionMismatch", "Inner dimensions of matrix multiply do not match");
    const std::int32_t m32 = probes::lapackDimension(m, "bench_lsq"), k32 = probes::lapackDimension(k, "bench_lsq"),
                       n32 = probes::lapackDimension(n, "bench_lsq");
    // LAPACK writes the solution over the right-hand side, so the leading dimension must cover
    // both m and k: with m = 3 and k = 5 the solution needs 5 rows.
    const std::int32_t ldb = lsq::lsqLeadingDimension(m32, k32);
    // Only the SVD solve scans the m * k entries of A for infinities; the other routine runs
    // without this check.
    if (svd && lsq::holdsInfinity(a, m * k)) fail("infiniteEntry", "bench_lsq requires an A without Inf entries.\n");
    // Both LAPACK routines overwrite their matrix, so the solve works on a copy and the caller's
    // array stays as it was.
    std::vector<double> aCopy(a, a + m * k);
    // One dummy element keeps data() non-null when A is empty.
    if (aCopy.empty()) aCopy.push_back(0.0);
    std::vector<double> bCopy = lsq::rightHandSide(b, m, k, n, static_cast<std::size_t>(ldb));
    fig = lsq::timedLeastSquares(svd ? lsq::LsqRoutine::kDgelss : lsq::LsqRoutine::kDgelsy, aCopy.data(), m32, k32,
                                 bCopy.data(), ldb, n32);
  });
  return pyb::make_tuple(fig.seconds, fig.workspace, fig.rank, fig.status);
}

// (product, rate) of the timed repeated product.
pyb::tuple benchMatmul(const pyb::array& A, const pyb::array& B) {
  const double* a = fortranDoubles(A, 2, "bench_matmul");
  const double* b = fortranDoubles(B, 2, "bench_matmul");
  const auto m = static_cast<std::size_t>(A.shape(0)), k = static_cast<std::size_t>(A.shape(1)),
             n = static_cast<std::size_t>(B.shape(1));
  std::vector<double> c;
  double rate = 0;
  call([&] {
    if (static_cast<std::size_t>(B.shape(0)) != k)
      fail("dimensionMismatch", "Inner dimensions of matrix multiply do not match");
    const std::int32_t m32 = probes::lapackDimension(m, "bench_matmul"),
                       k32 = probes::lapackDimension(k, "bench_matmul"),
                       n32 = probes::lapackDimension(n, "bench_matmul");
    // timedProduct gets only a bare pointer, so the m x n result is sized here.
    c.assign(m * n, 0.0);
    rate = matmul::timedProduct(a, b, c.data(), m32, k32, n32);
  });
  return pyb::make_tuple(adoptImage(std::move(c), m, n), rate);
}
#endif

}  // namespace

void bindOthers(pyb::module_& m) {
  // sigma has no default at this level: callers must pass it, and None becomes an empty optional
  // through pybind11/stl.h.
  m.def("rbfdeform", &rbfdeform, pyb::arg("points"), pyb::arg("indices"), pyb::arg("moves"), pyb::arg("sigma"));
  m.def("unravel", &unravel, pyb::arg("code"), pyb::arg("links"), pyb::arg("count"));
#if defined(WINNOW_PY_PROBES)
  // These two names exist in the Python module only when it is built with WINNOW_PY_PROBES.
  m.def("bench_lsq", &benchLsq, pyb::arg("a"), pyb::arg("b"), pyb::arg("svd"));
  m.def("bench_matmul", &benchMatmul, pyb::arg("a"), pyb::arg("b"));
#endif
}

}  // namespace winnow::py
