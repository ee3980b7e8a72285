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

#include <cstdio>
#include <string>

#include "facetbend_core.h"
#include "offscreen_target.h"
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

// Gives the thread back the context that was current before the call.
void restorePrevious() noexcept {
  if (g_call.previousApi != EGL_NONE) eglBindAPI(g_call.previousApi);
  if (g_call.previousContext != EGL_NO_CONTEXT)
    eglMakeCurrent(g_call.previousDisplay, g_call.previousDraw, g_call.previousRead, g_call.previousContext);
  g_call = CallContext{};
}

}  // namespace

bool renderTargetReady() noexcept { return g_target.ready; }

void setupRenderTarget() {
  if (g_target.ready) return;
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
  if (t.display == EGL_NO_DISPLAY) eglFail("noDeviceContext", "Can't Create A GL Device Context.", "eglGetPlatformDisplay(surfaceless)");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(t.display, &major, &minor)) {
    t.display = EGL_NO_DISPLAY;  // nothing to terminate
    eglFail("noDeviceContext", "Can't Create A GL Device Context.", "eglInitialize");
  }
  if (!eglBindAPI(EGL_OPENGL_API)) eglFail("noPixelFormat", "Can't Find A Suitable PixelFormat.", "eglBindAPI(EGL_OPENGL_API)");

  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER,
                                     EGL_RED_SIZE, 8,
                                     EGL_GREEN_SIZE, 8,
                                     EGL_BLUE_SIZE, 8,
                                     EGL_NONE};
  EGLint count = 0;
  if (!eglChooseConfig(t.display, configAttributes, &t.config, 1, &count) || count < 1)
    eglFail("noPixelFormat", "Can't Find A Suitable PixelFormat.", "eglChooseConfig");

  const EGLint surfaceAttributes[] = {EGL_WIDTH, RENDER_SIZE, EGL_HEIGHT, RENDER_SIZE, EGL_NONE};
  t.surface = eglCreatePbufferSurface(t.display, t.config, surfaceAttributes);
  if (t.surface == EGL_NO_SURFACE) eglFail("noRenderTarget", "Failed to create DIBSection.", "eglCreatePbufferSurface");
  EGLint width = 0, height = 0;
  eglQuerySurface(t.display, t.surface, EGL_WIDTH, &width);
  eglQuerySurface(t.display, t.surface, EGL_HEIGHT, &height);
  if (width != RENDER_SIZE || height != RENDER_SIZE)
    fail("noRenderTarget", "Failed to create DIBSection. (eglCreatePbufferSurface: " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels instead of 1024 x 1024)");

  undo.keep = true;
  t.ready = true;
  g_target = t;
}

void openGlContext() {
  if (!g_target.ready) fail("noRenderingContext", "Can't Create A GL Rendering Context. (the render target is not set up)");
  closeGlContext();  // a context left by an earlier call that never ended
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
    eglFail("noRenderingContext", "Can't Create A GL Rendering Context.", "eglCreateContext", code);
  }
  if (!eglMakeCurrent(g_target.display, g_target.surface, g_target.surface, g_call.context)) {
    const EGLint code = eglGetError();
    eglDestroyContext(g_target.display, g_call.context);
    restorePrevious();
    eglFail("contextNotActivated", "Can't Activate The GL Rendering Context.", "eglMakeCurrent", code);
  }
  initGlState();
  createWarpTexture();
}

void closeGlContext() noexcept {
  if (g_call.context == EGL_NO_CONTEXT) return;
  eglMakeCurrent(g_target.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(g_target.display, g_call.context);
  restorePrevious();
}

}  // namespace winnow::facetbend
