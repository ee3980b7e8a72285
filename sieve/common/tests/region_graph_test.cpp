// SPDX-License-Identifier: BSD-3-Clause
// Where a merge puts the regions it absorbs, under each sieve's rules: which
// root survives, and the order of the merged region's boundary and member
// lists, on a column of elements small enough to follow by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "winnow/sieve/grid.h"
#include "winnow/sieve/region_graph.h"

namespace winnow::sieve {
namespace {

using Graph = RegionGraph<std::uint8_t, std::int32_t, 2>;
using I = std::int32_t;

// A column of elements (one column, rows 0, 1, ...), labelled as the sieves
// label: each run of equal values a region rooted at its first element, its
// member list in element order, a flag towards each neighbour of another
// value, its boundary list the root and then the members with flags.
struct Column {
  explicit Column(const std::vector<std::uint8_t>& values, const MergeRules& rules)
      : graph(rules, grid::elementSteps(static_cast<I>(values.size())), {0, 0}) {
    const auto n = values.size();
    graph.allocate(n);
    for (std::size_t e = 0; e < n; ++e) {
      Graph::Node& nd = graph.node[e];
      nd = {};
      nd.value = values[e];
      if (e > 0 && values[e - 1] != values[e]) nd.flags |= 1u << grid::up;
      if (e + 1 < n && values[e + 1] != values[e]) nd.flags |= 1u << grid::down;
    }
    for (std::size_t root = 0; root < n;) {
      std::size_t end = root + 1;
      while (end < n && values[end] == values[root]) ++end;
      I lastBoundary = static_cast<I>(root);
      for (std::size_t e = root; e < end; ++e) {
        graph.node[e].root = e == root ? -static_cast<I>(end - root) : static_cast<I>(root);
        graph.next[e] = e + 1 < end ? static_cast<I>(e + 1) : -1;
        graph.node[e].boundary = -1;
        if (e != root && graph.node[e].flags != 0) {
          graph.node[static_cast<std::size_t>(lastBoundary)].boundary = static_cast<I>(e);
          lastBoundary = static_cast<I>(e);
        }
      }
      graph.tails[root] = {static_cast<I>(end - 1), lastBoundary};
      root = end;
    }
  }
  // Merges the region of root x; gives the merged root (-1: no merge).
  I merge(I x) {
    I kept = -1;
    const I area = graph.merge(
        x, kept, [](I, std::uint8_t, const Graph::Side&) {}, [](I, I) { return I{0}; });
    return area > 0 ? kept : -1;
  }
  std::vector<I> boundaryList(I root) {
    std::vector<I> out;
    for (I e = root; e != -1; e = graph.node[static_cast<std::size_t>(e)].boundary) out.push_back(e);
    return out;
  }
  std::vector<I> memberList(I root) {
    std::vector<I> out;
    for (I e = root; e != -1; e = graph.next[static_cast<std::size_t>(e)]) out.push_back(e);
    return out;
  }
  Graph graph;
};

struct TakeoverCase {
  const char* sieve;
  bool rootTakeover, takenOverListLast;
  I root;
  std::vector<I> boundary, members;
};

// A minimum (element 2, value 1) between a region of two elements (0-1) and
// one of four (3-6), both of value 3, with a region of value 9 (element 7)
// below: the minimum goes up to both, met in that order. Under takeover the
// two-element region takes the root over from the minimum, then the
// four-element one from the three merged so far.
TEST(RegionGraphMerge, TakenOverRootAndTheMergedLists) {
  const std::vector<std::uint8_t> values = {3, 3, 1, 3, 3, 3, 3, 9};
  // clang-format off
  const TakeoverCase cases[] = {
      // Without takeover the minimum's root stays, the absorbed lists follow its own in the order met.
      {"areawinnow", false, false, 2, {2, 0, 1, 3, 6}, {2, 3, 4, 5, 6, 0, 1}},
      // The 32-bit build's rule: each taker's root first, then the list merged so far, then the rest of the taker's.
      {"areawinnow32", true, false, 3, {3, 0, 2, 1, 6}, {3, 0, 2, 1, 4, 5, 6}},
      // The volume sieve's: while more regions follow, the merged list goes after the taker's whole list.
      {"volwinnow", true, true, 3, {3, 0, 1, 2, 6}, {3, 0, 2, 1, 4, 5, 6}},
  };
  // clang-format on
  for (const TakeoverCase& c : cases) {
    SCOPED_TRACE(c.sieve);
    MergeRules rules;
    rules.rootTakeover = c.rootTakeover;
    rules.takenOverListLast = c.takenOverListLast;
    Column col(values, rules);
    const I root = col.merge(2);
    ASSERT_EQ(root, c.root);
    EXPECT_EQ(col.graph.node[static_cast<std::size_t>(root)].root, -7);
    EXPECT_EQ(col.graph.node[static_cast<std::size_t>(root)].value, 3);
    EXPECT_EQ(col.boundaryList(root), c.boundary);
    EXPECT_EQ(col.graph.tails[static_cast<std::size_t>(root)].boundary, c.boundary.back());
    EXPECT_EQ(col.memberList(root), c.members);
    // Every absorbed root leads to the merged one.
    for (const I e : {0, 2, 3}) EXPECT_EQ(col.graph.findRoot(e), root) << "element " << e;
    // The merged region, now below its one neighbour, merges up into it along
    // the merged boundary list (keeping its root, the larger): the lists
    // stay well formed.
    EXPECT_EQ(col.merge(root), root);
    EXPECT_EQ(col.graph.node[static_cast<std::size_t>(root)].root, -8);
    EXPECT_EQ(col.graph.node[static_cast<std::size_t>(root)].value, 9);
    EXPECT_EQ(col.memberList(root).size(), 8u);
    EXPECT_EQ(col.graph.findRoot(7), root);
  }
}

}  // namespace
}  // namespace winnow::sieve
