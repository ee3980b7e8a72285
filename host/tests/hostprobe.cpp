// SPDX-License-Identifier: BSD-3-Clause
// A module that exists only to exercise the host layer and the gateway's
// error pattern from both hosts. Its first input names what it does.
#include <new>
#include <string>
#include <vector>

#include "winnow/gateway.h"

namespace {

// Counts live C++ objects of the call, to show that an error destroys them.
int g_live = 0;
struct Tracked {
  Tracked() { ++g_live; }
  ~Tracked() { --g_live; }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
};

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1 || !mxIsChar(prhs[0])) winnow::fail("noMode", "hostprobe: first input must name a mode");
  const std::string mode = winnow::readChars(prhs[0]);
  Tracked guard;
  std::vector<double> scratch(1000, 1.0);  // heap memory owned by C++
  if (mode == "live") {
    plhs[0] = mxCreateDoubleScalar(g_live - 1);  // objects left over from earlier calls
  } else if (mode == "error") {
    mxCalloc(1 << 20, 1);
    plhs[0] = mxCreateDoubleMatrix(3, 3, mxREAL);
    winnow::fail("onPurpose", "hostprobe failed on purpose\n");
  } else if (mode == "badalloc") {
    throw std::bad_alloc();
  } else if (mode == "struct") {
    const char* names[] = {"numbers", "cells"};
    mxArray* s = mxCreateStructMatrix(1, 1, 2, names);
    mxArray* v = mxCreateDoubleMatrix(1, 3, mxREAL);
    for (int i = 0; i < 3; ++i) mxGetPr(v)[i] = i + 1;
    mxSetFieldByNumber(s, 0, 0, v);
    mxArray* c = mxCreateCellMatrix(1, 2);
    const mwSize d[2] = {2, 2};
    mxSetCell(c, 0, mxCreateNumericArray(2, d, mxINT16_CLASS, mxREAL));
    mxSetCell(c, 1, mxCreateNumericArray(2, d, mxUINT8_CLASS, mxREAL));
    static_cast<short*>(mxGetData(mxGetCell(c, 0)))[3] = -7;
    mxSetFieldByNumber(s, 0, 1, c);
    plhs[0] = s;
    mxCreateDoubleMatrix(10, 10, mxREAL);  // never returned: the host releases it
  } else if (mode == "chars") {
    if (nrhs < 2 || !mxIsChar(prhs[1])) winnow::fail("badChars", "hostprobe: chars needs a char input");
    const std::size_t n = mxGetNumberOfElements(prhs[1]);
    plhs[0] = mxCreateDoubleMatrix(1, n, mxREAL);
    for (std::size_t i = 0; i < n; ++i) mxGetPr(plhs[0])[i] = winnow::charAt(prhs[1], i);
  } else if (mode == "talk") {
    mexPrintf("value %d of %f\n", 3, 0.5);
    mexWarnMsgTxt("hostprobe warns");
  } else if (mode == "warnid") {
    winnow::warn("onPurpose", "hostprobe warns 100%");
  } else if (mode == "percent") {
    // A message is never taken as a format: its % signs reach the user.
    winnow::fail("percent", "hostprobe: 100% %s %d");
  } else if (mode == "idformat") {
    // The host's formatting, called directly.
    mexErrMsgIdAndTxt("hostprobe:format", "%d of %s", 3, "five");
  } else if (mode == "hosterror") {
    // An error raised by the host inside the gateway keeps the host's message.
    mexErrMsgTxt("raised by the host");
  } else if (mode == "lock") {
    mexLock();
  } else if (mode == "trunc") {
    if (nrhs < 2) winnow::fail("noNumber", "hostprobe: trunc needs a number");
    const auto v = winnow::truncateOrFail(winnow::scalarOf(prhs[1]), -5, 5, "outOfRange", "not in -5..5");
    plhs[0] = mxCreateDoubleScalar(static_cast<double>(v));
  } else if (mode == "swallow") {
    // The fault the error pattern prevents: the host's error caught as a
    // C++ exception, after which the module goes on.
    try {
      mexErrMsgTxt("swallowed");
    } catch (const std::exception&) {}
    plhs[0] = mxCreateDoubleScalar(1);
  } else {
    winnow::fail("unknownMode", "hostprobe: unknown mode " + mode);
  }
  (void)nlhs;
}

}  // namespace

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway([&] { run(nlhs, plhs, nrhs, prhs); });
}
