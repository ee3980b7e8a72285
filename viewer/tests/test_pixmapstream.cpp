// The stream reader on its own: where images end, their order, bad data.
#include <QElapsedTimer>
#include <QTest>

#include "pixmapstream.h"
#include "testsupport.h"

using namespace testsupport;
using Result = PixmapStreamReader::Result;

Q_DECLARE_METATYPE(PixmapStreamReader::Result)

class TestPixmapStream : public QObject {
    Q_OBJECT

private slots:
    void imageOnlyOnceWhole();
    void backToBackInOrder_data();
    void backToBackInOrder();
    void badData_data();
    void badData();
    void floodIsBounded();
    void brokenUntilCleared();
};

// Fed one byte at a time, nothing comes out until the last byte is in.
void TestPixmapStream::imageOnlyOnceWhole()
{
    const QImage image = makeImage(37, 23, 1);
    const QByteArray bytes = wire(image);
    PixmapStreamReader reader;
    QPixmap out;
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        reader.append(bytes.mid(i, 1));
        QCOMPARE(reader.next(out), Result::NeedMore);
        QVERIFY(out.isNull());
    }
    reader.append(bytes.right(1));
    QCOMPARE(reader.next(out), Result::Image);
    QVERIFY(sameImage(out, image));
    QCOMPARE(reader.buffered(), qsizetype(0));
    QCOMPARE(reader.next(out), Result::NeedMore);
}

void TestPixmapStream::backToBackInOrder_data()
{
    QTest::addColumn<int>("piece");
    QTest::newRow("1 byte") << 1;
    QTest::newRow("7 bytes") << 7;
    QTest::newRow("4 KiB") << 4096;
    QTest::newRow("all at once") << 0;
}

// Several images (one of them a null pixmap) come out in order, whatever
// the pieces the data arrives in.
void TestPixmapStream::backToBackInOrder()
{
    QFETCH(int, piece);
    const QVector<QImage> images = {makeImage(40, 30, 1), makeImage(8, 50, 2), QImage(), makeImage(64, 64, 3), makeImage(1, 1, 4)};
    QByteArray stream;
    for (const QImage &image : images)
        stream += image.isNull() ? nullWire() : wire(image);
    if (piece == 0)
        piece = int(stream.size());

    PixmapStreamReader reader;
    QVector<QPixmap> got;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.append(stream.mid(at, piece));
        for (;;) {
            QPixmap out(1, 1);
            const Result r = reader.next(out);
            if (r == Result::NeedMore)
                break;
            QCOMPARE(r, Result::Image);
            got.append(out);
        }
    }
    QCOMPARE(got.size(), images.size());
    for (int i = 0; i < images.size(); ++i) {
        if (images[i].isNull())
            QVERIFY(got[i].isNull());
        else
            QVERIFY2(sameImage(got[i], images[i]), qPrintable(QString::number(i)));
    }
    QCOMPARE(reader.imagesRead(), quint64(images.size()));
    QCOMPARE(reader.buffered(), qsizetype(0));
}

void TestPixmapStream::badData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Result>("expected");

    const QByteArray good = wire(makeImage(20, 10, 5));
    const QByteArray head = marker(1) + pngSignature();

    QByteArray corrupt = good;
    corrupt[idatData(good) + 3] = char(corrupt[idatData(good) + 3] ^ 0x5a);

    QTest::newRow("text") << QByteArray("GET / HTTP/1.0\r\n\r\n") << Result::Broken;
    QTest::newRow("marker 2") << marker(2) + good.mid(4) << Result::Broken;
    QTest::newRow("no PNG signature, seen early") << marker(1) + QByteArray("GIF") << Result::Broken;
    QTest::newRow("first chunk not IHDR") << head + chunk("IDAT", "xx") + chunk("IEND", {}) << Result::Broken;
    QTest::newRow("chunk length over 2^31") << head + be32(0x80000000u) + "IHDR" << Result::Broken;
    QTest::newRow("chunk type not letters") << head + be32(13) + "IH1R" << Result::Broken;
    QTest::newRow("chunk beyond the limit") << head + ihdr(10, 10) + be32(0x7ff00000u) + "IDAT" << Result::Broken;
    QTest::newRow("corrupt image data") << corrupt << Result::Skipped;
    QTest::newRow("no image data") << head + ihdr(10, 10) + chunk("IEND", {}) << Result::Skipped;
    QTest::newRow("huge dimensions") << head + ihdr(100000, 100000) + good.mid(idatData(good) - 8) << Result::Skipped;
    QTest::newRow("zero dimensions") << head + ihdr(0, 0) + good.mid(idatData(good) - 8) << Result::Skipped;
}

// Data that cannot be a pixmap stream breaks the reader at once; a complete
// image that does not decode is skipped and the next image still comes out.
void TestPixmapStream::badData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Result, expected);
    const QImage after = makeImage(9, 9, 6);

    PixmapStreamReader reader;
    reader.append(bytes);
    reader.append(wire(after));
    QPixmap out;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(reader.next(out), expected);
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(out.isNull());
    if (expected == Result::Broken) {
        QVERIFY(reader.broken());
        QVERIFY(!reader.error().isEmpty());
        QCOMPARE(reader.buffered(), qsizetype(0));
        QCOMPARE(reader.next(out), Result::Broken);
    } else {
        QCOMPARE(reader.imagesSkipped(), quint64(1));
        QCOMPARE(reader.next(out), Result::Image);
        QVERIFY(sameImage(out, after));
    }
}

// A stream that never finishes its image is cut off at the size limit, and
// the reader never holds much more than that.
void TestPixmapStream::floodIsBounded()
{
    const qsizetype limit = 1 << 20;
    PixmapStreamReader reader(limit);
    reader.append(marker(1) + pngSignature() + ihdr(10, 10));
    const QByteArray filler = chunk("zzZz", QByteArray(64 * 1024, 'x'));
    QPixmap out;
    int appended = 0;
    while (!reader.broken() && appended < 100) {
        reader.append(filler);
        ++appended;
        if (reader.next(out) == Result::Broken)
            break;
    }
    QVERIFY(reader.broken());
    QCOMPARE(reader.error(), QStringLiteral("image too large"));
    QVERIFY2(appended <= 17, qPrintable(QString::number(appended)));
    QVERIFY(reader.peakBuffered() <= limit + filler.size());
}

void TestPixmapStream::brokenUntilCleared()
{
    PixmapStreamReader reader;
    reader.append("garbage!");
    QPixmap out;
    QCOMPARE(reader.next(out), Result::Broken);
    const QImage image = makeImage(5, 5, 7);
    reader.append(wire(image));
    QCOMPARE(reader.next(out), Result::Broken);
    reader.clear();
    QVERIFY(!reader.broken());
    reader.append(wire(image));
    QCOMPARE(reader.next(out), Result::Image);
    QVERIFY(sameImage(out, image));
}

QTEST_MAIN(TestPixmapStream)
#include "test_pixmapstream.moc"
