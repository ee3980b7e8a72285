// SPDX-License-Identifier: BSD-3-Clause
// facetbend's warp proper, in fixed-function OpenGL 1.1 on the context the
// off-screen target makes current: the input image becomes a texture, each
// output triangle is drawn with the texture coordinates of its input
// triangle, and the drawn pixels are read back. No host headers here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winnow/facetbend/offscreen_target.h"

namespace winnow::facetbend {

// Largest output x and y of the mesh: running maxima in single precision
// from -10000, replaced only by strictly greater values (NaN never is).
struct Extent {
  float maxX = -10000.0f;
  float maxY = -10000.0f;
  // Output width and height, floor(max + 0.5) in double precision; not
  // finite or below 1 when the mesh gives no usable output.
  double width() const;
  double height() const;
};
Extent outputExtent(const float* vertices, std::size_t n);

// s = x / 1024 and t = y / 1024 for each of the n vertices (2n floats each).
void makeTextureCoords(const float* inputVertices, std::size_t n, float* coords);

// GL state of a fresh context: black clear colour, flat shading, viewport
// and orthographic projection of the whole target (a vertex (x, y) lands on
// window pixel coordinates (x, y)), tightly packed pixel rows.
void initGlState();

// The call's 1024 x 1024 RGB texture, bound, nearest sampling, clamped, its
// fragments taking the texel colour unchanged.
void createWarpTexture();

// For a context kept from call to call: binds the texture createWarpTexture
// made in it and sets its parameters, its storage (content undefined again)
// and the texture environment anew, as createWarpTexture does.
void reuseWarpTexture();

// Puts the w x h interleaved RGB raster into texels [0, w) x [0, h).
void uploadImage(const std::uint8_t* rgb, int w, int h);

// The texel columns [0, columns) and rows [0, rows) that lookups at the n
// input vertices and between them can reach (the whole texture when a
// coordinate is not finite).
struct TexelReach {
  int columns, rows;
};
TexelReach texelReach(const float* inputVertices, std::size_t n);

// Makes the reachable texels outside the w x h image black (texture storage
// starts undefined), so that lookups beyond the image give black.
void blackenBeyondImage(int w, int h, TexelReach reach);

// Clears the target to black and draws the n vertices as triangles
// (consecutive triples), texture coordinates and output vertices in pairs.
void drawTriangles(const float* coords, const float* outputVertices, std::size_t n);

// Reads target pixels into a wOut x hOut interleaved RGB raster, row 0 the
// bottom row (in bands of RGBA, the alpha byte dropped). Pixels beyond the 1024 x 1024 target are left as they are
// (black in a zero-filled output).
void readBack(std::uint8_t* rgb, std::int64_t wOut, std::int64_t hOut);

}  // namespace winnow::facetbend
