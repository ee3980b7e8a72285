// SPDX-License-Identifier: BSD-3-Clause
// CoreError(name, message, memory): a core's failure as the extension
// raises it, before the Python layer gives it the module's identifier.
#include "common.h"

namespace winnow::py {

PyObject*& coreErrorType() {
  static PyObject* type = nullptr;
  return type;
}

void registerCoreError(pyb::module_& m) {
  static pyb::exception<std::runtime_error> type(m, "CoreError");
  coreErrorType() = type.ptr();
}

void raise(const Failure& f) {
  pyb::tuple args = pyb::make_tuple(f.name, f.message, f.memory);
  PyErr_SetObject(coreErrorType(), args.ptr());
  throw pyb::error_already_set();
}

}  // namespace winnow::py
