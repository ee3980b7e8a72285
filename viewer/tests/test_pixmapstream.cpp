// SPDX-License-Identifier: BSD-3-Clause
// The stream on its own: where images end, their order, bad data, and the
// decoding that runs behind it.
#include <QElapsedTimer>
#include <QTest>

#include "pixmapstream.h"
#include "testsupport.h"

using namespace testsupport;
using Result = PixmapStreamReader::Result;

Q_DECLARE_METATYPE(PixmapStreamReader::Result)

namespace {

QPixmap decoded(const QByteArray& bytes) {
  bool ok = false;
  const QImage image = PixmapStreamReader::decode(bytes, &ok);
  return ok && !image.isNull() ? QPixmap::fromImage(image) : QPixmap();
}

// A stream whose delivered images are collected.
struct Collector {
  explicit Collector(qsizetype limit = PixmapStreamReader::DefaultMaxImageBytes) : stream(nullptr, limit) {
    stream.setImageHandler([this](const QPixmap& p) { got.append(p); });
    stream.setRoomHandler([this] { ++rooms; });
  }
  PixmapStream stream;
  QVector<QPixmap> got;
  int rooms = 0;
};

}  // namespace

class TestPixmapStream : public QObject {
  Q_OBJECT

 private slots:
  void imageOnlyOnceWhole();
  void backToBackInOrder_data();
  void backToBackInOrder();
  void brokenData_data();
  void brokenData();
  void undecodableImagesSkipped_data();
  void undecodableImagesSkipped();
  void floodIsBounded();
  void brokenUntilCleared();
  void newestOfThoseWaiting();
  void decodesDeliveredInOrder();
  void holdsBackWhileDecoding();
  void resetDropsDecodesInFlight();
};

// Fed one byte at a time, nothing comes out until the last byte is in.
void TestPixmapStream::imageOnlyOnceWhole() {
  const QImage image = makeImage(37, 23, 1);
  const QByteArray bytes = wire(image);
  PixmapStreamReader reader;
  QByteArray out;
  for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
    reader.append(bytes.mid(i, 1));
    QCOMPARE(reader.next(out), Result::NeedMore);
    QVERIFY(out.isEmpty());
  }
  reader.append(bytes.right(1));
  QSize size;
  QCOMPARE(reader.next(out, &size), Result::Image);
  QCOMPARE(out, bytes);
  QCOMPARE(size, image.size());
  QVERIFY(sameImage(decoded(out), image));
  QCOMPARE(reader.buffered(), qsizetype(0));
  QCOMPARE(reader.next(out), Result::NeedMore);
}

void TestPixmapStream::backToBackInOrder_data() {
  QTest::addColumn<int>("piece");
  QTest::newRow("1 byte") << 1;
  QTest::newRow("7 bytes") << 7;
  QTest::newRow("4 KiB") << 4096;
  QTest::newRow("all at once") << 0;
}

// Several images (one of them a null pixmap) come out whole and in order,
// whatever the pieces the data arrives in.
void TestPixmapStream::backToBackInOrder() {
  QFETCH(int, piece);
  const QVector<QImage> images = {makeImage(40, 30, 1), makeImage(8, 50, 2), QImage(), makeImage(64, 64, 3),
                                  makeImage(1, 1, 4)};
  QByteArray stream;
  QVector<QByteArray> parts;
  for (const QImage& image : images) {
    parts.append(image.isNull() ? nullWire() : wire(image));
    stream += parts.back();
  }
  if (piece == 0) piece = int(stream.size());

  PixmapStreamReader reader;
  QVector<QByteArray> got;
  for (qsizetype at = 0; at < stream.size(); at += piece) {
    reader.append(stream.mid(at, piece));
    QByteArray out;
    while (reader.next(out) == Result::Image) got.append(out);
  }
  QCOMPARE(got, parts);
  bool ok = false;
  QVERIFY(PixmapStreamReader::decode(got[2], &ok).isNull());
  QVERIFY(ok);
  QCOMPARE(reader.buffered(), qsizetype(0));
}

void TestPixmapStream::brokenData_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("error");
  const QByteArray head = marker(1) + pngSignature();
  const QString bad = QStringLiteral("not a pixmap stream (bad PNG chunk)");
  QTest::newRow("text") << QByteArray("GET / HTTP/1.0\r\n\r\n")
                        << QStringLiteral("not a pixmap stream (bad image marker)");
  QTest::newRow("marker 2") << marker(2) + wire(makeImage(4, 4, 0)).mid(4)
                            << QStringLiteral("not a pixmap stream (bad image marker)");
  QTest::newRow("no PNG signature, seen early")
      << marker(1) + QByteArray("GIF") << QStringLiteral("not a pixmap stream (no PNG signature)");
  QTest::newRow("first chunk not IHDR") << head + chunk("IDAT", "xx") + chunk("IEND", {})
                                        << QStringLiteral("not a pixmap stream (PNG does not start with IHDR)");
  QTest::newRow("chunk length over 2^31") << head + be32(0x80000000u) + "IHDR" << bad;
  QTest::newRow("chunk type not letters") << head + be32(13) + "IH1R" << bad;
  QTest::newRow("chunk beyond the limit")
      << head + ihdr(10, 10) + be32(0x7ff00000u) + "IDAT" << QStringLiteral("image too large");
}

// Data that cannot be a pixmap stream breaks the reader as soon as it is
// seen, without waiting for more.
void TestPixmapStream::brokenData() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, error);
  PixmapStreamReader reader;
  reader.append(bytes);
  QByteArray out;
  QCOMPARE(reader.next(out), Result::Broken);
  QVERIFY(out.isEmpty());
  QVERIFY(reader.broken());
  QCOMPARE(reader.error(), error);
  QCOMPARE(reader.buffered(), qsizetype(0));
}

void TestPixmapStream::undecodableImagesSkipped_data() {
  QTest::addColumn<QByteArray>("bytes");
  const QByteArray good = wire(makeImage(20, 10, 5));
  const QByteArray head = marker(1) + pngSignature();
  const QByteArray data = good.mid(idatData(good) - 8);  // its IDAT and IEND chunks
  QByteArray corrupt = good;
  corrupt[idatData(good) + 3] = char(corrupt[idatData(good) + 3] ^ 0x5a);
  QTest::newRow("corrupt image data") << corrupt;
  QTest::newRow("no image data") << head + ihdr(10, 10) + chunk("IEND", {});
  QTest::newRow("huge dimensions") << head + ihdr(100000, 100000) + data;
  QTest::newRow("zero dimensions") << head + ihdr(0, 0) + data;
}

// A complete image that does not decode is skipped, quickly, and the next
// image is still delivered.
void TestPixmapStream::undecodableImagesSkipped() {
  QFETCH(QByteArray, bytes);
  const QImage after = makeImage(9, 9, 6);
  Collector c;
  QElapsedTimer clock;
  clock.start();
  c.stream.append(bytes);
  QTRY_COMPARE(c.stream.imagesSkipped(), quint64(1));
  QVERIFY(clock.elapsed() < 5000);
  c.stream.append(wire(after));
  QTRY_COMPARE(c.stream.imagesShown(), quint64(1));
  QCOMPARE(c.stream.imagesSuperseded(), quint64(0));
  QCOMPARE(c.got.size(), 1);
  QVERIFY(sameImage(c.got[0], after));
  QVERIFY(!c.stream.broken());
}

// A stream that never finishes its image is cut off at the size limit, and
// the reader never holds much more than that.
void TestPixmapStream::floodIsBounded() {
  const qsizetype limit = 1 << 20;
  PixmapStreamReader reader(limit);
  reader.append(marker(1) + pngSignature() + ihdr(10, 10));
  const QByteArray filler = chunk("zzZz", QByteArray(64 * 1024, 'x'));
  QByteArray out;
  int appended = 0;
  while (appended < 100) {
    reader.append(filler);
    ++appended;
    if (reader.next(out) == Result::Broken) break;
  }
  QVERIFY(reader.broken());
  QCOMPARE(reader.error(), QStringLiteral("image too large"));
  QVERIFY2(appended <= 17, qPrintable(QString::number(appended)));
  QVERIFY(reader.peakBuffered() <= limit + filler.size());
}

void TestPixmapStream::brokenUntilCleared() {
  PixmapStreamReader reader;
  reader.append("garbage!");
  QByteArray out;
  QCOMPARE(reader.next(out), Result::Broken);
  const QByteArray image = wire(makeImage(5, 5, 7));
  reader.append(image);
  QCOMPARE(reader.next(out), Result::Broken);
  reader.clear();
  QVERIFY(!reader.broken());
  reader.append(image);
  QCOMPARE(reader.next(out), Result::Image);
  QCOMPARE(out, image);
}

// More complete images waiting at once than the decoders take: only the
// newest few are decoded and delivered, in order, the older ones are counted
// as superseded.
void TestPixmapStream::newestOfThoseWaiting() {
  QVector<QImage> images;
  QByteArray all;
  for (int i = 0; i < 24; ++i) {
    images.append(makeImage(30 + i, 20, i));
    all += wire(images.back());
  }
  Collector c;
  c.stream.append(all);
  QTRY_COMPARE(c.stream.imagesShown() + c.stream.imagesSuperseded(), quint64(images.size()));
  QTRY_COMPARE(c.stream.inFlight(), 0);
  QVERIFY(c.got.size() >= 1 && c.got.size() <= 6);  // at most four decoders and two queued
  const int first = images.size() - c.got.size();
  for (int i = 0; i < c.got.size(); ++i)
    QVERIFY2(sameImage(c.got[i], images[first + i]), qPrintable(QString::number(i)));
  QCOMPARE(c.stream.imagesSkipped(), quint64(0));
  QCOMPARE(c.stream.buffered(), qsizetype(0));
  QCOMPARE(c.stream.waitingImages(), 0);
}

// Images arriving one at a time, as fast as the decoders take them, are all
// delivered in the order received, although large and small images decode
// at very different speeds on the worker threads.
void TestPixmapStream::decodesDeliveredInOrder() {
  QVector<QImage> images;
  Collector c;
  for (int i = 0; i < 24; ++i) {
    images.append(i % 3 == 0 ? makeImage(700, 500, i) : makeImage(3 + i, 2, i));
    c.stream.append(wire(images.back()));
    if (!c.stream.hasRoom()) QTRY_VERIFY_WITH_TIMEOUT(c.stream.hasRoom(), 20000);
  }
  QTRY_COMPARE_WITH_TIMEOUT(c.got.size(), images.size(), 20000);
  for (int i = 0; i < images.size(); ++i) QVERIFY2(sameImage(c.got[i], images[i]), qPrintable(QString::number(i)));
  QCOMPARE(c.stream.imagesSuperseded(), quint64(0));
  QCOMPARE(c.stream.inFlight(), 0);
}

// While as many images as it decodes at once are in flight the stream has
// no room; of what arrives meanwhile only the newest image waits, and it
// is shown once there is room.
void TestPixmapStream::holdsBackWhileDecoding() {
  Collector c;
  QVector<QImage> images;
  while (c.stream.hasRoom() && images.size() < 50) {
    images.append(makeImage(800, 600, images.size()));
    c.stream.append(wire(images.back()));
  }
  QVERIFY(!c.stream.hasRoom());
  QVERIFY(c.stream.inFlight() >= 1);
  for (int i = 0; i < 3; ++i) {
    images.append(makeImage(800, 600, 100 + i));
    c.stream.append(wire(images.back()));
  }
  QCOMPARE(c.stream.waitingImages(), 1);
  QCOMPARE(c.stream.imagesSuperseded(), quint64(2));
  QTRY_VERIFY_WITH_TIMEOUT(!c.got.isEmpty() && sameImage(c.got.back(), images.back()), 30000);
  QTRY_COMPARE(c.stream.inFlight(), 0);
  QVERIFY(c.stream.hasRoom());
  QVERIFY(c.rooms >= 1);
  QCOMPARE(c.got.size(), images.size() - 2);
  QCOMPARE(c.stream.buffered(), qsizetype(0));
}

void TestPixmapStream::resetDropsDecodesInFlight() {
  Collector c;
  QByteArray old;
  for (int i = 0; i < 5; ++i) old += wire(makeImage(600, 400, i));
  c.stream.append(old + old.left(1000));
  c.stream.reset();
  QCOMPARE(c.stream.inFlight(), 0);
  QCOMPARE(c.stream.buffered(), qsizetype(0));
  const QImage fresh = makeImage(10, 10, 9);
  c.stream.append(wire(fresh));
  QTRY_COMPARE(c.stream.imagesShown(), quint64(1));
  QTest::qWait(200);
  QCOMPARE(c.got.size(), 1);
  QVERIFY(sameImage(c.got[0], fresh));
}

QTEST_MAIN(TestPixmapStream)
#include "test_pixmapstream.moc"
