// The interface identification every module exports beside mexFunction:
// linked into each module by the build, so that no module can lack it.
extern "C" __attribute__((visibility("default"))) const char* mexVersion() { return "MATLAB R14 native"; }
