// SPDX-License-Identifier: BSD-3-Clause
// Throughput of unravel's two decoders on realistic prefix codes: Huffman
// codes of skewed 64-symbol distributions (weights 1/(i+1)^1.1, the main
// figure, and 0.8^i, whose rare codes are longer than the lookup table),
// 10^7 symbols by default (first argument: another count). Times the
// reference bit-by-bit walk and the table decoder that unravel uses, side by
// side on the same stream, checks that both give bit-identical results, and
// that both stop with the same error after the same symbols when the stream
// is cut short.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "prefix_code.h"
#include "winnow/unravel/decode.h"
#include "winnow/core.h"

namespace {

using namespace winnow::unravel;
using Clock = std::chrono::steady_clock;

// Best of `repeats` runs, in seconds.
double bestTime(int repeats, const std::function<void()>& run) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

std::string errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const winnow::Error& e) {
    return e.what();
  }
  return "(no error)";
}

// Decodes count symbols of a Huffman code for weights with both decoders;
// gives false when they differ in anything.
bool benchCode(const char* name, const std::vector<double>& weights, std::size_t count) {
  std::vector<double> values(weights.size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(3 * i + 1);
  const testing::PrefixCode code = testing::huffman(weights, values);
  std::size_t longest = 0;
  for (const auto& c : code.codes) longest = std::max(longest, c.size());

  std::mt19937_64 rng(12345);
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::vector<std::size_t> symbols(count);
  for (auto& s : symbols) s = pick(rng);
  const std::vector<bool> bits = testing::encode(code, symbols);
  const std::vector<std::uint16_t> words = testing::pack(bits);
  std::printf("%s: %zu symbols of a %zu-symbol Huffman code, %.3f bits/symbol on average, longest code %zu bits\n",
              name, count, weights.size(), static_cast<double>(bits.size()) / static_cast<double>(count), longest);

  std::vector<double> walked(count), tabled(count);
  const Code stream{words.data(), words.size(), code.links.data(), code.links.size()};
  const double tWalk = bestTime(3, [&] { decodeWalk(stream, walked.data(), count); });
  const double tTable = bestTime(
      3, [&] { unravel(words.data(), code.links.data(), tabled.data(), words.size(), code.links.size(), count); });
  bool ok = std::memcmp(walked.data(), tabled.data(), count * sizeof(double)) == 0;
  for (std::size_t i = 0; ok && i < count; ++i) ok = walked[i] == values[symbols[i]];

  // Cut the stream short: both must fail the same way after the same symbols.
  const Code cut{words.data(), words.size() - std::min<std::size_t>(words.size(), 1000), code.links.data(),
                 code.links.size()};
  std::fill(walked.begin(), walked.end(), -1.0);
  std::fill(tabled.begin(), tabled.end(), -1.0);
  const std::string eWalk = errorOf([&] { decodeWalk(cut, walked.data(), count); });
  const std::string eTable =
      errorOf([&] { unravel(cut.words, cut.links, tabled.data(), cut.wordCount, cut.linkCount, count); });
  const bool sameError =
      eWalk == eTable && eWalk == kOutOfBits && std::memcmp(walked.data(), tabled.data(), count * sizeof(double)) == 0;

  const double n = static_cast<double>(count);
  std::printf("  bit-by-bit walk : %8.1f Msymbols/s  %7.2f ns/symbol\n", n / tWalk / 1e6, tWalk / n * 1e9);
  std::printf("  table decoder   : %8.1f Msymbols/s  %7.2f ns/symbol\n", n / tTable / 1e6, tTable / n * 1e9);
  std::printf("  speed-up        : %.2fx\n", tWalk / tTable);
  std::printf("  results identical: %s; cut stream: both \"%s\" after the same symbols: %s\n", ok ? "yes" : "NO",
              eTable.c_str(), sameError ? "yes" : "NO");

  // Short outputs: where a table starts to pay for its construction.
  std::printf("  short outputs (ns per call: walk / 8-bit table / 10-bit table):");
  for (std::size_t small : {16, 64, 256, 1024, 8192}) {
    if (small > count) break;
    const int reps = static_cast<int>(200000 / small) + 1;
    const double w = bestTime(5, [&] {
      for (int r = 0; r < reps; ++r) decodeWalk(stream, walked.data(), small);
    });
    const double t8 = bestTime(5, [&] {
      for (int r = 0; r < reps; ++r) decodeTable(stream, tabled.data(), small, 8);
    });
    const double t10 = bestTime(5, [&] {
      for (int r = 0; r < reps; ++r) decodeTable(stream, tabled.data(), small, 10);
    });
    std::printf("\n    %6zu symbols: %9.0f / %9.0f / %9.0f", small, w / reps * 1e9, t8 / reps * 1e9, t10 / reps * 1e9);
  }
  std::printf("\n");
  return ok && sameError;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10)) : 10'000'000;
  constexpr std::size_t kSymbols = 64;
  // Zipf-like: the main figure. Geometric: a long tail of codes longer than the table.
  std::vector<double> zipf(kSymbols), geometric(kSymbols);
  for (std::size_t i = 0; i < kSymbols; ++i) {
    zipf[i] = 1.0 / std::pow(static_cast<double>(i + 1), 1.1);
    geometric[i] = std::pow(0.8, static_cast<double>(i));
  }
  const bool ok1 = benchCode("unravel, weights 1/(i+1)^1.1", zipf, count);
  const bool ok2 = benchCode("unravel, weights 0.8^i", geometric, count);
  return ok1 && ok2 ? 0 : 1;
}
