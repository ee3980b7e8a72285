// SPDX-License-Identifier: BSD-3-Clause
#include "pixmapstream.h"

#include <QDataStream>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>

namespace {

const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Marker, signature, and the IHDR chunk: the shortest possible prefix of a
// non-null image before its first data chunk.
constexpr qsizetype markerBytes = 4;
constexpr qsizetype headerBytes = markerBytes + 8;
constexpr qsizetype chunkOverhead = 12;  // length, type, CRC
constexpr quint32 maxChunkLength = 0x7fffffffu;

quint32 bigEndian32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

bool isChunkType(const char* p) {
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

}  // namespace

PixmapStreamReader::PixmapStreamReader(qsizetype maxImageBytes)
    : limit(maxImageBytes < headerBytes + chunkOverhead ? headerBytes + chunkOverhead : maxImageBytes) {}

void PixmapStreamReader::append(const QByteArray& data) {
  if (broken() || data.isEmpty()) return;
  if (head > 0) {
    // Drop the images already taken; what is left is at most the start
    // of one image.
    buffer.remove(0, head);
    head = 0;
  }
  buffer.append(data);
  peak = qMax(peak, buffer.size());
}

void PixmapStreamReader::clear() {
  buffer = QByteArray();
  head = 0;
  scanned = 0;
  failure.clear();
}

qsizetype PixmapStreamReader::fail(const char* why) {
  failure = QString::fromLatin1(why);
  buffer = QByteArray();
  head = 0;
  scanned = 0;
  return -1;
}

qsizetype PixmapStreamReader::scanImage() {
  const char* p = buffer.constData() + head;
  const qsizetype available = buffer.size() - head;

  if (scanned == 0) {
    declared = QSize();
    if (available < markerBytes) return 0;
    const quint32 marker = bigEndian32(p);
    if (marker == 0) return markerBytes;  // a null pixmap: nothing follows the marker
    if (marker != 1) return fail("not a pixmap stream (bad image marker)");
    scanned = markerBytes;
  }
  if (scanned == markerBytes) {
    // Reject a wrong signature as soon as its first bytes are in.
    const qsizetype have = qMin<qsizetype>(available - markerBytes, 8);
    if (std::memcmp(p + markerBytes, pngSignature, size_t(have)) != 0)
      return fail("not a pixmap stream (no PNG signature)");
    if (have < 8) return 0;
    scanned = headerBytes;
  }
  for (;;) {
    if (available - scanned < 8) return 0;
    const quint32 length = bigEndian32(p + scanned);
    const char* type = p + scanned + 4;
    if (length > maxChunkLength || !isChunkType(type)) return fail("not a pixmap stream (bad PNG chunk)");
    const bool first = scanned == headerBytes;
    if (first && std::memcmp(type, "IHDR", 4) != 0) return fail("not a pixmap stream (PNG does not start with IHDR)");
    const qsizetype end = scanned + chunkOverhead + qsizetype(length);
    if (end > limit) return fail("image too large");
    if (available < end) return 0;
    if (first && length >= 8)
      declared = QSize(int(qMin<quint32>(bigEndian32(p + scanned + 8), 0x7fffffffu)),
                       int(qMin<quint32>(bigEndian32(p + scanned + 12), 0x7fffffffu)));
    scanned = end;
    if (std::memcmp(type, "IEND", 4) == 0) return end;
  }
}

PixmapStreamReader::Result PixmapStreamReader::next(QByteArray& image, QSize* size) {
  if (broken()) return Result::Broken;
  const qsizetype length = scanImage();
  if (length < 0) return Result::Broken;
  if (length == 0) return Result::NeedMore;

  image = buffer.mid(head, length);
  if (size) *size = declared;
  head += length;
  scanned = 0;
  if (head == buffer.size()) {
    head = 0;
    if (buffer.capacity() > 16 * 1024 * 1024)
      buffer = QByteArray();  // give back the room a very large image took
    else
      buffer.resize(0);
  }
  return Result::Image;
}

QImage PixmapStreamReader::decode(const QByteArray& image, bool* ok) {
  QDataStream in(image);
  in.setVersion(QDataStream::Qt_4_0);
  QImage decoded;
  in >> decoded;
  // A lone marker is a null pixmap; anything else must decode.
  *ok = image.size() == markerBytes || (in.status() == QDataStream::Ok && !decoded.isNull());
  return decoded;
}

namespace {

// Pixels of the images being decoded at once, beyond the first.
constexpr qint64 pixelBudget = qint64(256) * 1024 * 1024;

}  // namespace

PixmapStream::PixmapStream(QObject* parent, qsizetype maxImageBytes) : QObject(parent), reader(maxImageBytes) {
  const int threads = qBound(1, QThread::idealThreadCount(), 4);
  pool.setMaxThreadCount(threads);
  maxInFlight = threads + 2;
}

PixmapStream::~PixmapStream() {
  reset();
  pool.waitForDone();
}

bool PixmapStream::hasRoom() const {
  return decoding.empty() || (int(decoding.size()) < maxInFlight && pixelBytesInFlight < pixelBudget);
}

void PixmapStream::append(const QByteArray& data) {
  reader.append(data);
  startDecodes();
}

void PixmapStream::drop(const Pending& p) {
  // A decode still running finishes on its own; its result is dropped.
  p.watcher->disconnect(this);
  p.watcher->deleteLater();
  pixelBytesInFlight -= p.pixelBytes;
}

void PixmapStream::reset() {
  for (const Pending& p : decoding) drop(p);
  decoding.clear();
  waiting.clear();
  pixelBytesInFlight = 0;
  heldBack = false;
  reader.clear();
}

void PixmapStream::startDecodes() {
  // Every complete image received is taken. When more are waiting than
  // the free decoders take at once (always at least the newest one), the
  // older ones are stale: superseded, never decoded. Up to that number,
  // images that arrive together (a late turn of the event loop) are all
  // decoded and shown.
  QByteArray image;
  QSize size;
  while (reader.next(image, &size) == PixmapStreamReader::Result::Image) waiting.push_back({std::move(image), size});
  const size_t keep = size_t(qMax(1, maxInFlight - int(decoding.size())));
  while (waiting.size() > keep) {
    waiting.pop_front();
    ++superseded;
  }
  while (hasRoom() && !waiting.empty()) {
    startDecode(std::move(waiting.front().image), waiting.front().size);
    waiting.pop_front();
  }
  if (!hasRoom()) heldBack = true;
}

void PixmapStream::startDecode(QByteArray image, QSize size) {
  auto* watcher = new QFutureWatcher<Decoded>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, &PixmapStream::deliver);
  // (capped so that absurd header sizes cannot overflow the sum)
  const qint64 pixelBytes = qMin(qint64(size.width()) * qint64(size.height()), qint64(1) << 40) * 4;
  decoding.push_back({watcher, pixelBytes});
  pixelBytesInFlight += pixelBytes;
  watcher->setFuture(QtConcurrent::run(&pool, [image = std::move(image)] {
    Decoded d;
    d.image = PixmapStreamReader::decode(image, &d.ok);
    return d;
  }));
}

void PixmapStream::deliver() {
  // Images are handed over in the order received, however the decodes
  // finish.
  while (!decoding.empty() && decoding.front().watcher->isFinished()) {
    const Pending p = decoding.front();
    decoding.pop_front();
    Decoded d = p.watcher->result();
    drop(p);
    if (!d.ok) {
      ++skipped;
      continue;
    }
    ++shown;
    if (onImage) onImage(d.image.isNull() ? QPixmap() : QPixmap::fromImage(std::move(d.image)));
  }
  startDecodes();
  if (heldBack && hasRoom()) {
    heldBack = false;
    if (onRoom) onRoom();
  }
}
