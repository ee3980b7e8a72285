// SPDX-License-Identifier: BSD-3-Clause
// A probe called through our host with its standard error captured, and the
// two time stamps a timed call writes there.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/capture.h"
#include "winnow/testhost.h"

namespace winnow::probes::testing {

struct CapturedCall {
  testhost::CallResult r;
  std::string stderrText;
};

// Calls mod and checks that it behaved as a module must (stopped at an
// error, let no exception out, left its inputs alone).
inline CapturedCall callCapturingStderr(testhost::Module& mod, int nlhs, const std::vector<const mxArray*>& in) {
  StderrCapture capture;
  CapturedCall c{testhost::checkedCall(mod, nlhs, in), ""};
  c.stderrText = capture.text();
  return c;
}

inline const std::regex kTwoStamps("time \\d+ msecs \\d{1,3}\ntime \\d+ msecs \\d{1,3}\n");

}  // namespace winnow::probes::testing
