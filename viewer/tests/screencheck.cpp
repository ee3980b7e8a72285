// SPDX-License-Identifier: BSD-3-Clause
// pictoview-screencheck: takes screenshots of the X display until the
// expected image appears on it pixel for pixel, or time runs out.
//
//   pictoview-screencheck EXPECTED-IMAGE SCREENSHOT.png [SECONDS]
//
// Saves the last screenshot taken; exits 0 when the image was found, 1 when
// not, 2 on bad arguments.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <cstring>

namespace {

// Top-left corner of `needle` inside `haystack`, or (-1, -1).
QPoint find(const QImage& haystack, const QImage& needle) {
  const int w = needle.width(), h = needle.height();
  const size_t rowBytes = size_t(w) * 4;
  for (int y = 0; y + h <= haystack.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(haystack.constScanLine(y));
    const QRgb first = reinterpret_cast<const QRgb*>(needle.constScanLine(0))[0];
    for (int x = 0; x + w <= haystack.width(); ++x) {
      if (row[x] != first) continue;
      bool all = true;
      for (int r = 0; r < h && all; ++r)
        all = std::memcmp(reinterpret_cast<const QRgb*>(haystack.constScanLine(y + r)) + x, needle.constScanLine(r),
                          rowBytes) == 0;
      if (all) return {x, y};
    }
  }
  return {-1, -1};
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3 || args.size() > 4) {
    std::fprintf(stderr, "usage: pictoview-screencheck EXPECTED-IMAGE SCREENSHOT.png [SECONDS]\n");
    return 2;
  }
  QImage expected(args[1]);
  if (expected.isNull()) {
    std::fprintf(stderr, "pictoview-screencheck: cannot read %s\n", qPrintable(args[1]));
    return 2;
  }
  // Opaque RGB for the comparison: the screen has no alpha.
  expected = expected.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < expected.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(expected.scanLine(y));
    for (int x = 0; x < expected.width(); ++x) line[x] |= 0xff000000u;
  }
  const double seconds = args.size() == 4 ? args[3].toDouble() : 20.0;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "pictoview-screencheck: no screen\n");
    return 2;
  }

  QElapsedTimer clock;
  clock.start();
  QImage shot;
  for (;;) {
    shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(shot.scanLine(y));
      for (int x = 0; x < shot.width(); ++x) line[x] |= 0xff000000u;
    }
    const QPoint at = find(shot, expected);
    if (at.x() >= 0) {
      shot.save(args[2]);
      std::printf("pictoview-screencheck: %dx%d image found on the %dx%d screen at %d,%d after %.1f s\n",
                  expected.width(), expected.height(), shot.width(), shot.height(), at.x(), at.y(),
                  clock.elapsed() / 1000.0);
      return 0;
    }
    if (clock.elapsed() > seconds * 1000) break;
    QThread::msleep(250);
    app.processEvents();
  }
  shot.save(args[2]);
  std::printf("pictoview-screencheck: image not found on the screen within %.0f s (screenshot in %s)\n", seconds,
              qPrintable(args[2]));
  return 1;
}
