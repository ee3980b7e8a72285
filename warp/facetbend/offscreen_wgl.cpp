// SPDX-License-Identifier: BSD-3-Clause
// The render target on Windows: a hidden window, a memory device context
// compatible with it, a 1024 x 1024 bottom-up DIB selected into that context
// and a pixel format that lets OpenGL draw into the bitmap (the generic GDI
// renderer). Made once; a WGL context is made for each call.
//
// Set-up failures are shown in a message box and set-up goes on with the
// null handle, so one failure may be followed by more boxes. Only a bitmap
// that cannot be made is the call's error; then everything made so far is
// released and the next call builds the target again.
//
// Message boxes are modal and would hold a test run forever: when the
// environment variable FACETBEND_MESSAGE_LOG names a file, each message is
// appended to it as one line instead of being shown.
//
// Built with WINNOW_FACETBEND_R1 this is the target of the module's earlier
// revision (the 32-bit facetbend_r1): its window class has no CS_OWNDC, its
// set-up shows no message boxes and does not test what the class, window,
// device contexts and GL context steps give, but a pixel format that cannot
// be found or set is the call's error; it makes the GL context (with the GL
// state and the warp texture) once, at the end of the set-up, and keeps it
// current for good: later calls set the state and the texture's parameters
// and storage anew instead of making a context, and nothing is released.
// It also ends the call when that one context cannot be made or made
// current, since drawing without one would return a black image as success.
//
// Built also with WINNOW_FACETBEND_FAULTS (a test-only module), the
// environment variable FACETBEND_FAULT makes the pixel-format steps fail:
// "choose" (ChoosePixelFormat gives 0) or "set" (SetPixelFormat fails).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "facetbend_core.h"
#include "offscreen_target.h"
#include "winnow/core.h"

namespace winnow::facetbend {
namespace {

const char* const CLASS_NAME = "facetbend";
constexpr UINT MESSAGE_BOX_STYLE = MB_OK | MB_ICONEXCLAMATION;
#if defined(WINNOW_FACETBEND_R1)
constexpr UINT CLASS_STYLE = CS_HREDRAW | CS_VREDRAW;
#else
constexpr UINT CLASS_STYLE = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
#endif

// The persistent target, zero until set up.
struct RenderState {
  bool ready = false;
  bool classRegistered = false;
  HWND window = nullptr;
  HDC windowDc = nullptr;
  HDC dc = nullptr;  // the memory device context every later step uses
  HBITMAP bitmap = nullptr;
  HGDIOBJ previousBitmap = nullptr;
  HGLRC context = nullptr;  // earlier revision: the one context, kept
};
RenderState g_target;

#if !defined(WINNOW_FACETBEND_R1)
// The context of the current call and what was current before it.
struct CallContext {
  HGLRC context = nullptr;
  HDC previousDc = nullptr;
  HGLRC previousContext = nullptr;
};
CallContext g_call;
#endif

// Shows a set-up warning, or logs it when a log file is named.
[[maybe_unused]] void showMessage(const char* text) {
  if (const char* log = std::getenv("FACETBEND_MESSAGE_LOG"); log && *log) {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", text);
      std::fclose(f);
      return;
    }
  }
  MessageBoxA(nullptr, text, "ERROR", MESSAGE_BOX_STYLE);
}

// The set-up's checks of its class, window and device contexts: boxes in
// the current revision; the earlier one tests none of those results.
void showSetupMessage([[maybe_unused]] const char* text) {
#if !defined(WINNOW_FACETBEND_R1)
  showMessage(text);
#endif
}

#if defined(WINNOW_FACETBEND_R1)
// True from the set-up (which made the context, its state and the texture)
// until the same call asks for its context.
bool g_contextFresh = false;
#endif

LRESULT CALLBACK render_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Releases whatever a set-up that ended in an error had made.
void releasePartialTarget(RenderState& t) noexcept {
  if (t.context) {
    if (wglGetCurrentContext() == t.context) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(t.context);
  }
  if (t.bitmap) {
    SelectObject(t.dc, t.previousBitmap);
    DeleteObject(t.bitmap);
  }
  if (t.dc) DeleteDC(t.dc);
  // A window's common device context goes back to the cache (a CS_OWNDC
  // one goes with its window, and ReleaseDC leaves it alone).
  if (t.windowDc) ReleaseDC(t.window, t.windowDc);
  if (t.window) DestroyWindow(t.window);
  if (t.classRegistered) UnregisterClassA(CLASS_NAME, nullptr);
  t = RenderState{};
}

// The 1024 x 1024 bottom-up DIB in the display's depth, selected into the
// memory device context. Null when it could not be made.
bool createBitmapTarget(RenderState& t) {
  const int bits = GetDeviceCaps(t.dc, BITSPIXEL);
  void* header = std::calloc(1, sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD));
  if (!header) return false;
  auto* info = static_cast<BITMAPINFO*>(header);
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = RENDER_SIZE;
  info->bmiHeader.biHeight = RENDER_SIZE;  // positive: row 0 at the bottom
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = static_cast<WORD>(bits);
  info->bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  t.bitmap = CreateDIBSection(t.dc, info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  std::free(header);
  if (!t.bitmap) return false;
  t.previousBitmap = SelectObject(t.dc, t.bitmap);
  return true;
}

// True when the test-only build is told to make pixel-format step `step` fail.
[[maybe_unused]] bool faultAsked(const char* step) {
#if defined(WINNOW_FACETBEND_FAULTS)
  const char* fault = std::getenv("FACETBEND_FAULT");
  return fault && std::strcmp(fault, step) == 0;
#else
  (void)step;
  return false;
#endif
}

// OpenGL drawing into the bitmap, RGBA in the display's depth, a 16-bit
// depth buffer, nothing else.
PIXELFORMATDESCRIPTOR bitmapPixelFormat(HDC dc) {
  PIXELFORMATDESCRIPTOR pfd;
  std::memset(&pfd, 0, sizeof pfd);
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = static_cast<BYTE>(GetDeviceCaps(dc, BITSPIXEL));
  pfd.cDepthBits = 16;
  return pfd;
}

int choosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR& pfd) {
  return faultAsked("choose") ? 0 : ChoosePixelFormat(dc, &pfd);
}

BOOL setPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR& pfd) {
  return faultAsked("set") ? FALSE : SetPixelFormat(dc, format, &pfd);
}

#if !defined(WINNOW_FACETBEND_R1)
void setBitmapPixelFormat(const RenderState& t) {
  const PIXELFORMATDESCRIPTOR pfd = bitmapPixelFormat(t.dc);
  const int format = choosePixelFormat(t.dc, pfd);
  if (format == 0) showMessage("Can't Find A Suitable PixelFormat.");
  if (!setPixelFormat(t.dc, format, pfd)) showMessage("Can't Set The PixelFormat.");
}
#endif

#if !defined(WINNOW_FACETBEND_R1)
// Gives the thread back the context that was current before the call.
void restorePrevious() noexcept {
  if (g_call.previousContext) wglMakeCurrent(g_call.previousDc, g_call.previousContext);
  g_call = CallContext{};
}
#endif

}  // namespace

bool renderTargetReady() noexcept { return g_target.ready; }

void setupRenderTarget() {
  if (g_target.ready) return;
  RenderState t;

  WNDCLASSA wc;
  std::memset(&wc, 0, sizeof wc);
  wc.style = CLASS_STYLE;
  wc.lpfnWndProc = render_window_proc;
  wc.hInstance = nullptr;
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = CLASS_NAME;
  t.classRegistered = RegisterClassA(&wc) != 0;
  if (!t.classRegistered) showSetupMessage("Failed To Register The Window Class.");

  t.window = CreateWindowExA(0, CLASS_NAME, "facetbend", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                             0, 0, RENDER_SIZE, RENDER_SIZE, nullptr, nullptr, nullptr, nullptr);
  if (!t.window) showSetupMessage("Window Creation Error.");

  t.windowDc = t.window ? GetDC(t.window) : nullptr;
  if (!t.windowDc) showSetupMessage("Can't Create A GL Device Context.");

  t.dc = CreateCompatibleDC(t.windowDc);
  if (!t.dc) showSetupMessage("Can't Create Compatible DC.");

  if (!createBitmapTarget(t)) {
    releasePartialTarget(t);
    fail("noRenderTarget", "Failed to create DIBSection.");
  }

#if defined(WINNOW_FACETBEND_R1)
  const PIXELFORMATDESCRIPTOR pfd = bitmapPixelFormat(t.dc);
  const int format = choosePixelFormat(t.dc, pfd);
  if (format == 0) {
    releasePartialTarget(t);
    fail("noPixelFormat", "Failed to find acceptable pixel format.");
  }
  if (setPixelFormat(t.dc, format, pfd) != 1) {
    releasePartialTarget(t);
    fail("pixelFormatNotSet", "Failed to set pixel format.");
  }
  t.context = wglCreateContext(t.dc);
  if (!t.context) {
    releasePartialTarget(t);
    fail("noRenderingContext", "Can't Create A GL Rendering Context.");
  }
  if (!wglMakeCurrent(t.dc, t.context)) {
    releasePartialTarget(t);
    fail("contextNotActivated", "Can't Activate The GL Rendering Context.");
  }
  initGlState();
  createWarpTexture();
  g_contextFresh = true;
#else
  setBitmapPixelFormat(t);
#endif
  t.ready = true;
  g_target = t;
}

#if defined(WINNOW_FACETBEND_R1)
void openGlContext() {
  if (!g_target.ready) fail("noRenderingContext", "Can't Create A GL Rendering Context.");
  // The call that set the target up finds state and texture just made.
  if (g_contextFresh) {
    g_contextFresh = false;
    return;
  }
  initGlState();
  reuseWarpTexture();
}

void closeGlContext() noexcept {}

#else

void openGlContext() {
  if (!g_target.ready) fail("noRenderingContext", "Can't Create A GL Rendering Context.");
  closeGlContext();  // a context left by an earlier call that never ended
  g_call.previousContext = wglGetCurrentContext();
  g_call.previousDc = wglGetCurrentDC();
  g_call.context = wglCreateContext(g_target.dc);
  if (!g_call.context) {
    showMessage("Can't Create A GL Rendering Context.");
    restorePrevious();
    // Drawing with no context would do nothing and the output would be
    // whatever memory held: the call ends here instead.
    fail("noRenderingContext", "Can't Create A GL Rendering Context.");
  }
  if (!wglMakeCurrent(g_target.dc, g_call.context)) {
    showMessage("Can't Activate The GL Rendering Context.");
    wglDeleteContext(g_call.context);
    restorePrevious();
    fail("contextNotActivated", "Can't Activate The GL Rendering Context.");
  }
  initGlState();
  createWarpTexture();
}

void closeGlContext() noexcept {
  if (!g_call.context) return;
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(g_call.context);
  restorePrevious();
}

#endif

}  // namespace winnow::facetbend
