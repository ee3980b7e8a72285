// SPDX-License-Identifier: BSD-3-Clause
// The WINNOW_THREADS setting, read once (each module has its own copy).
#include <cstdlib>

#include "winnow/sieve/threads.h"

namespace winnow::sieve {

int threadSettingOf(const char* value) {
  if (!value || !*value) return kMaxThreads;
  int n = 0;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return kMaxThreads;  // not a whole number: as if unset
    n = n * 10 + (*p - '0');
    if (n >= kMaxThreads) n = kMaxThreads;  // more than the most a call uses
  }
  return n == 0 ? kMaxThreads : n;
}

int threadSetting() {
  static const int setting = threadSettingOf(std::getenv("WINNOW_THREADS"));
  return setting;
}

}  // namespace winnow::sieve
