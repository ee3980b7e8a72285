// SPDX-License-Identifier: BSD-3-Clause
// The time stamp: its value wraps at 32 bits without signed overflow (this
// test also runs under UBSan), elapsed time survives the wrap, and the line
// goes to standard error in the fixed format.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <regex>

#include "winnow/probes/stamp.h"
#include "tests/capture.h"

namespace probes = winnow::probes;

namespace {

TEST(Stamp, ValueWrapsAt32Bits) {
  struct Case {
    std::int64_t s;
    std::int32_t ms;
    std::int32_t value;
  } cases[] = {
      {0, 0, 0},
      {1, 999, 1999},
      {2147483, 647, std::numeric_limits<std::int32_t>::max()},
      {2147483, 648, std::numeric_limits<std::int32_t>::min()},
      {4294967, 295, -1},
      {4294967, 296, 0},
      // 2026-12-18 11:00:00.123 UTC: 1797591600123 mod 2^32, as a signed value.
      {1797591600, 123, static_cast<std::int32_t>(1797591600123LL % 4294967296LL - 4294967296LL)},
  };
  for (const Case& c : cases) EXPECT_EQ(probes::stampValue({c.s, c.ms}), c.value) << c.s << "." << c.ms;
}

TEST(Stamp, ElapsedTimeAcrossTheWrap) {
  const std::int32_t before = probes::stampValue({2147483, 600});
  const std::int32_t after = probes::stampValue({2147483, 700});  // past INT32_MAX
  ASSERT_LT(after, before);
  EXPECT_DOUBLE_EQ(probes::elapsedSeconds(before, after), 0.1);
  EXPECT_EQ(probes::elapsedSeconds(after, after), 0.0);
  EXPECT_DOUBLE_EQ(probes::elapsedSeconds(probes::stampValue({10, 0}), probes::stampValue({12, 345})), 2.345);
}

TEST(Stamp, LineOnStandardError) {
  EXPECT_EQ(probes::stampLine({1797591600, 7}), "time 1797591600 msecs 7\n");
  probes::testing::StderrCapture capture;
  const std::int32_t v = probes::writeStamp([] { return probes::WallTime{123, 45}; });
  const std::int32_t w = probes::writeStamp(probes::wallClock);
  const std::string text = capture.text();
  EXPECT_EQ(v, 123045);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, std::regex("time 123 msecs 45\ntime (\\d+) msecs (\\d+)\n"))) << text;
  const std::int64_t s = std::stoll(m[1]);
  const int ms = std::stoi(m[2]);
  EXPECT_GT(s, 1600000000) << "seconds since 1970";
  EXPECT_LE(ms, 999);
  EXPECT_EQ(w, probes::stampValue({s, ms}));
}

}  // namespace
