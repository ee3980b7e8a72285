// What every module gateway shares, on either host (our own layer or Octave):
// the error pattern and the argument-reading helpers.
//
// Error pattern: module code never calls mexErrMsgTxt itself. It throws
// winnow::Error with the exact message; runGateway catches it once every C++
// object of the call has been destroyed and only then hands the message to
// the host, which ends the call. Whether the host unwinds by exception (Octave)
// or by a jump, nothing of ours is left alive to leak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "mex.h"
#include "winnow/core.h"
#if defined(WINNOW_OCTAVE_HOST)
#include "quit.h"  // octave::execution_exception, by which Octave's host ends a call
#define WINNOW_HOST_ERROR_TYPE octave::execution_exception
#elif defined(WINNOW_MATLAB_HOST)
// MATLAB does not publish the type by which it ends a call: runGateway lets
// every exception pass that is not a standard C++ one.
#else
#include "winnow_host_error.h"
#define WINNOW_HOST_ERROR_TYPE winnow::host::HostError
#endif

#if defined(_WIN32)
#define WINNOW_EXPORT extern "C" __declspec(dllexport)
#elif defined(__GNUC__)
#define WINNOW_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define WINNOW_EXPORT extern "C"
#endif

namespace winnow {

namespace detail {
// The message outlives the unwinding of the call; a static buffer needs no
// allocation that could itself fail or leak if the host jumps out.
inline char* errorBuffer() {
  static char buffer[1024];
  return buffer;
}
inline void storeMessage(const char* text) {
  char* b = errorBuffer();
  std::strncpy(b, text, 1023);
  b[1023] = '\0';
}
}  // namespace detail

// Runs body(); a winnow::Error, an allocation failure or any other C++
// exception becomes the host error after body's objects are gone. An error
// the host itself raised inside body (an array it could not create) goes on
// unchanged: it already carries the host's message and ends the call.
template <class Body>
void runGateway(Body&& body) {
  bool failed = true;
  try {
    body();
    failed = false;
  } catch (const Error& e) {
    detail::storeMessage(e.what());
  } catch (const std::bad_alloc&) {
    detail::storeMessage("Out of memory");
#if defined(WINNOW_HOST_ERROR_TYPE)
  } catch (const WINNOW_HOST_ERROR_TYPE&) {
    throw;
#endif
  } catch (const std::exception& e) {
    detail::storeMessage((std::string("Internal error: ") + e.what()).c_str());
  } catch (...) {
#if defined(WINNOW_MATLAB_HOST)
    throw;
#else
    detail::storeMessage("Internal error");
#endif
  }
  if (failed) mexErrMsgTxt(detail::errorBuffer());
}

// ---- class and kind tests -------------------------------------------------

inline bool isRealDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }
inline bool isRealFullNumeric(const mxArray* a) { return mxIsNumeric(a) && !mxIsComplex(a) && !mxIsSparse(a); }
inline std::size_t elementCount(const mxArray* a) { return mxGetNumberOfElements(a); }

// ---- reading data ---------------------------------------------------------

template <class T>
const T* dataAs(const mxArray* a) {
  return static_cast<const T*>(mxGetData(a));
}

// Character i of a char array as a code unit, whatever the host's character
// width (16-bit here and in the original host, 8-bit in Octave).
inline char32_t charAt(const mxArray* a, std::size_t i) {
  using Unit = std::make_unsigned_t<mxChar>;
  return static_cast<Unit>(mxGetChars(a)[i]);
}

// The characters of a char array, each code unit cut to 8 bits.
inline std::string readChars(const mxArray* a) {
  const std::size_t n = mxGetNumberOfElements(a);
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(charAt(a, i) & 0xFF);
  return s;
}

// First element as a double (0 for an empty array, where the host's value is unspecified).
inline double scalarOf(const mxArray* a) { return mxIsEmpty(a) ? 0.0 : mxGetScalar(a); }

// ---- outputs --------------------------------------------------------------

template <class T>
T* mutableDataAs(mxArray* a) {
  return static_cast<T*>(mxGetData(a));
}

}  // namespace winnow
