// SPDX-License-Identifier: BSD-3-Clause
// The planar connected-set sieve (area sieve) of an 8-bit image: the
// engine (engine.h) at uint8 values and 32-bit indices, under the names the
// modules built on it use.
//
// runPlanarSieve takes the converted byte image and the per-mesh parameters,
// builds the region graph, sieves mesh by mesh and hands every requested
// output to an OutputSink as plain data. Errors are winnow::Error carrying
// the message the user sees.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "winnow/planar/engine.h"

namespace winnow::planar {

using GranuleView = BasicGranuleView<std::int32_t>;
using RegionStateView = BasicRegionStateView<std::uint8_t, std::int32_t>;
using OutputSink = BasicOutputSink<std::uint8_t, std::int32_t>;

// Sieves `image` (M x N bytes in element order, consumed) as `params` say.
// The parameters must already be valid (the gateway checks them).
inline void runPlanarSieve(std::vector<std::uint8_t> image, const SieveParams& params, OutputSink& sink) {
  runSieve<std::uint8_t, std::int32_t>(std::move(image), params, sink);
}

}  // namespace winnow::planar
