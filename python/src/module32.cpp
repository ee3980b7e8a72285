// SPDX-License-Identifier: BSD-3-Clause
// winnow._winnow32: the planar sieve as the module for 32-bit hosts builds
// it (areawinnow32), for the package's areawinnow32.
#include "common.h"

namespace winnow::py {

void bindPlanar(pyb::module_& m);

}  // namespace winnow::py

PYBIND11_MODULE(_winnow32, m) {
  m.doc() = "The planar sieve of the module for 32-bit hosts; use winnow.areawinnow32.";
  winnow::py::registerCoreError(m);
  winnow::py::bindPlanar(m);
}
