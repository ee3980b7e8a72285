// main() of the C++ tests: module faults that checkedCall sees (an escaped
// exception, a swallowed host error, a written input) fail the running test.
#include <gtest/gtest.h>

#include "winnow/testhost.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  winnow::testhost::setFaultHandler([](const std::string& fault) { ADD_FAILURE() << "module fault: " << fault; });
  return RUN_ALL_TESTS();
}
