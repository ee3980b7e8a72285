// SPDX-License-Identifier: BSD-3-Clause
// On-demand benchmark of the planar area sieve core: one mesh (opening at
// 10, 100, 1000, 10000) and a 20-mesh granulometry in one call, on
// full-range noise, smooth noise and an upscaled photograph, at 1024 x 1024
// and 2048 x 2048. Reports milliseconds, nanoseconds per pixel and the peak
// memory a call takes (working storage and outputs, the caller's input
// excluded) per pixel.
//
// Usage: areawinnow_bench [--photo=FILE.pgm] [google benchmark flags]
// Besides Google Benchmark's table, one machine-readable line per case:
//   areawinnow <image> <size> <meshes> <ms> <ns/px> <bytes/px>
// (<meshes> is the mesh, or g20 for the granulometry), and for the type
// variants: areawinnow-type <type> <image> <size> <meshes> <ms> <ns/px> <bytes/px>
// The granules of one step ('g') are also taken as extwinnow sets the core
// up (plain area memory, the area in record position 4: type "g(ext)"), and
// the time of that over areawinnow's given as
//   extwinnow-ratio <image> <size> <meshes> <ratio>
// The engine at other value types and index widths, on the same image
// content scaled to the type (uint16: 257 * x, float32 and float64: x / 255), one mesh
// ('o' at 64, scikit-image's area_opening at 65) and the 20-mesh granulometry, and the time over uint8's:
//   engine <value>/<index> <image> <size> <meshes> <ms> <ns/px> <bytes/px> <time / uint8's>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "images.h"
#include "winnow/sieve/buffer.h"
#include "winnow/planar/planar_sieve.h"

// ---- allocation accounting -----------------------------------------------------
namespace {
std::atomic<std::size_t> g_live{0}, g_peak{0};
void noteAlloc(std::size_t n) {
  const std::size_t now = g_live.fetch_add(n) + n;
  std::size_t p = g_peak.load();
  while (now > p && !g_peak.compare_exchange_weak(p, now)) {}
}
}  // namespace

namespace {
// Every allocation carries its size in a 16-byte header.
void* acquire(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  noteAlloc(n);
  return static_cast<char*>(p) + 16;
}
__attribute__((noinline)) void release(void* p) noexcept {
  if (!p) return;
  char* b = static_cast<char*>(p) - 16;
  g_live.fetch_sub(*reinterpret_cast<std::size_t*>(b));
  std::free(b);
}
}  // namespace

void* operator new(std::size_t n) { return acquire(n); }
void* operator new[](std::size_t n) { return acquire(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

using namespace winnow::planar;
using winnow::planar::bench::noiseImage;
using winnow::planar::bench::readPgm;
using winnow::planar::bench::smoothImage;
using winnow::planar::bench::upscale;

// ---- images ----------------------------------------------------------------------

// ---- a call through the core, outputs kept like host arrays ------------------------

template <class V, class I>
class KeepingSink final : public BasicOutputSink<V, I> {
 public:
  using Difference = DifferenceOf<V>;
  V* sievedImage(int slot, I rows, I cols) override {
    auto& o = images_[slot];
    o = std::make_unique<V[]>(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    return o.get();
  }
  Difference* differenceImage(int slot, I rows, I cols) override {
    auto& o = diffs_[slot];
    o = std::make_unique<Difference[]>(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    return o.get();
  }
  void granules(int, const BasicGranuleView<I>&) override {}
  void regionState(int, const BasicRegionStateView<V, I>&) override {}

 private:
  std::map<int, std::unique_ptr<V[]>> images_;
  std::map<int, std::unique_ptr<Difference[]>> diffs_;
};

// The value type and index width of a case of the engine.
enum class Engine { u8, u16, f32, f64, u8wide, u16wide, f32wide, f64wide };
const char* engineLabel(Engine e) {
  switch (e) {
    case Engine::u8: return "uint8/32";
    case Engine::u16: return "uint16/32";
    case Engine::f32: return "float32/32";
    case Engine::f64: return "float64/32";
    case Engine::u8wide: return "uint8/64";
    case Engine::u16wide: return "uint16/64";
    case Engine::f32wide: return "float32/64";
    case Engine::f64wide: return "float64/64";
  }
  return "";
}

template <class V, class I>
void sieveAs(const std::vector<std::uint8_t>& pixels, const SieveParams& params, double scale) {
  KeepingSink<V, I> sink;
  std::vector<V> work(pixels.size());  // the gateway's copy of the image
  for (std::size_t k = 0; k < pixels.size(); ++k) work[k] = static_cast<V>(pixels[k] * scale);
  runSieve<V, I>(std::move(work), params, sink);
}

struct Case {
  std::string image;
  int size;
  std::string meshLabel;
  char type;  // the output type; 'm': type 'l' with filter 'm'; 'x': type 'g' as extwinnow runs it
  bool main;  // one of the cases of the summary table
  SieveParams params;
  const std::vector<std::uint8_t>* pixels;
  Engine engine = Engine::u8;  // the engine cases: other than u8 through runPlanarSieve
  bool engineCase = false;
};

struct Figures {
  double bestMs = 1e300;
  double bytesPerPixel = 0;
};

std::map<std::string, std::vector<std::uint8_t>> g_images;
std::vector<Case> g_cases;
std::map<std::size_t, Figures> g_figures;

void runCase(benchmark::State& state, std::size_t index) {
  const Case& c = g_cases[index];
  Figures& fig = g_figures[index];
  const double pixels = static_cast<double>(c.size) * c.size;
  for (auto _ : state) {
    const std::size_t base = g_live.load();
    g_peak.store(base);
    winnow::sieve::bufferStats().resetPeak();
    const std::size_t mappedBase = winnow::sieve::bufferStats().live.load();
    const auto t0 = std::chrono::steady_clock::now();
    if (!c.engineCase) {
      KeepingSink<std::uint8_t, std::int32_t> sink;
      std::vector<std::uint8_t> work(*c.pixels);  // the gateway's converted image
      runPlanarSieve(std::move(work), c.params, sink);
    } else {
      switch (c.engine) {
        case Engine::u8: sieveAs<std::uint8_t, std::int32_t>(*c.pixels, c.params, 1.0); break;
        case Engine::u16: sieveAs<std::uint16_t, std::int32_t>(*c.pixels, c.params, 257.0); break;
        case Engine::f32: sieveAs<float, std::int32_t>(*c.pixels, c.params, 1.0 / 255.0); break;
        case Engine::f64: sieveAs<double, std::int32_t>(*c.pixels, c.params, 1.0 / 255.0); break;
        case Engine::u8wide: sieveAs<std::uint8_t, std::int64_t>(*c.pixels, c.params, 1.0); break;
        case Engine::u16wide: sieveAs<std::uint16_t, std::int64_t>(*c.pixels, c.params, 257.0); break;
        case Engine::f32wide: sieveAs<float, std::int64_t>(*c.pixels, c.params, 1.0 / 255.0); break;
        case Engine::f64wide: sieveAs<double, std::int64_t>(*c.pixels, c.params, 1.0 / 255.0); break;
      }
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    state.SetIterationTime(ms / 1000.0);
    fig.bestMs = std::min(fig.bestMs, ms);
    // Heap and mapped working arrays, each at its own peak (an upper bound).
    const std::size_t bytes = (g_peak.load() - base) + (winnow::sieve::bufferStats().peak.load() - mappedBase);
    fig.bytesPerPixel = static_cast<double>(bytes) / pixels;
  }
  state.counters["ms"] = fig.bestMs;
  state.counters["ns/px"] = fig.bestMs * 1e6 / pixels;
  state.counters["bytes/px"] = fig.bytesPerPixel;
}

std::string typeLabel(char type) {
  if (type == 'm') return "l(m)";
  if (type == 'x') return "g(ext)";
  return std::string(1, type);
}

SieveParams single(int n, std::int32_t mesh, char filter, char type) {
  SieveParams p;
  p.rows = p.cols = n;
  p.mesh = {mesh};
  p.filter = {static_cast<Filter>(filter)};
  p.slot = {1};
  p.type = static_cast<OutputType>(type);
  return p;
}

// 20 meshes from 2 to 10000, spaced evenly in log scale, a 'b' output each.
SieveParams granulometry(int n, char type) {
  SieveParams p;
  p.rows = p.cols = n;
  for (int k = 1; k <= 20; ++k) {
    p.mesh.push_back(static_cast<std::int32_t>(std::lround(std::pow(10.0, 4.0 * k / 20.0))));
    p.filter.push_back(Filter::both);
    p.slot.push_back(type == 'l' ? (k == 20 ? 1 : 0) : k);
  }
  p.type = static_cast<OutputType>(type);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  std::string photo;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--photo=", 8) == 0) {
      photo = argv[i] + 8;
    } else {
      rest.push_back(argv[i]);
    }
  }
  std::vector<double> grid;
  int gm = 0, gn = 0;
  const bool havePhoto = !photo.empty() && readPgm(photo, grid, gm, gn);
  if (!photo.empty() && !havePhoto) std::fprintf(stderr, "cannot read %s as an 8-bit binary PGM\n", photo.c_str());

  for (int n : {1024, 2048}) {
    const std::string sz = std::to_string(n);
    g_images["noise" + sz] = noiseImage(n, 1);
    g_images["smooth" + sz] = smoothImage(n, 2);
    if (havePhoto) g_images["photo" + sz] = upscale(grid, gm, gn, n);
  }
  for (int n : {1024, 2048}) {
    const std::string sz = std::to_string(n);
    for (const char* img : {"noise", "smooth", "photo"}) {
      auto it = g_images.find(img + sz);
      if (it == g_images.end()) continue;
      for (int mesh : {10, 100, 1000, 10000}) {
        g_cases.push_back({img, n, std::to_string(mesh), 'l', true, single(n, mesh, 'o', 'l'), &it->second});
      }
      g_cases.push_back({img, n, "g20", 'b', true, granulometry(n, 'b'), &it->second});
      g_cases.push_back({img, n, "g20", 'l', false, granulometry(n, 'l'), &it->second});
      g_cases.push_back({img, n, "100", 'b', false, single(n, 100, 'm', 'b'), &it->second});
      g_cases.push_back({img, n, "100", 'm', false, single(n, 100, 'm', 'l'), &it->second});
      g_cases.push_back({img, n, "100", 'g', false, single(n, 100, 'm', 'g'), &it->second});
      SieveParams ext = single(n, 100, 'm', 'g');
      ext.areaMemory = AreaMemory::plain;
      ext.granuleRatio = GranuleRatio::area;
      g_cases.push_back({img, n, "100", 'x', false, ext, &it->second});
    }
  }
  // The engine at each value type and index width, uint8 first (its ratio's base).
  for (int n : {2048}) {
    const std::string sz = std::to_string(n);
    for (const char* img : {"noise", "smooth", "photo"}) {
      auto it = g_images.find(img + sz);
      if (it == g_images.end()) continue;
      for (const bool g20 : {false, true}) {
        for (const Engine e : {Engine::u8, Engine::u16, Engine::f32, Engine::f64, Engine::u8wide, Engine::u16wide,
                               Engine::f32wide, Engine::f64wide}) {
          Case c{img,
                 n,
                 g20 ? "g20" : "64",
                 g20 ? 'b' : 'l',
                 false,
                 g20 ? granulometry(n, 'b') : single(n, 64, 'o', 'l'),
                 &it->second};
          c.engine = e;
          c.engineCase = true;
          g_cases.push_back(c);
        }
      }
    }
  }
  // WINNOW_BENCH_NO_FASTPATH=1: every call through the sieve proper (the
  // one-sided fast path off), to compare the engine alone with a build
  // that has no fast path.
  if (const char* off = std::getenv("WINNOW_BENCH_NO_FASTPATH"); off && std::strcmp(off, "1") == 0) {
    for (Case& c : g_cases) c.params.oneSidedFastPath = false;
  }
  for (std::size_t i = 0; i < g_cases.size(); ++i) {
    const Case& c = g_cases[i];
    const std::string name = (c.engineCase ? std::string("engine/") + engineLabel(c.engine) + "/" : "areawinnow/") +
                             c.image + "/" + std::to_string(c.size) + "/" + c.meshLabel + "/" + typeLabel(c.type);
    benchmark::RegisterBenchmark(name.c_str(), [i](benchmark::State& s) { runCase(s, i); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(c.size > 1024 ? 2 : 3);
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n# areawinnow <image> <size> <meshes> <ms> <ns/px> <bytes/px>\n");
  for (std::size_t i = 0; i < g_cases.size(); ++i) {
    const auto it = g_figures.find(i);
    if (it == g_figures.end()) continue;
    const Case& c = g_cases[i];
    if (c.engineCase) continue;
    const double px = static_cast<double>(c.size) * c.size;
    const char* head = c.main ? "areawinnow" : "areawinnow-type";
    std::string type = c.main ? "" : typeLabel(c.type) + " ";
    std::printf("%s %s%s %d %s %.1f %.1f %.1f\n", head, type.c_str(), c.image.c_str(), c.size, c.meshLabel.c_str(),
                it->second.bestMs, it->second.bestMs * 1e6 / px, it->second.bytesPerPixel);
  }
  std::printf("# extwinnow-ratio <image> <size> <meshes> <time as extwinnow / as areawinnow>\n");
  for (std::size_t i = 0; i + 1 < g_cases.size(); ++i) {
    const Case& a = g_cases[i];
    const auto ta = g_figures.find(i), tx = g_figures.find(i + 1);
    if (a.type != 'g' || g_cases[i + 1].type != 'x' || ta == g_figures.end() || tx == g_figures.end()) continue;
    std::printf("extwinnow-ratio %s %d %s %.2f\n", a.image.c_str(), a.size, a.meshLabel.c_str(),
                tx->second.bestMs / ta->second.bestMs);
  }
  std::printf("# engine <value>/<index> <image> <size> <meshes> <ms> <ns/px> <bytes/px> <time / uint8's>\n");
  double base = 0;
  for (std::size_t i = 0; i < g_cases.size(); ++i) {
    const Case& c = g_cases[i];
    const auto it = g_figures.find(i);
    if (!c.engineCase || it == g_figures.end()) continue;
    if (c.engine == Engine::u8) base = it->second.bestMs;
    const double px = static_cast<double>(c.size) * c.size;
    std::printf("engine %s %s %d %s %.1f %.1f %.1f %.2f\n", engineLabel(c.engine), c.image.c_str(), c.size,
                c.meshLabel.c_str(), it->second.bestMs, it->second.bestMs * 1e6 / px, it->second.bytesPerPixel,
                base > 0 ? it->second.bestMs / base : 0.0);
  }
  if (!havePhoto) std::printf("# no photograph given (--photo=FILE.pgm): photo cases skipped\n");
  return 0;
}
