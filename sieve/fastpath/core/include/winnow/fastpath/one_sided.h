// SPDX-License-Identifier: BSD-3-Clause
// The exact fast path of the one-sided planar sieves: for a call whose
// every step merges maxima only ('o') or minima only ('c') and whose
// outputs show only region values, the sieve's result at each step is a
// plain area opening (closing) of the image, unless one of three
// configurations can arise. This proves, per call, that none can, and then
// computes the openings from a max-tree built by union-find; otherwise it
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
// Under capacities that grow only the pit condition is left.
//
// The max-tree is built in stripes of columns (of slices, for a volume:
// one_sided_volume.h), one thread each, and the stripes' trees are then
// merged along their borders, pairs of neighbouring stripe groups at a
// time (Wilkinson, Gao, Hesselink, Jan and Meijster, "Concurrent
// computation of attribute filters on shared memory parallel machines",
// IEEE TPAMI 2008). The merged tree is the image's max-tree
// whatever the stripes, and everything read from it (node areas, lowest
// neighbours, the openings) is a property of that tree: results and
// decisions are the same for every thread count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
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
  std::int64_t candidateLimit = 1024;  // regions of one value a merge absorbs at most
  std::int64_t bucketLimit = 2048;     // keys at which a bucket of the set of met regions is full
  std::int64_t listEntries = -1;       // entries each extremum list holds; < 0: as many as needed
};

struct Request {
  std::int64_t rows = 0, cols = 0;  // M, N; the image is in column-major element order
  bool conn8 = false;
  bool close = false;              // every step merges minima ('c'); else maxima ('o')
  std::vector<std::int64_t> mesh;  // the mesh of each step, in order
  std::vector<char> wanted;        // per step: whether its image is emitted
  Capacities capacities;
  int maxThreads = 0;  // threads at most; 0: as many as WINNOW_THREADS lets it
  // Stripes of columns the image is cut into, one thread each; 0: as many
  // as the threads allow for the image's size (tests cut small images).
  int stripes = 0;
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

// How the size of a set of elements is measured: one for each element,
// plus depthWeight for each pair of its elements that are neighbours in
// one of the directions of sliceDirs (the slice links of a volume whose
// slices stand depthWeight + 1 apart). `whole` is the size of the whole
// image. The plane grid counts elements only.
struct Measure {
  std::int64_t whole = 0;
  unsigned sliceDirs = 0;  // direction bits (1 << direction index)
  std::int64_t depthWeight = 0;
};

namespace detail {

template <class T>
constexpr T mirrored(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return -v;
  } else {
    return static_cast<T>(std::numeric_limits<T>::max() - v);
  }
}

// The root of x in a union-find forest, halving the path on the way.
template <class J>
inline J findRoot(J* parent, J x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// The same without writing (for forests other threads read at once).
template <class J>
inline J rootOf(const J* parent, J x) {
  while (parent[x] != x) x = parent[x];
  return x;
}

// Element steps by direction: up, down, left, right, up-left, up-right,
// down-left, down-right.
template <class J>
inline void elementSteps(J M, J* step) {
  const J s[8] = {-1, 1, -M, M, -M - 1, M - 1, 1 - M, M + 1};
  std::copy(s, s + 8, step);
}

// The directions towards the previous and the next column.
inline constexpr unsigned kLeftward = 0x04u | 0x10u | 0x40u;
inline constexpr unsigned kRightward = 0x08u | 0x20u | 0x80u;

// The scans prefetch the records they will update next.
inline void prefetch(const void* p) { winnow::prefetchForWrite(p); }
// A prefetch of base[i] for an i that may lie outside the array.
template <class P, class J>
inline void prefetchNear(const P* base, J i) {
  winnow::prefetchForWriteNear(base, i);
}

// A set of element indices for the local floods of the pit check: open
// addressing, emptied by a generation count, doubled when half full.
template <class J>
class ElementSet {
 public:
  void clear() {
    used_ = 0;
    if (++generation_ == 0) {
      std::fill(stamp_.begin(), stamp_.end(), 0u);
      generation_ = 1;
    }
  }
  // Adds x; false when it was there already.
  bool insert(J x) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t h = hash(x) & mask;; h = (h + 1) & mask) {
      if (stamp_[h] != generation_) {
        stamp_[h] = generation_;
        slots_[h] = x;
        ++used_;
        return true;
      }
      if (slots_[h] == x) return false;
    }
  }

 private:
  static std::size_t hash(J x) {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull >> 20);
  }
  void grow() {
    std::vector<J> old;
    for (std::size_t h = 0; h < slots_.size(); ++h) {
      if (stamp_[h] == generation_) old.push_back(slots_[h]);
    }
    const std::size_t n = std::max<std::size_t>(256, 2 * slots_.size());
    slots_.assign(n, J{});
    stamp_.assign(n, 0u);
    generation_ = 1;
    used_ = 0;
    for (const J x : old) insert(x);
  }
  std::vector<J> slots_;
  std::vector<std::uint32_t> stamp_;
  std::uint32_t generation_ = 1;
  std::size_t used_ = 0;
};

// What the sweep leaves for each element: the fields the union-find reads
// at one element share a record.
template <class T, class J>
struct Rec {
  J area;  // at a node's canonical element: the node's pixels
  T key;
  T low;              // lowest neighbour key: of the element, then of a node
  std::uint8_t dirs;  // the directions inside the image
};

// A flat zone, at its root.
template <class T, class J>
struct ZoneInfo {
  J size;  // measured as the Measure of the call says
  T low;   // lowest neighbour key of the zone's elements
};

// Joins the flat zones of elements e and n (zones rooted at their smallest
// element); the root of the joined zone.
template <class T, class J>
J joinZones(J* zone, ZoneInfo<T, J>* zinfo, J e, J n) {
  J ra = findRoot(zone, n), rb = findRoot(zone, e);
  if (ra == rb) return ra;
  if (rb < ra) std::swap(ra, rb);
  zone[rb] = ra;
  ZoneInfo<T, J>& zi = zinfo[ra];
  zi.size += zinfo[rb].size;
  zi.low = std::min(zi.low, zinfo[rb].low);
  return ra;
}

// Elements e0 .. e1 − 1 by decreasing key, ties in element order, into
// ord[e0 .. e1): a counting sort for keys of up to 16 bits, else a stable
// comparison sort.
template <class T, class J>
void sortByDecreasingKey(const Rec<T, J>* R, J* ord, J e0, J e1) {
  if constexpr (std::is_integral_v<T> && sizeof(T) <= 2) {
    constexpr std::size_t K = std::size_t{1} << (8 * sizeof(T));
    std::vector<J> start(K + 1, 0);
    for (J e = e0; e < e1; ++e) ++start[K - 1 - static_cast<std::size_t>(R[e].key)];
    J sum = e0;
    for (std::size_t k = 0; k <= K; ++k) {
      const J n = start[k];
      start[k] = sum;
      sum += n;
    }
    for (J e = e0; e < e1; ++e) ord[start[K - 1 - static_cast<std::size_t>(R[e].key)]++] = e;
  } else {
    std::iota(ord + e0, ord + e1, e0);
    std::stable_sort(ord + e0, ord + e1, [R](J a, J b) { return R[a].key > R[b].key; });
  }
}

// The pit check of one candidate C: a node of size `area` whose every
// outer neighbour has its parent's key u, below a parent of size
// parentArea. It is a pit at a mesh m when the parent is larger than m or
// is the whole image, and C with the u-zones it touches, none of which has
// a lower neighbour, is no larger than m and is not the whole image. Sizes
// are those of the Measure: the size of C with the zones is theirs plus the
// depth weight of each slice link between C and a zone (two zones never
// touch). The flood only reads the records and the zones.
template <class T, class J>
class PitCheck {
 public:
  PitCheck(const Rec<T, J>* R, const J* zone, const ZoneInfo<T, J>* zinfo, const J* step, const Measure& measure,
           const std::vector<std::int64_t>& meshes)
      : R_(R),
        zone_(zone),
        zinfo_(zinfo),
        step_(step),
        measure_(measure),
        meshes_(meshes),
        largestMesh_(meshes.empty() ? 0 : meshes.back()) {}

  bool operator()(J element, J area, std::int64_t parentArea, T u) {
    const std::int64_t whole = measure_.whole;
    const auto flattensParent = [&](std::int64_t m) { return parentArea > m || parentArea == whole; };
    bool possible = false;
    for (const std::int64_t m : meshes_) possible = possible || (area + 1 <= m && flattensParent(m));
    if (!possible) return false;
    // Flood C (the connected set of keys above u around the element) and
    // sum the u-zones around it.
    std::int64_t total = area;
    seen_.clear();
    stack_.clear();
    stack_.push_back(element);
    seen_.insert(element);
    while (!stack_.empty()) {
      const J e = stack_.back();
      stack_.pop_back();
      for (unsigned f = R_[e].dirs; f; f &= f - 1) {
        const int d = winnow::lowestBit(f);
        const J n = e + step_[d];
        if (R_[n].key > u) {
          if (seen_.insert(n)) stack_.push_back(n);
          continue;
        }
        const J z = rootOf(zone_, n);
        if (measure_.sliceDirs >> d & 1u) total += measure_.depthWeight;  // a link between C and the zone
        if (seen_.insert(z)) {
          if (zinfo_[z].low < u) return false;  // the merged region keeps a lower neighbour
          total += zinfo_[z].size;
        }
        if (total > largestMesh_) return false;
      }
    }
    // Merged into the whole image it has no neighbour left to be raised to.
    if (total == whole) return false;
    for (const std::int64_t m : meshes_) {
      if (total <= m && flattensParent(m)) return true;
    }
    return false;
  }

 private:
  const Rec<T, J>* R_;
  const J* zone_;
  const ZoneInfo<T, J>* zinfo_;
  const J* step_;
  Measure measure_;
  const std::vector<std::int64_t>& meshes_;
  std::int64_t largestMesh_;
  ElementSet<J> seen_;
  std::vector<J> stack_;
};

// The openings on one thread, from the records and flat zones of the
// sweep: the union-find of Meijster and Wilkinson over the elements by
// decreasing key, as far as the meshes need the tree. Sizes are those of
// the Measure (Weighted: with the depth weight of slice links, counted
// when the second element of a link joins). Each element joins
// the components of its neighbours processed before it and becomes their
// root, so a component's root is its lowest element. A component above the
// element's key is a finished node C whose parent lies at that key: one of
// more than the largest mesh pixels is kept by every opening and stays a
// root of its own (the joining component is then as large); a smaller one
// becomes the element's child in the tree, and its area and lowest
// neighbour tell whether it can be a pit, which is settled once the
// parent's level is complete. The union-find's links are compressed; the
// tree's are not. The openings at the largest mesh read the union-find's
// own links (every element of a set takes its root's value); smaller
// meshes need the tree. Gives what the stripes give, cheaper on one thread.
template <bool Weighted, class T, class J, class Emit>
Decision openOnOneThread(Rec<T, J>* const R, const J* const zone, const ZoneInfo<T, J>* const zinfo, const J* step, J M,
                         J MN, const Measure& measure, const std::vector<std::int64_t>& meshes,
                         const std::vector<std::int64_t>& effective, std::int64_t checked, const Request& rq,
                         Emit& emit) {
  const std::int64_t whole = measure.whole;
  const std::size_t L = effective.size();
  sieve::Buffer<J> order(static_cast<std::size_t>(MN));
  sortByDecreasingKey(R, order.data(), J{0}, MN);
  bool needTree = false;
  for (std::size_t i = 0; i < L; ++i) needTree = needTree || (rq.wanted[i] && effective[i] != checked);
  std::vector<J> parent(needTree ? static_cast<std::size_t>(MN) : 0);
  std::vector<J> link(static_cast<std::size_t>(MN), -1);  // union-find; -1 until processed
  const std::int64_t largestMesh = meshes.empty() ? 0 : meshes.back();
  struct Candidate {
    J element;  // the root of C when it was met
    J area;
  };
  std::vector<Candidate> pending;
  PitCheck<T, J> pitCheck(R, zone, zinfo, step, measure, meshes);
  const auto isPit = [&](const Candidate& cand, T u) {
    return pitCheck(cand.element, cand.area, R[findRoot(link.data(), cand.element)].area, u);
  };

  const std::int64_t kept = largestMesh + 1;  // a node this large is kept by every opening
  constexpr J kAhead = 12;                    // elements whose records are fetched ahead
  // Raw pointers in locals: the byte-wide stores below could otherwise
  // alias the vectors' own pointers, which would then be reloaded.
  J* const lk = link.data();
  J* const par = parent.data();
  const J* const ord = order.data();
  T level = R[ord[0]].key;
  for (J i = 0; i < MN; ++i) {
    const J p = ord[i];
    // The elements come in value order, spread over the image: fetch the
    // records of one some places further on while this one is joined.
    if (i + kAhead < MN) {
      const J ahead = ord[i + kAhead];
      prefetch(R + ahead);
      prefetch(lk + ahead);
      prefetchNear(lk, ahead - M);
      prefetchNear(lk, ahead + M);
    }
    Rec<T, J>& x = R[p];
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
      const int d = winnow::lowestBit(f);
      const J q = p + step[d];
      if (lk[q] < 0) continue;
      if constexpr (Weighted) {
        if (measure.sliceDirs >> d & 1u) a += measure.depthWeight;
      }
      const J r = findRoot(lk, q);
      if (r == p) continue;
      Rec<T, J>& y = R[r];
      const J ya = y.area;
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
    x.area = static_cast<J>(std::min<std::int64_t>(a, whole));
    x.low = lo;
  }
  for (const Candidate& cand : pending) {
    if (isPit(cand, level)) return Decision::pit;
  }

  // Canonical parents: each element points at its node's canonical
  // element (the node's last element processed), which points at its
  // parent node's.
  if (needTree) {
    for (J i = MN - 1; i >= 0; --i) {
      const J p = ord[i];
      const J q = par[p];
      if (R[par[q]].key == R[q].key) par[p] = par[q];
    }
  }

  // The opening of each wanted step: a node of at most mesh pixels takes
  // its parent's value; the root keeps its own.
  sieve::Buffer<T> out(static_cast<std::size_t>(MN));
  std::vector<T> shown(rq.close ? static_cast<std::size_t>(MN) : 0);  // values, for minima
  T* const o = out.data();
  std::int64_t done = -1;
  for (std::size_t s = 0; s < L; ++s) {
    if (!rq.wanted[s]) continue;
    const std::int64_t m = effective[s];
    if (m != done) {
      if (m == checked) {
        for (J i = MN - 1; i >= 0; --i) {
          if (i >= kAhead) prefetch(lk + ord[i - kAhead]);
          const J p = ord[i];
          const J q = lk[p];
          o[p] = q == p ? R[p].key : o[q];
        }
      } else {
        for (J i = MN - 1; i >= 0; --i) {
          const J p = ord[i];
          const J q = par[p];
          const T k = R[p].key;
          T v;
          if (q == p) {
            v = k;
          } else if (R[q].key != k) {
            v = R[p].area > m ? k : o[q];
          } else {
            v = o[q];
          }
          o[p] = v;
        }
      }
      if (rq.close) {
        for (J e = 0; e < MN; ++e) shown[static_cast<std::size_t>(e)] = mirrored(o[e]);
      }
      done = m;
    }
    emit(s, static_cast<const T*>(rq.close ? shown.data() : o));
  }
  return Decision::taken;
}

// The openings on several threads, from the records and flat zones of the
// sweep: the elements are cut into stripes [start[k], start[k + 1]), each a
// run of whole units of `unit` elements (columns of the plane, slices of a
// volume); `backward` and `forward` are the directions that lead into the
// unit before and after. borderPairs(k, link) calls link(x, y, w) for each
// pair of neighbours x, y across the border before stripe k, w being what
// their link adds to a set's size beyond its elements. Sizes are those of
// the Measure (Weighted: slice links inside a stripe are counted when the
// second element joins, links across a border by the border's merge).
template <bool Weighted, class T, class J, class Emit, class BorderPairs>
Decision openOnStripes(Rec<T, J>* const R, sieve::Buffer<J>& zone, sieve::Buffer<ZoneInfo<T, J>>& zinfo, const J* step,
                       const J MN, const Measure& measure, const std::vector<J>& start, const J unit,
                       const unsigned backward, const unsigned forward, BorderPairs&& borderPairs,
                       const std::vector<std::int64_t>& meshes, const std::vector<std::int64_t>& effective,
                       const Request& rq, Emit& emit) {
  const int stripes = static_cast<int>(start.size()) - 1;
  const std::size_t L = effective.size();
  const auto first = [&start](int k) { return start[static_cast<std::size_t>(k)]; };
  constexpr T kNone = std::numeric_limits<T>::max();
  // ---- each stripe's max-tree by union-find (Najman and Couprie): its
  // elements by decreasing key (ties in element order), each joining the
  // components of its neighbours in the stripe processed before it. A
  // component's node in the tree is the element processed last in it; a
  // component met at a higher key is a finished node, whose element is the
  // node's canonical one, holding the node's area and lowest neighbour.
  // The joining element becomes the parent of the nodes it meets. The
  // union-find itself is balanced by size (the area of a set's node), with
  // its links kept as index + 1 (0: not yet processed, so that its table
  // needs no filling) and, at a set's root, its node as −(index + 1). Then
  // every element is pointed at its node's canonical element, and each
  // canonical element at its parent node's.
  sieve::Buffer<J> order(static_cast<std::size_t>(MN));
  sieve::Buffer<J> parent(static_cast<std::size_t>(MN));
  const std::int64_t largestMesh = meshes.empty() ? 0 : meshes.back();
  // Per stripe, the nodes that may be pits by what the stripe saw (their
  // lowest neighbour is their parent's key and they are smaller than the
  // largest mesh), and per border the nodes its merge changed: together
  // every node that may be a pit of the whole tree.
  std::vector<std::vector<J>> mayBePits(static_cast<std::size_t>(2 * stripes));
  {
    sieve::Buffer<J> link(static_cast<std::size_t>(MN));
    J* const ord = order.data();
    J* const par = parent.data();
    J* const lk = link.data();
    sieve::runParts(stripes, [&](int part) {
      const J e0 = first(part), e1 = first(part + 1);
      std::vector<J>& candidates = mayBePits[static_cast<std::size_t>(part)];
      sortByDecreasingKey(R, ord, e0, e1);
      const J leftEdge = e0 + unit,
              rightEdge = e1 - unit;  // first elements past the stripe's first and of its last unit
      const auto findSet = [lk](J x) {
        for (;;) {
          const J p = lk[x] - 1;
          if (p < 0) return x;  // a root
          const J g = lk[p];
          if (g < 0) return p;
          lk[x] = g;  // halving the path
          x = g - 1;
        }
      };
      const auto nodeOf = [lk](J root) { return -lk[root] - 1; };
      constexpr J kAhead = 12;  // elements whose records are fetched ahead
      for (J i = e0; i < e1; ++i) {
        const J p = ord[i];
        // The elements come in value order, spread over the stripe: fetch
        // the records of one some places further on while this one is joined.
        if (i + kAhead < e1) {
          const J ahead = ord[i + kAhead];
          prefetch(R + ahead);
          prefetch(lk + ahead);
          prefetchNear(lk, ahead - unit);
          prefetchNear(lk, ahead + unit);
        }
        Rec<T, J>& x = R[p];
        par[p] = p;
        lk[p] = -(p + 1);
        J set = p;  // the root of p's set
        J a = 1;
        T lo = x.low;
        unsigned dirs = x.dirs;
        if (p < leftEdge) dirs &= ~backward;
        if (p >= rightEdge) dirs &= ~forward;
        for (unsigned f = dirs; f; f &= f - 1) {
          const int d = winnow::lowestBit(f);
          const J q = p + step[d];
          if (lk[q] == 0) continue;
          if constexpr (Weighted) {
            // A link inside p's new set: its node (p's, until another
            // element of p's key joins) weighs it.
            if (measure.sliceDirs >> d & 1u) a += static_cast<J>(measure.depthWeight);
          }
          J r = findSet(q);
          if (r == set) continue;
          const J n = nodeOf(r);
          const Rec<T, J>& y = R[n];
          par[n] = p;
          if (y.key != x.key && y.low == x.key && y.area < largestMesh) candidates.push_back(n);
          // The smaller set joins the larger (its size is its node's area;
          // p's set holds a pixels now).
          const J ya = y.area;
          lo = std::min(lo, y.low);
          if (ya > a) std::swap(r, set);
          lk[r] = set + 1;
          a += ya;
        }
        lk[set] = -(p + 1);
        x.area = a;
        x.low = lo;
      }
      // By increasing key, parents first: a node's element stays pointed
      // at its parent node's canonical element; any other element points
      // at its own node's, written as ~index (negative).
      for (J i = e1 - 1; i >= e0; --i) {
        const J p = ord[i];
        const J q = par[p];
        if (q == p) continue;  // the root
        const J qc = par[q];
        const J target = qc < 0 ? ~qc : q;  // the canonical element of q's node
        par[p] = R[q].key == R[p].key ? ~target : target;
      }
    });
  }
  J* const par = parent.data();
  const J* const ord = order.data();
  // The canonical element of x's node (x's own, or the one its negative
  // links lead to: nodes met along a border are fused into one).
  const auto levelRoot = [par](J x) {
    while (par[x] < 0) x = ~par[x];
    return x;
  };

  // ---- the stripes' trees merged at their borders: every pair of
  // neighbours across a border joins the two nodes' ancestor chains. The
  // chains are walked down in key order together; each node gets the area
  // and lowest neighbour of the other chain's node last passed (the part of
  // its new component that lies on the other side), a node is hung below
  // the other chain's next, and nodes of equal keys are fused (the other
  // chain's canonical element stays). The walk ends where the chains meet,
  // or, when one tree is exhausted, after giving the rest of the other
  // chain the whole tree. Groups of stripes are merged in pairs, the pairs
  // of one round on threads of their own (they touch disjoint trees).
  const auto connect = [&](J x, J y, std::vector<J>& touched) {
    x = levelRoot(x);
    y = levelRoot(y);
    if (R[x].key < R[y].key) std::swap(x, y);
    J carriedArea = 0;
    T carriedLow = kNone;
    constexpr J kEnd = -1;
    const auto up = [&](J n) { return par[n] == n ? kEnd : levelRoot(par[n]); };
    while (x != y && y != kEnd) {
      const J z = up(x);
      if (z != kEnd && R[z].key >= R[y].key) {
        if (carriedArea != 0) {
          R[x].area += carriedArea;
          R[x].low = std::min(R[x].low, carriedLow);
          touched.push_back(x);
        }
        x = z;
      } else {
        const J area = R[x].area;
        const T low = R[x].low;
        R[x].area += carriedArea;
        R[x].low = std::min(R[x].low, carriedLow);
        par[x] = R[x].key == R[y].key ? ~y : y;
        touched.push_back(x);
        carriedArea = area;
        carriedLow = low;
        x = y;
        y = z;
      }
    }
    if (y == kEnd) {
      for (; x != kEnd; x = up(x)) {
        R[x].area += carriedArea;
        R[x].low = std::min(R[x].low, carriedLow);
        touched.push_back(x);
      }
    }
  };
  // A link of weight w between neighbours x and y across a border, once
  // their chains are joined: every node holding both, the node of the
  // lower of the two at its own key and its ancestors, weighs it. Areas
  // only grow, so no node becomes a pit candidate by this.
  const auto addLinkWeight = [&](J x, J y, J w) {
    for (J n = levelRoot(R[x].key < R[y].key ? x : y);; n = levelRoot(par[n])) {
      R[n].area += w;
      if (par[n] == n) break;
    }
  };
  for (int width = 1; width < stripes; width *= 2) {
    std::vector<int> borders;
    for (int k = width; k < stripes; k += 2 * width) borders.push_back(k);
    sieve::runParts(static_cast<int>(borders.size()), [&](int b) {
      const int k = borders[static_cast<std::size_t>(b)];
      std::vector<J>& touched = mayBePits[static_cast<std::size_t>(stripes + k)];
      borderPairs(k, [&](J x, J y, J w) {
        connect(x, y, touched);
        if constexpr (Weighted) {
          if (w != 0) addLinkWeight(x, y, w);
        }
      });
    });
  }

  // ---- pits. A candidate is a node C (not the root) of fewer pixels than
  // the largest mesh whose every outer neighbour has its parent's key u
  // (its lowest neighbour is u). It is a pit at a mesh m when its parent P
  // has more than m pixels or is the whole image, and C with the u-zones
  // it touches, none of which has a lower neighbour, holds at most m pixels
  // and is not the whole image. Each stripe checks its own candidates and
  // those of one border, with floods that only read.
  std::atomic<bool> pitFound{false};
  sieve::runParts(stripes, [&](int part) {
    PitCheck<T, J> isPit(R, zone.data(), zinfo.data(), step, measure, meshes);
    for (const std::size_t list : {static_cast<std::size_t>(part), static_cast<std::size_t>(stripes + part)}) {
      std::vector<J>& nodes = mayBePits[list];
      if (list >= static_cast<std::size_t>(stripes)) {
        std::sort(nodes.begin(), nodes.end());
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
      }
      for (const J e : nodes) {
        if (pitFound.load(std::memory_order_relaxed)) return;
        const J q = par[e];
        if (q < 0 || q == e) continue;  // fused into another node's, or the root
        const J area = R[e].area;
        if (area >= largestMesh) continue;
        const J parentNode = levelRoot(q);
        const T u = R[parentNode].key;
        if (R[e].low != u) continue;
        if (isPit(e, area, R[parentNode].area, u)) {
          pitFound.store(true, std::memory_order_relaxed);
          return;
        }
      }
    }
  });
  if (pitFound.load()) return Decision::pit;
  zone = sieve::Buffer<J>();
  zinfo = sieve::Buffer<ZoneInfo<T, J>>();
  mayBePits.clear();

  // ---- the opening of each wanted step: a node of at most mesh pixels
  // takes its parent's value, the others (and the root) keep their own.
  // Each stripe resolves its elements by increasing key, reading only the
  // values its own elements got in this round; an element whose value hangs
  // on another stripe's (a link made at a border) is left for a pass on one
  // thread after. Each slot holds a value and the round it was got in.
  struct Slot {
    T value;
    std::uint8_t round;
  };
  sieve::Buffer<Slot> slots(static_cast<std::size_t>(MN));
  sieve::Buffer<T> out(static_cast<std::size_t>(MN));
  std::vector<std::vector<J>> deferred(static_cast<std::size_t>(stripes));
  Slot* const rs = slots.data();
  T* const o = out.data();
  std::uint8_t round = 0;
  std::int64_t resolved = -1;
  for (std::size_t s = 0; s < L; ++s) {
    if (!rq.wanted[s]) continue;
    const std::int64_t m = effective[s];
    if (m != resolved) {
      if (++round == 0) {  // the rounds' count wrapped: forget them all
        std::memset(static_cast<void*>(rs), 0, static_cast<std::size_t>(MN) * sizeof(Slot));
        round = 1;
      }
      // Whether the node of canonical element c keeps its own value.
      const auto kept = [&](J c) { return par[c] == c || R[c].area > m; };
      sieve::runParts(stripes, [&](int part) {
        const J e0 = first(part), e1 = first(part + 1);
        const auto ready = [e0, e1, rs, round](J x) { return x >= e0 && x < e1 && rs[x].round == round; };
        std::vector<J>& later = deferred[static_cast<std::size_t>(part)];
        later.clear();
        for (J i = e1 - 1; i >= e0; --i) {
          const J p = ord[i];
          const J q = par[p];
          J from;       // the element p takes its value from
          if (q < 0) {  // p lies in the node of ~q
            const J c = ~q;
            if (ready(c)) {
              rs[p] = {rs[c].value, round};
              continue;
            }
            const J n = levelRoot(c);
            if (kept(n)) {
              rs[p] = {R[n].key, round};
              continue;
            }
            from = n;
          } else if (q == p) {  // the root
            rs[p] = {R[p].key, round};
            continue;
          } else {  // p is its node's canonical element
            if (R[p].area > m) {
              rs[p] = {R[p].key, round};
              continue;
            }
            const J n = levelRoot(q);
            if (kept(n)) {
              rs[p] = {R[n].key, round};
              continue;
            }
            from = n;
          }
          if (ready(from)) {
            rs[p] = {rs[from].value, round};
          } else {
            later.push_back(p);
          }
        }
      });
      std::vector<J> path;
      for (const std::vector<J>& later : deferred) {
        for (const J p : later) {
          path.clear();
          T v;
          for (J x = p;;) {
            if (rs[x].round == round) {
              v = rs[x].value;
              break;
            }
            const J c = levelRoot(x);
            if (kept(c)) {
              v = R[c].key;
              break;
            }
            path.push_back(x);
            x = c != x ? c : levelRoot(par[c]);
          }
          for (const J x : path) rs[x] = {v, round};
        }
      }
      sieve::runParts(stripes, [&](int part) {
        const J e1 = first(part + 1);
        if (rq.close) {
          for (J e = first(part); e < e1; ++e) o[e] = mirrored(rs[e].value);
        } else {
          for (J e = first(part); e < e1; ++e) o[e] = rs[e].value;
        }
      });
      resolved = m;
    }
    emit(s, static_cast<const T*>(o));
  }
  return Decision::taken;
}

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
inline constexpr std::int64_t kSampleStep = 8;

namespace detail {

// The pixels of every kSampleStep-th column and how many of them are local
// maxima of the keys (no neighbour higher, one lower), counted column by
// column on threads: the hand-back decision costs a refusal little.
template <bool Close, class T, class J>
std::int64_t localMaximaOfColumn(const T* image, J M, J N, bool conn8, J c) {
  // Compares keys: values, mirrored for minima.
  const auto above = [](T w, T v) { return Close ? w < v : w > v; };
  const J base = M * c;
  const bool hasLeft = c > 0, hasRight = c + 1 < N;
  std::int64_t maxima = 0;
  for (J r = 0; r < M; ++r) {
    const J e = base + r;
    const T v = image[e];
    bool higher = false, lower = false;
    const auto see = [&](J n) {
      const T w = image[n];
      higher |= above(w, v);
      lower |= above(v, w);
    };
    const bool hasUp = r > 0, hasDown = r + 1 < M;
    if (hasUp) see(e - 1);
    if (hasDown) see(e + 1);
    if (hasLeft) see(e - M);
    if (hasRight) see(e + M);
    if (conn8) {
      if (hasUp && hasLeft) see(e - M - 1);
      if (hasUp && hasRight) see(e + M - 1);
      if (hasDown && hasLeft) see(e - M + 1);
      if (hasDown && hasRight) see(e + M + 1);
    }
    maxima += !higher & lower;
  }
  return maxima;
}

struct Sample {
  std::int64_t sampled = 0, maxima = 0;
};

template <class T, class J>
Sample sampleLocalMaxima(const T* image, J M, J N, bool conn8, bool close, int maxThreads) {
  const std::int64_t columns = (static_cast<std::int64_t>(N) + kSampleStep - 1) / kSampleStep;
  const int parts = sieve::rangesFor(columns, sieve::columnsFor(sieve::kElementsPerThread / 4, M), maxThreads);
  std::vector<std::int64_t> counts(static_cast<std::size_t>(parts), 0);
  sieve::runParts(parts, [&](int k) {
    std::int64_t maxima = 0;
    for (std::int64_t i = columns * k / parts; i < columns * (k + 1) / parts; ++i) {
      const auto c = static_cast<J>(i * kSampleStep);
      maxima +=
          close ? localMaximaOfColumn<true>(image, M, N, conn8, c) : localMaximaOfColumn<false>(image, M, N, conn8, c);
    }
    counts[static_cast<std::size_t>(k)] = maxima;
  });
  return {columns * static_cast<std::int64_t>(M), std::accumulate(counts.begin(), counts.end(), std::int64_t{0})};
}

}  // namespace detail

// Runs the one-sided sieve of `image` (the working image after the
// single-pixel pre-pass, if the sieve would run one) as `rq` says and calls
// emit(step, values) with the M·N values after each wanted step; or refuses
// before emitting anything. The values passed to emit are valid during the
// call only. J, the index type of the working tables, must hold M·N
// (int32_t or int64_t); images it cannot hold are notOneSided.
template <class T, class J = std::int32_t, class Emit>
Decision oneSidedSieve(const T* image, const Request& rq, Emit&& emit) {
  static_assert(std::is_same_v<J, std::int32_t> || std::is_same_v<J, std::int64_t>);
  const std::int64_t MN64 = rq.rows * rq.cols;
  const std::size_t L = rq.mesh.size();
  if (rq.rows <= 0 || rq.cols <= 0 || L == 0 || rq.wanted.size() != L) return Decision::notOneSided;
  if (rq.rows > std::numeric_limits<J>::max() / rq.cols) return Decision::notOneSided;
  const auto M = static_cast<J>(rq.rows), N = static_cast<J>(rq.cols), MN = static_cast<J>(MN64);
  const bool conn8 = rq.conn8;

  // The effective mesh of each step (a smaller mesh after a larger one
  // merges nothing more; one of M·N or more merges all there is), and the
  // largest up to the last wanted step: the state of later steps is never
  // seen.
  std::vector<std::int64_t> effective(L);
  std::int64_t running = 0, checked = -1;
  for (std::size_t i = 0; i < L; ++i) {
    running = std::max<std::int64_t>(running, rq.mesh[i]);
    effective[i] = std::min(running, MN64);
    if (rq.wanted[i]) checked = effective[i];
  }
  if (checked < 0) return Decision::notOneSided;
  // Merged areas stay below M·N (the whole image is never merged).
  if (std::min<std::int64_t>(checked, MN64 - 1) > neighbourSetLimit(conn8, rq.capacities))
    return Decision::neighbourSets;
  // The distinct meshes the pit check is made for.
  std::vector<std::int64_t> meshes;
  for (std::size_t i = 0; i < L; ++i) {
    if (effective[i] > checked) break;
    if (effective[i] > 0 && (meshes.empty() || meshes.back() != effective[i])) meshes.push_back(effective[i]);
  }

  J step[8];
  detail::elementSteps(M, step);
  const auto keyOf = [image, close = rq.close](J e) { return close ? detail::mirrored(image[e]) : image[e]; };

  if (MN64 >= kLargeImage) {
    const auto [sampled, maxima] = detail::sampleLocalMaxima(image, M, N, conn8, rq.close, rq.maxThreads);
    if (maxima * kPixelsPerMaximum < sampled) return Decision::sieveFaster;
  }

  // The stripes of columns: [colStart[k], colStart[k + 1]) for k < stripes,
  // elements M·colStart[k] onwards; one thread each for the sweep, the
  // sort, the stripe's tree, the pit check and the openings.
  const int stripes = rq.stripes > 0
                          ? static_cast<int>(std::min<std::int64_t>(rq.stripes, N))
                          : sieve::rangesFor(N, sieve::columnsFor(sieve::kLightElementsPerThread, M), rq.maxThreads);
  std::vector<J> colStart(static_cast<std::size_t>(stripes) + 1);
  for (int k = 0; k <= stripes; ++k)
    colStart[static_cast<std::size_t>(k)] = static_cast<J>(static_cast<std::int64_t>(N) * k / stripes);
  const auto firstOf = [&](int k) { return M * colStart[static_cast<std::size_t>(k)]; };

  // ---- the sweep: keys (values, mirrored for minima), the directions
  // inside the image, each element's lowest neighbour, the flat zones. The
  // fields the union-find reads at one element share a record.
  using Rec = detail::Rec<T, J>;
  sieve::Buffer<Rec> rec(static_cast<std::size_t>(MN));
  Rec* const R = rec.data();
  // The flat zones by union-find, each rooted at its smallest element,
  // which holds the zone's size and lowest neighbour: in the stripes (each
  // touching only its own), then joined at the stripes' borders.
  const std::int64_t zoneMax = zoneLimit(conn8, rq.capacities);
  if (zoneMax < 1) return Decision::zoneScan;
  using ZoneInfo = detail::ZoneInfo<T, J>;
  sieve::Buffer<J> zone(static_cast<std::size_t>(MN));
  sieve::Buffer<ZoneInfo> zinfo(static_cast<std::size_t>(MN));
  // Joins e's zone to the equal neighbour n's; false once the zone is too large.
  const auto joinZone = [&zone, &zinfo, zoneMax](J e, J n) {
    return zinfo[detail::joinZones(zone.data(), zinfo.data(), e, n)].size <= zoneMax;
  };
  constexpr T kNone = std::numeric_limits<T>::max();
  std::atomic<bool> zoneFull{false};
  sieve::runParts(stripes, [&](int part) {
    const J c0 = colStart[static_cast<std::size_t>(part)], c1 = colStart[static_cast<std::size_t>(part) + 1];
    for (J c = c0; c < c1; ++c) {
      if (zoneFull.load(std::memory_order_relaxed)) return;  // refused already
      const bool hasLeft = c > 0, hasRight = c + 1 < N, joinsLeft = c > c0;
      unsigned colDirs = 0x03u;
      if (hasLeft) colDirs |= conn8 ? detail::kLeftward : 0x04u;
      if (hasRight) colDirs |= conn8 ? detail::kRightward : 0x08u;
      const J base = M * c;
      for (J r = 0; r < M; ++r) {
        const J e = base + r;
        const bool hasUp = r > 0, hasDown = r + 1 < M;
        unsigned d = colDirs;
        if (!hasUp) d &= ~(0x01u | 0x10u | 0x20u);
        if (!hasDown) d &= ~(0x02u | 0x40u | 0x80u);
        Rec& x = R[e];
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
          zoneFull.store(true, std::memory_order_relaxed);
          return;
        }
      }
    }
  });
  if (zoneFull.load()) return Decision::zoneScan;
  for (int k = 1; k < stripes; ++k) {
    const J c = colStart[static_cast<std::size_t>(k)];
    for (J r = 0; r < M; ++r) {
      const J e = r + M * c;
      const T v = R[e].key;
      bool fits = R[e - M].key != v || joinZone(e, e - M);
      if (conn8) {
        fits = fits && (r == 0 || R[e - M - 1].key != v || joinZone(e, e - M - 1));
        fits = fits && (r + 1 == M || R[e - M + 1].key != v || joinZone(e, e - M + 1));
      }
      if (!fits) return Decision::zoneScan;
    }
  }
  // The sieve lists every regional minimum and maximum of the image, both
  // kinds whatever the filter: where its lists are short, count them.
  const std::int64_t listEntries = rq.capacities.listEntries;
  if (listEntries >= 0 && listEntries < (MN64 + 1) / 2) {
    std::vector<T> zoneHigh(static_cast<std::size_t>(MN));
    for (J e = 0; e < MN; ++e) {
      T hi = R[e].key;
      for (unsigned f = R[e].dirs; f; f &= f - 1) hi = std::max(hi, R[e + step[winnow::lowestBit(f)]].key);
      const J z = detail::findRoot(zone.data(), e);
      if (z == e || hi > zoneHigh[static_cast<std::size_t>(z)]) zoneHigh[static_cast<std::size_t>(z)] = hi;
    }
    std::int64_t lows = 0, highs = 0;
    for (J e = 0; e < MN; ++e) {
      if (zone[e] != e) continue;
      const T v = R[e].key;
      if (zinfo[e].low >= v && zoneHigh[static_cast<std::size_t>(e)] > v) ++lows;
      if (zoneHigh[static_cast<std::size_t>(e)] <= v && zinfo[e].low < v) ++highs;
    }
    if (lows > listEntries || highs > listEntries) return Decision::listCapacity;
  }

  if (stripes == 1) {
    return detail::openOnOneThread<false, T, J>(R, zone.data(), zinfo.data(), step, M, MN, Measure{MN64}, meshes,
                                                effective, checked, rq, emit);
  }

  std::vector<J> stripeStart(static_cast<std::size_t>(stripes) + 1);
  for (int k = 0; k <= stripes; ++k) stripeStart[static_cast<std::size_t>(k)] = firstOf(k);
  return detail::openOnStripes<false, T, J>(
      R, zone, zinfo, step, MN, Measure{MN64}, stripeStart, M, detail::kLeftward, detail::kRightward,
      [&](int k, auto&& link) {
        const J c = colStart[static_cast<std::size_t>(k)];
        for (J r = 0; r < M; ++r) {
          const J e = r + M * c;
          link(e - M, e, J{0});
          if (conn8) {
            if (r > 0) link(e - M - 1, e, J{0});
            if (r + 1 < M) link(e - M + 1, e, J{0});
          }
        }
      },
      meshes, effective, rq, emit);
}

}  // namespace winnow::fastpath
