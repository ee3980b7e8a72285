// SPDX-License-Identifier: BSD-3-Clause
// Calls modules through our host on seeded generated inputs and prints one
// line per call: module, case number and a hash of everything the call gave
// (error or outputs, console text, warnings). Built for Linux and for
// Windows from the same source, so that the two builds' lines can be
// compared: identical lines mean identical results.
//
// rbfdeform's results pass through the C library's exp, which differs in
// the last bit between C libraries (glibc and the Windows runtimes): its
// lines carry a hash of everything but the numbers and, after a '~', the
// numbers themselves, to be compared to within a few units in the last place.
// The timing probes' lines leave their times out (maskTimes); the probes'
// time stamps go to standard error, not into the lines.
// facetbend's lines hash its output with the pixels that rasterizers may
// decide either way blackened (maskUndecidedPixels), and after a '=' hash
// the whole output, which is compared only to be counted.
// Usage: winnow_golden MODULE_DIR NAME[:CALLS]...   (CALLS: the generated
// calls of another name, for modules that take the same; by default NAME's)
//        winnow_golden --list                     (the names of the calls)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "winnow/testhost.h"

using namespace winnow::testhost;

namespace {

struct Hash {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  void text(const std::string& s) {
    const std::uint64_t n = s.size();
    bytes(&n, sizeof n);
    bytes(s.data(), s.size());
  }
  void array(const mxArray* a) {
    if (!a) {
      text("(none)");
      return;
    }
    text(classOf(a));
    for (std::size_t d : dimsOf(a)) {
      const std::uint64_t d64 = d;
      bytes(&d64, sizeof d64);
    }
    const std::size_t n = mxGetNumberOfElements(a);
    if (mxIsStruct(a)) {
      for (int f = 0; f < mxGetNumberOfFields(a); ++f) {
        text(mxGetFieldNameByNumber(a, f));
        for (std::size_t i = 0; i < n; ++i) array(mxGetFieldByNumber(a, i, f));
      }
    } else if (mxIsCell(a)) {
      for (std::size_t i = 0; i < n; ++i) array(mxGetCell(a, i));
    } else {
      bytes(mxGetData(a), n * mxGetElementSize(a));
    }
  }
};

std::uint64_t hashOf(const CallResult& r, bool withOutputs) {
  Hash h;
  h.text(r.failed ? "failed: " + r.error : "ok");
  h.text(r.console);
  for (const std::string& w : r.warnings) h.text(w);
  if (!r.failed) {
    for (const Array& a : r.outputs) {
      if (withOutputs) {
        h.array(a.get());
      } else if (a) {
        h.text(classOf(a.get()));
        for (std::size_t d : dimsOf(a.get())) h.text(std::to_string(d));
      }
    }
  }
  return h.h;
}

// A generated call: its inputs and the number of outputs asked for.
struct Call {
  ArrayPool pool;
  std::vector<const mxArray*> inputs;
  int nlhs = 1;
};

void areawinnowCase(std::mt19937& g, Call& c) {
  const std::size_t M = 1 + g() % 40, N = 1 + g() % 40;
  const unsigned levels[] = {2, 4, 256};
  const unsigned L = levels[g() % 3];
  std::vector<std::uint8_t> img(M * N);
  for (auto& v : img) v = static_cast<std::uint8_t>((g() % L) * (255 / (L - 1)));
  const std::size_t meshes = 1 + g() % 4;
  std::vector<double> mesh(meshes), slot(meshes);
  std::string filters;
  double m = 0;
  for (std::size_t i = 0; i < meshes; ++i) {
    m += g() % 30;
    mesh[i] = m;
    slot[i] = static_cast<double>(i + 1);
    filters += "mocMN"[g() % 5];
  }
  const char type[2] = {"lbfegv"[g() % 6], '\0'};
  c.inputs = {c.pool(makeTyped<std::uint8_t>(mxUINT8_CLASS, M, N, img)),
              c.pool(makeDouble(1, meshes, mesh)),
              c.pool(makeString(filters)),
              c.pool(makeDouble(1, meshes, slot)),
              c.pool(makeString(type)),
              c.pool(makeScalar(g() % 2 ? 4 : 8))};
  c.nlhs = static_cast<int>(meshes);
}

void unravelCase(std::mt19937& g, Call& c) {
  const std::size_t n = 1 + g() % 50;
  std::vector<std::uint16_t> words(n);
  for (auto& w : words) w = static_cast<std::uint16_t>(g());
  // A prefix code of five symbols: 0, 10, 110, 1110, 1111.
  const std::vector<double> links = {2, -1, 4, -2, 6, -3, 8, -4, -5};
  c.inputs = {c.pool(makeTyped<std::uint16_t>(mxUINT16_CLASS, n, 1, words)), c.pool(makeDouble(1, 9, links)),
              c.pool(makeScalar(static_cast<double>(g() % (8 * n))))};
}

void rbfdeformCase(std::mt19937& g, Call& c) {
  std::uniform_real_distribution<double> u(-10, 10);
  const std::size_t n = 1 + g() % 60, k = 1 + g() % 5;
  std::vector<double> X(n * 3), V(k), C(k * 3);
  for (double& x : X) x = u(g);
  for (double& v : V) v = static_cast<double>(g() % n);
  for (double& x : C) x = u(g);
  c.inputs = {c.pool(makeDouble(n, 3, X)), c.pool(makeDouble(k, 1, V)), c.pool(makeDouble(k, 3, C)),
              g() % 4 ? c.pool(makeScalar(0.5 + (g() % 100) / 10.0)) : c.pool(makeEmpty())};
}

void splinebendCase(std::mt19937& g, Call& c) {
  const std::size_t rows = 4 + g() % 40, cols = 4 + g() % 40, n = 3 + g() % 8;
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> img(rows * cols * 3), P(2 * n), Q(2 * n);
  for (float& v : img) v = u(g);
  for (std::size_t j = 0; j < n; ++j) {
    P[2 * j] = 1.0f + u(g) * static_cast<float>(cols);
    P[2 * j + 1] = 1.0f + u(g) * static_cast<float>(rows);
    Q[2 * j] = P[2 * j] + 4.0f * (u(g) - 0.5f);
    Q[2 * j + 1] = P[2 * j + 1] + 4.0f * (u(g) - 0.5f);
  }
  Array image = makeNumeric(mxSINGLE_CLASS, {rows, cols, 3});
  std::memcpy(mxGetData(image.get()), img.data(), img.size() * sizeof(float));
  c.inputs = {c.pool(std::move(image)), c.pool(makeTyped<float>(mxSINGLE_CLASS, 2, n, P)),
              c.pool(makeTyped<float>(mxSINGLE_CLASS, 2, n, Q)),
              c.pool(makeTyped<float>(mxSINGLE_CLASS, 1, 1, {1.0f + static_cast<float>(g() % 3)}))};
}

void linewinnowCase(std::mt19937& g, Call& c) {
  const std::size_t M = 1 + g() % 40, N = 1 + g() % 40;
  std::vector<double> img(M * N);
  const int levels = 2 + static_cast<int>(g() % 200);
  for (double& v : img) v = static_cast<double>(static_cast<int>(g() % levels) - levels / 2);
  const std::size_t stages = 1 + g() % 3;
  const char kinds[] = "lbegs";
  std::string k;
  const std::size_t outputs = 1 + g() % 3;
  for (std::size_t i = 0; i < outputs; ++i) k += kinds[g() % 5];
  std::vector<double> opts(stages * 4);
  double mesh = 0;
  for (std::size_t i = 0; i < stages; ++i) {
    mesh += 1 + g() % 8;
    opts[i] = mesh;
    opts[stages + i] = static_cast<double>(static_cast<int>(g() % 3) - 1);
    opts[2 * stages + i] = static_cast<double>(static_cast<int>(g() % 3) - 1);
    opts[3 * stages + i] = static_cast<double>(g() % (outputs + 1));
  }
  const double orientation[][2] = {{1, 0}, {1, 1}, {1, -1}, {3, 2}, {2, -3}};
  const auto& o = orientation[g() % 5];
  c.inputs = {c.pool(makeDouble(M, N, img)), c.pool(makeDouble(stages, 4, opts)), c.pool(makeString(k)),
              c.pool(makeDouble(1, 2, {o[0], o[1]}))};
  c.nlhs = static_cast<int>(outputs);
}

// volwinnow and its 32-bit-host twin (double volumes wrapped to 8 bits).
void volumeCase(std::mt19937& g, Call& c, bool host32) {
  const std::size_t M = 1 + g() % 12, N = 1 + g() % 12, D = 1 + g() % 6;
  const unsigned levels[] = {2, 4, 256};
  const unsigned L = levels[g() % 3];
  std::vector<std::uint8_t> vol(M * N * D);
  for (auto& v : vol) v = static_cast<std::uint8_t>((g() % L) * (255 / (L - 1)));
  const std::size_t meshes = 1 + g() % 3;
  std::vector<double> mesh(meshes), filter(meshes), slot(meshes);
  double m = 0;
  for (std::size_t i = 0; i < meshes; ++i) {
    m += g() % 40;
    mesh[i] = m;
    filter[i] = "mocMN"[g() % 5];
    slot[i] = static_cast<double>(i + 1);
  }
  const double depth[2] = {static_cast<double>(D), static_cast<double>(1 + g() % 4)};
  const mxArray* image;
  if (host32) {
    std::vector<double> d(vol.begin(), vol.end());
    image = c.pool(makeDouble(M, N * D, d));
  } else {
    image = c.pool(makeTyped<std::uint8_t>(mxUINT8_CLASS, M, N * D, vol));
  }
  const char type[2] = {"lbf"[g() % 3], '\0'};
  c.inputs = {image,
              c.pool(makeDouble(1, 2, {depth[0], depth[1]})),
              c.pool(makeDouble(1, meshes, mesh)),
              c.pool(makeDouble(1, meshes, filter)),
              c.pool(makeDouble(1, meshes, slot)),
              c.pool(makeString(type))};
  c.nlhs = static_cast<int>(meshes);
}
void volwinnowCase(std::mt19937& g, Call& c) { volumeCase(g, c, false); }
void volwinnow32Case(std::mt19937& g, Call& c) { volumeCase(g, c, true); }

// facetbend: random images and random meshes of overlapping triangles whose
// input points fall inside and around the image (beyond it the texture is
// black), output extents up to 80 x 80; now and then a leftover vertex or
// two, a fourth image plane, or a mismatched vertex count.
void facetbendCase(std::mt19937& g, Call& c) {
  const std::size_t w = 1 + g() % 64, h = 1 + g() % 64, planes = g() % 8 ? 3 : 4;
  Array image = makeNumeric(mxUINT8_CLASS, {w, h, planes});
  auto* bytes = static_cast<std::uint8_t*>(mxGetData(image.get()));
  for (std::size_t i = 0; i < w * h * planes; ++i) bytes[i] = static_cast<std::uint8_t>(g());
  const std::size_t n = 3 * (1 + g() % 16) + (g() % 6 ? 0 : 1 + g() % 2);
  std::uniform_real_distribution<float> in(-8.0f, 72.0f), out(0.0f, 80.0f);
  std::vector<float> vin(2 * n), vout(2 * n + (g() % 20 ? 0 : 2));
  for (float& x : vin) x = in(g);
  for (float& x : vout) x = out(g);
  c.inputs = {c.pool(std::move(image)), c.pool(makeTyped<float>(mxSINGLE_CLASS, 2, n, vin)),
              c.pool(makeTyped<float>(mxSINGLE_CLASS, 1, vout.size(), vout))};
}

// Distance from point (px, py) to the segment from a to b.
double segmentDistance(double px, double py, const float* a, const float* b) {
  const double ax = a[0], ay = a[1], dx = b[0] - ax, dy = b[1] - ay;
  const double len2 = dx * dx + dy * dy;
  double u = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
  u = std::clamp(u, 0.0, 1.0);
  return std::hypot(ax + u * dx - px, ay + u * dy - py);
}

// Blackens the pixels of a facetbend output that rasterizers may decide
// either way, as their own rounding goes: those whose centre lies within
// 0.005 of an edge of a drawn output triangle (which triangle covers it,
// if any, depends on how the vertices were snapped to the sub-pixel grid),
// and those whose input point, through the last triangle covering the
// centre, lies within 0.001 of a texel boundary (which texel it reads
// depends on how the texture coordinates were interpolated). Mesa's i386
// build sets triangles up with x87 arithmetic and differs from the others
// in a few such pixels. Returns the number of pixels blackened.
std::size_t maskUndecidedPixels(const float* vin, const float* vout, std::size_t n, std::uint8_t* rgb, std::size_t w,
                                std::size_t h) {
  const std::size_t triangles = n / 3;
  std::size_t masked = 0;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      bool undecided = false;
      for (std::size_t t = 0; t < triangles && !undecided; ++t) {
        const float* p = vout + 6 * t;
        for (int e = 0; e < 3 && !undecided; ++e)
          undecided = segmentDistance(cx, cy, p + 2 * e, p + 2 * ((e + 1) % 3)) < 0.005;
      }
      for (std::size_t t = triangles; t-- > 0 && !undecided;) {
        const float* p = vout + 6 * t;
        const double x0 = p[0], y0 = p[1], x1 = p[2], y1 = p[3], x2 = p[4], y2 = p[5];
        const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
        if (det == 0) continue;
        const double l1 = ((cx - x0) * (y2 - y0) - (x2 - x0) * (cy - y0)) / det;
        const double l2 = ((x1 - x0) * (cy - y0) - (cx - x0) * (y1 - y0)) / det;
        const double l0 = 1 - l1 - l2;
        if (l0 < 0 || l1 < 0 || l2 < 0) continue;
        const float* q = vin + 6 * t;
        for (int k = 0; k < 2; ++k) {
          const double at = l0 * q[k] + l1 * q[2 + k] + l2 * q[4 + k];
          undecided = undecided || std::abs(at - std::round(at)) < 0.001;
        }
        break;  // the last triangle covering the centre is the one drawn there
      }
      if (undecided) {
        std::memset(rgb + 3 * (y * w + x), 0, 3);
        ++masked;
      }
    }
  return masked;
}

// The timing probes. Their figures other than the times are deterministic:
// the least-squares probes' workspace, rank and status (the LAPACK builds
// may differ, the routines' answers may not), bench_matmul's product.
//
// Least squares: small systems with integer entries, a third of them of a
// rank below min(m, k) by construction (A = U V with integer U, V), so that
// the computed singular values fall clearly above or clearly below the
// threshold; now and then a B of the wrong height.
void benchLsqCase(std::mt19937& g, Call& c) {
  const std::size_t m = g() % 13, k = g() % 13, n = g() % 4;
  std::vector<double> A(m * k);
  auto small = [&g] { return static_cast<double>(static_cast<int>(g() % 19) - 9); };
  if (g() % 3 == 0 && m > 1 && k > 1) {
    const std::size_t r = 1 + g() % (std::min(m, k) - 1);
    std::vector<double> U(m * r), V(r * k);
    for (double& x : U) x = small();
    for (double& x : V) x = small();
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t l = 0; l < r; ++l) A[i + j * m] += U[i + l * m] * V[l + j * r];
  } else {
    for (double& x : A) x = small();
  }
  const std::size_t rowsB = g() % 10 ? k : k + 1;
  std::vector<double> B(rowsB * n);
  for (double& x : B) x = small();
  c.inputs = {c.pool(makeDouble(m, k, A)), c.pool(makeDouble(rowsB, n, B))};
  c.nlhs = g() % 8 ? 1 : 0;
}

// Products: the probe repeats a product to about 10^10 multiply-add steps,
// so only those of at most 4 steps (run once) and empty ones are cheap here.
// Their entries are multiples of 1/8 below 64 in magnitude: products and
// sums of at most 4 of them are exact in double precision, so any BLAS must
// give the same bits, whatever order it sums in.
void benchMatmulCase(std::mt19937& g, Call& c) {
  static const std::size_t shapes[][3] = {{1, 1, 1}, {1, 2, 2}, {2, 1, 2}, {2, 2, 1}, {1, 4, 1}, {4, 1, 1}, {1, 1, 4},
                                          {2, 1, 1}, {1, 3, 1}, {3, 0, 2}, {0, 3, 2}, {2, 3, 0}, {0, 0, 0}, {1, 0, 1}};
  const auto& s = shapes[g() % std::size(shapes)];
  const std::size_t m = s[0], k = s[1], n = s[2];
  auto entry = [&g] { return static_cast<double>(static_cast<int>(g() % 1023) - 511) / 8.0; };
  std::vector<double> A(m * k), B(k * n);
  for (double& x : A) x = entry();
  for (double& x : B) x = entry();
  const std::size_t rowsB = g() % 10 ? k : k + 1;
  B.resize(rowsB * n, 1.0);
  c.inputs = {c.pool(makeDouble(m, k, A)), c.pool(makeDouble(rowsB, n, B))};
  c.nlhs = 2;
}

// The times in the probes' results, set to 0 before the results are
// compared: the elapsed seconds of the least-squares row, the rate of a
// product (all but the -1 of an empty product, which is no time).
void maskTimes(const std::string& calls, CallResult& r) {
  if (r.failed) return;
  if (calls == "bench_lsq") {
    if (mxArray* row = r.outputs.empty() ? nullptr : r.outputs[0].get()) mxGetPr(row)[0] = 0;
  } else if (calls == "bench_matmul") {
    if (mxArray* rate = r.outputs.size() > 1 ? r.outputs[1].get() : nullptr) {
      if (mxGetPr(rate)[0] != -1) mxGetPr(rate)[0] = 0;
    }
  }
}

// Every kind of generated calls, by the name the registry's GOLDEN column gives.
struct Calls {
  const char* name;
  void (*make)(std::mt19937&, Call&);
};
// clang-format off
constexpr Calls kCalls[] = {
    {"areawinnow", areawinnowCase}, {"unravel", unravelCase},       {"rbfdeform", rbfdeformCase},
    {"splinebend", splinebendCase}, {"linewinnow", linewinnowCase}, {"volwinnow", volwinnowCase},
    {"volwinnow32", volwinnow32Case}, {"bench_lsq", benchLsqCase},  {"bench_matmul", benchMatmulCase},
    {"facetbend", facetbendCase},
};
// clang-format on

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const Calls& c : kCalls) std::printf("%s\n", c.name);
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: winnow_golden MODULE_DIR NAME[:CALLS]...\n       winnow_golden --list\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (int a = 2; a < argc; ++a) {
    const std::string arg = argv[a];
    const std::size_t colon = arg.find(':');
    const std::string name = arg.substr(0, colon);
    const std::string calls = colon == std::string::npos ? name : arg.substr(colon + 1);
    const auto found =
        std::find_if(std::begin(kCalls), std::end(kCalls), [&](const Calls& c) { return calls == c.name; });
    if (found == std::end(kCalls)) {
      std::fprintf(stderr, "winnow_golden: no generated calls named %s (for %s)\n", calls.c_str(), name.c_str());
      return 2;
    }
    void (*make)(std::mt19937&, Call&) = found->make;
    Module mod(name, dir);
    std::mt19937 g(20261218);
    for (int k = 0; k < 300; ++k) {
      Call c;
      make(g, c);
      CallResult r = checkedCall(mod, c.nlhs, c.inputs);
      maskTimes(calls, r);
      const bool approximate = calls == "rbfdeform";
      // facetbend: the hash of the output with its undecided pixels
      // blackened, then after a '=' the hash of the whole output.
      std::uint64_t whole = 0;
      const bool warp = calls == "facetbend";
      if (warp && !r.failed) {
        whole = hashOf(r, true);
        const auto d = dimsOf(r.out(0));
        maskUndecidedPixels(static_cast<const float*>(mxGetData(c.inputs[1])),
                            static_cast<const float*>(mxGetData(c.inputs[2])), mxGetNumberOfElements(c.inputs[1]) / 2,
                            static_cast<std::uint8_t*>(mxGetData(r.outputs[0].get())), d[0], d[1]);
      }
      std::printf("%s %d %016llx", name.c_str(), k, static_cast<unsigned long long>(hashOf(r, !approximate)));
      if (warp && !r.failed) std::printf(" =%016llx", static_cast<unsigned long long>(whole));
      if (approximate && !r.failed) {
        std::printf(" ~");
        for (const Array& a : r.outputs) {
          if (a) {
            for (const double v : valuesOf<double>(a.get())) std::printf(" %a", v);
          }
        }
      }
      std::printf("\n");
    }
  }
  return 0;
}
