// SPDX-License-Identifier: BSD-3-Clause
#include "reference_sieve.h"

#include <array>
#include <sstream>

#include "winnow/core.h"
#include "winnow/sieve/extremum.h"
#include "winnow/sieve/grid.h"

namespace winnow::planar::testing {
namespace {

// State of one pixel, stored at index row + M * column. A region is a linked list of such elements
// that starts at its root, and the meaning of some fields changes between label(), collect() and
// the merging.
struct PicElement {
  // Set at the root only; other members keep 0, so a level has to be read through rootOf().
  std::uint8_t value = 0;
  // Bit d stands for the neighbour in direction d of the dr/dc tables. While label() grows a
  // region, it briefly holds the direction from which the element was reached instead.
  std::uint8_t AdjacencyFlags = 0;
  // In a member, the index of its root. In a root, the negated area of the region, once collect()
  // has replaced the root's own index.
  std::int32_t root_PicElementPtr = 0;
  std::int32_t next_PicElementPtr = 0;
  // While labelling, zero means not yet visited and other values pack the coordinates. Afterwards
  // it holds the index, not an offset, of the next boundary element, with -1 at the end.
  std::int32_t OffsetToNextBoundaryPicElementPtr = 0;
  double last_area = 0;
};

using Entry = sieve::ExtremumEntry<std::int32_t>;

// A set of region roots, hashed into 16 buckets. It lets a walk along a region's boundary count
// each neighbouring region once.
struct AdjacentRegionSet {
  std::int32_t keys[16][2048];
  std::int32_t count[16];
  void clear() {
    // Resetting the counts is enough, since insert() reads a bucket only up to its count.
    for (int& c : count) c = 0;
  }
  int insert(std::int32_t k) {
    // Takes bits 8 and 9 and the two lowest bits of the root. For k = 770 that is 4 * 3 + 2,
    // bucket 14.
    const int b = 4 * ((k >> 8) & 3) + (k & 3);
    for (int i = 0; i < count[b]; ++i) {
      if (keys[b][i] == k) return 0;
    }
    keys[b][count[b]] = k;
    // Fails as soon as the 2048th key is stored, so a bucket has room for 2047, and one crowded
    // bucket is enough to fail while others are empty.
    if (++count[b] == 2048) fail("outOfAdjacencySpace", "Out of space for list of adjacent regions");
    return 1;
  }
};

AdjacentRegionSet g_set;  // static, like the module's
// Counts over all runs of the process and is not reset by a new run, so a test has to compare the
// values before and after.
long g_takeovers = 0;

// The state of one run. schedule() drives it: the optional prepass() on the pixels, label() and
// collect() to build regions and extremum lists, then pass() and merge() per area, and output()
// after a step.
struct Ref {
  // Held by reference, so the parameters must outlive this object.
  const SieveParams& P;
  std::int32_t M, N, MN;
  int conn;
  std::vector<std::uint8_t> work;
  std::vector<PicElement> el;
  // Lists linked by index through next. collect() fills them in ascending order of root, and
  // pass() removes entries as regions stop being extrema.
  std::vector<Entry> minima, maxima;
  // The smallest area among the listed minima and maxima; 0 means that there is none.
  std::int32_t minArea = 0, maxArea = 0;
  std::array<std::int32_t, 8> step;
  char type;  // the output type's letter
  std::vector<std::int32_t> granuleList;
  std::int64_t granulePos = 0;
  std::int32_t granuleCounter = 0;
  bool granuleActive = false;
  std::vector<std::uint8_t> current, previous;
  SieveRun run;

  Ref(const std::vector<std::uint8_t>& image, const SieveParams& p)
      : P(p),
        M(static_cast<std::int32_t>(p.rows)),
        N(static_cast<std::int32_t>(p.cols)),
        MN(static_cast<std::int32_t>(p.rows * p.cols)),
        conn(p.connectivity),
        work(image),
        step(sieve::grid::elementSteps(static_cast<std::int32_t>(p.rows))),
        type(static_cast<char>(p.type)) {}

  // Also works halfway through collect(): a root not yet handled still holds its own index, a
  // handled one a negative area, and both give the root itself.
  std::int32_t rootOf(std::int32_t n) const { return el[n].root_PicElementPtr < 0 ? n : el[n].root_PicElementPtr; }
  // Needed on rows and columns, because a linear index wraps: the element after the last row of a
  // column is the first row of the next.
  bool inside(std::int32_t r, std::int32_t c) const { return r >= 0 && r < M && c >= 0 && c < N; }

  // Removes one-pixel extrema directly in the image. A peak drops to its highest neighbour and a
  // pit rises to its lowest: 9 among 3, 5, 4 and 2 becomes 5. The changes are made in place, so
  // later pixels see the earlier ones, and scan order affects the result.
  void prepass(char code) {
    static const int dr[8] = {-1, 1, 0, 0, -1, -1, 1, 1}, dc[8] = {0, 0, -1, 1, -1, 1, -1, 1};
    for (std::int32_t c = 0; c < N; ++c) {
      for (std::int32_t r = 0; r < M; ++r) {
        const int x = work[r + M * c];
        bool any = false, above = true, below = true;
        int hi = 0, lo = 255;
        for (int d = 0; d < conn; ++d) {
          if (!inside(r + dr[d], c + dc[d])) continue;
          const int w = work[(r + dr[d]) + M * (c + dc[d])];
          any = true;
          // Strict on purpose: an equal neighbour means that the region is larger than one pixel,
          // and those are left to the merging.
          if (!(x > w)) above = false;
          if (!(x < w)) below = false;
          if (w > hi) hi = w;
          if (w < lo) lo = w;
        }
        // A single-pixel image has no neighbours, which leaves above and below both true. Without
        // this exit the pixel would be set to 0 or 255.
        if (!any) continue;
        if (code != 'c' && above) {
          work[r + M * c] = static_cast<std::uint8_t>(hi);
        } else if (code != 'o' && below) {
          work[r + M * c] = static_cast<std::uint8_t>(lo);
        }
      }
    }
  }

  // Groups equal, connected pixels into regions by a breadth-first flood. The member list doubles
  // as the queue: elements are appended at the tail while the walk is still under way.
  void label() {
    static const int dr[8] = {-1, 1, 0, 0, -1, -1, 1, 1}, dc[8] = {0, 0, -1, 1, -1, 1, -1, 1};
    static const std::uint8_t m4[4] = {0x0D, 0x0E, 0x07, 0x0B};
    static const std::uint8_t m8[8] = {0x31, 0xC2, 0x54, 0xA8, 0x75, 0xB9, 0xD6, 0xEA};
    for (std::int32_t k = 0; k < MN; ++k) {
      if (el[k].OffsetToNextBoundaryPicElementPtr != 0) continue;
      const std::int32_t sr = k % M, sc = k / M;
      const std::uint8_t v = work[k];
      el[k].root_PicElementPtr = k;
      // Any non-zero value would mark the start as visited. Its coordinates are not packed, since
      // sr and sc hold them.
      el[k].OffsetToNextBoundaryPicElementPtr = 1;
      el[k].value = v;
      std::int32_t tail = k;
      std::uint8_t nf = 0;
      auto append = [&](std::int32_t r, std::int32_t c, std::uint8_t bit) {
        const std::int32_t n = r + M * c;
        el[tail].next_PicElementPtr = n;
        tail = n;
        el[n].AdjacencyFlags = bit;
        // Row 3, column 5 gives 3 * 4096 + 6 = 12294; shifting by 12 returns 3, and the low 12
        // bits minus 1 return 5. The added 1 keeps row 0, column 0 from looking unvisited.
        el[n].OffsetToNextBoundaryPicElementPtr = r * 4096 + c + 1;
      };
      // Forward: down, right, up-right, down-right.
      const int fwd[4] = {1, 3, 5, 7};
      for (int i = 0; i < (conn == 8 ? 4 : 2); ++i) {
        const int d = fwd[i];
        if (!inside(sr + dr[d], sc + dc[d])) continue;
        if (work[(sr + dr[d]) + M * (sc + dc[d])] == v) {
          append(sr + dr[d], sc + dc[d], static_cast<std::uint8_t>(1 << d));
        } else {
          nf |= static_cast<std::uint8_t>(1 << d);
        }
      }
      // Up, left, up-left and down-left come earlier in the scan. An equal pixel there would
      // already have drawn k into its region, so these directions can only add flags.
      const int bwd[4] = {0, 2, 4, 6};
      for (int i = 0; i < (conn == 8 ? 4 : 2); ++i) {
        const int d = bwd[i];
        if (!inside(sr + dr[d], sc + dc[d])) continue;
        if (work[(sr + dr[d]) + M * (sc + dc[d])] != v) nf |= static_cast<std::uint8_t>(1 << d);
      }
      // The end has to be written explicitly, because the default 0 is a valid index.
      el[tail].next_PicElementPtr = -1;
      el[k].AdjacencyFlags = nf;
      for (std::int32_t e = el[k].next_PicElementPtr; e != -1; e = el[e].next_PicElementPtr) {
        el[e].root_PicElementPtr = k;
        // Coordinates and arrival direction are read before the flags are overwritten at the end
        // of this round.
        const std::int32_t pk = el[e].OffsetToNextBoundaryPicElementPtr;
        const std::int32_t er = pk >> 12, ec = (pk & 4095) - 1;
        const std::uint8_t arrival = el[e].AdjacencyFlags;
        std::uint8_t f = 0;
        for (int d = 0; d < conn; ++d) {
          const std::uint8_t mask = conn == 8 ? m8[d] : m4[d];
          // A direction is examined only if its mask contains the arrival bit, so flags are set
          // just for the directions looked at.
          if (!(arrival & mask) || !inside(er + dr[d], ec + dc[d])) continue;
          const std::int32_t n = (er + dr[d]) + M * (ec + dc[d]);
          if (work[n] != v) {
            f |= static_cast<std::uint8_t>(1 << d);
          } else if (el[n].OffsetToNextBoundaryPicElementPtr == 0) {
            append(er + dr[d], ec + dc[d], static_cast<std::uint8_t>(1 << d));
          }
        }
        // Has to be done before the loop advances, since the next element may be one that was
        // appended in this round.
        el[tail].next_PicElementPtr = -1;
        el[e].AdjacencyFlags = f;
      }
    }
  }

  void makeEntry(std::vector<Entry>& list, std::int32_t& used, std::int32_t& stat, std::int32_t k, std::int32_t area,
                 const char* name, const char* msg) {
    // The end mark sits in the entry after the last usable one, so the test comes before the write
    // and keeps that mark intact.
    if (list[used].next == -1) fail(name, msg);
    list[used].root = k;
    // Provisional: collect() cuts the link of the last used entry afterwards.
    list[used].next = used + 1;
    ++used;
    if (stat == 0 || area < stat) stat = area;
  }

  // Turns labelled regions into roots that carry their area, reduces the flags to one per distinct
  // neighbouring region, chains the elements that keep a flag and lists the regions that are
  // extrema.
  void collect(char skip) {
    // The usable entries and, after them, the entry carrying the end mark.
    const auto slots = static_cast<std::size_t>(P.rules.listCapacity(MN) + 1);
    minima.assign(slots, Entry{});
    maxima.assign(slots, Entry{});
    minima[slots - 1].next = -1;
    maxima[slots - 1].next = -1;
    std::int32_t usedMin = 0, usedMax = 0;
    for (std::int32_t k = 0; k < MN; ++k) {
      if (el[k].root_PicElementPtr != k) continue;
      // After an 'm' prepass, one-pixel regions are finished with area 1 and an empty rest of the
      // boundary list, without being tested or listed.
      if (el[k].next_PicElementPtr == -1 && skip == 'm') {
        el[k].root_PicElementPtr = -1;
        el[k].OffsetToNextBoundaryPicElementPtr = -1;
        continue;
      }
      g_set.clear();
      const int v = el[k].value;
      int kinds = 0;
      std::int32_t count = 0, lastB = k;
      for (std::int32_t e = k; e != -1; e = el[e].next_PicElementPtr) {
        ++count;
        std::uint8_t nf = 0;
        for (int d = 0; d < conn; ++d) {
          if (!(el[e].AdjacencyFlags & (1 << d))) continue;
          // No range check is needed: label() sets flags only towards neighbours inside the image.
          const std::int32_t r = rootOf(e + step[d]);
          if (g_set.insert(r) == 1) {
            nf |= static_cast<std::uint8_t>(1 << d);
            // Bit 2 records a higher neighbour, bit 1 a lower one. A final 2 means a minimum, 1 a
            // maximum and 3 neither; 0 is a region without neighbours, which is not listed either.
            kinds |= el[r].value > v ? 2 : 1;
          }
        }
        el[e].AdjacencyFlags = nf;
        // The root heads the boundary list even without flags, so walks can start from it.
        if (e != k && nf != 0) {
          el[lastB].OffsetToNextBoundaryPicElementPtr = e;
          lastB = e;
        }
      }
      el[k].root_PicElementPtr = -count;
      el[lastB].OffsetToNextBoundaryPicElementPtr = -1;
      if (kinds == 2)
        makeEntry(minima, usedMin, minArea, k, count, "outOfMinimaSpace", "Out of space for list of minima");
      if (kinds == 1)
        makeEntry(maxima, usedMax, maxArea, k, count, "outOfMaximaSpace", "Out of space for list of maxima");
    }
    if (usedMin > 0) minima[usedMin - 1].next = -1;
    if (usedMax > 0) maxima[usedMax - 1].next = -1;
    // pass() recognises an unused list by its being empty, so the preallocated entries must go.
    if (usedMin == 0) minima.clear();
    if (usedMax == 0) maxima.clear();
  }

  // The root of the region the last merge built (X, unless a larger
  // neighbour took the root over).
  std::int32_t mergedRoot = -1;

  // Moves region X to the nearest neighbouring level and joins the regions there. Returns the new
  // area, or 0 if X is no longer an extremum or has no neighbours.
  std::int32_t merge(std::int32_t X) {
    g_set.clear();
    // X itself goes in first, so that flags pointing into regions it has already absorbed are
    // dropped as duplicates.
    g_set.insert(X);
    const int v = el[X].value;
    // Both lie outside 0 to 255, so the first neighbour on either side replaces them.
    int hmin = 256, lmax = -1;
    std::vector<std::int32_t> higher, lower;
    std::int32_t lastKept = X;
    std::int32_t e = X;
    while (e != -1) {
      std::uint8_t f = el[e].AdjacencyFlags;
      for (int d = 0; d < conn; ++d) {
        if (!(f & (1 << d))) continue;
        const std::int32_t r = rootOf(e + step[d]);
        if (g_set.insert(r) == 0) {
          f = static_cast<std::uint8_t>(f & ~(1 << d));
          continue;
        }
        const int w = el[r].value;
        if (w > v) {
          if (w < hmin) {
            hmin = w;
            // A nearer level restarts the list. With v = 5 and neighbours 9, 7 and 7, the result
            // is hmin = 7 with two regions.
            higher.assign(1, r);
          } else if (w == hmin && higher.size() < 1024) {
            higher.push_back(r);
          }
        } else {
          if (w > lmax) {
            lmax = w;
            // Equal levels land here too, as the test above is strict. They exist when an earlier
            // merge left a neighbour at the level of X.
            lower.assign(1, r);
          } else if (w == lmax && lower.size() < 1024) {
            lower.push_back(r);
          }
        }
      }
      // Read before the list is changed below, where an element without flags is unlinked by
      // pointing its predecessor past it.
      const std::int32_t link = el[e].OffsetToNextBoundaryPicElementPtr;
      if (f != 0 || e == X) {
        el[e].AdjacencyFlags = f;
        lastKept = e;
      } else {
        el[lastKept].OffsetToNextBoundaryPicElementPtr = link;
      }
      e = link;
    }
    // Neighbours on both sides mean no extremum: v = 5 between 7 and 3 returns 0. If the lower
    // side is at v itself, X joins those regions and keeps its level.
    if (!higher.empty() && !lower.empty() && lmax != v) return 0;
    const bool down = !lower.empty();
    const int newValue = down ? lmax : hmin;
    const std::vector<std::int32_t>& S = down ? lower : higher;
    if (S.empty()) return 0;
    el[X].value = static_cast<std::uint8_t>(newValue);
    // Both areas are taken before join(), which changes them.
    const std::int32_t areaX = -el[X].root_PicElementPtr;
    std::int32_t absorbed = 0;
    for (std::int32_t r : S) absorbed += -el[r].root_PicElementPtr;
    // Joining an equal level changes no pixel, so no granule is recorded for it.
    if (granuleActive && newValue != v) {
      ++granuleCounter;
      const std::int64_t usable =
          P.rules.granuleIntsPerPixel() * static_cast<std::int64_t>(MN) - PlanarRules::kGranuleEndMark;
      if (granulePos + P.rules.granuleHeader() + areaX > usable)
        fail("outOfGranuleSpace", "Out of space for list of granules");
      std::int32_t* g = granuleList.data() + granulePos;
      g[0] = areaX;
      // Positive for a lowered peak, negative for a raised pit: 9 to 5 stores 4, 2 to 6 stores -4.
      g[1] = v - newValue;
      g[2] = v;
      if (P.rules.granuleHeader() == 6) {
        g[3] = absorbed;
        // The percentage is an integer division: absorbing 10 pixels with an area of 3 gives 1000
        // / 3 = 333.
        g[4] = P.granuleRatio == GranuleRatio::area ? areaX : 100 * absorbed / areaX;
        g[5] = X;
      }
      int i = P.rules.granuleHeader();
      // Written before join(), while the list still holds just the pixels of X.
      for (std::int32_t m = X; m != -1; m = el[m].next_PicElementPtr) g[i++] = m;
      granulePos += i;
    }
    const double p = P.proportionOldArea;
    if (P.rules.areaMemory && P.areaMemory == AreaMemory::plain) {
      el[X].last_area = static_cast<double>(areaX) + absorbed;
    } else if (P.rules.areaMemory) {
      // With p = 0.5, an old value of 4, an area of 6 and 10 absorbed pixels, this gives 2 + 3 +
      // 10 = 15.
      el[X].last_area = p * el[X].last_area + (1 - p) * areaX + absorbed;
    }
    return join(X, S, lastKept);
  }

  // Step 7: the regions of S join X in turn (areas added, members relabelled,
  // member list right after the root, boundary list after the last kept
  // element). In the 32-bit host's module a region of S larger than what
  // has been merged so far takes the root over instead: the merged region
  // (Y, its members and its boundary list) goes in right after it.
  std::int32_t join(std::int32_t X, const std::vector<std::int32_t>& S, std::int32_t lastKept) {
    const auto lastOf = [&](std::int32_t b, auto link) {
      while (el[b].*link != -1) b = el[b].*link;
      return b;
    };
    std::int32_t Y = X;
    for (const std::int32_t r : S) {
      // Strictly larger, so on equal areas the root stays with Y.
      if (P.rules.rootTakeover && -el[r].root_PicElementPtr > -el[Y].root_PicElementPtr) {
        ++g_takeovers;
        // Both values are negated areas, so adding them adds the areas: -5 and -2 give -7.
        el[r].root_PicElementPtr += el[Y].root_PicElementPtr;
        const std::int32_t lastY = lastOf(Y, &PicElement::next_PicElementPtr);
        // Relabels before the lists are spliced, so that the walk covers the members of Y only.
        for (std::int32_t m = Y; m != -1; m = el[m].next_PicElementPtr) el[m].root_PicElementPtr = r;
        el[lastY].next_PicElementPtr = el[r].next_PicElementPtr;
        el[r].next_PicElementPtr = Y;
        // Saves the rest of r's boundary list behind Y's last element before the next line
        // overwrites that link.
        el[lastKept].OffsetToNextBoundaryPicElementPtr = el[r].OffsetToNextBoundaryPicElementPtr;
        el[r].OffsetToNextBoundaryPicElementPtr = Y;
        lastKept = lastOf(lastKept, &PicElement::OffsetToNextBoundaryPicElementPtr);
        Y = r;
      } else {
        el[Y].root_PicElementPtr += el[r].root_PicElementPtr;
        const std::int32_t lastR = lastOf(r, &PicElement::next_PicElementPtr);
        for (std::int32_t m = r; m != -1; m = el[m].next_PicElementPtr) el[m].root_PicElementPtr = Y;
        el[lastR].next_PicElementPtr = el[Y].next_PicElementPtr;
        el[Y].next_PicElementPtr = r;
        el[lastKept].OffsetToNextBoundaryPicElementPtr = r;
        lastKept = lastOf(r, &PicElement::OffsetToNextBoundaryPicElementPtr);
      }
    }
    mergedRoot = Y;
    return -el[Y].root_PicElementPtr;
  }

  // Handles the listed extrema whose area is h, walking both lists in order of root when both take
  // part, and recomputes the smallest areas from what is left.
  void pass(std::int32_t h, char f) {
    bool useMin = f != 'o' && minArea == h;
    bool useMax = f != 'c' && maxArea == h;
    // Cleared first, so that the walk collects the new minimum; the old one would survive
    // otherwise.
    if (useMin) minArea = 0;
    if (useMax) maxArea = 0;
    struct W {
      std::vector<Entry>* list;
      std::int32_t* stat;
      std::int32_t cur, pred;
    } w[2] = {{&minima, &minArea, -1, -1}, {&maxima, &maxArea, -1, -1}};
    const bool use[2] = {useMin, useMax};
    for (int i = 0; i < 2; ++i) {
      if (!use[i] || w[i].list->empty()) continue;
      // A removed head has no predecessor to unlink it, so it stays as a dummy with root -1, and
      // the walk begins behind it.
      if ((*w[i].list)[0].root < 0) {
        w[i].pred = 0;
        w[i].cur = (*w[i].list)[0].next;
      } else {
        w[i].cur = 0;
      }
    }
    while (w[0].cur != -1 || w[1].cur != -1) {
      int i = w[0].cur == -1   ? 1
              : w[1].cur == -1 ? 0
                               : ((*w[0].list)[w[0].cur].root <= (*w[1].list)[w[1].cur].root ? 0 : 1);
      W& k = w[i];
      std::vector<Entry>& list = *k.list;
      const std::int32_t r = list[k.cur].root;
      // Positive for a root. A region absorbed by another holds a root index instead, which gives
      // zero or less and removes the entry.
      const std::int32_t a = -el[r].root_PicElementPtr;
      std::int32_t x;
      bool removed;
      if (a > h) {
        // The region has grown through an earlier merge, so it keeps its entry and waits for a
        // later pass.
        removed = false;
        x = a;
      } else if (a > 0) {
        x = merge(r);
        removed = x == 0;
        // A takeover may have moved the root to another element, and the entry has to follow it.
        if (!removed) list[k.cur].root = mergedRoot;
      } else {
        removed = true;
        x = a;
      }
      const std::int32_t nx = list[k.cur].next;
      if (!removed) {
        k.pred = k.cur;
      } else if (k.pred != -1) {
        list[k.pred].next = nx;
      } else {
        list[k.cur].root = -1;
        k.pred = k.cur;
      }
      // A merge adds at least one pixel, so surviving areas exceed h and the loop in schedule()
      // moves forward.
      if (x > 0 && (x < *k.stat || *k.stat == 0)) *k.stat = x;
      k.cur = nx;
    }
  }

  void regionImage(std::vector<std::uint8_t>& out) {
    out.resize(MN);
    for (std::int32_t k = 0; k < MN; ++k) out[k] = el[rootOf(k)].value;
  }

  struct ComponentLink {
    std::int16_t nextRow;
    std::int16_t nextCol;
    std::uint8_t mark;
  };

  // Sets each connected group of same-signed differences to its extreme value: 3, 7, 5 become 7,
  // 7, 7. With outlines, cells that have no neighbour of another sign become 0.
  void flatten(std::vector<std::int16_t>& d, bool outlines) {
    static const int dr[8] = {-1, 1, 0, 0, -1, -1, 1, 1}, dc[8] = {0, 0, -1, 1, -1, 1, -1, 1};
    std::vector<ComponentLink> link(MN);
    for (auto& l : link) {
      l.nextRow = -1;
      l.mark = 0;
    }
    for (std::int32_t s = 0; s < MN; ++s) {
      if (d[s] == 0 || link[s].nextRow != -1) continue;
      const bool neg = d[s] < 0;
      int peak = d[s];
      std::int32_t tail = s;
      for (std::int32_t e = s; e != -1;) {
        const std::int32_t er = e % M, ec = e / M;
        for (int k = 0; k < conn; ++k) {
          if (!inside(er + dr[k], ec + dc[k])) continue;
          const std::int32_t n = (er + dr[k]) + M * (ec + dc[k]);
          const int w = d[n];
          if (neg ? w >= 0 : w <= 0) {
            link[e].mark = 1;
          } else if (link[n].nextRow == -1 && n != tail) {
            link[tail].nextRow = static_cast<std::int16_t>(n % M);
            link[tail].nextCol = static_cast<std::int16_t>(n / M);
            tail = n;
            if (neg ? w < peak : w > peak) peak = w;
          }
        }
        e = link[e].nextRow == -1 ? -1 : link[e].nextRow + M * link[e].nextCol;
      }
      for (std::int32_t e = s; e != -1;) {
        // Done in a second walk, because the first has to read the original values to find the
        // peak.
        d[e] = static_cast<std::int16_t>(!outlines || link[e].mark ? peak : 0);
        e = link[e].nextRow == -1 ? -1 : link[e].nextRow + M * link[e].nextCol;
      }
      // Closes the tail, which would otherwise still count as unvisited and be taken again.
      link[tail].nextRow = 0;
    }
  }

  void output(int slot) {
    StepOutput o;
    o.slot = slot;
    o.type = type;
    switch (type) {
      case 'l': regionImage(o.image); break;
      case 'b':
      case 'f':
      case 'e':
        o.difference.resize(MN);
        // Lies between -255 and 255; positive where the step lowered the pixel.
        for (std::int32_t k = 0; k < MN; ++k) o.difference[k] = static_cast<std::int16_t>(previous[k] - current[k]);
        if (type != 'b') flatten(o.difference, type == 'e');
        break;
      case 'g':
        o.granuleCount = granuleCounter;
        o.granules.assign(granuleList.begin(), granuleList.begin() + granulePos);
        break;
      case 'v':
        for (const PicElement& p : el) {
          o.value.push_back(p.value);
          o.flags.push_back(p.AdjacencyFlags);
          o.root.push_back(p.root_PicElementPtr);
          o.next.push_back(p.next_PicElementPtr);
          o.boundary.push_back(p.OffsetToNextBoundaryPicElementPtr);
          o.lastArea.push_back(p.last_area);
        }
        break;
    }
    run.outputs.push_back(std::move(o));
  }

  void schedule() {
    const std::size_t L = P.mesh.size();
    // Without steps there is no output, and the first filter, mesh and slot read below would not
    // exist.
    if (L == 0) return;
    const bool diff = type == 'b' || type == 'f' || type == 'e';
    // The copy goes into the image that the first swap makes the previous one.
    if (diff) {
      current = work;
      previous.assign(MN, 0);
    }
    // The prepass would remove one-pixel regions without recording them, so it is left out when
    // the first step records granules. It is also left out for a first mesh of 0.
    const bool prepassRuns = !((type == 'g' && P.slot[0] != 0) || P.mesh[0] == 0);
    if (prepassRuns) {
      const char f = static_cast<char>(P.filter[0]);
      if (f == 'M') {
        prepass('o');
        prepass('c');
      } else if (f == 'N') {
        prepass('c');
        prepass('o');
      } else {
        prepass(f);
      }
    }
    el.assign(MN, PicElement{});
    if (MN > 0) {
      label();
      collect(prepassRuns ? static_cast<char>(P.filter[0]) : 0);
    }
    if (type == 'g') granuleList.assign(static_cast<std::size_t>(P.rules.granuleIntsPerPixel()) * MN, 0);
    for (std::size_t i = 0; i < L; ++i) {
      const char f = static_cast<char>(P.filter[i]);
      granuleActive = type == 'g' && P.slot[i] != 0;
      if (granuleActive) {
        granulePos = 0;
        for (std::size_t k = granuleList.size() - 4; k < granuleList.size(); ++k) granuleList[k] = -1;
        granuleCounter = 0;
      }
      for (;;) {
        std::int32_t h = f == 'o' ? maxArea : f == 'c' ? minArea : (minArea < maxArea ? minArea : maxArea);
        // Areas up to and including the mesh are removed. A region that covers the whole image is
        // left alone.
        if (h <= 0 || h > P.mesh[i] || h >= MN) break;
        if (f == 'M') {
          pass(h, 'o');
          pass(h, 'c');
        } else if (f == 'N') {
          pass(h, 'c');
          pass(h, 'o');
        } else {
          pass(h, f);
        }
      }
      if (diff) {
        std::swap(current, previous);
        // Refreshed after steps without an output too, so a difference shows one step, not the sum
        // since the last output.
        regionImage(current);
      }
      if (P.slot[i] > 0) output(P.slot[i]);
    }
  }
};

// Gives the core its output buffers and records the results in the same form as Ref, so that both
// runs can be compared.
class RecordingSink final : public OutputSink {
 public:
  explicit RecordingSink(SieveRun& run, char type) : run_(run), type_(type) {}
  std::uint8_t* sievedImage(int slot, std::int32_t rows, std::int32_t cols) override {
    StepOutput& o = add(slot);
    // Prefilled with a non-zero value, so that cells the core leaves unwritten do not pass for
    // zeros.
    o.image.assign(static_cast<std::size_t>(rows) * cols, 0xCD);
    return o.image.data();
  }
  std::int16_t* differenceImage(int slot, std::int32_t rows, std::int32_t cols) override {
    StepOutput& o = add(slot);
    o.difference.assign(static_cast<std::size_t>(rows) * cols, 0x5A5A);
    return o.difference.data();
  }
  void granules(int slot, const GranuleView& g) override {
    StepOutput& o = add(slot);
    o.granuleCount = g.count;
    o.granules.assign(g.data, g.data + g.size);
  }
  void regionState(int slot, const RegionStateView& v) override {
    StepOutput& o = add(slot);
    o.value.assign(v.value, v.value + v.size);
    o.flags.assign(v.adjacencyFlags, v.adjacencyFlags + v.size);
    o.root.assign(v.root, v.root + v.size);
    o.next.assign(v.next, v.next + v.size);
    o.boundary.assign(v.boundary, v.boundary + v.size);
    if (v.lastArea) o.lastArea.assign(v.lastArea, v.lastArea + v.size);
  }

 private:
  // The reference is good only until the next call, which may move the elements of the vector.
  StepOutput& add(int slot) {
    run_.outputs.emplace_back();
    run_.outputs.back().slot = slot;
    run_.outputs.back().type = type_;
    return run_.outputs.back();
  }
  SieveRun& run_;
  char type_;
};

}  // namespace

long referenceTakeovers() { return g_takeovers; }

SieveRun referenceSieve(const std::vector<std::uint8_t>& image, const SieveParams& params) {
  Ref ref(image, params);
  try {
    ref.schedule();
  } catch (const Error& e) {
    ref.run.failed = true;
    ref.run.error = e.what();
    ref.run.errorName = e.name();
    // A failed run reports its error without the steps completed before it; coreSieve() does the
    // same, which keeps the two comparable.
    ref.run.outputs.clear();
  }
  return ref.run;
}

SieveRun coreSieve(const std::vector<std::uint8_t>& image, const SieveParams& params) {
  SieveRun run;
  RecordingSink sink(run, static_cast<char>(params.type));
  try {
    runPlanarSieve(image, params, sink);
  } catch (const Error& e) {
    run.failed = true;
    run.error = e.what();
    run.errorName = e.name();
    run.outputs.clear();
  }
  return run;
}

std::string describe(const SieveRun& run) {
  std::ostringstream s;
  if (run.failed) s << "error: " << run.error << "\n";
  for (const StepOutput& o : run.outputs) {
    s << "slot " << o.slot << " type " << o.type << ":";
    // The int loop variable makes bytes print as numbers instead of characters.
    for (int v : o.image) s << ' ' << v;
    for (int v : o.difference) s << ' ' << v;
    if (o.type == 'g') {
      s << " K=" << o.granuleCount << ":";
      for (int v : o.granules) s << ' ' << v;
    }
    if (o.type == 'v') {
      s << "\n value";
      for (int v : o.value) s << ' ' << v;
      s << "\n flags";
      for (int v : o.flags) s << ' ' << v;
      s << "\n root";
      for (int v : o.root) s << ' ' << v;
      s << "\n next";
      for (int v : o.next) s << ' ' << v;
      s << "\n bnd";
      for (int v : o.boundary) s << ' ' << v;
      s << "\n last";
      // Printed with the stream's default six digits, so two areas that differ slightly can read
      // the same.
      for (double v : o.lastArea) s << ' ' << v;
    }
    s << "\n";
  }
  return s.str();
}

}  // namespace winnow::planar::testing
