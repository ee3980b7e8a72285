// SPDX-License-Identifier: BSD-3-Clause
// The window and the screen: under the offscreen platform with a 1024 x 768
// screen, the window follows each image's size as far as the screen allows,
// never grows past the screen's available area, keeps the fields on it, and
// shrinks back for a smaller image.
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTest>

#include "testsupport.h"

using namespace testsupport;
using A = PictoviewTestAccess;

namespace {

const QSize screenSize(1024, 768);

// An image of one colour with a frame: cheap to encode even when huge.
QImage plainImage(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  for (int x = 0; x < width; ++x) image.setPixel(x, 0, qRgb(255, 255, 255));
  return image;
}

// Whether every part of `widget` lies on the screen's available area.
bool onScreen(const QWidget* widget, const QRect& available) {
  const QRect r(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  return available.contains(r);
}

}  // namespace

class TestWindowSize : public QObject {
  Q_OBJECT

 public:
  // A fixed screen for the offscreen platform, before the application exists.
  static void initMain() {
    testsupport::quietOffscreenWarnings();
    const QString config =
        QDir::temp().filePath(QStringLiteral("pictoview-screen-%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(config));
    file.write(
        QStringLiteral("{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, "
                       "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
            .arg(screenSize.width())
            .arg(screenSize.height())
            .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
  }

 private slots:
  void followsTheImageWithinTheScreen();
};

void TestWindowSize::followsTheImageWithinTheScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  QVERIFY(screen);
  QCOMPARE(screen->size(), screenSize);
  const QRect available = screen->availableGeometry();

  TestServer server;
  Pictoview w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  const QSize start = w.size();
  A::addressEdit(w)->setText(QStringLiteral("127.0.0.1"));
  A::portEdit(w)->setText(QString::number(server.port()));
  QTcpSocket* client = server.nextClient();
  QVERIFY(client);

  // A huge image: the window stops at the screen, the fields stay on it,
  // the image is clipped.
  const QImage huge = plainImage(5700, 5700, qRgb(20, 90, 160));
  QVERIFY(send(client, wire(huge)));
  QTRY_VERIFY_WITH_TIMEOUT(sameImage(A::label(w)->pixmap(), huge), 30000);
  // It grows to the screen and no further.
  QTRY_VERIFY(w.width() > start.width() && w.height() > start.height());
  QVERIFY(available.contains(w.frameGeometry()));
  QCOMPARE(w.frameGeometry().size(), available.size());
  QVERIFY(onScreen(A::addressEdit(w), available));
  QVERIFY(onScreen(A::portEdit(w), available));
  QVERIFY(A::label(w)->width() < huge.width());

  // A small image: the window shrinks back to the form's size.
  const QImage small = plainImage(200, 150, qRgb(200, 30, 30));
  QVERIFY(send(client, wire(small)));
  QTRY_VERIFY(sameImage(A::label(w)->pixmap(), small));
  QTRY_COMPARE(w.size(), start);
  QVERIFY(onScreen(A::addressEdit(w), available));
  QVERIFY(onScreen(A::portEdit(w), available));
  QVERIFY(A::label(w)->width() >= small.width() && A::label(w)->height() >= small.height());

  // One that fits the screen but not the form: shown whole.
  const QImage medium = plainImage(900, 560, qRgb(30, 200, 30));
  QVERIFY(send(client, wire(medium)));
  QTRY_VERIFY(sameImage(A::label(w)->pixmap(), medium));
  QTRY_VERIFY(A::label(w)->width() >= medium.width() && A::label(w)->height() >= medium.height());
  QVERIFY(available.contains(w.frameGeometry()));

  // A window moved near the screen's edge comes back inside it.
  w.move(available.right() - 100, available.bottom() - 100);
  const QImage wide = plainImage(1000, 100, qRgb(90, 90, 30));
  QVERIFY(send(client, wire(wide)));
  QTRY_VERIFY(sameImage(A::label(w)->pixmap(), wide));
  QTRY_VERIFY(available.contains(w.frameGeometry()));
  QVERIFY(onScreen(A::portEdit(w), available));
}

QTEST_MAIN(TestWindowSize)
#include "test_windowsize.moc"
