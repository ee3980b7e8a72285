// SPDX-License-Identifier: BSD-3-Clause
#include "winnow/facetbend/render.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace winnow::facetbend {

double Extent::width() const { return std::floor(static_cast<double>(maxX) + 0.5); }
double Extent::height() const { return std::floor(static_cast<double>(maxY) + 0.5); }

Extent outputExtent(const float* vertices, std::size_t n) {
  Extent e;
  for (std::size_t i = 0; i < n; ++i) {
    if (vertices[2 * i] > e.maxX) e.maxX = vertices[2 * i];
    if (vertices[2 * i + 1] > e.maxY) e.maxY = vertices[2 * i + 1];
  }
  return e;
}

void makeTextureCoords(const float* inputVertices, std::size_t n, float* coords) {
  constexpr float kSide = static_cast<float>(kRenderSize);
  for (std::size_t i = 0; i < 2 * n; ++i) coords[i] = inputVertices[i] / kSide;
}

void initGlState() {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glShadeModel(GL_FLAT);
  glViewport(0, 0, kRenderSize, kRenderSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, kRenderSize, 0.0, kRenderSize, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

namespace {
// Texture name of the current call; it goes with the call's context (or
// stays with a context kept from call to call).
GLuint g_texture = 0;
}  // namespace

void createWarpTexture() {
  glGenTextures(1, &g_texture);
  reuseWarpTexture();
}

void reuseWarpTexture() {
  glBindTexture(GL_TEXTURE_2D, g_texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, kRenderSize, kRenderSize, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

namespace {
// Black texels, uploaded in bands of this many rows of the texture.
constexpr int kBlackRows = 32;
std::uint8_t blackBand[kBlackRows * kRenderSize * 3] = {};  // never written: .bss, not file space

// Makes texels [x0, x1) x [y0, y1) black.
void blacken(int x0, int y0, int x1, int y1) {
  if (x1 <= x0) return;
  for (int y = y0; y < y1; y += kBlackRows)
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y, x1 - x0, std::min(kBlackRows, y1 - y), GL_RGB, GL_UNSIGNED_BYTE,
                    blackBand);
}
}  // namespace

void uploadImage(const std::uint8_t* rgb, int w, int h) {
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

TexelReach texelReach(const float* inputVertices, std::size_t n) {
  // Interpolated coordinates lie between the vertices' up to rounding, so
  // the texel under the largest coordinate plus one covers every lookup.
  float maxX = 0.0f, maxY = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float x = inputVertices[2 * i], y = inputVertices[2 * i + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) return {kRenderSize, kRenderSize};
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
  auto reach = [](float m) {
    return static_cast<int>(std::min(static_cast<double>(kRenderSize), std::floor(static_cast<double>(m)) + 2.0));
  };
  return {reach(maxX), reach(maxY)};
}

void blackenBeyondImage(int w, int h, TexelReach reach) {
  blacken(w, 0, reach.columns, std::min(h, reach.rows));  // right of the image
  blacken(0, h, reach.columns, reach.rows);               // above it
}

void drawTriangles(const float* coords, const float* outputVertices, std::size_t n) {
  glEnable(GL_TEXTURE_2D);
  glClear(GL_COLOR_BUFFER_BIT);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glBindTexture(GL_TEXTURE_2D, g_texture);
  glBegin(GL_TRIANGLES);
  for (std::size_t i = 0; i < n; ++i) {
    glTexCoord2fv(coords + 2 * i);
    glVertex2fv(outputVertices + 2 * i);
  }
  glEnd();
  glFinish();
  glDisable(GL_TEXTURE_2D);
}

void readBack(std::uint8_t* rgb, std::int64_t wOut, std::int64_t hOut) {
  const int w = static_cast<int>(std::min<std::int64_t>(wOut, kRenderSize));
  const int h = static_cast<int>(std::min<std::int64_t>(hOut, kRenderSize));
  if (w <= 0 || h <= 0) return;
  // Mesa reads RGBA with a plain copy but converts to RGB through a blit
  // (a shader made anew in every context): reading bands of RGBA and
  // dropping the alpha byte here gives the same bytes about a third faster.
  // Output rows are wOut pixels long; only the part inside the target is read.
  constexpr int kBandRows = 64;
  static std::uint8_t band[kBandRows * kRenderSize * 4];
  for (int y0 = 0; y0 < h; y0 += kBandRows) {
    const int rows = std::min(kBandRows, h - y0);
    glReadPixels(0, y0, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, band);
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* src = band + static_cast<std::size_t>(r) * w * 4;
      std::uint8_t* dst = rgb + static_cast<std::size_t>(y0 + r) * static_cast<std::size_t>(wOut) * 3;
      for (int x = 0; x < w; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
    }
  }
  glFinish();
}

}  // namespace winnow::facetbend
