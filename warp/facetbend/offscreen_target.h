// SPDX-License-Identifier: BSD-3-Clause
// The hidden 1024 x 1024 OpenGL target facetbend draws into, and the GL
// context made for each call. One implementation per platform (Linux:
// offscreen_egl.cpp, an EGL pbuffer); the rendering code sees only this.
//
// Lifecycle: setupRenderTarget() builds the target once and it stays for the
// life of the process; openGlContext() makes a fresh context current on the
// calling thread at the start of a call and closeGlContext() releases it at
// the end, so no GL object outlives a call. (The earlier revision's WGL
// target, offscreen_wgl.cpp built with WINNOW_FACETBEND_R1, instead makes
// one context in the set-up and keeps it current for good.)
#pragma once

namespace winnow::facetbend {

// Side of the render target, the viewport, the projection and the texture.
constexpr int RENDER_SIZE = 1024;

// True once setupRenderTarget() has succeeded.
bool renderTargetReady() noexcept;

// Builds the persistent target: a colour buffer of RENDER_SIZE x RENDER_SIZE
// pixels with at least 8 bits of red, green and blue, row 0 at the bottom.
// On failure throws winnow::Error naming the step that failed and keeps
// nothing, so the target is not ready and the next call tries again.
void setupRenderTarget();

// Creates a GL context (OpenGL 1.1 fixed function available) for the target,
// makes it current on the calling thread and gives it the warp's GL state
// and texture (initGlState, createWarpTexture). Needs a ready target. On
// failure throws winnow::Error and leaves no context behind.
void openGlContext();

// Releases the context of openGlContext() with every GL object made in it,
// and gives the thread back whatever context was current before. Does
// nothing when no context is open.
void closeGlContext() noexcept;

// Keeps a context open for the lifetime of the object.
class GlContextScope {
 public:
  GlContextScope() { openGlContext(); }
  ~GlContextScope() { closeGlContext(); }
  GlContextScope(const GlContextScope&) = delete;
  GlContextScope& operator=(const GlContextScope&) = delete;
};

}  // namespace winnow::facetbend
