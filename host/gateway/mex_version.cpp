// SPDX-License-Identifier: BSD-3-Clause
// The interface identification every Linux and Mac module exports beside
// mexFunction: linked into each module by the build, so that no module can
// lack it. Windows modules export mexFunction alone.
#if !defined(_WIN32)
extern "C" __attribute__((visibility("default"))) const char* mexVersion() { return "MATLAB R14 native"; }
#endif
