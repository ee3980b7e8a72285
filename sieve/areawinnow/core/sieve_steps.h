// Steps of the planar sieve that work on plain images and are shared by its
// two implementations: the grid geometry, the single-pixel pre-pass, the
// pre-pass schedule of the first filter code and the flattening of
// difference images into granules.
#pragma once

#include <cstdint>

namespace winnow::sieve {

// Row and column step of each direction bit (up, down, left, right, then the
// diagonals up-left, up-right, down-left, down-right), lowest bit first.
inline constexpr int kRowStep[8] = {-1, 1, 0, 0, -1, -1, 1, 1};
inline constexpr int kColStep[8] = {0, 0, -1, 1, -1, 1, -1, 1};

// Removes single-pixel maxima (code 'm' or 'o') and/or minima ('m' or 'c')
// of the M x N image in place, in element order: each element sees the
// already changed values of the elements before it. Large images use up to
// maxThreads threads (0: as many as help); the result is the same.
void pixelPrepass(std::uint8_t* image, std::int32_t M, std::int32_t N, bool conn8, char code, int maxThreads = 0);

// The pre-pass a call with first filter code `filter` runs: 'M' is a pass
// with 'o' and then one with 'c', 'N' the other way round.
void prepassForFilter(std::uint8_t* image, std::int32_t M, std::int32_t N, bool conn8, char filter,
                      int maxThreads = 0);

// Sets every maximal connected set of elements of d whose values have one
// sign to its peak (with outlines, only its elements that touch an element
// of difference 0 or of the other sign; the others become 0). Large images
// use up to maxThreads threads (0: as many as help); the result is the same.
void flattenGranules(std::int16_t* d, std::int32_t M, std::int32_t N, bool conn8, bool outlines, int maxThreads = 0);

}  // namespace winnow::sieve
