// SPDX-License-Identifier: BSD-3-Clause
// linewinnow(IMAGE, OPTIONS, KINDS, ORIENTATION [, SWITCH [, EXTRA]]): the
// run-length sieve along the scan lines of a double image. The gateway
// checks the arguments in their order, creates the outputs and hands
// everything to the core (core/line_sieve.cpp), then trims the granule lists
// and transforms the granule steps.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "winnow/linewinnow/line_sieve.h"
#include "winnow/gateway.h"

namespace {

using namespace winnow;
using namespace winnow::linewinnow;

// Reads string argument number `position` (3 or 5) as the host's string
// copy gives it. A non-string is reported on the console and, since the copy
// then fails, ends the call. The console lines, the "read_string:" prefix
// (the reader's own name) and the line break that ends "Could not convert
// string data" are kept, since scripts match on them word for word.
std::string readString(const mxArray* a, int position) {
  if (!mxIsChar(a)) mexPrintf("S is NOT a string\n");
  const std::size_t len = elementCount(a);
  std::vector<char> buffer;
  try {
    buffer.assign(len + 2, '\0');
  } catch (const std::bad_alloc&) {
    fail("outOfMemory", "read_string: Memory allocation problem");
  }
  const int result = mxGetString(a, buffer.data(), len + 1);
  if (result != 0) {
    mexPrintf("argument %d: length=%lld result=%d ", position, static_cast<long long>(len), result);
    fail("badString", "Could not convert string data\n");
  }
  return std::string(buffer.data(), len);
}

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 4 || nrhs > 6) fail("wrongInputCount", "Wrong number of input arguments");
  for (int i = 0; i + 1 < nrhs; ++i) {
    if (mxIsSparse(prhs[i])) fail("sparseInput", "Input arguments must be FULL");
    if (mxIsComplex(prhs[i])) fail("complexInput", "Input arguments must be REAL");
  }
  const mxArray* image = prhs[0];
  const mxArray* options = prhs[1];
  // "mxArray" names the host's array type in this message, kept, since scripts match on it word for word.
  if (mxGetN(options) != 4) fail("badOptionsSize", "Options mxArray must have four columns");
  const std::size_t rows = mxGetM(options);

  const std::size_t K = elementCount(prhs[2]);
  const auto requested = static_cast<std::size_t>(nlhs < 0 ? 0 : nlhs);
  if (!(K == requested || (K == 1 && requested == 0))) fail("wrongOutputCount", "Wrong number of output arguments");
  const std::string kinds = readString(prhs[2], 3);

  const mxArray* orientation = prhs[3];
  if (elementCount(orientation) != 2) fail("badOrientationSize", "Fourth input argument must be 2 element vector");
  // As the last input the orientation escaped the checks above; a sparse
  // array's data is not a full array's. A complex one is read by its real parts.
  if (mxIsSparse(orientation)) fail("sparseInput", "Input arguments must be FULL");
  if (!mxIsDouble(orientation)) fail("badOrientationClass", "Fourth input argument must be DOUBLE vector");
  const double* ab = mxGetPr(orientation);
  const Orientation o = readOrientation(ab[0], ab[1]);

  if (nrhs >= 5) {
    const std::string s = readString(prhs[4], 5);
    if (s != "int" && s != "double") fail("badSwitch", "Invalid int/double switch");
  }

  if (!mxIsDouble(options)) fail("badOptionsClass", "Options mxArray must be DOUBLE");
  const std::vector<Stage> stages = rows ? readStages(mxGetPr(options), rows, K) : std::vector<Stage>{};

  if (!mxIsDouble(image)) fail("badImageClass", "Input image must be DOUBLE");
  const std::size_t M = mxGetM(image), N = mxGetN(image);
  if (M > kMaxRows && N > 0) fail("imageTooLarge", "Input image has too many rows");
  const std::vector<std::int32_t> pixels = readImage(M * N != 0 ? mxGetPr(image) : nullptr, M * N);

  std::vector<OutputRecord> records(K);
  for (std::size_t k = 0; k < K; ++k) {
    const char kind = kinds[k];
    if (!isOutputKind(kind)) fail("badOutputType", "Invalid output type specifier");
    OutputRecord& r = records[k];
    r.kind = kind;
    mxArray* a = kind == 'g' ? createDoubleMatrix(3, M * N + 1) : createDoubleMatrix(M, N);
    plhs[k] = a;
    r.data = mxGetPr(a);
    r.capacity = kind == 'g' ? 3 * (M * N + 1) : M * N;
    if (kind == 'g') {
      r.data[0] = static_cast<double>(M);
      r.data[1] = static_cast<double>(N);
      r.data[2] = largestMesh(stages);
      r.fill = 3;
    }
  }

  if (K > 0) sieveLines(pixels.data(), M, N, stages, o, records, 0, interruptPending);

  for (std::size_t k = 0; k < K; ++k) {
    if (records[k].kind == 'g') mxSetN(plhs[k], records[k].fill / 3);
    if (records[k].kind == 's') stepTransform(records[k].data, M, N);
  }
}

}  // namespace

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway([&] { run(nlhs, plhs, nrhs, prhs); });
}
