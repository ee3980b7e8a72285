// SPDX-License-Identifier: BSD-3-Clause
// What every binding of the extension shares: the error every core failure
// becomes (CoreError(name, message), which the Python layer turns into a
// WinnowError with the module's identifier), the call pattern that runs a
// core without the interpreter lock and raises only once every C++ object of
// the call is gone, and the conversions between numpy arrays and the
// column-major element order of the cores.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "winnow/core.h"

namespace winnow::py {

namespace pyb = pybind11;

// Whether dt is numpy's type of T. Equivalence, not identity: an array that
// went through pickle (multiprocessing, Dask) carries a copy of its type
// object, and an array of the other byte order is not of type T.
template <typename T>
bool isType(const pyb::dtype& dt) {
  return pyb::detail::npy_api::get().PyArray_EquivTypes_(pyb::dtype::of<T>().ptr(), dt.ptr());
}

// The Python exception type CoreError of the extension (set once, when the
// module is initialised).
PyObject*& coreErrorType();
void registerCoreError(pyb::module_& m);

// A failure of a core, kept until the call's objects are destroyed.
struct Failure {
  std::string name, message;
  bool memory = false;
};

// Raises the failure as CoreError(name, message, memory).
[[noreturn]] void raise(const Failure& f);

// Runs body() and gives its failure, if any (core errors, out of memory,
// and, as "internalError", any other C++ exception). body must not touch
// Python objects when released is true: the interpreter lock is let go for
// the whole of it.
template <class Body>
std::optional<Failure> attempt(Body&& body, bool released = true) {
  std::optional<Failure> failure;
  auto run = [&] {
    try {
      body();
    } catch (const winnow::Error& e) {
      failure = Failure{*e.name() ? e.name() : "internalError", e.what(), false};
    } catch (const std::bad_alloc&) {
      failure = Failure{"outOfMemory", "Out of memory", true};
    } catch (const std::exception& e) {
      failure = Failure{"internalError", e.what(), false};
    }
  };
  if (released) {
    pyb::gil_scoped_release unlocked;
    run();
  } else {
    run();
  }
  return failure;
}

// attempt(), raising its failure (once body's objects are gone).
template <class Body>
void call(Body&& body, bool released = true) {
  std::optional<Failure> f = attempt(std::forward<Body>(body), released);
  if (f) raise(*f);
}

// A numpy array that owns a vector's storage (no copy), of the given shape,
// with the strides in elements (column-major arrays have rows' stride 1).
template <class T>
pyb::array_t<T> adopt(std::vector<T>&& data, std::vector<pyb::ssize_t> shape, std::vector<pyb::ssize_t> strides) {
  auto* owned = new std::vector<T>(std::move(data));
  pyb::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  for (pyb::ssize_t& s : strides) s *= static_cast<pyb::ssize_t>(sizeof(T));
  return pyb::array_t<T>(std::move(shape), std::move(strides), owned->data(), owner);
}

// An M x N column-major buffer as a (rows, cols) Fortran-ordered array.
template <class T>
pyb::array_t<T> adoptImage(std::vector<T>&& data, std::size_t rows, std::size_t cols) {
  const auto M = static_cast<pyb::ssize_t>(rows), N = static_cast<pyb::ssize_t>(cols);
  return adopt(std::move(data), {M, N}, {1, M});
}

// Where a 2-D array's elements are: base address and strides in bytes.
struct Strided2 {
  const char* base = nullptr;
  std::size_t rows = 0, cols = 0;
  pyb::ssize_t rowStride = 0, colStride = 0;
};

inline Strided2 strided2(const pyb::array& a) {
  return {static_cast<const char*>(a.data()), static_cast<std::size_t>(a.shape(0)),
          static_cast<std::size_t>(a.shape(1)), a.strides(0), a.strides(1)};
}

// The elements of a 2-D array in column-major order (element r + M c holds
// a[r, c]) into dst: a plain copy when the array is Fortran-ordered, a
// transposition by tiles (so that both sides stay in cache) otherwise.
template <class T>
void gatherColumnMajor(const Strided2& s, T* dst) {
  const std::size_t M = s.rows, N = s.cols;
  if (M == 0 || N == 0) return;
  const auto item = static_cast<pyb::ssize_t>(sizeof(T));
  if (s.rowStride == item && (N == 1 || s.colStride == item * static_cast<pyb::ssize_t>(M))) {
    std::memcpy(dst, s.base, M * N * sizeof(T));
    return;
  }
  constexpr std::size_t kTile = 64;
  for (std::size_t r0 = 0; r0 < M; r0 += kTile) {
    const std::size_t r1 = std::min(M, r0 + kTile);
    for (std::size_t c0 = 0; c0 < N; c0 += kTile) {
      const std::size_t c1 = std::min(N, c0 + kTile);
      for (std::size_t r = r0; r < r1; ++r) {
        const char* row = s.base + static_cast<pyb::ssize_t>(r) * s.rowStride;
        for (std::size_t c = c0; c < c1; ++c) {
          std::memcpy(dst + r + M * c, row + static_cast<pyb::ssize_t>(c) * s.colStride, sizeof(T));
        }
      }
    }
  }
}

// Column-major element index e of an M x N image as the C-order flat index
// (r * N + c) numpy users index with.
inline std::int64_t rowMajorIndex(std::int64_t e, std::int64_t M, std::int64_t N) { return (e % M) * N + e / M; }

// The thread limit of a call: 0 (as WINNOW_THREADS allows) or a positive
// number.
inline int threadLimit(int threads) { return threads > 0 ? threads : 0; }

}  // namespace winnow::py
