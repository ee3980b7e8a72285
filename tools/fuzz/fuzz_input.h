// Reads fuzzer bytes as the pieces of a call.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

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

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

}  // namespace fuzz
