// SPDX-License-Identifier: BSD-3-Clause
// Gateway pieces shared by the planar sieve modules (areawinnow, and the
// modules built from its sources): the checks of the first six inputs in
// their order, the image conversion, and the sink that turns the sieve's
// plain outputs into host arrays.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "winnow/gateway.h"
#include "winnow/input_warnings.h"
#include "winnow/planar/planar_sieve.h"
#include "winnow/sieve/codes.h"

namespace winnow::planar {

inline constexpr std::size_t kMaxRows = 2048;
inline constexpr std::size_t kMaxCols = 2048;
inline constexpr std::size_t kMaxMeshes = 256;

// What a planar module takes and sieves by.
struct PlanarModule {
  int maxInputs;     // 7, or 6 without a seventh input
  bool regionDump;   // type 'v' exists
  bool wideClasses;  // uint16 and single images are sieved at their own precision
  PlanarRules rules;
};
// areawinnow and extwinnow; the module for 32-bit hosts.
inline constexpr PlanarModule kAreaModule{7, true, true, kAreaRules};
inline constexpr PlanarModule kHost32Module{6, false, false, kHost32Rules};

// Whether the image is of a class sieved at its own precision (uint16 and
// single, where the module takes them).
inline bool isWideImage(const mxArray* image, const PlanarModule& module) {
  return module.wideClasses && (mxIsUint16(image) || mxIsSingle(image));
}

// The output type of a letter the module accepts; nothing for any other.
inline std::optional<OutputType> planarTypeOf(char32_t c, const PlanarModule& module) {
  const std::optional<OutputType> t = sieve::outputTypeOf(c);
  if (t == OutputType::regionState && !module.regionDump) return std::nullopt;
  return t;
}

// Checks the count, the kinds of the inputs and inputs 1 to 6 in the order
// the user sees their messages, and gives the sieve parameters they define
// (the image itself is converted later, by convertImage, once every check
// has passed), with the module's rules.
inline SieveParams checkPlanarInputs(int nlhs, int nrhs, const mxArray* prhs[], const PlanarModule& module) {
  if (nrhs < 2 || nrhs > module.maxInputs) fail("wrongInputCount", "Wrong number of input arguments");
  for (int i = 0; i < nrhs; ++i) {
    // The data of a sparse array is not a full array's: reading it as one
    // would run past its end.
    if (mxIsSparse(prhs[i])) fail("sparseInput", "Input arguments must be FULL");
    if (i < nrhs - 1 && mxIsComplex(prhs[i])) fail("complexInput", "Input arguments must be REAL");
  }
  const mxArray* image = prhs[0];
  if (!mxIsUint8(image) && !mxIsDouble(image) && !isWideImage(image, module)) {
    fail("badImageClass", "Input image must be DOUBLE or UINT8 array");
  }
  const std::size_t M = mxGetM(image), N = mxGetN(image);
  if (M > kMaxRows || N > kMaxCols) fail("imageTooLarge", "Input image exceeds maximum allowed dimensions");

  const mxArray* meshes = prhs[1];
  if (!mxIsDouble(meshes)) fail("badMeshesClass", "Meshes must be DOUBLE vector");
  const std::size_t L = elementCount(meshes);
  if (L > kMaxMeshes) fail("tooManyMeshes", "Meshes vector exceeds maximum allowed length");

  const mxArray* filters = nrhs >= 3 ? prhs[2] : nullptr;
  if (filters) {
    if (!mxIsChar(filters)) fail("badFiltersClass", "Filter types must be CHAR vector");
    if (elementCount(filters) != L) fail("badFiltersLength", "Filter types length is invalid");
  }
  const mxArray* outputs = nrhs >= 4 ? prhs[3] : nullptr;
  if (outputs) {
    if (!mxIsDouble(outputs)) fail("badOutputsClass", "Output indices must be DOUBLE vector");
    if (elementCount(outputs) != L) fail("badOutputsLength", "Output indices length is invalid");
  }

  SieveParams p;
  p.rules = module.rules;
  p.rows = static_cast<std::int32_t>(M);
  p.cols = static_cast<std::int32_t>(N);
  p.mesh.resize(L);
  p.filter.resize(L);
  p.slot.resize(L);
  const double* meshData = L ? mxGetPr(meshes) : nullptr;
  const double* slotData = (outputs && L) ? mxGetPr(outputs) : nullptr;
  constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  for (std::size_t i = 0; i < L; ++i) {
    // A mesh beyond the 32-bit range sieves everything, as the largest one does.
    const double m = meshData[i];
    const auto mesh = m >= static_cast<double>(kInt32Max) ? std::optional<std::int64_t>(kInt32Max)
                                                          : truncateIn(m, -kInt32Max, kInt32Max);
    if (!mesh || *mesh < 0) fail("badMesh", "Meshes must be positive");
    p.mesh[i] = static_cast<std::int32_t>(*mesh);

    const std::optional<Filter> f = sieve::filterOf(filters ? charAt(filters, i) : U'm');
    if (!f) fail("badFilter", "Filter type must be 'm','o','c','M' or 'N'");
    p.filter[i] = *f;

    std::int64_t slot = i + 1 == L ? 1 : 0;
    if (slotData) {
      const auto s = truncateIn(slotData[i], -kInt32Max, kInt32Max);
      if (!s) fail("badOutputIndex", "Output index is invalid");
      slot = *s;
    }
    if (!sieve::isValidSlot(slot, nlhs)) fail("badOutputIndex", "Output index is invalid");
    p.slot[i] = static_cast<std::int32_t>(slot);
  }

  if (nrhs >= 5) {
    const mxArray* type = prhs[4];
    if (!mxIsChar(type) || elementCount(type) != 1) fail("badOutputTypeClass", "Output type must be CHAR scalar");
    const std::optional<OutputType> t = planarTypeOf(charAt(type, 0), module);
    if (!t) {
      // "must by" is a slip in both messages, kept, since scripts match on them word for word.
      if (module.regionDump) {
        fail("badOutputType", "Output type must by 'l','b','f', 'e', 'v' or 'g'");
      } else {
        fail("badOutputType", "Output type must by 'l','b','f', 'e' or 'g'");
      }
    }
    p.type = *t;
  }
  if (nrhs >= 6) {
    const mxArray* conn = prhs[5];
    if (!mxIsDouble(conn)) fail("badConnectivityClass", "Connectivity must be DOUBLE scalar");
    const auto c = truncateIn(scalarOf(conn), 0, 8);
    if (!c || (*c != 4 && *c != 8)) fail("badConnectivity", "Connectivity must be 4 or 8");
    p.connectivity = static_cast<int>(*c);
  }
  return p;
}

// The image as bytes in element order; doubles are truncated toward zero and
// must then lie in 0 to 255 (NaN and infinities do not).
inline std::vector<std::uint8_t> convertImage(const mxArray* image) {
  const std::size_t n = elementCount(image);
  std::vector<std::uint8_t> bytes(n);
  if (n == 0) return bytes;
  if (mxIsUint8(image)) {
    const auto* src = dataAs<std::uint8_t>(image);
    std::copy(src, src + n, bytes.begin());
  } else {
    const double* src = mxGetPr(image);
    for (std::size_t k = 0; k < n; ++k) {
      const auto v = truncateIn(src[k], 0, 255);
      if (!v) fail("badImageValue", "Data must be in range 0 to 255");
      bytes[k] = static_cast<std::uint8_t>(*v);
    }
  }
  return bytes;
}

// The host class of the arrays of an element type.
template <class T>
constexpr mxClassID hostClassOf() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return mxUINT8_CLASS;
  if constexpr (std::is_same_v<T, std::uint16_t>) return mxUINT16_CLASS;
  if constexpr (std::is_same_v<T, std::int16_t>) return mxINT16_CLASS;
  if constexpr (std::is_same_v<T, std::int32_t>) return mxINT32_CLASS;
  if constexpr (std::is_same_v<T, float>) return mxSINGLE_CLASS;
  if constexpr (std::is_same_v<T, double>) return mxDOUBLE_CLASS;
}

// Builds the host arrays of the requested outputs in plhs: the sieved image
// in the class of the values, the differences in that of their difference
// type (int16 for uint8, int32 for uint16, single for single), the granule
// values and the dump's values as doubles.
template <class V>
class HostSink final : public BasicOutputSink<V, std::int32_t> {
 public:
  using Difference = DifferenceOf<V>;
  HostSink(int nlhs, mxArray** plhs) : slots_(nlhs, plhs) {}

  V* sievedImage(int slot, std::int32_t rows, std::int32_t cols) override {
    return mutableDataAs<V>(slots_.fill(slot, [&] { return image(rows, cols, hostClassOf<V>()); }));
  }
  Difference* differenceImage(int slot, std::int32_t rows, std::int32_t cols) override {
    return mutableDataAs<Difference>(slots_.fill(slot, [&] { return image(rows, cols, hostClassOf<Difference>()); }));
  }

  void granules(int slot, const GranuleView& g) override {
    if (g.header == 3) {
      granulesShort(slot, g);
    } else {
      granulesFull(slot, g);
    }
  }

  // Records of area, value change and level: a struct of "area", "value",
  // "level" and "pels".
  void granulesShort(int slot, const GranuleView& g) {
    static const char* names[] = {"area", "value", "level", "pels"};
    const std::size_t K = static_cast<std::size_t>(g.count);
    mxArray* s = slots_.fill(slot, [&] { return mxCreateStructMatrix(1, 1, 4, names); });
    double* rows[3];
    for (int f = 0; f < 3; ++f) {
      mxArray* row = mxCreateDoubleMatrix(1, K, mxREAL);
      mxSetFieldByNumber(s, 0, f, row);
      rows[f] = mxGetPr(row);
    }
    mxArray* cells = mxCreateCellMatrix(1, K);
    mxSetFieldByNumber(s, 0, 3, cells);
    fillMembers(g, K, rows, 3, cells);
  }

  void granulesFull(int slot, const GranuleView& g) {
    static const char* names[] = {"Number",    "area",      "value", "level",
                                  "deltaArea", "last_area", "root",  "PictureElement"};
    const std::size_t K = static_cast<std::size_t>(g.count);
    mxArray* s = slots_.fill(slot, [&] { return mxCreateStructMatrix(1, 1, 8, names); });
    mxSetFieldByNumber(s, 0, 0, mxCreateDoubleScalar(static_cast<double>(K)));
    double* rows[6];
    for (int f = 0; f < 6; ++f) {
      mxArray* row = mxCreateDoubleMatrix(1, K, mxREAL);
      mxSetFieldByNumber(s, 0, f + 1, row);
      rows[f] = mxGetPr(row);
    }
    mxArray* cells = mxCreateCellMatrix(1, K);
    mxSetFieldByNumber(s, 0, 7, cells);
    fillMembers(g, K, rows, 6, cells);
  }

  // Record j fills element j of the rows and cell j (member indices + 1).
  static void fillMembers(const GranuleView& g, std::size_t K, double* const* rows, int nrows, mxArray* cells) {
    std::size_t pos = 0;
    const auto header = static_cast<std::size_t>(g.header);
    for (std::size_t j = 0; j < K && pos + header <= g.size; ++j) {
      const std::int32_t* rec = g.data + pos;
      for (int f = 0; f < nrows; ++f) rows[f][j] = rec[f];
      rows[1][j] = g.values[2 * j];      // old - new value
      rows[2][j] = g.values[2 * j + 1];  // old value
      const std::size_t area = static_cast<std::size_t>(rec[0]);
      const mwSize dims[2] = {1, static_cast<mwSize>(area)};
      mxArray* members = mxCreateNumericArray(2, dims, mxINT32_CLASS, mxREAL);
      std::int32_t* m = mutableDataAs<std::int32_t>(members);
      for (std::size_t k = 0; k < area; ++k) m[k] = rec[header + k] + 1;
      mxSetCell(cells, j, members);
      pos += header + area;
    }
  }

  void regionState(int slot, const BasicRegionStateView<V, std::int32_t>& v) override {
    static const char* names[] = {
        "value",    "AdjacencyFlags", "root_PicElementPtr", "next_PicElementPtr", "OffsetToNextBoundaryPicElementPtr",
        "last_area"};
    mxArray* s = slots_.fill(slot, [&] { return mxCreateStructMatrix(1, 1, 6, names); });
    double* f[6];
    for (int k = 0; k < 6; ++k) {
      mxArray* row = createDoubleMatrix(1, v.size);
      mxSetFieldByNumber(s, 0, k, row);
      f[k] = mxGetPr(row);
    }
    auto link = [](std::int32_t x) { return x >= 0 ? x + 1.0 : x - 1.0; };
    for (std::size_t e = 0; e < v.size; ++e) {
      f[0][e] = static_cast<double>(v.value[e]);
      f[1][e] = v.adjacencyFlags[e];
      f[2][e] = v.root[e] >= 0 ? v.root[e] + 1.0 : static_cast<double>(v.root[e]);
      f[3][e] = link(v.next[e]);
      f[4][e] = link(v.boundary[e]);
      f[5][e] = v.lastArea ? v.lastArea[e] : 0.0;
    }
  }

 private:
  static mxArray* image(std::int32_t rows, std::int32_t cols, mxClassID cls) {
    const mwSize dims[2] = {static_cast<mwSize>(rows), static_cast<mwSize>(cols)};
    return mxCreateNumericArray(2, dims, cls, mxREAL);
  }
  OutputSlots slots_;
};

// Sieves a uint16 or single image at its own precision.
template <class V>
void runWide(int nlhs, mxArray* plhs[], const mxArray* in, const SieveParams& params) {
  const std::size_t n = elementCount(in);
  const V* src = n ? dataAs<V>(in) : nullptr;
  std::vector<V> image(src, src + n);
  checkSieveValues(image);
  warnPlanesSideBySide(in);
  HostSink<V> sink(nlhs, plhs);
  runSieve<V, std::int32_t>(std::move(image), params, sink);
}

// The whole call of a planar sieve module: the checks of inputs 1 to 6,
// then checkSeventh(input 7 or null, params), which checks the module's own
// seventh input and sets what the module decides in the parameters, then
// the conversion, the warnings on inputs that are seldom meant as they are
// read, the sieve and the outputs. Errors reach the host once
// every object of the call is gone.
template <class SeventhInputCheck>
void runPlanarModule(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], const PlanarModule& module,
                     const SeventhInputCheck& checkSeventh) {
  runGateway([&] {
    SieveParams params = checkPlanarInputs(nlhs, nrhs, prhs, module);
    checkSeventh(nrhs >= 7 ? prhs[6] : nullptr, params);
    const mxArray* in = prhs[0];
    if (isWideImage(in, module)) {
      if (mxIsUint16(in)) {
        runWide<std::uint16_t>(nlhs, plhs, in, params);
      } else {
        runWide<float>(nlhs, plhs, in, params);
      }
      return;
    }
    std::vector<std::uint8_t> image = convertImage(in);
    warnPlanesSideBySide(in);
    warnUnitRange(in);
    HostSink<std::uint8_t> sink(nlhs, plhs);
    runPlanarSieve(std::move(image), params, sink);
  });
}

}  // namespace winnow::planar
