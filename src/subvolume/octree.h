#pragma once
// The complete octree over the domain box: breadth-first array, children of
// node p at 8p+1 … 8p+8, all leaves at depth n_layer and last in the array.
#include <array>
#include <cstdint>
#include <vector>

#include "state/conversion_state.h"

// Halves of child k on x, y, z (0 lo, 1 hi). The upper z layer does not
// repeat the lower one: it runs (lo,hi), (hi,hi), (hi,lo), (lo,lo) in (x, y).
inline constexpr std::array<std::array<int, 3>, 8> kChildHalves = {{
    {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
    {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}}};

// Deepest octree: 8^8 leaves, (8^9 - 1) / 7 nodes.
inline constexpr int kMaxTreeLayer = 8;

// Nodes of the complete tree of depth n_layer, 1 for n_layer <= 0.
int64_t tree_node_count(int n_layer);

// Leaves (sub-volumes) of depth n_layer: 8^n_layer, 1 for n_layer <= 0.
int64_t tree_leaf_count(int n_layer);

// Midpoint of [lo, hi]: the sum in single precision, then halved, so that
// sibling boxes share their faces bit for bit.
inline float box_midpoint(float lo, float hi) {
  const float sum = lo + hi;
  return sum * 0.5f;
}

// Builds the complete octree of depth n_layer over the box [min, max].
// Returns 0, or 255 after its message.
int create_tree_struct(int n_layer, const float min[3], const float max[3],
                       int32_t& ntree_nodes, std::vector<TreeNode>& tree);

// Tree index of the leaf holding the point: n_layer steps down from the root;
// a coordinate strictly above the midpoint goes high, ties and NaN go low.
// The root box is never tested, so a point outside lands in the nearest leaf.
int32_t locate_leaf(const std::vector<TreeNode>& tree, int n_layer, const float point[3]);
