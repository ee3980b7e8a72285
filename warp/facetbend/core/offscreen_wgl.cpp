// SPDX-License-Identifier: BSD-3-Clause
// The render target on Windows: a hidden window, a memory device context
// compatible with it, a 1024 x 1024 bottom-up DIB selected into that context
// and a pixel format that lets OpenGL draw into the bitmap (the generic GDI
// renderer). Made once. Two revisions of it, each a RenderTarget:
//
// - The current one (facetbend): set-up failures are shown in a message box
//   and set-up goes on with the null handle, so one failure may be followed
//   by more boxes. Only a bitmap that cannot be made is the call's error;
//   then everything made so far is released and the next call builds the
//   target again. A WGL context is made for each call.
//
// - The earlier one (facetbend_r1, 32-bit Windows): its window class has no
//   CS_OWNDC, its set-up shows no message boxes and does not test what the
//   class, window and device-context steps give, but a pixel format that
//   cannot be found or set is the call's error; it makes the GL context
//   (with the GL state and the warp texture) once, at the end of the set-up,
//   and keeps it current for good: later calls set the state and the
//   texture's parameters and storage anew instead of making a context, and
//   nothing is released. It also ends the call when that one context cannot
//   be made or made current, since drawing without one would return a black
//   image as success.
//
// Every fallible step goes through a WindowSystem, so that tests can make
// any of them fail.
#include "winnow/facetbend/wgl_target.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "winnow/core.h"
#include "winnow/facetbend/render.h"

namespace winnow::facetbend {

// ---- the real calls -------------------------------------------------------------

ATOM WindowSystem::registerClass(const WNDCLASSA& windowClass) { return RegisterClassA(&windowClass); }

HWND WindowSystem::createWindow(const char* className, const char* title, DWORD style, int width, int height) {
  return CreateWindowExA(0, className, title, style, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
}

HDC WindowSystem::windowDc(HWND window) { return GetDC(window); }

HDC WindowSystem::compatibleDc(HDC dc) { return CreateCompatibleDC(dc); }

HBITMAP WindowSystem::createDibSection(HDC dc, const BITMAPINFO& info) {
  void* pixels = nullptr;
  return CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
}

int WindowSystem::choosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR& format) {
  return ChoosePixelFormat(dc, &format);
}

BOOL WindowSystem::setPixelFormat(HDC dc, int index, const PIXELFORMATDESCRIPTOR& format) {
  return SetPixelFormat(dc, index, &format);
}

HGLRC WindowSystem::createContext(HDC dc) { return wglCreateContext(dc); }

BOOL WindowSystem::makeCurrent(HDC dc, HGLRC context) { return wglMakeCurrent(dc, context); }

void WindowSystem::showMessage(const char* text) {
  if (const char* log = std::getenv("FACETBEND_MESSAGE_LOG"); log && *log) {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", text);
      std::fclose(f);
      return;
    }
  }
  MessageBoxA(nullptr, text, "ERROR", MB_OK | MB_ICONEXCLAMATION);
}

WindowSystem& systemWindowSystem() {
  static WindowSystem system;
  return system;
}

namespace {

const char* const kClassName = "facetbend";
constexpr UINT kCurrentClassStyle = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
constexpr UINT kEarlierClassStyle = CS_HREDRAW | CS_VREDRAW;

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

LRESULT CALLBACK renderWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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
  if (t.classRegistered) UnregisterClassA(kClassName, nullptr);
  t = RenderState{};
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

// What both revisions share: the window, the device contexts and the bitmap.
class WglTarget : public RenderTarget {
 public:
  bool ready() const noexcept override { return target_.ready; }

  // The set-up both revisions run, with their own answers to the pixel
  // format and their own end.
  void setUp() final {
    if (target_.ready) return;
    RenderState t;
    createWindowAndBitmap(t);
    const PIXELFORMATDESCRIPTOR pfd = bitmapPixelFormat(t.dc);
    applyPixelFormat(t, pfd, system_.choosePixelFormat(t.dc, pfd));
    finishSetUp(t);
    t.ready = true;
    target_ = t;
  }

 protected:
  WglTarget(WindowSystem& system, UINT classStyle, bool showSetupMessages)
      : system_(system), classStyle_(classStyle), showSetupMessages_(showSetupMessages) {}

  // Registers the class and makes the window, its device context and the
  // memory device context compatible with it, then the bitmap. A failure of
  // the first four is shown (when the revision tests them) and set-up goes
  // on with the null handle; a bitmap that cannot be made releases t and
  // ends the call.
  void createWindowAndBitmap(RenderState& t) {
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.style = classStyle_;
    wc.lpfnWndProc = renderWindowProc;
    wc.hInstance = nullptr;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kClassName;
    t.classRegistered = system_.registerClass(wc) != 0;
    if (!t.classRegistered) showSetupMessage("Failed To Register The Window Class.");

    t.window = system_.createWindow(kClassName, "facetbend", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                    kRenderSize, kRenderSize);
    if (!t.window) showSetupMessage("Window Creation Error.");

    t.windowDc = t.window ? system_.windowDc(t.window) : nullptr;
    if (!t.windowDc) showSetupMessage("Can't Create A GL Device Context.");

    t.dc = system_.compatibleDc(t.windowDc);
    if (!t.dc) showSetupMessage("Can't Create Compatible DC.");

    if (!createBitmapTarget(t)) {
      releasePartialTarget(t);
      fail("noRenderTarget", "Failed to create DIBSection.");
    }
  }

  void showSetupMessage(const char* text) {
    if (showSetupMessages_) system_.showMessage(text);
  }

  // Sets the pixel format ChoosePixelFormat gave (0 when it found none).
  virtual void applyPixelFormat(RenderState& t, const PIXELFORMATDESCRIPTOR& pfd, int format) = 0;
  // The revision's last set-up step, once the pixel format is set.
  virtual void finishSetUp(RenderState& /*t*/) {}

  WindowSystem& system_;
  RenderState target_;

 private:
  // The 1024 x 1024 bottom-up DIB in the display's depth, selected into the
  // memory device context. False when it could not be made.
  bool createBitmapTarget(RenderState& t) {
    const int bits = GetDeviceCaps(t.dc, BITSPIXEL);
    void* header = std::calloc(1, sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD));
    if (!header) return false;
    auto* info = static_cast<BITMAPINFO*>(header);
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = kRenderSize;
    info->bmiHeader.biHeight = kRenderSize;  // positive: row 0 at the bottom
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(bits);
    info->bmiHeader.biCompression = BI_RGB;
    t.bitmap = system_.createDibSection(t.dc, *info);
    std::free(header);
    if (!t.bitmap) return false;
    t.previousBitmap = SelectObject(t.dc, t.bitmap);
    return true;
  }

  UINT classStyle_;
  bool showSetupMessages_;
};

// facetbend: boxes for every set-up failure but the bitmap's, a context for each call.
class CurrentRevision final : public WglTarget {
 public:
  explicit CurrentRevision(WindowSystem& system) : WglTarget(system, kCurrentClassStyle, true) {}

  void applyPixelFormat(RenderState& t, const PIXELFORMATDESCRIPTOR& pfd, int format) override {
    if (format == 0) system_.showMessage("Can't Find A Suitable PixelFormat.");
    // Set with the index given, 0 too: set-up goes on after the box.
    if (!system_.setPixelFormat(t.dc, format, pfd)) system_.showMessage("Can't Set The PixelFormat.");
  }

  void openContext() override {
    if (!target_.ready) fail("noRenderingContext", "Can't Create A GL Rendering Context.");
    closeContext();  // a context left by an earlier call that never ended
    call_.previousContext = wglGetCurrentContext();
    call_.previousDc = wglGetCurrentDC();
    call_.context = system_.createContext(target_.dc);
    if (!call_.context) {
      system_.showMessage("Can't Create A GL Rendering Context.");
      restorePrevious();
      // Drawing with no context would do nothing and the output would be
      // whatever memory held: the call ends here instead.
      fail("noRenderingContext", "Can't Create A GL Rendering Context.");
    }
    if (!system_.makeCurrent(target_.dc, call_.context)) {
      system_.showMessage("Can't Activate The GL Rendering Context.");
      wglDeleteContext(call_.context);
      restorePrevious();
      fail("contextNotActivated", "Can't Activate The GL Rendering Context.");
    }
    initGlState();
    createWarpTexture();
  }

  void closeContext() noexcept override {
    if (!call_.context) return;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(call_.context);
    restorePrevious();
  }

 private:
  // The context of the current call and what was current before it.
  struct CallContext {
    HGLRC context = nullptr;
    HDC previousDc = nullptr;
    HGLRC previousContext = nullptr;
  };

  // Gives the thread back the context that was current before the call.
  void restorePrevious() noexcept {
    if (call_.previousContext) wglMakeCurrent(call_.previousDc, call_.previousContext);
    call_ = CallContext{};
  }

  CallContext call_;
};

// facetbend_r1: no boxes, pixel-format and context failures end the call,
// one context made in the set-up and kept current for good.
class EarlierRevision final : public WglTarget {
 public:
  explicit EarlierRevision(WindowSystem& system) : WglTarget(system, kEarlierClassStyle, false) {}

  void applyPixelFormat(RenderState& t, const PIXELFORMATDESCRIPTOR& pfd, int format) override {
    if (format == 0) {
      releasePartialTarget(t);
      fail("noPixelFormat", "Failed to find acceptable pixel format.");
    }
    if (system_.setPixelFormat(t.dc, format, pfd) != 1) {
      releasePartialTarget(t);
      fail("pixelFormatNotSet", "Failed to set pixel format.");
    }
  }

  // The one GL context, with the GL state and the warp texture.
  void finishSetUp(RenderState& t) override {
    t.context = system_.createContext(t.dc);
    if (!t.context) {
      releasePartialTarget(t);
      fail("noRenderingContext", "Can't Create A GL Rendering Context.");
    }
    if (!system_.makeCurrent(t.dc, t.context)) {
      releasePartialTarget(t);
      fail("contextNotActivated", "Can't Activate The GL Rendering Context.");
    }
    initGlState();
    createWarpTexture();
    contextFresh_ = true;
  }

  void openContext() override {
    if (!target_.ready) fail("noRenderingContext", "Can't Create A GL Rendering Context.");
    // The call that set the target up finds state and texture just made.
    if (contextFresh_) {
      contextFresh_ = false;
      return;
    }
    initGlState();
    reuseWarpTexture();
  }

  void closeContext() noexcept override {}

 private:
  // True from the set-up (which made the context, its state and the
  // texture) until the same call asks for its context.
  bool contextFresh_ = false;
};

}  // namespace

std::unique_ptr<RenderTarget> makeWglTarget(Revision revision, WindowSystem& system) {
  if (revision == Revision::earlier) return std::make_unique<EarlierRevision>(system);
  return std::make_unique<CurrentRevision>(system);
}

RenderTarget& currentRevisionTarget() {
  static CurrentRevision target(systemWindowSystem());
  return target;
}

RenderTarget& earlierRevisionTarget() {
  static EarlierRevision target(systemWindowSystem());
  return target;
}

}  // namespace winnow::facetbend
