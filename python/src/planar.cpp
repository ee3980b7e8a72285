// SPDX-License-Identifier: BSD-3-Clause
// The planar sieve (areawinnow, extwinnow, areawinnow32) for Python: every
// mesh writes its own output, which is handed over as a numpy array owning
// the sieve's buffer. The Python layer has checked the arguments; what
// reaches here is checked again only as far as the core needs it to be safe.
//
// The image may be uint8, uint16, float32 or float64, of any size (64-bit
// indices where needed), and areawinnow and extwinnow use growing
// capacities; areawinnow32 keeps its module's rules and fixed capacities.
#include <pybind11/stl.h>

#include <chrono>

#include "common.h"

#include "winnow/planar/engine.h"

namespace winnow::py {
namespace {

using namespace winnow::planar;

template <class V, class I>
class Collect final : public BasicOutputSink<V, I> {
 public:
  using D = DifferenceOf<V>;
  struct Granules {
    int header = 6;
    std::vector<std::int64_t> fields;   // count x header, root as a C-order index
    std::vector<double> values;         // count x 2: value change, level
    std::vector<std::int64_t> members;  // every record's members, C-order indices
    std::vector<std::int64_t> offsets;  // count + 1 starts in members
  };
  struct State {
    std::vector<V> value;
    std::vector<std::uint8_t> flags;
    std::vector<I> root, next, boundary;
    std::vector<double> lastArea;
  };
  struct Output {
    std::vector<V> sieved;
    std::vector<D> difference;
    Granules granules;
    State state;
  };

  Collect(std::size_t meshes, std::int64_t M, std::int64_t N) : outputs(meshes), M_(M), N_(N) {}

  V* sievedImage(int slot, I rows, I cols) override {
    auto& v = at(slot).sieved;
    v.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), V{});
    return v.data();
  }
  D* differenceImage(int slot, I rows, I cols) override {
    auto& v = at(slot).difference;
    v.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), D{});
    return v.data();
  }
  void granules(int slot, const BasicGranuleView<I>& g) override {
    Granules& out = at(slot).granules;
    const auto K = static_cast<std::size_t>(g.count);
    const int h = g.header;
    out.header = h;
    out.fields.clear();
    out.values.clear();
    out.members.clear();
    out.offsets.assign(1, 0);
    std::size_t pos = 0;
    for (std::size_t j = 0; j < K && pos + static_cast<std::size_t>(h) <= g.size; ++j) {
      const I* rec = g.data + pos;
      for (int f = 0; f < h; ++f) out.fields.push_back(static_cast<std::int64_t>(rec[f]));
      if (h > 5) out.fields.back() = rowMajorIndex(static_cast<std::int64_t>(rec[5]), M_, N_);
      out.values.push_back(g.values ? g.values[2 * j] : static_cast<double>(rec[1]));
      out.values.push_back(g.values ? g.values[2 * j + 1] : static_cast<double>(rec[2]));
      const auto area = static_cast<std::size_t>(rec[0]);
      for (std::size_t k = 0; k < area; ++k)
        out.members.push_back(rowMajorIndex(static_cast<std::int64_t>(rec[h + k]), M_, N_));
      out.offsets.push_back(static_cast<std::int64_t>(out.members.size()));
      pos += static_cast<std::size_t>(h) + area;
    }
  }
  void regionState(int slot, const BasicRegionStateView<V, I>& v) override {
    State& s = at(slot).state;
    s.value.assign(v.value, v.value + v.size);
    s.flags.assign(v.adjacencyFlags, v.adjacencyFlags + v.size);
    s.root.assign(v.root, v.root + v.size);
    s.next.assign(v.next, v.next + v.size);
    s.boundary.assign(v.boundary, v.boundary + v.size);
    if (v.lastArea) {
      s.lastArea.assign(v.lastArea, v.lastArea + v.size);
    } else {
      s.lastArea.assign(v.size, 0.0);
    }
  }

  std::vector<Output> outputs;

 private:
  Output& at(int slot) { return outputs.at(static_cast<std::size_t>(slot - 1)); }
  std::int64_t M_, N_;
};

template <class V, class I>
pyb::object granuleResult(typename Collect<V, I>::Granules&& g) {
  const auto K = static_cast<pyb::ssize_t>(g.offsets.size() - 1);
  const auto h = static_cast<pyb::ssize_t>(g.header);
  pyb::array fields = adopt(std::move(g.fields), {K, h}, {h, 1});
  pyb::array values = adopt(std::move(g.values), {K, 2}, {2, 1});
  const auto count = static_cast<pyb::ssize_t>(g.members.size());
  pyb::array members = adopt(std::move(g.members), {count}, {1});
  pyb::array offsets = adopt(std::move(g.offsets), {K + 1}, {1});
  return pyb::make_tuple(fields, members, offsets, values);
}

template <class V, class I>
pyb::object stateResult(typename Collect<V, I>::State&& s, std::size_t M, std::size_t N) {
  return pyb::make_tuple(adoptImage(std::move(s.value), M, N), adoptImage(std::move(s.flags), M, N),
                         adoptImage(std::move(s.root), M, N), adoptImage(std::move(s.next), M, N),
                         adoptImage(std::move(s.boundary), M, N), adoptImage(std::move(s.lastArea), M, N));
}

template <class V, class I>
pyb::list sieveAs(const Strided2& src, const SieveParams& p) {
  const std::size_t L = p.mesh.size();
  Collect<V, I> sink(L, p.rows, p.cols);
  call([&] {
    if (L == 0) return;  // no step: nothing to sieve and no output
    std::vector<V> values(src.rows * src.cols);
    gatherColumnMajor(src, values.data());
    runSieve<V, I>(std::move(values), p, sink);
  });
  pyb::list results;
  const std::size_t M = src.rows, N = src.cols;
  for (auto& out : sink.outputs) {
    switch (p.type) {
      case OutputType::sieved: results.append(adoptImage(std::move(out.sieved), M, N)); break;
      case OutputType::granules: results.append(granuleResult<V, I>(std::move(out.granules))); break;
      case OutputType::regionState: results.append(stateResult<V, I>(std::move(out.state), M, N)); break;
      default: results.append(adoptImage(std::move(out.difference), M, N)); break;
    }
  }
  return results;
}

template <class V>
pyb::list sieveValues(const Strided2& src, const SieveParams& p) {
  if (needsWideIndex(p.rows, p.cols, p.type)) return sieveAs<V, std::int64_t>(src, p);
  return sieveAs<V, std::int32_t>(src, p);
}

// image: a 2-D array of uint8, uint16, float32 or float64 (any strides);
// mesh, filters (one letter a mesh): the steps; type: one output letter;
// host32: the rules and fixed capacities of areawinnow32 (else growing
// capacities). Gives one result a mesh.
pyb::list planarSieve(const pyb::array& image, const std::vector<std::int64_t>& mesh, const std::string& filters,
                      const std::string& type, int connectivity, double proportionOldArea, bool plainMemory,
                      int threads, bool host32) {
  if (image.ndim() != 2) throw pyb::type_error("planar sieve: a 2-D array is required");
  if (filters.size() != mesh.size() || type.size() != 1)
    throw pyb::value_error("planar sieve: one filter letter per mesh and one output letter are required");
  const Strided2 src = strided2(image);
  SieveParams p;
  p.rows = static_cast<std::int64_t>(src.rows);
  p.cols = static_cast<std::int64_t>(src.cols);
  p.mesh = mesh;
  const std::size_t L = mesh.size();
  p.filter.resize(L);
  p.slot.resize(L);
  for (std::size_t i = 0; i < L; ++i) {
    const auto f = sieve::filterOf(static_cast<unsigned char>(filters[i]));
    if (!f || mesh[i] < 0) throw pyb::value_error("planar sieve: bad mesh or filter");
    p.filter[i] = *f;
    p.slot[i] = static_cast<std::int32_t>(i + 1);
  }
  const auto t = sieve::outputTypeOf(static_cast<unsigned char>(type[0]));
  if (!t || (*t == OutputType::regionState && host32)) throw pyb::value_error("planar sieve: bad output type");
  p.type = *t;
  if (connectivity != 4 && connectivity != 8) throw pyb::value_error("planar sieve: bad connectivity");
  p.connectivity = connectivity;
  p.proportionOldArea = proportionOldArea;
  p.areaMemory = plainMemory ? AreaMemory::plain : AreaMemory::proportional;
  p.granuleRatio = plainMemory ? GranuleRatio::area : GranuleRatio::percent;
  p.maxThreads = threadLimit(threads);
  if (host32) {
    p.rules = kHost32Rules;
    p.capacities = Capacities::fixed;
    if (!isType<std::uint8_t>(image.dtype())) throw pyb::type_error("areawinnow32: uint8 required");
    return sieveAs<std::uint8_t, std::int32_t>(src, p);
  }
  p.capacities = Capacities::growing;
  const pyb::dtype dt = image.dtype();
  if (isType<std::uint8_t>(dt)) return sieveValues<std::uint8_t>(src, p);
  if (isType<std::uint16_t>(dt)) return sieveValues<std::uint16_t>(src, p);
  if (isType<float>(dt)) return sieveValues<float>(src, p);
  if (isType<double>(dt)) return sieveValues<double>(src, p);
  throw pyb::type_error("planar sieve: uint8, uint16, float32 or float64 required");
}

// For the benchmark of the binding's cost: the best time over reps of the
// core alone on a Fortran-ordered uint8 image (a fresh copy of its bytes,
// as every call takes, then the sieve into plain buffers), one 'l' output,
// on one thread, under the rules and capacities of areawinnow's Python calls.
double timeCore(const pyb::array& image, std::int32_t mesh, char filter, int reps) {
  if (image.ndim() != 2 || !isType<std::uint8_t>(image.dtype()) || !(image.flags() & pyb::array::f_style))
    throw pyb::type_error("a Fortran-ordered 2-D uint8 array is required");
  const Strided2 src = strided2(image);
  SieveParams p;
  p.rows = static_cast<std::int64_t>(src.rows);
  p.cols = static_cast<std::int64_t>(src.cols);
  p.mesh = {mesh};
  p.filter = {sieve::filterOf(static_cast<unsigned char>(filter)).value_or(sieve::Filter::both)};
  p.slot = {1};
  p.maxThreads = 1;
  p.capacities = Capacities::growing;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(src.base);
  double best = 1e300;
  call([&] {
    for (int r = 0; r < reps; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      Collect<std::uint8_t, std::int32_t> sink(1, p.rows, p.cols);
      runSieve<std::uint8_t, std::int32_t>(std::vector<std::uint8_t>(bytes, bytes + src.rows * src.cols), p, sink);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  });
  return best;
}

}  // namespace

void bindPlanar(pyb::module_& m) {
  m.def("_time_core", &timeCore, pyb::arg("image"), pyb::arg("mesh"), pyb::arg("filter"), pyb::arg("reps"));
  m.def("planar_sieve", &planarSieve, pyb::arg("image"), pyb::arg("mesh"), pyb::arg("filters"), pyb::arg("type"),
        pyb::arg("connectivity"), pyb::arg("proportion_old_area"), pyb::arg("plain_memory"), pyb::arg("threads"),
        pyb::arg("host32"));
  m.attr("generic") = true;
}

}  // namespace winnow::py
