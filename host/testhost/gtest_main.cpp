// SPDX-License-Identifier: BSD-3-Clause
// main() of the C++ tests: module faults that checkedCall sees (an escaped
// exception, a swallowed host error, a written input) fail the running test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "winnow/testhost.h"

namespace {

// CTest tells each test program where the modules of its build are
// (WINNOW_MODULE_DIR); run by hand, from any folder, a program falls back
// on the folder it was built for.
void defaultModuleDir() {
#ifdef WINNOW_MODULE_DIR
  if (std::getenv("WINNOW_MODULE_DIR")) return;
#ifdef _WIN32
  _putenv_s("WINNOW_MODULE_DIR", WINNOW_MODULE_DIR);
#else
  setenv("WINNOW_MODULE_DIR", WINNOW_MODULE_DIR, 0);
#endif
#endif
}

}  // namespace

int main(int argc, char** argv) {
  defaultModuleDir();
  ::testing::InitGoogleTest(&argc, argv);
  winnow::testhost::setFaultHandler([](const std::string& fault) { ADD_FAILURE() << "module fault: " << fault; });
  return RUN_ALL_TESTS();
}
