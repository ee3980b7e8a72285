// SPDX-License-Identifier: BSD-3-Clause
#include "reference_line_sieve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace winnow::linewinnow::reference {

namespace {

// Sieves an image along scan lines by flattening extremal runs, the shortest first, up to each
// stage's mesh. For each line, sieve takes the pixels from scanLine, buildRuns flattens one-pixel
// extrema and stores the result as runs, listExtrema indexes the runs that stand out from both
// neighbours, and mergePass flattens those of one length at a time. The lists in Line are linked
// by slot number, and entries taken out of a list keep their slot. Stages share one Line, so each
// starts from what the one before it left.
constexpr std::int64_t kNone = std::numeric_limits<std::int32_t>::max();

struct RunEntry {
  std::int64_t value, length;
  int next, previous;  // -1: none
};

// Repeats the length of the run it points at; position is the index in Line::pixels of the run's
// first pixel, and sign is 1 for a maximum, -1 for a minimum. mergePass has to update these
// whenever it changes the run.
struct ExtremumEntry {
  int run;
  std::int64_t length, position, sign;
  int next, previous;  // -1: none
};

struct Line {
  std::vector<std::size_t> pixels;
  std::vector<RunEntry> runs;       // slot 0 is the head
  std::vector<ExtremumEntry> list;  // slot 0 is the head
};

void record(Output& o, const Line& line, std::int64_t d, std::int64_t s, std::int64_t len, bool sweep) {
  const auto& px = line.pixels;
  const double a = static_cast<double>(d);
  switch (o.kind) {
    case 'b':
      for (std::int64_t k = s; k < s + len; ++k) o.data[px[k]] += a;
      break;
    case 'e':
      o.data[px[s]] += a;
      // A sweep granule is one pixel long, so its first and last pixel coincide and the change is
      // added once.
      if (!sweep) o.data[px[s + len - 1]] += a;
      break;
    case 'g':
      o.data.push_back(static_cast<double>(px[s]) + 1);
      o.data.push_back(static_cast<double>(len));
      o.data.push_back(a);
      break;
    case 's':
      o.data[px[s]] += a;
      // The run must end before the line does, since the pixel after it is written too; both
      // callers pass inner runs only.
      o.data[px[s + len]] -= a;
      break;
  }
}

Output* outputOf(std::vector<Output>& outs, const Stage& s) { return s.output > 0 ? &outs[s.output - 1] : nullptr; }

bool wanted(std::int64_t d, std::int32_t polarity) { return d * polarity >= 0; }

int appendRun(Line& line, std::int64_t value, std::int64_t length) {
  const int id = static_cast<int>(line.runs.size());
  int last = 0;
  while (line.runs[last].next != -1) last = line.runs[last].next;
  line.runs.push_back({value, length, -1, last});
  line.runs[last].next = id;
  return id;
}

int lastRun(const Line& line) {
  int last = 0;
  while (line.runs[last].next != -1) last = line.runs[last].next;
  return last;
}

// x must hold at least one value. At the top of the loop x[k] differs from the last run's value,
// and every branch keeps that, so neighbouring runs start out with different values.
void buildRuns(Line& line, const std::vector<double>& x, const Stage& first, Output* out) {
  line.runs.assign(1, {0, 0, -1, -1});
  const std::size_t n = x.size();
  std::size_t k = 0;
  while (k < n && x[k] == x[0]) ++k;
  appendRun(line, static_cast<std::int64_t>(x[0]), static_cast<std::int64_t>(k));
  while (k < n) {
    const double v = x[k];
    if (k + 1 == n) {
      appendRun(line, static_cast<std::int64_t>(v), 1);
      break;
    }
    if (x[k + 1] == v) {
      std::size_t j = k;
      while (j < n && x[j] == v) ++j;
      appendRun(line, static_cast<std::int64_t>(v), static_cast<std::int64_t>(j - k));
      k = j;
      continue;
    }
    const int prev = lastRun(line);
    const double u = static_cast<double>(line.runs[prev].value), w = x[k + 1];
    const bool extremum = (v > u && v > w) || (v < u && v < w);
    if (!extremum || (v - u) * first.bias < 0) {
      appendRun(line, static_cast<std::int64_t>(v), 1);
      ++k;
      continue;
    }
    const double h = v > u ? std::max(u, w) : std::min(u, w);
    if (out && out->kind != 'l' && wanted(static_cast<std::int64_t>(v - h), first.polarity))
      record(*out, line, static_cast<std::int64_t>(v - h), static_cast<std::int64_t>(k), 1, true);
    if (h == u && h == w) {
      std::size_t j = k + 1;
      while (j < n && x[j] == w) ++j;
      line.runs[prev].length += static_cast<std::int64_t>(j - k);
      k = j;
    } else if (h == u) {
      line.runs[prev].length += 1;
      ++k;
    } else {
      // The pixel joins the run to its right: for 2 9 5 5 the 9 falls to 5 and j stops at 4,
      // giving one run of 5 with length 3.
      std::size_t j = k + 1;
      while (j < n && x[j] == w) ++j;
      appendRun(line, static_cast<std::int64_t>(w), static_cast<std::int64_t>(j - k));
      k = j;
    }
  }
}

std::int64_t listExtrema(Line& line) {
  line.list.assign(1, {-1, 0, 0, 0, -1, -1});
  std::int64_t shortest = kNone, position = 0;
  int lastEntry = 0;
  for (int r = line.runs[0].next; r != -1; r = line.runs[r].next) {
    const RunEntry& e = line.runs[r];
    if (e.previous != 0 && e.next != -1) {
      const std::int64_t q = line.runs[e.previous].value, s = line.runs[e.next].value;
      const std::int64_t sign = (q < e.value && s < e.value) ? 1 : (q > e.value && s > e.value) ? -1 : 0;
      if (sign != 0) {
        const int id = static_cast<int>(line.list.size());
        line.list.push_back({r, e.length, position, sign, -1, lastEntry});
        line.list[lastEntry].next = id;
        lastEntry = id;
        shortest = std::min(shortest, e.length);
      }
    }
    position += e.length;
  }
  return shortest;
}

// The head in slot 0 guarantees a previous entry. The removed entry keeps its own next, which lets
// mergePass walk on from it.
void unlink(Line& line, int entry) {
  ExtremumEntry& e = line.list[entry];
  line.list[e.previous].next = e.next;
  if (e.next != -1) line.list[e.next].previous = e.previous;
}

// Flattens extrema of length t whose sign the bias allows and returns the next threshold, or
// kNone. That threshold can belong to an entry absorbed later in the same pass; the next pass then
// finds nothing of that length and returns a larger one.
std::int64_t mergePass(Line& line, std::int64_t t, const Stage& stage, Output* out) {
  std::int64_t result = kNone;
  for (int en = line.list[0].next; en != -1; en = line.list[en].next) {
    ExtremumEntry& e = line.list[en];
    if (e.sign * stage.bias < 0) continue;
    if (e.length != t) {
      result = std::min(result, e.length);
      continue;
    }
    const int P = e.run, Q = line.runs[P].previous, R = line.runs[P].next;
    const std::int64_t v = line.runs[P].value, q = line.runs[Q].value, r = line.runs[R].value;
    // An extremum lies beyond both neighbours, so comparing with r alone tells a maximum from a
    // minimum. With q = 3, v = 8 and r = 5, h is 5 and the change is 3.
    const std::int64_t h = v > r ? std::max(q, r) : std::min(q, r);
    if (out && out->kind != 'l' && wanted(v - h, stage.polarity)) record(*out, line, v - h, e.position, t, false);
    // Entries of the neighbour runs sit right beside this one in the list.
    const int qEntry = e.previous != 0 && line.list[e.previous].run == Q ? e.previous : -1;
    const int rEntry = e.next != -1 && line.list[e.next].run == R ? e.next : -1;
    bool qAbsorbed = false, rAbsorbed = false;
    if (h == q) {
      line.runs[P].length += line.runs[Q].length;
      e.position -= line.runs[Q].length;
      const int QQ = line.runs[Q].previous;
      line.runs[QQ].next = P;
      line.runs[P].previous = QQ;
      qAbsorbed = true;
    }
    if (h == r) {
      line.runs[P].length += line.runs[R].length;
      const int RR = line.runs[R].next;
      line.runs[P].next = RR;
      if (RR != -1) line.runs[RR].previous = P;
      rAbsorbed = true;
    }
    line.runs[P].value = h;
    const RunEntry& p = line.runs[P];
    bool extremal = false;
    if (p.previous != 0 && p.next != -1) {
      const std::int64_t a = line.runs[p.previous].value, b = line.runs[p.next].value;
      extremal = (a < h && b < h) || (a > h && b > h);
    }
    if (qAbsorbed && qEntry != -1) unlink(line, qEntry);
    // Both neighbours were extrema of the opposite sign, so the merged run is one too: 6 3 7 3 8
    // becomes 6 3 8, a minimum. R's entry already has that sign and takes the run over; the walk
    // reaches it next, now longer than t.
    if (qAbsorbed && rAbsorbed && qEntry != -1 && rEntry != -1) {
      ExtremumEntry& re = line.list[rEntry];
      re.run = P;
      re.length = p.length;
      re.position = e.position;
      unlink(line, en);
      result = std::min(result, re.length);
      continue;
    }
    if (rAbsorbed && rEntry != -1) unlink(line, rEntry);
    // A run that is still extremal here stands out on the same side as before, so e.sign stays
    // right. One that now lies on a slope or at an end of the line leaves the list.
    if (!extremal) {
      unlink(line, en);
      continue;
    }
    e.length = p.length;
    result = std::min(result, e.length);
  }
  return result;
}

void writeLine(Output& o, const Line& line) {
  std::size_t pos = 0;
  for (int r = line.runs[0].next; r != -1; r = line.runs[r].next)
    for (std::int64_t k = 0; k < line.runs[r].length; ++k)
      o.data[line.pixels[pos++]] = static_cast<double>(line.runs[r].value);
}

// The downward step needs no copy, since x[k + 1] still holds its old value when x[k] is written;
// the sideways weights 1, 2, 1 do, as the left neighbour is already overwritten. A one-row image
// is treated as one column.
void transform(std::vector<double>& x, std::size_t M, std::size_t N) {
  const std::size_t H = M == 1 ? N : M, W = M == 1 ? 1 : N;
  for (std::size_t c = 0; c < W; ++c)
    for (std::size_t k = 0; k + 1 < H; ++k) x[k + H * c] = x[k + H * c] + x[k + 1 + H * c];
  const std::vector<double> before = x;
  for (std::size_t r = 0; r < H; ++r)
    for (std::size_t j = 1; j + 1 < W; ++j)
      x[r + H * j] = 2 * before[r + H * j] + before[r + H * (j - 1)] + before[r + H * (j + 1)];
  for (double& v : x) v = std::fabs(v);
}

}  // namespace

std::vector<std::size_t> scanLine(std::int64_t L, Orientation o, std::size_t M, std::size_t N) {
  std::vector<std::size_t> px;
  const auto m = static_cast<std::int64_t>(M), n = static_cast<std::int64_t>(N);
  if (o.a >= m) {
    if (L >= 0 && L < n)
      for (std::int64_t r = 0; r < m; ++r) px.push_back(static_cast<std::size_t>(L * m + r));
    return px;
  }
  if (o.a == 1 && o.b == 1) {
    std::int64_t r = L < 0 ? -L : 0, c = L < 0 ? 0 : L;
    const std::int64_t count = L < 0 ? std::min(L + m, n) : std::min(n - L, m);
    for (std::int64_t k = 0; k < count; ++k, ++r, ++c) px.push_back(static_cast<std::size_t>(r + m * c));
    return px;
  }
  // Rows count even while the column is outside the image: with a = 2, b = 1 and L = -1, rows 0
  // and 1 give nothing, row 2 lies in column 0 and rows 3 and 4 in column 1. a + b must be
  // positive for r to advance.
  std::int64_t r = 0, c = L;
  auto down = [&](std::int64_t steps) {
    for (std::int64_t k = 0; k < steps && r < m; ++k, ++r)
      if (c >= 0 && c < n) px.push_back(static_cast<std::size_t>(r + m * c));
  };
  while (r < m) {
    down(o.a);
    ++c;
    down(o.b);
    ++c;
  }
  return px;
}

std::vector<Output> sieve(const std::vector<std::int32_t>& image, std::size_t M, std::size_t N,
                          const std::vector<Stage>& stages, Orientation o, const std::vector<char>& kinds) {
  std::vector<Output> outs;
  std::int32_t largest = 0;
  for (const Stage& s : stages) largest = std::max(largest, s.mesh);
  for (char k : kinds) {
    if (k == 'g')
      outs.push_back({k, {double(M), double(N), double(largest)}});
    else
      outs.push_back({k, std::vector<double>(M * N, 0.0)});
  }
  if (!stages.empty()) {
    for (std::int64_t L = 1 - static_cast<std::int64_t>(M); L < static_cast<std::int64_t>(N); ++L) {
      Line line;
      line.pixels = scanLine(L, o, M, N);
      if (line.pixels.empty()) continue;
      std::vector<double> x;
      for (std::size_t p : line.pixels) x.push_back(image[p]);
      buildRuns(line, x, stages[0], outputOf(outs, stages[0]));
      const std::int64_t shortest = listExtrema(line);
      std::int64_t maxT = shortest, minT = shortest;
      for (const Stage& s : stages) {
        Output* out = outputOf(outs, s);
        // Each sign keeps its own threshold, so a stage for maxima leaves the minima's starting
        // point alone for later stages. kNone needs its own test because a mesh may equal the
        // largest 32-bit value.
        std::int64_t t = s.bias == 1 ? maxT : s.bias == -1 ? minT : std::min(maxT, minT);
        while (t != kNone && t <= s.mesh) t = mergePass(line, t, s, out);
        if (s.bias >= 0) maxT = t;
        if (s.bias <= 0) minT = t;
        if (out && out->kind == 'l') writeLine(*out, line);
      }
    }
  }
  for (Output& out : outs)
    if (out.kind == 's') transform(out.data, M, N);
  return outs;
}

}  // namespace winnow::linewinnow::reference
