// SPDX-License-Identifier: BSD-3-Clause
// The gateway of the volume sieve's modules: it checks the inputs in their
// order, turns them into the sieve's parameters and hands the volume to the
// core, which writes its outputs into double matrices of M rows and N * D
// columns. volwinnow.cpp and volwinnow32.cpp each run it with their module's
// rules (kHost32: the module for 32-bit hosts takes a double image,
// truncated with its low eight bits kept, prints a few set-up lines on the
// console and sieves with 32-bit indices).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "winnow/gateway.h"
#include "winnow/volwinnow/volume_sieve.h"
#include "winnow/input_warnings.h"
#include "winnow/sieve/codes.h"

namespace winnow::volwinnow::gateway {

inline constexpr std::int64_t kMaxRows = 2048, kMaxCols = 2048, kMaxSlices = 512;
// Beyond this no truncated value is representable; depths and resolutions
// that large are refused, or (the depth) compared as this bound, which no
// column count reaches.
inline constexpr double kHuge = 4.0e18;
inline constexpr std::int64_t kInt64Safe = 4'000'000'000'000'000'000;

template <bool kHost32>
void console(const char* line) {
  if constexpr (kHost32) mexPrintf("%s", line);
}

// Truncation toward zero, saturated to +-kHuge (NaN stays NaN).
inline double truncated(double v) { return std::isnan(v) ? v : std::trunc(std::clamp(v, -kHuge, kHuge)); }

// Refuses what cannot be read as an array of doubles: a sparse array (only
// possible for the last input, which the FULL check skips) and any class but
// double.
inline void requireDoubles(const mxArray* a, const char* name, const char* message) {
  if (mxIsSparse(a)) fail("sparseInput", "Input arguments must be FULL");
  if (!mxIsDouble(a)) fail(name, message);
}

// The sieve's outputs as host arrays: M x N*D double matrices, one a slot.
class HostSink final : public VolumeSink {
 public:
  HostSink(int nlhs, mxArray** plhs, std::size_t rows, std::size_t cols)
      : slots_(nlhs, plhs), rows_(rows), cols_(cols) {}
  double* output(int slot) override {
    return mxGetPr(slots_.fill(slot, [this] { return createDoubleMatrix(rows_, cols_); }));
  }

 private:
  OutputSlots slots_;
  std::size_t rows_, cols_;
};

// The working bytes of the 32-bit module's double image: each value
// truncated toward zero, its low eight bits kept (so values wrap around).
inline std::vector<std::uint8_t> wrappedBytes(const mxArray* image, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  const double* src = n ? mxGetPr(image) : nullptr;
  for (std::size_t k = 0; k < n; ++k) {
    const auto t =
        truncateIn(src[k], std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!t) fail("badImageValue", "Image values must be finite and within the 32-bit integer range");
    bytes[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*t) & 0xFFu);
  }
  return bytes;
}

// An M x N x K array is read as M rows by N*K columns, split into D slices
// of equal width: with K different from D its planes are not the slices.
inline void warnDepthNotPlanes(const mxArray* image, std::int64_t D, std::int64_t N) {
  if (mxGetNumberOfDimensions(image) < 3) return;
  const std::uint64_t K = planeCount(image);
  if (K == static_cast<std::uint64_t>(D)) return;
  const std::string columns = std::to_string(static_cast<unsigned long long>(mxGetN(image)));
  warn("depthNotPlanes",
       ("Image is " + sizeText(image) + " but the depth is " + std::to_string(D) + ": its " + std::to_string(K) +
        " planes are not the slices; its " + columns + " columns are read as " + std::to_string(D) + " slices of " +
        std::to_string(N) + (N == 1 ? " column each" : " columns each"))
           .c_str());
}

// The input count, then every input but the last: sparse, then complex.
inline void checkInputKinds(int nrhs, const mxArray* prhs[]) {
  if (nrhs < 3 || nrhs > 7) fail("wrongInputCount", "Wrong number of input arguments");
  for (int i = 0; i < nrhs - 1; ++i) {
    if (mxIsSparse(prhs[i])) fail("sparseInput", "Input arguments must be FULL");
    if (mxIsComplex(prhs[i])) fail("complexInput", "Input arguments must be REAL");
  }
}

template <bool kHost32>
void checkImageClass(const mxArray* image) {
  if constexpr (kHost32) {
    if (!mxIsDouble(image)) fail("badImageClass", "Image must be double");
  } else {
    // uint16 and single volumes are sieved at their own precision.
    if (!mxIsClass(image, "uint8") && !mxIsUint16(image) && !mxIsSingle(image)) {
      fail("badImageClass", "Image must be uint8");
    }
  }
}

// The shape from the image and the depth argument: rows, columns per slice,
// slices and the depth weight G (resolution - 1, 0 for a scalar depth).
template <bool kHost32>
void readShape(const mxArray* image, const mxArray* depth, VolumeParams& p) {
  const std::size_t depthCount = elementCount(depth);
  if (depthCount > 2) fail("badDepthSize", "Image depth must be scalar or 2 element vector");
  if (!hasScalarValue(depth)) fail("badDepthClass", "Image depth must be numeric");
  const double d = truncated(scalarOf(depth));
  if (!(d >= 1)) fail("badDepth", "Image depth must be at least 1");
  const auto D = static_cast<std::int64_t>(d);
  const auto columns = static_cast<std::int64_t>(mxGetN(image));
  const std::int64_t M = static_cast<std::int64_t>(mxGetM(image));
  const std::int64_t N = columns / D;
  if (N * D != columns) fail("depthMismatch", "Image depth is invalid");
  if (M > kMaxRows || N > kMaxCols || D > kMaxSlices) fail("imageTooLarge", "Image dimension is too large");
  if constexpr (kHost32) {
    mexPrintf("\nImage dimensions: %d x %d x %d\n", static_cast<int>(M), static_cast<int>(N), static_cast<int>(D));
  }

  std::int64_t G = 0;
  if (depthCount == 2) {
    if (!mxIsDouble(depth)) fail("badResolutionClass", "Depth resolution must be given as a double");
    const double r = mxGetPr(depth)[1];
    const double t = std::trunc(r);
    if (std::isnan(r) || t != r || r < 1) fail("badResolution", "Depth resolution must be positive integer");
    // Weighted volumes are 64-bit integers (32-bit in the 32-bit module).
    const std::int64_t limit =
        kHost32 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int64_t>::max();
    if (!(r < kHuge)) fail("resolutionTooLarge", "Depth resolution is too large");
    G = static_cast<std::int64_t>(r) - 1;
    const std::int64_t W = wholeVolume(M, N, D, G);
    if (W < 0 || W > limit) fail("resolutionTooLarge", "Depth resolution is too large");
  }
  if constexpr (kHost32) {
    if (wholeVolume(M, N, D, G) > std::numeric_limits<std::int32_t>::max())
      fail("imageTooLarge", "Image dimension is too large");
  }
  p.rows = M;
  p.cols = N;
  p.slices = D;
  p.depthWeight = G;
}

// The meshes, and the filter and output slot of each (inputs 3 to 5, the
// last two optional).
template <bool kHost32>
void readMeshes(int nlhs, int nrhs, const mxArray* prhs[], VolumeParams& p) {
  const mxArray* meshes = prhs[2];
  requireDoubles(meshes, "badMeshesClass", "Meshes must be a double array");
  const std::size_t L = elementCount(meshes);
  p.mesh.resize(L);
  p.filter.resize(L);
  p.slot.resize(L);
  // The 32-bit module's set-up lines ("got here" and the three after it)
  // are progress marks its users' logs are read by, kept as they are.
  console<kHost32>("got here\n");

  const mxArray* filters = nrhs >= 4 ? prhs[3] : nullptr;
  if (filters) {
    if (elementCount(filters) != L) fail("badFiltersLength", "Filter vector length is invalid");
    requireDoubles(filters, "badFiltersClass",
                   "Filters must be a double array of character codes, such as double('mo')");
  }
  const mxArray* outputs = nrhs >= 5 ? prhs[4] : nullptr;
  if (outputs) {
    if (elementCount(outputs) != L) fail("badOutputsLength", "Output vector length is invalid");
    requireDoubles(outputs, "badOutputsClass", "Outputs must be a double array");
  }
  const double* meshData = L ? mxGetPr(meshes) : nullptr;
  const double* filterData = filters && L ? mxGetPr(filters) : nullptr;
  const double* slotData = outputs && L ? mxGetPr(outputs) : nullptr;
  for (std::size_t i = 0; i < L; ++i) {
    p.mesh[i] = meshData[i];
    // Codes are unchecked: every one but 'o', 'c', 'M' and 'N' (NaN and
    // codes beyond any character included) acts as 'm'.
    std::optional<Filter> f = Filter::both;
    if (filterData) {
      const auto code = truncateIn(filterData[i], 0, 0x10FFFF);
      f = code ? winnow::sieve::filterOf(static_cast<char32_t>(*code)) : std::nullopt;
    }
    p.filter[i] = f.value_or(Filter::both);
    std::int64_t slot = i + 1 == L ? 1 : 0;
    if (slotData) {
      const auto s = truncateIn(slotData[i], -kInt64Safe, kInt64Safe);
      if (!s) fail("badOutputIndex", "Invalid output specifier");
      slot = *s;
    }
    if (!winnow::sieve::isValidSlot(slot, nlhs)) fail("badOutputIndex", "Invalid output specifier");
    p.slot[i] = slot;
  }
}

// The type, one letter or its code.
inline OutputType readType(const mxArray* typeArg) {
  if (elementCount(typeArg) != 1) fail("badOutputTypeSize", "Output type must be a single character");
  if (!hasScalarValue(typeArg)) fail("badOutputTypeClass", "Output type must be a character or its code");
  const auto t = truncateIn(scalarOf(typeArg), 0, 255);
  const auto type = t ? winnow::sieve::outputTypeOf(static_cast<char32_t>(*t)) : std::nullopt;
  if (!type || !(*type == OutputType::sieved || *type == OutputType::bandPass || *type == OutputType::flattened)) {
    // "must by" is a slip in the message, kept, since scripts match on it word for word.
    fail("badOutputType", "Output type must by 'l', 'b' or 'f'");
  }
  return *type;
}

inline void checkConnectivity(const mxArray* connectivity) {
  if (!hasScalarValue(connectivity)) fail("badConnectivityClass", "Connectivity must be numeric");
  const auto c = truncateIn(scalarOf(connectivity), 0, 255);
  if (!c || *c != 6) fail("badConnectivity", "Connectivity must be 6");
}

// Checks every input in the order the user sees their messages, and gives
// the sieve parameters they define.
template <bool kHost32>
VolumeParams checkVolumeInputs(int nlhs, int nrhs, const mxArray* prhs[]) {
  checkInputKinds(nrhs, prhs);
  checkImageClass<kHost32>(prhs[0]);
  VolumeParams p;
  readShape<kHost32>(prhs[0], prhs[1], p);
  readMeshes<kHost32>(nlhs, nrhs, prhs, p);
  if (nrhs >= 6) p.type = readType(prhs[5]);
  if (nrhs == 7) checkConnectivity(prhs[6]);
  return p;
}

// Sieves the image by its class into the outputs.
template <bool kHost32>
void sieveVolume(int nlhs, mxArray* plhs[], const mxArray* image, VolumeParams p) {
  HostSink sink(nlhs, plhs, static_cast<std::size_t>(p.rows), static_cast<std::size_t>(p.cols * p.slices));
  const bool empty = p.rows * p.cols * p.slices == 0;
  if constexpr (kHost32) {
    // The rest of the set-up lines, as the 32-bit module prints them.
    console<kHost32>("225 got here\n");
    console<kHost32>(" 238 got here\n");
    std::vector<std::uint8_t> bytes = wrappedBytes(image, static_cast<std::size_t>(p.rows * p.cols * p.slices));
    console<kHost32>(" 241 got here\n");
    runVolumeSieve<std::uint8_t, std::int32_t>(bytes.data(), p, sink);
  } else if (mxIsUint16(image)) {
    runVolumeSieve(empty ? nullptr : dataAs<std::uint16_t>(image), p, sink);
  } else if (mxIsSingle(image)) {
    runVolumeSieve(empty ? nullptr : dataAs<float>(image), p, sink);
  } else {
    runVolumeSieve(empty ? nullptr : dataAs<std::uint8_t>(image), p, sink);
  }
}

template <bool kHost32>
void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const VolumeParams p = checkVolumeInputs<kHost32>(nlhs, nrhs, prhs);
  if (p.mesh.empty()) return;  // no mesh: nothing to sieve and no output
  const mxArray* image = prhs[0];
  warnDepthNotPlanes(image, p.slices, p.cols);
  if constexpr (kHost32) warnUnitRange(image);
  sieveVolume<kHost32>(nlhs, plhs, image, p);
}

}  // namespace winnow::volwinnow::gateway
