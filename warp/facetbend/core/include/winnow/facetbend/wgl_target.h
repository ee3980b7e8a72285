// SPDX-License-Identifier: BSD-3-Clause
// The Windows render target's calls into the window system, behind an
// interface the target calls, and the target's two revisions built on it.
// The modules run on the real calls (systemWindowSystem()); a test gives a
// target a fake that makes chosen steps fail. Windows only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <memory>

#include "winnow/facetbend/offscreen_target.h"

namespace winnow::facetbend {

// The steps of the set-up and of the per-call context whose failure the
// target answers, each the Win32, GDI or WGL call of the same name with the
// target's fixed arguments, and the message box of a set-up warning. The
// target releases what these made (and reads the display's depth) with the
// Win32 calls directly.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual ATOM registerClass(const WNDCLASSA& windowClass);
  // CreateWindowExA: extended style 0, at (0, 0), no parent, menu, instance or creation data.
  virtual HWND createWindow(const char* className, const char* title, DWORD style, int width, int height);
  virtual HDC windowDc(HWND window);
  virtual HDC compatibleDc(HDC dc);
  // CreateDIBSection with DIB_RGB_COLORS and no section; its bits pointer is not used.
  virtual HBITMAP createDibSection(HDC dc, const BITMAPINFO& info);
  virtual int choosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR& format);
  virtual BOOL setPixelFormat(HDC dc, int index, const PIXELFORMATDESCRIPTOR& format);
  virtual HGLRC createContext(HDC dc);
  virtual BOOL makeCurrent(HDC dc, HGLRC context);
  // A set-up warning: a modal box (caption "ERROR", MB_OK | MB_ICONEXCLAMATION),
  // or, when the environment variable FACETBEND_MESSAGE_LOG names a file, a
  // line appended to it (a modal box would hold a test run forever).
  virtual void showMessage(const char* text);
};

// The real calls.
WindowSystem& systemWindowSystem();

enum class Revision {
  current,  // facetbend: set-up failures in message boxes, a GL context for each call
  earlier,  // facetbend_r1: pixel-format failures end the call, one GL context kept for good
};

// A target of `revision` on the calls of `system`, which must outlive it.
// The modules' own targets are currentRevisionTarget() and
// earlierRevisionTarget(), on the real calls.
std::unique_ptr<RenderTarget> makeWglTarget(Revision revision, WindowSystem& system);

}  // namespace winnow::facetbend
