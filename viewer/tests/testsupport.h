// SPDX-License-Identifier: BSD-3-Clause
// Helpers shared by the viewer tests: images and their wire form, an
// in-process image server on 127.0.0.1, and access to the window's members.
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <QPixmap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVector>

#include "pictoview.h"

struct PictoviewTestAccess {
  static QTcpSocket* socket(Pictoview& w) { return w.tcpSocket; }
  static QString serverAddress(Pictoview& w) { return w.serverAddress; }
  static QPixmap pixmap(Pictoview& w) { return w.pixmap; }
  static QLabel* label(Pictoview& w) { return w.pixmapLabel; }
  static QLineEdit* addressEdit(Pictoview& w) { return w.addressEdit; }
  static QLineEdit* portEdit(Pictoview& w) { return w.portEdit; }
  static Ui::PictoviewClass& ui(Pictoview& w) { return w.ui; }
  static const PixmapStream& incoming(Pictoview& w) { return w.incoming; }
  static QString status(Pictoview& w) { return w.ui.statusBar->currentMessage(); }
  static QString counts(Pictoview& w) { return w.countsLabel->text(); }
};

namespace testsupport {

// The offscreen platform warns each time a window's size hints change (the
// label resizing to a new image); those warnings say nothing about the tests.
inline QtMessageHandler previousHandler = nullptr;
inline void quietOffscreenWarnings() {
  previousHandler =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!message.contains(QLatin1String("does not support propagateSizeHints")))
          previousHandler(type, context, message);
      });
}

// A distinctive picture for each seed.
inline QImage makeImage(int width, int height, int seed) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 7 + seed * 40) & 0xff, (y * 5 + seed * 90) & 0xff, ((x ^ y) + seed * 13) & 0xff));
  return image;
}

// The wire form of one image: a QPixmap written by QDataStream at version 7.
inline QByteArray wire(const QImage& image) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_4_0);
  out << QPixmap::fromImage(image);
  return bytes;
}

inline QByteArray nullWire() {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_4_0);
  out << QPixmap();
  return bytes;
}

inline bool sameImage(const QPixmap& shown, const QImage& expected) {
  return !shown.isNull() &&
         shown.toImage().convertToFormat(QImage::Format_RGB32) == expected.convertToFormat(QImage::Format_RGB32);
}

inline quint32 crc32(const QByteArray& data) {
  quint32 crc = 0xffffffffu;
  for (const char ch : data) {
    crc ^= quint8(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline QByteArray be32(quint32 v) {
  QByteArray b(4, '\0');
  b[0] = char(v >> 24);
  b[1] = char(v >> 16);
  b[2] = char(v >> 8);
  b[3] = char(v);
  return b;
}

// One PNG chunk with a correct CRC.
inline QByteArray chunk(const char* type, const QByteArray& data) {
  const QByteArray typed = QByteArray(type, 4) + data;
  return be32(quint32(data.size())) + typed + be32(crc32(typed));
}

inline QByteArray pngSignature() { return QByteArray("\x89PNG\r\n\x1a\n", 8); }
inline QByteArray marker(quint32 m) { return be32(m); }

// Offset of the first IDAT chunk's data in a wire-form image.
inline qsizetype idatData(const QByteArray& wireImage) { return wireImage.indexOf("IDAT") + 4; }

// The header of an image that claims to be width x height.
inline QByteArray ihdr(quint32 width, quint32 height) {
  return chunk("IHDR", be32(width) + be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5));
}

// An image server on 127.0.0.1 at a port the system chooses.
class TestServer {
 public:
  TestServer() { requireListening(server.listen(QHostAddress::LocalHost, 0)); }
  quint16 port() const { return server.serverPort(); }

  // The next connection, or null after `ms` milliseconds.
  QTcpSocket* nextClient(int ms = 5000) {
    if (!QTest::qWaitFor([this] { return server.hasPendingConnections(); }, ms)) return nullptr;
    QTcpSocket* client = server.nextPendingConnection();
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return client;
  }
  bool hasPendingConnections() const { return server.hasPendingConnections(); }

 private:
  // A test cannot go on without its server.
  static void requireListening(bool ok) {
    if (!ok) qFatal("cannot listen on 127.0.0.1");
  }
  QTcpServer server;
};

// Writes and waits until the data has left the server's socket.
inline bool send(QTcpSocket* client, const QByteArray& data) {
  client->write(data);
  return QTest::qWaitFor(
      [client] {
        client->flush();
        return client->bytesToWrite() == 0;
      },
      10000);
}

}  // namespace testsupport
