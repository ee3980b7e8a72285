// SPDX-License-Identifier: BSD-3-Clause
// pictoview-server: a small image server for trying and testing Pictoview.
//
// Listens on a TCP port and writes to every client that connects a stream of
// images in the viewer's wire format: each image as QDataStream version 7
// (Qt_4_0) writes a QPixmap, back to back, with nothing in between. The
// images are the files named on the command line, in turn, or a generated
// animation. The server listens at once and then serialises every image
// once; clients that connect meanwhile wait in the listen queue and are
// served when the images are ready.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVector>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

struct Settings {
  double rate = 10;    // images per second; 0: as fast as the client reads
  quint64 count = 0;   // images per client; 0: no limit
  double seconds = 0;  // seconds per client; 0: no limit
  qint64 chunk = 0;    // write each image in pieces of this many bytes
  int quitAfterClients = 0;
};

qint64 monotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QByteArray serialise(const QImage& image) {
  // A QPixmap streams as its image does; writing the QImage gives the same
  // bytes without needing a window system.
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_4_0);
  out << image;
  return bytes;
}

// The frame number is drawn into the top-left corner as 16 blocks of 8 x 8
// pixels, white for a set bit, least significant bit first, so that a viewer
// of the stream can tell which frame it shows.
constexpr int indexBits = 16;
constexpr int indexBlock = 8;

QImage animationFrame(int width, int height, int frame, int frames) {
  QImage image(width, height, QImage::Format_RGB32);
  const double phase = 2.0 * M_PI * frame / frames;
  QVector<int> wave(width + height);
  for (int i = 0; i < wave.size(); ++i) wave[i] = int(127.5 + 127.5 * std::sin(i / 37.0 + phase));
  const int cx = int(width * (0.5 + 0.35 * std::cos(phase)));
  const int cy = int(height * (0.5 + 0.35 * std::sin(phase)));
  const int r2 = (qMin(width, height) / 8) * (qMin(width, height) / 8);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy <= r2)
        line[x] = qRgb(255, 255, 255);
      else
        line[x] = qRgb(wave[x], wave[y], wave[(x + y) / 2] ^ ((x ^ y) & 0x3f));
    }
  }
  for (int bit = 0; bit < indexBits; ++bit) {
    const QRgb colour = (frame >> bit) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    for (int y = 0; y < indexBlock && y < height; ++y)
      for (int x = bit * indexBlock; x < (bit + 1) * indexBlock && x < width; ++x) image.setPixel(x, y, colour);
  }
  return image;
}

class Server;

// Streams the images to one client.
class Client : public QObject {
 public:
  Client(Server* server, QTcpSocket* socket);

 private:
  void writeNext();
  void scheduleNext();
  void writePiece();
  void finish();

  Server* server;
  QTcpSocket* socket;
  QTimer timer;
  QElapsedTimer clock;
  quint64 written = 0;
  quint64 waits = 0;   // ticks at which the client had not yet taken the last image
  QByteArray pending;  // the rest of an image written in pieces
  bool closing = false;
  bool finished = false;
};

class Server : public QObject {
 public:
  Server(const Settings& settings, std::FILE* log) : settings(settings), log(log) {}

  bool listen(const QHostAddress& address, quint16 port) { return listener.listen(address, port); }
  QTcpServer& tcpServer() { return listener; }

  // Starts serving: from here on every client gets the images.
  void serve(QVector<QByteArray> prepared) {
    images = std::move(prepared);
    connect(&listener, &QTcpServer::newConnection, this, &Server::acceptClients);
    acceptClients();
  }

  void clientDone() {
    if (log) std::fflush(log);
    if (settings.quitAfterClients > 0 && ++done >= settings.quitAfterClients) QCoreApplication::quit();
  }

  // Each line reaches the file as its image goes out: whoever reads the
  // file (the viewer benchmark) may read it while the server runs, or stop
  // the server with a signal that leaves no time to flush a buffer.
  void logImage(quint64 seq, qint64 t, int frame, qsizetype bytes) {
    if (!log) return;
    std::fprintf(log, "%llu %lld %d %lld\n", static_cast<unsigned long long>(seq), static_cast<long long>(t), frame,
                 static_cast<long long>(bytes));
    std::fflush(log);
  }

  const Settings settings;
  QVector<QByteArray> images;  // set once, by serve()
  quint64 sequence = 0;        // images written to all clients so far

 private:
  void acceptClients() {
    while (QTcpSocket* socket = listener.nextPendingConnection()) new Client(this, socket);
  }

  QTcpServer listener;
  std::FILE* log;
  int done = 0;
};

Client::Client(Server* server, QTcpSocket* socket) : QObject(server), server(server), socket(socket) {
  socket->setParent(this);
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  std::printf("pictoview-server: client %s:%u connected\n", qPrintable(socket->peerAddress().toString()),
              unsigned(socket->peerPort()));
  std::fflush(stdout);
  connect(socket, &QTcpSocket::disconnected, this, &Client::finish);
  connect(socket, &QTcpSocket::errorOccurred, this, &Client::finish);
  // Anything the client writes is read and dropped.
  connect(socket, &QTcpSocket::readyRead, this, [this] { this->socket->readAll(); });
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  connect(&timer, &QTimer::timeout, this, &Client::writeNext);
  if (server->settings.rate <= 0) {
    // Queued: a write made inside bytesWritten would not report its own
    // bytesWritten, and the stream would stall.
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
      if (this->socket->bytesToWrite() == 0 && pending.isEmpty())
        QMetaObject::invokeMethod(this, &Client::writeNext, Qt::QueuedConnection);
    });
  }
  clock.start();
  writeNext();
}

void Client::writeNext() {
  if (finished) return;
  const Settings& s = server->settings;
  if (closing) return;
  if ((s.count > 0 && written >= s.count) || (s.seconds > 0 && clock.elapsed() >= s.seconds * 1000)) {
    // Close once everything written has gone out; `disconnected` then
    // finishes the client.
    closing = true;
    timer.stop();
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) finish();
    return;
  }
  if (!pending.isEmpty() || socket->bytesToWrite() > 0) {
    // The client has not taken the last image yet: wait for the next
    // tick rather than pile images up.
    ++waits;
    scheduleNext();
    return;
  }
  const int frame = int(written % quint64(server->images.size()));
  const QByteArray& image = server->images[frame];
  server->logImage(server->sequence++, monotonicNanoseconds(), frame, image.size());
  ++written;
  if (s.chunk > 0 && image.size() > s.chunk) {
    pending = image;
    writePiece();
  } else {
    socket->write(image);
    socket->flush();
  }
  if (s.rate > 0) scheduleNext();
}

void Client::scheduleNext() {
  const double rate = server->settings.rate;
  if (rate <= 0) {
    // Paced by bytesWritten; poll only while pieces are going out.
    timer.start(1);
    return;
  }
  const qint64 due = qint64(std::llround(double(written + waits) * 1000.0 / rate));
  timer.start(int(qMax<qint64>(0, due - clock.elapsed())));
}

void Client::writePiece() {
  if (finished || pending.isEmpty()) return;
  const qint64 n = qMin<qint64>(server->settings.chunk, pending.size());
  socket->write(pending.constData(), n);
  socket->flush();
  pending.remove(0, n);
  if (!pending.isEmpty()) QTimer::singleShot(1, this, &Client::writePiece);
}

void Client::finish() {
  if (finished) return;
  finished = true;
  timer.stop();
  const QString why = closing ? QStringLiteral("done") : QStringLiteral("gone (%1)").arg(socket->errorString());
  std::printf("pictoview-server: client %s, %llu images written, %llu waits for a slow client\n", qPrintable(why),
              static_cast<unsigned long long>(written), static_cast<unsigned long long>(waits));
  std::fflush(stdout);
  server->clientDone();
  deleteLater();
}

bool parseSize(const QString& text, int& width, int& height) {
  const QStringList parts = text.split(QLatin1Char('x'));
  if (parts.size() != 2) return false;
  bool okw = false, okh = false;
  width = parts[0].toInt(&okw);
  height = parts[1].toInt(&okh);
  return okw && okh && width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

int usageError(const QString& message) {
  std::fprintf(stderr, "pictoview-server: %s\n", qPrintable(message));
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("pictoview-server"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Serves images to Pictoview: the image files given, in turn, or a generated animation."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("images"), QStringLiteral("Image files to serve (PNG, PPM, BMP, ...)."),
                               QStringLiteral("[image...]"));
  const QCommandLineOption listenOpt(QStringLiteral("listen"),
                                     QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.1"));
  const QCommandLineOption portOpt(QStringLiteral("port"),
                                   QStringLiteral("Port to listen on (default 54623; 0 lets the system choose)."),
                                   QStringLiteral("port"), QStringLiteral("54623"));
  const QCommandLineOption rateOpt(QStringLiteral("rate"),
                                   QStringLiteral("Images per second (default 10; 0: as fast as the client reads)."),
                                   QStringLiteral("rate"), QStringLiteral("10"));
  const QCommandLineOption countOpt(QStringLiteral("count"),
                                    QStringLiteral("Images per client, then close (default 0: no limit)."),
                                    QStringLiteral("n"), QStringLiteral("0"));
  const QCommandLineOption secondsOpt(QStringLiteral("seconds"),
                                      QStringLiteral("Seconds per client, then close (default 0: no limit)."),
                                      QStringLiteral("s"), QStringLiteral("0"));
  const QCommandLineOption sizeOpt(QStringLiteral("size"),
                                   QStringLiteral("Size of the generated animation (default 640x480)."),
                                   QStringLiteral("WxH"), QStringLiteral("640x480"));
  const QCommandLineOption framesOpt(QStringLiteral("frames"),
                                     QStringLiteral("Frames in the generated animation (default 30)."),
                                     QStringLiteral("n"), QStringLiteral("30"));
  const QCommandLineOption chunkOpt(QStringLiteral("chunk"),
                                    QStringLiteral("Write each image in pieces of this many bytes, 1 ms apart."),
                                    QStringLiteral("bytes"), QStringLiteral("0"));
  const QCommandLineOption logOpt(
      QStringLiteral("timestamps"),
      QStringLiteral("Write a line \"sequence monotonic-ns frame bytes\" per image written."), QStringLiteral("file"));
  const QCommandLineOption quitOpt(QStringLiteral("quit-after"),
                                   QStringLiteral("Exit when this many clients are done (default 0: never)."),
                                   QStringLiteral("n"), QStringLiteral("0"));
  parser.addOptions({listenOpt, portOpt, rateOpt, countOpt, secondsOpt, sizeOpt, framesOpt, chunkOpt, logOpt, quitOpt});
  parser.process(app);

  Settings settings;
  bool ok = false;
  const uint port = parser.value(portOpt).toUInt(&ok);
  if (!ok || port > 65535) return usageError(QStringLiteral("bad port: ") + parser.value(portOpt));
  settings.rate = parser.value(rateOpt).toDouble(&ok);
  if (!ok || settings.rate < 0 || settings.rate > 10000)
    return usageError(QStringLiteral("bad rate: ") + parser.value(rateOpt));
  settings.count = parser.value(countOpt).toULongLong(&ok);
  if (!ok) return usageError(QStringLiteral("bad count: ") + parser.value(countOpt));
  settings.seconds = parser.value(secondsOpt).toDouble(&ok);
  if (!ok || settings.seconds < 0) return usageError(QStringLiteral("bad seconds: ") + parser.value(secondsOpt));
  settings.chunk = parser.value(chunkOpt).toLongLong(&ok);
  if (!ok || settings.chunk < 0) return usageError(QStringLiteral("bad chunk: ") + parser.value(chunkOpt));
  settings.quitAfterClients = parser.value(quitOpt).toInt(&ok);
  if (!ok || settings.quitAfterClients < 0)
    return usageError(QStringLiteral("bad quit-after: ") + parser.value(quitOpt));
  QHostAddress address;
  if (!address.setAddress(parser.value(listenOpt)))
    return usageError(QStringLiteral("bad listen address: ") + parser.value(listenOpt));

  // Everything that can be wrong with the arguments is found before the
  // server listens; the slow part, encoding the images, comes after.
  QVector<QImage> sources;
  const QStringList files = parser.positionalArguments();
  for (const QString& file : files) {
    const QImage image(file);
    if (image.isNull()) return usageError(QStringLiteral("cannot read image ") + file);
    sources.append(image);
  }
  int width = 0, height = 0, frames = 0;
  if (sources.isEmpty()) {
    if (!parseSize(parser.value(sizeOpt), width, height))
      return usageError(QStringLiteral("bad size: ") + parser.value(sizeOpt));
    frames = parser.value(framesOpt).toInt(&ok);
    if (!ok || frames < 1 || frames > 65536)
      return usageError(QStringLiteral("bad frames: ") + parser.value(framesOpt));
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
  if (parser.isSet(logOpt)) {
    log.reset(std::fopen(QFile::encodeName(parser.value(logOpt)).constData(), "w"));
    if (!log) return usageError(QStringLiteral("cannot write ") + parser.value(logOpt));
  }

  Server server(settings, log.get());
  if (!server.listen(address, quint16(port)))
    return usageError(QStringLiteral("cannot listen on %1:%2: %3")
                          .arg(address.toString())
                          .arg(port)
                          .arg(server.tcpServer().errorString()));
  std::printf("pictoview-server: listening on %s:%u\n", qPrintable(server.tcpServer().serverAddress().toString()),
              unsigned(server.tcpServer().serverPort()));
  std::fflush(stdout);

  QVector<QByteArray> images;
  for (const QImage& image : std::as_const(sources)) images.append(serialise(image));
  sources.clear();
  for (int f = 0; f < frames; ++f) images.append(serialise(animationFrame(width, height, f, frames)));
  qint64 total = 0;
  for (const QByteArray& image : images) total += image.size();
  std::printf("pictoview-server: serving %lld images of %lld bytes on average\n", static_cast<long long>(images.size()),
              static_cast<long long>(total / images.size()));
  std::fflush(stdout);
  server.serve(std::move(images));
  return app.exec();
}
