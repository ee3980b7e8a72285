// SPDX-License-Identifier: BSD-3-Clause
#include "winnow/probes/stamp.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace winnow::probes {

// Turns a clock reading into a stamp's text line and its 32-bit value. writeStamp takes one
// reading and feeds it to both stampLine and stampValue, so the printed time and the returned
// value agree. elapsedSeconds then works on two such values alone, and nothing is kept between
// calls.
WallTime wallClock() {
  using namespace std::chrono;
  const std::int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Floor division, so that a (theoretical) time before 1970 still has millis in 0..999.
  std::int64_t s = ms / 1000;
  std::int64_t r = ms % 1000;
  // A reading of -1 ms divides to s = 0, r = -1 and becomes s = -1, r = 999.
  if (r < 0) {
    r += 1000;
    --s;
  }
  return {s, static_cast<std::int32_t>(r)};
}

std::int32_t stampValue(WallTime t) {
  const auto s = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t.seconds));
  const auto ms = static_cast<std::uint32_t>(t.millis);
  return static_cast<std::int32_t>(s * 1000u + ms);  // modular conversion (C++20)
}

double elapsedSeconds(std::int32_t first, std::int32_t second) {
  // A span of 2^31 ms, about 24.8 days, already comes out negative.
  const auto d = static_cast<std::uint32_t>(second) - static_cast<std::uint32_t>(first);
  return static_cast<double>(static_cast<std::int32_t>(d)) * 0.001;
}

std::string stampLine(WallTime t) {
  char line[64];
  std::snprintf(line, sizeof line, "time %" PRId64 " msecs %d\n", t.seconds, static_cast<int>(t.millis));
  return line;
}

std::int32_t writeStamp(Clock clock) {
  const WallTime t = clock();
  std::fputs(stampLine(t).c_str(), stderr);
  std::fflush(stderr);
  return stampValue(t);
}

}  // namespace winnow::probes
