#include "subvolume/octree.h"

#include <limits>
#include <new>

#include "filter_log.h"

namespace {

// Child code hx | hy << 1 | hz << 2 → child index of kChildHalves.
constexpr std::array<int, 8> kChildOfHalves = {0, 1, 3, 2, 7, 6, 4, 5};

void make_children(std::vector<TreeNode>& tree, int64_t p) {
  TreeNode& parent = tree[p];
  float mid[3];
  for (int a = 0; a < 3; ++a) mid[a] = box_midpoint(parent.min[a], parent.max[a]);
  parent.nchild = 8;
  for (int k = 0; k < 8; ++k) {
    const int64_t c = 8 * p + 1 + k;
    TreeNode& child = tree[c];
    child.parent = static_cast<int32_t>(p);
    child.nchild = 0;
    for (int a = 0; a < 3; ++a) {
      const bool hi = kChildHalves[k][a] != 0;
      child.min[a] = hi ? mid[a] : parent.min[a];
      child.max[a] = hi ? parent.max[a] : mid[a];
    }
    parent.child[k] = static_cast<int32_t>(c);
  }
}

}  // namespace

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
                       int32_t& ntree_nodes, std::vector<TreeNode>& tree) {
  std::vector<TreeNode>().swap(tree);
  ntree_nodes = 0;
  const int depth = n_layer > 0 ? n_layer : 0;
  // Deeper trees than the admissible depth would not fit in memory, and from
  // depth 11 on their leaf count no longer fits an int32.
  const int64_t count = tree_node_count(depth <= kMaxTreeLayer ? depth : kMaxTreeLayer + 1);
  if (depth > kMaxTreeLayer || count > std::numeric_limits<int32_t>::max()) {
    filter_log(kErrorFile, "can not allocate memory(tree).\n");
    return 255;
  }
  try {
    tree.assign(static_cast<size_t>(count), TreeNode{});
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(tree).\n");
    return 255;
  }

  TreeNode& root = tree[0];
  root.parent = -1;
  root.nchild = 0;
  for (int a = 0; a < 3; ++a) {
    root.min[a] = min[a];
    root.max[a] = max[a];
  }
  // Breadth-first numbering makes the inner nodes of one level a contiguous
  // range whose children are the next level; each parent writes only its own
  // eight children, so a level splits over threads freely.
  int64_t level_first = 0;
  int64_t level_size = 1;
  for (int l = 0; l < depth; ++l) {
    const int64_t first = level_first;
    const int64_t last = level_first + level_size;
#pragma omp parallel for schedule(static) if (level_size > 4096)
    for (int64_t p = first; p < last; ++p) make_children(tree, p);
    level_first = last;
    level_size *= 8;
  }
  ntree_nodes = static_cast<int32_t>(count);
  return 0;
}

int32_t locate_leaf(const std::vector<TreeNode>& tree, int n_layer, const float point[3]) {
  if (tree.empty()) return 0;
  int32_t node = 0;
  for (int l = 0; l < n_layer; ++l) {
    const TreeNode& box = tree[static_cast<size_t>(node)];
    if (box.nchild != 8) break;  // a shallower tree than n_layer ends at its leaf
    int code = 0;
    for (int a = 0; a < 3; ++a) {
      if (point[a] > box_midpoint(box.min[a], box.max[a])) code |= 1 << a;
    }
    const int32_t child = box.child[kChildOfHalves[code]];
    if (child <= node || static_cast<size_t>(child) >= tree.size()) break;
    node = child;
  }
  return node;
}
