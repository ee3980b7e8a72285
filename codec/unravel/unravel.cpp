// SPDX-License-Identifier: BSD-3-Clause
// unravel(CODE, LINKS, XSIZE): decodes XSIZE symbols from the packed 16-bit
// code words CODE by walking the code tree flattened into the link table
// LINKS. The decoding itself is in core/decode.cpp.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "winnow/unravel/decode.h"
#include "winnow/gateway.h"

namespace {

// Above 2^53 not every whole number is a double: counting up to XSIZE
// could skip it (no 64-bit host could hold such a result anyway). On a
// 32-bit host the bound is the largest column of doubles whose size in
// bytes the host can express.
constexpr double kMaxCount =
    sizeof(std::size_t) >= 8 ? 9007199254740992.0 : static_cast<double>(SIZE_MAX / sizeof(double));

// The words are the rows of CODE (a row vector is one word); empty inputs
// give no data pointer at all.
winnow::unravel::Code codeOf(const mxArray* code, const mxArray* links) {
  const bool hasWords = mxGetNumberOfElements(code) > 0;
  const bool hasLinks = mxGetNumberOfElements(links) > 0;
  return {hasWords ? winnow::dataAs<std::uint16_t>(code) : nullptr, hasWords ? mxGetM(code) : 0,
          hasLinks ? winnow::dataAs<double>(links) : nullptr, hasLinks ? mxGetNumberOfElements(links) : 0};
}

// The checks, in order. Gives the number of symbols to decode.
std::size_t checkArguments(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nrhs != 3) winnow::fail("wrongInputCount", "Three inputs required.");
  if (nlhs > 1) winnow::fail("tooManyOutputs", "Too many output arguments.");
  const mxArray* code = prhs[0];
  const mxArray* links = prhs[1];
  const mxArray* xsize = prhs[2];
  if (!mxIsDouble(xsize) || mxIsComplex(xsize) || mxGetNumberOfElements(xsize) != 1)
    winnow::fail("badXsizeClass", "Input XSIZE must be a scalar.");
  // The decoder counts symbols until it has XSIZE of them: a count that is
  // not a whole number (or NaN) would never be reached.
  const double count = mxGetScalar(xsize);
  if (!(count >= 0) || std::isinf(count) || count != std::trunc(count))
    winnow::fail("badXsize", "Input XSIZE must be a whole number of 0 or more.");
  if (count > kMaxCount) winnow::fail("xsizeTooLarge", "Input XSIZE is too large.");
  // An empty input has no data to misread, whatever its class (Octave's [] is double).
  if (mxGetNumberOfElements(code) > 0 && (!mxIsUint16(code) || mxIsComplex(code)))
    winnow::fail("badCodeClass", "Input code words must be a real uint16 array.");
  if (mxGetNumberOfElements(links) > 0 && !winnow::isRealDouble(links))
    winnow::fail("badLinksClass", "Input link table must be a real full double array.");
  const std::size_t n = static_cast<std::size_t>(count);
  // A stream too short for XSIZE symbols fails here, before the result is
  // made: otherwise a huge XSIZE would take its memory only to fail.
  winnow::unravel::failIfUnfillable(codeOf(code, links), n);
  return n;
}

void decodeInto(mxArray* result, std::size_t n, const mxArray* code, const mxArray* links) {
  if (n == 0) return;  // reads neither input's data
  const winnow::unravel::Code c = codeOf(code, links);
  winnow::unravel::unravel(c.words, c.links, mxGetPr(result), c.wordCount, c.linkCount, n);
}

}  // namespace

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  std::size_t n = 0;
  winnow::runGateway([&] { n = checkArguments(nlhs, nrhs, prhs); });
  // The result is made outside the error handler: when the host cannot
  // allocate it, the host's own error ends the call unchanged.
  mxArray* result = mxCreateDoubleMatrix(n, 1, mxREAL);
  plhs[0] = result;
  winnow::runGateway([&] { decodeInto(result, n, prhs[0], prhs[1]); });
}
