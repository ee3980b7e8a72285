// SPDX-License-Identifier: BSD-3-Clause
// Warnings for inputs that the modules accept and read as documented, but
// that most often mean the caller expected something else: a colour image
// given to a planar sieve, a double image in 0..1, a volume whose planes are
// not the slices the depth names, a vertex list with one vertex per row.
// The call goes on and its result does not change; each warning carries an
// identifier (winnow:<module>:<name>), so warning ("off", id) silences it.
// The gateways warn only once every check of the call has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "winnow/gateway.h"

namespace winnow {

// "20 x 30 x 3": the sizes of an array as the warnings name them.
inline std::string sizeText(const mxArray* a) {
  const mwSize* dims = mxGetDimensions(a);
  const mwSize nd = mxGetNumberOfDimensions(a);
  std::string s;
  for (mwSize k = 0; k < nd; ++k) {
    if (k) s += " x ";
    s += std::to_string(static_cast<unsigned long long>(dims[k]));
  }
  return s;
}

// The number of planes of an array beyond its first two dimensions (1 for a
// matrix).
inline std::uint64_t planeCount(const mxArray* a) {
  const mwSize* dims = mxGetDimensions(a);
  std::uint64_t k = 1;
  for (mwSize d = 2; d < mxGetNumberOfDimensions(a); ++d) k *= dims[d];
  return k;
}

// A planar sieve reads its image as rows by all other dimensions: the planes
// of an M x N x K array (an RGB image) lie side by side in one M x N*K image,
// and regions join across the seams between them.
inline void warnPlanesSideBySide(const mxArray* image) {
  const std::uint64_t k = planeCount(image);
  if (k <= 1) return;
  const std::string planes = std::to_string(k);
  const std::string flat = std::to_string(static_cast<unsigned long long>(mxGetM(image))) + " x " +
                           std::to_string(static_cast<unsigned long long>(mxGetN(image)));
  warn("planesSideBySide",
       ("Input image is " + sizeText(image) + ": its " + planes + " planes are sieved as one " + flat +
        " image, side by side, with regions joining across the seams between them "
        "(sieve each plane, or a grey image, instead)")
           .c_str());
}

// True when every value lies in 0 to 1 and some value is not a whole number:
// truncation toward zero then turns the image into 0s and 1s and loses what
// it showed. An image of only 0s and 1s (a mask, a blank image) loses
// nothing and is not flagged.
inline bool fractionsInUnitRange(const double* v, std::size_t n) {
  bool fraction = false;
  for (std::size_t k = 0; k < n; ++k) {
    const double x = v[k];
    if (!(x >= 0.0 && x <= 1.0)) return false;
    if (x != 0.0 && x != 1.0) fraction = true;
  }
  return fraction;
}

// The warning for a double image that fractionsInUnitRange flags.
inline void warnUnitRange(const mxArray* image) {
  if (!mxIsDouble(image)) return;
  const std::size_t n = mxGetNumberOfElements(image);
  if (n == 0 || !fractionsInUnitRange(mxGetPr(image), n)) return;
  warn("unitRangeImage",
       "Double image values all lie in 0 to 1: grey levels are 0 to 255 and are truncated toward zero, so every "
       "value but an exact 1 becomes 0 (scale the image first, e.g. uint8 (round (255 * img)))");
}

// Vertex lists are read as consecutive (x, y) pairs, one vertex per column
// of a 2 x n array. An n x 2 list (n > 2) with one vertex per row is read
// across its vertices instead: x1 and x2 become the first vertex.
inline void warnVerticesAsRows(const mxArray* list, const char* which) {
  if (mxGetNumberOfDimensions(list) != 2 || mxGetN(list) != 2 || mxGetM(list) <= 2) return;
  const std::string size = sizeText(list);
  warn("verticesAsRows", (std::string(which) + " vertices are " + size +
                          ": vertices are read as consecutive (x, y) pairs, one per column of a 2 x n array, so "
                          "each row is not one vertex (give the transpose, V.')")
                             .c_str());
}

}  // namespace winnow
