// SPDX-License-Identifier: BSD-3-Clause
// The planar area sieve: flat-zone labelling into an element table, the
// scan of every region into the extremum lists, the granule records and area
// memory of its merges, the mesh schedule with its single-pixel pre-pass,
// and the output builders. The region graph, its merge, the passes and the
// sieve step are those the volume sieve shares (winnow/sieve/region_graph.h).
//
// Relabelling there is lazy (an absorbed root points to the root that
// absorbed it, lookups shorten the chains) without changing any observable
// state: before the table is dumped every chain is resolved, so the dump
// shows exactly the eagerly relabelled table. The adjacent-region set keeps
// its 16 buckets and their counts (and so its capacity rule) but answers
// membership from a per-element generation stamp instead of scanning a
// bucket.
#include "winnow/planar/planar_sieve.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "winnow/core.h"
#include "winnow/portable.h"
#include "winnow/sieve/buffer.h"
#include "winnow/planar/sieve_steps.h"
#include "winnow/sieve/grid.h"
#include "winnow/sieve/inline.h"
#include "winnow/sieve/region_graph.h"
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

constexpr std::int64_t kCandidateLimit = 1024;  // regions of one value a merge absorbs at most
constexpr int kBuckets = 16;
constexpr std::int32_t kBucketLimit = 2048;

// The bucket of the adjacent-region set a root index is filed in: bits 0, 1,
// 8 and 9 of the index.
template <class I>
inline int bucketOf(I k) {
  return static_cast<int>(4 * ((k >> 8) & 3) + (k & 3));
}

// A growing array written a record at a time: room for the whole record
// is made once, then its values are stored through a pointer (a granule
// list takes millions of records, and a check per value cost a tenth of a
// 'g' call). New room is not initialised; cleared, it keeps its room.
template <class T>
class RecordArray {
 public:
  void clear() { size_ = 0; }
  // Room for n more values, at the end.
  T* append(std::size_t n) {
    if (n == 0) return data_.get();
    if (n > capacity_ - size_) grow(n);
    T* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  void grow(std::size_t n) {
    const std::size_t capacity = std::max({std::size_t{1024}, 2 * capacity_, size_ + n});
    auto bigger = std::make_unique_for_overwrite<T[]>(capacity);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(bigger);
    capacity_ = capacity;
  }
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

// The merge rules of the planar sieves: the adjacent-region set of 16
// buckets (fixed capacities) and at most 1024 regions of one value absorbed
// by one merge, or both growing; lists walked in ascending root order; the
// root taken over by a larger neighbour where the module says so.
inline sieve::MergeRules mergeRulesOf(const SieveParams& p) {
  const bool growing = p.capacities == Capacities::growing;
  sieve::MergeRules r;
  r.rootTakeover = p.rules.rootTakeover;
  r.takenOverListLast = false;
  r.candidateLimit = growing ? 0 : kCandidateLimit;
  r.countedSet = !growing;
  r.walkOrder = sieve::WalkOrder::ascendingRoots;
  return r;
}

template <class V, class I>
class PlanarSieve {
 public:
  using D = DifferenceOf<V>;
  using Sink = BasicOutputSink<V, I>;
  // The far neighbours a boundary walk asks for ahead: the columns beside.
  using Graph = sieve::RegionGraph<V, I, 2>;
  using Node = typename Graph::Node;
  using Side = typename Graph::Side;

  PlanarSieve(std::vector<V>&& image, const SieveParams& params, Sink& sink)
      : P_(params),
        sink_(sink),
        M_(static_cast<I>(params.rows)),
        N_(static_cast<I>(params.cols)),
        MN_(static_cast<I>(params.rows * params.cols)),
        conn8_(params.connectivity == 8),
        growing_(params.capacities == Capacities::growing),
        granuleHeader_(params.rules.granuleHeader()),
        shift_(packedRowShift(params.rows, params.cols)),
        step_(grid::elementSteps(static_cast<I>(params.rows))),
        image_(std::move(image)),
        g_(mergeRulesOf(params), step_, {static_cast<I>(-M_), M_}) {}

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
  I mergeExtremum(I X, I& mergedRoot) {
    return g_.merge(
        X, mergedRoot, [this](I x, V v, const Side& side) { recordMerge(x, v, side); }, [](I, I) { return I{0}; });
  }
  void recordMerge(I X, V v, const Side& side);
  void writeGranule(I X, I area, V oldValue, V newValue, std::int64_t absorbed);

  // ---- region graph helpers ----
  static I rootOrSelf(I n, I field) { return Graph::rootOrSelf(n, field); }
  V valueOf(I e) { return g_.valueOf(e); }
  void regionImage(V* out);
  void differenceImage(D* d);
  void resolveAllRoots();

  // ---- outputs ----
  void writeOutput(int slot);

  const SieveParams& P_;
  Sink& sink_;
  const I M_, N_, MN_;
  const bool conn8_;
  const bool growing_;       // capacities grow as needed
  const int granuleHeader_;  // integers of a granule record before its members
  const int shift_;          // of the row in packed labelling coordinates
  const std::array<I, 8> step_;

  std::vector<V> image_;  // working image, until labelled

  // The element table (its member links, list ends and the adjacent-region
  // set with it), the extremum lists and the merge; the area memory lives
  // apart.
  Graph g_;
  Buffer<double> lastArea_;  // only when the dump is requested

  // Granule list: the records, and each record's value change and old value
  // (for integer values made from the records when the list is output).
  bool granulesActive_ = false;
  RecordArray<I> granules_;
  RecordArray<double> granuleValues_;
  I granuleCount_ = 0;
  std::int64_t granuleUsable_ = 0;

  // The sieved image of the last step whose image was needed (before the
  // first step: the converted input), for difference outputs.
  Buffer<V> previous_;
};

template <class V, class I>
void PlanarSieve<V, I>::allocateTable() {
  const std::size_t n = static_cast<std::size_t>(MN_);
  g_.allocate(n);
  if (P_.rules.areaMemory && P_.type == OutputType::regionState) lastArea_.allocate(n);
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
  I* parent = g_.next.data();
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
  Node* nd = g_.node.data();
  I* next = g_.next.data();
  const V v = im[s];
  nd[s].root = s;
  nd[s].boundary = 1;
  nd[s].value = v;
  I tail = s;
  // A member joins the list with the direction it was reached in as its
  // flags and its coordinates packed into its boundary field (nonzero:
  // reached), until it is examined in its turn.
  const auto join = [&](I n, I rr, I cc, int d) WINNOW_INLINE_LAMBDA {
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
  const auto after = [&](I rr, I cc, int d) WINNOW_INLINE_LAMBDA {
    const I n = rr + M * cc;
    if (im[n] == v) {
      join(n, rr, cc, d);
    } else {
      nf |= static_cast<std::uint8_t>(1u << d);
    }
  };
  const auto before = [&](I rr, I cc, int d) WINNOW_INLINE_LAMBDA {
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
                           [&](int d, I rr, I cc, I n) WINNOW_INLINE_LAMBDA {
                             if (im[n] != v) {
                               ef |= static_cast<std::uint8_t>(1u << d);
                             } else if (nd[n].boundary == 0) {
                               join(n, rr, cc, d);
                             }
                           });
    next[tail] = -1;
    nd[e].flags = ef;
  }
  g_.tails[s].member = tail;
}

// ---------------------------------------------------------------------------
// One scan of every region: prune flags, link boundary lists, store areas,
// list the regional extrema.

template <class V, class I>
void PlanarSieve<V, I>::appendEntries(std::vector<I>& list, I& stat, const std::vector<I>& roots, I area) {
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
  // True when k was not in the set (and now is). Inlined in the scan's
  // loop; what a set that grows large needs stays out of it.
  WINNOW_ALWAYS_INLINE bool insert(I k) {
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
    if (counted_ && size_ >= static_cast<std::size_t>(kBucketLimit)) [[unlikely]]
      countBucket(k);
    if (2 * size_ > slot_.size()) [[unlikely]]
      grow();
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
  WINNOW_NOINLINE void toHash() {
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
  WINNOW_NOINLINE void countBucket(I k) {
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
  WINNOW_NOINLINE void grow() {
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
  Node* nd = g_.node.data();
  const I* next = g_.next.data();
  const unsigned dirMask = grid::directionsOf(conn8_);
  const auto rootField = [nd](I e) { return std::atomic_ref<I>(nd[e].root).load(std::memory_order_relaxed); };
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
          g_.tails[k].boundary = k;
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
        g_.tails[k].boundary = lastB;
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
    const auto roomMin = static_cast<std::uint64_t>(capacity - static_cast<std::int64_t>(g_.minima.size()));
    const auto roomMax = static_cast<std::uint64_t>(capacity - static_cast<std::int64_t>(g_.maxima.size()));
    const I minFull = r.minima.size() > roomMin ? r.minima[roomMin] : MN_;
    const I maxFull = r.maxima.size() > roomMax ? r.maxima[roomMax] : MN_;
    if (minFull < maxFull) fail("outOfMinimaSpace", "Out of space for list of minima");
    if (maxFull < minFull) fail("outOfMaximaSpace", "Out of space for list of maxima");
    appendEntries(g_.minima, g_.minArea, r.minima, r.minArea);
    appendEntries(g_.maxima, g_.maxArea, r.maxima, r.maxArea);
    if (r.failure) std::rethrow_exception(r.failure);
  }
}

// The granule of the merge (when recording, and the value changes) and the
// area memory of X's root, before X takes its new value.
template <class V, class I>
void PlanarSieve<V, I>::recordMerge(const I X, const V v, const Side& side) {
  Node* nd = g_.node.data();
  const I areaX = -nd[X].root;
  std::int64_t absorbed = 0;
  for (I i = 0; i < side.count; ++i) absorbed += -static_cast<std::int64_t>(nd[side.roots[i]].root);

  if (granulesActive_ && side.value != v) writeGranule(X, areaX, v, side.value, absorbed);
  if (!lastArea_.empty()) {
    if (P_.areaMemory == AreaMemory::plain) {
      lastArea_[X] = static_cast<double>(areaX) + static_cast<double>(absorbed);
    } else {
      const double p = P_.proportionOldArea;
      lastArea_[X] = p * lastArea_[X] + (1.0 - p) * static_cast<double>(areaX) + static_cast<double>(absorbed);
    }
  }
}

template <class V, class I>
void PlanarSieve<V, I>::writeGranule(I X, I area, V oldValue, V newValue, std::int64_t absorbed) {
  const std::int64_t need = granuleHeader_ + static_cast<std::int64_t>(area);
  if (!growing_ && static_cast<std::int64_t>(granules_.size()) + need > granuleUsable_) {
    fail("outOfGranuleSpace", "Out of space for list of granules");
  }
  ++granuleCount_;
  I* out = granules_.append(static_cast<std::size_t>(need));
  *out++ = area;
  if constexpr (std::is_integral_v<V>) {
    *out++ = static_cast<I>(static_cast<I>(oldValue) - static_cast<I>(newValue));
    *out++ = static_cast<I>(oldValue);
  } else {
    *out++ = 0;
    *out++ = 0;
    double* value = granuleValues_.append(2);
    value[0] = static_cast<double>(oldValue) - static_cast<double>(newValue);
    value[1] = static_cast<double>(oldValue);
  }
  if (granuleHeader_ == 6) {
    *out++ = static_cast<I>(absorbed);
    *out++ = P_.granuleRatio == GranuleRatio::area ? area : static_cast<I>(100 * absorbed / area);
    *out++ = X;
  }
  // The member list holds `area` elements.
  const I* next = g_.next.data();
  I e = X;
  for (I k = 0; k < area; ++k, e = next[e]) *out++ = e;
}

// ---------------------------------------------------------------------------
// Region values and table resolution.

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
    case OutputType::sieved: regionImage(sink_.sievedImage(slot, M_, N_)); break;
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
      if constexpr (std::is_integral_v<V>) {
        // Each record's value change and old value, from its positions 1 and 2.
        granuleValues_.clear();
        double* value = granuleValues_.append(2 * static_cast<std::size_t>(granuleCount_));
        const I* rec = granules_.data();
        for (I j = 0; j < granuleCount_; ++j, rec += granuleHeader_ + rec[0]) {
          *value++ = static_cast<double>(rec[1]);
          *value++ = static_cast<double>(rec[2]);
        }
      }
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
      const std::size_t n = g_.node.size();
      std::vector<V> value(n);
      std::vector<std::uint8_t> flags(n);
      std::vector<I> root(n), boundary(n);
      for (std::size_t k = 0; k < n; ++k) {
        value[k] = g_.node[k].value;
        flags[k] = g_.node[k].flags;
        root[k] = g_.node[k].root;
        boundary[k] = g_.node[k].boundary;
      }
      s.value = value.data();
      s.adjacencyFlags = flags.data();
      s.root = root.data();
      s.next = g_.next.data();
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
  if (type == OutputType::granules && !growing_)
    granuleUsable_ = P_.rules.granuleIntsPerPixel() * static_cast<std::int64_t>(MN_) - PlanarRules::kGranuleEndMark;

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
    g_.sieveStep(
        f, MN_, [mesh](I h) { return h > mesh; }, [this](I r, I& kept) { return mergeExtremum(r, kept); });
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
    if (needsWideIndex(params.rows, params.cols, params.type))
      fail("imageTooLarge", "Input image exceeds maximum allowed dimensions");
  }
  checkSieveValues(image);
  PlanarSieve<V, I> sieve(std::move(image), params, sink);
  sieve.run();
}

#define WINNOW_PLANAR_ENGINE(V, I) \
  template void runSieve<V, I>(std::vector<V>, const SieveParams&, BasicOutputSink<V, I>&);
#define WINNOW_PLANAR_VALUES(V) template void checkSieveValues<V>(std::vector<V>&);
WINNOW_PLANAR_VALUES(std::uint8_t)
WINNOW_PLANAR_VALUES(std::uint16_t)
WINNOW_PLANAR_VALUES(float)
WINNOW_PLANAR_VALUES(double)
#undef WINNOW_PLANAR_VALUES
WINNOW_PLANAR_ENGINE_TYPES(WINNOW_PLANAR_ENGINE)
#undef WINNOW_PLANAR_ENGINE

}  // namespace winnow::planar
