// SPDX-License-Identifier: BSD-3-Clause
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "facetbend_support.h"

namespace winnow::facetbend::testing {

// The programs run at once share a working folder, and their Windows process
// ids repeat between Wine prefixes (those with a display and those without),
// so the log is a file made under a new name.
std::string prepareMessageLog() {
  const char* log = std::getenv("FACETBEND_MESSAGE_LOG");
  if (log && *log) return log;
  char path[MAX_PATH];
  if (!GetTempFileNameA(".", "fbm", 0, path)) {
    ADD_FAILURE() << "cannot make the message log";
    return "";
  }
  _putenv_s("FACETBEND_MESSAGE_LOG", path);
  static const struct Remove {
    std::string path;
    ~Remove() { std::remove(path.c_str()); }
  } removeAtExit{path};
  return path;
}

std::string loggedMessages(const std::string& log) {
  std::ifstream in(log);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t openHandles() {
  DWORD n = 0;
  GetProcessHandleCount(GetCurrentProcess(), &n);
  return n;
}

}  // namespace winnow::facetbend::testing
