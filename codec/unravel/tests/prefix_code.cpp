// SPDX-License-Identifier: BSD-3-Clause
#include "prefix_code.h"

#include <deque>
#include <queue>
#include <stdexcept>
#include <tuple>

namespace winnow::unravel::testing {

// Merges the two lightest subtrees until one tree is left, then walks it breadth first to record
// each symbol's bits and lay the tree out as a link table. The encoder looks up those bits per
// symbol and the packer turns the result into words, so stream and table agree by construction.
PrefixCode huffman(const std::vector<double>& weights, const std::vector<double>& values) {
  if (weights.size() < 2 || weights.size() != values.size()) throw std::invalid_argument("huffman: bad sizes");
  struct Node {
    int zero = -1, one = -1;  // children; -1 for a leaf
    std::size_t symbol = 0;
  };
  std::vector<Node> nodes;
  // (weight, order of creation, node): ties broken by creation for a fixed result.
  using Item = std::tuple<double, std::size_t, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    nodes.push_back(Node{-1, -1, i});
    // The size after the push grows with each node, so among equal weights the older node is
    // popped first.
    queue.emplace(weights[i], nodes.size(), static_cast<int>(nodes.size() - 1));
  }
  while (queue.size() > 1) {
    // Copied, not referenced, because the pop destroys the top element.
    const auto [w0, o0, a] = queue.top();
    queue.pop();
    const auto [w1, o1, b] = queue.top();
    queue.pop();
    nodes.push_back(Node{a, b, 0});
    queue.emplace(w0 + w1, nodes.size(), static_cast<int>(nodes.size() - 1));
    (void)o0;
    (void)o1;
  }
  PrefixCode code;
  code.values = values;
  code.codes.resize(weights.size());
  // Breadth first: (tree node, table position, code so far).
  std::deque<std::tuple<int, std::size_t, std::vector<bool>>> pending;
  // At least two weights means the last item left is an internal root, so no code is empty.
  pending.emplace_back(std::get<2>(queue.top()), 0, std::vector<bool>{});
  code.links.push_back(0);
  while (!pending.empty()) {
    auto [n, pos, bits] = pending.front();
    pending.pop_front();
    const Node& node = nodes[static_cast<std::size_t>(n)];
    if (node.zero < 0) {
      code.links[pos] = -values[node.symbol];
      code.codes[node.symbol] = bits;
      continue;
    }
    const std::size_t zeroPos = code.links.size();
    // Both slots are taken together because one entry must locate both children: with zeroPos 1 it
    // holds 2, giving 2 on bit 1 and 2 - 1 = 1 on bit 0.
    code.links.push_back(0);
    code.links.push_back(0);
    code.links[pos] = static_cast<double>(zeroPos + 1);  // the 1-child's position
    std::vector<bool> b0 = bits, b1 = bits;
    b0.push_back(false);
    b1.push_back(true);
    pending.emplace_back(node.zero, zeroPos, b0);
    pending.emplace_back(node.one, zeroPos + 1, b1);
  }
  return code;
}

std::vector<bool> encode(const PrefixCode& code, const std::vector<std::size_t>& symbols) {
  std::vector<bool> bits;
  for (std::size_t s : symbols) bits.insert(bits.end(), code.codes[s].begin(), code.codes[s].end());
  return bits;
}

std::vector<std::uint16_t> pack(const std::vector<bool>& bits, bool fill) {
  std::vector<std::uint16_t> words((bits.size() + 15) / 16, fill ? 0xFFFF : 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    // Bit 17, for example, lands in word 1 under mask 0x4000.
    const auto mask = static_cast<std::uint16_t>(1u << (15 - i % 16));
    if (bits[i]) {
      words[i / 16] |= mask;
    } else {
      // Needed when fill is set, since the words then start as all ones.
      words[i / 16] &= static_cast<std::uint16_t>(~mask);
    }
  }
  return words;
}

}  // namespace winnow::unravel::testing
