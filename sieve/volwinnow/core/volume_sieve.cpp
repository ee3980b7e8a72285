// SPDX-License-Identifier: BSD-3-Clause
// The volume sieve: pre-pass, labelling into 6-connected flat zones with
// weighted volumes, the extremum lists, the schedule of passes and the
// outputs, on the region graph the planar sieve merges on.
//
// At a root the root field holds minus the region's weighted volume. A
// merge adds to the two volumes G for each pair of slice-adjacent voxels
// with one voxel in each region, counted over the absorbed (smaller)
// region's members; the larger region keeps the root. Without a depth
// weight relabelling is lazy, as in the planar sieve; with one, each join
// relabels the absorbed members (the walk the count makes anyway).
#include "winnow/volwinnow/volume_sieve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "winnow/core.h"
#include "winnow/fastpath/volume_hook.h"
#include "winnow/portable.h"
#include "winnow/sieve/buffer.h"
#include "winnow/sieve/flatten.h"
#include "winnow/sieve/prepass.h"
#include "winnow/sieve/region_graph.h"
#include "winnow/sieve/threads.h"
#include "winnow/sieve/topology.h"

namespace winnow::volwinnow {

namespace {

using sieve::Buffer;

// Regions of the best value a merge absorbs under fixed capacities.
constexpr std::int64_t kCandidateLimit = 10000;

// The merge rules of the volume sieve: the larger region keeps the root
// (the merged region's boundary list going after the taker's whole list
// while more regions follow), the lists walked one minima and one maxima
// entry in turn, the set of regions met growing as needed.
sieve::MergeRules mergeRulesOf(const VolumeParams& p) {
  sieve::MergeRules r;
  r.rootTakeover = true;
  r.takenOverListLast = true;
  r.candidateLimit = p.capacities == Capacities::growing ? 0 : kCandidateLimit;
  r.countedSet = false;
  r.walkOrder = sieve::WalkOrder::alternating;
  return r;
}

template <class V, class I>
class VolumeSieve {
 public:
  // The far neighbours a boundary walk asks for ahead: the columns beside
  // and the slices before and after. 16-bit stamps keep a voxel's record at
  // 12 bytes (8-bit values, 32-bit indices).
  using Graph = sieve::RegionGraph<V, I, 4, std::uint16_t>;
  using Node = typename Graph::Node;
  using Side = typename Graph::Side;

  VolumeSieve(const VolumeParams& p, std::int64_t W)
      : stack_{static_cast<I>(p.rows), static_cast<I>(p.cols), static_cast<I>(p.slices)},
        MN_(stack_.plane()),
        total_(stack_.elements()),
        G_(static_cast<I>(p.depthWeight)),
        W_(static_cast<I>(W)),
        g_(mergeRulesOf(p), stack_.steps(), {static_cast<I>(-stack_.rows), stack_.rows, static_cast<I>(-MN_), MN_}) {}

  // Pre-pass (on a copy), labelling and list building.
  void build(const V* volume, Filter firstCode) {
    const auto n = static_cast<std::size_t>(total_);
    g_.allocate(n);
    {
      Buffer<V> work(n);
      std::memcpy(work.data(), volume, n * sizeof(V));
      sieve::prepassStack(work.data(), stack_, sieve::PrepassRule(firstCode));
      Buffer<std::uint8_t> same(n);
      neighbourMasks(work.data(), same.data());
      label(same.data());
    }
    buildLists();
  }

  // Runs the schedule up to mesh m with filter code f (the mesh compared as
  // a double: inclusive, and a NaN mesh bounds nothing).
  void sieveTo(double m, Filter f) {
    g_.sieveStep(
        f, W_, [m](I F) { return static_cast<double>(F) > m; },
        [this](I r, I& kept) {
          return g_.merge(
              r, kept, [](I, V, const Side&) {}, [this](I into, I from) { return joinWeight(into, from); });
        });
  }

  // Each voxel's region value into out, on several threads.
  template <class T>
  void regionValues(T* out) {
    sieve::parallelRanges(total_, sieve::kElementsPerThread, 0, [this, out](int, std::int64_t lo, std::int64_t hi) {
      for (auto e = static_cast<I>(lo); e < hi; ++e) out[e] = static_cast<T>(g_.valueOf(e));
    });
  }

  // In one pass on several threads: each voxel's difference previous minus
  // its region value into out (when given; exact for every value type here:
  // differences of integers below 2^53, and of two floats as doubles), and
  // its region value into previous, for the next mesh.
  void differences(V* previous, double* out) {
    sieve::parallelRanges(total_, sieve::kElementsPerThread, 0,
                          [this, previous, out](int, std::int64_t lo, std::int64_t hi) {
                            if (out == nullptr) {
                              for (auto e = static_cast<I>(lo); e < hi; ++e) previous[e] = g_.valueOf(e);
                              return;
                            }
                            for (auto e = static_cast<I>(lo); e < hi; ++e) {
                              const V c = g_.valueOf(e);
                              out[e] = static_cast<double>(previous[e]) - static_cast<double>(c);
                              previous[e] = c;
                            }
                          });
  }

 private:
  // The boundary bits (towards existing neighbours of another value) into
  // the records' flags, the bits towards neighbours of the same value into
  // same, and every voxel's value into its record.
  void neighbourMasks(const V* w, std::uint8_t* same) {
    const std::array<I, 8> step = stack_.steps();
    Node* nd = g_.node.data();
    I i = 0;
    for (I s = 0; s < stack_.slices; ++s) {
      for (I c = 0; c < stack_.cols; ++c) {
        for (I r = 0; r < stack_.rows; ++r, ++i) {
          const V v = w[i];
          const unsigned there = stack_.existing(r, c, s);
          std::uint8_t eq = 0, ne = 0;
          for (int d = 0; d < sieve::SliceStack<I>::kDirections; ++d) {
            const auto bit = static_cast<std::uint8_t>(1u << d);
            if (!(there & bit)) continue;
            if (w[i + step[static_cast<std::size_t>(d)]] == v) {
              eq |= bit;
            } else {
              ne |= bit;
            }
          }
          nd[i].value = v;
          nd[i].flags = ne;
          same[i] = eq;
        }
      }
    }
  }

  // Breadth-first flood of each flat zone from its voxel of lowest index
  // (the root), neighbours taken in direction order; the queue is the
  // member list. The weighted volume counts each voxel once and G for each
  // voxel whose next-slice neighbour lies in the region. The boundary
  // field marks a voxel reached (1) until the lists are built.
  void label(const std::uint8_t* same) {
    Node* nd = g_.node.data();
    I* next = g_.next.data();
    const std::array<I, 8> step = stack_.steps();
    for (I seed = 0; seed < total_; ++seed) {
      if (nd[seed].boundary != 0) continue;
      nd[seed].boundary = 1;
      next[seed] = -1;
      std::int64_t volume = 0;
      I tail = seed;
      for (I q = seed; q != -1; q = next[q]) {
        if (q != seed) nd[q].root = seed;
        ++volume;
        const std::uint8_t eq = same[q];
        if (eq & sieve::SliceStack<I>::kNextSlice) volume += G_;
        for (int d = 0; d < sieve::SliceStack<I>::kDirections; ++d) {
          if (!(eq & (1u << d))) continue;
          const I n = static_cast<I>(q + step[static_cast<std::size_t>(d)]);
          if (nd[n].boundary != 0) continue;
          nd[n].boundary = 1;
          next[tail] = n;
          tail = n;
          next[n] = -1;
        }
      }
      nd[seed].root = static_cast<I>(-volume);
      g_.tails[seed].member = tail;
    }
  }

  // Prunes the boundary bits to one per pair of adjacent regions, links the
  // boundary lists and lists the regional minima and maxima of two voxels
  // and more.
  void buildLists() {
    Node* nd = g_.node.data();
    const I* next = g_.next.data();
    for (I r = 0; r < total_; ++r) {
      if (nd[r].root >= 0) continue;
      if (next[r] == -1) {  // one voxel: never listed
        nd[r].root = -1;
        nd[r].boundary = -1;
        g_.tails[r].boundary = r;
        continue;
      }
      g_.clearSet();
      bool anyHigher = false, anyLower = false;
      const V v = nd[r].value;
      I tail = r;
      for (I x = r; x != -1; x = next[x]) {
        unsigned bits = nd[x].flags;
        for (unsigned f = bits; f != 0; f &= f - 1) {
          const int d = winnow::lowestBit(f);
          const I n = static_cast<I>(x + g_.step[static_cast<std::size_t>(d)]);
          const I root = Graph::rootOrSelf(n, nd[n].root);
          if (g_.insertKey(root)) {
            if (nd[root].value > v) {
              anyHigher = true;
            } else {
              anyLower = true;
            }
          } else {
            bits &= ~(1u << d);
          }
        }
        nd[x].flags = static_cast<std::uint8_t>(bits);
        if (x != r && bits != 0) {
          nd[tail].boundary = x;
          tail = x;
        }
      }
      nd[tail].boundary = -1;
      g_.tails[r].boundary = tail;
      const I volume = -nd[r].root;
      if (anyHigher && !anyLower) {
        list(g_.minima, g_.minArea, r, volume);
      } else if (anyLower && !anyHigher) {
        list(g_.maxima, g_.maxArea, r, volume);
      }
    }
  }
  static void list(std::vector<I>& entries, I& smallest, I root, I volume) {
    entries.push_back(root);
    if (smallest == 0 || smallest > volume) smallest = volume;
  }

  // The weight a join adds beyond the two volumes: G for each pair of
  // slice-adjacent voxels with one voxel in each region. With a depth
  // weight every join also relabels the absorbed region's members, so that
  // every voxel names its root directly, which the count reads.
  I joinWeight(I into, I from) {
    if (G_ == 0) return 0;
    const std::int64_t pairs = slicePairs(from, into);
    Node* nd = g_.node.data();
    const I* next = g_.next.data();
    for (I x = next[from]; x != -1; x = next[x]) nd[x].root = into;
    return static_cast<I>(G_ * pairs);
  }

  // Pairs of slice-adjacent voxels with one voxel in the region of root a
  // and one in the region of root s (both roots, every member naming its
  // root): over a's members, then the slice neighbours of s itself.
  std::int64_t slicePairs(I a, I s) const {
    const Node* nd = g_.node.data();
    const I* next = g_.next.data();
    std::int64_t pairs = 0;
    const I last = total_ - MN_;
    for (I x = a; x != -1; x = next[x]) {
      if (x >= MN_ && nd[x - MN_].root == s) ++pairs;
      if (x < last && nd[x + MN_].root == s) ++pairs;
    }
    const auto inA = [&](I y) { return y == a || nd[y].root == a; };
    if (s >= MN_ && inA(s - MN_)) ++pairs;
    if (s < last && inA(s + MN_)) ++pairs;
    return pairs;
  }

  const sieve::SliceStack<I> stack_;
  const I MN_, total_, G_, W_;
  Graph g_;
};

template <class V, class I>
void run(const V* volume, const VolumeParams& p, std::int64_t W, VolumeSink& sink) {
  const auto total = static_cast<std::size_t>(p.rows * p.cols * p.slices);
  const std::size_t L = p.mesh.size();
  if (total == 0) {
    for (std::size_t i = 0; i < L; ++i) {
      if (p.slot[i] > 0) sink.output(static_cast<int>(p.slot[i]));
    }
    return;
  }
  if (fastpath::sieveVolumeOneSided(volume, p, W, sink)) return;
  VolumeSieve<V, I> sieve(p, W);
  const bool bandPass = sieve::isDifference(p.type);
  // Each voxel's region value after the preceding mesh (before the first:
  // the input, before the pre-pass).
  Buffer<V> previous;
  if (bandPass) {
    previous.allocate(total);
    std::memcpy(previous.data(), volume, total * sizeof(V));
  }
  sieve.build(volume, p.filter[0]);
  const sieve::SliceStack<std::int64_t> stack{p.rows, p.cols, p.slices};
  for (std::size_t i = 0; i < L; ++i) {
    sieve.sieveTo(p.mesh[i], p.filter[i]);
    const int slot = static_cast<int>(p.slot[i]);
    if (!bandPass) {
      if (slot > 0) sieve.regionValues(sink.output(slot));
      continue;
    }
    double* out = slot > 0 ? sink.output(slot) : nullptr;
    sieve.differences(previous.data(), out);
    if (out != nullptr && p.type == OutputType::flattened) {
      sieve::flattenSets(out, static_cast<std::int64_t>(total), false, stack);
    }
  }
}

}  // namespace

std::int64_t wholeVolume(std::int64_t M, std::int64_t N, std::int64_t D, std::int64_t G) {
  if (M < 0 || N < 0 || D < 0 || G < 0) return -1;
  std::int64_t between = 0, slices = 0, plane = 0, w = 0;
  if (!checkedMul(G, D > 0 ? D - 1 : std::int64_t{0}, &between) || !checkedAdd(D, between, &slices) ||
      !checkedMul(M, N, &plane) || !checkedMul(plane, slices, &w)) {
    return -1;
  }
  return w;
}

template <class V, class I>
void runVolumeSieve(const V* volume, const VolumeParams& p, VolumeSink& sink) {
  if (p.mesh.empty()) return;
  const std::int64_t W = wholeVolume(p.rows, p.cols, p.slices, p.depthWeight);
  if (W < 0) throw std::length_error("weighted volume out of range");
  if (W > std::numeric_limits<I>::max()) throw std::length_error("weighted volume beyond the index type");
  if constexpr (std::is_floating_point_v<V>) {
    // No order exists for NaN; -0 and +0 are one value (+0 in the outputs).
    const auto n = static_cast<std::size_t>(p.rows * p.cols * p.slices);
    for (std::size_t k = 0; k < n; ++k) {
      if (std::isnan(volume[k])) fail("nanValue", "Data must not contain NaN");
    }
    std::vector<V> clean(volume, volume + n);
    for (V& x : clean) {
      if (x == 0) x = 0;
    }
    run<V, I>(clean.data(), p, W, sink);
    return;
  }
  run<V, I>(volume, p, W, sink);
}

#define WINNOW_VOLUME_SIEVE(V, I) template void runVolumeSieve<V, I>(const V*, const VolumeParams&, VolumeSink&);
WINNOW_SIEVE_VALUE_AND_INDEX_TYPES(WINNOW_VOLUME_SIEVE)
#undef WINNOW_VOLUME_SIEVE

std::size_t workingPeakBytes() { return sieve::bufferStats().peak.load(); }
void resetWorkingPeak() { sieve::bufferStats().resetPeak(); }

}  // namespace winnow::volwinnow
