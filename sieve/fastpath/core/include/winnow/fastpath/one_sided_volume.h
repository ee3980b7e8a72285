// SPDX-License-Identifier: BSD-3-Clause
// The exact fast path of the one-sided volume sieve: for a call whose every
// mesh merges maxima only ('o') or minima only ('c'), the sieve's volume
// after each mesh is an opening (closing) by weighted volume, unless a
// merge could leave neighbours of the nearest value out or a maximum could
// turn into a minimum that the sieve raises. This proves, per call, that
// neither can happen and then computes the openings with the union-find of
// the planar fast path over the six face neighbours (on stripes of whole
// slices, one thread each); otherwise it refuses and the caller sieves.
//
// A region's weighted volume is its voxel count plus the depth weight G for
// each pair of its voxels that are neighbours across a slice. It only grows
// with the set, so removing every max-tree node of weighted volume at most
// the mesh is an attribute opening like the area opening, and the planar
// argument carries over with these differences (README.md beside this
// folder):
//  - a merge absorbs at most 10 000 regions of the nearest value; a
//    6-connected set of a voxels has at most 4a + 2 outer neighbours and a
//    merged region at most the mesh's voxels, so up to mesh 2 499 no merge
//    leaves one out (no limit when the candidates grow);
//  - the sets of regions met and the extremum lists grow: no zone or list
//    condition;
//  - the pre-pass runs before every call, even at mesh 0, so no pit has one
//    voxel; pits are checked with weighted sizes.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "winnow/fastpath/one_sided.h"
#include "winnow/sieve/buffer.h"
#include "winnow/sieve/codes.h"
#include "winnow/sieve/prepass.h"
#include "winnow/sieve/threads.h"
#include "winnow/sieve/topology.h"

namespace winnow::fastpath {

// Regions of the nearest value one merge of the volume sieve absorbs at
// most under fixed capacities, and the largest merged voxel count below
// which no merge meets more neighbours than that (4a + 2 of them).
inline constexpr std::int64_t kVolumeCandidates = 10000;
inline constexpr std::int64_t kVolumeNeighbourSetLimit = (kVolumeCandidates - 2) / 4;

struct VolumeRequest {
  std::int64_t rows = 0, cols = 0, slices = 0;  // M, N, D; voxel r + M·c + M·N·s
  std::int64_t depthWeight = 0;                 // G
  std::int64_t whole = 0;                       // M·N·(D + G·(D − 1)), the whole volume's weight
  bool close = false;                           // every mesh merges minima ('c'); else maxima ('o')
  std::vector<double> mesh;                     // the mesh of each step (inclusive; NaN bounds nothing)
  std::vector<char> wanted;                     // per step: whether its volume is emitted
  bool growingCandidates = false;               // a merge absorbs every neighbour of the nearest value
  bool handBack = true;                         // hand back calls the sieve is expected to do faster
  int maxThreads = 0;                           // threads at most; 0: as many as WINNOW_THREADS lets it
  // Stripes of slices the volume is cut into, one thread each; 0: as many
  // as the threads allow for the volume's size (tests cut small volumes).
  int stripes = 0;
};

// The volume sieve merges on one thread and on smooth volumes (few
// maxima) or at small meshes it is as fast as a one-thread union-find or
// faster; the stripes of slices beat it on every volume measured but the
// smooth ones with a depth weight (each link across a border then walks
// its ancestors). Volumes of at least kLargeImage voxels are handed back:
// on one stripe, unless their largest mesh is at least kVolumeLargeMesh
// and the share of local maxima of their keys (voxels no lower than any
// neighbour and higher than one, counted on every kSampleStep-th column of
// every slice) is at least 1/kPixelsPerMaximum; on several, when G > 0 and
// that share is below it. Measured at 128³ (loaded machine), fast path
// over sieve: one thread, noise at mesh 2 000 0.69–0.87, at mesh 100
// 0.8–1.3, smooth noise 1.5–2.5 at every mesh; default threads, G = 0
// 0.36–0.90, G = 2 noise 0.59, smooth 1.56.
inline constexpr std::int64_t kVolumeLargeMesh = 1000;

// Whether the sieve is expected to be faster on the keys of `volume`.
template <class T>
bool volumeSieveFaster(const T* volume, const VolumeRequest& rq, std::int64_t largestMesh, bool striped) {
  const std::int64_t M = rq.rows, N = rq.cols, D = rq.slices, MN = M * N;
  if (M * N * D < kLargeImage) return false;
  if (striped && rq.depthWeight == 0) return false;
  if (!striped && largestMesh < kVolumeLargeMesh) return true;
  const auto keyOf = [volume, close = rq.close](std::int64_t e) {
    return close ? detail::mirrored(volume[e]) : volume[e];
  };
  const sieve::SliceStack<std::int64_t> stack{M, N, D};
  const std::array<std::int64_t, 8> step = stack.steps();
  std::int64_t sampled = 0, maxima = 0;
  for (std::int64_t s = 0; s < D; ++s) {
    for (std::int64_t c = 0; c < N; c += kSampleStep) {
      for (std::int64_t r = 0; r < M; ++r) {
        const std::int64_t e = r + M * c + MN * s;
        const T v = keyOf(e);
        bool noHigher = true, lower = false;
        for (unsigned f = stack.existing(r, c, s); f; f &= f - 1) {
          const T w = keyOf(e + step[static_cast<std::size_t>(winnow::lowestBit(f))]);
          noHigher = noHigher && w <= v;
          lower = lower || w < v;
        }
        ++sampled;
        maxima += noHigher && lower;
      }
    }
  }
  return maxima * kPixelsPerMaximum < sampled;
}

// The weighted volumes a mesh lets the sieve merge: up to floor(mesh), all
// but the whole volume for a mesh of at least its weight or NaN, nothing
// below 1.
inline std::int64_t volumeMeshBound(double mesh, std::int64_t whole) {
  if (std::isnan(mesh) || mesh >= static_cast<double>(whole)) return whole;
  if (mesh < 1) return 0;
  return static_cast<std::int64_t>(std::floor(mesh));
}

// Runs the one-sided sieve of `volume` (before the pre-pass, which this
// runs on a copy as the sieve does) as `rq` says and calls emit(step,
// values) with the voxels' values after each wanted step; or refuses before
// emitting anything. J must hold the whole volume's weight.
template <class T, class J, class Emit>
Decision oneSidedVolume(const T* volume, const VolumeRequest& rq, Emit&& emit) {
  const std::size_t L = rq.mesh.size();
  const std::int64_t M = rq.rows, N = rq.cols, D = rq.slices;
  if (M <= 0 || N <= 0 || D <= 0 || L == 0 || rq.wanted.size() != L) return Decision::notOneSided;
  if (rq.whole < M * N * D || rq.whole > std::numeric_limits<J>::max()) return Decision::notOneSided;
  const std::int64_t total64 = M * N * D;
  const auto total = static_cast<std::size_t>(total64);

  // The effective mesh of each step (the running largest), the largest up
  // to the last wanted step, and the distinct ones the pit check is for.
  std::vector<std::int64_t> effective(L);
  std::int64_t running = 0, checked = -1;
  for (std::size_t i = 0; i < L; ++i) {
    running = std::max(running, volumeMeshBound(rq.mesh[i], rq.whole));
    effective[i] = running;
    if (rq.wanted[i]) checked = running;
  }
  if (checked < 0) return Decision::notOneSided;
  // A merged region weighs at most the mesh and is never the whole volume,
  // so it has at most min(mesh, voxels − 1) voxels.
  if (!rq.growingCandidates && std::min(checked, total64 - 1) > kVolumeNeighbourSetLimit)
    return Decision::neighbourSets;
  // Stripes of whole slices, one thread each.
  const int stripes =
      rq.stripes > 0 ? static_cast<int>(std::min<std::int64_t>(rq.stripes, D))
                     : sieve::rangesFor(D, sieve::columnsFor(sieve::kLightElementsPerThread, M * N), rq.maxThreads);
  if (rq.handBack && volumeSieveFaster(volume, rq, checked, stripes > 1)) return Decision::sieveFaster;
  std::vector<std::int64_t> meshes;
  for (std::size_t i = 0; i < L; ++i) {
    if (effective[i] > checked) break;
    if (effective[i] > 0 && (meshes.empty() || meshes.back() != effective[i])) meshes.push_back(effective[i]);
  }

  // The pre-pass on a copy, with the rule of the call's filter.
  const sieve::SliceStack<J> stack{static_cast<J>(M), static_cast<J>(N), static_cast<J>(D)};
  sieve::Buffer<T> work(total);
  std::copy(volume, volume + total, work.data());
  sieve::prepassStack(work.data(), stack, sieve::PrepassRule(rq.close ? sieve::Filter::close : sieve::Filter::open));

  // ---- the sweep: keys (values, mirrored for minima), the directions
  // inside the volume, each voxel's lowest neighbour, and the flat zones by
  // union-find with their weighted volumes and lowest neighbours.
  const auto n = static_cast<J>(total64);
  const std::array<J, 8> steps = stack.steps();
  const J* const step = steps.data();
  using Rec = detail::Rec<T, J>;
  using ZoneInfo = detail::ZoneInfo<T, J>;
  sieve::Buffer<Rec> rec(total);
  sieve::Buffer<J> zone(total);
  sieve::Buffer<ZoneInfo> zinfo(total);
  Rec* const R = rec.data();
  const T* const w = work.data();
  const auto keyOf = [w, close = rq.close](J e) { return close ? detail::mirrored(w[e]) : w[e]; };
  constexpr unsigned kPrevious = 0x01u | 0x04u | 0x10u;  // previous row, column, slice
  const J G = static_cast<J>(rq.depthWeight);
  J e = 0;
  for (J s = 0; s < stack.slices; ++s) {
    for (J c = 0; c < stack.cols; ++c) {
      for (J r = 0; r < stack.rows; ++r, ++e) {
        const unsigned dirs = stack.existing(r, c, s);
        const T v = keyOf(e);
        T lo = v;
        bool any = false;
        for (unsigned f = dirs; f; f &= f - 1) {
          const T k = keyOf(e + step[winnow::lowestBit(f)]);
          lo = any ? std::min(lo, k) : k;
          any = true;
        }
        R[e].key = v;
        R[e].low = lo;
        R[e].dirs = static_cast<std::uint8_t>(dirs);
        zone[e] = e;
        zinfo[e] = {1, lo};
        for (unsigned f = dirs & kPrevious; f; f &= f - 1) {
          const int d = winnow::lowestBit(f);
          const J q = e + step[d];
          if (R[q].key != v) continue;
          const J z = detail::joinZones(zone.data(), zinfo.data(), e, q);
          if (d == 4) zinfo[z].size += G;  // a slice link inside the zone
        }
      }
    }
  }
  work = sieve::Buffer<T>();

  Request shown;  // what the openings read of the request
  shown.close = rq.close;
  shown.wanted = rq.wanted;
  constexpr unsigned kPreviousSlice = 0x10u, kNextSlice = sieve::SliceStack<J>::kNextSlice;
  const Measure measure{rq.whole, kPreviousSlice | kNextSlice, rq.depthWeight};
  const J plane = stack.plane();
  if (stripes <= 1) {
    return detail::openOnOneThread<true, T, J>(R, zone.data(), zinfo.data(), step, stack.rows, n, measure, meshes,
                                               effective, checked, shown, emit);
  }
  std::vector<J> start(static_cast<std::size_t>(stripes) + 1);
  for (int k = 0; k <= stripes; ++k) start[static_cast<std::size_t>(k)] = static_cast<J>(D * k / stripes * M * N);
  return detail::openOnStripes<true, T, J>(
      R, zone, zinfo, step, n, measure, start, plane, kPreviousSlice, kNextSlice,
      [&](int k, auto&& link) {
        const J e0 = start[static_cast<std::size_t>(k)];
        for (J e = e0; e < e0 + plane; ++e) link(e - plane, e, G);
      },
      meshes, effective, shown, emit);
}

}  // namespace winnow::fastpath
