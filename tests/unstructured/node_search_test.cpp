/*
 * Checks the steps that link elements and nodes, on small meshes filled in memory instead of read
 * from a file. connect_sort turns the node ids in the connections into 1-based positions;
 * set_element_in_node and check_connection_range take connections that are such positions already.
 * set_element_in_node builds the reverse lists, from a node to its elements. The three return 0,
 * or 255 with a line in the error log, which LogCapture redirects so that the exact text can be
 * compared.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <utility>
#include <vector>

#include "state/conversion_state.h"
#include "support/test_support.h"
#include "unstructured/node_search.h"

namespace {

// A mesh of `types` elements whose connections are `conns` and nodes `ids`.
ConversionState mesh(const std::vector<int32_t>& ids, const std::vector<int8_t>& types,
                     const std::vector<int32_t>& conns) {
  // The counts follow the vectors given and are not checked against the element types, so a test
  // can also build a mesh with too few connections.
  ConversionState st;
  st.mesh.m_nnodes = static_cast<int32_t>(ids.size());
  st.mesh.m_ids = ids;
  st.mesh.m_nelements = static_cast<int32_t>(types.size());
  st.mesh.m_elemtypes = types;
  st.mesh.m_connectsize = static_cast<int32_t>(conns.size());
  st.mesh.m_connections = conns;
  return st;
}

TEST(ConnectSort, IdsBecomeLowestPositions) {
  struct Case {
    const char* name;
    std::vector<int32_t> ids, conns, positions;
  };
  // An id held by several nodes stands for the first of them: 5 sits at positions 1 and 3 and
  // becomes 1. The sparse ids lie up to 4000000000 apart, more than an int32_t difference can
  // hold.
  const Case cases[] = {
      {"in order", {101, 102, 103}, {101, 102, 103, 101}, {1, 2, 3, 1}},
      {"permuted", {101, 102, 103}, {103, 101, 102, 103}, {3, 1, 2, 3}},
      {"duplicate ids", {5, 7, 5, 9}, {5, 9, 7, 5}, {1, 4, 2, 1}},
      {"sparse ids", {2000000000, -7, 3, -2000000000}, {3, -2000000000, 2000000000, -7}, {3, 4, 1, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qtest::LogCapture logs;
    ConversionState st = mesh(k.ids, {4}, k.conns);
    ASSERT_EQ(connect_sort(st), 0) << logs.errors();
    EXPECT_EQ(st.mesh.m_connections, k.positions);
  }
}

TEST(ConnectSort, ManyEntriesAgreeWithLinearSearch) {
  std::vector<int32_t> ids, conns;
  // 7919 shares no factor with 5000, so the ids are 5000 distinct values in scattered order, from
  // 11 to 15008; i = 1 gives 3 * 2919 + 11 = 8768.
  for (int32_t i = 0; i < 5000; ++i) ids.push_back(3 * ((i * 7919) % 5000) + 11);
  // The index is 64 bits wide because 79999 * 104729 is beyond the range of int32_t.
  for (int64_t i = 0; i < 80000; ++i) conns.push_back(ids[(i * 104729) % ids.size()]);
  ConversionState st = mesh(ids, std::vector<int8_t>(10000, 7), conns);
  ASSERT_EQ(connect_sort(st), 0);
  for (size_t i = 0; i < conns.size(); i += 997) {
    const auto linear = std::find(ids.begin(), ids.end(), conns[i]) - ids.begin() + 1;
    EXPECT_EQ(st.mesh.m_connections[i], linear) << i;
  }
}

TEST(ConnectSort, EmptyAndUnmatched) {
  qtest::LogCapture logs;
  ConversionState empty = mesh({1, 2}, {}, {});
  EXPECT_EQ(connect_sort(empty), 0);
  EXPECT_TRUE(empty.mesh.m_connections.empty());

  // Element 1 (0-based) holds entry 5, whose id 42 no node has.
  ConversionState st = mesh({10, 20, 30, 40}, {4, 4}, {10, 20, 30, 40, 10, 42, 20, 30});
  EXPECT_EQ(connect_sort(st), 255);
  EXPECT_EQ(logs.errors(), " connect_sort: connection entry 5 of element 1 names node id 42, which no node has.\n");
  EXPECT_EQ(st.mesh.m_connections[5], 42);  // left as read
}

TEST(SetElementInNode, TwoCubesSharingAFace) {
  // Nodes 1..12 of two cubes side by side; the face x = 1 is 2, 5, 8, 11.
  const std::vector<int32_t> conns = {1, 2, 5, 4, 7, 8, 11, 10, 2, 3, 6, 5, 8, 9, 12, 11};
  // The ids are zeros because this step goes by position alone.
  ConversionState st = mesh(std::vector<int32_t>(12, 0), {7, 7}, conns);
  ASSERT_EQ(set_element_in_node(st), 0);
  const std::vector<int32_t> count = {1, 2, 1, 1, 2, 1, 1, 2, 1, 1, 2, 1};
  EXPECT_EQ(st.step.m_elem_in_node_count, count);
  // Offsets are the running sum of the counts. Node 2 starts at 1 and has 2 entries, so its
  // elements are entries 1 and 2 of the list below: 1 and 2, numbered from 1.
  EXPECT_EQ(st.step.m_elem_in_node_offset, (std::vector<int32_t>{0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15}));
  EXPECT_EQ(st.step.m_elem_in_node, (std::vector<int32_t>{1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}));
}

TEST(SetElementInNode, UnusedNodesRepeatedNodesAndMixedTypes) {
  // A triangle naming node 3 twice, then a quadrilateral; node 2 is unused.
  ConversionState st = mesh({0, 0, 0, 0, 0}, {2, 3}, {1, 3, 3, 4, 5, 1, 3});
  ASSERT_EQ(set_element_in_node(st), 0);
  // Node 3 counts 3: twice for the triangle and once for the quadrilateral. The unused node 2 has
  // count 0 and shares offset 2 with node 3.
  EXPECT_EQ(st.step.m_elem_in_node_count, (std::vector<int32_t>{2, 0, 3, 1, 1}));
  EXPECT_EQ(st.step.m_elem_in_node_offset, (std::vector<int32_t>{0, 2, 2, 5, 6}));
  EXPECT_EQ(st.step.m_elem_in_node, (std::vector<int32_t>{1, 2, 1, 1, 2, 2, 2}));
}

TEST(SetElementInNode, NodesOutsideTheMeshAreRefused) {
  for (const int32_t bad : {0, 6, -1}) {
    SCOPED_TRACE(bad);
    qtest::LogCapture logs;
    ConversionState st = mesh({1, 2, 3, 4, 5}, {2, 2}, {1, 2, 3, 4, bad, 5});
    EXPECT_EQ(set_element_in_node(st), 255);
    EXPECT_EQ(logs.errors(), " set_element_in_node: connection entry 4 of element 1 names node " +
                                 std::to_string(bad) + ", outside 1..5.\n");
  }
  qtest::LogCapture logs;
  // Two triangles need 6 entries and 4 are given, so element 1 runs past the end.
  ConversionState short_conns = mesh({1, 2, 3}, {2, 2}, {1, 2, 3, 1});
  EXPECT_EQ(set_element_in_node(short_conns), 255);
  EXPECT_NE(logs.errors().find("element 1"), std::string::npos);
}

TEST(CheckConnectionRange, NamesTheSourceAndEntry) {
  qtest::LogCapture logs;
  ConversionState ok = mesh({1, 2, 3}, {2}, {1, 2, 3});
  EXPECT_EQ(check_connection_range(ok, "in.ucd"), 0);
  ConversionState bad = mesh({1, 2, 3}, {2, 2}, {1, 2, 3, 3, 4, 1});
  EXPECT_EQ(check_connection_range(bad, "in.ucd"), 255);
  EXPECT_EQ(logs.errors(), " in.ucd: connection entry 4 of element 1 names node 4, outside 1..3.\n");
}

// The entries are tested in runs side by side; the entry named is the first
// bad one of the whole array, whichever run and thread found a bad one first.
TEST(CheckConnectionRange, NamesTheFirstBadEntryOfALargeMesh) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int32_t>> bad;  // entry, node; the first listed is the one named
  };
  const Case cases[] = {
      {"one beyond the nodes", {{150001, 1001}}},
      {"a zero before later faults", {{40960, 0}, {40961, -5}, {199999, 1001}}},
      {"a negative node in the last entry", {{199999, -2147483647 - 1}}},
      {"the first entry", {{0, 1001}, {4096, 0}}},
  };
  // The thread count holds beyond this test, so it is put back at the end. The loop uses EXPECT,
  // which does not return early, so that line is reached.
  const int saved = omp_get_max_threads();
  for (const Case& k : cases) {
    std::vector<int32_t> conns(200000);
    for (size_t i = 0; i < conns.size(); ++i) conns[i] = static_cast<int32_t>(i % 1000 + 1);
    for (const auto& [entry, node] : k.bad) conns[static_cast<size_t>(entry)] = node;
    ConversionState st = mesh(std::vector<int32_t>(1000), std::vector<int8_t>(50000, 4), conns);
    for (const int team : {1, 3}) {
      SCOPED_TRACE(testing::Message() << k.name << ", team " << team);
      omp_set_num_threads(team);
      qtest::LogCapture logs;
      EXPECT_EQ(check_connection_range(st, "big.ucd"), 255);
      const auto [entry, node] = k.bad.front();
      // Elements have 4 entries each, so entry 150001 belongs to element 150001 / 4 = 37500.
      EXPECT_EQ(logs.errors(), " big.ucd: connection entry " + std::to_string(entry) + " of element " +
                                   std::to_string(entry / 4) + " names node " + std::to_string(node) +
                                   ", outside 1..1000.\n");
    }
  }
  omp_set_num_threads(saved);
}

}  // namespace
