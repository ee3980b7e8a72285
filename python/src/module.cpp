// SPDX-License-Identifier: BSD-3-Clause
// winnow._winnow: the cores of every module for the Python package (the
// user sees them through the package's own functions, in winnow/).
#include "common.h"

namespace winnow::py {

void bindPlanar(pyb::module_& m);
void bindVolume(pyb::module_& m);
void bindLine(pyb::module_& m);
void bindWarps(pyb::module_& m);
void bindOthers(pyb::module_& m);

}  // namespace winnow::py

PYBIND11_MODULE(_winnow, m) {
  m.doc() = "The cores of Winnow's modules; use the package winnow.";
  winnow::py::registerCoreError(m);
  winnow::py::bindPlanar(m);
  winnow::py::bindVolume(m);
  winnow::py::bindLine(m);
  winnow::py::bindWarps(m);
  winnow::py::bindOthers(m);
}
