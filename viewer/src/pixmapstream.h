// SPDX-License-Identifier: BSD-3-Clause
// Reassembles and decodes the pixmap stream an image server writes:
// QPixmaps serialised by QDataStream at version 7 (Qt_4_0), back to back,
// with no framing.
//
// At that stream version a pixmap is written as a big-endian qint32 marker
// (0 for a null pixmap, 1 otherwise) followed, for a non-null pixmap, by one
// PNG file. PixmapStreamReader finds where each image ends by walking the
// PNG chunk headers up to IEND, so a partly received image is never decoded
// and the next image is always found. PixmapStream decodes the complete
// images on worker threads and hands them over in the order received.
#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QtGlobal>

#include <deque>
#include <functional>

class PixmapStreamReader {
 public:
  // Largest serialised image accepted (marker plus PNG file). A stream that
  // announces or delivers a bigger image is treated as broken.
  static constexpr qsizetype DefaultMaxImageBytes = qsizetype(64) * 1024 * 1024;

  enum class Result {
    NeedMore,  // no complete image waiting: append more data
    Image,     // the next complete serialised image
    Broken     // the data is not a pixmap stream; see error()
  };

  explicit PixmapStreamReader(qsizetype maxImageBytes = DefaultMaxImageBytes);

  // Adds received bytes. Ignored once the stream is broken.
  void append(const QByteArray& data);

  // Takes the next complete serialised image out of the buffer. `size` is
  // the image size its PNG header declares (empty for a null pixmap).
  Result next(QByteArray& image, QSize* size = nullptr);

  // Forgets all buffered data and any error (a new connection).
  void clear();

  bool broken() const { return !failure.isEmpty(); }
  QString error() const { return failure; }
  qsizetype buffered() const { return buffer.size() - head; }
  qsizetype peakBuffered() const { return peak; }
  qsizetype maxImageBytes() const { return limit; }

  // Decodes one serialised image as QDataStream at version 7 reads a
  // QPixmap (through its QImage, so that any thread may do it). `ok` is
  // false when the image would not decode; a null pixmap decodes to a null
  // image with `ok` true.
  static QImage decode(const QByteArray& image, bool* ok);

 private:
  // Length of the complete serialised image at `head`, 0 while it is
  // incomplete, -1 when the data cannot be a serialised pixmap.
  qsizetype scanImage();
  qsizetype fail(const char* why);

  QByteArray buffer;
  qsizetype head = 0;     // start of the image being assembled
  qsizetype scanned = 0;  // bytes of it already checked (0: marker not read)
  QSize declared;         // the size in its PNG header
  qsizetype limit;
  qsizetype peak = 0;
  QString failure;
};

// Turns the bytes of one connection into images, decoding up to a few
// images at once on worker threads and delivering them to the image handler
// on the owner's thread in the order received. A live viewer must not fall
// behind: when more complete images are waiting than the free decoders take
// at once (at least the newest), the older ones are superseded and never
// decoded, so that the newest is shown at once. Images that do not decode
// are skipped.
class PixmapStream : public QObject {
 public:
  using ImageHandler = std::function<void(const QPixmap&)>;
  using RoomHandler = std::function<void()>;

  explicit PixmapStream(QObject* parent = nullptr, qsizetype maxImageBytes = PixmapStreamReader::DefaultMaxImageBytes);
  ~PixmapStream() override;

  void setImageHandler(ImageHandler handler) { onImage = std::move(handler); }
  // Called when decoding has made room for more data after hasRoom() was
  // false: the owner should then append what it holds back.
  void setRoomHandler(RoomHandler handler) { onRoom = std::move(handler); }

  // Whether the stream takes more data now. While decoding is behind, the
  // owner leaves data in the socket, so that TCP slows the server down.
  bool hasRoom() const;
  void append(const QByteArray& data);
  // A new connection: drop buffered data, decodes in flight and any error.
  void reset();

  bool broken() const { return reader.broken(); }
  QString error() const { return reader.error(); }
  qsizetype buffered() const { return reader.buffered(); }
  qsizetype peakBuffered() const { return reader.peakBuffered(); }
  qsizetype maxImageBytes() const { return reader.maxImageBytes(); }
  int inFlight() const { return int(decoding.size()); }
  quint64 imagesShown() const { return shown; }
  quint64 imagesSkipped() const { return skipped; }
  // Complete images never decoded because newer ones were waiting.
  quint64 imagesSuperseded() const { return superseded; }
  int waitingImages() const { return int(waiting.size()); }

 private:
  struct Decoded {
    QImage image;
    bool ok = false;
  };
  struct Pending {
    QFutureWatcher<Decoded>* watcher;
    qint64 pixelBytes;
  };
  struct Waiting {
    QByteArray image;
    QSize size;
  };

  void startDecodes();
  void startDecode(QByteArray image, QSize size);
  void deliver();
  void drop(const Pending& p);

  PixmapStreamReader reader;
  QThreadPool pool;
  int maxInFlight;
  std::deque<Pending> decoding;  // in the order received
  std::deque<Waiting> waiting;   // complete, not yet decoding: at most maxInFlight
  qint64 pixelBytesInFlight = 0;
  bool heldBack = false;  // hasRoom() was false since the last room call
  quint64 shown = 0;
  quint64 skipped = 0;
  quint64 superseded = 0;
  ImageHandler onImage;
  RoomHandler onRoom;
};
