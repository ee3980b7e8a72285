// SPDX-License-Identifier: BSD-3-Clause
// The render target on Linux: an EGL pbuffer surface of 1024 x 1024 pixels
// on Mesa's surfaceless platform, so no window system or display is needed.
// (A surfaceless context alone has no default framebuffer, and OpenGL 1.1
// has no framebuffer objects to make one, hence the pbuffer.)
//
// No window system means no message boxes: every set-up failure becomes the
// call's error, with the text the Windows build shows in its box followed by
// the EGL step and error code, and nothing half-made is kept.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "winnow/facetbend/render.h"
#include "winnow/facetbend/offscreen_target.h"
#include "winnow/core.h"

namespace winnow::facetbend {
namespace {

// The persistent target, zero until set up.
struct RenderState {
  bool ready = false;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
};
RenderState g_target;

// The context of the current call and what was current before it.
struct CallContext {
  EGLContext context = EGL_NO_CONTEXT;
  EGLenum previousApi = EGL_NONE;
  EGLDisplay previousDisplay = EGL_NO_DISPLAY;
  EGLSurface previousDraw = EGL_NO_SURFACE;
  EGLSurface previousRead = EGL_NO_SURFACE;
  EGLContext previousContext = EGL_NO_CONTEXT;
};
CallContext g_call;

const char* eglErrorName(EGLint code) {
  switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return nullptr;
  }
}

// Fails with the user-facing text, the EGL step and its error code.
[[noreturn]] void eglFail(const char* name, const char* text, const char* step, EGLint code) {
  std::string detail;
  if (const char* name = eglErrorName(code)) {
    detail = name;
  } else {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
    detail = hex;
  }
  fail(name, std::string(text) + " (" + step + ": " + detail + ")");
}
[[noreturn]] void eglFail(const char* name, const char* text, const char* step) {
  eglFail(name, text, step, eglGetError());
}

// ---- memory headroom --------------------------------------------------------
//
// Mesa does not survive running out of memory: under an address-space limit
// llvmpipe's LLVM aborts on std::bad_alloc, the driver crashes inside
// eglCreateContext, or a rasterizer thread that could not be started leaves
// a later draw waiting for it for ever. So the module asks Mesa for nothing
// unless the process has room for what Mesa takes, and keeps what it takes
// small: llvmpipe runs without rasterizer threads of its own (each held
// about 144 MB of address space, stack and malloc arena, 2.4 GB for the 15
// threads of a 15-core machine; facetbend's calls are no slower with none,
// the fixed cost of a call being serial).

// Address space the first call takes (display, driver, LLVM, the first
// context and draw): about 300 MB measured, with a margin.
constexpr double kSetupBytes = 512.0 * 1024 * 1024;
// Address space of a later call (context, compiled code, texture, draw, read-back).
constexpr double kCallBytes = 128.0 * 1024 * 1024;
// Address space of each rasterizer thread a caller's LP_NUM_THREADS asks
// for (about 144 MB measured: stack and malloc arena), and the most threads
// llvmpipe starts.
constexpr double kThreadBytes = 160.0 * 1024 * 1024;
constexpr long kMostThreads = 32;

// What the set-up needs: kSetupBytes, and kThreadBytes for each rasterizer
// thread of the caller's LP_NUM_THREADS (none when it is unset).
double setupBytes() {
  const char* text = std::getenv("LP_NUM_THREADS");
  const long threads = text ? std::strtol(text, nullptr, 10) : 0;
  return kSetupBytes + static_cast<double>(std::clamp(threads, 0L, kMostThreads)) * kThreadBytes;
}

// Bytes of address space the process may still map: its limit (RLIMIT_AS)
// less what it maps now; infinite without a limit.
double addressSpaceHeadroom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<double>::infinity();
  double pages = 0;
  std::ifstream("/proc/self/statm") >> pages;  // first field: the size of the address space, in pages
  const double used = pages * static_cast<double>(sysconf(_SC_PAGESIZE));
  return static_cast<double>(limit.rlim_cur) - used;
}

void requireHeadroom(double bytes, const char* what) {
  const double room = addressSpaceHeadroom();
  if (room >= bytes) return;
  char text[200];
  std::snprintf(text, sizeof text, "Not enough memory for %s: %.0f MB of address space left, %.0f MB needed", what,
                room > 0 ? room / 1048576 : 0.0, bytes / 1048576);
  fail("outOfMemory", text);
}

// Gives the thread back the context that was current before the call.
void restorePrevious() noexcept {
  if (g_call.previousApi != EGL_NONE) eglBindAPI(g_call.previousApi);
  if (g_call.previousContext != EGL_NO_CONTEXT)
    eglMakeCurrent(g_call.previousDisplay, g_call.previousDraw, g_call.previousRead, g_call.previousContext);
  g_call = CallContext{};
}

// Releases the persistent target, so that the next call builds it anew on
// a fresh display: after a failed context the driver's state is not trusted.
void tearDownTarget() noexcept {
  if (g_target.display == EGL_NO_DISPLAY) return;
  eglMakeCurrent(g_target.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (g_target.surface != EGL_NO_SURFACE) eglDestroySurface(g_target.display, g_target.surface);
  eglTerminate(g_target.display);
  g_target = RenderState{};
}

// eglInitialize with llvmpipe's thread count set for this display only
// (LP_NUM_THREADS is read when the driver's screen is made): none, unless
// the caller's environment names a count.
EGLBoolean initializeDisplay(EGLDisplay display, EGLint* major, EGLint* minor) {
  const bool own = std::getenv("LP_NUM_THREADS") == nullptr;
  if (own) setenv("LP_NUM_THREADS", "0", 1);
  const EGLBoolean ok = eglInitialize(display, major, minor);
  if (own) unsetenv("LP_NUM_THREADS");
  return ok;
}

class EglTarget final : public RenderTarget {
 public:
  bool ready() const noexcept override { return g_target.ready; }
  void setUp() override;
  void openContext() override;
  void closeContext() noexcept override;
};

}  // namespace

RenderTarget& currentRevisionTarget() {
  static EglTarget target;
  return target;
}

void EglTarget::setUp() {
  if (g_target.ready) return;
  requireHeadroom(setupBytes(), "the renderer's set-up");
  RenderState t;
  // Anything made before a failing step is released again.
  struct Undo {
    RenderState& t;
    bool keep = false;
    ~Undo() {
      if (keep || t.display == EGL_NO_DISPLAY) return;
      if (t.surface != EGL_NO_SURFACE) eglDestroySurface(t.display, t.surface);
      eglTerminate(t.display);
    }
  } undo{t};

  t.display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (t.display == EGL_NO_DISPLAY)
    eglFail("noDeviceContext", "Can't Create A GL Device Context.", "eglGetPlatformDisplay(surfaceless)");
  EGLint major = 0, minor = 0;
  if (!initializeDisplay(t.display, &major, &minor)) {
    t.display = EGL_NO_DISPLAY;  // nothing to terminate
    eglFail("noDeviceContext", "Can't Create A GL Device Context.", "eglInitialize");
  }
  if (!eglBindAPI(EGL_OPENGL_API))
    eglFail("noPixelFormat", "Can't Find A Suitable PixelFormat.", "eglBindAPI(EGL_OPENGL_API)");

  const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_COLOR_BUFFER_TYPE,
                                     EGL_RGB_BUFFER,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_NONE};
  EGLint count = 0;
  if (!eglChooseConfig(t.display, configAttributes, &t.config, 1, &count) || count < 1)
    eglFail("noPixelFormat", "Can't Find A Suitable PixelFormat.", "eglChooseConfig");

  const EGLint surfaceAttributes[] = {EGL_WIDTH, kRenderSize, EGL_HEIGHT, kRenderSize, EGL_NONE};
  t.surface = eglCreatePbufferSurface(t.display, t.config, surfaceAttributes);
  if (t.surface == EGL_NO_SURFACE) eglFail("noRenderTarget", "Failed to create DIBSection.", "eglCreatePbufferSurface");
  EGLint width = 0, height = 0;
  eglQuerySurface(t.display, t.surface, EGL_WIDTH, &width);
  eglQuerySurface(t.display, t.surface, EGL_HEIGHT, &height);
  if (width != kRenderSize || height != kRenderSize)
    fail("noRenderTarget", "Failed to create DIBSection. (eglCreatePbufferSurface: " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels instead of 1024 x 1024)");

  undo.keep = true;
  t.ready = true;
  g_target = t;
}

void EglTarget::openContext() {
  if (!g_target.ready)
    fail("noRenderingContext", "Can't Create A GL Rendering Context. (the render target is not set up)");
  closeContext();  // a context left by an earlier call that never ended
  requireHeadroom(kCallBytes, "the renderer");
  g_call.previousApi = eglQueryAPI();
  g_call.previousContext = eglGetCurrentContext();
  if (g_call.previousContext != EGL_NO_CONTEXT) {
    g_call.previousDisplay = eglGetCurrentDisplay();
    g_call.previousDraw = eglGetCurrentSurface(EGL_DRAW);
    g_call.previousRead = eglGetCurrentSurface(EGL_READ);
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    const EGLint code = eglGetError();
    restorePrevious();
    eglFail("noRenderingContext", "Can't Create A GL Rendering Context.", "eglBindAPI(EGL_OPENGL_API)", code);
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                      EGL_NONE};
  g_call.context = eglCreateContext(g_target.display, g_target.config, EGL_NO_CONTEXT, contextAttributes);
  if (g_call.context == EGL_NO_CONTEXT) {
    const EGLint code = eglGetError();
    restorePrevious();
    tearDownTarget();
    eglFail("noRenderingContext", "Can't Create A GL Rendering Context.", "eglCreateContext", code);
  }
  if (!eglMakeCurrent(g_target.display, g_target.surface, g_target.surface, g_call.context)) {
    const EGLint code = eglGetError();
    eglDestroyContext(g_target.display, g_call.context);
    restorePrevious();
    tearDownTarget();
    eglFail("contextNotActivated", "Can't Activate The GL Rendering Context.", "eglMakeCurrent", code);
  }
  initGlState();
  createWarpTexture();
}

void EglTarget::closeContext() noexcept {
  if (g_call.context == EGL_NO_CONTEXT) return;
  eglMakeCurrent(g_target.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(g_target.display, g_call.context);
  restorePrevious();
}

}  // namespace winnow::facetbend
