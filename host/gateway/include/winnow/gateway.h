// SPDX-License-Identifier: BSD-3-Clause
// What every module gateway shares, on either host (our own layer or Octave):
// the error pattern and the argument-reading helpers.
//
// Error pattern: module code never calls mexErrMsgTxt itself. It throws
// winnow::Error with the exact message and a short name; runGateway catches
// it once every C++ object of the call has been destroyed and only then hands
// the message to the host, with the identifier winnow:<module>:<name>, which
// ends the call. Whether the host unwinds by exception (Octave) or by a jump,
// nothing of ours is left alive to leak.
//
// The module is the one being built: WINNOW_MODULE_NAME, a bare name such as
// areawinnow that the build sets for each module target (winnow_add_module,
// winnow_build.m), so that modules built from the same sources (volwinnow
// and volwinnow32) each give their own identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "mex.h"
#include "winnow/core.h"
#if defined(WINNOW_OCTAVE_HOST)
#include "quit.h"  // octave::execution_exception, by which Octave's host ends a call
#define WINNOW_HOST_ERROR_TYPE octave::execution_exception
// Octave's own warning with an identifier (error.h, which cannot be
// included beside mex.h): its text is shown as given.
void warning_with_id(const char* id, const char* fmt, ...);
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

#if !defined(WINNOW_MODULE_NAME)
#error "WINNOW_MODULE_NAME must name the module being built (winnow_add_module sets it)"
#endif
#define WINNOW_STRINGIZE_(x) #x
#define WINNOW_STRINGIZE(x) WINNOW_STRINGIZE_(x)

namespace winnow {

// The name of the module being built, as its identifiers carry it.
inline constexpr const char kModuleName[] = WINNOW_STRINGIZE(WINNOW_MODULE_NAME);

namespace detail {
// The message and the identifier outlive the unwinding of the call; static
// buffers need no allocation that could itself fail or leak if the host
// jumps out.
inline char* errorBuffer() {
  static char buffer[1024];
  return buffer;
}
inline char* idBuffer() {
  static char buffer[256];
  return buffer;
}
// winnow:<module>:<name> into buffer (of size n).
inline void composeId(char* buffer, std::size_t n, const char* name) {
  std::snprintf(buffer, n, "winnow:%s:%s", kModuleName, name);
}
inline void storeError(const char* name, const char* text) {
  composeId(idBuffer(), 256, name);
  char* b = errorBuffer();
  std::strncpy(b, text, 1023);
  b[1023] = '\0';
}
}  // namespace detail

// Runs body(); a winnow::Error, an allocation failure or any other C++
// exception becomes the host error after body's objects are gone, with the
// identifier winnow:<module>:<name> (outOfMemory and internalError for the
// last two). An error the host itself raised inside body (an array it could
// not create) goes on unchanged: it already carries the host's message and
// ends the call.
template <class Body>
void runGateway(Body&& body) {
  bool failed = true, interrupted = false;
  try {
    body();
    failed = false;
  } catch (const Interrupted&) {
    interrupted = true;
    detail::storeError("interrupted", "Interrupted");
  } catch (const Error& e) {
    detail::storeError(*e.name() ? e.name() : "internalError", e.what());
  } catch (const std::bad_alloc&) {
    detail::storeError("outOfMemory", "Out of memory");
#if defined(WINNOW_HOST_ERROR_TYPE)
  } catch (const WINNOW_HOST_ERROR_TYPE&) {
    throw;
#endif
  } catch (const std::exception& e) {
    detail::storeError("internalError", (std::string("Internal error: ") + e.what()).c_str());
  } catch (...) {
#if defined(WINNOW_MATLAB_HOST)
    throw;
#else
    detail::storeError("internalError", "Internal error");
#endif
  }
  if (!failed) return;
#if defined(WINNOW_OCTAVE_HOST)
  // Octave ends the call as its own functions do on Ctrl-C (its interrupt
  // exception, back to the prompt); the error below is for the case that
  // the interrupt was taken back in the meantime.
  if (interrupted) octave_quit();
#else
  (void)interrupted;
#endif
  // The message goes as an argument, never as the format (its % signs are
  // text). A final line break goes into the format instead, as Octave's own
  // mexErrMsgTxt passes it on, so that the message reads as before.
  char* message = detail::errorBuffer();
  const std::size_t n = std::strlen(message);
  if (n > 0 && message[n - 1] == '\n') {
    message[n - 1] = '\0';
    mexErrMsgIdAndTxt(detail::idBuffer(), "%s\n", message);
  }
  mexErrMsgIdAndTxt(detail::idBuffer(), "%s", message);
}

// Whether the user has asked to interrupt the call (Ctrl-C), as the host
// tells; for the cores' InterruptCheck, safe from any thread of the call.
// Octave counts an interrupt as pending from its signal handler on; our own
// host answers through utIsInterruptPending (the original host's library
// names its check so). MATLAB's own interface publishes none: there a call
// runs to its end.
inline bool interruptPending() {
#if defined(WINNOW_OCTAVE_HOST)
  return *static_cast<volatile sig_atomic_t*>(&octave_interrupt_state) > 0;
#elif defined(WINNOW_MATLAB_HOST)
  return false;
#else
  return utIsInterruptPending();
#endif
}

// A warning with the identifier winnow:<module>:<name>; the text is shown
// as mexWarnMsgTxt shows it (Octave's mexWarnMsgIdAndTxt would put the
// module's name before it), and the identifier lets users turn it off or
// catch it with lastwarn.
inline void warn(const char* name, const char* message) {
  char id[256];
  detail::composeId(id, sizeof id, name);
#if defined(WINNOW_OCTAVE_HOST)
  warning_with_id(id, "%s", message);
#else
  mexWarnMsgIdAndTxt(id, "%s", message);
#endif
}

// ---- class and kind tests -------------------------------------------------

inline bool isRealDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }
// Elements of an array: rows times columns, whatever its number of dimensions.
inline std::size_t elementCount(const mxArray* a) { return mxGetNumberOfElements(a); }
// Whether a holds values that mxGetScalar reads: a numeric, char or logical
// array. A cell, struct or function handle has none (Octave's mxGetScalar
// raises its own error without an identifier for them).
inline bool hasScalarValue(const mxArray* a) { return mxIsNumeric(a) || mxIsChar(a) || mxIsLogical(a); }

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
  const std::size_t n = elementCount(a);
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(charAt(a, i) & 0xFF);
  return s;
}

// First element as a double (0 for an empty array, where the host's value is unspecified).
inline double scalarOf(const mxArray* a) { return mxIsEmpty(a) ? 0.0 : mxGetScalar(a); }

// ---- outputs --------------------------------------------------------------

// Fails with outOfMemory ("Out of memory") unless a block of count elements
// of size bytes can be had now: the block is asked of the system and given
// back at once (without touching its pages). A module asks this before the
// host creates an array whose size it knows, since the host's own failure to
// allocate ends the call with an error without an identifier. What the host
// cannot give after a yes (memory taken by others in between) stays the
// host's error.
inline void requireMemory(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) fail("outOfMemory", "Out of memory");
  void* block = std::malloc(count * size > 0 ? count * size : 1);
  if (!block) fail("outOfMemory", "Out of memory");
  std::free(block);
}

// A real, zero-filled m x n double matrix from the host, once requireMemory
// has found room for it.
inline mxArray* createDoubleMatrix(std::size_t m, std::size_t n) {
  if (m != 0 && n > SIZE_MAX / m) fail("outOfMemory", "Out of memory");
  requireMemory(m * n, sizeof(double));
  return mxCreateDoubleMatrix(m, n, mxREAL);
}

template <class T>
T* mutableDataAs(mxArray* a) {
  return static_cast<T*>(mxGetData(a));
}

// The output arguments of a call by slot (1-based; slot 1 exists even when
// no output was requested). A step that names a slot an earlier step filled
// replaces its array: the old one is released before the new one is made,
// so that its memory counts for the new one.
class OutputSlots {
 public:
  OutputSlots(int nlhs, mxArray** plhs) : plhs_(plhs), filled_(static_cast<std::size_t>(nlhs > 1 ? nlhs : 1), false) {}

  // Empties the slot, then stores there the array make() creates.
  template <class Make>
  mxArray* fill(int slot, Make&& make) {
    const auto k = static_cast<std::size_t>(slot - 1);
    if (filled_[k]) {
      mxDestroyArray(plhs_[k]);
      plhs_[k] = nullptr;
      filled_[k] = false;
    }
    plhs_[k] = make();
    filled_[k] = true;
    return plhs_[k];
  }

 private:
  mxArray** plhs_;
  std::vector<bool> filled_;
};

}  // namespace winnow
