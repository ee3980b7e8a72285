#include "pixmapstream.h"

#include <QDataStream>

#include <cstring>

namespace {

const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Marker, signature, and the IHDR chunk: the shortest possible prefix of a
// non-null image before its first data chunk.
constexpr qsizetype markerBytes = 4;
constexpr qsizetype headerBytes = markerBytes + 8;
constexpr qsizetype chunkOverhead = 12;  // length, type, CRC
constexpr quint32 maxChunkLength = 0x7fffffffu;

quint32 bigEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

bool isChunkType(const char *p)
{
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

}  // namespace

PixmapStreamReader::PixmapStreamReader(qsizetype maxImageBytes)
    : limit(maxImageBytes < headerBytes + chunkOverhead ? headerBytes + chunkOverhead : maxImageBytes)
{
}

void PixmapStreamReader::append(const QByteArray &data)
{
    if (broken() || data.isEmpty())
        return;
    if (head > 0) {
        // Drop the images already taken; what is left is at most the start
        // of one image.
        buffer.remove(0, head);
        head = 0;
    }
    buffer.append(data);
    peak = qMax(peak, buffer.size());
}

void PixmapStreamReader::clear()
{
    buffer = QByteArray();
    head = 0;
    scanned = 0;
    failure.clear();
}

qsizetype PixmapStreamReader::fail(const char *why)
{
    failure = QString::fromLatin1(why);
    buffer = QByteArray();
    head = 0;
    scanned = 0;
    return -1;
}

qsizetype PixmapStreamReader::scanImage()
{
    const char *p = buffer.constData() + head;
    const qsizetype available = buffer.size() - head;

    if (scanned == 0) {
        if (available < markerBytes)
            return 0;
        const quint32 marker = bigEndian32(p);
        if (marker == 0)
            return markerBytes;  // a null pixmap: nothing follows the marker
        if (marker != 1)
            return fail("not a pixmap stream (bad image marker)");
        scanned = markerBytes;
    }
    if (scanned == markerBytes) {
        // Reject a wrong signature as soon as its first bytes are in.
        const qsizetype have = qMin<qsizetype>(available - markerBytes, 8);
        if (std::memcmp(p + markerBytes, pngSignature, size_t(have)) != 0)
            return fail("not a pixmap stream (no PNG signature)");
        if (have < 8)
            return 0;
        scanned = headerBytes;
    }
    for (;;) {
        if (available - scanned < 8)
            return 0;
        const quint32 length = bigEndian32(p + scanned);
        const char *type = p + scanned + 4;
        if (length > maxChunkLength || !isChunkType(type))
            return fail("not a pixmap stream (bad PNG chunk)");
        if (scanned == headerBytes && std::memcmp(type, "IHDR", 4) != 0)
            return fail("not a pixmap stream (PNG does not start with IHDR)");
        const qsizetype end = scanned + chunkOverhead + qsizetype(length);
        if (end > limit)
            return fail("image too large");
        if (available < end)
            return 0;
        scanned = end;
        if (std::memcmp(type, "IEND", 4) == 0)
            return end;
    }
}

PixmapStreamReader::Result PixmapStreamReader::next(QPixmap &image)
{
    if (broken())
        return Result::Broken;
    const qsizetype length = scanImage();
    if (length < 0)
        return Result::Broken;
    if (length == 0)
        return Result::NeedMore;

    // Decode from the buffer in place, exactly as a QDataStream reading the
    // socket at version 7 would.
    const QByteArray bytes = QByteArray::fromRawData(buffer.constData() + head, length);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_0);
    QPixmap decoded;
    in >> decoded;
    const bool nullImage = length == markerBytes;
    const bool ok = nullImage || (in.status() == QDataStream::Ok && !decoded.isNull());

    head += length;
    scanned = 0;
    if (head == buffer.size()) {
        head = 0;
        if (buffer.capacity() > 16 * 1024 * 1024)
            buffer = QByteArray();  // give back the room a very large image took
        else
            buffer.resize(0);
    }
    if (!ok) {
        ++skipped;
        return Result::Skipped;
    }
    ++images;
    image = decoded;
    return Result::Image;
}
