// SPDX-License-Identifier: BSD-3-Clause
// The volume sieve (volwinnow, volwinnow32) for Python: a (slices, rows,
// cols) array whose voxel (s, r, c) is element r + M c + M N s of the core's
// order. Every mesh writes its own output, given back in the same layout in
// the volume's value type (sieved) or a type that holds every difference
// exactly, the core's results unchanged.
#include <pybind11/stl.h>

#include <cmath>
#include <type_traits>

#include "common.h"
#include "sieve/volwinnow/core/volume_sieve.h"

namespace winnow::py {
namespace {

using namespace winnow::volsieve;

class Collect final : public VolumeSink {
 public:
  Collect(std::size_t meshes, std::size_t total) : buffers(meshes), total_(total) {}
  double* output(int slot) override {
    auto& b = buffers.at(static_cast<std::size_t>(slot - 1));
    b.assign(total_, 0.0);
    return b.data();
  }
  std::vector<std::vector<double>> buffers;

 private:
  std::size_t total_;
};

// The element type of a volume's difference outputs: wide enough for any
// difference of two integer values; double for floats, as the core gives
// them (the difference of two float32 values needs more than a float32).
template <class V>
using VolumeDifference = std::conditional_t<std::is_same_v<V, std::uint8_t>, std::int16_t,
                                            std::conditional_t<std::is_same_v<V, std::uint16_t>, std::int32_t, double>>;

template <class T>
std::vector<T> narrowed(std::vector<double>& v) {
  if constexpr (std::is_same_v<T, double>) {
    return std::move(v);
  } else {
    std::vector<T> out(v.size());
    std::transform(v.begin(), v.end(), out.begin(), [](double x) { return static_cast<T>(x); });
    std::vector<double>().swap(v);
    return out;
  }
}

template <class V>
pyb::list sieveAs(const pyb::array& volume, const VolumeParams& p) {
  const auto D = static_cast<std::size_t>(p.slices), M = static_cast<std::size_t>(p.rows),
             N = static_cast<std::size_t>(p.cols);
  const std::size_t total = M * N * D, L = p.mesh.size();
  const char* base = static_cast<const char*>(volume.data());
  const pyb::ssize_t s0 = volume.strides(0), s1 = volume.strides(1), s2 = volume.strides(2);
  const auto item = static_cast<pyb::ssize_t>(sizeof(V));
  const auto iM = static_cast<pyb::ssize_t>(M), iMN = static_cast<pyb::ssize_t>(M * N);
  // Read in place when each slice is Fortran-ordered and the slices follow
  // each other; gathered otherwise.
  const bool inPlace =
      total == 0 || ((M <= 1 || s1 == item) && (N <= 1 || s2 == iM * item) && (D <= 1 || s0 == iMN * item));
  Collect sink(L, total);
  std::vector<std::vector<V>> sieved;
  std::vector<std::vector<VolumeDifference<V>>> differences;
  call([&] {
    if (L == 0) return;
    std::vector<V> copy;
    const V* values = reinterpret_cast<const V*>(base);
    if (!inPlace) {
      copy.resize(total);
      for (std::size_t s = 0; s < D; ++s) {
        gatherColumnMajor(Strided2{base + static_cast<pyb::ssize_t>(s) * s0, M, N, s1, s2}, copy.data() + s * M * N);
      }
      values = copy.data();
    }
    runVolumeSieve(total ? values : nullptr, p, sink);
    for (auto& b : sink.buffers) {
      if (p.type == OutputType::sieved) {
        sieved.push_back(narrowed<V>(b));
      } else {
        differences.push_back(narrowed<VolumeDifference<V>>(b));
      }
    }
  });
  const std::vector<pyb::ssize_t> shape{static_cast<pyb::ssize_t>(D), iM, static_cast<pyb::ssize_t>(N)};
  const std::vector<pyb::ssize_t> strides{iMN, 1, iM};
  pyb::list out;
  for (auto& v : sieved) out.append(adopt(std::move(v), shape, strides));
  for (auto& v : differences) out.append(adopt(std::move(v), shape, strides));
  return out;
}

// volume: (D, M, N) uint8 (with the generic sieve also uint16, float32,
// float64); G: the depth weight (resolution - 1).
pyb::list volumeSieve(const pyb::array& volume, const std::vector<double>& mesh, const std::string& filters,
                      const std::string& type, std::int64_t G, bool narrowLinks) {
  if (volume.ndim() != 3) throw pyb::type_error("volume sieve: a 3-D array is required");
  if (filters.size() != mesh.size() || type.size() != 1 || G < 0)
    throw pyb::value_error("volume sieve: one filter letter per mesh and one output letter are required");
  VolumeParams p;
  p.slices = static_cast<std::int64_t>(volume.shape(0));
  p.rows = static_cast<std::int64_t>(volume.shape(1));
  p.cols = static_cast<std::int64_t>(volume.shape(2));
  p.depthWeight = G;
  p.mesh = mesh;
  const std::size_t L = mesh.size();
  p.filter.resize(L);
  p.slot.resize(L);
  for (std::size_t i = 0; i < L; ++i) {
    p.filter[i] = sieve::filterOf(static_cast<unsigned char>(filters[i])).value_or(sieve::Filter::both);
    p.slot[i] = static_cast<std::int64_t>(i + 1);
  }
  const auto t = sieve::outputTypeOf(static_cast<unsigned char>(type[0]));
  if (!t || !(*t == OutputType::sieved || *t == OutputType::bandPass || *t == OutputType::flattened))
    throw pyb::value_error("volume sieve: bad output type");
  p.type = *t;
  p.links = narrowLinks ? LinkWidth::narrow : LinkWidth::automatic;
  const pyb::dtype dt = volume.dtype();
  if (pyb::dtype::of<std::uint8_t>().is(dt)) return sieveAs<std::uint8_t>(volume, p);
  if (pyb::dtype::of<std::uint16_t>().is(dt)) return sieveAs<std::uint16_t>(volume, p);
  if (pyb::dtype::of<float>().is(dt)) return sieveAs<float>(volume, p);
  if (pyb::dtype::of<double>().is(dt)) return sieveAs<double>(volume, p);
  throw pyb::type_error("volume sieve: unsupported value type");
}

}  // namespace

void bindVolume(pyb::module_& m) {
  m.def("volume_sieve", &volumeSieve, pyb::arg("volume"), pyb::arg("mesh"), pyb::arg("filters"), pyb::arg("type"),
        pyb::arg("depth_weight"), pyb::arg("narrow_links"));
  m.def("whole_volume", &wholeVolume);
}

}  // namespace winnow::py
