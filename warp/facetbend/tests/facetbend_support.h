// SPDX-License-Identifier: BSD-3-Clause
// What facetbend's test programs share: the builds of the module to test,
// image and vertex fixtures, and the few things only the platform knows (the
// set-up's message log, open handles, resident memory; facetbend_support_*.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "winnow/testhost.h"

namespace winnow::facetbend::testing {

using Bytes = std::vector<std::uint8_t>;
using Verts = std::vector<float>;

// The builds of the module this platform delivers, from FACETBEND_MODULES
// ("facetbend", or "facetbend,facetbend_r1" on 32-bit Windows).
inline std::vector<std::string> deliveredModules() {
  std::vector<std::string> names;
  std::stringstream list(FACETBEND_MODULES);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

// Test names end in the module's name.
inline std::string moduleTestName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// An interleaved RGB raster of w x h pixels in a [w, h, planes] uint8 array.
inline winnow::testhost::Array makeImage(std::size_t w, std::size_t h, const Bytes& raster, std::size_t planes = 3) {
  winnow::testhost::Array a = winnow::testhost::makeNumeric(mxUINT8_CLASS, {w, h, planes});
  std::copy(raster.begin(), raster.end(), static_cast<std::uint8_t*>(mxGetData(a.get())));
  return a;
}

inline Bytes randomRaster(std::size_t w, std::size_t h, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(w * h * 3);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng() % 256);
  return b;
}

// Vertex list as a 2 x n single array (1 x n for an odd count).
inline winnow::testhost::Array makeVerts(const Verts& v) {
  if (v.size() % 2) return winnow::testhost::makeTyped<float>(mxSINGLE_CLASS, 1, v.size(), v);
  return winnow::testhost::makeTyped<float>(mxSINGLE_CLASS, 2, v.size() / 2, v);
}

// Two triangles covering [x0, x1] x [y0, y1].
inline Verts rectangle(float x0, float y0, float x1, float y1) {
  return {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
}

inline Bytes pixel(const Bytes& raster, std::size_t w, std::size_t x, std::size_t y) {
  const std::size_t i = (y * w + x) * 3;
  return {raster[i], raster[i + 1], raster[i + 2]};
}

inline const Bytes black{0, 0, 0};

// Where the set-up's messages go instead of modal boxes (which nobody
// would dismiss in a test run): on Windows a file of the test's own, named
// by FACETBEND_MESSAGE_LOG and removed at exit; elsewhere there are no
// boxes, and the name is empty.
std::string prepareMessageLog();

// The messages logged so far (Windows).
std::string loggedMessages(const std::string& log);

// Open handles of the process (file descriptors; on Windows kernel handles).
std::size_t openHandles();

// Resident memory of the process in KiB (Wine gives a Windows process
// Linux's /proc as well).
inline std::size_t residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

}  // namespace winnow::facetbend::testing
