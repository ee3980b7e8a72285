// SPDX-License-Identifier: BSD-3-Clause
// The volume sieve: pre-pass, labelling into 6-connected flat zones with
// weighted volumes, the extremum lists, the schedule of passes, the merge
// step and the outputs.
//
// The region graph lives in one record per voxel, linked by indices: at a
// root the root link holds minus the region's weighted volume, elsewhere the
// root's index (always direct: a merge relabels every member of the absorbed
// region); member links chain a region's voxels from its root; boundary
// links chain, from the root, the voxels that still carry boundary bits
// towards other regions. The links are 32 bits wide whenever the call's
// indices and volumes fit them, else 64 bits; results are the same.
#include "volume_sieve.h"

#include "winnow/sieve/buffer.h"
#include "winnow/sieve/extremum.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "winnow/core.h"
#include "winnow/portable.h"

namespace winnow::volsieve {

namespace {

// ---- working storage -----------------------------------------------------------

// Zero-filled arrays that can grow, counted in the sieves' buffer figures.
template <class T>
using Block = sieve::Buffer<T>;

// ---- the region graph's records ------------------------------------------------

template <class V, class I>
struct Voxel {
  I root;      // root: -(weighted volume); else the root's index
  I member;    // next voxel of the region, -1 after the last
  I boundary;  // next voxel of the boundary list, -1 after the last (labelling: 1 = visited)
  V value;     // the region's value (read at roots only)
  std::uint8_t flags;  // boundary bits: directions towards other regions this voxel stands for
  std::uint16_t mark;  // at roots: the examination that last met this region (fills the padding)
};

template <class I>
using Entry = winnow::sieve::ExtremumEntry<I>;

// Direction bits in their fixed order: previous row, next row, previous
// column, next column, previous slice, next slice.
inline constexpr int kDirections = 6;
inline constexpr std::uint8_t kNextSlice = 32;

// Regions of the best value a merge step keeps as its targets.
inline constexpr std::size_t kCandidates = 10000;

// An extremum list with its smallest weighted volume (0: empty or unknown).
template <class I>
struct ExtremumList {
  Block<Entry<I>> entries;
  std::size_t count = 0;
  std::int64_t smallest = 0;

  void append(I root) {
    if (count == entries.size()) entries.resize(std::max<std::size_t>(64, entries.size() * 2));
    entries[count].root = root;
    entries[count].next = static_cast<I>(count + 1);
    ++count;
  }
  void note(std::int64_t v) {
    if (smallest == 0 || smallest > v) smallest = v;
  }
};

// Single-voxel pre-pass over the working volume in index order, in place:
// a voxel above all of its existing face neighbours takes the largest of
// them (unless code is 'c'), one below all of them the smallest (unless
// code is 'o'). A voxel without neighbours stays as it is.
template <class V>
void prepass(V* w, std::int64_t M, std::int64_t N, std::int64_t D, Filter code) {
  const std::int64_t MN = M * N;
  const bool lowerMaxima = winnow::sieve::mergesMaxima(code), raiseMinima = winnow::sieve::mergesMinima(code);
  std::int64_t i = 0;
  for (std::int64_t s = 0; s < D; ++s) {
    for (std::int64_t c = 0; c < N; ++c) {
      for (std::int64_t r = 0; r < M; ++r, ++i) {
        V hi{}, lo{};
        bool any = false;
        auto see = [&](std::int64_t k) {
          const V u = w[k];
          hi = any ? std::max(hi, u) : u;
          lo = any ? std::min(lo, u) : u;
          any = true;
        };
        if (r > 0) see(i - 1);
        if (r < M - 1) see(i + 1);
        if (c > 0) see(i - M);
        if (c < N - 1) see(i + M);
        if (s > 0) see(i - MN);
        if (s < D - 1) see(i + MN);
        if (!any) continue;
        const V v = w[i];
        if (lowerMaxima && hi < v) {
          w[i] = hi;
        } else if (raiseMinima && lo > v) {
          w[i] = lo;
        }
      }
    }
  }
}

template <class V, class I>
class Sieve {
 public:
  Sieve(const VolumeParams& p, std::int64_t W)
      : M_(p.rows), N_(p.cols), D_(p.slices), G_(p.depthWeight), MN_(p.rows * p.cols),
        total_(p.rows * p.cols * p.slices), W_(W) {
    const I steps[kDirections] = {-1, 1, static_cast<I>(-M_), static_cast<I>(M_), static_cast<I>(-MN_),
                                  static_cast<I>(MN_)};
    std::copy(steps, steps + kDirections, step_);
    lower_.reserve(kCandidates);
    higher_.reserve(kCandidates);
  }

  // Pre-pass (on a copy), labelling and list building.
  void build(const V* volume, Filter firstCode) {
    const auto n = static_cast<std::size_t>(total_);
    vox_.resize(n);
    tail_.resize(n);
    {
      Block<V> work(n);
      std::memcpy(work.data(), volume, n * sizeof(V));
      prepass(work.data(), M_, N_, D_, firstCode);
      Block<std::uint8_t> same(n);
      neighbourMasks(work.data(), same.data());
      label(same.data());
    }
    buildLists();
  }

  // Runs the schedule up to mesh m with filter code f.
  void sieveTo(double m, Filter f) {
    for (;;) {
      std::int64_t F;
      if (f == Filter::open) {
        F = maxima_.smallest;
      } else if (f == Filter::close) {
        F = minima_.smallest;
      } else {
        F = std::min(minima_.smallest, maxima_.smallest);
      }
      if (F < 1 || static_cast<double>(F) > m || F >= W_) return;
      if (f == Filter::openThenClose) {
        pass(Filter::open, F);
        pass(Filter::close, F);
      } else if (f == Filter::closeThenOpen) {
        pass(Filter::close, F);
        pass(Filter::open, F);
      } else {
        pass(f, F);
      }
    }
  }

  V regionValue(std::size_t i) const {
    const I r = vox_[i].root;
    return r < 0 ? vox_[i].value : vox_[static_cast<std::size_t>(r)].value;
  }

 private:
  // The boundary bits (towards existing neighbours of another value) into
  // the records' flags, the bits towards neighbours of the same value into
  // same, and every voxel's value into its record.
  void neighbourMasks(const V* w, std::uint8_t* same) {
    std::int64_t i = 0;
    for (std::int64_t s = 0; s < D_; ++s) {
      for (std::int64_t c = 0; c < N_; ++c) {
        for (std::int64_t r = 0; r < M_; ++r, ++i) {
          const V v = w[i];
          std::uint8_t eq = 0, ne = 0;
          auto see = [&](bool exists, std::int64_t k, std::uint8_t bit) {
            if (!exists) return;
            if (w[k] == v) {
              eq |= bit;
            } else {
              ne |= bit;
            }
          };
          see(r > 0, i - 1, 1);
          see(r < M_ - 1, i + 1, 2);
          see(c > 0, i - M_, 4);
          see(c < N_ - 1, i + M_, 8);
          see(s > 0, i - MN_, 16);
          see(s < D_ - 1, i + MN_, 32);
          Voxel<V, I>& x = vox_[static_cast<std::size_t>(i)];
          x.value = v;
          x.flags = ne;
          same[i] = eq;
        }
      }
    }
  }

  // Breadth-first flood of each flat zone from its voxel of lowest index
  // (the root), neighbours taken in direction order; the queue is the
  // member list. The weighted volume counts each voxel once and G for each
  // voxel whose next-slice neighbour lies in the region.
  void label(const std::uint8_t* same) {
    for (std::size_t seed = 0; seed < vox_.size(); ++seed) {
      if (vox_[seed].boundary != 0) continue;
      vox_[seed].boundary = 1;
      vox_[seed].member = -1;
      const I root = static_cast<I>(seed);
      std::int64_t volume = 0;
      I tail = root;
      for (I q = root; q != -1; q = vox_[static_cast<std::size_t>(q)].member) {
        Voxel<V, I>& x = vox_[static_cast<std::size_t>(q)];
        if (q != root) x.root = root;
        ++volume;
        const std::uint8_t eq = same[q];
        if (eq & kNextSlice) volume += G_;
        for (int d = 0; d < kDirections; ++d) {
          if (!(eq & (1u << d))) continue;
          const I n = static_cast<I>(q + step_[d]);
          Voxel<V, I>& y = vox_[static_cast<std::size_t>(n)];
          if (y.boundary != 0) continue;
          y.boundary = 1;
          vox_[static_cast<std::size_t>(tail)].member = n;
          tail = n;
          y.member = -1;
        }
      }
      vox_[seed].root = static_cast<I>(-volume);
    }
  }

  // The set of region roots met during one examination of a region: a root
  // is in it when its mark is the examination's number. Numbers wrap after
  // 65535 examinations; then every mark is cleared.
  void resetSeen() {
    if (++examination_ == 0) {
      for (std::size_t i = 0; i < vox_.size(); ++i) vox_[i].mark = 0;
      examination_ = 1;
    }
  }
  // True when root n was not yet met in this examination (and is now).
  bool insertSeen(I n) {
    std::uint16_t& m = vox_[static_cast<std::size_t>(n)].mark;
    if (m == examination_) return false;
    m = examination_;
    return true;
  }

  I rootOf(I n) const {
    const I r = vox_[static_cast<std::size_t>(n)].root;
    return r < 0 ? n : r;
  }

  // Prunes the boundary bits to one per pair of adjacent regions, links the
  // boundary lists and lists the regional minima and maxima of two voxels
  // and more.
  void buildLists() {
    for (std::size_t i = 0; i < vox_.size(); ++i) {
      Voxel<V, I>& root = vox_[i];
      if (root.root >= 0) continue;
      const I r = static_cast<I>(i);
      if (root.member == -1) {
        root.root = -1;
        root.boundary = -1;
        tail_[i] = r;
        continue;
      }
      resetSeen();
      bool anyHigher = false, anyLower = false;
      I tail = r;
      for (I x = r; x != -1; x = vox_[static_cast<std::size_t>(x)].member) {
        Voxel<V, I>& v = vox_[static_cast<std::size_t>(x)];
        std::uint8_t bits = v.flags;
        for (int d = 0; d < kDirections; ++d) {
          const std::uint8_t bit = static_cast<std::uint8_t>(1u << d);
          if (!(bits & bit)) continue;
          const I n = rootOf(static_cast<I>(x + step_[d]));
          if (insertSeen(n)) {
            if (vox_[static_cast<std::size_t>(n)].value > root.value) {
              anyHigher = true;
            } else {
              anyLower = true;
            }
          } else {
            bits &= static_cast<std::uint8_t>(~bit);
          }
        }
        v.flags = bits;
        if (x != r && bits != 0) {
          vox_[static_cast<std::size_t>(tail)].boundary = x;
          tail = x;
        }
      }
      vox_[static_cast<std::size_t>(tail)].boundary = -1;
      tail_[i] = tail;
      const std::int64_t volume = -static_cast<std::int64_t>(root.root);
      if (anyHigher && !anyLower) {
        minima_.append(r);
        minima_.note(volume);
      } else if (anyLower && !anyHigher) {
        maxima_.append(r);
        maxima_.note(volume);
      }
    }
    for (ExtremumList<I>* list : {&minima_, &maxima_}) {
      if (list->count > 0) list->entries[list->count - 1].next = -1;
    }
  }

  // One walk position in a list taking part in a pass.
  struct Walk {
    ExtremumList<I>* list = nullptr;
    std::int64_t prev = -1;  // previous entry, -1: none
    std::int64_t cur = -1;   // entry to handle next, -1: the walk has ended
  };

  Walk startWalk(ExtremumList<I>& list) {
    Walk w;
    w.list = &list;
    list.smallest = 0;
    if (list.count == 0) return w;
    if (list.entries[0].root == -1) {
      w.prev = 0;
      w.cur = list.entries[0].next;
    } else {
      w.cur = 0;
    }
    return w;
  }

  // Handles the walk's current entry at threshold F and moves it on.
  void step(Walk& w, std::int64_t F) {
    Entry<I>& e = w.list->entries[static_cast<std::size_t>(w.cur)];
    const std::int64_t here = w.cur;
    std::int64_t weight = -static_cast<std::int64_t>(vox_[static_cast<std::size_t>(e.root)].root);
    bool keep;
    if (weight > F) {
      keep = true;
    } else if (weight <= 0) {
      keep = false;
    } else {
      I survivor;
      const std::int64_t merged = merge(e.root, survivor);
      keep = merged > 0;
      if (keep) {
        e.root = survivor;
        weight = merged;
      }
    }
    const std::int64_t next = e.next;
    if (keep) {
      w.prev = here;
      w.list->note(weight);
    } else if (w.prev >= 0) {
      w.list->entries[static_cast<std::size_t>(w.prev)].next = e.next;
    } else {
      e.root = -1;
      w.prev = here;
    }
    w.cur = next;
  }

  // One pass at threshold F: the lists whose smallest volume is F (and that
  // code g lets take part) are walked once, one entry of each in turn.
  void pass(Filter g, std::int64_t F) {
    Walk mins, maxs;
    if (g != Filter::open && minima_.smallest == F) mins = startWalk(minima_);
    if (g != Filter::close && maxima_.smallest == F) maxs = startWalk(maxima_);
    while (mins.cur >= 0 || maxs.cur >= 0) {
      if (mins.cur >= 0) step(mins, F);
      if (maxs.cur >= 0) step(maxs, F);
    }
  }

  // Pairs of slice-adjacent voxels with one voxel in the region of root a
  // and one in the region of root s (both still roots).
  std::int64_t slicePairs(I a, I s) const {
    std::int64_t pairs = 0;
    const std::int64_t last = total_ - MN_;
    for (I x = a; x != -1; x = vox_[static_cast<std::size_t>(x)].member) {
      if (x >= MN_ && vox_[static_cast<std::size_t>(x - MN_)].root == s) ++pairs;
      if (x < last && vox_[static_cast<std::size_t>(x + MN_)].root == s) ++pairs;
    }
    auto inA = [&](std::int64_t y) { return y == a || vox_[static_cast<std::size_t>(y)].root == a; };
    if (s >= MN_ && inA(s - MN_)) ++pairs;
    if (s < last && inA(s + MN_)) ++pairs;
    return pairs;
  }

  // The merge step on the region of root r: returns its new weighted volume
  // and the surviving root, or 0 when the region is no longer an extremum or
  // has no neighbour.
  std::int64_t merge(I r, I& survivorOut) {
    Voxel<V, I>& R = vox_[static_cast<std::size_t>(r)];
    const V v = R.value;
    resetSeen();
    insertSeen(r);
    // The nearest lower (or equal) and higher values met, none yet.
    V bestLower{}, bestHigher{};
    lower_.clear();
    higher_.clear();
    I tail = r;
    for (I x = r; x != -1;) {
      Voxel<V, I>& vx = vox_[static_cast<std::size_t>(x)];
      std::uint8_t bits = vx.flags;
      // The walk waits on memory: ask for the next boundary voxel and for
      // this one's neighbours before looking at any of them.
      if (vx.boundary != -1) winnow::prefetch(&vox_[static_cast<std::size_t>(vx.boundary)]);
      for (int d = 0; d < kDirections; ++d) {
        if (bits & (1u << d)) winnow::prefetch(&vox_[static_cast<std::size_t>(x + step_[d])]);
      }
      for (int d = 0; d < kDirections; ++d) {
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << d);
        if (!(bits & bit)) continue;
        const I n = rootOf(static_cast<I>(x + step_[d]));
        if (!insertSeen(n)) {
          bits &= static_cast<std::uint8_t>(~bit);
          continue;
        }
        const V w = vox_[static_cast<std::size_t>(n)].value;
        if (w > v) {
          if (higher_.empty() || w < bestHigher) {
            bestHigher = w;
            higher_.clear();
            higher_.push_back(n);
          } else if (w == bestHigher && higher_.size() < kCandidates) {
            higher_.push_back(n);
          }
        } else {
          if (lower_.empty() || w > bestLower) {
            bestLower = w;
            lower_.clear();
            lower_.push_back(n);
          } else if (w == bestLower && lower_.size() < kCandidates) {
            lower_.push_back(n);
          }
        }
      }
      vx.flags = bits;
      const I next = vx.boundary;
      if (bits == 0 && x != r) {
        vox_[static_cast<std::size_t>(tail)].boundary = next;
      } else {
        tail = x;
      }
      x = next;
    }
    tail_[static_cast<std::size_t>(r)] = tail;

    if (!lower_.empty() && !higher_.empty() && bestLower != v) return 0;
    const bool down = !lower_.empty();
    const std::vector<I>& targets = down ? lower_ : higher_;
    if (targets.empty()) return 0;
    R.value = down ? bestLower : bestHigher;

    I S = r;
    for (std::size_t t = 0; t < targets.size(); ++t) {
      const I T = targets[t];
      const bool lastTarget = t + 1 == targets.size();
      Voxel<V, I>& vs = vox_[static_cast<std::size_t>(S)];
      Voxel<V, I>& vt = vox_[static_cast<std::size_t>(T)];
      const std::int64_t VS = -static_cast<std::int64_t>(vs.root), VT = -static_cast<std::int64_t>(vt.root);
      const bool tSurvives = VT > VS;
      const I sur = tSurvives ? T : S, abs = tSurvives ? S : T;
      std::int64_t volume = VS + VT;
      if (G_ != 0) volume += G_ * slicePairs(abs, sur);
      vox_[static_cast<std::size_t>(sur)].root = static_cast<I>(-volume);
      // Relabel the absorbed region and splice its members after the survivor's root.
      I lastMember = abs;
      for (I x = abs; x != -1; x = vox_[static_cast<std::size_t>(x)].member) {
        vox_[static_cast<std::size_t>(x)].root = sur;
        lastMember = x;
      }
      Voxel<V, I>& vsur = vox_[static_cast<std::size_t>(sur)];
      vox_[static_cast<std::size_t>(lastMember)].member = vsur.member;
      vsur.member = abs;
      // Join the boundary lists; tail is the survivor's list's last voxel.
      if (!tSurvives) {
        vox_[static_cast<std::size_t>(tail)].boundary = T;
        tail = tail_[static_cast<std::size_t>(T)];
      } else if (lastTarget) {
        const I after = vt.boundary;
        vox_[static_cast<std::size_t>(tail)].boundary = after;
        vt.boundary = S;
        if (after != -1) tail = tail_[static_cast<std::size_t>(T)];
      } else {
        vox_[static_cast<std::size_t>(tail_[static_cast<std::size_t>(T)])].boundary = S;
      }
      S = sur;
    }
    tail_[static_cast<std::size_t>(S)] = tail;
    survivorOut = S;
    return -static_cast<std::int64_t>(vox_[static_cast<std::size_t>(S)].root);
  }

  const std::int64_t M_, N_, D_, G_, MN_, total_, W_;
  I step_[kDirections];
  Block<Voxel<V, I>> vox_;
  Block<I> tail_;  // at each root: the last voxel of its boundary list
  ExtremumList<I> minima_, maxima_;
  std::uint16_t examination_ = 0;
  std::vector<I> lower_, higher_;
};

// Each 6-connected set of same-sign nonzero voxels of d takes its largest
// (positive sets) or smallest (negative sets) value.
void flattenGranules(double* d, std::int64_t M, std::int64_t N, std::int64_t D) {
  const std::int64_t MN = M * N, total = MN * D;
  Block<std::uint8_t> seen(static_cast<std::size_t>(total));
  std::vector<std::int64_t> set;
  for (std::int64_t i = 0; i < total; ++i) {
    if (d[i] == 0 || seen[static_cast<std::size_t>(i)]) continue;
    const bool positive = d[i] > 0;
    double h = d[i];
    set.assign(1, i);
    seen[static_cast<std::size_t>(i)] = 1;
    for (std::size_t k = 0; k < set.size(); ++k) {
      const std::int64_t x = set[k];
      const std::int64_t r = x % M, c = (x / M) % N, s = x / MN;
      auto add = [&](bool exists, std::int64_t y) {
        if (!exists || seen[static_cast<std::size_t>(y)]) return;
        if (positive ? !(d[y] > 0) : !(d[y] < 0)) return;
        seen[static_cast<std::size_t>(y)] = 1;
        set.push_back(y);
        h = positive ? std::max(h, d[y]) : std::min(h, d[y]);
      };
      add(r > 0, x - 1);
      add(r < M - 1, x + 1);
      add(c > 0, x - M);
      add(c < N - 1, x + M);
      add(s > 0, x - MN);
      add(s < D - 1, x + MN);
    }
    for (std::int64_t x : set) d[x] = h;
  }
}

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
  Sieve<V, I> sieve(p, W);
  const bool bandPass = winnow::sieve::isDifference(p.type);
  // Each voxel's region value after the preceding mesh (before the first:
  // the input, before the pre-pass) and after this one.
  Block<V> previous, current;
  if (bandPass) {
    previous.resize(total);
    current.resize(total);
    std::memcpy(previous.data(), volume, total * sizeof(V));
  }
  sieve.build(volume, p.filter[0]);
  for (std::size_t i = 0; i < L; ++i) {
    sieve.sieveTo(p.mesh[i], p.filter[i]);
    const int slot = static_cast<int>(p.slot[i]);
    if (!bandPass) {
      if (slot > 0) {
        double* out = sink.output(slot);
        for (std::size_t k = 0; k < total; ++k) out[k] = static_cast<double>(sieve.regionValue(k));
      }
      continue;
    }
    for (std::size_t k = 0; k < total; ++k) current[k] = sieve.regionValue(k);
    if (slot > 0) {
      double* out = sink.output(slot);
      // Exact for every value type here: differences of integers below 2^53,
      // and of two floats as doubles.
      for (std::size_t k = 0; k < total; ++k) {
        out[k] = static_cast<double>(previous[k]) - static_cast<double>(current[k]);
      }
      if (p.type == OutputType::flattened) flattenGranules(out, p.rows, p.cols, p.slices);
    }
    previous.swap(current);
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

namespace {

template <class V>
void sieveValues(const V* volume, const VolumeParams& p, VolumeSink& sink) {
  const std::int64_t W = wholeVolume(p.rows, p.cols, p.slices, p.depthWeight);
  if (W < 0) throw std::length_error("weighted volume out of range");
  const bool narrowFits = W <= std::numeric_limits<std::int32_t>::max();
  const bool narrow = p.links == LinkWidth::narrow || (p.links == LinkWidth::automatic && narrowFits);
  if (narrow && !narrowFits) throw std::length_error("weighted volume beyond 32-bit links");
  if (narrow) {
    run<V, std::int32_t>(volume, p, W, sink);
  } else {
    run<V, std::int64_t>(volume, p, W, sink);
  }
}

}  // namespace

template <class V>
void runVolumeSieve(const V* volume, const VolumeParams& p, VolumeSink& sink) {
  if (p.mesh.empty()) return;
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
    sieveValues<V>(clean.data(), p, sink);
    return;
  }
  sieveValues<V>(volume, p, sink);
}

template void runVolumeSieve<std::uint8_t>(const std::uint8_t*, const VolumeParams&, VolumeSink&);
template void runVolumeSieve<std::uint16_t>(const std::uint16_t*, const VolumeParams&, VolumeSink&);
template void runVolumeSieve<float>(const float*, const VolumeParams&, VolumeSink&);
template void runVolumeSieve<double>(const double*, const VolumeParams&, VolumeSink&);

std::size_t workingPeakBytes() { return sieve::bufferStats().peak.load(); }
void resetWorkingPeak() { sieve::bufferStats().resetPeak(); }

}  // namespace winnow::volsieve
