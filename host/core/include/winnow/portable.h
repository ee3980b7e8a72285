// SPDX-License-Identifier: BSD-3-Clause
// Bit scans, cache hints and overflow-checked integer arithmetic for the
// module cores, written once for every compiler the modules are built with
// (GCC and Clang on Linux and MinGW, MSVC through winnow_build): no core
// calls a compiler builtin directly.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>

#if defined(_MSC_VER) && !defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#define WINNOW_PREFETCH_SSE 1
#elif defined(__GNUC__) || defined(__clang__)
#define WINNOW_PREFETCH_BUILTIN 1
#endif

namespace winnow {

// The number of the lowest set bit of a mask that is not zero (the sieves'
// neighbour walks ask it of every direction bit). GCC and Clang take their
// bit scan: std::countr_zero tests for zero first, which alters how the
// walks are compiled.
constexpr int lowestBit(unsigned mask) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctz(mask);
#else
  return std::countr_zero(mask);
#endif
}

// Hints that *p will soon be read (prefetch) or written (prefetchForWrite),
// to be kept in every cache level. A hint never faults, whatever the
// address, and does nothing where the compiler offers none.
inline void prefetch(const void* p) noexcept {
#if defined(WINNOW_PREFETCH_BUILTIN)
  __builtin_prefetch(p, 0, 3);
#elif defined(WINNOW_PREFETCH_SSE)
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
  (void)p;
#endif
}

inline void prefetchForWrite(const void* p) noexcept {
#if defined(WINNOW_PREFETCH_BUILTIN)
  __builtin_prefetch(p, 1, 3);
#elif defined(WINNOW_PREFETCH_SSE)
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
  (void)p;
#endif
}

// prefetchForWrite of base[i] for an i that may lie outside the array: the
// address is formed as an integer, so hot loops need no bounds test.
template <class T, std::integral I>
inline void prefetchForWriteNear(const T* base, I i) noexcept {
  const std::uintptr_t a =
      reinterpret_cast<std::uintptr_t>(base) +
      static_cast<std::uintptr_t>(static_cast<std::intptr_t>(i) * static_cast<std::intptr_t>(sizeof(T)));
  prefetchForWrite(reinterpret_cast<const void*>(a));
}

// a + b and a · b into *out, or false (and *out untouched) when the exact
// result does not fit T. The portable forms are what compilers without the
// overflow builtins get; they are kept visible so that tests hold both to
// the same answers.
namespace fallback {

template <std::integral T>
constexpr bool add(T a, T b, T* out) noexcept {
  using L = std::numeric_limits<T>;
  if constexpr (L::is_signed) {
    if (b > 0 ? a > L::max() - b : a < L::min() - b) return false;
  } else {
    if (a > L::max() - b) return false;
  }
  *out = static_cast<T>(a + b);
  return true;
}

template <std::integral T>
constexpr bool mul(T a, T b, T* out) noexcept {
  using L = std::numeric_limits<T>;
  if (a != 0 && b != 0) {
    if constexpr (L::is_signed) {
      // By signs, so that no test overflows itself.
      const bool fits =
          a > 0 ? (b > 0 ? a <= L::max() / b : b >= L::min() / a) : (b > 0 ? a >= L::min() / b : a >= L::max() / b);
      if (!fits) return false;
    } else {
      if (a > L::max() / b) return false;
    }
  }
  *out = static_cast<T>(a * b);
  return true;
}

}  // namespace fallback

template <std::integral T>
constexpr bool checkedAdd(T a, T b, T* out) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  T r;
  if (__builtin_add_overflow(a, b, &r)) return false;
  *out = r;
  return true;
#else
  return fallback::add(a, b, out);
#endif
}

template <std::integral T>
constexpr bool checkedMul(T a, T b, T* out) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  T r;
  if (__builtin_mul_overflow(a, b, &r)) return false;
  *out = r;
  return true;
#else
  return fallback::mul(a, b, out);
#endif
}

}  // namespace winnow

#undef WINNOW_PREFETCH_SSE
#undef WINNOW_PREFETCH_BUILTIN
