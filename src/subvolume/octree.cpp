/*
 * Sizes, creates and searches a complete octree that keeps only its box, depth and node count
 * here, with no per-node records. Creation releases the old tree and fills in those fields. Point
 * lookup then derives each octant box by halving the root box on the way down, so it needs a
 * created tree and returns 0 for an empty one.
 */
#include "subvolume/octree.h"

#include <algorithm>
#include <limits>

#include "log/message.h"

int64_t tree_leaf_count(int n_layer) {
  int64_t leaves = 1;
  for (int l = 0; l < n_layer; ++l) leaves *= 8;
  return leaves;
}

int64_t tree_node_count(int n_layer) {
  int64_t count = 1;
  int64_t level = 1;
  for (int l = 0; l < n_layer; ++l) {
    level *= 8;
    count += level;
  }
  return count;
}

int create_tree_struct(int n_layer, const float min[3], const float max[3],
                       int32_t& ntree_nodes, Octree& tree) {
  free_array(tree);
  ntree_nodes = 0;
  // The depth is clamped before counting, so a huge n_layer cannot overflow the product in
  // tree_node_count.
  const int depth = n_layer > 0 ? n_layer : 0;
  // Deeper trees than the admissible depth would hold more sub-volumes than
  // any run can write, and from depth 11 on their leaf count no longer fits
  // an int32.
  const int64_t count = tree_node_count(depth <= kMaxTreeLayer ? depth : kMaxTreeLayer + 1);
  if (depth > kMaxTreeLayer || count > std::numeric_limits<int32_t>::max()) {
    filter_log(kErrorFile, "can not allocate memory(tree).\n");
    return 255;
  }
  tree.depth = depth;
  tree.nodes = static_cast<int32_t>(count);
  std::copy_n(min, 3, tree.min.begin());
  std::copy_n(max, 3, tree.max.begin());
  ntree_nodes = tree.nodes;
  return 0;
}

int32_t locate_leaf(const Octree& tree, int n_layer, const float point[3]) {
  if (tree.nodes == 0) return 0;
  float lo[3] = {tree.min[0], tree.min[1], tree.min[2]}, hi[3] = {tree.max[0], tree.max[1], tree.max[2]};
  int32_t node = 0;
  for (int l = 0; l < std::min(n_layer, tree.depth); ++l) {
    int code = 0;
    for (int a = 0; a < 3; ++a) {
      const float mid = box_midpoint(lo[a], hi[a]);
      const bool high = point[a] > mid;
      code |= static_cast<int>(high) << a;
      (high ? lo[a] : hi[a]) = mid;
    }
    // Children of node p start at 8p + 1: the root 0 owns 1 to 8, node 1 owns 9 to 16.
    node = 8 * node + 1 + kChildOfCode[static_cast<size_t>(code)];
  }
  return node;
}
