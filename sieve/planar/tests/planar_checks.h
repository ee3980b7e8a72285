// SPDX-License-Identifier: BSD-3-Clause
// What the planar sieve modules' tests share: the argument checks of every
// planar module (the count, the kinds of the inputs and inputs 1 to 6 in
// their order with their messages, and the image conversion; each module
// adds the cases of its own seventh input), and the comparison of two
// output arrays.
#pragma once

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "winnow/testhost.h"

namespace winnow::planar::testing {

using namespace winnow::testhost;

// Every case has at most six inputs (but the count case with eight).
// module names the module under test, whose name its identifiers carry.
inline std::vector<CheckCase> planarInputCases(ArrayPool& pool, const std::string& module) {
  // A row of the table holds a label, the number of outputs asked for, the inputs, the expected
  // message and the expected identifier; a null message means that the call has to succeed. Rows
  // with two faults pin the order of the checks. An int16 image with a complex mesh, for example,
  // expects the complex error, so moving the class check forward in a module would fail that row.
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  // NaN needs a single-precision twin because it is tested in a single image too. With {1, NaN}
  // the wide modules have to report the value, while areawinnow32 has to reject the class before
  // it looks at any value.
  const float kNaNf = std::numeric_limits<float>::quiet_NaN();
  // False for areawinnow32 alone. It switches the expectation of the uint16 and single image rows
  // between success, or a later error, and the class error. The uint16 image of 2049 rows shows
  // the order: a wide module gets as far as the size check, the other stops at the class.
  const bool wide = module != "areawinnow32";
  // Captures by reference, which is enough because it is called only while the table is being
  // built. For module "areawinnow32", id("badMesh") gives "winnow:areawinnow32:badMesh".
  auto id = [&](const char* name) { return "winnow:" + module + ":" + name; };
  // A valid 2 by 2 uint8 image, for rows whose fault lies in a later input or in the number of
  // inputs. A new array is made per call, so rows do not share one.
  auto img = [&] { return pool(makeTyped<std::uint8_t>(mxUINT8_CLASS, 2, 2, {1, 2, 3, 4})); };
  // The scalar 1 serves as a valid mesh and as a valid slot when one output is asked for. In the
  // places of the filters and the output type it is the wrong class on purpose.
  auto one = [&] { return pool(makeScalar(1)); };
  auto str = [&](const char* s) { return pool(makeString(s)); };
  // Builds the 1 by n lists that show how steps are validated: mesh, filter and slot of one step
  // before those of the next. Meshes {1, -1} with filters "xm" therefore expect the filter error
  // of step 1, not the mesh error of step 2, and {-1, 1} with "mx" expects the mesh error.
  auto row = [&](std::vector<double> v) { return pool(makeDouble(1, v.size(), v)); };
  // clang-format off
  return {
      {"one input", 1, {img()}, "Wrong number of input arguments", id("wrongInputCount")},
      {"eight inputs", 1,
       {img(), one(), str("m"), one(), str("l"), pool(makeScalar(4)), pool(makeScalar(0)), one()},
       "Wrong number of input arguments", id("wrongInputCount")},
      {"complex image", 1, {pool(makeComplex(2, 2, {1, 2, 3, 4}, {0, 0, 0, 1})), one()},
       "Input arguments must be REAL", id("complexInput")},
      {"complex meshes before another input", 1,
       {img(), pool(makeComplex(1, 1, {1}, {1})), str("m")}, "Input arguments must be REAL", id("complexInput")},
      {"complex last input is read for its real part", 1,
       {img(), pool(makeComplex(1, 1, {1}, {1}))}, nullptr},
      {"sparse image", 1, {pool(makeSparse(3, 3)), one()}, "Input arguments must be FULL", id("sparseInput")},
      {"sparse last input", 1, {img(), pool(makeSparse(1, 1))}, "Input arguments must be FULL", id("sparseInput")},
      {"complex before bad class", 1,
       {pool(makeTyped<std::int16_t>(mxINT16_CLASS, 1, 1, {1})), pool(makeComplex(1, 1, {1}, {1})), one()},
       "Input arguments must be REAL", id("complexInput")},
      {"int16 image", 1, {pool(makeTyped<std::int16_t>(mxINT16_CLASS, 1, 1, {1})), one()},
       "Input image must be DOUBLE or UINT8 array", id("badImageClass")},
      {"char image", 1, {str("ab"), one()}, "Input image must be DOUBLE or UINT8 array", id("badImageClass")},
      // uint16 and single images are sieved at their own precision, but
      // not by the module for 32-bit hosts
      {"uint16 image", 1, {pool(makeTyped<std::uint16_t>(mxUINT16_CLASS, 2, 2, {1, 300, 65535, 4})), one()},
       wide ? nullptr : "Input image must be DOUBLE or UINT8 array", wide ? "" : id("badImageClass")},
      {"single image", 1, {pool(makeTyped<float>(mxSINGLE_CLASS, 2, 2, {0.5f, -3.0f, 1e30f, 4.0f})), one()},
       wide ? nullptr : "Input image must be DOUBLE or UINT8 array", wide ? "" : id("badImageClass")},
      {"single image with NaN", 1, {pool(makeTyped<float>(mxSINGLE_CLASS, 1, 2, {1.0f, kNaNf})), one()},
       wide ? "Data must not contain NaN" : "Input image must be DOUBLE or UINT8 array",
       wide ? id("nanValue") : id("badImageClass")},
      {"uint16 image of 2049 rows", 1, {pool(makeNumeric(mxUINT16_CLASS, {2049, 1})), one()},
       wide ? "Input image exceeds maximum allowed dimensions" : "Input image must be DOUBLE or UINT8 array",
       wide ? id("imageTooLarge") : id("badImageClass")},
      {"2049 rows", 1, {pool(makeNumeric(mxUINT8_CLASS, {2049, 1})), one()},
       "Input image exceeds maximum allowed dimensions", id("imageTooLarge")},
      {"2049 columns", 1, {pool(makeNumeric(mxUINT8_CLASS, {1, 2049})), one()},
       "Input image exceeds maximum allowed dimensions", id("imageTooLarge")},
      {"image size before mesh class", 1, {pool(makeNumeric(mxUINT8_CLASS, {2049, 1})), str("a")},
       "Input image exceeds maximum allowed dimensions", id("imageTooLarge")},
      {"char meshes", 1, {img(), str("a")}, "Meshes must be DOUBLE vector", id("badMeshesClass")},
      {"257 meshes", 1, {img(), pool(makeDouble(1, 257))}, "Meshes vector exceeds maximum allowed length", id("tooManyMeshes")},
      {"256 meshes", 1, {img(), pool(makeDouble(16, 16))}, nullptr},
      {"empty meshes", 1, {img(), pool(makeEmpty())}, nullptr},
      {"double filters", 1, {img(), one(), one()}, "Filter types must be CHAR vector", id("badFiltersClass")},
      {"filters one too long", 1, {img(), one(), str("mm")}, "Filter types length is invalid", id("badFiltersLength")},
      {"column filters", 1, {img(), row({1, 2}), pool(makeString("mo", true))}, nullptr},
      {"filters length before output class", 1, {img(), one(), str("mm"), str("a")},
       "Filter types length is invalid", id("badFiltersLength")},
      {"char outputs", 1, {img(), one(), str("m"), str("a")}, "Output indices must be DOUBLE vector", id("badOutputsClass")},
      {"outputs too long", 1, {img(), one(), str("m"), row({1, 0})},
       "Output indices length is invalid", id("badOutputsLength")},
      {"negative mesh", 1, {img(), pool(makeScalar(-1))}, "Meshes must be positive", id("badMesh")},
      {"NaN mesh", 1, {img(), pool(makeScalar(kNaN))}, "Meshes must be positive", id("badMesh")},
      {"-0.5 mesh is 0", 1, {img(), pool(makeScalar(-0.5))}, nullptr},
      {"infinite mesh sieves all", 1, {img(), pool(makeScalar(INFINITY))}, nullptr},
      {"bad filter code", 1, {img(), one(), str("x")}, "Filter type must be 'm','o','c','M' or 'N'", id("badFilter")},
      {"each mesh validated completely first", 1, {img(), row({1, -1}), str("xm")},
       "Filter type must be 'm','o','c','M' or 'N'", id("badFilter")},
      {"mesh before its filter", 1, {img(), row({-1, 1}), str("mx")}, "Meshes must be positive", id("badMesh")},
      {"filter before later slot", 1, {img(), row({1, 1}), str("mx"), row({5, 0})},
       "Output index is invalid", id("badOutputIndex")},
      {"slot 2 with one output", 1, {img(), one(), str("m"), pool(makeScalar(2))},
       "Output index is invalid", id("badOutputIndex")},
      {"slot 2 with two outputs", 2, {img(), one(), str("m"), pool(makeScalar(2))}, nullptr},
      {"slot 1 with no outputs", 0, {img(), one(), str("m"), pool(makeScalar(1))}, nullptr},
      {"negative slot", 1, {img(), one(), str("m"), pool(makeScalar(-1))}, "Output index is invalid", id("badOutputIndex")},
      {"NaN slot", 1, {img(), one(), str("m"), pool(makeScalar(kNaN))}, "Output index is invalid", id("badOutputIndex")},
      {"two-character type", 1, {img(), one(), str("m"), one(), str("bb")},
       "Output type must be CHAR scalar", id("badOutputTypeClass")},
      {"double type", 1, {img(), one(), str("m"), one(), one()}, "Output type must be CHAR scalar", id("badOutputTypeClass")},
      {"unknown type", 1, {img(), one(), str("m"), one(), str("x")},
       "Output type must by 'l','b','f', 'e', 'v' or 'g'", id("badOutputType")},
      {"char connectivity", 1, {img(), one(), str("m"), one(), str("l"), str("a")},
       "Connectivity must be DOUBLE scalar", id("badConnectivityClass")},
      {"connectivity 6", 1, {img(), one(), str("m"), one(), str("l"), pool(makeScalar(6))},
       "Connectivity must be 4 or 8", id("badConnectivity")},
      {"connectivity NaN", 1, {img(), one(), str("m"), one(), str("l"), pool(makeScalar(kNaN))},
       "Connectivity must be 4 or 8", id("badConnectivity")},
      {"connectivity 8.7", 1, {img(), one(), str("m"), one(), str("l"), pool(makeScalar(8.7))}, nullptr},
      {"pixel -1", 1, {pool(makeDouble(1, 2, {1, -1})), one()}, "Data must be in range 0 to 255", id("badImageValue")},
      {"pixel 256", 1, {pool(makeDouble(1, 2, {256, 1})), one()}, "Data must be in range 0 to 255", id("badImageValue")},
      {"pixel NaN", 1, {pool(makeDouble(1, 2, {1, kNaN})), one()}, "Data must be in range 0 to 255", id("badImageValue")},
      {"pixel infinite", 1, {pool(makeDouble(1, 2, {1, INFINITY})), one()},
       "Data must be in range 0 to 255", id("badImageValue")},
      {"pixels 255.9 and -0.9", 1, {pool(makeDouble(1, 2, {255.9, -0.9})), one()}, nullptr},
  };
  // clang-format on
}

// What differs between two output arrays ("" when nothing does): class,
// dimensions and data, field by field and cell by cell. A struct field
// named `skip` is left out.
inline std::string differenceOf(const mxArray* a, const mxArray* b, const std::string& skip = "") {
  // At least one pointer is null here, so a == b holds only when both are. Two missing outputs
  // count as equal, and so do two struct fields or cells that were never set, since the recursion
  // arrives here with null pointers.
  if (!a || !b) return a == b ? "" : "one output missing";
  // The class has to match before the data is compared, because the byte comparison at the end
  // takes its element size from a alone.
  if (classOf(a) != classOf(b)) return "class " + classOf(a) + " / " + classOf(b);
  if (dimsOf(a) != dimsOf(b)) return "dimensions";
  // Equal dimensions make this count valid for b as well, so the loops and the byte comparison
  // below can index both arrays with it.
  const std::size_t n = mxGetNumberOfElements(a);
  if (mxIsStruct(a)) {
    const int fields = mxGetNumberOfFields(a);
    // Checked before the names, so that field number f exists in b too.
    if (fields != mxGetNumberOfFields(b)) return "field count";
    for (int f = 0; f < fields; ++f) {
      const std::string name = mxGetFieldNameByNumber(a, f);
      // Fields are matched by position. The same fields in another order are a difference: x, y
      // against y, x reports "field x".
      if (name != mxGetFieldNameByNumber(b, f)) return "field " + name;
      // The skipped field must still exist under the same name in both arrays; just its contents
      // go uncompared. The name is not handed on to the recursion, so a field of that name in a
      // nested struct is compared.
      if (name == skip) continue;
      for (std::size_t i = 0; i < n; ++i) {
        const std::string d = differenceOf(mxGetFieldByNumber(a, i, f), mxGetFieldByNumber(b, i, f));
        // Stops at the first difference and puts the field name in front, so a nested difference
        // reads as a path such as "outer: inner: values".
        if (!d.empty()) return name + ": " + d;
      }
    }
    return "";
  }
  if (mxIsCell(a)) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::string d = differenceOf(mxGetCell(a, i), mxGetCell(b, i));
      // The index is the zero-based linear one, in column-major order for a cell matrix.
      if (!d.empty()) return "cell " + std::to_string(i) + ": " + d;
    }
    return "";
  }
  // Compares bits, not numbers: NaNs with the same bits are equal, while 0.0 and -0.0 differ.
  // Structs and cells have returned before this, as their data holds pointers that would differ
  // between equal arrays.
  return std::memcmp(mxGetData(a), mxGetData(b), n * mxGetElementSize(a)) == 0 ? "" : "values";
}

}  // namespace winnow::planar::testing
