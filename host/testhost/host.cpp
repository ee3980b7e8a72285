// SPDX-License-Identifier: BSD-3-Clause
// Our own extension host: arrays of every class the modules use, host
// memory owned by the current call, the call boundary (errors unwind to it),
// captured warnings and console text, and a loader for module files.
#if defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mex.h"
#include "winnow/testhost.h"
#include "winnow_host_error.h"

// Implements the mx and mex functions a module links against and runs modules through them, one
// call at a time. Module::call points g_call at a CallContext on its own stack; while it is set,
// new arrays and mxMalloc blocks are entered there, warnings and console text collect there, and
// raise stores the message before it throws HostError. When the entry point has returned or
// thrown, call fills a CallResult, hands over the outputs and releases whatever the context still
// lists. Arrays and blocks made with no call running have no such owner, so their maker must free
// them. checkedCall and checkOutcome build on this to report misbehaviour or compare the outcome
// with an expected error.
const char* winnow::host::HostError::what() const noexcept { return "extension host error"; }

#if defined(_WIN32)
// C linkage keeps the names unmangled, and the export makes them visible to modules that are
// loaded at run time and resolve these functions by name.
#define HOST_API extern "C" __declspec(dllexport)
#else
#define HOST_API extern "C" __attribute__((visibility("default")))
#endif

// One array of any class. Numeric, char and logical arrays keep their elements in re (and im when
// complex); cells and structs leave both null and use members; sparse arrays add ir and jc. The
// struct has no destructor, so destroy has to release the buffers and members before deleting it.
struct mxArray_tag {
  mxClassID cls = mxDOUBLE_CLASS;
  bool complex = false;
  bool sparse = false;
  // Holds at least two sizes once newArray has normalised it; mxGetM and the sparse code index
  // dims[0] and dims[1] without checking.
  std::vector<mwSize> dims{0, 0};
  std::size_t elemSize = 8;
  void* re = nullptr;
  void* im = nullptr;
  // rawFree subtracts this figure from g_liveBytes, so it must change together with re, as
  // mxSetData does.
  std::size_t dataBytes = 0;  // bytes held by re (and as many by im)
  // sparse
  mwIndex* ir = nullptr;
  mwIndex* jc = nullptr;
  // Capacity in entries, not the number in use; destroy computes the size of ir from it.
  std::size_t nzmax = 0;
  // cell and struct members (owned)
  std::vector<mxArray*> members;
  // The position of a name is its field number. A struct with nf fields keeps field k of element i
  // at members[i * nf + k].
  std::vector<std::string> fieldNames;
};

namespace {

// The error raised by mexErrMsgTxt (winnow_host_error.h). Like the real
// host's, it derives from std::exception, so module code that wrongly
// catches std::exception around the host call swallows it; the call boundary
// then reports that fault.
using winnow::host::HostError;

// Everything that belongs to one running call. What is still in temporaries or blocks when the
// call ends is released by Module::call, so whoever takes ownership of an array or block must
// first remove it from here.
struct CallContext {
  std::unordered_set<mxArray*> temporaries;       // arrays created during the call, not yet owned
  std::unordered_map<void*, std::size_t> blocks;  // mxMalloc blocks of the call
  // Stays set even if the module catches the HostError, which is how Module::call can tell that an
  // error was swallowed.
  bool errorRaised = false;
  std::string error;
  std::string errorId;
  std::vector<std::string> warnings;
  // Parallel to warnings: entry i is the identifier of warning i, empty for a warning given
  // without one.
  std::vector<std::string> warningIds;
  std::string console;
  // Points at this module's entry in g_locks, so a lock outlives the call that set it.
  bool* lockFlag = nullptr;
};

// Null when no call is running. This pointer and the byte counters below are plain variables
// without locking, so functions that allocate, free or report must not run on two threads at once.
CallContext* g_call = nullptr;
// The user's interrupt: pending from poll number g_interruptAt on (-1:
// never) until the call ends; g_polls counts the module's questions.
std::atomic<long long> g_interruptAt{-1};
// Atomic, like g_interruptAt, because worker threads of a module may poll at the same time.
std::atomic<std::size_t> g_polls{0};
std::size_t g_liveArrays = 0;
std::size_t g_liveBytes = 0;
std::size_t g_peakBytes = 0;
// Upper bound for g_liveBytes in bytes; 0 means no limit.
std::size_t g_limit = 0;
std::unordered_map<void*, std::size_t> g_freeBlocks;  // blocks made outside any call
std::map<std::string, bool> g_locks;                  // module path -> locked

// Declared ahead of its body because the allocation functions below already need it.
[[noreturn]] void raise(const char* message, const char* id = "");

// Allocates and counts host memory. Failure ends a running call with an out-of-memory error as a
// real host would; with no call running there is no boundary to unwind to, so std::bad_alloc is
// thrown instead.
void* rawAlloc(std::size_t bytes, bool zero) {
  // Written as a subtraction so that the sum cannot overflow; the first test keeps g_limit - bytes
  // from wrapping. With a limit of 100 and 60 bytes live, a request for 40 passes (60 > 60 is
  // false) and one for 50 is refused (60 > 50).
  if (g_limit && (bytes > g_limit || g_liveBytes > g_limit - bytes)) {
    if (g_call) raise("Out of memory. The host could not allocate the requested block.");
    throw std::bad_alloc();
  }
  // A request for 0 bytes still gets a real one-byte block, so the result is never null on
  // success, but it counts as 0 in g_liveBytes.
  void* p = zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!p) {
    if (g_call) raise("Out of memory. The host could not allocate the requested block.");
    throw std::bad_alloc();
  }
  g_liveBytes += bytes;
  g_peakBytes = std::max(g_peakBytes, g_liveBytes);
  return p;
}

// bytes must be the figure given to rawAlloc for this block; any other value leaves g_liveBytes
// off for the rest of the program.
void rawFree(void* p, std::size_t bytes) {
  if (!p) return;
  std::free(p);
  g_liveBytes -= bytes;
}

// Bytes per element. The result 0 marks classes that have no element storage here, and
// mxCreateNumericArray relies on it to refuse them.
std::size_t classSize(mxClassID c) {
  switch (c) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS: return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxCHAR_CLASS: return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS: return 1;
    case mxCELL_CLASS:
    case mxSTRUCT_CLASS: return sizeof(mxArray*);
    default: return 0;
  }
}

std::size_t product(const std::vector<mwSize>& d) {
  std::size_t n = 1;
  for (mwSize x : d) {
    // Tests before multiplying, since a wrapped product would give a small buffer for a huge
    // array. The x test avoids dividing by zero for an empty dimension.
    if (x && n > SIZE_MAX / x) raise("Requested array size is too large.");
    n *= x;
  }
  return n;
}

std::size_t numel(const mxArray* a) { return product(a->dims); }

// Counts the array and, during a call, makes it a temporary that dies with the call unless it
// becomes an output or goes into a container.
void registerArray(mxArray* a) {
  ++g_liveArrays;
  if (g_call) g_call->temporaries.insert(a);
}

// Gives a shape at least two sizes and drops trailing ones: {5} becomes {5, 1} and {4, 3, 1, 1}
// becomes {4, 3}, while {4, 1, 3} stays, because only sizes at the end are dropped.
void normaliseDims(std::vector<mwSize>& d) {
  while (d.size() < 2) d.push_back(d.empty() ? 0 : 1);
  while (d.size() > 2 && d.back() == 1) d.pop_back();
}

// The common path of all array creation: it normalises the shape, allocates zeroed data and
// registers the array last, so an array whose allocation failed is never listed in the call. Cells
// and structs come back without members, and the caller must size them.
mxArray* newArray(mxClassID cls, std::vector<mwSize> dims, bool complex) {
  normaliseDims(dims);
  auto* a = new mxArray_tag;
  a->cls = cls;
  a->dims = std::move(dims);
  a->elemSize = classSize(cls);
  a->complex = complex;
  const std::size_t n = numel(a);
  if (cls == mxCELL_CLASS || cls == mxSTRUCT_CLASS) {
    // members are sized by the caller
  } else {
    if (a->elemSize && n > SIZE_MAX / a->elemSize) {
      delete a;
      raise("Requested array size is too large.");
    }
    a->dataBytes = n * a->elemSize;
    try {
      a->re = rawAlloc(a->dataBytes, true);
      if (complex) a->im = rawAlloc(a->dataBytes, true);
    } catch (...) {
      // If re was allocated and im was not, re must be given back here; if re itself failed it is
      // still null and rawFree ignores it.
      rawFree(a->re, a->dataBytes);
      delete a;
      throw;
    }
  }
  registerArray(a);
  return a;
}

// Frees an array with everything below it, recursively. It does not touch the call's temporaries,
// so members must have been adopted when they were stored, or the end of the call would free them
// a second time.
void destroy(mxArray* a) {
  if (!a) return;
  for (mxArray* m : a->members) destroy(m);
  rawFree(a->re, a->dataBytes);
  rawFree(a->im, a->dataBytes);
  if (a->sparse) {
    rawFree(a->ir, a->nzmax * sizeof(mwIndex));
    // The size of jc is worked out again from the column count, so dims[1] of a sparse array must
    // still be what it was at creation.
    rawFree(a->jc, (a->dims[1] + 1) * sizeof(mwIndex));
  }
  --g_liveArrays;
  delete a;
}

// Marks a as owned by a container (no longer a temporary of the call).
void adopt(mxArray* a) {
  if (a && g_call) g_call->temporaries.erase(a);
}

// Ends the call by throwing; it never returns. The texts are copied into the context first,
// because the caller's string may be destroyed while the stack unwinds. With no call running, the
// exception is thrown and the message is dropped.
[[noreturn]] void raise(const char* message, const char* id) {
  if (g_call) {
    g_call->errorRaised = true;
    g_call->error = message ? message : "";
    g_call->errorId = id ? id : "";
  }
  throw HostError();
}

// Formats in two passes: the first measures, the second writes. The measuring pass uses up its
// argument list, hence the copy. An empty result and a formatting error both give an empty string.
std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
  return s;
}

// Reads element i of re converted to double; i must be below the element count, as nothing is
// checked here. 64-bit integers beyond 2^53 may be rounded, and any nonzero logical reads as 1.
double elementAsDouble(const mxArray* a, std::size_t i) {
  const void* p = a->re;
  switch (a->cls) {
    case mxDOUBLE_CLASS: return static_cast<const double*>(p)[i];
    case mxSINGLE_CLASS: return static_cast<const float*>(p)[i];
    case mxINT8_CLASS: return static_cast<const int8_t*>(p)[i];
    case mxUINT8_CLASS: return static_cast<const uint8_t*>(p)[i];
    case mxINT16_CLASS: return static_cast<const int16_t*>(p)[i];
    case mxUINT16_CLASS: return static_cast<const uint16_t*>(p)[i];
    case mxINT32_CLASS: return static_cast<const int32_t*>(p)[i];
    case mxUINT32_CLASS: return static_cast<const uint32_t*>(p)[i];
    case mxINT64_CLASS: return static_cast<double>(static_cast<const int64_t*>(p)[i]);
    case mxUINT64_CLASS: return static_cast<double>(static_cast<const uint64_t*>(p)[i]);
    case mxCHAR_CLASS: return static_cast<const char16_t*>(p)[i];
    case mxLOGICAL_CLASS: return static_cast<const uint8_t*>(p)[i] ? 1.0 : 0.0;
    default: return 0.0;
  }
}

const char* className(mxClassID c) {
  switch (c) {
    case mxCELL_CLASS: return "cell";
    case mxSTRUCT_CLASS: return "struct";
    case mxLOGICAL_CLASS: return "logical";
    case mxCHAR_CLASS: return "char";
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    case mxFUNCTION_CLASS: return "function_handle";
    default: return "unknown";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes and shape

HOST_API size_t mxGetM(const mxArray* a) { return a->dims[0]; }
// Multiplies all dimensions after the first, so a 20 x 30 x 3 array has 90 columns.
HOST_API size_t mxGetN(const mxArray* a) {
  std::size_t n = 1;
  for (std::size_t i = 1; i < a->dims.size(); ++i) n *= a->dims[i];
  return n;
}
// Leaves the array two-dimensional: the columns are counted as mxGetN does before the old sizes
// are replaced, so 20 x 30 x 3 with m = 10 becomes 10 x 90. The data buffer is not resized.
HOST_API void mxSetM(mxArray* a, mwSize m) { a->dims = {m, mxGetN(a)}; }
HOST_API void mxSetN(mxArray* a, mwSize n) { a->dims = {a->dims[0], n}; }
HOST_API mwSize mxGetNumberOfDimensions(const mxArray* a) { return a->dims.size(); }
HOST_API const mwSize* mxGetDimensions(const mxArray* a) { return a->dims.data(); }
HOST_API size_t mxGetNumberOfElements(const mxArray* a) { return numel(a); }
HOST_API size_t mxGetElementSize(const mxArray* a) { return a->elemSize; }

// ---------------------------------------------------------------------------
// Data

HOST_API double* mxGetPr(const mxArray* a) { return static_cast<double*>(a->re); }
HOST_API double* mxGetPi(const mxArray* a) { return static_cast<double*>(a->im); }
HOST_API void* mxGetData(const mxArray* a) { return a->re; }
HOST_API void* mxGetImagData(const mxArray* a) { return a->im; }
HOST_API mxChar* mxGetChars(const mxArray* a) { return a->cls == mxCHAR_CLASS ? static_cast<mxChar*>(a->re) : nullptr; }
HOST_API mwIndex* mxGetIr(const mxArray* a) { return a->ir; }
HOST_API mwIndex* mxGetJc(const mxArray* a) { return a->jc; }

// Replaces the real data and frees the old buffer, so pointers obtained earlier from mxGetPr or
// mxGetData are dead afterwards.
HOST_API void mxSetData(mxArray* a, void* data) {
  // The array takes over an mxMalloc block: it no longer belongs to the call.
  std::size_t bytes = 0;
  // The recorded size moves with the block, so that destroy later takes the same number of bytes
  // off g_liveBytes. Removing the entry matters too: if it stayed, the end of the call would free
  // memory the array now owns. A pointer that is not in the table, such as null, counts as 0
  // bytes.
  if (g_call) {
    auto it = g_call->blocks.find(data);
    if (it != g_call->blocks.end()) {
      bytes = it->second;
      g_call->blocks.erase(it);
    }
  } else {
    auto it = g_freeBlocks.find(data);
    if (it != g_freeBlocks.end()) {
      bytes = it->second;
      g_freeBlocks.erase(it);
    }
  }
  rawFree(a->re, a->dataBytes);
  a->re = data;
  a->dataBytes = bytes;
}
HOST_API void mxSetPr(mxArray* a, double* data) { mxSetData(a, data); }

HOST_API bool utIsInterruptPending(void) {
  const std::size_t k = g_polls.fetch_add(1, std::memory_order_relaxed);
  const long long at = g_interruptAt.load(std::memory_order_relaxed);
  // k is the number of polls before this one. With g_interruptAt at 2, the first two polls (k = 0
  // and 1) answer false and the third and later ones true. The sign test must come first, since -1
  // cast to size_t would be a huge number.
  return at >= 0 && k >= static_cast<std::size_t>(at);
}

HOST_API double mxGetScalar(const mxArray* a) {
  if (a->cls == mxCELL_CLASS || a->cls == mxSTRUCT_CLASS) return 0.0;
  if (a->sparse) return a->jc && a->jc[a->dims[1]] > 0 && a->ir[0] == 0 ? static_cast<double*>(a->re)[0] : 0.0;
  if (numel(a) == 0) return 0.0;
  return elementAsDouble(a, 0);
}

// Copies at most buflen - 1 characters and always terminates a usable buffer. Returns 0 when the
// whole text fitted and 1 otherwise: "abcd" with buflen 3 leaves "ab" and returns 1. Only the low
// byte of each 16-bit character is kept.
HOST_API int mxGetString(const mxArray* a, char* buf, mwSize buflen) {
  if (!buf || buflen == 0) return 1;
  if (a->cls != mxCHAR_CLASS) {
    buf[0] = '\0';
    return 1;
  }
  const std::size_t n = numel(a);
  const auto* c = static_cast<const char16_t*>(a->re);
  const std::size_t k = std::min<std::size_t>(n, buflen - 1);
  for (std::size_t i = 0; i < k; ++i) buf[i] = static_cast<char>(c[i] & 0xFF);
  buf[k] = '\0';
  return k == n ? 0 : 1;
}

// The string is an mxMalloc block, so during a call it is released with the call if the module
// does not free it. A non-char array gives null.
HOST_API char* mxArrayToString(const mxArray* a) {
  if (a->cls != mxCHAR_CLASS) return nullptr;
  const std::size_t n = numel(a);
  char* s = static_cast<char*>(mxMalloc(n + 1));
  mxGetString(a, s, n + 1);
  return s;
}

// ---------------------------------------------------------------------------
// Class and kind

HOST_API mxClassID mxGetClassID(const mxArray* a) { return a->cls; }
HOST_API const char* mxGetClassName(const mxArray* a) { return className(a->cls); }
HOST_API bool mxIsClass(const mxArray* a, const char* name) { return std::strcmp(className(a->cls), name) == 0; }
HOST_API bool mxIsDouble(const mxArray* a) { return a->cls == mxDOUBLE_CLASS; }
HOST_API bool mxIsSingle(const mxArray* a) { return a->cls == mxSINGLE_CLASS; }
HOST_API bool mxIsInt8(const mxArray* a) { return a->cls == mxINT8_CLASS; }
HOST_API bool mxIsUint8(const mxArray* a) { return a->cls == mxUINT8_CLASS; }
HOST_API bool mxIsInt16(const mxArray* a) { return a->cls == mxINT16_CLASS; }
HOST_API bool mxIsUint16(const mxArray* a) { return a->cls == mxUINT16_CLASS; }
HOST_API bool mxIsInt32(const mxArray* a) { return a->cls == mxINT32_CLASS; }
HOST_API bool mxIsUint32(const mxArray* a) { return a->cls == mxUINT32_CLASS; }
HOST_API bool mxIsInt64(const mxArray* a) { return a->cls == mxINT64_CLASS; }
HOST_API bool mxIsUint64(const mxArray* a) { return a->cls == mxUINT64_CLASS; }
HOST_API bool mxIsChar(const mxArray* a) { return a->cls == mxCHAR_CLASS; }
HOST_API bool mxIsLogical(const mxArray* a) { return a->cls == mxLOGICAL_CLASS; }
// Depends on the order of mxClassID: the numeric classes run without a gap from double to uint64,
// and logical and char come before them.
HOST_API bool mxIsNumeric(const mxArray* a) { return a->cls >= mxDOUBLE_CLASS && a->cls <= mxUINT64_CLASS; }
HOST_API bool mxIsComplex(const mxArray* a) { return a->complex; }
HOST_API bool mxIsSparse(const mxArray* a) { return a->sparse; }
HOST_API bool mxIsEmpty(const mxArray* a) { return numel(a) == 0; }
HOST_API bool mxIsStruct(const mxArray* a) { return a->cls == mxSTRUCT_CLASS; }
HOST_API bool mxIsCell(const mxArray* a) { return a->cls == mxCELL_CLASS; }

// ---------------------------------------------------------------------------
// Creation

HOST_API mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID cls, mxComplexity c) {
  // Cell and struct have a nonzero element size, so they need their own test; their members would
  // otherwise never be sized. Logical and char pass.
  if (classSize(cls) == 0 || cls == mxCELL_CLASS || cls == mxSTRUCT_CLASS)
    raise("mxCreateNumericArray: not a numeric class");
  return newArray(cls, std::vector<mwSize>(dims, dims + ndim), c == mxCOMPLEX);
}
HOST_API mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity c) {
  const mwSize d[2] = {m, n};
  return mxCreateNumericArray(2, d, cls, c);
}
HOST_API mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c) {
  return mxCreateNumericMatrix(m, n, mxDOUBLE_CLASS, c);
}
HOST_API mxArray* mxCreateDoubleScalar(double v) {
  mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
  *mxGetPr(a) = v;
  return a;
}
HOST_API mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n) { return newArray(mxLOGICAL_CLASS, {m, n}, false); }
HOST_API mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims) {
  return newArray(mxCHAR_CLASS, std::vector<mwSize>(dims, dims + ndim), false);
}
HOST_API mxArray* mxCreateString(const char* s) {
  const std::size_t n = std::strlen(s);
  // An empty string becomes a 0 x 0 array, any other a 1 x n row.
  mxArray* a = newArray(mxCHAR_CLASS, {n ? 1u : 0u, n}, false);
  auto* c = static_cast<char16_t*>(a->re);
  // The cast through unsigned char prevents sign extension: the byte 0xE9 becomes 0x00E9 rather
  // than 0xFFE9 where char is signed.
  for (std::size_t i = 0; i < n; ++i) c[i] = static_cast<unsigned char>(s[i]);
  return a;
}
HOST_API mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity c) {
  // Starts from an empty array so that newArray does not allocate the full matrix: 100000 x 100000
  // doubles would take 80 GB although few may be stored.
  auto* a = newArray(mxDOUBLE_CLASS, {0, 0}, false);
  rawFree(a->re, a->dataBytes);
  a->dims = {m, n};
  a->sparse = true;
  // Room for at least one entry is kept, even when none is asked for.
  a->nzmax = nzmax ? nzmax : 1;
  a->dataBytes = a->nzmax * sizeof(double);
  a->re = rawAlloc(a->dataBytes, true);
  if (c == mxCOMPLEX) {
    a->complex = true;
    a->im = rawAlloc(a->dataBytes, true);
  }
  a->ir = static_cast<mwIndex*>(rawAlloc(a->nzmax * sizeof(mwIndex), true));
  // One entry per column plus a final one that holds the number of stored values; all zeros
  // describes a matrix with nothing stored.
  a->jc = static_cast<mwIndex*>(rawAlloc((n + 1) * sizeof(mwIndex), true));
  return a;
}
HOST_API mxArray* mxCreateCellMatrix(mwSize m, mwSize n) {
  mxArray* a = newArray(mxCELL_CLASS, {m, n}, false);
  // A null member is a cell that was never set, and mxGetCell returns it as null.
  a->members.assign(numel(a), nullptr);
  return a;
}
HOST_API mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** names) {
  mxArray* a = newArray(mxSTRUCT_CLASS, {m, n}, false);
  for (int k = 0; k < nfields; ++k) a->fieldNames.emplace_back(names[k]);
  a->members.assign(numel(a) * static_cast<std::size_t>(nfields), nullptr);
  return a;
}

// Makes a deep copy: data, field names and, by recursion, all members. Null members stay null.
HOST_API mxArray* mxDuplicateArray(const mxArray* a) {
  mxArray* d;
  if (a->sparse) {
    d = mxCreateSparse(a->dims[0], a->dims[1], a->nzmax, a->complex ? mxCOMPLEX : mxREAL);
    std::memcpy(d->ir, a->ir, a->nzmax * sizeof(mwIndex));
    std::memcpy(d->jc, a->jc, (a->dims[1] + 1) * sizeof(mwIndex));
  } else {
    d = newArray(a->cls, a->dims, a->complex);
  }
  // Takes the smaller size because dataBytes can differ from what the shape implies once mxSetData
  // or mxSetM has been used on the source.
  if (a->re && a->dataBytes) std::memcpy(d->re, a->re, std::min(a->dataBytes, d->dataBytes));
  if (a->im && a->dataBytes) std::memcpy(d->im, a->im, std::min(a->dataBytes, d->dataBytes));
  d->fieldNames = a->fieldNames;
  d->members.assign(a->members.size(), nullptr);
  for (std::size_t i = 0; i < a->members.size(); ++i) {
    if (a->members[i]) {
      d->members[i] = mxDuplicateArray(a->members[i]);
      // The copied member was registered as a temporary of the call; now that d owns it, it must
      // leave that list or it would be freed twice.
      adopt(d->members[i]);
    }
  }
  return d;
}

HOST_API void mxDestroyArray(mxArray* a) {
  if (!a) return;
  if (g_call) g_call->temporaries.erase(a);
  destroy(a);
}

// ---------------------------------------------------------------------------
// Cells and structs

HOST_API void mxSetCell(mxArray* cell, mwIndex i, mxArray* value) {
  // The bounds are checked before anything is destroyed, so a refused call leaves the cell as it
  // was. On success the old member is freed, the cell owns value, and a null value empties the
  // slot.
  if (cell->cls != mxCELL_CLASS || i >= cell->members.size()) raise("mxSetCell: index out of range");
  destroy(cell->members[i]);
  cell->members[i] = value;
  adopt(value);
}
HOST_API mxArray* mxGetCell(const mxArray* cell, mwIndex i) {
  return cell->cls == mxCELL_CLASS && i < cell->members.size() ? cell->members[i] : nullptr;
}
HOST_API int mxGetNumberOfFields(const mxArray* s) { return static_cast<int>(s->fieldNames.size()); }
HOST_API const char* mxGetFieldNameByNumber(const mxArray* s, int k) {
  return k >= 0 && static_cast<std::size_t>(k) < s->fieldNames.size() ? s->fieldNames[k].c_str() : nullptr;
}
HOST_API int mxGetFieldNumber(const mxArray* s, const char* name) {
  for (std::size_t k = 0; k < s->fieldNames.size(); ++k)
    if (s->fieldNames[k] == name) return static_cast<int>(k);
  return -1;
}
HOST_API void mxSetFieldByNumber(mxArray* s, mwIndex i, int k, mxArray* value) {
  const std::size_t nf = s->fieldNames.size();
  if (s->cls != mxSTRUCT_CLASS || k < 0 || static_cast<std::size_t>(k) >= nf || i >= numel(s))
    raise("mxSetFieldByNumber: index out of range");
  // Fields of one element lie together: with 3 fields, field 1 of element 2 is member 2 * 3 + 1 =
  // 7.
  mxArray*& slot = s->members[i * nf + static_cast<std::size_t>(k)];
  destroy(slot);
  slot = value;
  adopt(value);
}
HOST_API mxArray* mxGetFieldByNumber(const mxArray* s, mwIndex i, int k) {
  const std::size_t nf = s->fieldNames.size();
  if (s->cls != mxSTRUCT_CLASS || k < 0 || static_cast<std::size_t>(k) >= nf || i >= numel(s)) return nullptr;
  return s->members[i * nf + static_cast<std::size_t>(k)];
}
HOST_API mxArray* mxGetField(const mxArray* s, mwIndex i, const char* name) {
  const int k = mxGetFieldNumber(s, name);
  // An unknown field name gives null, not an error, so callers can use this to test for optional
  // fields.
  return k < 0 ? nullptr : mxGetFieldByNumber(s, i, k);
}

// ---------------------------------------------------------------------------
// Host memory

HOST_API void* mxMalloc(size_t n) {
  // The size is recorded under the pointer because mxFree receives no size and the byte count must
  // be reduced by the same amount.
  void* p = rawAlloc(n, false);
  (g_call ? g_call->blocks : g_freeBlocks)[p] = n;
  return p;
}
HOST_API void* mxCalloc(size_t n, size_t size) {
  // The product is tested before it is formed; a wrapped product would return a block far smaller
  // than asked for.
  if (size && n > SIZE_MAX / size) {
    if (g_call) raise("Out of memory. The host could not allocate the requested block.");
    throw std::bad_alloc();
  }
  void* p = rawAlloc(n * size, true);
  (g_call ? g_call->blocks : g_freeBlocks)[p] = n * size;
  return p;
}
HOST_API void mxFree(void* p) {
  if (!p) return;
  // The call's own table is searched first, then the blocks made outside any call, which a module
  // may also be given to free. A pointer found in neither is ignored.
  for (auto* table : {g_call ? &g_call->blocks : nullptr, &g_freeBlocks}) {
    if (!table) continue;
    auto it = table->find(p);
    if (it != table->end()) {
      rawFree(p, it->second);
      table->erase(it);
      return;
    }
  }
}
// Always moves the data to a new block, even when shrinking, so both blocks count towards the
// memory limit and the peak for a moment. A null p acts as mxMalloc.
HOST_API void* mxRealloc(void* p, size_t n) {
  if (!p) return mxMalloc(n);
  std::size_t old = 0;
  for (auto* table : {g_call ? &g_call->blocks : nullptr, &g_freeBlocks}) {
    if (table && table->count(p)) old = table->at(p);
  }
  void* q = mxMalloc(n);
  std::memcpy(q, p, std::min(old, n));
  mxFree(p);
  return q;
}

// ---------------------------------------------------------------------------
// The call

HOST_API void mexErrMsgTxt(const char* message) { raise(message); }
// As the real hosts do: the message is fmt formatted printf-style with the
// arguments, the identifier is recorded beside it, and the call ends.
HOST_API void mexErrMsgIdAndTxt(const char* id, const char* fmt, ...) {
  // The message is formatted in an inner block so that va_end has run before raise leaves the
  // function by an exception.
  std::string s;
  {
    va_list ap;
    va_start(ap, fmt);
    s = vformat(fmt, ap);
    va_end(ap);
  }
  // raise does not return: the message is copied into the call before s
  // would be destroyed by the unwinding.
  raise(s.c_str(), id);
}
HOST_API void mexWarnMsgTxt(const char* message) {
  if (g_call) {
    g_call->warnings.emplace_back(message);
    // Adds an empty identifier to keep the two lists the same length.
    g_call->warningIds.emplace_back();
  }
}
HOST_API void mexWarnMsgIdAndTxt(const char* id, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string s = vformat(fmt, ap);
  va_end(ap);
  if (g_call) {
    g_call->warnings.push_back(s);
    g_call->warningIds.emplace_back(id ? id : "");
  }
}
HOST_API int mexPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string s = vformat(fmt, ap);
  va_end(ap);
  if (g_call) g_call->console += s;
  return static_cast<int>(s.size());
}
HOST_API void mexLock(void) {
  // Does nothing when no call is running, because there is then no module to attribute the lock
  // to.
  if (g_call && g_call->lockFlag) *g_call->lockFlag = true;
}
HOST_API void mexUnlock(void) {
  if (g_call && g_call->lockFlag) *g_call->lockFlag = false;
}
HOST_API bool mexIsLocked(void) { return g_call && g_call->lockFlag && *g_call->lockFlag; }

// ---------------------------------------------------------------------------
// The C++ side: building arrays, loading and calling modules

namespace winnow::testhost {

namespace {
// Takes a new array out of the running call, if there is one, so that the end of the call does not
// destroy it while the returned Array still refers to it.
Array adoptNew(mxArray* a) {
  if (g_call) g_call->temporaries.erase(a);
  return Array(a);
}
}  // namespace

Array makeNumeric(mxClassID cls, const std::vector<std::size_t>& dims) {
  return adoptNew(mxCreateNumericArray(dims.size(), dims.data(), cls, mxREAL));
}

Array makeDouble(std::size_t m, std::size_t n, const std::vector<double>& data) {
  return makeTyped<double>(mxDOUBLE_CLASS, m, n, data);
}

Array makeScalar(double v) { return adoptNew(mxCreateDoubleScalar(v)); }
Array makeEmpty() { return makeDouble(0, 0); }

Array makeComplex(std::size_t m, std::size_t n, const std::vector<double>& re, const std::vector<double>& im) {
  Array a = adoptNew(mxCreateDoubleMatrix(m, n, mxCOMPLEX));
  // Copies as many values as both sides hold; surplus values are ignored and missing ones stay
  // zero from the allocation.
  if (!re.empty()) std::memcpy(mxGetPr(a.get()), re.data(), std::min(re.size(), m * n) * sizeof(double));
  if (!im.empty()) std::memcpy(mxGetPi(a.get()), im.data(), std::min(im.size(), m * n) * sizeof(double));
  return a;
}

Array makeSparse(std::size_t m, std::size_t n) { return adoptNew(mxCreateSparse(m, n, 1, mxREAL)); }

Array makeString(std::string_view s, bool column) {
  // Empty text gives 0 x 0 in either orientation; "abc" gives 1 x 3 as a row and 3 x 1 as a
  // column.
  const mwSize d[2] = {column ? s.size() : (s.empty() ? 0 : 1), column ? (s.empty() ? 0 : 1) : s.size()};
  Array a = adoptNew(mxCreateCharArray(2, d));
  auto* c = mxGetChars(a.get());
  for (std::size_t i = 0; i < s.size(); ++i) c[i] = static_cast<unsigned char>(s[i]);
  return a;
}

std::vector<std::size_t> dimsOf(const mxArray* a) { return a->dims; }
std::string classOf(const mxArray* a) { return className(a->cls); }
std::string stringOf(const mxArray* a) {
  std::string s(numel(a), '\0');
  if (a->cls != mxCHAR_CLASS) return {};
  const auto* c = static_cast<const char16_t*>(a->re);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(c[i] & 0xFF);
  return s;
}

// Counts are totals of the moment, so a leak test compares the figures before and after the work,
// with all results released.
Stats stats() {
  std::size_t blocks = g_freeBlocks.size() + (g_call ? g_call->blocks.size() : 0);
  return Stats{g_liveArrays, blocks, g_liveBytes};
}

void setMemoryLimit(std::size_t bytes) { g_limit = bytes; }

// Must be set anew before each call: Module::call resets the interrupt when it ends. The poll
// counter is left alone there, so interruptPolls can still be read after the call.
void interruptAfterPolls(long long polls) {
  g_polls = 0;
  g_interruptAt = polls;
}
std::size_t interruptPolls() { return g_polls; }

namespace {

// The platform's loader of module files: dlopen on Linux, LoadLibrary on
// Windows (where the files end in .mexw64 or .mexw32).
#if defined(_WIN32)
const char* const kModuleSuffix = sizeof(void*) == 8 ? ".mexw64" : ".mexw32";
void* openModule(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }
void* symbolIn(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeModule(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
std::string loadError() { return "error " + std::to_string(GetLastError()); }
#else
const char* const kModuleSuffix = ".mexa64";
// RTLD_NOW resolves every function at load time, so a module that needs a missing host function
// fails here and not in the middle of a call. RTLD_LOCAL keeps the symbols of one module from
// serving another, as they all define mexFunction.
void* openModule(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* symbolIn(void* handle, const char* name) { return dlsym(handle, name); }
void closeModule(void* handle) { dlclose(handle); }
std::string loadError() { return dlerror(); }
#endif

}  // namespace

// An explicit dir wins over the WINNOW_MODULE_DIR variable, and the current folder is the last
// resort.
Module::Module(const std::string& name, const std::string& dir) {
  std::string d = dir;
  if (d.empty()) {
    const char* env = std::getenv("WINNOW_MODULE_DIR");
    d = env ? env : ".";
  }
  path_ = d + "/" + name + kModuleSuffix;
  handle_ = openModule(path_);
  if (!handle_) throw std::runtime_error("cannot load " + path_ + ": " + loadError());
  entry_ = symbolIn(handle_, "mexFunction");
  if (!entry_) throw std::runtime_error(path_ + " has no mexFunction");
}

Module::~Module() {
  // A locked module stays loaded, so its code and static data survive this object. The lock is
  // kept under the path, so a later Module for the same path finds it still locked.
  if (handle_ && !locked()) closeModule(handle_);
}

void* Module::symbol(const char* name) const { return symbolIn(handle_, name); }
bool Module::locked() const {
  auto it = g_locks.find(path_);
  return it != g_locks.end() && it->second;
}

CallResult Module::call(int nlhs, const std::vector<const mxArray*>& inputs) {
  // There is one g_call; a nested call would replace the outer context and lose track of its
  // arrays.
  if (g_call) throw std::logic_error("Module::call: calls do not nest");
  using Entry = void (*)(int, mxArray**, int, const mxArray**);
  auto entry = reinterpret_cast<Entry>(entry_);

  // Snapshot the inputs' data to detect a module writing into them.
  std::vector<std::vector<unsigned char>> before;
  // Copies the re buffer of each input; im and the members of cells and structs are not part of
  // the comparison at the end.
  for (const mxArray* a : inputs) {
    const auto* p = static_cast<const unsigned char*>(a->re);
    before.emplace_back(p, p + a->dataBytes);
  }

  CallContext ctx;
  // The pointer stays valid while other modules add entries, because std::map does not move its
  // elements.
  ctx.lockFlag = &g_locks[path_];
  // At least one slot, since by MEX convention a module may set plhs[0] even when nlhs is 0.
  std::vector<mxArray*> plhs(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);
  std::vector<const mxArray*> prhs = inputs;
  CallResult r;
  const std::size_t peakBefore = g_peakBytes;
  const std::size_t liveBefore = g_liveBytes;
  // Starting the peak at the current level makes it measure this call alone. With 1000 bytes live,
  // an older peak of 5000 and a top of 3000 during the call, peakBytes is 2000 and the overall
  // peak goes back to 5000.
  g_peakBytes = g_liveBytes;

  bool unwound = false;
  g_call = &ctx;
  try {
    entry(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
  } catch (const HostError&) {
    unwound = true;  // the error ended the call at its boundary, as it should
  } catch (...) {
    // Anything but HostError counts as a module fault, since a module has to turn its own
    // exceptions into mexErrMsgTxt before it returns.
    r.exceptionEscaped = true;
  }
  g_call = nullptr;
  g_interruptAt = -1;  // the host has taken the interrupt with the call

  r.peakBytes = g_peakBytes - liveBefore;
  g_peakBytes = std::max(peakBefore, g_peakBytes);
  r.failed = ctx.errorRaised || r.exceptionEscaped;
  // An error was raised but HostError never arrived here, so the module caught it and then
  // returned or threw something else.
  r.carriedOnAfterError = ctx.errorRaised && !unwound;
  r.error = ctx.error;
  r.errorId = ctx.errorId;
  r.warnings = std::move(ctx.warnings);
  r.warningIds = std::move(ctx.warningIds);
  r.console = std::move(ctx.console);
  if (ctx.errorRaised) {
    // An error discards every array of the call, outputs included; if the
    // module got control back after the error, that is its fault.
    for (mxArray*& a : plhs) a = nullptr;
  }
  for (std::size_t i = 0; i < plhs.size(); ++i) {
    // Erasing succeeds only for an array that this call created and still owns. An input returned
    // as output, an array already placed in a container, or the same array in a second slot
    // therefore yields a null output and not a second owner. This must run before the temporaries
    // are destroyed.
    if (plhs[i] && ctx.temporaries.erase(plhs[i]))
      r.outputs.emplace_back(plhs[i]);
    else
      r.outputs.emplace_back(nullptr);
  }
  // Only what nobody took over is left here: outputs, adopted members, destroyed arrays and blocks
  // given to mxSetData have already been removed.
  for (mxArray* a : ctx.temporaries) destroy(a);
  for (auto& [p, bytes] : ctx.blocks) rawFree(p, bytes);

  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto* p = static_cast<const unsigned char*>(inputs[i]->re);
    // The sizes are compared first, as mxSetData may have replaced the buffer by a shorter one
    // that memcmp would read past.
    if (before[i].size() != inputs[i]->dataBytes ||
        (!before[i].empty() && std::memcmp(before[i].data(), p, before[i].size()) != 0))
      r.inputsModified = true;
  }
  return r;
}

// ---- checking that a module behaved ----------------------------------------

namespace {
// Default handler for programs that install none: a misbehaving module stops the program at once.
void abortOnFault(const std::string& fault) {
  std::fprintf(stderr, "module fault: %s\n", fault.c_str());
  std::abort();
}
FaultHandler g_faultHandler = abortOnFault;
}  // namespace

// Lists the rules the module broke, joined by "; ", or returns an empty string if it broke none.
// An error raised properly with a message is not a fault.
std::string moduleFault(const CallResult& r) {
  std::string f;
  const auto add = [&f](const char* what) { f += f.empty() ? what : std::string("; ") + what; };
  if (r.exceptionEscaped) add("a C++ exception left mexFunction");
  if (r.carriedOnAfterError) add("the module went on after mexErrMsgTxt");
  if (r.inputsModified) add("the module wrote into an input");
  // An escaped exception is left out because it records no message and is already reported above.
  if (r.failed && !r.exceptionEscaped && r.error.empty()) add("the call failed without a message");
  if (!f.empty() && r.failed) f += " (error: '" + r.error + "')";
  return f;
}

// An empty handler restores the default, so g_faultHandler can always be called.
void setFaultHandler(FaultHandler handler) { g_faultHandler = handler ? handler : abortOnFault; }

// Runs the module and passes any fault to the handler. If the handler returns, as one that only
// records a test failure does, the caller still gets the result.
CallResult checkedCall(Module& mod, int nlhs, const std::vector<const mxArray*>& inputs) {
  CallResult r = mod.call(nlhs, inputs);
  const std::string fault = moduleFault(r);
  if (!fault.empty()) g_faultHandler(mod.path() + ": " + fault);
  return r;
}

// Returns an empty string when the outcome is as expected, otherwise a description of the
// difference. A null c.error means the call should succeed; if not null, identifier and message
// must both match exactly.
std::string checkOutcome(Module& mod, const CheckCase& c) {
  const CallResult r = checkedCall(mod, c.nlhs, c.inputs);
  const std::string got = "[" + r.errorId + "] '" + r.error + "'";
  if (c.error == nullptr) return r.failed ? c.what + ": failed with " + got + ", expected success" : "";
  const std::string want = "[" + c.id + "] '" + c.error + "'";
  if (!r.failed) return c.what + ": succeeded, expected " + want;
  if (got != want) return c.what + ": failed with " + got + ", expected " + want;
  return "";
}

}  // namespace winnow::testhost
