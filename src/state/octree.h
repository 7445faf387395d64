#pragma once
// The complete octree over the domain box: breadth-first, the children of
// node p at 8p+1 … 8p+8, all leaves at depth `depth` and last, leaf of
// sub-volume j at nodes - 8^depth + j. Only the root box is kept: every other
// box follows from it by the halvings that build the tree, so it is computed
// when asked, bit for bit what a stored tree would hold (2.4M nodes of 64
// bytes at depth 7). The leaf boxes may be replaced (structured grids give
// every leaf the box of its nodes); replaced boxes are kept, one per leaf.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One node as a record: the upper corner comes before the lower corner.
struct TreeNode {
  float max[3];
  float min[3];
  int32_t nchild;
  int32_t child[8];  // undefined in a leaf
  int32_t parent;    // -1 for the root
};

// A box as min x, y, z then max x, y, z.
using Box = std::array<float, 6>;

// Halves of child k on x, y, z (0 lo, 1 hi). The upper z layer does not
// repeat the lower one: it runs (lo,hi), (hi,hi), (hi,lo), (lo,lo) in (x, y).
inline constexpr std::array<std::array<int, 3>, 8> kChildHalves = {{
    {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
    {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}}};

// Child index of kChildHalves for the code hx | hy << 1 | hz << 2.
inline constexpr std::array<int, 8> kChildOfCode = {0, 1, 3, 2, 7, 6, 4, 5};

// Midpoint of [lo, hi]: the sum in single precision, then halved, so that
// sibling boxes share their faces bit for bit.
inline float box_midpoint(float lo, float hi) {
  const float sum = lo + hi;
  return sum * 0.5f;
}

struct Octree {
  int32_t depth = 0;
  int32_t nodes = 0;  // 0: no tree
  std::array<float, 3> min{}, max{};
  std::vector<Box> replaced_leaf_boxes;  // every leaf's, or empty

  size_t size() const { return static_cast<size_t>(nodes); }
  int32_t leaves() const { return nodes > 0 ? int32_t{1} << (3 * depth) : 0; }
  int32_t first_leaf() const { return nodes - leaves(); }

  // Box of the node at `index` (a leaf's replaced box where there is one).
  Box box(int32_t index) const;
  // Box of sub-volume j's leaf.
  Box leaf_box(int32_t j) const;
  // The node at `index` as a record.
  TreeNode node(int32_t index) const;
};

// Gives the memory of the tree back and leaves no tree.
void free_array(Octree& tree);
