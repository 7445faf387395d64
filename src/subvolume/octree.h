#pragma once
#include <cstdint>
#include <vector>

#include "state/conversion_state.h"

// Builds the complete octree of depth n_layer over the box [min, max].
// Returns 0, or 255 after its message.
int create_tree_struct(int n_layer, const float min[3], const float max[3],
                       int32_t& ntree_nodes, std::vector<TreeNode>& tree);

// Tree index of the leaf holding the point (ties and NaN go to the low half).
int32_t locate_leaf(const std::vector<TreeNode>& tree, int n_layer, const float point[3]);
