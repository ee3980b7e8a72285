// SPDX-License-Identifier: BSD-3-Clause
// facetbend's Windows target, under Wine: what each delivered build of the
// module does with its hidden window and GL context, and (through fakes of
// the window-system calls) what each revision of the target does when a
// step fails.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "facetbend_support.h"
#include "winnow/core.h"
#include "winnow/facetbend/render.h"
#include "winnow/facetbend/wgl_target.h"
#include "winnow/testhost.h"

using namespace winnow::testhost;
using namespace winnow::facetbend::testing;
namespace fb = winnow::facetbend;

namespace {

// Where the two builds differ.
struct Revision {
  ULONG_PTR classStyle;
  bool contextForEachCall;
  // The boxes of a set-up without an X display (no window), once.
  const char* messagesWithoutWindow;
};

Revision revisionOf(const std::string& module) {
  if (module == "facetbend_r1") return {CS_HREDRAW | CS_VREDRAW, false, ""};
  return {CS_HREDRAW | CS_VREDRAW | CS_OWNDC, true, "Window Creation Error.\nCan't Create A GL Device Context.\n"};
}

struct FacetbendWindows : ::testing::TestWithParam<std::string> {
  const std::string messages = prepareMessageLog();
  const std::string moduleName = GetParam();
  const Revision revision = revisionOf(moduleName);
  Module mod{moduleName};

  void identityCall(std::size_t side = 4) {
    Array img = makeImage(side, side, randomRaster(side, side, 3));
    Array v = makeVerts(rectangle(0, 0, side, side));
    CallResult r = checkedCall(mod, 1, {img.get(), v.get(), v.get()});
    ASSERT_FALSE(r.failed) << r.error;
  }
};

// A set-up that succeeds shows no message.
TEST_P(FacetbendWindows, SetupShowsNoMessage) {
  identityCall();
  EXPECT_EQ(loggedMessages(messages), "");
}

TEST_P(FacetbendWindows, HiddenWindowOfTheRevisionsClassStyle) {
  identityCall();
  HWND window = FindWindowA("facetbend", "facetbend");
  ASSERT_NE(window, nullptr) << "no hidden window (is there an X display?)";
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(GetClassLongPtrA(window, GCL_STYLE), revision.classStyle);
}

// The current revision makes a context for each call and gives the thread
// back what it had (here none); the earlier one makes one in its set-up and
// leaves it current for good.
TEST_P(FacetbendWindows, GlContextLifetime) {
  std::vector<HGLRC> after;
  for (int call = 0; call < 3; ++call) {
    identityCall();
    after.push_back(wglGetCurrentContext());
  }
  if (revision.contextForEachCall) {
    EXPECT_EQ(after, std::vector<HGLRC>(3, nullptr));
  } else {
    EXPECT_NE(after[0], nullptr);
    EXPECT_EQ(after[1], after[0]);
    EXPECT_EQ(after[2], after[0]);
  }
}

// Run by its own CTest entry under Wine with no X display: no window, so
// the current revision shows the boxes of those steps (the earlier none),
// and the warp is still drawn in the DIB.
TEST_P(FacetbendWindows, NoDisplayShowsTheRevisionsMessagesAndStillDraws) {
  if (!std::getenv("FACETBEND_EXPECT_NO_WINDOW")) GTEST_SKIP() << "needs Wine without a display";
  const Bytes raster = randomRaster(8, 8, 5);
  Array img = makeImage(8, 8, raster), v = makeVerts(rectangle(0, 0, 8, 8));
  for (int call = 0; call < 2; ++call) {
    CallResult r = checkedCall(mod, 1, {img.get(), v.get(), v.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(valuesOf<std::uint8_t>(r.out(0)), raster);
  }
  // Shown once: a set-up that met failures is not repeated.
  EXPECT_EQ(loggedMessages(messages), revision.messagesWithoutWindow);
  EXPECT_TRUE(mod.locked());
}

INSTANTIATE_TEST_SUITE_P(Modules, FacetbendWindows, ::testing::ValuesIn(deliveredModules()), moduleTestName);

// ---- the revisions of the target, on fakes of the window-system calls -------

// The real calls, but the step named `failing` fails; messages are kept.
struct FailingWindowSystem : fb::WindowSystem {
  std::string failing;
  std::vector<std::string> messages;

  HWND createWindow(const char* className, const char* title, DWORD style, int width, int height) override {
    return failing == "window" ? nullptr : WindowSystem::createWindow(className, title, style, width, height);
  }
  HBITMAP createDibSection(HDC dc, const BITMAPINFO& info) override {
    return failing == "bitmap" ? nullptr : WindowSystem::createDibSection(dc, info);
  }
  int choosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR& format) override {
    return failing == "choose" ? 0 : WindowSystem::choosePixelFormat(dc, format);
  }
  BOOL setPixelFormat(HDC dc, int index, const PIXELFORMATDESCRIPTOR& format) override {
    return failing == "set" ? FALSE : WindowSystem::setPixelFormat(dc, index, format);
  }
  HGLRC createContext(HDC dc) override { return failing == "context" ? nullptr : WindowSystem::createContext(dc); }
  BOOL makeCurrent(HDC dc, HGLRC context) override {
    return failing == "activate" ? FALSE : WindowSystem::makeCurrent(dc, context);
  }
  void showMessage(const char* text) override { messages.push_back(text); }
};

// Top-level windows of facetbend's class and title in the process.
int hiddenWindows() {
  int n = 0;
  for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, "facetbend", "facetbend")) != nullptr;) ++n;
  return n;
}

// Draws the identity warp of a random 8 x 8 image through the core on the
// target's open context and says whether the image came back.
bool drawsTheImage() {
  const Bytes raster = randomRaster(8, 8, 11);
  const Verts v = rectangle(0, 0, 8, 8);
  std::vector<float> coords(v.size());
  fb::uploadImage(raster.data(), 8, 8);
  fb::makeTextureCoords(v.data(), v.size() / 2, coords.data());
  fb::drawTriangles(coords.data(), v.data(), v.size() / 2);
  Bytes out(raster.size());
  fb::readBack(out.data(), 8, 8);
  return out == raster;
}

// The error of f, as "name: message", or "" when it throws none.
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const winnow::Error& e) {
    return std::string(e.name()) + ": " + e.what();
  }
  return "";
}

// The earlier revision: a failing step after the window's ends the set-up
// with its error, releases what it made (no window left, no context
// current), and the next set-up runs in full; once one got through it is
// not run again. No message boxes.
TEST(EarlierRevisionTarget, FailuresEndTheSetUpAndReleaseWhatItMade) {
  const struct {
    const char* failing;
    const char* error;
  } cases[] = {{"bitmap", "noRenderTarget: Failed to create DIBSection."},
               {"choose", "noPixelFormat: Failed to find acceptable pixel format."},
               {"set", "pixelFormatNotSet: Failed to set pixel format."},
               {"context", "noRenderingContext: Can't Create A GL Rendering Context."},
               {"activate", "contextNotActivated: Can't Activate The GL Rendering Context."}};
  FailingWindowSystem system;
  const std::unique_ptr<fb::RenderTarget> target = fb::makeWglTarget(fb::Revision::earlier, system);
  const int windows = hiddenWindows();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    system.failing = c.failing;
    EXPECT_EQ(errorOf([&] { target->setUp(); }), c.error);
    EXPECT_FALSE(target->ready());
    EXPECT_EQ(hiddenWindows(), windows) << "the set-up's window is destroyed again";
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
  }
  system.failing = "";
  ASSERT_EQ(errorOf([&] { target->setUp(); }), "");
  ASSERT_TRUE(target->ready());
  target->openContext();
  EXPECT_TRUE(drawsTheImage());
  target->closeContext();
  const HGLRC kept = wglGetCurrentContext();
  EXPECT_NE(kept, nullptr) << "the one context stays current";
  system.failing = "choose";
  EXPECT_EQ(errorOf([&] { target->setUp(); }), "") << "a set-up that got through is not run again";
  target->openContext();
  EXPECT_TRUE(drawsTheImage()) << "a later call sets state and texture anew";
  EXPECT_EQ(wglGetCurrentContext(), kept);
  EXPECT_TRUE(system.messages.empty());
}

// The current revision: window and pixel-format failures are boxes and the
// set-up goes on (the memory device context still draws); a bitmap that
// cannot be made ends the call; a context that cannot be made or made
// current is a box and the call's error, and the thread keeps its context.
// One process a case: the window class a set-up registers stays.
struct CurrentRevisionCase {
  const char* failing;
  std::vector<std::string> setUpMessages;
  std::string setUpError;
  std::string contextBox;  // and the call's error with that text
  const char* contextName;
};

void PrintTo(const CurrentRevisionCase& c, std::ostream* os) { *os << "failing " << c.failing; }

struct CurrentRevisionTarget : ::testing::TestWithParam<CurrentRevisionCase> {};

TEST_P(CurrentRevisionTarget, FailingStep) {
  const CurrentRevisionCase& c = GetParam();
  FailingWindowSystem system;
  system.failing = c.failing;
  const std::unique_ptr<fb::RenderTarget> target = fb::makeWglTarget(fb::Revision::current, system);
  const int windows = hiddenWindows();
  EXPECT_EQ(errorOf([&] { target->setUp(); }), c.setUpError);
  EXPECT_EQ(system.messages, c.setUpMessages);
  if (!c.setUpError.empty()) {
    EXPECT_FALSE(target->ready());
    EXPECT_EQ(hiddenWindows(), windows) << "what the set-up made is released";
    return;
  }
  ASSERT_TRUE(target->ready());
  system.messages.clear();
  const std::string contextError = errorOf([&] { target->openContext(); });
  if (!c.contextBox.empty()) {
    EXPECT_EQ(contextError, c.contextName + (": " + c.contextBox));
    EXPECT_EQ(system.messages, std::vector<std::string>{c.contextBox});
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    return;
  }
  ASSERT_EQ(contextError, "");
  EXPECT_TRUE(drawsTheImage());
  target->closeContext();
  EXPECT_EQ(wglGetCurrentContext(), nullptr) << "the call's context is gone";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CurrentRevisionTarget,
    ::testing::Values(
        CurrentRevisionCase{"window", {"Window Creation Error.", "Can't Create A GL Device Context."}, "", "", ""},
        CurrentRevisionCase{"set", {"Can't Set The PixelFormat."}, "", "", ""},
        CurrentRevisionCase{"bitmap", {}, "noRenderTarget: Failed to create DIBSection.", "", ""},
        CurrentRevisionCase{"context", {}, "", "Can't Create A GL Rendering Context.", "noRenderingContext"},
        CurrentRevisionCase{"activate", {}, "", "Can't Activate The GL Rendering Context.", "contextNotActivated"}),
    [](const ::testing::TestParamInfo<CurrentRevisionCase>& info) { return std::string(info.param.failing); });

// A pixel format that cannot be found is a box, and the set-up goes on to
// set the format index 0 (whose failure, if Wine refuses it, is a box too).
TEST(CurrentRevisionSetUp, NoPixelFormatIsABoxAndTheSetUpGoesOn) {
  FailingWindowSystem system;
  system.failing = "choose";
  const std::unique_ptr<fb::RenderTarget> target = fb::makeWglTarget(fb::Revision::current, system);
  EXPECT_EQ(errorOf([&] { target->setUp(); }), "");
  ASSERT_FALSE(system.messages.empty());
  EXPECT_EQ(system.messages[0], "Can't Find A Suitable PixelFormat.");
  EXPECT_TRUE(target->ready());
}

// Both revisions in one process, calls alternating, on random overlapping
// meshes over random images (lookups inside and outside the image): the
// same bytes. The current revision sets up first and registers the window
// class; the earlier one's registration then fails, which it does not test.
TEST(Revisions, SamePixels) {
  const std::vector<std::string> modules = deliveredModules();
  if (modules.size() < 2) GTEST_SKIP() << "one revision delivered here";
  prepareMessageLog();
  Module current{"facetbend"}, earlier{"facetbend_r1"};
  std::mt19937 rng(20261219);
  std::uniform_real_distribution<float> coord(-8.0f, 72.0f);
  for (int k = 0; k < 24; ++k) {
    const std::size_t w = 1 + rng() % 64, h = 1 + rng() % 64, n = 3 * (1 + rng() % 12) + rng() % 3;
    Array img = makeImage(w, h, randomRaster(w, h, static_cast<unsigned>(k)));
    Verts in(2 * n), out(2 * n);
    for (float& c : in) c = coord(rng);
    for (float& c : out) c = coord(rng);
    out[0] = 70.0f, out[1] = 70.0f;  // an extent of 70 x 70
    Array vi = makeVerts(in), vo = makeVerts(out);
    const CallResult a = checkedCall(current, 1, {img.get(), vi.get(), vo.get()});
    const CallResult b = checkedCall(earlier, 1, {img.get(), vi.get(), vo.get()});
    ASSERT_FALSE(a.failed) << a.error;
    ASSERT_FALSE(b.failed) << b.error;
    EXPECT_EQ(dimsOf(b.out(0)), dimsOf(a.out(0)));
    EXPECT_EQ(valuesOf<std::uint8_t>(b.out(0)), valuesOf<std::uint8_t>(a.out(0))) << "case " << k;
  }
}

}  // namespace
