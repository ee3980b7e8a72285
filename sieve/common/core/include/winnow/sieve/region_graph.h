// SPDX-License-Identifier: BSD-3-Clause
// The region graph the area sieves merge on (the planar sieve over a grid,
// the volume sieve over a stack of slices), and what they do with it alike:
// the minima and maxima lists, a pass over them at one area, the step that
// repeats passes up to a mesh, and the merge of one extremum (a walk of its
// boundary, the choice of side, the splice of the regions it absorbs).
//
// One record per element, linked by indices. At a root the root field holds
// minus the region's area (the volume sieve's weighted volume), elsewhere an
// element of the same region nearer its root. Relabelling is lazy: an
// absorbed root points to the root that absorbed it and its members keep
// pointing to it, so a lookup follows a short chain and shortens it (path
// compression); each root keeps the last element of its member list and of
// its boundary list, so a splice needs no walk to either end. The
// adjacent-region set answers membership from a per-element stamp.
//
// How each sieve labels its elements into regions, scans them into the
// lists and writes its outputs is its own; so are the rules below.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "winnow/core.h"
#include "winnow/portable.h"
#include "winnow/sieve/buffer.h"
#include "winnow/sieve/codes.h"
#include "winnow/sieve/inline.h"

namespace winnow::sieve {

// In which order a pass takes the entries of the two lists.
enum class WalkOrder {
  ascendingRoots,  // both lists together in ascending root order, a minimum first at equal roots
  alternating,     // one minima entry, then one maxima entry, and so on
};

// Where a sieve's merges differ.
struct MergeRules {
  // A neighbouring region strictly larger than the region merged so far
  // takes the root over (else the extremum's root stays the root).
  bool rootTakeover = false;
  // Under takeover, when more regions of the side follow: the merged
  // region's boundary list goes after the last element of the taker's list
  // (else, and always for the last region of the side, right after the
  // taker's root).
  bool takenOverListLast = false;
  // Regions of the nearest value one merge absorbs at most (the rest stay
  // separate); 0: no limit.
  std::int64_t candidateLimit = 0;
  // The adjacent-region set's 16 buckets of at most 2047 keys: a fuller
  // bucket ends the call with "Out of space for list of adjacent regions".
  // Else the set grows as needed.
  bool countedSet = false;
  WalkOrder walkOrder = WalkOrder::ascendingRoots;
};

// How a merge compares neighbour values with the best met so far. Integer
// types narrower than int start from sentinels outside their range (one
// above the largest value for the nearest higher neighbour, one below the
// smallest for the nearest lower one); wider and floating-point types have
// no such value and take the first neighbour met instead.
template <class V>
struct MergeOrder {
  static constexpr bool kSentinels = std::is_integral_v<V> && sizeof(V) < sizeof(int);
  using Key = std::conditional_t<kSentinels, int, V>;
  static constexpr Key kAbove = kSentinels ? static_cast<Key>(std::numeric_limits<V>::max()) + 1 : Key{};
  static constexpr Key kBelow = kSentinels ? static_cast<Key>(std::numeric_limits<V>::min()) - 1 : Key{};
};

// V the value type, I the index type; Far the number of far neighbour
// steps (the columns beside, and the slices before and after) whose records
// a boundary walk asks for ahead of time; Stamp the type of the
// adjacent-region set's stamps (a narrow one keeps the records small, and
// clears every stamp each time it wraps).
template <class V, class I, int Far, class Stamp = std::uint32_t>
class RegionGraph {
 public:
  using Key = typename MergeOrder<V>::Key;
  static constexpr int kBuckets = 16;
  static constexpr std::int32_t kBucketLimit = 2048;
  static constexpr std::size_t kListPrefetch = 16;  // extremum list entries looked ahead

  // The fields a boundary walk reads together share one record (with the
  // adjacent-region set's stamp); the member links and the list ends of
  // the roots live apart.
  struct Node {
    I root;              // -area at a root, else an element nearer the root
    I boundary;          // next element of the boundary list, -1 after the last
    V value;             // the region's value (at roots)
    std::uint8_t flags;  // directions towards other regions this element stands for
    Stamp stamp;         // generation of the adjacent-region set that holds it
  };
  // At a root: the last element of its member list and of its boundary list.
  struct Tails {
    I member;
    I boundary;
  };
  // What the boundary walk of a merge found: the nearest-valued higher and
  // lower neighbouring regions (their value and, in higher and lower, up to
  // the candidate limit of their roots in the order met), and the last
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

  RegionGraph(const MergeRules& rules, const std::array<I, 8>& steps, const std::array<I, Far>& far)
      : rules_(rules),
        candidateLimit_(rules.candidateLimit > 0 && rules.candidateLimit < std::numeric_limits<I>::max()
                            ? static_cast<I>(rules.candidateLimit)
                            : std::numeric_limits<I>::max()),
        step(steps),
        far_(far),
        higher(static_cast<std::size_t>(std::clamp<std::int64_t>(rules.candidateLimit, 1024, 16384))),
        lower(higher.size()) {}

  void allocate(std::size_t n) {
    node.allocate(n);
    next.allocate(n);
    tails.allocate(n);
  }

  // ---- lookups ----

  // n itself when it is a root, else its field: without a branch, since
  // whether a neighbour is a root is as good as random on noisy images.
  static I rootOrSelf(I n, I field) {
    const I neg = field >> (8 * sizeof(I) - 1);  // all ones when field < 0
    return (n & neg) | (field & ~neg);
  }
  I findRoot(I n) {
    Node* nd = node.data();
    const I a = nd[n].root;
    const I r = rootOrSelf(n, a);
    const I b = nd[r].root;
    if (b < 0) [[likely]]
      return r;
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
  // The value of e's region, e's field pointed straight at its root (the
  // merges that follow find it sooner). For outputs filled on several
  // threads: another thread may meanwhile read that field while following
  // a chain; either value leads to the same root and roots are not
  // written, so the fields are accessed as relaxed atomics and the result
  // does not depend on the timing.
  V valueOf(I e) {
    Node* nd = node.data();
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

  // ---- the adjacent-region set ----

  void clearSet() {
    if (++generation_ == Stamp{0}) {  // wrapped: forget every old stamp
      for (Node& nd : node) nd.stamp = 0;
      generation_ = 1;
    }
    setSize_ = 0;
  }
  // True when k was not in the set (and now is).
  bool insertKey(I k) {
    Node& nd = node[static_cast<std::size_t>(k)];
    if (nd.stamp == generation_) return false;
    nd.stamp = generation_;
    if (rules_.countedSet) countKey(k);
    return true;
  }
  // Counts a new key of the set towards the capacity rule. No bucket can be
  // full while the whole set holds fewer than its capacity: the bucket
  // counts are only made once the set grows that far (and never when the
  // set grows as needed).
  WINNOW_ALWAYS_INLINE void countKey(I k) {
    if (setSize_ < kBucketLimit - 1) [[likely]] {
      setKeys_[static_cast<std::size_t>(setSize_++)] = k;
    } else {
      countInBucket(k);
    }
  }
  // The bucket a root index is filed in: bits 0, 1, 8 and 9 of the index.
  static int bucketOf(I k) { return static_cast<int>(4 * ((k >> 8) & 3) + (k & 3)); }

  // ---- the merge ----

  // Merges the extremum of root X into its nearest-valued neighbours: a
  // walk of its boundary finds them on either side; onMerge(X, v, side) is
  // told before anything changes (X still has its old value v and its
  // area), X takes the side's value, and the regions of the side join it
  // (extra(into, from): area to add beyond the two areas, before they
  // join). Gives the merged area and the merged region's root, or 0 when X
  // is no longer an extremum (or has no neighbour) and stays as it is.
  template <class OnMerge, class Extra>
  I merge(const I X, I& mergedRoot, const OnMerge& onMerge, const Extra& extra) {
    const V v = node[X].value;
    const Neighbours met = walkBoundary(X);
    Side side;
    if (!chooseSide(met, v, side)) return 0;
    onMerge(X, v, side);
    node[X].value = side.value;
    mergedRoot = splice(X, side, met.lastKept, extra);
    return -node[mergedRoot].root;
  }

  // Walks X's boundary list, looks up the region behind every flag and
  // collects the nearest higher and nearest lower ones; a flag whose region
  // was met before is cleared, and an element left without flags is taken
  // off the list (X itself stays its head).
  Neighbours walkBoundary(const I X) {
    Node* nd = node.data();
    clearSet();
    insertKey(X);
    const V v = nd[X].value;
    Neighbours met;
    met.lastKept = X;
    // What the loop reads of the graph's own state, as locals: stores to the
    // records may alias any member, which would then be loaded again.
    const Stamp generation = generation_;
    const bool countedSet = rules_.countedSet;
    const I candidateLimit = candidateLimit_;
    const std::array<I, 8> steps = step;
    const std::array<I, Far> far = far_;
    const auto insert = [&](I k) WINNOW_INLINE_LAMBDA {
      Node& n = nd[k];
      if (n.stamp == generation) return false;
      n.stamp = generation;
      if (countedSet) countKey(k);
      return true;
    };
    const auto ask = [nd, &far](I e) WINNOW_INLINE_LAMBDA {
      winnow::prefetchForWrite(nd + e);
      for (const I s : far) winnow::prefetchForWriteNear(nd, e + s);
    };
    {
      const I first = nd[X].boundary;
      if (first >= 0) ask(first);
    }
    for (I e = X; e != -1;) {
      unsigned f = nd[e].flags;
      unsigned nf = f;
      // The walk is a chain of dependent loads: fetch the next boundary
      // element but one and its far neighbours while this one is handled.
      const I ahead = nd[e].boundary;
      if (ahead >= 0) {
        const I ahead2 = nd[ahead].boundary;
        if (ahead2 >= 0) ask(ahead2);
      }
      while (f) {
        const int d = winnow::lowestBit(f);
        f &= f - 1;
        const I r = findRoot(e + steps[static_cast<std::size_t>(d)]);
        if (!insert(r)) {
          nf &= ~(1u << d);
          continue;
        }
        const V wv = nd[r].value;
        if (wv > v) {
          if (nearerAbove(wv, met.higherValue, met.higherCount)) {
            met.higherValue = wv;
            higher[0] = r;
            met.higherCount = 1;
            winnow::prefetchForWrite(tails.data() + r);
          } else if (wv == met.higherValue && met.higherCount < candidateLimit) {
            addCandidate(higher, met.higherCount, r);
          }
        } else {
          if (nearerBelow(wv, met.lowerValue, met.lowerCount)) {
            met.lowerValue = wv;
            lower[0] = r;
            met.lowerCount = 1;
            winnow::prefetchForWrite(tails.data() + r);
          } else if (wv == met.lowerValue && met.lowerCount < candidateLimit) {
            addCandidate(lower, met.lowerCount, r);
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
    tails[X].boundary = met.lastKept;
    return met;
  }

  // A region with neighbours on both sides, none of its own value, is no
  // extremum (any more) and is not merged; otherwise it goes to its lower
  // neighbours when it has any (a maximum, or a region beside one of its
  // own value), else to its higher ones. A region without any neighbour
  // (the whole image) is never merged.
  bool chooseSide(const Neighbours& met, const V v, Side& side) const {
    if (met.higherCount > 0 && met.lowerCount > 0 && met.lowerValue != v) return false;
    if (met.lowerCount > 0) {
      side = {lower.data(), met.lowerCount, static_cast<V>(met.lowerValue)};
    } else {
      side = {higher.data(), met.higherCount, static_cast<V>(met.higherValue)};
    }
    return side.count > 0;
  }

  // The regions of the side join X in the order met: each one's area is
  // added to the merged root, it points to that root (its members follow on
  // their next lookup), its member list goes in right after the root and
  // its boundary list after the last kept element. Under takeover a region
  // larger than everything merged so far takes the root over: the merged
  // region's root then points to it, and the merged region's member list
  // goes in right after its root; the merged boundary list (from its root
  // to the last kept element) right after its root too, or, while more
  // regions follow and the rules say so, after the last element of its
  // boundary list. Gives the merged region's root.
  template <class Extra>
  I splice(const I X, const Side& side, I lastKept, const Extra& extra) {
    Node* nd = node.data();
    I Y = X;  // the merged region's root
    for (I i = 0; i < side.count; ++i) {
      const I r = side.roots[i];
      if (rules_.rootTakeover && nd[r].root < nd[Y].root) {  // strictly larger area
        join(r, Y, extra(r, Y));
        if (rules_.takenOverListLast && i + 1 < side.count) {
          nd[tails[r].boundary].boundary = Y;
        } else {
          const I rest = nd[r].boundary;
          nd[r].boundary = Y;
          nd[lastKept].boundary = rest;
          if (rest != -1) lastKept = tails[r].boundary;
        }
        Y = r;
      } else {
        join(Y, r, extra(Y, r));
        nd[lastKept].boundary = r;
        lastKept = tails[r].boundary;
      }
    }
    tails[Y].boundary = lastKept;
    return Y;
  }

  // The region of root `from` joins the region of root `into`: the areas
  // add (with `more` besides), `from` points to `into` (its members follow
  // on their next lookup), and its member list goes in right after `into`.
  void join(const I into, const I from, const I more) {
    Node* nd = node.data();
    I* nx = next.data();
    nd[into].root += nd[from].root - more;
    nd[from].root = into;
    const I oldNext = nx[into];
    nx[tails[from].member] = oldNext;
    nx[into] = from;
    if (oldNext == -1) tails[into].member = tails[from].member;
  }

  // ---- the lists and the schedule ----

  // One pass at area h over the lists the filter takes (those whose
  // smallest area is h): each listed region of area h or less is merged
  // (merge(r, kept) gives the merged area, or 0, and the merged root in
  // kept), entries of absorbed regions and of regions that are no longer
  // extrema are dropped, and each list's smallest area is found anew. Each
  // list holds the roots of its live entries in list order; a pass moves
  // the entries it keeps down over the dropped ones, so that later passes
  // read only live entries, one after another.
  template <class Merge>
  void pass(const I h, const Filter f, const Merge& merge) {
    struct Walk {
      std::vector<I>* list;
      I* data;
      I stat;  // the list's smallest area
      std::size_t read = 0;
      std::size_t write = 0;
      std::size_t end = 0;
    };
    // The list data and the smallest areas as locals while the pass runs
    // (the merges change neither list; stores to the records may alias
    // members, which would then be loaded again).
    Walk w[2] = {{&minima, minima.data(), minArea}, {&maxima, maxima.data(), maxArea}};
    const bool takes[2] = {mergesMinima(f) && minArea == h, mergesMaxima(f) && maxArea == h};
    for (int i = 0; i < 2; ++i) {
      if (!takes[i]) continue;
      w[i].stat = 0;
      w[i].end = w[i].list->size();
    }
    Node* nd = node.data();
    const bool alternating = rules_.walkOrder == WalkOrder::alternating;
    int turn = 0;  // alternating: the list whose entry goes next
    for (;;) {
      int i;
      const bool more0 = w[0].read < w[0].end, more1 = w[1].read < w[1].end;
      if (more0 && more1) {
        if (alternating) {
          i = turn;
          turn ^= 1;
        } else {
          i = w[0].data[w[0].read] <= w[1].data[w[1].read] ? 0 : 1;
        }
      } else if (more0) {
        i = 0;
      } else if (more1) {
        i = 1;
      } else {
        break;
      }
      Walk& wk = w[i];
      I* list = wk.data;
      const std::size_t at = wk.read++;
      // The roots are spread over the whole table: ask for the record of an
      // entry some places further on.
      if (at + kListPrefetch < wk.end) winnow::prefetchForWriteNear(nd, list[at + kListPrefetch]);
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
        x = merge(r, kept);
        keep = x > 0;
      } else {
        keep = false;
        x = a;
      }
      if (keep) list[wk.write++] = kept;
      if (x > 0 && (x < wk.stat || wk.stat == 0)) wk.stat = x;
    }
    if (takes[0]) minArea = w[0].stat;
    if (takes[1]) maxArea = w[1].stat;
    for (int i = 0; i < 2; ++i) {
      if (takes[i]) w[i].list->resize(w[i].write);
    }
  }

  // One sieve step with filter f: passes at the smallest listed area h
  // (of the maxima for 'o', of the minima for 'c', the smaller of both
  // otherwise) until h is 0 (a list without live entries: for 'm', 'M' and
  // 'N' either), beyondMesh(h), or h is the whole area. 'M' is a pass over
  // the maxima and then one over the minima at each h, 'N' the other way
  // round.
  template <class Beyond, class Merge>
  void sieveStep(const Filter f, const I whole, const Beyond& beyondMesh, const Merge& merge) {
    for (;;) {
      I h;
      if (f == Filter::open) {
        h = maxArea;
      } else if (f == Filter::close) {
        h = minArea;
      } else {
        h = minArea < maxArea ? minArea : maxArea;
      }
      if (h <= 0 || beyondMesh(h) || h >= whole) return;
      if (f == Filter::openThenClose) {
        pass(h, Filter::open, merge);
        pass(h, Filter::close, merge);
      } else if (f == Filter::closeThenOpen) {
        pass(h, Filter::close, merge);
        pass(h, Filter::open, merge);
      } else {
        pass(h, f, merge);
      }
    }
  }

  Buffer<Node> node;
  Buffer<I> next;  // member links, -1 after a region's last member
  Buffer<Tails> tails;
  const MergeRules rules_;
  const I candidateLimit_;
  const std::array<I, 8> step;  // element step of each direction bit
  const std::array<I, Far> far_;

  // The extremum lists (the roots of their live entries, in list order)
  // and their smallest areas (0: none).
  std::vector<I> minima, maxima;
  I minArea = 0, maxArea = 0;

  // Candidate sets of a merge.
  std::vector<I> higher, lower;

 private:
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
  // Appends r to a candidate set of `count` roots (which grows only when
  // there is no limit, or a limit above its size).
  static void addCandidate(std::vector<I>& set, I& count, I r) {
    if (static_cast<std::size_t>(count) == set.size()) set.resize(set.size() * 2);
    set[static_cast<std::size_t>(count++)] = r;
  }
  void countInBucket(I k) {
    if (setSize_ == kBucketLimit - 1) {
      bucketCount_.fill(0);
      for (I i = 0; i < setSize_; ++i)
        ++bucketCount_[static_cast<std::size_t>(bucketOf(setKeys_[static_cast<std::size_t>(i)]))];
      ++setSize_;  // from here on the counts are kept per bucket
    }
    if (++bucketCount_[static_cast<std::size_t>(bucketOf(k))] >= kBucketLimit) {
      fail("outOfAdjacencySpace", "Out of space for list of adjacent regions");
    }
  }

  Stamp generation_ = 0;
  std::array<I, kBuckets> bucketCount_{};
  I setSize_ = 0;  // keys while below the capacity of one bucket
  std::array<I, kBucketLimit> setKeys_{};
};

}  // namespace winnow::sieve
