// SPDX-License-Identifier: BSD-3-Clause
// Wall-clock time stamps of the timing probes.
//
// A stamp reads the time of day with millisecond resolution, writes the line
// "time <seconds> msecs <milliseconds>\n" to the process's standard error and
// yields seconds*1000 + milliseconds as a 32-bit value that wraps around.
// Elapsed time is the wrapped difference of two stamps, so a run that spans
// a wrap still measures correctly.
#pragma once

#include <cstdint>
#include <string>

namespace winnow::probes {

struct WallTime {
  std::int64_t seconds;  // since 1970
  std::int32_t millis;   // 0..999
};

// Where stamps read the time; tests pass a fixed clock.
using Clock = WallTime (*)();

WallTime wallClock();

// seconds*1000 + millis, wrapped to 32 bits (computed in unsigned arithmetic,
// so the wrap is well defined).
std::int32_t stampValue(WallTime t);

// (second - first) wrapped to 32 bits, times 0.001.
double elapsedSeconds(std::int32_t first, std::int32_t second);

// The standard-error line of a stamp, "time %d msecs %d\n".
std::string stampLine(WallTime t);

// Reads the clock, writes the stamp line to standard error, returns its value.
std::int32_t writeStamp(Clock clock);

}  // namespace winnow::probes
