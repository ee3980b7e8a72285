// SPDX-License-Identifier: BSD-3-Clause
// The viewer's stream reader on untrusted bytes: where each image ends, when
// the stream is broken, and whether each image decodes. The same bytes fed
// in one piece and in pieces of any size give the same images and the same
// end; every image is a marker and, for a non-null pixmap, one PNG file up
// to its IEND chunk; the images and the bytes still held are exactly the
// input, in order; an image that decodes has the size its header declares.
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "pixmapstream.h"

namespace {

using Result = PixmapStreamReader::Result;

struct Outcome {
  std::vector<QByteArray> images;
  std::vector<QSize> sizes;
  bool broken = false;
  QString error;
  qsizetype buffered = 0;
};

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "stream reader fault: %s\n", what);
  std::abort();
}

void drain(PixmapStreamReader& reader, Outcome& o) {
  for (;;) {
    QByteArray image;
    QSize size;
    const Result r = reader.next(image, &size);
    if (r == Result::NeedMore) return;
    if (r == Result::Broken) {
      o.broken = true;
      return;
    }
    o.images.push_back(image);
    o.sizes.push_back(size);
  }
}

Outcome read(const QByteArray& bytes, qsizetype limit, const std::vector<qsizetype>& pieces) {
  PixmapStreamReader reader(limit);
  Outcome o;
  qsizetype at = 0;
  std::size_t p = 0;
  while (at < bytes.size()) {
    const qsizetype n = pieces.empty() ? bytes.size() : qMin(pieces[p++ % pieces.size()], bytes.size() - at);
    reader.append(bytes.mid(at, n));
    at += n;
    drain(reader, o);
  }
  o.error = reader.error();
  o.buffered = reader.buffered();
  if (o.broken != reader.broken()) fault("broken() disagrees with next()");
  // Fed in pieces, the reader holds at most the start of one image (up to
  // the limit and the next chunk header, read before its length is known)
  // and a piece.
  if (!pieces.empty() &&
      reader.peakBuffered() > reader.maxImageBytes() + 8 + *std::max_element(pieces.begin(), pieces.end()))
    fault("holds more than one image");
  return o;
}

std::uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | u[3];
}

// Whether image is a marker 1, the PNG signature and whole chunks from IHDR
// to the first IEND, with nothing after it (walked here on its own).
bool wholePng(const QByteArray& image) {
  static const char png[] = "\x89PNG\r\n\x1a\n";
  if (image.size() < 12 || std::memcmp(image.constData(), "\0\0\0\1", 4) != 0 ||
      std::memcmp(image.constData() + 4, png, 8) != 0)
    return false;
  qsizetype at = 12;
  bool first = true;
  while (at + 8 <= image.size()) {
    const char* type = image.constData() + at + 4;
    if (first && std::memcmp(type, "IHDR", 4) != 0) return false;
    first = false;
    at += 12 + qsizetype(be32(image.constData() + at));
    if (std::memcmp(type, "IEND", 4) == 0) return at == image.size();
  }
  return false;
}

void checkImage(const QByteArray& image, const QSize& size) {
  if (image.size() == 4) {
    if (std::memcmp(image.constData(), "\0\0\0\0", 4) != 0) fault("short image without a null marker");
  } else if (!wholePng(image)) {
    std::fprintf(stderr, "image of %lld bytes: %s\n", static_cast<long long>(image.size()),
                 image.toHex(' ').constData());
    fault("image is not a marker and one PNG file up to its IEND");
  }
  bool ok = false;
  const QImage decoded = PixmapStreamReader::decode(image, &ok);
  if (image.size() == 4 && (!ok || !decoded.isNull())) fault("a null pixmap does not decode to a null image");
  if (ok && !decoded.isNull() && decoded.size() != size) fault("decoded size differs from the declared size");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Decodes stay small and quick; the decision is the same code's.
  QImageReader::setAllocationLimit(16);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  // The first bytes choose the size limit and the pieces; the rest is the stream.
  const qsizetype limit =
      in.byte() % 4 == 0 ? qsizetype(16 + in.below(4096)) : PixmapStreamReader::DefaultMaxImageBytes;
  std::vector<qsizetype> pieces(1 + in.below(8));
  for (qsizetype& p : pieces) p = 1 + qsizetype(in.below(in.byte() % 2 ? 16 : 1024));
  QByteArray bytes(reinterpret_cast<const char*>(data) + (size - in.left()), qsizetype(in.left()));
  // Valid beginnings are rare in random bytes: often start the stream with a marker.
  if (!bytes.isEmpty() && (bytes[0] & 3) == 0) bytes.prepend(QByteArray("\0\0\0\1\x89PNG\r\n\x1a\n", 12));

  const Outcome whole = read(bytes, limit, {});
  const Outcome split = read(bytes, limit, pieces);
  if (whole.images != split.images || whole.sizes != split.sizes) fault("the pieces change the images");
  if (whole.broken != split.broken || whole.error != split.error) fault("the pieces change the end of the stream");
  if (!whole.broken) {
    QByteArray joined;
    for (const QByteArray& image : whole.images) joined += image;
    if (joined.size() + whole.buffered != bytes.size() || !bytes.startsWith(joined))
      fault("the images and the bytes held are not the input");
    if (whole.buffered != split.buffered) fault("the pieces change what is held");
  } else if (whole.buffered != 0) {
    fault("a broken stream still holds data");
  }
  for (std::size_t i = 0; i < whole.images.size(); ++i) checkImage(whole.images[i], whole.sizes[i]);
  return 0;
}
