// SPDX-License-Identifier: BSD-3-Clause
// The exact fast path of the one-sided planar sieves: for a call whose
// every step merges maxima only ('o') or minima only ('c') and whose
// outputs show only region values, the sieve's result at each step is a
// plain area opening (closing) of the image, unless one of three
// configurations can arise. This proves, per call, that none can, and then
// computes the openings by union-find over a max-tree; otherwise it
// refuses, naming the condition that failed, and the caller sieves.
//
// Why the sieve equals the opening, and where it may not (see README.md
// beside this folder for the whole argument):
//  - neighbour sets: a merge absorbs at most 1024 regions of one value and
//    its set of met regions holds at most 2047 keys a bucket. A connected
//    set of a pixels has at most 2a + 2 outer 4-neighbours (4a + 4 outer
//    8-neighbours), so while every merged area stays at or below 511 (255)
//    no merge reaches either limit;
//  - zone scan: the scan of every flat zone after labelling inserts its
//    neighbouring regions into the same 16 x 2048 set, whatever the mesh;
//    zones of at most 1022 (510) pixels cannot fill a bucket;
//  - pits: the sieve merges a listed maximum into its neighbours whatever
//    their side, so a maximum C lowered to its parent's grey u that, with
//    the u-zones it absorbs, has no lower neighbour left is a regional
//    minimum, and its next visit raises it. Raising inside a parent node
//    that the opening flattens anyway changes nothing; raising inside a
//    parent of more than mesh pixels (or the whole image) may.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "winnow/portable.h"
#include "winnow/sieve/buffer.h"
#include "winnow/sieve/threads.h"

namespace winnow::fastpath {

// What the fast path decided for a call.
enum class Decision : std::uint8_t {
  taken,          // the outputs were computed by union-find
  notOneSided,    // the filters, output type or image do not allow it (decided by the caller)
  neighbourSets,  // a merge could fill a neighbour set (mesh above 511 / 255)
  zoneScan,       // a flat zone is large enough to fill a bucket in the region scan
  pit,            // a maximum could turn into a minimum that the sieve raises
  listCapacity,   // an extremum list of the sieve would run out of space
  sieveFaster,    // exact, but the sieve is expected to be faster (few extrema on a large image)
};

constexpr const char* nameOf(Decision d) {
  switch (d) {
    case Decision::taken: return "taken";
    case Decision::notOneSided: return "not one-sided";
    case Decision::neighbourSets: return "refused: neighbour sets";
    case Decision::zoneScan: return "refused: zone scan";
    case Decision::pit: return "refused: pit";
    case Decision::listCapacity: return "refused: list capacity";
    case Decision::sieveFaster: return "handed back: sieve faster";
  }
  return "?";
}

// The sieve's capacities the conditions depend on.
struct Capacities {
  int candidateLimit = 1024;     // regions of one value a merge absorbs at most
  int bucketLimit = 2048;        // keys at which a bucket of the set of met regions is full
  std::int64_t listEntries = -1; // entries each extremum list holds; < 0: M·N − 1
};

struct Request {
  std::int32_t rows = 0, cols = 0;  // M, N; the image is in column-major element order
  bool conn8 = false;
  bool close = false;                // every step merges minima ('c'); else maxima ('o')
  std::vector<std::int32_t> mesh;    // the mesh of each step, in order
  std::vector<char> wanted;          // per step: whether its image is emitted
  Capacities capacities;
  int maxThreads = 0;                // threads at most; 0: as many as WINNOW_THREADS lets it
};

// The largest merged area for which no merge can reach the candidate limit
// or fill a bucket: 2a + 2 (4a + 4) neighbours at most.
constexpr std::int64_t neighbourSetLimit(bool conn8, const Capacities& c) {
  const std::int64_t perPixel = conn8 ? 4 : 2;
  // neighbours <= candidateLimit, and 1 + neighbours < bucketLimit
  const std::int64_t byCandidates = (c.candidateLimit - perPixel) / perPixel;
  const std::int64_t byBucket = (c.bucketLimit - 2 - perPixel) / perPixel;
  return std::min(byCandidates, byBucket);
}

// The largest flat zone whose scan cannot fill a bucket: its neighbours
// (2a + 2, or 4a + 4) stay below bucketLimit.
constexpr std::int64_t zoneLimit(bool conn8, const Capacities& c) {
  const std::int64_t perPixel = conn8 ? 4 : 2;
  return (c.bucketLimit - 1 - perPixel) / perPixel;
}

namespace detail {

template <class T>
constexpr T mirrored(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return -v;
  } else {
    return static_cast<T>(std::numeric_limits<T>::max() - v);
  }
}

inline std::int32_t findRoot(std::int32_t* parent, std::int32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Element steps by direction: up, down, left, right, up-left, up-right,
// down-left, down-right.
inline void elementSteps(std::int32_t M, std::int32_t* step) {
  const std::int32_t s[8] = {-1, 1, -M, M, -M - 1, M - 1, 1 - M, M + 1};
  std::memcpy(step, s, sizeof s);
}

// The scans prefetch the records they will update next.
inline void prefetch(const void* p) { winnow::prefetchForWrite(p); }
template <class P>
inline void prefetchNear(const P* base, std::int32_t i) { winnow::prefetchForWriteNear(base, i); }

}  // namespace detail

// The sieve's cost grows with the merges it makes, the fast path's with
// the pixels: images at least kLargeImage pixels large whose share of
// local maxima (pixels no lower than any neighbour and higher than one, of
// the keys, counted on every kSampleStep-th column) is below
// 1/kPixelsPerMaximum are handed back to the sieve before any work.
// Measured on 2048² images after the pre-pass: noise 0.29 (the fast path
// took 0.7–0.8× the sieve's time), smooth slopes 0.029 (2× on one thread,
// 3.6× on the default threads), the photograph 0.11.
inline constexpr std::int64_t kLargeImage = std::int64_t{1} << 16;
inline constexpr std::int64_t kPixelsPerMaximum = 10;
inline constexpr std::int32_t kSampleStep = 8;

// Runs the one-sided sieve of `image` (the working image after the
// single-pixel pre-pass, if the sieve would run one) as `rq` says and calls
// emit(step, values) with the M·N values after each wanted step; or refuses
// before emitting anything. The values passed to emit are valid during the
// call only.
template <class T, class Emit>
Decision oneSidedSieve(const T* image, const Request& rq, Emit&& emit) {
  const std::int32_t M = rq.rows, N = rq.cols;
  const std::int64_t MN64 = static_cast<std::int64_t>(M) * N;
  const std::size_t L = rq.mesh.size();
  if (MN64 <= 0 || L == 0 || rq.wanted.size() != L) return Decision::notOneSided;
  const auto MN = static_cast<std::int32_t>(MN64);
  const bool conn8 = rq.conn8;

  // The effective mesh of each step (a smaller mesh after a larger one
  // merges nothing more), and the largest up to the last wanted step: the
  // state of later steps is never seen.
  std::vector<std::int64_t> effective(L);
  std::int64_t running = 0, checked = -1;
  for (std::size_t i = 0; i < L; ++i) {
    running = std::max<std::int64_t>(running, rq.mesh[i]);
    effective[i] = running;
    if (rq.wanted[i]) checked = running;
  }
  if (checked < 0) return Decision::notOneSided;
  // Merged areas stay below M·N (the whole image is never merged).
  if (std::min<std::int64_t>(checked, MN64 - 1) > neighbourSetLimit(conn8, rq.capacities)) return Decision::neighbourSets;
  // The distinct meshes the pit check is made for.
  std::vector<std::int64_t> meshes;
  for (std::size_t i = 0; i < L; ++i) {
    if (effective[i] > checked) break;
    if (effective[i] > 0 && (meshes.empty() || meshes.back() != effective[i])) meshes.push_back(effective[i]);
  }

  std::int32_t step[8];
  detail::elementSteps(M, step);
  const auto keyOf = [image, close = rq.close](std::int32_t e) { return close ? detail::mirrored(image[e]) : image[e]; };

  if (MN64 >= kLargeImage) {
    std::int64_t sampled = 0, maxima = 0;
    for (std::int32_t c = 0; c < N; c += kSampleStep) {
      for (std::int32_t r = 0; r < M; ++r) {
        const std::int32_t e = r + M * c;
        const T v = keyOf(e);
        bool noHigher = true, lower = false;
        const auto see = [&](std::int32_t n) {
          const T w = keyOf(n);
          noHigher = noHigher && w <= v;
          lower = lower || w < v;
        };
        if (r > 0) see(e - 1);
        if (r + 1 < M) see(e + 1);
        if (c > 0) see(e - M);
        if (c + 1 < N) see(e + M);
        if (conn8) {
          if (r > 0 && c > 0) see(e - M - 1);
          if (r > 0 && c + 1 < N) see(e + M - 1);
          if (r + 1 < M && c > 0) see(e - M + 1);
          if (r + 1 < M && c + 1 < N) see(e + M + 1);
        }
        ++sampled;
        maxima += noHigher && lower;
      }
    }
    if (maxima * kPixelsPerMaximum < sampled) return Decision::sieveFaster;
  }

  // ---- the sweep: keys (values, mirrored for minima), the directions
  // inside the image, each element's lowest neighbour, the flat zones. The
  // fields the union-find reads at one element share a record.
  struct Rec {
    std::int32_t area;  // at a root; kept at a node's canonical element
    T key;
    T low;              // lowest neighbour key: of the element, then of a root's component
    std::uint8_t dirs;  // the directions inside the image
  };
  sieve::Buffer<Rec> rec(static_cast<std::size_t>(MN));
  // The flat zones by union-find, each rooted at its smallest element,
  // which holds the zone's size and lowest neighbour: in stripes of columns
  // on several threads (each touching only its own stripe), then joined at
  // the stripes' borders.
  const std::int64_t zoneMax = zoneLimit(conn8, rq.capacities);
  if (zoneMax < 1) return Decision::zoneScan;
  struct ZoneInfo {
    std::int32_t size;
    T low;  // lowest neighbour key of the zone's elements
  };
  sieve::Buffer<std::int32_t> zone(static_cast<std::size_t>(MN));
  sieve::Buffer<ZoneInfo> zinfo(static_cast<std::size_t>(MN));
  // Joins e's zone to the equal neighbour n's; false once the zone is too large.
  const auto joinZone = [&zone, &zinfo, zoneMax](std::int32_t e, std::int32_t n) {
    std::int32_t ra = detail::findRoot(zone.data(), n), rb = detail::findRoot(zone.data(), e);
    if (ra == rb) return true;
    if (rb < ra) std::swap(ra, rb);
    zone[rb] = ra;
    ZoneInfo& zi = zinfo[ra];
    zi.size += zinfo[rb].size;
    zi.low = std::min(zi.low, zinfo[rb].low);
    return zi.size <= zoneMax;
  };
  constexpr T kNone = std::numeric_limits<T>::max();
  const std::int64_t columnsPerStripe = sieve::columnsFor(sieve::kLightElementsPerThread, M);
  const int stripes = sieve::rangesFor(N, columnsPerStripe, rq.maxThreads);
  std::vector<char> stripeFull(static_cast<std::size_t>(stripes), 0);
  sieve::parallelRanges(N, columnsPerStripe, rq.maxThreads, [&](int part, std::int64_t c0, std::int64_t c1) {
    for (auto c = static_cast<std::int32_t>(c0); c < c1; ++c) {
      const bool hasLeft = c > 0, hasRight = c + 1 < N, joinsLeft = c > c0;
      unsigned colDirs = 0x03u;
      if (hasLeft) colDirs |= conn8 ? 0x04u | 0x10u | 0x40u : 0x04u;
      if (hasRight) colDirs |= conn8 ? 0x08u | 0x20u | 0x80u : 0x08u;
      const std::int32_t base = M * c;
      for (std::int32_t r = 0; r < M; ++r) {
        const std::int32_t e = base + r;
        const bool hasUp = r > 0, hasDown = r + 1 < M;
        unsigned d = colDirs;
        if (!hasUp) d &= ~(0x01u | 0x10u | 0x20u);
        if (!hasDown) d &= ~(0x02u | 0x40u | 0x80u);
        Rec& x = rec[e];
        x.dirs = static_cast<std::uint8_t>(d);
        const T v = keyOf(e);
        x.key = v;
        const T up = hasUp ? keyOf(e - 1) : kNone;
        const T down = hasDown ? keyOf(e + 1) : kNone;
        const T left = hasLeft ? keyOf(e - M) : kNone;
        const T right = hasRight ? keyOf(e + M) : kNone;
        T lo = std::min(std::min(up, down), std::min(left, right));
        T upLeft = kNone, downLeft = kNone;
        if (conn8) {
          upLeft = hasUp && hasLeft ? keyOf(e - M - 1) : kNone;
          downLeft = hasDown && hasLeft ? keyOf(e - M + 1) : kNone;
          const T upRight = hasUp && hasRight ? keyOf(e + M - 1) : kNone;
          const T downRight = hasDown && hasRight ? keyOf(e + M + 1) : kNone;
          lo = std::min(lo, std::min(std::min(upLeft, downLeft), std::min(upRight, downRight)));
        }
        x.low = d ? lo : v;
        zone[e] = e;
        zinfo[e] = {1, x.low};
        // Joined to the equal neighbours met before: up, left, up-left, down-left.
        bool fits = !(hasUp && up == v) || joinZone(e, e - 1);
        if (joinsLeft) {
          fits = fits && (left != v || joinZone(e, e - M));
          if (conn8) {
            fits = fits && (!(hasUp && upLeft == v) || joinZone(e, e - M - 1));
            fits = fits && (!(hasDown && downLeft == v) || joinZone(e, e - M + 1));
          }
        }
        if (!fits) {
          stripeFull[static_cast<std::size_t>(part)] = 1;
          return;
        }
      }
    }
  });
  for (const char full : stripeFull) {
    if (full) return Decision::zoneScan;
  }
  for (int k = 1; k < stripes; ++k) {
    const auto c = static_cast<std::int32_t>(static_cast<std::int64_t>(N) * k / stripes);
    for (std::int32_t r = 0; r < M; ++r) {
      const std::int32_t e = r + M * c;
      const T v = rec[e].key;
      bool fits = rec[e - M].key != v || joinZone(e, e - M);
      if (conn8) {
        fits = fits && (r == 0 || rec[e - M - 1].key != v || joinZone(e, e - M - 1));
        fits = fits && (r + 1 == M || rec[e - M + 1].key != v || joinZone(e, e - M + 1));
      }
      if (!fits) return Decision::zoneScan;
    }
  }
  // The sieve lists every regional minimum and maximum of the image, both
  // kinds whatever the filter: where its lists are short, count them.
  const std::int64_t listEntries = rq.capacities.listEntries < 0 ? MN64 - 1 : rq.capacities.listEntries;
  if (listEntries < (MN64 + 1) / 2) {
    std::vector<T> zoneHigh(static_cast<std::size_t>(MN));
    for (std::int32_t e = 0; e < MN; ++e) {
      T hi = rec[e].key;
      for (unsigned f = rec[e].dirs; f; f &= f - 1) hi = std::max(hi, rec[e + step[winnow::lowestBit(f)]].key);
      const std::int32_t z = detail::findRoot(zone.data(), e);
      if (z == e || hi > zoneHigh[z]) zoneHigh[z] = hi;
    }
    std::int64_t lows = 0, highs = 0;
    for (std::int32_t e = 0; e < MN; ++e) {
      if (zone[e] != e) continue;
      const T v = rec[e].key;
      if (zinfo[e].low >= v && zoneHigh[e] > v) ++lows;
      if (zoneHigh[e] <= v && zinfo[e].low < v) ++highs;
    }
    if (lows > listEntries || highs > listEntries) return Decision::listCapacity;
  }

  // ---- the elements by decreasing key (ties in element order).
  sieve::Buffer<std::int32_t> order(static_cast<std::size_t>(MN));
  if constexpr (std::is_integral_v<T> && sizeof(T) <= 2) {
    constexpr std::size_t K = std::size_t{1} << (8 * sizeof(T));
    std::vector<std::int32_t> start(K + 1, 0);
    for (std::int32_t e = 0; e < MN; ++e) ++start[K - 1 - static_cast<std::size_t>(rec[e].key)];
    std::int32_t sum = 0;
    for (std::size_t k = 0; k <= K; ++k) {
      const std::int32_t n = start[k];
      start[k] = sum;
      sum += n;
    }
    for (std::int32_t e = 0; e < MN; ++e) order[start[K - 1 - static_cast<std::size_t>(rec[e].key)]++] = e;
  } else {
    for (std::int32_t e = 0; e < MN; ++e) order[e] = e;
    std::stable_sort(order.data(), order.data() + MN, [&rec](std::int32_t a, std::int32_t b) { return rec[a].key > rec[b].key; });
  }

  // ---- the max-tree by union-find, as far as the meshes need it
  // (Meijster and Wilkinson): each element joins the components of its
  // neighbours processed before it and becomes their root, so a component's
  // root is its lowest element. A component above the element's key is a
  // finished node C whose parent lies at that key: one of more than the
  // largest mesh pixels is kept by every opening and stays a root of its
  // own (the joining component is then as large); a smaller one becomes
  // the element's child in the tree, and its area and lowest neighbour tell
  // whether it can be a pit, which is settled once the parent's level is
  // complete. The union-find's links are compressed; the tree's are not.
  // The openings at the largest mesh read the union-find's own links (every
  // element of a set takes its root's value); smaller meshes need the tree.
  bool needTree = false;
  for (std::size_t i = 0; i < L; ++i) needTree = needTree || (rq.wanted[i] && effective[i] != checked);
  std::vector<std::int32_t> parent(needTree ? static_cast<std::size_t>(MN) : 0);
  std::vector<std::int32_t> link(static_cast<std::size_t>(MN), -1);  // union-find; -1 until processed
  const auto find = [&link](std::int32_t x) { return detail::findRoot(link.data(), x); };
  const std::int64_t largestMesh = meshes.empty() ? 0 : meshes.back();
  struct Candidate {
    std::int32_t element;  // the root of C when it was met
    std::int32_t area;
  };
  std::vector<Candidate> pending;
  std::vector<std::uint32_t> stamp;  // for the local floods, made on first use
  std::uint32_t stampGen = 0;
  std::vector<std::int32_t> stack;

  // Whether the candidate C (area a, parent grey u) is a pit at one of the
  // meshes: its parent P has more than mesh pixels or is the whole image,
  // and C with the u-zones it touches, none of which has a lower neighbour,
  // holds at most mesh pixels and is not the whole image.
  const auto isPit = [&](const Candidate& cand, T u) {
    const std::int64_t aP = rec[find(cand.element)].area;
    const auto flattensParent = [&](std::int64_t m) { return aP > m || aP == MN64; };
    bool possible = false;
    for (const std::int64_t m : meshes) possible = possible || (cand.area + 1 <= m && flattensParent(m));
    if (!possible) return false;
    if (stamp.empty()) stamp.assign(static_cast<std::size_t>(MN), 0);
    if (++stampGen == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      stampGen = 1;
    }
    // Flood C (the connected set of keys above u around the element) and
    // sum the u-zones around it.
    std::int64_t total = cand.area;
    stack.clear();
    stack.push_back(cand.element);
    stamp[cand.element] = stampGen;
    while (!stack.empty()) {
      const std::int32_t e = stack.back();
      stack.pop_back();
      for (unsigned f = rec[e].dirs; f; f &= f - 1) {
        const std::int32_t n = e + step[winnow::lowestBit(f)];
        if (stamp[n] == stampGen) continue;
        if (rec[n].key > u) {
          stamp[n] = stampGen;
          stack.push_back(n);
          continue;
        }
        const std::int32_t z = detail::findRoot(zone.data(), n);
        if (stamp[z] == stampGen) continue;
        stamp[z] = stampGen;
        if (zinfo[z].low < u) return false;  // the merged region keeps a lower neighbour
        total += zinfo[z].size;
        if (total > largestMesh) return false;
      }
    }
    // Merged into the whole image it has no neighbour left to be raised to.
    if (total == MN64) return false;
    for (const std::int64_t m : meshes) {
      if (total <= m && flattensParent(m)) return true;
    }
    return false;
  };

  const std::int64_t kept = largestMesh + 1;  // a node this large is kept by every opening
  constexpr std::int32_t kAhead = 12;  // elements whose records are fetched ahead
  // Raw pointers in locals: the byte-wide stores below could otherwise
  // alias the vectors' own pointers, which would then be reloaded.
  Rec* const R = rec.data();
  std::int32_t* const lk = link.data();
  std::int32_t* const par = parent.data();
  const std::int32_t* const ord = order.data();
  T level = R[ord[0]].key;
  for (std::int32_t i = 0; i < MN; ++i) {
    const std::int32_t p = ord[i];
    // The elements come in value order, spread over the image: fetch the
    // records of one some places further on while this one is joined.
    if (i + kAhead < MN) {
      const std::int32_t ahead = ord[i + kAhead];
      detail::prefetch(R + ahead);
      detail::prefetch(lk + ahead);
      detail::prefetchNear(lk, ahead - M);
      detail::prefetchNear(lk, ahead + M);
    }
    Rec& x = R[p];
    const T u = x.key;
    if (u != level) {
      for (const Candidate& cand : pending) {
        if (isPit(cand, level)) return Decision::pit;
      }
      pending.clear();
      level = u;
    }
    if (needTree) par[p] = p;
    lk[p] = p;
    std::int64_t a = 1;
    T lo = x.low;
    for (unsigned f = x.dirs; f; f &= f - 1) {
      const std::int32_t q = p + step[winnow::lowestBit(f)];
      if (lk[q] < 0) continue;
      const std::int32_t r = detail::findRoot(lk, q);
      if (r == p) continue;
      Rec& y = R[r];
      const std::int32_t ya = y.area;
      if (y.key != u) {
        if (ya >= kept) {
          a = std::max(a, kept);
          continue;
        }
        if (y.low == u && ya < largestMesh) pending.push_back({r, ya});
      }
      if (needTree) par[r] = p;
      lk[r] = p;
      a += ya;
      lo = std::min(lo, y.low);
    }
    x.area = static_cast<std::int32_t>(std::min<std::int64_t>(a, MN64));
    x.low = lo;
  }
  for (const Candidate& cand : pending) {
    if (isPit(cand, level)) return Decision::pit;
  }
  zone = sieve::Buffer<std::int32_t>();
  zinfo = sieve::Buffer<ZoneInfo>();

  // ---- canonical parents: each element points at its node's canonical
  // element (the node's last element processed), which points at its
  // parent node's.
  if (needTree) {
    for (std::int32_t i = MN - 1; i >= 0; --i) {
      const std::int32_t p = order[i];
      const std::int32_t q = parent[p];
      if (rec[parent[q]].key == rec[q].key) parent[p] = parent[q];
    }
  }

  // ---- the opening of each wanted step: a node of at most mesh pixels
  // takes its parent's value; the root keeps its own.
  sieve::Buffer<T> out(static_cast<std::size_t>(MN));
  std::vector<T> shown(rq.close ? static_cast<std::size_t>(MN) : 0);  // values, for minima
  std::int64_t done = -1;
  for (std::size_t s = 0; s < L; ++s) {
    if (!rq.wanted[s]) continue;
    const std::int64_t m = effective[s];
    if (m != done) {
      T* const o = out.data();
      if (m == checked) {
        for (std::int32_t i = MN - 1; i >= 0; --i) {
          if (i >= kAhead) detail::prefetch(lk + ord[i - kAhead]);
          const std::int32_t p = ord[i];
          const std::int32_t q = lk[p];
          o[p] = q == p ? R[p].key : o[q];
        }
      } else {
        for (std::int32_t i = MN - 1; i >= 0; --i) {
          const std::int32_t p = order[i];
          const std::int32_t q = parent[p];
          const T k = rec[p].key;
          T o;
          if (q == p) {
            o = k;
          } else if (rec[q].key != k) {
            o = rec[p].area > m ? k : out[q];
          } else {
            o = out[q];
          }
          out[p] = o;
        }
      }
      if (rq.close) {
        for (std::int32_t e = 0; e < MN; ++e) shown[e] = detail::mirrored(out[e]);
      }
      done = m;
    }
    emit(s, static_cast<const T*>(rq.close ? shown.data() : out.data()));
  }
  return Decision::taken;
}

}  // namespace winnow::fastpath
