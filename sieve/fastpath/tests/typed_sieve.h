// SPDX-License-Identifier: BSD-3-Clause
// A call of the engine at any value type and index width, recorded as plain
// data: each image output as doubles (exact for every value these tests
// make), or the error's name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winnow/core.h"
#include "winnow/planar/engine.h"

namespace winnow::fastpath::testing {

struct SieveResult {
  std::string error;  // the error's name; empty when the call succeeded
  std::vector<int> slots;
  std::vector<std::vector<double>> images;
  bool operator==(const SieveResult&) const = default;
};

template <class V, class I>
class ImageRecorder final : public planar::BasicOutputSink<V, I> {
 public:
  using Difference = planar::DifferenceOf<V>;
  V* sievedImage(int slot, I rows, I cols) override {
    finish();
    slot_ = slot;
    values_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), V{});
    return values_.data();
  }
  Difference* differenceImage(int slot, I rows, I cols) override {
    finish();
    slot_ = slot;
    differences_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), Difference{});
    return differences_.data();
  }
  void granules(int, const planar::BasicGranuleView<I>&) override {}
  void regionState(int, const planar::BasicRegionStateView<V, I>&) override {}
  // Moves the image written last into the result.
  void finish() {
    if (slot_ == 0) return;
    result.slots.push_back(slot_);
    if (!values_.empty()) result.images.emplace_back(values_.begin(), values_.end());
    if (!differences_.empty()) result.images.emplace_back(differences_.begin(), differences_.end());
    values_.clear();
    differences_.clear();
    slot_ = 0;
  }
  SieveResult result;

 private:
  int slot_ = 0;
  std::vector<V> values_;
  std::vector<Difference> differences_;
};

template <class V, class I>
SieveResult recordSieve(std::vector<V> image, const planar::SieveParams& params) {
  ImageRecorder<V, I> sink;
  try {
    planar::runSieve<V, I>(std::move(image), params, sink);
    sink.finish();
  } catch (const Error& e) {
    sink.result = SieveResult{};
    sink.result.error = e.name();
  }
  return sink.result;
}

}  // namespace winnow::fastpath::testing
