// Reassembles the pixmap stream an image server writes: QPixmaps serialised
// by QDataStream at version 7 (Qt_4_0), back to back, with no framing.
//
// At that stream version a pixmap is written as a big-endian qint32 marker
// (0 for a null pixmap, 1 otherwise) followed, for a non-null pixmap, by one
// PNG file. The reader finds where each image ends by walking the PNG chunk
// headers up to IEND, so it never decodes (or shows) a partly received image
// and always knows where the next one starts.
#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QtGlobal>

class PixmapStreamReader {
public:
    // Largest serialised image accepted (marker plus PNG file). A stream that
    // announces or delivers a bigger image is treated as broken.
    static constexpr qsizetype DefaultMaxImageBytes = qsizetype(64) * 1024 * 1024;

    enum class Result {
        NeedMore,  // no complete image waiting: append more data
        Image,     // the next image, decoded (it may be a null pixmap)
        Skipped,   // a complete image that would not decode; it was dropped
        Broken     // the data is not a pixmap stream; see error()
    };

    explicit PixmapStreamReader(qsizetype maxImageBytes = DefaultMaxImageBytes);

    // Adds received bytes. Ignored once the stream is broken.
    void append(const QByteArray &data);

    // Takes the next complete image out of the buffer and decodes it into
    // `image`. `image` is untouched unless Image is returned.
    Result next(QPixmap &image);

    // Forgets all buffered data and any error (a new connection).
    void clear();

    bool broken() const { return !failure.isEmpty(); }
    QString error() const { return failure; }
    qsizetype buffered() const { return buffer.size() - head; }
    qsizetype peakBuffered() const { return peak; }
    qsizetype maxImageBytes() const { return limit; }
    quint64 imagesRead() const { return images; }
    quint64 imagesSkipped() const { return skipped; }

private:
    // Length of the complete serialised image at `head`, 0 while it is
    // incomplete, -1 when the data cannot be a serialised pixmap.
    qsizetype scanImage();
    qsizetype fail(const char *why);

    QByteArray buffer;
    qsizetype head = 0;      // start of the image being assembled
    qsizetype scanned = 0;   // bytes of it already checked (0: marker not read)
    qsizetype limit;
    qsizetype peak = 0;
    quint64 images = 0;
    quint64 skipped = 0;
    QString failure;
};
