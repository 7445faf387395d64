#pragma once
// Building the octree over the domain box and placing points in its leaves
// (the tree itself: state/octree.h).
#include <cstdint>

#include "state/octree.h"

// Deepest octree: 8^8 leaves, (8^9 - 1) / 7 nodes.
inline constexpr int kMaxTreeLayer = 8;

// Nodes of the complete tree of depth n_layer, 1 for n_layer <= 0.
int64_t tree_node_count(int n_layer);

// Leaves (sub-volumes) of depth n_layer: 8^n_layer, 1 for n_layer <= 0.
int64_t tree_leaf_count(int n_layer);

// The complete octree of depth n_layer over the box [min, max].
// Returns 0, or 255 after its message.
int create_tree_struct(int n_layer, const float min[3], const float max[3],
                       int32_t& ntree_nodes, Octree& tree);

// Tree index of the leaf holding the point: n_layer steps down from the root
// (fewer in a shallower tree); a coordinate strictly above the midpoint goes
// high, ties and NaN go low. The root box is never tested, so a point
// outside lands in the nearest leaf.
int32_t locate_leaf(const Octree& tree, int n_layer, const float point[3]);
