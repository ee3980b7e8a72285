// SPDX-License-Identifier: BSD-3-Clause
// The run-length line sieve. Every scan line is coded as a doubly linked
// list of runs (maximal stretches of equal values); single-pixel extrema are
// removed while the list is built; the extremal runs (local maxima and minima
// other than the first and last run) are then merged into their
// nearest-valued neighbours in order of increasing length, stage by stage.
//
// Within one length the merges go in line order: a merge changes the value
// of the merged run, which the next extremum to the right may compare with.
// The extremal runs wait in buckets by sign and length, with a bitmap of the
// buckets in use, so that a stage finds its next length at once and touches
// only the runs of that length: a line costs time linear in its pixels
// whatever the mesh. A merged run is always longer than before, so it only
// ever moves to a later bucket; a run that stops being extremal (or is
// absorbed) stays in its bucket as a stale entry and is skipped when the
// bucket is taken.
#include "winnow/linewinnow/line_sieve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "winnow/core.h"
#include "winnow/sieve/threads.h"

namespace winnow::linewinnow {

namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A run of the line. Run 0 is the list's head and end: next of the last run
// and previous of the first are 0.
struct Run {
  std::int32_t value;
  std::int32_t length;
  std::int32_t start;  // line position of the first pixel
  std::int32_t next;
  std::int32_t previous;
  std::int32_t sign;  // +1 listed maximum, -1 listed minimum, 0 not listed
};

// Buckets of the listed runs of one sign, by length, with a bitmap of the
// lengths whose bucket is not empty (a head is valid only under its bit).
class Buckets {
 public:
  void resize(std::size_t maxLength) {
    words_.assign(maxLength / 64 + 1, 0);
    head_.assign(maxLength + 1, 0);
    low_ = end_ = words_.size();
  }

  // bucketNext[id]: the run after id in its bucket.
  void push(std::vector<std::int32_t>& bucketNext, std::int32_t id, std::int32_t length) {
    const std::size_t w = static_cast<std::size_t>(length) >> 6;
    const std::uint64_t bit = std::uint64_t{1} << (length & 63);
    bucketNext[id] = (words_[w] & bit) ? head_[length] : 0;
    head_[length] = id;
    words_[w] |= bit;
    low_ = std::min(low_, w);
  }

  // The shortest length with a bucket, or -1.
  std::int64_t lowest() {
    while (low_ < end_ && words_[low_] == 0) ++low_;
    if (low_ == end_) return -1;
    return static_cast<std::int64_t>(low_ * 64 + static_cast<std::size_t>(std::countr_zero(words_[low_])));
  }

  // Empties the bucket of length; gives its first run (0 when empty), the
  // rest following bucketNext up to 0.
  std::int32_t take(std::int32_t length) {
    const std::size_t w = static_cast<std::size_t>(length) >> 6;
    const std::uint64_t bit = std::uint64_t{1} << (length & 63);
    if (!(words_[w] & bit)) return 0;
    words_[w] &= ~bit;
    return head_[length];
  }

  // Empties every bucket, for a line whose runs are at most maxLength
  // long: the scans of the line stop there, so that a short line costs
  // little however long the longest line is.
  void clear(std::size_t maxLength) {
    for (std::size_t w = low_; w < end_; ++w) words_[w] = 0;
    end_ = std::min(words_.size(), maxLength / 64 + 1);
    low_ = end_;
  }

 private:
  std::vector<std::uint64_t> words_;
  std::vector<std::int32_t> head_;
  std::size_t low_ = 0;  // no bit below word low_
  std::size_t end_ = 0;  // nor from word end_ on
};

// Tuning: the work of the chunks of lines threads take one after another,
// in pixels, with one more for each line (each thread is given at least the
// sieves' kElementsPerThread of it).
constexpr std::int64_t kPixelsPerChunk = std::int64_t{1} << 15;

// The work between two questions whether the user has interrupted: pixels
// of lines plus stages of lines (a call of many stages on short lines is
// long too). A question costs a load or two; this many steps take well
// under a millisecond.
constexpr std::int64_t kWorkPerPoll = std::int64_t{1} << 16;

template <class T>
void allocate(std::vector<T>& v, std::size_t n, const char* message) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    fail("outOfMemory", message);
  }
}

// Whether the lines of orientation o are the columns of an M-row image.
bool isColumns(Orientation o, std::size_t M) { return o.a >= 0 && static_cast<std::size_t>(o.a) >= M; }

// Where one output's granules go on the current line.
struct Sink {
  OutputRecord* record = nullptr;
  std::vector<double>* pending = nullptr;  // 'g' on a thread: granules of its lines, appended later
  std::vector<std::int64_t> band;          // 'b': differences along the line, summed when the line ends
  bool touched = false;
};

class LineSieve {
 public:
  // Sieves lines of up to longest pixels. pending: for each output, where
  // its granule list goes instead of the output itself (null: straight
  // into the output).
  LineSieve(const std::int32_t* image, std::size_t M, std::size_t N, std::span<const Stage> stages, Orientation o,
            std::span<OutputRecord> outputs, std::size_t longest, InterruptCheck interrupted,
            std::vector<std::vector<double>>* pending = nullptr)
      : image_(image), M_(M), N_(N), stages_(stages), orientation_(o), interrupted_(interrupted) {
    // Working storage for the longest line, taken once for all lines.
    allocate(order_, longest + 2, "Error allocating extrema list");
    allocate(positions_, longest / 64 + 1, "Error allocating extrema list");
    allocate(slot_, longest, "Error allocating extrema list");
    try {
      maxima_.resize(longest);
      minima_.resize(longest);
    } catch (const std::bad_alloc&) {
      fail("outOfMemory", "Error allocating extrema list");
    }
    allocate(runs_, longest + 2, "Error allocating RLC list");
    allocate(bucketNext_, longest + 2, "Error allocating extrema list");
    allocate(values_, longest + 1, "Error allocating RLC list");
    allocate(pixels_, longest, "Error allocating scan line list");
    sinks_.resize(outputs.size());
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      sinks_[k].record = &outputs[k];
      if (outputs[k].kind == 'b') allocate(sinks_[k].band, longest + 1, "Error allocating RLC list");
      if (outputs[k].kind == 'g' && pending) sinks_[k].pending = &(*pending)[k];
    }
    columns_ = isColumns(o, M);
  }

  // Sieves the lines first .. end - 1.
  void run(std::int64_t first, std::int64_t end) {
    pollInterrupt(interrupted_);
    for (std::int64_t L = first; L < end; ++L) {
      if (columns_) {
        // A column's pixels are consecutive: no index list needed.
        base_ = static_cast<std::size_t>(L) * M_;
        n_ = M_;
        std::copy(image_ + base_, image_ + base_ + n_, values_.begin());
      } else {
        n_ = scanLine(L, orientation_, M_, N_, pixels_.data());
        if (n_ == 0) continue;
        for (std::size_t k = 0; k < n_; ++k) values_[k] = image_[pixels_[k]];
      }
      buildRuns();
      listExtrema();
      work_ += static_cast<std::int64_t>(n_);
      for (const Stage& s : stages_) {
        runStage(s);
        if (++work_ >= kWorkPerPoll) {
          work_ = 0;
          pollInterrupt(interrupted_);
        }
      }
      finishLine();
    }
  }

 private:
  // The image index of line position k.
  std::size_t pixel(std::size_t k) const { return columns_ ? base_ + k : pixels_[k]; }

  Sink* sinkOf(const Stage& s) { return s.output > 0 ? &sinks_[static_cast<std::size_t>(s.output - 1)] : nullptr; }

  // The run list of the line, with the single-pixel extrema of stage 1's
  // bias removed (and recorded as stage 1 says) as it is built.
  void buildRuns() {
    const Stage& first = stages_.front();
    Sink* sink = sinkOf(first);
    if (sink && sink->record->kind != 'l') {
      sweep<true>(first, sink);
    } else {
      sweep<false>(first, nullptr);
    }
  }

  // Each pixel takes the value it keeps after the sweep: its own, or, when
  // it is a single-pixel extremum of stage 1's bias, the nearer of the
  // growing run's value u and the next pixel's w. The same value as the
  // growing run extends it (stretches of equal values, removed pixels that
  // fall to u, and pixels after one that rose or fell to w); any other
  // starts a new run. That is the sweep's cascade to the right, with one
  // decision a pixel. Runs are numbered 1, 2, ... in line order; the
  // growing one is written to its slot at every pixel and counted once the
  // next one begins.
  template <bool Record>
  void sweep(const Stage& first, Sink* sink) {
    const bool maxima = first.bias >= 0, minima = first.bias <= 0;
    std::int32_t* x = values_.data();
    const std::size_t n = n_;
    x[n] = x[n - 1];  // the last pixel is never an extremum
    Run* runs = runs_.data();
    std::int32_t count = 0, u = x[0], start = 0, length = 1;
    for (std::size_t k = 1; k < n; ++k) {
      const std::int32_t v = x[k], w = x[k + 1];
      const bool maximum = v > u && v > w, minimum = v < u && v < w;
      const bool removed = (maximum && maxima) || (minimum && minima);
      const std::int32_t h = maximum ? std::max(u, w) : std::min(u, w);
      if constexpr (Record) {
        if (removed) {
          const std::int64_t d = std::int64_t{v} - h;
          if (first.polarity == 0 || (d > 0) == (first.polarity > 0)) record(*sink, d, k, 1, true);
        }
      }
      const std::int32_t value = removed ? h : v;
      const bool same = value == u;
      runs[count + 1] = Run{u, length, start, count + 2, count, 0};
      count += same ? 0 : 1;
      start = same ? start : static_cast<std::int32_t>(k);
      length = same ? length + 1 : 1;
      u = value;
    }
    ++count;
    runs[count] = Run{u, length, start, 0, count - 1, 0};
    runs[0] = Run{0, 0, 0, 1, count, 0};
    count_ = count;
  }

  Buckets& bucketsOf(std::int32_t sign) { return sign > 0 ? maxima_ : minima_; }

  // +1, -1 or 0: whether run id is a local maximum, a local minimum or
  // neither (the first and the last run are neither).
  std::int32_t extremality(std::int32_t id) const {
    const Run& r = runs_[id];
    if (r.previous == 0 || r.next == 0) return 0;
    const std::int32_t q = runs_[r.previous].value, s = runs_[r.next].value;
    if (q < r.value && s < r.value) return 1;
    if (q > r.value && s > r.value) return -1;
    return 0;
  }

  // Right after buildRuns the runs are numbered in line order.
  void listExtrema() {
    maxima_.clear(n_);
    minima_.clear(n_);
    Run* runs = runs_.data();
    for (std::int32_t id = 2; id < count_; ++id) {
      const std::int32_t q = runs[id - 1].value, v = runs[id].value, r = runs[id + 1].value;
      const std::int32_t s = static_cast<std::int32_t>(q < v && r < v) - static_cast<std::int32_t>(q > v && r > v);
      runs[id].sign = s;
      if (s != 0) bucketsOf(s).push(bucketNext_, id, runs[id].length);
    }
  }

  void runStage(const Stage& stage) {
    Sink* sink = sinkOf(stage);
    Sink* granules = sink && sink->record->kind != 'l' ? sink : nullptr;
    const std::int64_t mesh = stage.mesh;
    for (;;) {
      const std::int64_t tmax = stage.bias >= 0 ? maxima_.lowest() : -1;
      const std::int64_t tmin = stage.bias <= 0 ? minima_.lowest() : -1;
      std::int64_t t = tmax < 0 ? tmin : (tmin < 0 ? tmax : std::min(tmax, tmin));
      if (t < 0 || t > mesh) break;
      mergePass(static_cast<std::int32_t>(t), tmax == t, tmin == t, stage.polarity, granules);
    }
    if (sink && sink->record->kind == 'l') writeLine(sink->record->data);
  }

  // Merges, in line order, every listed run of length t of the signs asked for.
  void mergePass(std::int32_t t, bool maxima, bool minima, std::int32_t polarity, Sink* sink) {
    // Line order is the order of the runs' first pixels: each run of the
    // pass goes in as its first pixel's position above its number.
    order_.clear();
    auto collect = [&](Buckets& b, std::int32_t sign) {
      for (std::int32_t id = b.take(t); id != 0; id = bucketNext_[id]) {
        const Run& r = runs_[id];
        if (r.sign == sign && r.length == t)
          order_.push_back(static_cast<std::uint64_t>(r.start) << 32 | static_cast<std::uint32_t>(id));
      }
    };
    if (maxima) collect(maxima_, 1);
    if (minima) collect(minima_, -1);
    if (order_.empty()) return;
    putInLineOrder();
    for (const std::uint64_t key : order_) {
      const auto id = static_cast<std::int32_t>(key & 0xFFFFFFFFu);
      // An earlier merge of this pass may have absorbed the run.
      if (runs_[id].sign != 0 && runs_[id].length == t) merge(id, polarity, sink);
    }
  }

  // Sorts order_. Buckets are stacks filled in line order pass after pass,
  // so a small one is nearly sorted backwards; a large one whose positions
  // lie close together is sorted through a bitmap of the positions.
  void putInLineOrder() {
    const std::size_t k = order_.size();
    if (k <= 24) {
      std::reverse(order_.begin(), order_.end());
      for (std::size_t i = 1; i < k; ++i) {
        const std::uint64_t key = order_[i];
        std::size_t j = i;
        for (; j > 0 && order_[j - 1] > key; --j) order_[j] = order_[j - 1];
        order_[j] = key;
      }
      return;
    }
    std::uint64_t lo = order_[0], hi = order_[0];
    for (const std::uint64_t key : order_) {
      lo = std::min(lo, key);
      hi = std::max(hi, key);
    }
    const std::size_t wlo = static_cast<std::size_t>(lo >> 38), whi = static_cast<std::size_t>(hi >> 38);
    if (whi - wlo >= 2 * k) {
      std::sort(order_.begin(), order_.end());
      return;
    }
    for (const std::uint64_t key : order_) {
      const auto pos = static_cast<std::size_t>(key >> 32);
      slot_[pos] = static_cast<std::int32_t>(key & 0xFFFFFFFFu);
      positions_[pos >> 6] |= std::uint64_t{1} << (pos & 63);
    }
    std::size_t i = 0;
    for (std::size_t w = wlo; w <= whi; ++w) {
      for (std::uint64_t bits = positions_[w]; bits != 0; bits &= bits - 1) {
        const std::size_t pos = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        order_[i++] = static_cast<std::uint64_t>(pos) << 32 | static_cast<std::uint32_t>(slot_[pos]);
      }
      positions_[w] = 0;
    }
  }

  // Run p (id) takes in its previous run, which leaves the list.
  void absorbPrevious(Run& p, std::int32_t id) {
    Run& a = runs_[p.previous];
    p.length += a.length;
    p.start = a.start;
    a.sign = 0;
    p.previous = a.previous;
    runs_[a.previous].next = id;
  }

  // Run p (id) takes in its next run, which leaves the list.
  void absorbNext(Run& p, std::int32_t id) {
    Run& a = runs_[p.next];
    p.length += a.length;
    a.sign = 0;
    p.next = a.next;
    runs_[a.next].previous = id;
  }

  void merge(std::int32_t id, std::int32_t polarity, Sink* sink) {
    Run& p = runs_[id];
    const std::int32_t qi = p.previous, ri = p.next;
    const std::int32_t v = p.value, q = runs_[qi].value, r = runs_[ri].value;
    const std::int32_t h = v > r ? std::max(q, r) : std::min(q, r);
    const std::int64_t d = std::int64_t{v} - h;
    if (sink && (polarity == 0 || (d > 0) == (polarity > 0)))
      record(*sink, d, static_cast<std::size_t>(p.start), static_cast<std::size_t>(p.length), false);
    if (h == q) absorbPrevious(p, id);
    if (h == r) absorbNext(p, id);
    p.value = h;
    p.sign = extremality(id);
    if (p.sign != 0) bucketsOf(p.sign).push(bucketNext_, id, p.length);
  }

  // One granule of amplitude d over line positions s .. s + length - 1.
  void record(Sink& sink, std::int64_t d, std::size_t s, std::size_t length, bool sweep) {
    OutputRecord& o = *sink.record;
    const double a = static_cast<double>(d);
    switch (o.kind) {
      case 'b':
        sink.band[s] += d;
        sink.band[s + length] -= d;
        sink.touched = true;
        break;
      case 'e':
        o.data[pixel(s)] += a;
        if (!sweep) o.data[pixel(s + length - 1)] += a;
        break;
      case 'g':
        if (sink.pending) {
          sink.pending->insert(sink.pending->end(),
                               {static_cast<double>(pixel(s)) + 1.0, static_cast<double>(length), a});
          break;
        }
        if (o.capacity - o.fill < 3) fail("internalError", "Internal error: granule list full");
        o.data[o.fill] = static_cast<double>(pixel(s)) + 1.0;
        o.data[o.fill + 1] = static_cast<double>(length);
        o.data[o.fill + 2] = a;
        o.fill += 3;
        break;
      case 's':
        o.data[pixel(s)] += a;
        o.data[pixel(s + length)] -= a;
        break;
      default: break;
    }
  }

  void writeLine(double* out) {
    for (std::int32_t id = runs_[0].next; id != 0; id = runs_[id].next) {
      const Run& r = runs_[id];
      const double v = r.value;
      const std::size_t end = static_cast<std::size_t>(r.start) + static_cast<std::size_t>(r.length);
      if (columns_) {
        std::fill(out + base_ + static_cast<std::size_t>(r.start), out + base_ + end, v);
      } else {
        for (std::size_t k = static_cast<std::size_t>(r.start); k < end; ++k) out[pixels_[k]] = v;
      }
    }
  }

  // Band-pass sums of the line into their outputs (each pixel lies on one
  // line only, so the sums are its values).
  void finishLine() {
    for (Sink& s : sinks_) {
      if (!s.touched) continue;
      std::int64_t sum = 0;
      for (std::size_t k = 0; k < n_; ++k) {
        sum += s.band[k];
        s.band[k] = 0;
        s.record->data[pixel(k)] += static_cast<double>(sum);
      }
      s.band[n_] = 0;
      s.touched = false;
    }
  }

  const std::int32_t* image_;
  std::size_t M_, N_;
  std::span<const Stage> stages_;
  Orientation orientation_;
  InterruptCheck interrupted_;
  std::int64_t work_ = 0;                 // since the last question
  std::vector<std::uint64_t> order_;      // runs of the current pass: position << 32 | run
  std::vector<std::uint64_t> positions_;  // bitmap of the pass's positions while it is sorted
  std::vector<std::int32_t> slot_;        // run at each such position
  Buckets maxima_, minima_;
  std::vector<Run> runs_;
  std::vector<std::int32_t> bucketNext_;  // links of the buckets' runs
  std::vector<std::int32_t> values_;
  std::vector<std::size_t> pixels_;
  std::vector<Sink> sinks_;
  bool columns_ = false;    // the lines are the image's columns
  std::size_t base_ = 0;    // a column's first pixel
  std::size_t n_ = 0;       // pixels of the current line
  std::int32_t count_ = 0;  // runs made on the current line
};

// First row r >= 0 of a staircase with f(r) >= k, where f(r) is the column
// offset of row r (r div P whole periods of two steps, plus one once the
// first a rows of the period are past), or M when there is none below M.
std::int64_t firstRowReaching(std::int64_t k, std::int64_t a, std::int64_t b, std::int64_t M) {
  if (k <= 0) return 0;
  const std::int64_t P = a + b, q = k / 2;
  if (q > M / P) return M;
  const std::int64_t base = q * P;
  if (k % 2 == 0) return base;
  return std::min(M, b > 0 ? base + a : base + P);
}

// The rows [first, end) of staircase line L that lie inside the image.
void staircaseRows(std::int64_t L, Orientation o, std::int64_t M, std::int64_t N, std::int64_t& first,
                   std::int64_t& end) {
  const std::int64_t a = std::max<std::int32_t>(o.a, 0), b = std::max<std::int32_t>(o.b, 0);
  first = firstRowReaching(-L, a, b, M);
  end = std::max(first, firstRowReaching(N - L, a, b, M));
}

// The number of pixels of line L, as scanLine gives them, in constant time.
std::size_t lineLength(std::int64_t L, Orientation o, std::size_t M, std::size_t N) {
  const auto m = static_cast<std::int64_t>(M), n = static_cast<std::int64_t>(N);
  if (L <= -m || L >= n || m == 0) return 0;
  if (isColumns(o, M)) return L < 0 ? 0 : M;
  std::int64_t first = 0, end = 0;
  staircaseRows(L, o, m, n, first, end);
  return static_cast<std::size_t>(end - first);
}

}  // namespace

std::vector<Stage> readStages(const double* options, std::size_t rows, std::size_t kinds) {
  std::vector<Stage> stages(rows);
  const auto maxSlot = static_cast<std::int64_t>(std::min<std::size_t>(kinds, kInt32Max));
  for (std::size_t i = 0; i < rows; ++i) {
    const double mesh = options[i];
    if (!(mesh >= 1.0)) fail("badMesh", "Invalid mesh parameter");
    stages[i].mesh = mesh >= kInt32Max ? kInt32Max : static_cast<std::int32_t>(mesh);
    const auto polarity = truncateIn(options[i + rows], -1, 1);
    if (!polarity) fail("badPolarity", "Invalid polarity parameter");
    stages[i].polarity = static_cast<std::int32_t>(*polarity);
    const auto bias = truncateIn(options[i + 2 * rows], -1, 1);
    if (!bias) fail("badBias", "Invalid bias parameter");
    stages[i].bias = static_cast<std::int32_t>(*bias);
    const auto output = truncateIn(options[i + 3 * rows], 0, maxSlot);
    if (!output) fail("badOutputIndex", "Invalid outputs parameter");
    stages[i].output = static_cast<std::int32_t>(*output);
  }
  return stages;
}

std::int32_t largestMesh(std::span<const Stage> stages) {
  std::int32_t m = 0;
  for (const Stage& s : stages) m = std::max(m, s.mesh);
  return m;
}

Orientation readOrientation(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) fail("badOrientation", "Fourth input argument must not hold NaN");
  const Orientation o{truncateSaturated(a), truncateSaturated(b)};
  if (o.a < 1 && o.b < 1) fail("badOrientation", "Fourth input argument must have a positive element");
  return o;
}

std::vector<std::int32_t> readImage(const double* pixels, std::size_t count) {
  std::vector<std::int32_t> image(count);
  for (std::size_t k = 0; k < count; ++k) {
    const double v = pixels[k];
    // Truncation toward zero lands in the 32-bit range exactly for these.
    if (!(v > -2147483649.0 && v < 2147483648.0))
      fail("badImageValue", "Image values must be finite and within the 32-bit integer range");
    image[k] = static_cast<std::int32_t>(v);
  }
  return image;
}

std::size_t scanLine(std::int64_t L, Orientation o, std::size_t M, std::size_t N, std::size_t* pixels) {
  const auto m = static_cast<std::int64_t>(M), n = static_cast<std::int64_t>(N);
  if (L <= -m || L >= n || m == 0) return 0;
  if (isColumns(o, M)) {
    if (L < 0) return 0;
    const std::size_t base = static_cast<std::size_t>(L) * M;
    for (std::size_t r = 0; r < M; ++r) pixels[r] = base + r;
    return M;
  }
  // A staircase from row 0 of column L: a rows down one column, b rows down
  // the next, and so on; only the rows whose column lies inside the image
  // belong to the line, and they are consecutive.
  const std::int64_t a = std::max<std::int32_t>(o.a, 0), P = a + std::max<std::int32_t>(o.b, 0);
  std::int64_t first = 0, end = 0;
  staircaseRows(L, o, m, n, first, end);
  std::int64_t group = first / P, phase = first % P;
  std::size_t count = 0;
  for (std::int64_t r = first; r < end; ++r) {
    const std::int64_t column = L + 2 * group + (phase >= a ? 1 : 0);
    pixels[count++] = static_cast<std::size_t>(r) + M * static_cast<std::size_t>(column);
    if (++phase == P) {
      phase = 0;
      ++group;
    }
  }
  return count;
}

void sieveLines(const std::int32_t* image, std::size_t M, std::size_t N, std::span<const Stage> stages, Orientation o,
                std::span<OutputRecord> outputs, int maxThreads, InterruptCheck interrupted) {
  if (stages.empty() || M == 0 || N == 0) return;
  if (M > kMaxRows) fail("imageTooLarge", "Input image has too many rows");
  const bool columns = isColumns(o, M);
  const std::int64_t first = columns ? 0 : 1 - static_cast<std::int64_t>(M);
  const std::int64_t end = static_cast<std::int64_t>(N);
  // Lines are independent and cover disjoint pixels, so threads can take
  // chunks of them. A chunk holds lines of about kPixelsPerChunk pixels of
  // work (a line of no pixel counts as one), however many lines that is:
  // on a tall, narrow image the lines across it are short and many. Each
  // chunk's lists are sized by its own longest line, so that neither the
  // set-up of a chunk nor the memory of a thread grows with M beyond the
  // lines it sieves. Only the granule lists need the lines' order, so each
  // chunk gathers its granules apart and they are appended chunk by chunk.
  struct Chunk {
    std::int64_t first;   // its first line
    std::size_t longest;  // its longest line's pixels
  };
  std::vector<Chunk> chunks;
  std::int64_t work = kPixelsPerChunk;
  for (std::int64_t L = first; L < end; ++L) {
    const std::size_t n = lineLength(L, o, M, N);
    if (work >= kPixelsPerChunk) {
      chunks.push_back({L, 0});
      work = 0;
    }
    chunks.back().longest = std::max(chunks.back().longest, n);
    work += static_cast<std::int64_t>(n) + 1;
  }
  const auto count = static_cast<std::int64_t>(chunks.size());
  const auto lineAfter = [&](std::int64_t c) {
    return c + 1 < count ? chunks[static_cast<std::size_t>(c + 1)].first : end;
  };
  const auto longestOf = [&](std::int64_t lo, std::int64_t hi) {
    std::size_t longest = 0;
    for (std::int64_t c = lo; c < hi; ++c) longest = std::max(longest, chunks[static_cast<std::size_t>(c)].longest);
    return longest;
  };
  const std::int64_t minChunks = std::max<std::int64_t>(1, winnow::sieve::kElementsPerThread / kPixelsPerChunk);
  if (count == 0) return;
  if (winnow::sieve::rangesFor(count, minChunks, maxThreads) == 1) {
    LineSieve worker(image, M, N, stages, o, outputs, longestOf(0, count), interrupted);
    worker.run(first, end);
    return;
  }
  std::vector<std::vector<std::vector<double>>> pending(static_cast<std::size_t>(count));
  winnow::sieve::parallelChunks(count, minChunks, 1, maxThreads, [&](std::int64_t lo, std::int64_t hi) {
    auto& mine = pending[static_cast<std::size_t>(lo)];
    mine.resize(outputs.size());
    LineSieve worker(image, M, N, stages, o, outputs, longestOf(lo, hi), interrupted, &mine);
    worker.run(chunks[static_cast<std::size_t>(lo)].first, lineAfter(hi - 1));
  });
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    OutputRecord& g = outputs[k];
    if (g.kind != 'g') continue;
    for (const auto& part : pending) {
      if (part.empty()) continue;
      const std::vector<double>& list = part[k];
      if (g.capacity - g.fill < list.size()) fail("internalError", "Internal error: granule list full");
      std::copy(list.begin(), list.end(), g.data + g.fill);
      g.fill += list.size();
    }
  }
}

void stepTransform(double* x, std::size_t M, std::size_t N) {
  if (M == 0 || N == 0) return;
  const std::size_t H = M == 1 ? N : M, W = M == 1 ? 1 : N;
  for (std::size_t c = 0; c < W; ++c) {
    double* col = x + c * H;
    for (std::size_t k = 0; k + 1 < H; ++k) col[k] += col[k + 1];
  }
  if (W >= 3) {
    // Each column from the values before this step: keep the previous
    // column's old values while the current one is overwritten.
    std::vector<double> previous(x, x + H), current(H);
    for (std::size_t j = 1; j + 1 < W; ++j) {
      double* col = x + j * H;
      const double* next = col + H;
      std::copy(col, col + H, current.begin());
      for (std::size_t r = 0; r < H; ++r) col[r] = 2.0 * current[r] + previous[r] + next[r];
      previous.swap(current);
    }
  }
  for (std::size_t k = 0; k < H * W; ++k) x[k] = std::fabs(x[k]);
}

}  // namespace winnow::linewinnow
