// SPDX-License-Identifier: BSD-3-Clause
// The planar area sieve: flat-zone labelling into an element table, the
// extremum lists, the merge step, the mesh schedule with its single-pixel
// pre-pass, and the output builders.
//
// The element table is held as parallel arrays (one per field) so that the
// hot walks touch only the fields they need. Two things are done lazily
// where the eager form would cost time proportional to a region's size at
// every merge, without changing any observable state:
//  - relabelling: an absorbed root points to the root that absorbed it, and
//    its members keep pointing to it; root lookups follow such chains and
//    shorten them (path compression). A lookup always gives the region's
//    current root, and before the table is dumped every chain is resolved,
//    so the dump shows exactly the eagerly relabelled table;
//  - list ends: each root keeps the last element of its member list and of
//    its boundary list, so splicing needs no walk to the end.
// The adjacent-region set keeps its 16 buckets and their counts (and so its
// capacity rule) but answers membership from a per-element generation stamp
// instead of scanning a bucket.
#include "winnow/planar/planar_sieve.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <type_traits>
#include <utility>

#include "winnow/core.h"
#include "winnow/portable.h"
#include "winnow/sieve/buffer.h"
#include "winnow/planar/sieve_steps.h"
#include "winnow/sieve/grid.h"
#include "winnow/sieve/threads.h"
#include "winnow/fastpath/planar_hook.h"

namespace winnow::planar {
namespace {

namespace grid = sieve::grid;
using sieve::Buffer;
using sieve::columnsFor;
using sieve::kElementsPerThread;
using sieve::kMaxThreads;
using sieve::parallelChunks;
using sieve::parallelRanges;
using sieve::rangesFor;

// The directions a flood member examines, by the direction it was reached
// in, from the arrival masks (for each direction, the arrival directions,
// as bits, that let a member examine it).
constexpr std::array<std::uint8_t, 8> examinedAfter(const std::array<std::uint8_t, 8>& arrivalsOf) {
  std::array<std::uint8_t, 8> examined{};
  for (int arrival = 0; arrival < 8; ++arrival) {
    for (int d = 0; d < 8; ++d) {
      if (arrivalsOf[static_cast<std::size_t>(d)] & (1u << arrival)) {
        examined[static_cast<std::size_t>(arrival)] |= static_cast<std::uint8_t>(1u << d);
      }
    }
  }
  return examined;
}
constexpr std::array<std::uint8_t, 8> kExamined4 = examinedAfter({0x0D, 0x0E, 0x07, 0x0B, 0, 0, 0, 0});
constexpr std::array<std::uint8_t, 8> kExamined8 = examinedAfter({0x31, 0xC2, 0x54, 0xA8, 0x75, 0xB9, 0xD6, 0xEA});

constexpr int kCandidateLimit = 1024;  // regions of one value a merge absorbs at most
constexpr int kBuckets = 16;
constexpr std::int32_t kBucketLimit = 2048;
constexpr std::int32_t kListPrefetch = 16;  // extremum list entries looked ahead

// The bucket of the adjacent-region set a root index is filed in: bits 0, 1,
// 8 and 9 of the index.
template <class I>
inline int bucketOf(I k) { return static_cast<int>(4 * ((k >> 8) & 3) + (k & 3)); }

// The walks prefetch the entries they will update next.
inline void prefetch(const void* p) { winnow::prefetchForWrite(p); }
template <class T, class I>
inline void prefetchNear(const T* base, I i) { winnow::prefetchForWriteNear(base, i); }

// How the merge step compares neighbour values with the best met so far.
// Integer types narrower than int start from sentinels outside their range
// (one above the largest value for the nearest higher neighbour, one below
// the smallest for the nearest lower one); wider and floating-point types
// have no such value and take the first neighbour met instead.
template <class V>
struct MergeOrder {
  static constexpr bool kSentinels = std::is_integral_v<V> && sizeof(V) < sizeof(int);
  using Key = std::conditional_t<kSentinels, int, V>;
  static constexpr Key kAbove = kSentinels ? static_cast<Key>(std::numeric_limits<V>::max()) + 1 : Key{};
  static constexpr Key kBelow = kSentinels ? static_cast<Key>(std::numeric_limits<V>::min()) - 1 : Key{};
};

template <class V, class I>
class PlanarSieve {
 public:
  using D = DifferenceOf<V>;
  using Sink = BasicOutputSink<V, I>;
  using Key = typename MergeOrder<V>::Key;

  PlanarSieve(std::vector<V>&& image, const SieveParams& params, Sink& sink)
      : P_(params),
        sink_(sink),
        M_(static_cast<I>(params.rows)),
        N_(static_cast<I>(params.cols)),
        MN_(static_cast<I>(params.rows * params.cols)),
        conn8_(params.connectivity == 8),
        growing_(params.capacities == Capacities::growing),
        takeover_(params.rules.rootTakeover),
        granuleHeader_(params.rules.granuleHeader()),
        shift_(packedRowShift(params.rows, params.cols)),
        step_(grid::elementSteps(static_cast<I>(params.rows))),
        image_(std::move(image)),
        candidateLimit_(growing_ ? std::numeric_limits<I>::max() : I{kCandidateLimit}),
        higher_(kCandidateLimit),
        lower_(kCandidateLimit) {}

  void run();

 private:
  // ---- setup ----
  void allocateTable();
  void labelFlatZones();
  void findRoots(std::vector<I>& roots);
  void floodRegion(I s);
  void collectExtrema(bool singlesDeleted);
  void appendEntries(std::vector<I>& list, I& stat, const std::vector<I>& roots, I area);

  // ---- sieving ----
  void sievePass(I h, Filter f);
  I mergeExtremum(I X, I& mergedRoot);

  // What the boundary walk of a merge found: the nearest-valued higher and
  // lower neighbouring regions (their value and, in higher_ and lower_, up
  // to candidateLimit_ of their roots in the order met), and the last
  // element left on the boundary list.
  struct Neighbours {
    Key higherValue = MergeOrder<V>::kAbove, lowerValue = MergeOrder<V>::kBelow;
    I higherCount = 0, lowerCount = 0;
    I lastKept = -1;
  };
  // The regions a merge absorbs, all of one value.
  struct Side {
    const I* roots;
    I count;
    V value;
  };
  Neighbours walkBoundary(I X);
  bool chooseSide(const Neighbours& met, V v, Side& side) const;
  void recordMerge(I X, V v, const Side& side);
  I splice(I X, const Side& side, I lastKept);
  void join(I into, I from);
  void writeGranule(I X, I area, V oldValue, V newValue, std::int64_t absorbed);
  // Whether w, met now, is nearer than the best of its side so far (`count`
  // of them, of value `best`).
  static bool nearerAbove(Key w, Key best, I count) {
    if constexpr (MergeOrder<V>::kSentinels) {
      (void)count;
      return w < best;
    } else {
      return count == 0 || w < best;
    }
  }
  static bool nearerBelow(Key w, Key best, I count) {
    if constexpr (MergeOrder<V>::kSentinels) {
      (void)count;
      return w > best;
    } else {
      return count == 0 || w > best;
    }
  }
  // Appends r to a candidate set of `count` roots (which grows only under
  // growing capacities: otherwise the limit stops it first).
  void addCandidate(std::vector<I>& set, I& count, I r) {
    if (static_cast<std::size_t>(count) == set.size()) set.resize(set.size() * 2);
    set[static_cast<std::size_t>(count++)] = r;
  }

  // ---- region graph helpers ----
  // n itself when it is a root, else its field: without a branch, since
  // whether a neighbour is a root is as good as random on noisy images.
  static I rootOrSelf(I n, I field) {
    const I neg = field >> (8 * sizeof(I) - 1);  // all ones when field < 0
    return (n & neg) | (field & ~neg);
  }
  I findRoot(I n) {
    Node* nd = node_.data();
    const I a = nd[n].root;
    const I r = rootOrSelf(n, a);
    const I b = nd[r].root;
    if (b < 0) [[likely]] return r;
    I t = b;
    while (nd[t].root >= 0) t = nd[t].root;
    I x = n;
    while (x != t) {
      const I nx = nd[x].root;
      nd[x].root = t;
      x = nx;
    }
    return t;
  }
  void clearSet() {
    if (++generation_ == 0) {  // wrapped: forget every old stamp
      for (Node& nd : node_) nd.stamp = 0;
      generation_ = 1;
    }
    setSize_ = 0;
  }
  // True when k was not in the set (and now is), false when it was.
  bool insertKey(I k) {
    Node& nd = node_[static_cast<std::size_t>(k)];
    if (nd.stamp == generation_) return false;
    nd.stamp = generation_;
    // No bucket can be full while the whole set holds fewer than its
    // capacity: the bucket counts are only made once the set grows that far
    // (and never when the set grows as needed).
    if (setSize_ < kBucketLimit - 1) {
      setKeys_[static_cast<std::size_t>(setSize_++)] = k;
    } else if (!growing_) {
      countInBucket(k);
    }
    return true;
  }
  void countInBucket(I k) {
    if (setSize_ == kBucketLimit - 1) {
      bucketCount_.fill(0);
      for (I i = 0; i < setSize_; ++i) ++bucketCount_[bucketOf(setKeys_[static_cast<std::size_t>(i)])];
      ++setSize_;  // from here on the counts are kept per bucket
    }
    if (++bucketCount_[bucketOf(k)] >= kBucketLimit) fail("outOfAdjacencySpace", "Out of space for list of adjacent regions");
  }
  V valueOf(I e);
  void regionImage(V* out);
  void differenceImage(D* d);
  void resolveAllRoots();

  // ---- outputs ----
  void writeOutput(int slot);

  const SieveParams& P_;
  Sink& sink_;
  const I M_, N_, MN_;
  const bool conn8_;
  const bool growing_;  // capacities grow as needed
  const bool takeover_;  // a larger neighbour takes the root over
  const int granuleHeader_;  // integers of a granule record before its members
  const int shift_;     // of the row in packed labelling coordinates
  const std::array<I, 8> step_;

  std::vector<V> image_;  // working image, until labelled

  // Element table: the fields a boundary walk reads together share one
  // record (with the adjacent-region set's stamp); the member links, the
  // list ends of the roots and the area memory live apart.
  struct Node {
    I root;               // root_PicElementPtr
    I boundary;           // OffsetToNextBoundaryPicElementPtr
    std::uint32_t stamp;  // generation of the adjacent-region set that holds it
    V value;
    std::uint8_t flags;   // AdjacencyFlags
  };
  Buffer<Node> node_;
  Buffer<I> next_;           // next_PicElementPtr
  Buffer<double> lastArea_;  // only when the dump is requested
  // At a root: the last element of its member list and of its boundary list.
  struct Tails {
    I member;
    I boundary;
  };
  Buffer<Tails> tails_;

  // Adjacent-region set (membership from Node::stamp).
  std::uint32_t generation_ = 0;
  std::array<I, kBuckets> bucketCount_{};
  I setSize_ = 0;  // keys while below the capacity of one bucket
  std::array<I, kBucketLimit> setKeys_{};

  // Extremum lists (the roots of their live entries, in list order) and
  // their statistics.
  std::vector<I> minima_, maxima_;
  I minArea_ = 0, maxArea_ = 0;

  // Granule list: the records, and each record's value change and old value.
  bool granulesActive_ = false;
  std::vector<I> granules_;
  std::vector<double> granuleValues_;
  I granuleCount_ = 0;
  std::int64_t granuleUsable_ = 0;

  // Candidate sets of a merge.
  const I candidateLimit_;
  std::vector<I> higher_;
  std::vector<I> lower_;

  // The sieved image of the last step whose image was needed (before the
  // first step: the converted input), for difference outputs.
  Buffer<V> previous_;
};

template <class V, class I>
void PlanarSieve<V, I>::allocateTable() {
  const std::size_t n = static_cast<std::size_t>(MN_);
  node_.allocate(n);
  next_.allocate(n);
  if (P_.rules.areaMemory && P_.type == OutputType::regionState) lastArea_.allocate(n);
  tails_.allocate(n);
}

// ---------------------------------------------------------------------------
// Flat-zone labelling: a breadth-first flood of each region from its root.

// A region's member list depends on the region alone (a breadth-first flood
// from its root, its first element), so once the roots are known the
// regions are flooded in chunks of roots on several threads: a flood writes
// only its own members and reads, of other elements, only the image. The
// roots come from a union-find over the elements in element order, each set
// rooted at its smallest element, kept in the member links until the floods
// overwrite them.
template <class V, class I>
void PlanarSieve<V, I>::findRoots(std::vector<I>& roots) {
  const I M = M_, N = N_;
  const V* im = image_.data();
  I* parent = next_.data();
  uniteInStripes(parent, M, N, conn8_, P_.maxThreads, [im](I a, I b) { return im[a] == im[b]; });
  const std::int64_t columnsPerRange = columnsFor(kElementsPerThread, M);
  const int parts = rangesFor(N, columnsPerRange, P_.maxThreads);
  // The roots in element order: counted by stripe, then written in place.
  std::size_t stripeCount[kMaxThreads + 1] = {};
  parallelRanges(N, columnsPerRange, P_.maxThreads, [&](int part, std::int64_t lo, std::int64_t hi) {
    std::size_t n = 0;
    for (std::int64_t e = lo * M, end = hi * M; e < end; ++e) n += parent[e] == e;
    stripeCount[part + 1] = n;
  });
  for (int k = 0; k < parts; ++k) stripeCount[k + 1] += stripeCount[k];
  roots.resize(stripeCount[parts]);
  parallelRanges(N, columnsPerRange, P_.maxThreads, [&](int part, std::int64_t lo, std::int64_t hi) {
    I* out = roots.data() + stripeCount[part];
    for (std::int64_t e = lo * M, end = hi * M; e < end; ++e) {
      if (parent[e] == e) *out++ = static_cast<I>(e);
    }
  });
}

template <class V, class I>
void PlanarSieve<V, I>::labelFlatZones() {
  std::vector<I> roots;
  findRoots(roots);
  const auto count = static_cast<std::int64_t>(roots.size());
  // Threads at least as many roots apart as hold about kElementsPerThread
  // elements on average; the roots are handed out in chunks, since regions
  // differ widely in size.
  const std::int64_t perThread = kElementsPerThread * count / std::max<std::int64_t>(MN_, 1) + 1;
  parallelChunks(count, perThread, std::max<std::int64_t>(256, count / 512), P_.maxThreads,
                 [this, &roots](std::int64_t lo, std::int64_t hi) {
                   for (std::int64_t i = lo; i < hi; ++i) floodRegion(roots[static_cast<std::size_t>(i)]);
                 });
}

template <class V, class I>
void PlanarSieve<V, I>::floodRegion(const I s) {
  const I M = M_, N = N_;
  const int shift = shift_;
  const I columnMask = (I{1} << shift) - 1;
  const V* im = image_.data();
  const std::uint8_t* examined = conn8_ ? kExamined8.data() : kExamined4.data();
  Node* nd = node_.data();
  I* next = next_.data();
  const V v = im[s];
  nd[s].root = s;
  nd[s].boundary = 1;
  nd[s].value = v;
  I tail = s;
  // A member joins the list with the direction it was reached in as its
  // flags and its coordinates packed into its boundary field (nonzero:
  // reached), until it is examined in its turn.
  const auto join = [&](I n, I rr, I cc, int d) {
    next[tail] = n;
    tail = n;
    nd[n].flags = static_cast<std::uint8_t>(1u << d);
    nd[n].boundary = (rr << shift) + cc + 1;
  };
  // The root is its zone's first element: only the neighbours after it
  // (down, right, up-right, down-right) can be members, those before it
  // only set flags. Written out, since most regions of noisy images are
  // single pixels and this is all their flood.
  const I r = s % M, c = s / M;
  std::uint8_t nf = 0;
  const auto after = [&](I rr, I cc, int d) {
    const I n = rr + M * cc;
    if (im[n] == v) {
      join(n, rr, cc, d);
    } else {
      nf |= static_cast<std::uint8_t>(1u << d);
    }
  };
  const auto before = [&](I rr, I cc, int d) {
    if (im[rr + M * cc] != v) nf |= static_cast<std::uint8_t>(1u << d);
  };
  if (r + 1 < M) after(r + 1, c, grid::down);
  if (c + 1 < N) after(r, c + 1, grid::right);
  if (conn8_) {
    if (r > 0 && c + 1 < N) after(r - 1, c + 1, grid::upRight);
    if (r + 1 < M && c + 1 < N) after(r + 1, c + 1, grid::downRight);
  }
  if (r > 0) before(r - 1, c, grid::up);
  if (c > 0) before(r, c - 1, grid::left);
  if (conn8_) {
    if (r > 0 && c > 0) before(r - 1, c - 1, grid::upLeft);
    if (r + 1 < M && c > 0) before(r + 1, c - 1, grid::downLeft);
  }
  next[tail] = -1;
  nd[s].flags = nf;

  for (I e = next[s]; e != -1; e = next[e]) {
    nd[e].root = s;
    const I pk = nd[e].boundary;
    const I er = pk >> shift, ec = (pk & columnMask) - 1;
    std::uint8_t ef = 0;
    grid::forEachNeighbour(examined[lowestBit(nd[e].flags)], er, ec, M, N,
                           [&](int d, I rr, I cc, I n) {
                             if (im[n] != v) {
                               ef |= static_cast<std::uint8_t>(1u << d);
                             } else if (nd[n].boundary == 0) {
                               join(n, rr, cc, d);
                             }
                           });
    next[tail] = -1;
    nd[e].flags = ef;
  }
  tails_[s].member = tail;
}

// ---------------------------------------------------------------------------
// One scan of every region: prune flags, link boundary lists, store areas,
// list the regional extrema.

template <class V, class I>
void PlanarSieve<V, I>::appendEntries(std::vector<I>& list, I& stat,
                                const std::vector<I>& roots, I area) {
  list.insert(list.end(), roots.begin(), roots.end());
  if (!roots.empty() && (stat == 0 || area < stat)) stat = area;
}

// The set of neighbouring regions met in one region's scan, local to the
// thread that scans it: a short array while the set is small (most regions
// have a few neighbours), open addressing over root indices beyond, and the
// adjacent-region set's capacity rule on its 16 buckets once the set is
// large enough to fill one.
template <class I>
class ScanSet {
 public:
  // counted: the adjacent-region set's capacity rule holds (else the set
  // grows as needed).
  explicit ScanSet(bool counted) : counted_(counted) {}
  void clear() {
    size_ = 0;
    hashed_ = false;
  }
  // True when k was not in the set (and now is).
  bool insert(I k) {
    if (!hashed_) {
      for (std::size_t i = 0; i < size_; ++i) {
        if (small_[i] == k) return false;
      }
      if (size_ < kSmall) {
        small_[size_++] = k;
        return true;
      }
      toHash();
    }
    std::size_t h = hash(k);
    for (;;) {
      const Slot& s = slot_[h];
      if (s.gen != gen_) break;
      if (s.key == k) return false;
      h = (h + 1) & mask_;
    }
    slot_[h] = {k, gen_};
    ++size_;
    if (counted_ && size_ >= static_cast<std::size_t>(kBucketLimit)) countBucket(k);
    if (2 * size_ > slot_.size()) grow();
    return true;
  }

 private:
  static constexpr std::size_t kSmall = 32;
  struct Slot {
    I key;
    std::uint32_t gen;  // the set's generation when the key went in
  };
  std::size_t hash(I k) const {
    const auto u = static_cast<std::uint64_t>(k);
    const auto folded = static_cast<std::uint32_t>(u ^ (u >> 32));
    return static_cast<std::size_t>((folded * 0x9E3779B1u) >> 8) & mask_;
  }
  void place(const Slot& s) {
    std::size_t h = hash(s.key);
    while (slot_[h].gen == gen_) h = (h + 1) & mask_;
    slot_[h] = s;
  }
  void toHash() {
    if (slot_.empty()) {
      slot_.assign(256, Slot{0, 0});
      mask_ = 255;
    }
    if (++gen_ == 0) {  // wrapped: forget every old entry
      std::fill(slot_.begin(), slot_.end(), Slot{0, 0});
      gen_ = 1;
    }
    hashed_ = true;
    for (std::size_t i = 0; i < size_; ++i) place({small_[i], gen_});
  }
  // From the key that makes the set as large as a bucket's capacity on, the
  // buckets are counted (first all keys so far, then each new one).
  void countBucket(I k) {
    if (size_ == static_cast<std::size_t>(kBucketLimit)) {
      bucketCount_.fill(0);
      for (const Slot& s : slot_) {
        if (s.gen == gen_) ++bucketCount_[static_cast<std::size_t>(bucketOf(s.key))];
      }
    } else {
      ++bucketCount_[static_cast<std::size_t>(bucketOf(k))];
    }
    for (const std::int32_t n : bucketCount_) {
      if (n >= kBucketLimit) fail("outOfAdjacencySpace", "Out of space for list of adjacent regions");
    }
  }
  void grow() {
    std::vector<Slot> old(slot_.size() * 2, Slot{0, 0});
    old.swap(slot_);
    mask_ = slot_.size() - 1;
    for (const Slot& s : old) {
      if (s.gen == gen_) place(s);
    }
  }
  bool counted_;
  std::array<I, kSmall> small_{};
  std::size_t size_ = 0;
  bool hashed_ = false;
  std::vector<Slot> slot_;
  std::size_t mask_ = 0;
  std::uint32_t gen_ = 0;
  std::array<std::int32_t, kBuckets> bucketCount_{};
};

// Regions are scanned in chunks of elements on several threads: a scan
// writes only its own region's members and root, and reads of the other
// regions only values (fixed here) and root fields, of which only roots'
// change (from the root's own index to minus its area), and both name the
// root itself. Those fields are accessed as relaxed atomics. The lists are
// the chunks' lists one after another, so they stay in root order.
template <class V, class I>
void PlanarSieve<V, I>::collectExtrema(const bool singlesDeleted) {
  Node* nd = node_.data();
  const I* next = next_.data();
  const unsigned dirMask = grid::directionsOf(conn8_);
  const auto rootField = [nd](I e) {
    return std::atomic_ref<I>(nd[e].root).load(std::memory_order_relaxed);
  };
  const auto setRootField = [nd](I e, I value) {
    std::atomic_ref<I>(nd[e].root).store(value, std::memory_order_relaxed);
  };

  struct Range {
    std::vector<I> minima, maxima;
    I minArea = 0, maxArea = 0;
    std::exception_ptr failure;  // a full bucket, after the entries made before it
  };
  // Chunks of elements, handed to the threads as they get free (regions
  // differ widely in size), each with its own lists. A chunk that fails (a
  // full bucket) stops there; the lists are then joined in element order
  // up to the first failure, so that the message is the one a scan on one
  // thread meets first.
  const std::int64_t chunk = std::max<std::int64_t>(4096, MN_ / 256);
  std::vector<Range> ranges(static_cast<std::size_t>((MN_ + chunk - 1) / chunk));
  parallelChunks(MN_, kElementsPerThread, chunk, P_.maxThreads, [&](std::int64_t lo, std::int64_t hi) {
    Range& out = ranges[static_cast<std::size_t>(lo / chunk)];
    ScanSet<I> set(!growing_);
    try {
      for (auto k = static_cast<I>(lo); k < hi; ++k) {
        if (rootField(k) != k) continue;
        if (next[k] == -1 && singlesDeleted) {
          setRootField(k, -1);
          nd[k].boundary = -1;
          tails_[k].boundary = k;
          continue;
        }
        set.clear();
        const V v = nd[k].value;
        unsigned kinds = 0;
        I count = 0;
        I lastB = k;
        for (I e = k; e != -1; e = next[e]) {
          ++count;
          unsigned f = nd[e].flags & dirMask;
          std::uint8_t nf = 0;
          while (f) {
            const int d = lowestBit(f);
            f &= f - 1;
            const I n = e + step_[d];
            const I r = rootOrSelf(n, rootField(n));
            if (set.insert(r)) {
              nf |= static_cast<std::uint8_t>(1u << d);
              kinds |= nd[r].value > v ? 2u : 1u;
            }
          }
          nd[e].flags = nf;
          if (e != k && nf != 0) {
            nd[lastB].boundary = e;
            lastB = e;
          }
        }
        setRootField(k, -count);
        nd[lastB].boundary = -1;
        tails_[k].boundary = lastB;
        if (kinds == 2) {
          out.minima.push_back(k);
          if (out.minArea == 0 || count < out.minArea) out.minArea = count;
        } else if (kinds == 1) {
          out.maxima.push_back(k);
          if (out.maxArea == 0 || count < out.maxArea) out.maxArea = count;
        }
      }
    } catch (const Error&) {
      out.failure = std::current_exception();
    }
  });
  const std::int64_t capacity = growing_ ? std::numeric_limits<std::int64_t>::max() : P_.rules.listCapacity(MN_);
  for (const Range& r : ranges) {
    // Entries are made in element order, minima and maxima interleaved:
    // when a list runs out in this range, the entry that does not fit at
    // the lower element decides which.
    const auto roomMin = static_cast<std::uint64_t>(capacity - static_cast<std::int64_t>(minima_.size()));
    const auto roomMax = static_cast<std::uint64_t>(capacity - static_cast<std::int64_t>(maxima_.size()));
    const I minFull = r.minima.size() > roomMin ? r.minima[roomMin] : MN_;
    const I maxFull = r.maxima.size() > roomMax ? r.maxima[roomMax] : MN_;
    if (minFull < maxFull) fail("outOfMinimaSpace", "Out of space for list of minima");
    if (maxFull < minFull) fail("outOfMaximaSpace", "Out of space for list of maxima");
    appendEntries(minima_, minArea_, r.minima, r.minArea);
    appendEntries(maxima_, maxArea_, r.maxima, r.maxArea);
    if (r.failure) std::rethrow_exception(r.failure);
  }
}

// ---------------------------------------------------------------------------
// One pass at area h over the lists the filter code takes.

template <class V, class I>
void PlanarSieve<V, I>::sievePass(I h, Filter f) {
  // Each list holds the roots of its live entries in list order; a pass
  // walks them and moves the entries it keeps down over the dropped ones, so
  // that later passes read only live entries, one after another.
  struct Walk {
    std::vector<I>* list;
    I* stat;
    std::size_t read = 0;
    std::size_t write = 0;
    std::size_t end = 0;
  };
  Walk w[2] = {{&minima_, &minArea_}, {&maxima_, &maxArea_}};
  const bool takes[2] = {sieve::mergesMinima(f) && minArea_ == h, sieve::mergesMaxima(f) && maxArea_ == h};
  for (int i = 0; i < 2; ++i) {
    if (!takes[i]) continue;
    *w[i].stat = 0;
    w[i].end = w[i].list->size();
  }
  Node* nd = node_.data();
  for (;;) {
    int i;
    const bool more0 = w[0].read < w[0].end, more1 = w[1].read < w[1].end;
    if (more0 && more1) {
      i = (*w[0].list)[w[0].read] <= (*w[1].list)[w[1].read] ? 0 : 1;
    } else if (more0) {
      i = 0;
    } else if (more1) {
      i = 1;
    } else {
      break;
    }
    Walk& wk = w[i];
    I* list = wk.list->data();
    const std::size_t at = wk.read++;
    // The roots are spread over the whole table: ask for the record of an
    // entry some places further on.
    if (at + kListPrefetch < wk.end) prefetchNear(nd, list[at + kListPrefetch]);
    const I r = list[at];
    const I a = -nd[r].root;
    I x;
    bool keep;
    I kept = r;
    if (a > h) {
      keep = true;
      x = a;
    } else if (a > 0) {
      // The entry follows its region's root (which a larger neighbour may
      // have taken over).
      x = mergeExtremum(r, kept);
      keep = x > 0;
    } else {
      keep = false;
      x = a;
    }
    if (keep) list[wk.write++] = kept;
    if (x > 0 && (x < *wk.stat || *wk.stat == 0)) *wk.stat = x;
  }
  for (int i = 0; i < 2; ++i) {
    if (takes[i]) w[i].list->resize(w[i].write);
  }
}

// ---------------------------------------------------------------------------
// Merge of one extremal region into its nearest-valued neighbours.

// The merge of X: a walk of its boundary finds the nearest-valued
// neighbours on either side; X takes the value of the side it goes to
// (which is recorded), and the regions of that side join it. Gives the
// merged area and the merged region's root, or 0 when X is no longer an
// extremum and stays as it is.
template <class V, class I>
I PlanarSieve<V, I>::mergeExtremum(I X, I& mergedRoot) {
  const V v = node_[X].value;
  const Neighbours met = walkBoundary(X);
  Side side;
  if (!chooseSide(met, v, side)) return 0;
  recordMerge(X, v, side);
  mergedRoot = splice(X, side, met.lastKept);
  return -node_[mergedRoot].root;
}

// Walks X's boundary list, looks up the region behind every flag and
// collects the nearest higher and nearest lower ones; a flag whose region
// was met before is cleared, and an element left without flags is taken
// off the list (X itself stays its head).
template <class V, class I>
typename PlanarSieve<V, I>::Neighbours PlanarSieve<V, I>::walkBoundary(const I X) {
  Node* nd = node_.data();
  clearSet();
  insertKey(X);
  const V v = nd[X].value;
  Neighbours met;
  met.lastKept = X;
  const I M = M_;
  {
    const I first = nd[X].boundary;
    if (first >= 0) {
      prefetch(nd + first);
      prefetchNear(nd, first - M);
      prefetchNear(nd, first + M);
    }
  }
  for (I e = X; e != -1;) {
    unsigned f = nd[e].flags;
    unsigned nf = f;
    // The walk is a chain of dependent loads: fetch the next boundary element
    // and the columns beside it while this one is handled.
    const I ahead = nd[e].boundary;
    if (ahead >= 0) {
      const I ahead2 = nd[ahead].boundary;
      if (ahead2 >= 0) {
        prefetch(nd + ahead2);
        prefetchNear(nd, ahead2 - M);
        prefetchNear(nd, ahead2 + M);
      }
    }
    while (f) {
      const int d = lowestBit(f);
      f &= f - 1;
      const I r = findRoot(e + step_[d]);
      if (!insertKey(r)) {
        nf &= ~(1u << d);
        continue;
      }
      const V wv = nd[r].value;
      if (wv > v) {
        if (nearerAbove(wv, met.higherValue, met.higherCount)) {
          met.higherValue = wv;
          higher_[0] = r;
          met.higherCount = 1;
          prefetch(tails_.data() + r);
        } else if (wv == met.higherValue && met.higherCount < candidateLimit_) {
          addCandidate(higher_, met.higherCount, r);
        }
      } else {
        if (nearerBelow(wv, met.lowerValue, met.lowerCount)) {
          met.lowerValue = wv;
          lower_[0] = r;
          met.lowerCount = 1;
          prefetch(tails_.data() + r);
        } else if (wv == met.lowerValue && met.lowerCount < candidateLimit_) {
          addCandidate(lower_, met.lowerCount, r);
        }
      }
    }
    const I link = nd[e].boundary;
    if (nf != 0 || e == X) {
      nd[e].flags = static_cast<std::uint8_t>(nf);
      met.lastKept = e;
    } else {
      nd[met.lastKept].boundary = link;
    }
    e = link;
  }
  tails_[X].boundary = met.lastKept;
  return met;
}

// A region with neighbours on both sides, none of its own value, is no
// extremum (any more) and is not merged; otherwise it goes to its lower
// neighbours when it has any (a maximum, or a region beside one of its own
// value), else to its higher ones. The whole image has no neighbour at all
// and is never merged.
template <class V, class I>
bool PlanarSieve<V, I>::chooseSide(const Neighbours& met, const V v, Side& side) const {
  if (met.higherCount > 0 && met.lowerCount > 0 && met.lowerValue != v) return false;
  if (met.lowerCount > 0) {
    side = {lower_.data(), met.lowerCount, static_cast<V>(met.lowerValue)};
  } else {
    side = {higher_.data(), met.higherCount, static_cast<V>(met.higherValue)};
  }
  return side.count > 0;
}

// The granule of the merge (when recording, and the value changes) and the
// area memory of X's root; X takes its new value.
template <class V, class I>
void PlanarSieve<V, I>::recordMerge(const I X, const V v, const Side& side) {
  Node* nd = node_.data();
  const I areaX = -nd[X].root;
  std::int64_t absorbed = 0;
  for (I i = 0; i < side.count; ++i) absorbed += -static_cast<std::int64_t>(nd[side.roots[i]].root);

  if (granulesActive_ && side.value != v) writeGranule(X, areaX, v, side.value, absorbed);
  nd[X].value = side.value;
  if (!lastArea_.empty()) {
    if (P_.areaMemory == AreaMemory::plain) {
      lastArea_[X] = static_cast<double>(areaX) + static_cast<double>(absorbed);
    } else {
      const double p = P_.proportionOldArea;
      lastArea_[X] = p * lastArea_[X] + (1.0 - p) * static_cast<double>(areaX) + static_cast<double>(absorbed);
    }
  }
}

// The regions of the side join X in the order met: each one's area is added
// to X's root, its root points to X (its members follow on their next
// lookup), its member list goes in right after X and its boundary list
// after the last kept element of X's. Gives the merged region's root.
//
// Under the root takeover rule (the module for 32-bit hosts) a region of the side that is larger than
// everything merged so far take the root over: the merged region's root
// then points to it, and the merged region's member list and boundary list
// (from its root to the last kept element) go in right after that region's
// root, before the rest of its own lists.
template <class V, class I>
I PlanarSieve<V, I>::splice(const I X, const Side& side, I lastKept) {
  Node* nd = node_.data();
  I Y = X;  // the merged region's root
  for (I i = 0; i < side.count; ++i) {
    const I r = side.roots[i];
    if (takeover_ && nd[r].root < nd[Y].root) {  // strictly larger area
      join(r, Y);
      const I rest = nd[r].boundary;
      nd[r].boundary = Y;
      nd[lastKept].boundary = rest;
      if (rest != -1) lastKept = tails_[r].boundary;
      Y = r;
    } else {
      join(Y, r);
      nd[lastKept].boundary = r;
      lastKept = tails_[r].boundary;
    }
  }
  tails_[Y].boundary = lastKept;
  return Y;
}

// The region of root `from` joins the region of root `into`: the areas
// add, `from` points to `into` (its members follow on their next lookup),
// and its member list goes in right after `into`.
template <class V, class I>
void PlanarSieve<V, I>::join(const I into, const I from) {
  Node* nd = node_.data();
  I* next = next_.data();
  nd[into].root += nd[from].root;
  nd[from].root = into;
  const I oldNext = next[into];
  next[tails_[from].member] = oldNext;
  next[into] = from;
  if (oldNext == -1) tails_[into].member = tails_[from].member;
}

template <class V, class I>
void PlanarSieve<V, I>::writeGranule(I X, I area, V oldValue, V newValue, std::int64_t absorbed) {
  const std::int64_t need = granuleHeader_ + static_cast<std::int64_t>(area);
  if (!growing_ && static_cast<std::int64_t>(granules_.size()) + need > granuleUsable_) {
    fail("outOfGranuleSpace", "Out of space for list of granules");
  }
  ++granuleCount_;
  granules_.push_back(area);
  if constexpr (std::is_integral_v<V>) {
    granules_.push_back(static_cast<I>(static_cast<I>(oldValue) - static_cast<I>(newValue)));
    granules_.push_back(static_cast<I>(oldValue));
  } else {
    granules_.push_back(0);
    granules_.push_back(0);
  }
  granuleValues_.push_back(static_cast<double>(oldValue) - static_cast<double>(newValue));
  granuleValues_.push_back(static_cast<double>(oldValue));
  if (granuleHeader_ == 6) {
    granules_.push_back(static_cast<I>(absorbed));
    granules_.push_back(P_.granuleRatio == GranuleRatio::area ? area
                                                               : static_cast<I>(100 * absorbed / area));
    granules_.push_back(X);
  }
  const I* next = next_.data();
  for (I e = X; e != -1; e = next[e]) granules_.push_back(e);
}

// ---------------------------------------------------------------------------
// Region values and table resolution.

// The image outputs are filled by ranges of elements on several threads.
// Each element's root field is pointed straight at its root (the merges
// that follow find their roots sooner). Another thread may meanwhile read
// that field while following a chain: either value leads to the same root,
// and roots are not written, so the fields are accessed as relaxed atomics
// and the result does not depend on the timing.
template <class V, class I>
V PlanarSieve<V, I>::valueOf(I e) {
  Node* nd = node_.data();
  std::atomic_ref<I> field(nd[e].root);
  const I a = field.load(std::memory_order_relaxed);
  if (a < 0) return nd[e].value;
  I r = a;
  for (;;) {
    const I b = std::atomic_ref<I>(nd[r].root).load(std::memory_order_relaxed);
    if (b < 0) break;
    r = b;
  }
  if (r != a) field.store(r, std::memory_order_relaxed);
  return nd[r].value;
}

template <class V, class I>
void PlanarSieve<V, I>::regionImage(V* out) {
  parallelRanges(MN_, kElementsPerThread, P_.maxThreads, [this, out](int, std::int64_t lo, std::int64_t hi) {
    for (auto e = static_cast<I>(lo); e < hi; ++e) out[e] = valueOf(e);
  });
}

template <class V, class I>
void PlanarSieve<V, I>::differenceImage(D* d) {
  // previous - current in one pass, leaving the current image as the
  // previous one of the next step.
  V* prev = previous_.data();
  parallelRanges(MN_, kElementsPerThread, P_.maxThreads, [this, d, prev](int, std::int64_t lo, std::int64_t hi) {
    for (auto e = static_cast<I>(lo); e < hi; ++e) {
      const V c = valueOf(e);
      d[e] = static_cast<D>(static_cast<D>(prev[e]) - static_cast<D>(c));
      prev[e] = c;
    }
  });
}

template <class V, class I>
void PlanarSieve<V, I>::resolveAllRoots() {
  parallelRanges(MN_, kElementsPerThread, P_.maxThreads, [this](int, std::int64_t lo, std::int64_t hi) {
    for (auto e = static_cast<I>(lo); e < hi; ++e) valueOf(e);  // points e at its root
  });
}

// ---------------------------------------------------------------------------
// Outputs.

template <class V, class I>
void PlanarSieve<V, I>::writeOutput(int slot) {
  switch (P_.type) {
    case OutputType::sieved:
      regionImage(sink_.sievedImage(slot, M_, N_));
      break;
    case OutputType::bandPass:
    case OutputType::flattened:
    case OutputType::outlines: {
      D* d = sink_.differenceImage(slot, M_, N_);
      differenceImage(d);
      if (P_.type != OutputType::bandPass) {
        flattenGranules(d, M_, N_, conn8_, P_.type == OutputType::outlines, P_.maxThreads);
      }
      break;
    }
    case OutputType::granules: {
      BasicGranuleView<I> g;
      g.header = granuleHeader_;
      g.count = granuleCount_;
      g.data = granules_.data();
      g.size = granules_.size();
      g.values = granuleValues_.data();
      sink_.granules(slot, g);
      break;
    }
    case OutputType::regionState: {
      resolveAllRoots();
      BasicRegionStateView<V, I> s;
      s.size = static_cast<std::size_t>(MN_);
      const std::size_t n = node_.size();
      std::vector<V> value(n);
      std::vector<std::uint8_t> flags(n);
      std::vector<I> root(n), boundary(n);
      for (std::size_t k = 0; k < n; ++k) {
        value[k] = node_[k].value;
        flags[k] = node_[k].flags;
        root[k] = node_[k].root;
        boundary[k] = node_[k].boundary;
      }
      s.value = value.data();
      s.adjacencyFlags = flags.data();
      s.root = root.data();
      s.next = next_.data();
      s.boundary = boundary.data();
      s.lastArea = lastArea_.empty() ? nullptr : lastArea_.data();
      sink_.regionState(slot, s);
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// The schedule.

template <class V, class I>
void PlanarSieve<V, I>::run() {
  const std::size_t L = P_.mesh.size();
  if (L == 0) return;
  const OutputType type = P_.type;
  const bool differences = sieve::isDifference(type);
  if (differences) {
    // Before the first step the "previous" image is the converted input.
    previous_.allocate(image_.size());
    if (!image_.empty()) std::memcpy(previous_.data(), image_.data(), image_.size() * sizeof(V));
  }

  const bool prepass = !((type == OutputType::granules && P_.slot[0] != 0) || P_.mesh[0] == 0);
  if (prepass && MN_ > 0) prepassForFilter(image_.data(), M_, N_, conn8_, P_.filter[0], P_.maxThreads);
  // A one-sided call proved to equal an area opening is computed by the fast path.
  if (fastpath::sieveOneSided(image_, previous_.data(), P_, sink_) == fastpath::Decision::taken) return;

  allocateTable();
  if (MN_ > 0) {
    labelFlatZones();
    std::vector<V>().swap(image_);  // values now live at the roots
    // After a pre-pass of both kinds no single-pixel region is an extremum:
    // those regions are neither scanned nor listed.
    collectExtrema(prepass && P_.filter[0] == Filter::both);
  }
  if (type == OutputType::granules && !growing_) granuleUsable_ = P_.rules.granuleIntsPerPixel() * static_cast<std::int64_t>(MN_) - PlanarRules::kGranuleEndMark;

  for (std::size_t i = 0; i < L; ++i) {
    const std::int64_t mesh = P_.mesh[i];
    const Filter f = P_.filter[i];
    const int slot = P_.slot[i];
    granulesActive_ = type == OutputType::granules && slot != 0;
    if (granulesActive_) {
      granules_.clear();
      granuleValues_.clear();
      granuleCount_ = 0;
    }
    for (;;) {
      I h;
      if (f == Filter::open) {
        h = maxArea_;
      } else if (f == Filter::close) {
        h = minArea_;
      } else {
        h = minArea_ < maxArea_ ? minArea_ : maxArea_;
      }
      if (h <= 0 || h > mesh || h >= MN_) break;
      if (f == Filter::openThenClose) {
        sievePass(h, Filter::open);
        sievePass(h, Filter::close);
      } else if (f == Filter::closeThenOpen) {
        sievePass(h, Filter::close);
        sievePass(h, Filter::open);
      } else {
        sievePass(h, f);
      }
    }
    if (differences) {
      const bool nextNeeds = i + 1 < L && P_.slot[i + 1] > 0;
      if (slot > 0) {
        writeOutput(slot);  // also makes this step's image the previous one
      } else if (nextNeeds) {
        regionImage(previous_.data());
      }
    } else if (slot > 0) {
      writeOutput(slot);
    }
  }
}

}  // namespace

template <class V>
void checkSieveValues(std::vector<V>& image) {
  if constexpr (std::is_floating_point_v<V>) {
    // No order exists for NaN; -0 and +0 are one value, +0 in every output.
    for (V& x : image) {
      if (std::isnan(x)) fail("nanValue", "Data must not contain NaN");
      if (x == 0) x = 0;
    }
  } else {
    (void)image;
  }
}

template <class V, class I>
void runSieve(std::vector<V> image, const SieveParams& params, BasicOutputSink<V, I>& sink) {
  if constexpr (sizeof(I) < sizeof(std::int64_t)) {
    if (needsWideIndex(params.rows, params.cols, params.type)) fail("imageTooLarge", "Input image exceeds maximum allowed dimensions");
  }
  checkSieveValues(image);
  PlanarSieve<V, I> sieve(std::move(image), params, sink);
  sieve.run();
}

#define WINNOW_PLANAR_ENGINE(V, I) template void runSieve<V, I>(std::vector<V>, const SieveParams&, BasicOutputSink<V, I>&);
#define WINNOW_PLANAR_VALUES(V) template void checkSieveValues<V>(std::vector<V>&);
WINNOW_PLANAR_VALUES(std::uint8_t)
WINNOW_PLANAR_VALUES(std::uint16_t)
WINNOW_PLANAR_VALUES(float)
WINNOW_PLANAR_VALUES(double)
#undef WINNOW_PLANAR_VALUES
WINNOW_PLANAR_ENGINE_TYPES(WINNOW_PLANAR_ENGINE)
#undef WINNOW_PLANAR_ENGINE

}  // namespace winnow::planar
