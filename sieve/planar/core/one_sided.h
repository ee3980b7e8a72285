// SPDX-License-Identifier: BSD-3-Clause
// The planar sieve's hook into the one-sided fast path.
#pragma once

#include <cstdint>
#include <vector>

#include "winnow/fastpath/one_sided.h"
#include "winnow/planar/planar_sieve.h"

namespace winnow::planar {

// For a call whose every filter is 'o' (or every filter 'c') and whose type
// is 'l', 'b', 'f' or 'e': the fast path's decision on `working` (the
// working image after the pre-pass, if one ran) and, when it is taken, every
// output written to the sink. `input` is the converted input before the
// pre-pass (read for the differences only). Any other call: notOneSided,
// nothing done.
fastpath::Decision sieveOneSided(const std::vector<std::uint8_t>& working, const std::uint8_t* input,
                                 const SieveParams& params, OutputSink& sink);

}  // namespace winnow::planar
