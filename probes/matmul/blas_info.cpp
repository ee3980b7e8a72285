// SPDX-License-Identifier: BSD-3-Clause
// Test-only module for the benchmark: which BLAS the process runs.
//   s = blas_info ()  ->  struct with fields corename, config, threads
// Looks the OpenBLAS query functions up in the process (whatever instance
// is already loaded), so it reports the library that Octave and the probes
// share; fields are empty / -1 when the loaded BLAS is not OpenBLAS.
#include <dlfcn.h>

#include "winnow/gateway.h"

namespace {

void run(int, mxArray* plhs[], int, const mxArray*[]) {
  using Text = char* (*)();
  using Count = int (*)();
  auto corename = reinterpret_cast<Text>(dlsym(RTLD_DEFAULT, "openblas_get_corename"));
  auto config = reinterpret_cast<Text>(dlsym(RTLD_DEFAULT, "openblas_get_config"));
  auto threads = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
  const char* names[] = {"corename", "config", "threads"};
  mxArray* s = mxCreateStructMatrix(1, 1, 3, names);
  mxSetFieldByNumber(s, 0, 0, mxCreateString(corename ? corename() : ""));
  mxSetFieldByNumber(s, 0, 1, mxCreateString(config ? config() : ""));
  mxSetFieldByNumber(s, 0, 2, mxCreateDoubleScalar(threads ? threads() : -1));
  plhs[0] = s;
}

}  // namespace

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway([&] { run(nlhs, plhs, nrhs, prhs); });
}
