// SPDX-License-Identifier: BSD-3-Clause
// Reads fuzzer bytes as the pieces of a call.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "winnow/testhost.h"

namespace fuzz {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  std::uint8_t byte() { return n_ ? (--n_, *p_++) : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::size_t below(std::size_t k) { return k ? u16() % k : 0; }
  // A double that is usually a small whole or half number, sometimes special.
  double number() {
    const std::uint8_t tag = byte();
    switch (tag % 16) {
      case 0: return NAN;
      case 1: return INFINITY;
      case 2: return -INFINITY;
      case 3: return -1.0 * byte();
      case 4: return byte() + 0.5;
      case 5: {
        double d;
        std::uint8_t raw[8];
        for (auto& b : raw) b = byte();
        std::memcpy(&d, raw, 8);
        return d;
      }
      default: return static_cast<double>(byte()) - (tag & 0x10 ? 8 : 0);
    }
  }
  bool empty() const { return n_ == 0; }
  std::size_t left() const { return n_; }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return v;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

// The module of a target, loaded once from the build's module directory,
// with the host's memory held to 1 GiB: a call that asks for more ends with
// the host's out-of-memory error, as in a real host, rather than tripping
// the fuzzer's own allocation limit.
#ifdef WINNOW_MODULE_DIR
inline winnow::testhost::Module& module(const char* name) {
  winnow::testhost::setMemoryLimit(std::size_t{1} << 30);
  return *new winnow::testhost::Module(name, WINNOW_MODULE_DIR);
}
#endif

// Values for many elements from few bytes: the first `direct` values are
// input bytes, the rest come from a small generator seeded from the input,
// so that a short input still fills the large shapes that reach the
// modules' growth paths and leaves bytes for the other arguments.
class Filler {
 public:
  explicit Filler(Bytes& in, std::size_t direct = 64) : in_(in), direct_(direct), state_(in.u64() | 1) {}
  std::uint8_t byte() {
    if (direct_ > 0 && !in_.empty()) {
      --direct_;
      return in_.byte();
    }
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint8_t>(state_ >> 32);
  }

 private:
  Bytes& in_;
  std::size_t direct_;
  std::uint64_t state_;
};

// A shape of at most maxElements elements (2 to 4 dimensions, zeros
// included), for arguments whose shape the module should check.
inline std::vector<std::size_t> anyShape(Bytes& in, std::size_t maxElements) {
  const std::size_t ndims = 2 + in.below(3);
  std::vector<std::size_t> dims(ndims);
  std::size_t total = 1;
  for (std::size_t& d : dims) {
    const std::size_t room = total == 0 ? maxElements : maxElements / total;
    d = in.byte() % 8 == 0 ? 0 : in.below(room + 1);
    total *= d;
  }
  return dims;
}

// Data of every element of a numeric, char or logical array: extremes of
// the class, special doubles, or raw bytes.
inline void fillData(Bytes& in, mxArray* a) {
  const std::size_t bytes = mxGetNumberOfElements(a) * mxGetElementSize(a);
  auto* p = static_cast<std::uint8_t*>(mxGetData(a));
  if (!p || bytes == 0) return;
  if (mxIsDouble(a)) {
    double* d = static_cast<double*>(mxGetData(a));
    for (std::size_t i = 0, n = mxGetNumberOfElements(a); i < n; ++i) d[i] = in.number();
    return;
  }
  Filler f(in);
  if (mxIsLogical(a)) {
    for (std::size_t i = 0; i < bytes; ++i) p[i] = f.byte() & 1;
    return;
  }
  const std::uint8_t mode = in.byte() % 4;
  for (std::size_t i = 0; i < bytes; ++i)
    p[i] = mode == 0 ? 0xff : mode == 1 ? (i % mxGetElementSize(a) == mxGetElementSize(a) - 1 ? 0x7f : 0xff) : f.byte();
}

// Any array a caller could pass in place of an argument: every class
// (double, single, the eight integer classes, char, logical), complex
// doubles, sparse, cell and struct arrays, empty or not, 2-D or N-D.
inline winnow::testhost::Array anyArray(Bytes& in, std::size_t maxElements = 4096) {
  using namespace winnow::testhost;
  static const mxClassID numeric[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,   mxUINT8_CLASS, mxINT16_CLASS,
                                      mxUINT16_CLASS, mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS};
  const std::uint8_t kind = in.byte() % 16;
  if (kind < 10) {
    const std::vector<std::size_t> dims = anyShape(in, maxElements);
    Array a = makeNumeric(numeric[kind], dims);
    fillData(in, a.get());
    return a;
  }
  switch (kind) {
    case 10: {
      const std::vector<std::size_t> dims = anyShape(in, maxElements);
      Array a(mxCreateCharArray(dims.size(), dims.data()));
      fillData(in, a.get());
      return a;
    }
    case 11: {
      const std::size_t m = in.below(65), n = in.below(65);
      Array a(mxCreateLogicalMatrix(m, n));
      fillData(in, a.get());
      return a;
    }
    case 12: {
      const std::size_t m = in.below(33), n = in.below(33);
      std::vector<double> re(m * n), im(m * n);
      for (std::size_t i = 0; i < re.size(); ++i) {
        re[i] = in.number();
        im[i] = in.number();
      }
      return makeComplex(m, n, re, im);
    }
    case 13: return makeSparse(in.below(1000), in.below(1000));
    case 14: return Array(mxCreateCellMatrix(in.below(4), in.below(4)));
    default: {
      const char* fields[] = {"a", "root"};
      return Array(mxCreateStructMatrix(in.below(3), in.below(3), static_cast<int>(in.below(3)), fields));
    }
  }
}

// Usually the argument the caller meant, sometimes any array at all.
inline const mxArray* sometimesAny(Bytes& in, const mxArray* meant, winnow::testhost::Array& spare) {
  if (in.byte() % 16 != 0) return meant;
  spare = anyArray(in);
  return spare.get();
}

// Standard error sent to /dev/null while it lives: the timing probes write
// two stamps per call there, which would bury the fuzzer's own report.
// WINNOW_FUZZ_STDERR=1 keeps it, to see the report of a reproduced crash.
class QuietStderr {
 public:
  QuietStderr() : saved_(std::getenv("WINNOW_FUZZ_STDERR") ? -1 : dup(2)) {
    if (saved_ < 0) return;
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 2);
      close(null);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace fuzz
