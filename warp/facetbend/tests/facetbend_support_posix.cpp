// SPDX-License-Identifier: BSD-3-Clause
#include <dirent.h>

#include <string>

#include "facetbend_support.h"

namespace winnow::facetbend::testing {

// Counts the process's open descriptors so that tests can compare two readings.
std::string prepareMessageLog() { return ""; }

std::size_t openHandles() {
  std::size_t n = 0;
  // Also counts ".", ".." and the scan's own descriptor, so only differences matter.
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace winnow::facetbend::testing
