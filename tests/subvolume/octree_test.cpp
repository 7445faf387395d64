#include "subvolume/octree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "support/test_support.h"

namespace {

struct Built {
  int32_t ntree = 0;
  Octree tree;
};

Built build(int n_layer, float lo, float hi) {
  const float a[3] = {lo, lo, lo};
  const float b[3] = {hi, hi, hi};
  Built t;
  EXPECT_EQ(create_tree_struct(n_layer, a, b, t.ntree, t.tree), 0);
  return t;
}

int32_t locate(const Built& t, int n_layer, float x, float y, float z) {
  const float p[3] = {x, y, z};
  return locate_leaf(t.tree, n_layer, p);
}

TEST(Octree, SizesOfTheTreeByDepth) {
  struct Row {
    int n_layer;
    int32_t nodes, leaves;
  };
  for (const Row row : {Row{-2, 1, 1}, Row{0, 1, 1}, Row{1, 9, 8}, Row{2, 73, 64}, Row{3, 585, 512}}) {
    const Built t = build(row.n_layer, 0.0f, 1.0f);
    EXPECT_EQ(t.ntree, row.nodes) << row.n_layer;
    EXPECT_EQ(t.tree.size(), static_cast<size_t>(row.nodes));
    EXPECT_EQ(tree_leaf_count(row.n_layer), row.leaves);
    // Exactly the last m_nvolumes nodes are leaves.
    for (int32_t i = 0; i < row.nodes; ++i) {
      EXPECT_EQ(t.tree.node(i).nchild, i < row.nodes - row.leaves ? 8 : 0) << i;
    }
  }
  EXPECT_EQ(tree_node_count(8), 19173961);  // (8^9 - 1) / 7, built by runs only
  EXPECT_EQ(tree_leaf_count(8), 16777216);
}

// The tree as an array of records, built by handing out the nodes of a
// queue in order and giving each its eight children.
std::vector<TreeNode> stored_tree(int depth, const float lo[3], const float hi[3]) {
  const auto count = static_cast<size_t>(tree_node_count(depth));
  std::vector<TreeNode> tree(count);
  tree[0] = {{hi[0], hi[1], hi[2]}, {lo[0], lo[1], lo[2]}, 0, {}, -1};
  for (size_t p = 0, next = 1; next < count; ++p) {
    TreeNode& parent = tree[p];
    parent.nchild = 8;
    for (int k = 0; k < 8; ++k, ++next) {
      TreeNode& child = tree[next];
      parent.child[k] = static_cast<int32_t>(next);
      child.parent = static_cast<int32_t>(p);
      child.nchild = 0;
      for (int a = 0; a < 3; ++a) {
        const float mid = (parent.min[a] + parent.max[a]) * 0.5f;
        child.min[a] = kChildHalves[k][a] ? mid : parent.min[a];
        child.max[a] = kChildHalves[k][a] ? parent.max[a] : mid;
      }
    }
  }
  return tree;
}

bool same_box(const float (&a)[3], const float (&b)[3]) { return std::memcmp(a, b, sizeof a) == 0; }

TEST(Octree, ComputedBoxesAreThoseOfTheStoredTree) {
  // Midpoints that round, a flat axis and a box far from the origin.
  const float lo[3] = {-0.3f, 7.0f, 1e7f}, hi[3] = {0.7000001f, 7.0f, 1.0000013e7f};
  const int depth = 4;
  Built t;
  ASSERT_EQ(create_tree_struct(depth, lo, hi, t.ntree, t.tree), 0);
  const std::vector<TreeNode> want = stored_tree(depth, lo, hi);
  ASSERT_EQ(t.tree.size(), want.size());
  for (int32_t i = 0; i < t.ntree; ++i) {
    const TreeNode got = t.tree.node(i);
    const TreeNode& w = want[static_cast<size_t>(i)];
    ASSERT_TRUE(same_box(got.min, w.min) && same_box(got.max, w.max)) << i;
    ASSERT_EQ(got.nchild, w.nchild) << i;
    ASSERT_EQ(got.parent, w.parent) << i;
    for (int k = 0; k < got.nchild; ++k) ASSERT_EQ(got.child[k], w.child[k]) << i;
  }
  const int32_t first_leaf = t.ntree - static_cast<int32_t>(tree_leaf_count(depth));
  for (int32_t j = 0; j < t.tree.leaves(); ++j) {
    const TreeNode& w = want[static_cast<size_t>(first_leaf + j)];
    EXPECT_EQ(t.tree.leaf_box(j), (Box{w.min[0], w.min[1], w.min[2], w.max[0], w.max[1], w.max[2]})) << j;
  }
  // Points land where a descent through the stored boxes takes them.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> x(-0.5f, 0.9f), z(0.99999e7f, 1.0000015e7f);
  for (int n = 0; n < 20000; ++n) {
    const float p[3] = {x(rng), n % 3 ? 7.0f : 6.5f, z(rng)};
    int32_t node = 0;
    for (int l = 0; l < depth; ++l) {
      const TreeNode& box = want[static_cast<size_t>(node)];
      int code = 0;
      for (int a = 0; a < 3; ++a) code |= (p[a] > (box.min[a] + box.max[a]) * 0.5f) << a;
      node = box.child[kChildOfCode[static_cast<size_t>(code)]];
    }
    ASSERT_EQ(locate_leaf(t.tree, depth, p), node) << n;
  }
}

TEST(Octree, DepthBeyondEightIsRefused) {
  qtest::LogCapture logs;
  Built t;
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  EXPECT_EQ(create_tree_struct(9, lo, hi, t.ntree, t.tree), 255);
  EXPECT_EQ(logs.errors(), " can not allocate memory(tree).\n");
  EXPECT_EQ(t.tree.size(), 0u);
}

TEST(Octree, ChildrenFollowTheChildOrderTable) {
  const float lo[3] = {0.0f, 10.0f, 20.0f};
  const float hi[3] = {2.0f, 14.0f, 28.0f};
  Built t;
  ASSERT_EQ(create_tree_struct(1, lo, hi, t.ntree, t.tree), 0);
  const TreeNode root = t.tree.node(0);
  EXPECT_EQ(root.parent, -1);
  EXPECT_EQ(root.nchild, 8);
  // k: x y z halves (0 lo, 1 hi); the upper layer is not the lower one shifted.
  const int halves[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                            {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}};
  const float mid[3] = {1.0f, 12.0f, 24.0f};
  for (int k = 0; k < 8; ++k) {
    ASSERT_EQ(root.child[k], 1 + k);
    const TreeNode c = t.tree.node(1 + k);
    EXPECT_EQ(c.parent, 0);
    EXPECT_EQ(c.nchild, 0);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(c.min[a], halves[k][a] ? mid[a] : lo[a]) << k << " axis " << a;
      EXPECT_EQ(c.max[a], halves[k][a] ? hi[a] : mid[a]) << k << " axis " << a;
    }
    // The centre of each child box locates to it.
    EXPECT_EQ(locate(t, 1, (c.min[0] + c.max[0]) / 2, (c.min[1] + c.max[1]) / 2,
                     (c.min[2] + c.max[2]) / 2),
              1 + k);
  }
}

TEST(Octree, DeeperLevelsNumberChildrenBreadthFirst) {
  const Built t = build(3, -1.0f, 1.0f);
  for (int32_t p = 0; p < 73; ++p) {
    const TreeNode node = t.tree.node(p);
    for (int k = 0; k < 8; ++k) {
      const int32_t c = node.child[k];
      ASSERT_EQ(c, 8 * p + 1 + k);
      const TreeNode child = t.tree.node(c);
      EXPECT_EQ(child.parent, p);
      // Children share their parent's faces bit for bit.
      for (int a = 0; a < 3; ++a) {
        EXPECT_TRUE(child.min[a] == node.min[a] || child.max[a] == node.max[a]);
      }
    }
  }
}

TEST(Octree, MidpointSumIsSinglePrecision) {
  // The float32 sum overflows; a double midpoint would be 2.5e38.
  const float lo[3] = {2e38f, 0.0f, 0.0f};
  const float hi[3] = {3e38f, 1.0f, 1.0f};
  Built t;
  ASSERT_EQ(create_tree_struct(1, lo, hi, t.ntree, t.tree), 0);
  EXPECT_EQ(t.tree.node(1).max[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(t.tree.node(2).min[0], std::numeric_limits<float>::infinity());
  // Nothing is above an infinite midpoint: x stays low.
  EXPECT_EQ(locate(t, 1, 2.9e38f, 0.1f, 0.1f), 1);
}

TEST(Octree, TiesAndNaNGoLowFacesAsTheBoxSays) {
  const Built t = build(1, 0.0f, 2.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y, z;
    int32_t leaf;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 1.0f, 1},    // the centre: low on every axis
      {1.0f, 1.5f, 1.0f, 4},    // y high only: child 3
      {nan, 1.5f, 1.5f, 5},     // NaN x goes low: (lo, hi, hi) is child 4
      {nan, nan, nan, 1},
      {2.0f, 0.0f, 0.0f, 2},    // the upper face is high, the lower face low
      {0.0f, 0.0f, 2.0f, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(locate(t, 1, c.x, c.y, c.z), c.leaf) << c.x << " " << c.y;
  EXPECT_EQ(locate(t, 0, 1.5f, 1.5f, 1.5f), 0);  // depth 0: the root is the only leaf
}

TEST(Octree, FlatAxisKeepsEveryPointInTheLowerHalf) {
  const float lo[3] = {0.0f, 0.0f, 3.0f};
  const float hi[3] = {1.0f, 1.0f, 3.0f};
  Built t;
  ASSERT_EQ(create_tree_struct(2, lo, hi, t.ntree, t.tree), 0);
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      int32_t node = locate(t, 2, i / 8.0f, j / 8.0f, 3.0f);
      // Every step down took a lower-z child (0 to 3).
      while (node != 0) {
        EXPECT_LT((node - 1) % 8, 4) << i << " " << j;
        node = t.tree.node(node).parent;
      }
    }
  }
}

TEST(Octree, PointOutsideLandsInTheNearestLeaf) {
  const Built t = build(2, 0.0f, 4.0f);
  const int32_t leaf = locate(t, 2, -10.0f, 100.0f, 2.5f);
  const TreeNode box = t.tree.node(leaf);
  EXPECT_EQ(box.min[0], 0.0f);
  EXPECT_EQ(box.max[1], 4.0f);
  EXPECT_EQ(box.min[2], 2.0f);
  EXPECT_EQ(box.max[2], 3.0f);
}

}  // namespace
