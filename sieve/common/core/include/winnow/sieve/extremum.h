// SPDX-License-Identifier: BSD-3-Clause
// One entry of a minima or maxima list of the planar and volume sieves.
#pragma once

namespace winnow::sieve {

// A list lives in one array, built with next = position + 1 and the last
// next -1; entries are later unlinked, never added. A deleted first entry
// has root -1, and a walk then starts at its next. Index is the module's
// element index type.
template <class Index>
struct ExtremumEntry {
  Index root;  // the listed region's root element, -1: deleted first entry
  Index next;  // position of the next entry of the list, -1 after the last
};

}  // namespace winnow::sieve
