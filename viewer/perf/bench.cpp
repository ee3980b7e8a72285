// SPDX-License-Identifier: BSD-3-Clause
// pictoview-bench: streams images from pictoview-server to a Pictoview
// window over loopback and reports how many images reach the screen per
// second and how long each takes from the server's write to being painted
// on the label.
//
//   pictoview-bench [--seconds S] [--rate R] [--size WxH] [--frames N] [--flood R] [--server PATH]
//
// Three runs: the server writing R images a second (is every image shown?),
// then as fast as the viewer takes them, then a flood of small images that
// never waits for the viewer (is the newest shown at once?). Each served frame carries its
// number in its top-left corner; the server logs the time of every write,
// and the window's label reports each new image it paints.
#include <QApplication>
#include <QCommandLineParser>
#include <QDataStream>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "pictoview.h"

struct PictoviewTestAccess {
  static QLabel* label(Pictoview& w) { return w.pixmapLabel; }
  static QLineEdit* addressEdit(Pictoview& w) { return w.addressEdit; }
  static QLineEdit* portEdit(Pictoview& w) { return w.portEdit; }
  static const PixmapStream& incoming(Pictoview& w) { return w.incoming; }
};
using A = PictoviewTestAccess;

namespace {

qint64 nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Paint {
  int frame;
  qint64 t;
};

// Notes every new image the label paints, with the frame number it carries.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QLabel* label) : label(label) { label->installEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == label && event->type() == QEvent::Paint) {
      const QPixmap shown = label->pixmap();
      if (!shown.isNull() && shown.cacheKey() != lastKey) {
        lastKey = shown.cacheKey();
        const QImage image = shown.toImage();
        int frame = 0;
        for (int bit = 0; bit < 16; ++bit) frame |= (qRed(image.pixel(bit * 8 + 4, 4)) > 127) << bit;
        paints.push_back({frame, nowNs()});
      }
    }
    return false;
  }
  std::vector<Paint> paints;

 private:
  QLabel* label;
  qint64 lastKey = 0;
};

struct Written {
  qint64 seq, t;
  int frame;
  qint64 bytes;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Shows the window and lets its first paint finish before it connects: the
// first paint (fonts, styles) takes longer than a frame at 30 a second, and
// two images waiting when it ends would count the first as skipped; the
// runs measure the stream, not the start-up.
void showAndSettle(Pictoview& window) {
  window.show();
  static_cast<void>(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(200);
}

int run(const QString& serverPath, double rate, double seconds, const QString& size, int frames) {
  QTemporaryDir dir;
  const QString logPath = dir.filePath(QStringLiteral("writes.log"));
  QProcess server;
  server.start(serverPath,
               {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--rate"), QString::number(rate),
                QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--size"), size,
                QStringLiteral("--frames"), QString::number(frames), QStringLiteral("--timestamps"), logPath,
                QStringLiteral("--quit-after"), QStringLiteral("1")});
  QByteArray out;
  static const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
  static_cast<void>(QTest::qWaitFor(
      [&] {
        out += server.readAllStandardOutput();
        return re.match(QString::fromUtf8(out)).hasMatch() || server.state() == QProcess::NotRunning;
      },
      120000));
  const QRegularExpressionMatch m = re.match(QString::fromUtf8(out));
  if (!m.hasMatch()) {
    std::fprintf(stderr, "pictoview-bench: server did not start: %s%s\n", out.constData(),
                 server.readAllStandardError().constData());
    return 1;
  }

  Pictoview window;
  showAndSettle(window);
  PaintWatch watch(A::label(window));
  A::addressEdit(window)->setText(QStringLiteral("127.0.0.1"));
  A::portEdit(window)->setText(m.captured(1));
  static_cast<void>(
      QTest::qWaitFor([&] { return server.state() == QProcess::NotRunning; }, int(seconds * 1000) + 60000));
  QTest::qWait(500);  // let the last images arrive and be painted
  if (server.state() != QProcess::NotRunning) {
    server.kill();
    server.waitForFinished();
  }

  std::vector<Written> written;
  QFile log(logPath);
  if (log.open(QIODevice::ReadOnly)) {
    while (!log.atEnd()) {
      const QList<QByteArray> f = log.readLine().simplified().split(' ');
      if (f.size() == 4) written.push_back({f[0].toLongLong(), f[1].toLongLong(), f[2].toInt(), f[3].toLongLong()});
    }
  }
  // Match paints to writes in order: a write whose frame is never painted
  // before a later one is lost.
  std::vector<double> latencies;
  size_t j = 0;
  for (const Paint& p : watch.paints) {
    while (j < written.size() && written[j].frame != p.frame) ++j;
    if (j == written.size()) break;
    latencies.push_back(double(p.t - written[j].t) / 1e6);
    ++j;
  }
  qint64 bytes = 0;
  for (const Written& w : written) bytes += w.bytes;
  const size_t painted = latencies.size();
  const double span = watch.paints.size() > 1 ? double(watch.paints.back().t - watch.paints.front().t) / 1e9 : 0;
  const double writeSpan = written.size() > 1 ? double(written.back().t - written.front().t) / 1e9 : 0;

  if (rate > 0)
    std::printf("server writing %g images/s for %g s\n", rate, seconds);
  else
    std::printf("server writing as fast as the viewer takes them, for %g s\n", seconds);
  std::printf("  images: %s, %lld bytes each on average\n", qPrintable(size),
              written.empty() ? 0LL : static_cast<long long>(bytes / qint64(written.size())));
  std::printf(
      "  written %zu, shown by the viewer %llu, skipped for a newer one %llu, painted %zu (of %zu paints), lost %zu\n",
      written.size(), static_cast<unsigned long long>(A::incoming(window).imagesShown()),
      static_cast<unsigned long long>(A::incoming(window).imagesSuperseded()), painted, watch.paints.size(),
      written.size() - painted);
  if (qEnvironmentVariableIsSet("PICTOVIEW_BENCH_TRACE"))
    for (const Paint& p : watch.paints)
      std::printf("  paint frame %d at %.3f s\n", p.frame, double(p.t - written.front().t) / 1e9);
  std::printf("  written per second %.1f, painted per second %.1f\n",
              writeSpan > 0 ? double(written.size() - 1) / writeSpan : 0.0,
              span > 0 ? double(painted - 1) / span : 0.0);
  std::printf("  latency from write to paint: median %.1f ms, 95%% %.1f ms, max %.1f ms\n", percentile(latencies, 0.5),
              percentile(latencies, 0.95), percentile(latencies, 1.0));
  std::fflush(stdout);
  return 0;
}

// The frames of the flood: small images carrying their number like the
// server's animation (16 blocks of 8 x 8 pixels, white for a set bit).
QByteArray floodFrame(int number, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 3 + number) & 0xff, (y * 5 + number * 7) & 0xff, (x ^ y) & 0xff));
  for (int bit = 0; bit < 16; ++bit)
    for (int y = 0; y < 8; ++y)
      for (int x = bit * 8; x < bit * 8 + 8; ++x)
        image.setPixel(x, y, (number >> bit) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_4_0);
  out << image;
  return bytes;
}

// A hostile server: writes the frames back to back at `rate` a second
// (as fast as the socket takes them when it cannot keep up), never waiting
// for the viewer, from a thread of its own with blocking writes.
class Flooder {
 public:
  Flooder(std::vector<QByteArray> frames, double rate) : frames(std::move(frames)), rate(rate) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port = ntohs(address.sin_port);
    thread = std::thread([this] { serve(); });
  }
  ~Flooder() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (listener >= 0) ::close(listener);
  }
  quint16 port = 0;
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
  std::vector<qint64> writtenAt;  // when each write had handed all its bytes to the system

 private:
  void serve() {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) {
      done = true;
      return;
    }
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < frames.size() && !stop; ++i) {
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(qint64(double(i) * 1e9 / rate)));
      const char* p = frames[i].constData();
      qsizetype left = frames[i].size();
      while (left > 0) {
        const ssize_t n = ::send(client, p, size_t(left), MSG_NOSIGNAL);
        if (n <= 0) break;
        p += n;
        left -= n;
      }
      writtenAt.push_back(nowNs());
    }
    done = true;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(client);
  }

  std::vector<QByteArray> frames;
  double rate;
  int listener = -1;
  std::thread thread;
};

// The flood: small images far faster than a window can paint them. The
// viewer must show the newest and skip the rest, so that the last image
// written reaches the screen at once.
int flood(double rate, double seconds) {
  const int count = qBound(2, int(rate * seconds), 65535);
  const int width = 160, height = 120;
  std::vector<QByteArray> frames;
  frames.reserve(size_t(count));
  qint64 bytes = 0;
  for (int i = 0; i < count; ++i) {
    frames.push_back(floodFrame(i, width, height));
    bytes += frames.back().size();
  }
  Flooder flooder(std::move(frames), rate);
  if (flooder.port == 0) {
    std::fprintf(stderr, "pictoview-bench: cannot listen for the flood\n");
    return 1;
  }
  Pictoview window;
  showAndSettle(window);
  PaintWatch watch(A::label(window));
  A::addressEdit(window)->setText(QStringLiteral("127.0.0.1"));
  A::portEdit(window)->setText(QString::number(flooder.port));
  static_cast<void>(QTest::qWaitFor([&] { return flooder.done.load(); }, int(seconds * 1000) + 60000));
  QTest::qWait(1000);  // time for the last image to be painted
  flooder.stop = true;

  const std::vector<qint64>& written = flooder.writtenAt;
  const qint64 lastWrite = written.empty() ? 0 : written.back();
  const int lastFrame = int(written.size()) - 1;
  qint64 lastPaint = -1;
  std::vector<double> latencies;
  for (const Paint& p : watch.paints) {
    if (p.frame >= 0 && size_t(p.frame) < written.size())
      latencies.push_back(double(p.t - written[size_t(p.frame)]) / 1e6);
    if (p.frame == lastFrame) lastPaint = p.t;
  }
  const PixmapStream& incoming = A::incoming(window);
  const double writeSpan = written.size() > 1 ? double(written.back() - written.front()) / 1e9 : 0;
  std::printf(
      "flood: small images (%dx%d, %lld bytes each on average) at %g a second for %g s, never waiting for the viewer\n",
      width, height, static_cast<long long>(bytes / count), rate, seconds);
  std::printf("  sent %zu (%.0f a second), shown %llu, skipped for a newer one %llu, undecodable %llu, painted %zu\n",
              written.size(), writeSpan > 0 ? double(written.size() - 1) / writeSpan : 0.0,
              static_cast<unsigned long long>(incoming.imagesShown()),
              static_cast<unsigned long long>(incoming.imagesSuperseded()),
              static_cast<unsigned long long>(incoming.imagesSkipped()), watch.paints.size());
  std::printf("  latency from write to paint of the images painted: median %.1f ms, 95%% %.1f ms, max %.1f ms\n",
              percentile(latencies, 0.5), percentile(latencies, 0.95), percentile(latencies, 1.0));
  if (lastPaint >= 0)
    std::printf("  last image written painted %.1f ms after its write (goal: under 100 ms)\n",
                double(lastPaint - lastWrite) / 1e6);
  else
    std::printf("  last image written never painted (goal: under 100 ms)\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Streams images from pictoview-server to Pictoview and times them."));
  parser.addHelpOption();
  const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Seconds per run (default 10)."),
                                      QStringLiteral("s"), QStringLiteral("10"));
  const QCommandLineOption rateOpt(QStringLiteral("rate"),
                                   QStringLiteral("Images per second of the first run (default 30)."),
                                   QStringLiteral("r"), QStringLiteral("30"));
  const QCommandLineOption sizeOpt(QStringLiteral("size"), QStringLiteral("Image size (default 1024x768)."),
                                   QStringLiteral("WxH"), QStringLiteral("1024x768"));
  const QCommandLineOption framesOpt(QStringLiteral("frames"),
                                     QStringLiteral("Distinct frames served in turn (default 30)."),
                                     QStringLiteral("n"), QStringLiteral("30"));
  const QCommandLineOption serverOpt(QStringLiteral("server"), QStringLiteral("The pictoview-server program."),
                                     QStringLiteral("path"), QStringLiteral(PICTOVIEW_SERVER_PATH));
  const QCommandLineOption floodOpt(QStringLiteral("flood"),
                                    QStringLiteral("Images per second of the flood run (default 1000)."),
                                    QStringLiteral("r"), QStringLiteral("1000"));
  parser.addOptions({secondsOpt, rateOpt, sizeOpt, framesOpt, serverOpt, floodOpt});
  parser.process(app);
  const double seconds = parser.value(secondsOpt).toDouble();
  const double rate = parser.value(rateOpt).toDouble();
  const int frames = parser.value(framesOpt).toInt();
  if (seconds <= 0 || rate <= 0 || frames < 2 || parser.value(floodOpt).toDouble() <= 0) {
    std::fprintf(stderr, "pictoview-bench: --seconds and --rate must be positive, --frames at least 2\n");
    return 2;
  }
  std::printf("Pictoview benchmark on the %s platform\n", qPrintable(QGuiApplication::platformName()));
  int rc = run(parser.value(serverOpt), rate, seconds, parser.value(sizeOpt), frames);
  if (rc == 0) rc = run(parser.value(serverOpt), 0, seconds, parser.value(sizeOpt), frames);
  if (rc == 0) rc = flood(parser.value(floodOpt).toDouble(), qMin(seconds, 10.0));
  return rc;
}
