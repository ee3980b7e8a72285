// SPDX-License-Identifier: BSD-3-Clause
// Pieces shared by the module cores, which never see the host: the error
// type that carries a module's message to its gateway, and the checked
// conversion of caller numbers to integers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace winnow {

// A module error: the message is the exact text the user sees; the name
// (a string literal, one lowerCamelCase word such as "badConnectivity") says
// what went wrong. The gateway makes the name the error's identifier
// winnow:<module>:<name>, so the cores never need to know which module they
// are built into.
class Error : public std::runtime_error {
 public:
  Error(const char* name, const std::string& message) : std::runtime_error(message), name_(name ? name : "") {}
  const char* name() const noexcept { return name_; }

 private:
  const char* name_;
};

[[noreturn]] inline void fail(const char* name, const std::string& message) { throw Error(name, message); }

// Whether the user has asked to interrupt the call (Ctrl-C), as the host
// tells: the gateway hands this to cores whose calls can run long, which
// ask it now and then, from any thread of the call. Null where the host
// offers no such check.
using InterruptCheck = bool (*)();

// Thrown by a core that found an interrupt pending. The gateway ends the
// call the host's way once every object of the call is gone.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "Interrupted"; }
};

// Throws Interrupted when check says an interrupt is pending.
inline void pollInterrupt(InterruptCheck check) {
  if (check && check()) throw Interrupted();
}

// Truncates v toward zero when the result is a whole number in [lo, hi];
// gives nothing for NaN, infinities and values whose truncation lies outside.
// (A plain cast would be undefined behaviour for exactly those values.)
inline std::optional<std::int64_t> truncateIn(double v, std::int64_t lo, std::int64_t hi) {
  if (!(v > -9.3e18 && v < 9.3e18)) return std::nullopt;  // NaN, infinities, out of int64
  const double t = std::trunc(v);
  if (t < static_cast<double>(lo) || t > static_cast<double>(hi)) return std::nullopt;
  const auto r = static_cast<std::int64_t>(t);
  if (r < lo || r > hi) return std::nullopt;
  return r;
}

// truncateIn, failing with name and message when the value is not
// representable in [lo, hi].
inline std::int64_t truncateOrFail(double v, std::int64_t lo, std::int64_t hi, const char* name,
                                   const std::string& message) {
  const auto r = truncateIn(v, lo, hi);
  if (!r) fail(name, message);
  return *r;
}

// Truncation toward zero into a 32-bit integer for values whose range is
// already known to be sane, saturating instead of overflowing: NaN gives 0,
// values beyond the range give the nearest bound.
inline std::int32_t truncateSaturated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace winnow
