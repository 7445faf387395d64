#include "state/octree.h"

namespace {

// Depth of node `index` and its place among the nodes of that depth.
void level_of(int32_t index, int32_t& level, int64_t& place) {
  int64_t first = 0, size = 1;
  level = 0;
  while (index >= first + size) {
    first += size;
    size *= 8;
    ++level;
  }
  place = index - first;
}

}  // namespace

Box Octree::box(int32_t index) const {
  int32_t level = 0;
  int64_t place = 0;
  level_of(index, level, place);
  if (level == depth && !replaced_leaf_boxes.empty()) return replaced_leaf_boxes[static_cast<size_t>(place)];
  float lo[3] = {min[0], min[1], min[2]}, hi[3] = {max[0], max[1], max[2]};
  // The child taken at each level is a base-8 digit of the place, the top level first.
  for (int32_t l = level - 1; l >= 0; --l) {
    const auto k = static_cast<size_t>(place >> (3 * l) & 7);
    for (int a = 0; a < 3; ++a) {
      const float mid = box_midpoint(lo[a], hi[a]);
      (kChildHalves[k][a] != 0 ? lo[a] : hi[a]) = mid;
    }
  }
  return {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
}

Box Octree::leaf_box(int32_t j) const {
  if (!replaced_leaf_boxes.empty()) return replaced_leaf_boxes[static_cast<size_t>(j)];
  return box(first_leaf() + j);
}

TreeNode Octree::node(int32_t index) const {
  TreeNode t{};
  const Box b = box(index);
  for (int a = 0; a < 3; ++a) {
    t.min[a] = b[static_cast<size_t>(a)];
    t.max[a] = b[static_cast<size_t>(3 + a)];
  }
  const bool inner = index < first_leaf();
  t.nchild = inner ? 8 : 0;
  for (int k = 0; k < 8 && inner; ++k) t.child[k] = 8 * index + 1 + k;
  t.parent = index == 0 ? -1 : (index - 1) / 8;
  return t;
}

void free_array(Octree& tree) { tree = Octree{}; }
