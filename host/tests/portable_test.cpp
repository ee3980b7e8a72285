// SPDX-License-Identifier: BSD-3-Clause
// The portability helpers of the cores: the checked arithmetic (both the
// compiler's form and the portable fallback) against exact wide arithmetic,
// the bit scan, and prefetch hints at addresses outside any array.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "winnow/portable.h"

namespace {

// Exact arithmetic for the reference, of the sign of the type checked:
// 128 bits where the compiler has them (64-bit targets), else 64, enough
// for every type up to 32 bits.
#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 SignedWide;  // (__extension__: no pedantic warning)
__extension__ typedef unsigned __int128 UnsignedWide;
#else
using SignedWide = std::int64_t;
using UnsignedWide = std::uint64_t;
#endif
template <class T>
using WideOf = std::conditional_t<std::numeric_limits<T>::is_signed, SignedWide, UnsignedWide>;

// Checks both forms of a + b and a · b for one pair against the exact result.
template <class T>
void expectExact(T a, T b) {
  using L = std::numeric_limits<T>;
  using Wide = WideOf<T>;
  const Wide exact[2] = {Wide{a} + Wide{b}, Wide{a} * Wide{b}};
  bool (*const checked[2])(T, T, T*) = {winnow::checkedAdd<T>, winnow::checkedMul<T>};
  bool (*const fallback[2])(T, T, T*) = {winnow::fallback::add<T>, winnow::fallback::mul<T>};
  for (int op = 0; op < 2; ++op) {
    const bool fits = exact[op] >= Wide{L::min()} && exact[op] <= Wide{L::max()};
    for (auto* f : {checked[op], fallback[op]}) {
      const T sentinel = static_cast<T>(a ^ static_cast<T>(0x5A));
      T out = sentinel;
      using Shown = std::conditional_t<L::is_signed, long long, unsigned long long>;
      ASSERT_EQ(f(a, b, &out), fits) << (op ? "mul " : "add ") << Shown{a} << ", " << Shown{b};
      if (fits) {
        ASSERT_EQ(Wide{out}, exact[op]);
      } else {
        ASSERT_EQ(out, sentinel) << "result written on overflow";
      }
    }
  }
}

template <class T>
void expectExactOnEveryPair() {
  using L = std::numeric_limits<T>;
  for (int a = L::min(); a <= L::max(); ++a)
    for (int b = L::min(); b <= L::max(); ++b) {
      expectExact(static_cast<T>(a), static_cast<T>(b));
      if (::testing::Test::HasFatalFailure()) return;
    }
}

// The values where overflow begins or ends for T, each with its neighbours.
template <class T>
std::vector<T> edgeValues() {
  using L = std::numeric_limits<T>;
  using Wide = SignedWide;
  const Wide half = Wide{L::max()} / 2, root = Wide{1} << (L::digits / 2);
  std::vector<Wide> w = {0, 1, 2, 3, half, half + 1, root - 1, root, root + 1, Wide{L::max()} - 1, Wide{L::max()}};
  if constexpr (L::is_signed) {
    for (Wide v : std::vector<Wide>(w)) w.push_back(-v);
    w.push_back(Wide{L::min()});
    w.push_back(Wide{L::min()} + 1);
  }
  std::vector<T> values;
  for (Wide v : w) values.push_back(static_cast<T>(v));
  return values;
}

template <class T>
void expectExactOnEdges() {
  const std::vector<T> values = edgeValues<T>();
  for (T a : values)
    for (T b : values) {
      expectExact(a, b);
      if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(Portable, CheckedArithmeticIsExactOnEveryEightBitPair) {
  expectExactOnEveryPair<std::int8_t>();
  expectExactOnEveryPair<std::uint8_t>();
}

TEST(Portable, CheckedArithmeticIsExactAtTheEdgesOfWideTypes) {
  expectExactOnEdges<std::int32_t>();
  expectExactOnEdges<std::uint32_t>();
  expectExactOnEdges<std::size_t>();
#if defined(__SIZEOF_INT128__)
  expectExactOnEdges<std::int64_t>();
  expectExactOnEdges<std::uint64_t>();
#endif
}

TEST(Portable, LowestBitIgnoresHigherBits) {
  static_assert(winnow::lowestBit(1u) == 0 && winnow::lowestBit(0x80000000u) == 31);
  for (int i = 0; i < 32; ++i) {
    const unsigned bit = 1u << i;
    EXPECT_EQ(winnow::lowestBit(bit), i);
    EXPECT_EQ(winnow::lowestBit(~(bit - 1)), i);  // every bit from i up
  }
}

TEST(Portable, PrefetchNeverFaultsOutsideTheArray) {
  const std::uint64_t small[2] = {1, 2};
  for (std::int64_t i : {std::int64_t{-1} << 40, std::int64_t{-1}, std::int64_t{2}, std::int64_t{1} << 40}) {
    winnow::prefetchForWriteNear(small, i);
  }
  winnow::prefetch(nullptr);
  winnow::prefetchForWrite(nullptr);
  EXPECT_EQ(small[0] + small[1], 3u);
}

}  // namespace
