// SPDX-License-Identifier: BSD-3-Clause
// The hidden 1024 x 1024 OpenGL target facetbend draws into, and the GL
// context made for each call, as one interface the gateway and the rendering
// code see. Each platform implements it once (Linux: offscreen_egl.cpp, an
// EGL pbuffer; Windows: offscreen_wgl.cpp, a DIB section drawn by WGL), and
// Windows also as the module's earlier revision; the gateway of each module
// picks the target it runs on.
//
// Lifecycle: setUp() builds the target once and it stays for the life of the
// process; openContext() makes a context current on the calling thread at
// the start of a call and closeContext() ends it at the end. The current
// revision makes a fresh context for each call, so no GL object outlives a
// call; the earlier one makes one context in its set-up and keeps it current
// for good.
#pragma once

namespace winnow::facetbend {

// Side of the render target, the viewport, the projection and the texture.
inline constexpr int kRenderSize = 1024;

class RenderTarget {
 public:
  virtual ~RenderTarget() = default;

  // True once setUp() has succeeded.
  virtual bool ready() const noexcept = 0;

  // Builds the persistent target: a colour buffer of kRenderSize x
  // kRenderSize pixels with at least 8 bits of red, green and blue, row 0 at
  // the bottom. On failure throws winnow::Error naming the step that failed
  // and keeps nothing, so the target is not ready and the next call tries again.
  virtual void setUp() = 0;

  // Makes a GL context (OpenGL 1.1 fixed function) current on the calling
  // thread with the warp's GL state and texture (initGlState,
  // createWarpTexture). Needs a ready target. On failure throws winnow::Error
  // and leaves no context of the call behind.
  virtual void openContext() = 0;

  // Ends the call's context: releases what openContext() made with every GL
  // object made in it and gives the thread back whatever context was current
  // before (nothing to do for a context kept from call to call). Does nothing
  // when no context is open.
  virtual void closeContext() noexcept = 0;
};

// The target of the module as delivered for this platform (facetbend).
RenderTarget& currentRevisionTarget();

// The target of the module's earlier revision (facetbend_r1, 32-bit
// Windows). Defined in the Windows build only.
RenderTarget& earlierRevisionTarget();

// Keeps a context of `target` open for the lifetime of the object.
class GlContextScope {
 public:
  explicit GlContextScope(RenderTarget& target) : target_(target) { target_.openContext(); }
  ~GlContextScope() { target_.closeContext(); }
  GlContextScope(const GlContextScope&) = delete;
  GlContextScope& operator=(const GlContextScope&) = delete;

 private:
  RenderTarget& target_;
};

}  // namespace winnow::facetbend
