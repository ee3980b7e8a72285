// SPDX-License-Identifier: BSD-3-Clause
// Zero-filled working arrays for the sieve. Large ones are mapped straight
// from the system, so that their pages are taken only when first touched
// (no up-front zeroing), and on Linux asked for as huge pages: the region
// graph is walked in a random order, and 4 KiB pages would make nearly every
// step a TLB miss.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace winnow::sieve {

// Bytes of working arrays held now and at most since the last reset (for the
// benchmark's memory figures).
struct BufferStats {
  std::atomic<std::size_t> live{0};
  std::atomic<std::size_t> peak{0};
  void add(std::size_t n) {
    const std::size_t now = live.fetch_add(n) + n;
    std::size_t p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {}
  }
  void remove(std::size_t n) { live.fetch_sub(n); }
  void resetPeak() { peak.store(live.load()); }
};

inline BufferStats& bufferStats() {
  static BufferStats stats;
  return stats;
}

template <class T>
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t n) { allocate(n); }
  ~Buffer() { release(); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& o) noexcept { swap(o); }
  Buffer& operator=(Buffer&& o) noexcept {
    if (this != &o) {
      release();
      swap(o);
    }
    return *this;
  }

  // n zero-filled elements (earlier contents are dropped).
  void allocate(std::size_t n) {
    release();
    take(n);
  }

  // n elements keeping the first min(n, size) of the earlier ones; new
  // elements are zero.
  void resize(std::size_t n) {
    if (n == size_) return;
    Buffer grown;
    grown.take(n);
    if (size_ > 0 && n > 0) std::memcpy(static_cast<void*>(grown.data_), data_, std::min(n, size_) * sizeof(T));
    swap(grown);
  }

  void release() {
    if (!data_) return;
    const std::size_t bytes = size_ * sizeof(T);
#if defined(__linux__)
    if (mapped_) {
      munmap(data_, bytes);
    } else {
      std::free(data_);
    }
#else
    std::free(data_);
#endif
    bufferStats().remove(bytes);
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
  }

  void swap(Buffer& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(mapped_, o.mapped_);
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }

 private:
  // n zero-filled elements into an empty buffer; sizes are checked
  // against overflow.
  void take(std::size_t n) {
    if (n == 0) return;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
#if defined(__linux__)
    if (bytes >= kMapThreshold) {
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
      madvise(p, bytes, MADV_HUGEPAGE);
#endif
      data_ = static_cast<T*>(p);
      mapped_ = true;
    }
#endif
    if (!data_) {
      data_ = static_cast<T*>(std::calloc(n, sizeof(T)));
      if (!data_) throw std::bad_alloc();
    }
    size_ = n;
    bufferStats().add(bytes);
  }

  static constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
  T* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace winnow::sieve
