// SPDX-License-Identifier: BSD-3-Clause
// The test image server program: its wire format, its animation, and the
// viewer showing what it serves.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "testsupport.h"

using namespace testsupport;
using A = PictoviewTestAccess;

namespace {

// Runs pictoview-server and learns the port it listens on.
class ServerProcess {
 public:
  // Port 0 lets the system pick a free port, so the real number has to be read back from the
  // server's output. The start is asynchronous: a program that cannot run shows up only as 0 from
  // port().
  explicit ServerProcess(const QStringList& args) {
    process.setProgram(QStringLiteral(PICTOVIEW_SERVER_PATH));
    process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
  }
  // Kills a server that is still running, as when a failed check leaves the test early, and waits
  // so that the process is gone before the test's other objects are destroyed.
  ~ServerProcess() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  // 0 when the server did not start listening in time.
  quint16 port() {
    static const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    static_cast<void>(QTest::qWaitFor(
        [this] {
          // Each read drains the process's buffer, so the text is collected and the pattern is
          // tried on all of it. The event loop has to run here for new output to arrive.
          output += process.readAllStandardOutput();
          // A server that has exited ends the wait at once instead of using up the 20 seconds.
          return re.match(QString::fromUtf8(output)).hasMatch() || process.state() == QProcess::NotRunning;
        },
        20000));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(output));
    return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
  }
  QProcess process;
  // Standard output read so far. Tests append to it after port() and print it when a check fails.
  QByteArray output;
};

// Everything the server writes to one client until it closes.
QByteArray readAllFrom(quint16 port) {
  // A refused connection also ends in the unconnected state and gives empty data. readPixmaps
  // calls empty data exact, so callers must check the number of images too.
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  QByteArray data;
  static_cast<void>(QTest::qWaitFor(
      [&] {
        data += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
      },
      20000));
  // The last read picks up whatever is still buffered if the wait ran out of time.
  return data + socket.readAll();
}

// Decodes pixmaps from the first byte on until the data ends or the stream reports an error.
// `exact` becomes true only when the status is still good and no byte is left over.
QVector<QPixmap> readPixmaps(const QByteArray& data, bool* exact) {
  QDataStream in(data);
  in.setVersion(QDataStream::Qt_4_0);
  QVector<QPixmap> pixmaps;
  while (!in.atEnd() && in.status() == QDataStream::Ok) {
    QPixmap p;
    in >> p;
    if (in.status() == QDataStream::Ok) pixmaps.append(p);
  }
  *exact = in.status() == QDataStream::Ok && in.atEnd();
  return pixmaps;
}

}  // namespace

class TestServerProgram : public QObject {
  Q_OBJECT

 public:
  // QTEST_MAIN calls this before it creates the application, so the message filter is in place
  // before the first window.
  static void initMain() { testsupport::quietOffscreenWarnings(); }

 private slots:
  void servesFilesInWireFormat();
  void servesAnimation();
  void listensBeforeImagesAreReady();
  // Qt Test calls the _data slot first, then runs the slot of the same name once for each row it
  // added.
  void viewerShowsServedImage_data();
  void viewerShowsServedImage();
  void timestampsReachTheFileAsImagesGoOut();
  void rejectsBadArguments_data();
  void rejectsBadArguments();
};

// The files in turn, each exactly as QDataStream version 7 writes a pixmap
// of it, back to back, and nothing else.
void TestServerProgram::servesFilesInWireFormat() {
  // Declared before the server, so it is destroyed after it: the process has ended by the time the
  // files are removed.
  QTemporaryDir dir;
  const QImage one = makeImage(33, 21, 1), two = makeImage(10, 44, 2);
  QVERIFY(one.save(dir.filePath(QStringLiteral("one.png"))));
  QVERIFY(two.save(dir.filePath(QStringLiteral("two.ppm"))));
  // Three images from two files make the server start over: one, two, one.
  ServerProcess server({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--rate"), QStringLiteral("50"),
                        dir.filePath(QStringLiteral("one.png")), dir.filePath(QStringLiteral("two.ppm"))});
  const quint16 port = server.port();
  QVERIFY2(port != 0, server.output.constData());

  const QByteArray data = readAllFrom(port);
  bool exact = false;
  const QVector<QPixmap> got = readPixmaps(data, &exact);
  QVERIFY(exact);
  QCOMPARE(got.size(), 3);
  QVERIFY(sameImage(got[0], one));
  QVERIFY(sameImage(got[1], two));
  QVERIFY(sameImage(got[2], one));
  // Byte for byte what a QDataStream at version 7 writes for a pixmap of
  // the PNG file (the PPM file carries no resolution, so its PNG header
  // may differ in the pHYs chunk).
  const QByteArray first = wire(one);
  QVERIFY(data.startsWith(first));
  QVERIFY(data.endsWith(first));
  // The second image must begin right after the first, with the marker 00 00 00 01 that
  // QDataStream writes ahead of a pixmap that is not null.
  QCOMPARE(data.mid(first.size(), 4), marker(1));
}

// Generated frames, of the size asked, numbered in their top-left corner.
void TestServerProgram::servesAnimation() {
  ServerProcess server({QStringLiteral("--size"), QStringLiteral("200x48"), QStringLiteral("--frames"),
                        QStringLiteral("4"), QStringLiteral("--count"), QStringLiteral("6"), QStringLiteral("--rate"),
                        QStringLiteral("0")});
  const quint16 port = server.port();
  QVERIFY2(port != 0, server.output.constData());
  bool exact = false;
  const QVector<QPixmap> got = readPixmaps(readAllFrom(port), &exact);
  QVERIFY(exact);
  QCOMPARE(got.size(), 6);
  for (int i = 0; i < got.size(); ++i) {
    QCOMPARE(got[i].size(), QSize(200, 48));
    const QImage image = got[i].toImage();
    int frame = 0;
    // Each bit of the number is a block 8 pixels wide, lowest bit leftmost, sampled at its centre.
    // For frame 2 only the block sampled at x = 12 is bright, giving 1 << 1 = 2.
    for (int bit = 0; bit < 16; ++bit) frame |= (qRed(image.pixel(bit * 8 + 4, 4)) > 127) << bit;
    // Six images from four frames are numbered 0, 1, 2, 3, 0, 1.
    QCOMPARE(frame, i % 4);
  }
  QVERIFY(got[0].toImage() != got[1].toImage());
}

// The server listens at once; a client that connects while the images are
// still being encoded waits and then gets the stream from its start.
void TestServerProgram::listensBeforeImagesAreReady() {
  // Eight frames of a million pixels each keep the encoding going well past the moment the port is
  // announced.
  ServerProcess server({QStringLiteral("--size"), QStringLiteral("1000x1000"), QStringLiteral("--frames"),
                        QStringLiteral("8"), QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--rate"),
                        QStringLiteral("0")});
  const quint16 port = server.port();
  QVERIFY2(port != 0, server.output.constData());
  server.output += server.process.readAllStandardOutput();
  QVERIFY2(!server.output.contains("serving"), server.output.constData());
  bool exact = false;
  const QVector<QPixmap> got = readPixmaps(readAllFrom(port), &exact);
  server.output += server.process.readAllStandardOutput();
  // All 8 frames are prepared even though --count sends only 2 of them.
  QVERIFY(server.output.contains("serving 8 images"));
  QVERIFY(exact);
  QCOMPARE(got.size(), 2);
  QCOMPARE(got[0].size(), QSize(1000, 1000));
}

void TestServerProgram::viewerShowsServedImage_data() {
  QTest::addColumn<QString>("chunk");
  QTest::newRow("whole writes") << QStringLiteral("0");
  // Pieces this small split an image over many writes, so the viewer has to assemble it from
  // partial data.
  QTest::newRow("101-byte pieces") << QStringLiteral("101");
}

void TestServerProgram::viewerShowsServedImage() {
  QFETCH(QString, chunk);
  QTemporaryDir dir;
  const QImage first = makeImage(64, 32, 3), second = makeImage(48, 80, 4);
  QVERIFY(first.save(dir.filePath(QStringLiteral("a.png"))));
  QVERIFY(second.save(dir.filePath(QStringLiteral("b.png"))));
  ServerProcess server({QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--rate"), QStringLiteral("20"),
                        QStringLiteral("--chunk"), chunk, dir.filePath(QStringLiteral("a.png")),
                        dir.filePath(QStringLiteral("b.png"))});
  const quint16 port = server.port();
  QVERIFY2(port != 0, server.output.constData());

  Pictoview w;
  w.show();
  A::addressEdit(w)->setText(QStringLiteral("127.0.0.1"));
  // Filling in the two fields is all the test does; the viewer must connect without a key press or
  // a click.
  A::portEdit(w)->setText(QString::number(port));
  // Waits for the last image only, since the first may be replaced between two polls. The counters
  // below show that both were displayed.
  QTRY_VERIFY_WITH_TIMEOUT(sameImage(A::label(w)->pixmap(), second), 10000);
  QCOMPARE(A::incoming(w).imagesShown(), quint64(2));
  QCOMPARE(A::incoming(w).imagesSkipped(), quint64(0));
}

// --timestamps: a line per image, on disk as soon as the image is written,
// so that the file is complete however the server ends (here killed while
// its client is still connected).
void TestServerProgram::timestampsReachTheFileAsImagesGoOut() {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("stamps.txt"));
  ServerProcess server({QStringLiteral("--rate"), QStringLiteral("200"), QStringLiteral("--size"),
                        QStringLiteral("40x30"), QStringLiteral("--frames"), QStringLiteral("3"),
                        QStringLiteral("--timestamps"), log});
  const quint16 port = server.port();
  QVERIFY2(port != 0, server.output.constData());

  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  QByteArray data;
  QVector<QPixmap> got;
  bool exact = false;
  QVERIFY(QTest::qWaitFor(
      [&] {
        data += socket.readAll();
        // Decodes everything received from the start each time, because readPixmaps keeps no
        // position between calls. `exact` is ignored: the data may stop in the middle of an image.
        got = readPixmaps(data, &exact);
        // Five images go past the three frames, so the frame column is seen to start over: 0, 1,
        // 2, 0, 1.
        return got.size() >= 5;
      },
      20000));
  // A killed process gets no chance to flush its own buffers, so the lines found below had left it
  // earlier.
  server.process.kill();
  QVERIFY(server.process.waitForFinished(5000));

  QFile file(log);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // There may be more lines than images, since the server can be ahead of what the client has
  // read.
  QVERIFY2(lines.size() >= got.size(),
           qPrintable(QStringLiteral("%1 lines for %2 images").arg(lines.size()).arg(got.size())));
  qint64 previous = 0, bytes = 0;
  for (int i = 0; i < got.size(); ++i) {
    const QStringList f = lines[i].split(QLatin1Char(' '));
    QCOMPARE(f.size(), 4);
    QCOMPARE(f[0].toULongLong(), quint64(i));  // sequence
    // Equal stamps are accepted; only a step back in time fails.
    QVERIFY(f[1].toLongLong() >= previous);    // monotonic nanoseconds
    previous = f[1].toLongLong();
    QCOMPARE(f[2].toInt(), i % 3);   // frame
    QVERIFY(f[3].toLongLong() > 0);  // bytes of the image
    bytes += f[3].toLongLong();
  }
  // Not an equality, because the data may also hold images, or part of one, beyond those counted.
  QVERIFY(bytes <= data.size());
}

void TestServerProgram::rejectsBadArguments_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("message");
  // 70000 is above 65535, the largest port number.
  QTest::newRow("port") << QStringList{QStringLiteral("--port"), QStringLiteral("70000")}
                        << QStringLiteral("bad port: 70000");
  QTest::newRow("rate") << QStringList{QStringLiteral("--rate"), QStringLiteral("fast")}
                        << QStringLiteral("bad rate: fast");
  // Read as width x height, this asks for a width of 0.
  QTest::newRow("size") << QStringList{QStringLiteral("--size"), QStringLiteral("0x5")}
                        << QStringLiteral("bad size: 0x5");
  QTest::newRow("file") << QStringList{QStringLiteral("/nonexistent/image.png")}
                        << QStringLiteral("cannot read image /nonexistent/image.png");
}

void TestServerProgram::rejectsBadArguments() {
  QFETCH(QStringList, args);
  QFETCH(QString, message);
  QProcess process;
  // Started without ServerProcess, which would add its own --port and wait for a listening line
  // that must not come here.
  process.start(QStringLiteral(PICTOVIEW_SERVER_PATH), args);
  // Fails if the server accepts the arguments and keeps running. The exit code means something
  // only once the process has finished.
  QVERIFY(process.waitForFinished(20000));
  QCOMPARE(process.exitCode(), 2);
  // Compares the whole of standard error, so any further output fails the test; trimming removes
  // the line end.
  QCOMPARE(QString::fromUtf8(process.readAllStandardError()).trimmed(), QStringLiteral("pictoview-server: ") + message);
}

QTEST_MAIN(TestServerProgram)
#include "test_server.moc"
