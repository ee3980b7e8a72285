// SPDX-License-Identifier: BSD-3-Clause
// The neighbourhoods the area sieves work over, element e of each in
// column-major order (rows fastest): the plane grid of M rows and N columns
// with 4 or 8 neighbours, and the stack of D slices of M x N with the 6
// face neighbours (voxel r + M·c + M·N·s). Both give each direction a bit
// (the grid's are those of grid.h; the stack's previous row, next row,
// previous column, next column, previous slice, next slice are bits 0 to
// 5) and the element step of each direction.
#pragma once

#include <array>
#include <cstdint>

#include "winnow/sieve/grid.h"

namespace winnow::sieve {

template <class I>
struct PlaneGrid {
  I rows, cols;
  bool conn8;

  I elements() const { return rows * cols; }
  std::array<I, 8> steps() const { return grid::elementSteps(rows); }
  // fn(n) for each neighbour n of e inside the grid, lowest direction first.
  template <class Fn>
  void forEachNeighbour(I e, Fn&& fn) const {
    grid::forEachNeighbour(grid::directionsOf(conn8), static_cast<I>(e % rows), static_cast<I>(e / rows), rows, cols,
                           [&fn](int, I, I, I n) { fn(n); });
  }
};

template <class I>
struct SliceStack {
  I rows, cols, slices;

  static constexpr int kDirections = 6;
  static constexpr std::uint8_t kNextSlice = 32;
  I plane() const { return rows * cols; }
  I elements() const { return rows * cols * slices; }
  // Steps of the six directions (the last two entries unused).
  std::array<I, 8> steps() const {
    return {static_cast<I>(-1), 1, static_cast<I>(-rows), rows, static_cast<I>(-plane()), plane(), 0, 0};
  }
  // The direction bits whose neighbour of (r, c, s) exists.
  std::uint8_t existing(I r, I c, I s) const {
    return static_cast<std::uint8_t>((r > 0 ? 1 : 0) | (r + 1 < rows ? 2 : 0) | (c > 0 ? 4 : 0) |
                                     (c + 1 < cols ? 8 : 0) | (s > 0 ? 16 : 0) | (s + 1 < slices ? 32 : 0));
  }
  // fn(n) for each face neighbour n of e inside the stack, in direction order.
  template <class Fn>
  void forEachNeighbour(I e, Fn&& fn) const {
    const I MN = plane();
    const I r = e % rows, c = (e / rows) % cols, s = e / MN;
    const std::uint8_t there = existing(r, c, s);
    const std::array<I, 8> step = steps();
    for (int d = 0; d < kDirections; ++d) {
      if (there & (1u << d)) fn(static_cast<I>(e + step[static_cast<std::size_t>(d)]));
    }
  }
};

}  // namespace winnow::sieve
