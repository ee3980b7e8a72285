// SPDX-License-Identifier: BSD-3-Clause
// Inlining that the sieves' hot loops rely on. Under GCC the generic
// (templated) engine grew past the inliner's limits, and the per-element
// helpers of the flood, the region scan and the pre-pass became calls; these
// keep them in their loops (and the rare slow paths out of them).
//   WINNOW_ALWAYS_INLINE: on a function, before its return type.
//   WINNOW_INLINE_LAMBDA: on a lambda, after its parameter list.
//   WINNOW_NOINLINE: on a function kept out of its callers.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define WINNOW_ALWAYS_INLINE __attribute__((always_inline)) inline
#define WINNOW_INLINE_LAMBDA __attribute__((always_inline))
#define WINNOW_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define WINNOW_ALWAYS_INLINE __forceinline
#define WINNOW_INLINE_LAMBDA
#define WINNOW_NOINLINE __declspec(noinline)
#else
#define WINNOW_ALWAYS_INLINE inline
#define WINNOW_INLINE_LAMBDA
#define WINNOW_NOINLINE
#endif
