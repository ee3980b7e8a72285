// SPDX-License-Identifier: BSD-3-Clause
// The C++ side of our own host: build input arrays, load a module file
// (<name>.mexa64; on Windows <name>.mexw64 or .mexw32) and call its mexFunction as the host would, and read back
// outputs, the error, warnings, console text and memory figures.
// Only for code that runs against our host layer (tests, benchmarks, fuzzers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mex.h"

namespace winnow::testhost {

struct ArrayDeleter {
  void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// ---- building arrays (column-major data) ----------------------------------
Array makeDouble(std::size_t m, std::size_t n, const std::vector<double>& data = {});
Array makeScalar(double v);
Array makeEmpty();  // 0 x 0 double
Array makeComplex(std::size_t m, std::size_t n, const std::vector<double>& re = {}, const std::vector<double>& im = {});
Array makeSparse(std::size_t m, std::size_t n);             // all-zero sparse double
Array makeString(std::string_view s, bool column = false);  // 1 x n (or n x 1) char
Array makeNumeric(mxClassID cls, const std::vector<std::size_t>& dims);

template <class T>
Array makeTyped(mxClassID cls, std::size_t m, std::size_t n, const std::vector<T>& data) {
  Array a = makeNumeric(cls, {m, n});
  if (mxGetElementSize(a.get()) != sizeof(T)) throw std::logic_error("makeTyped: element size mismatch");
  if (!data.empty()) {
    if (data.size() != m * n) throw std::logic_error("makeTyped: data size mismatch");
    std::memcpy(mxGetData(a.get()), data.data(), data.size() * sizeof(T));
  }
  return a;
}

// ---- reading arrays --------------------------------------------------------
std::vector<std::size_t> dimsOf(const mxArray* a);
std::string classOf(const mxArray* a);
std::string stringOf(const mxArray* a);  // char array, code units cut to 8 bits

template <class T>
std::vector<T> valuesOf(const mxArray* a) {
  if (mxGetElementSize(a) != sizeof(T)) throw std::logic_error("valuesOf: element size mismatch");
  const std::size_t n = mxIsSparse(a) ? 0 : mxGetNumberOfElements(a);
  const T* p = static_cast<const T*>(mxGetData(a));
  return std::vector<T>(p, p + n);
}

// ---- calling a module ------------------------------------------------------
struct CallResult {
  std::vector<Array> outputs;  // max(nlhs, 1) slots; null where the module set none
  bool failed = false;         // the call ended with an error
  std::string error;           // the message exactly as given to mexErrMsgTxt (formatted, for mexErrMsgIdAndTxt)
  std::string errorId;  // the identifier given to mexErrMsgIdAndTxt; empty for mexErrMsgTxt and the host's own errors
  std::vector<std::string> warnings;    // mexWarnMsgTxt and mexWarnMsgIdAndTxt messages
  std::vector<std::string> warningIds;  // the identifier of each warning (empty for mexWarnMsgTxt)
  std::string console;                  // mexPrintf text
  // Faults of the module rather than of its input:
  bool carriedOnAfterError = false;  // mexErrMsgTxt was swallowed and the module went on
  bool exceptionEscaped = false;     // a C++ exception left mexFunction (aborts a real host)
  bool inputsModified = false;       // the data of an input array changed
  std::size_t peakBytes = 0;         // peak host memory (arrays and mxMalloc blocks) of the call

  const mxArray* out(std::size_t i) const { return i < outputs.size() ? outputs[i].get() : nullptr; }
};

class Module {
 public:
  // Loads name.mexa64 (.mexw64, .mexw32) from dir (default: the build's module directory).
  explicit Module(const std::string& name, const std::string& dir = "");
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  CallResult call(int nlhs, const std::vector<const mxArray*>& inputs);
  CallResult call(int nlhs, std::initializer_list<const mxArray*> inputs) {
    return call(nlhs, std::vector<const mxArray*>(inputs));
  }
  // Address of another exported symbol (for example mexVersion), or null.
  void* symbol(const char* name) const;
  bool locked() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  void* entry_ = nullptr;
};

// ---- checking that a module behaved ------------------------------------------
// What a call shows of a fault of the module rather than of its input: an
// exception that left mexFunction, a host error the module swallowed, an
// input it wrote into, a failure without a message. Empty when none.
std::string moduleFault(const CallResult& r);

// Where checkedCall reports module faults. The default prints the fault and
// aborts (what a fuzz target wants); the C++ tests' main routes it to
// GoogleTest as a failure of the running test.
using FaultHandler = void (*)(const std::string& fault);
void setFaultHandler(FaultHandler handler);

// Calls mod and hands any module fault to the fault handler.
CallResult checkedCall(Module& mod, int nlhs, const std::vector<const mxArray*>& inputs);

// ---- tables of argument checks -------------------------------------------------
// Keeps the arrays of a table of cases alive while the cases point at them:
// pool(makeScalar(1)) gives the array to put in a case.
class ArrayPool {
 public:
  const mxArray* operator()(Array a) {
    owned_.push_back(std::move(a));
    return owned_.back().get();
  }

 private:
  std::vector<Array> owned_;
};

// One call of an argument-check table and what it must give.
struct CheckCase {
  std::string what;  // names the case in a failure
  int nlhs;
  std::vector<const mxArray*> inputs;
  const char* error;  // the exact message; nullptr: the call succeeds
  std::string id{};   // with an error, its identifier: winnow:MODULE:name
};

// Runs c through checkedCall; empty when it ended as c says (identifier and
// message both), otherwise what happened instead (prefixed by c.what).
std::string checkOutcome(Module& mod, const CheckCase& c);

// ---- host state -------------------------------------------------------------
struct Stats {
  std::size_t liveArrays;  // arrays not yet destroyed (all owners)
  std::size_t liveBlocks;  // mxMalloc/mxCalloc blocks not yet released
  std::size_t liveBytes;   // bytes of both
};
Stats stats();
// Host memory beyond this many bytes makes allocation end the call as
// exhaustion does (0: no limit).
void setMemoryLimit(std::size_t bytes);
// The user's interrupt (Ctrl-C): from the module's poll number polls on
// (0: its first) utIsInterruptPending answers yes, until the next call
// ends; -1 takes the request back. interruptPolls: the polls since.
void interruptAfterPolls(long long polls);
std::size_t interruptPolls();

}  // namespace winnow::testhost
