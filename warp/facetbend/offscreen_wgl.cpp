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
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "offscreen_target.h"
#include "winnow/core.h"

namespace winnow::facetbend {
namespace {

const char* const CLASS_NAME = "facetbend";
constexpr UINT MESSAGE_BOX_STYLE = MB_OK | MB_ICONEXCLAMATION;

// The persistent target, zero until set up.
struct RenderState {
  bool ready = false;
  bool classRegistered = false;
  HWND window = nullptr;
  HDC windowDc = nullptr;
  HDC dc = nullptr;  // the memory device context every later step uses
  HBITMAP bitmap = nullptr;
  HGDIOBJ previousBitmap = nullptr;
};
RenderState g_target;

// The context of the current call and what was current before it.
struct CallContext {
  HGLRC context = nullptr;
  HDC previousDc = nullptr;
  HGLRC previousContext = nullptr;
};
CallContext g_call;

// Shows a set-up warning, or logs it when a log file is named.
void showMessage(const char* text) {
  if (const char* log = std::getenv("FACETBEND_MESSAGE_LOG"); log && *log) {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", text);
      std::fclose(f);
      return;
    }
  }
  MessageBoxA(nullptr, text, "ERROR", MESSAGE_BOX_STYLE);
}

LRESULT CALLBACK render_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Releases whatever a set-up that ended in an error had made.
void releasePartialTarget(RenderState& t) noexcept {
  if (t.dc) DeleteDC(t.dc);
  if (t.window) DestroyWindow(t.window);  // a CS_OWNDC context goes with its window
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

void setBitmapPixelFormat(const RenderState& t) {
  PIXELFORMATDESCRIPTOR pfd;
  std::memset(&pfd, 0, sizeof pfd);
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = static_cast<BYTE>(GetDeviceCaps(t.dc, BITSPIXEL));
  pfd.cDepthBits = 16;
  const int format = ChoosePixelFormat(t.dc, &pfd);
  if (format == 0) showMessage("Can't Find A Suitable PixelFormat.");
  if (!SetPixelFormat(t.dc, format, &pfd)) showMessage("Can't Set The PixelFormat.");
}

// Gives the thread back the context that was current before the call.
void restorePrevious() noexcept {
  if (g_call.previousContext) wglMakeCurrent(g_call.previousDc, g_call.previousContext);
  g_call = CallContext{};
}

}  // namespace

bool renderTargetReady() noexcept { return g_target.ready; }

void setupRenderTarget() {
  if (g_target.ready) return;
  RenderState t;

  WNDCLASSA wc;
  std::memset(&wc, 0, sizeof wc);
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  wc.lpfnWndProc = render_window_proc;
  wc.hInstance = nullptr;
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = CLASS_NAME;
  t.classRegistered = RegisterClassA(&wc) != 0;
  if (!t.classRegistered) showMessage("Failed To Register The Window Class.");

  t.window = CreateWindowExA(0, CLASS_NAME, "facetbend", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                             0, 0, RENDER_SIZE, RENDER_SIZE, nullptr, nullptr, nullptr, nullptr);
  if (!t.window) showMessage("Window Creation Error.");

  t.windowDc = t.window ? GetDC(t.window) : nullptr;
  if (!t.windowDc) showMessage("Can't Create A GL Device Context.");

  t.dc = CreateCompatibleDC(t.windowDc);
  if (!t.dc) showMessage("Can't Create Compatible DC.");

  if (!createBitmapTarget(t)) {
    releasePartialTarget(t);
    fail("noRenderTarget", "Failed to create DIBSection.");
  }

  setBitmapPixelFormat(t);
  t.ready = true;
  g_target = t;
}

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
}

void closeGlContext() noexcept {
  if (!g_call.context) return;
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(g_call.context);
  restorePrevious();
}

}  // namespace winnow::facetbend
