// Value arrays of a sub-volume: the layouts by `component`, the file_type 2
// block of set_value and the merged files of file_type 1.
#include <gtest/gtest.h>

#include "output/data_files.h"
#include "output_fixture.h"
#include "support/test_support.h"

namespace {

// Four nodes; kind k of node g is 100 g + k. Sub-volume 0 holds node 0,
// sub-volume 1 the nodes 1 and 3 (node offset 1).
ConversionState value_case(int32_t nkinds, const std::vector<int32_t>& veclen) {
  ConversionState st;
  outtest::set_grid_nodes(st, 4, 1, 1);
  st.components.m_nkinds = nkinds;
  st.components.m_veclen = veclen;
  st.components.m_ncomponents = static_cast<int32_t>(veclen.size());
  // Values lie node by node, the kinds of a node side by side: with 4 kinds, kind 2 of node 3 sits
  // at 3 * 4 + 2 = 14 and holds 302.
  for (int32_t g = 0; g < st.mesh.m_nnodes; ++g)
    for (int32_t k = 0; k < nkinds; ++k) st.step.m_values.push_back(float(100 * g + k));
  outtest::set_subvolumes(st, {{{0}, {}}, {{1, 3}, {}}});
  return st;
}

// One division of the kinds into components, the component asked for, and what two nodes must give
// in the file and in memory.
struct LayoutCase {
  int32_t nkinds;
  std::vector<int32_t> veclen;
  int32_t component;
  std::vector<float> file;   // write_kvsml_value
  std::vector<float> block;  // set_value: nkinds planes
};

// Nodes 1 and 3 in every row. Component -1 gives the file one plane per kind; an index at or past
// the component count (2 and 9 of two components) gives all kinds node by node. Component 1 of {1,
// 3} starts after the one kind before it, so it takes kinds 1 to 3. The block stays in planes
// throughout and keeps zero planes for kinds outside the component.
const LayoutCase kLayouts[] = {
    {3, {1, 1, 1}, -1, {100, 300, 101, 301, 102, 302}, {100, 300, 101, 301, 102, 302}},
    {4, {1, 3}, 1, {101, 102, 103, 301, 302, 303}, {0, 0, 101, 301, 102, 302, 103, 303}},
    {4, {1, 3}, 0, {100, 300}, {100, 300, 0, 0, 0, 0, 0, 0}},
    {4,
     {1, 3},
     2,
     {100, 101, 102, 103, 300, 301, 302, 303},
     {100, 300, 101, 301, 102, 302, 103, 303}},
    {4,
     {1, 3},
     9,
     {100, 101, 102, 103, 300, 301, 302, 303},
     {100, 300, 101, 301, 102, 302, 103, 303}},
};

TEST(Values, LayoutFollowsTheComponent) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.component);
    qtest::TempDir dir;
    qtest::LogCapture log;
    ConversionState st = value_case(c.nkinds, c.veclen);
    FilterParam param = outtest::params_in(dir.path());
    param.component = c.component;
    outtest::name_outputs(st, param);

    // The last two arguments are the node count and the offset into the gathered nodes 0, 1, 3:
    // two nodes from offset 1 are nodes 1 and 3.
    ASSERT_EQ(write_kvsml_value(st, param, 3, 2, 2, 2, 1), 0) << log.errors();
    EXPECT_EQ(qtest::read_f32s(dir.file("case_00003_0000002_0000002_value.dat")), c.file);

    // A block needs 6 or 8 floats here, so a leftover 7 would show if set_value appended or left
    // the planes of other kinds untouched.
    st.partition.m_subvolume_values.assign(3, 7.0f);  // a stale buffer of the wrong size
    ASSERT_EQ(set_value(st, param, 2, 1), 0) << log.errors();
    EXPECT_EQ(st.partition.m_subvolume_values, c.block);
  }
}

TEST(Values, SubVolumeWithoutNodesGetsAnEmptyValueFile) {
  qtest::TempDir dir;
  qtest::LogCapture log;
  ConversionState st = value_case(2, {2});
  // Replaces the division made by value_case.
  outtest::set_subvolumes(st, {{}});
  const FilterParam param = outtest::params_in(dir.path());
  outtest::name_outputs(st, param);
  ASSERT_EQ(write_kvsml_value(st, param, 1, 1, 1, 0, 0), 0);
  const std::string path = dir.file("case_00001_0000001_0000001_value.dat");
  EXPECT_TRUE(qtest::file_exists(path));
  EXPECT_TRUE(qtest::read_bytes(path).empty());
}

TEST(Values, MergedFileReceivesTheSubVolumesOneAfterAnother) {
  qtest::TempDir dir;
  qtest::LogCapture log;
  ConversionState st = value_case(2, {1, 1});
  FilterParam param = outtest::params_in(dir.path());
  param.out_num = 3;
  outtest::name_outputs(st, param);
  const std::string path = dir.file("case_0000002_0000003.dat");
  ASSERT_EQ(merged_file_name(outtest::names_of(param), 2), path);
  // The length 8 is needed: without it the string would end at the first zero byte.
  qtest::write_text(path, std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8));  // sub-volumes 0..1

  for (int step = 0; step < 2; ++step) {
    ASSERT_EQ(write_value_per_vol(st, param, 1, 1, 0), 0);
    // Offset 3 is the end of the gathered nodes, valid only because the count is zero.
    ASSERT_EQ(write_value_per_vol(st, param, 1, 0, 3), 0);  // no nodes: nothing
    ASSERT_EQ(write_value_per_vol(st, param, 1, 2, 1), 0);
  }
  const std::vector<int32_t> words = qtest::read_i32s(path);
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[1], 1);
  // Planes run within a sub-volume, not across the file: node 0 gives 0, 1, then nodes 1 and 3
  // give 100, 300, 101, 301.
  const std::vector<float> one_step = {0, 1, 100, 300, 101, 301};
  std::vector<float> expected = one_step;
  expected.insert(expected.end(), one_step.begin(), one_step.end());
  // Reading from byte 8 skips the two header words; the second step must follow the first, 12
  // floats in all.
  EXPECT_EQ(qtest::read_f32s(path, 8), expected);
  EXPECT_EQ(log.errors(), "");
}

// Each case spoils one part of a sound state, and both writers must return 255 with the same
// reason, each behind its own prefix.
TEST(Values, InconsistentValueModelsFail) {
  struct Case {
    const char* name;
    void (*spoil)(ConversionState&);
    const char* reason;
  };
  const Case cases[] = {
      {"component wider than the kinds",
       [](ConversionState& st) {
         st.components.m_veclen = {1, 3};
       },
       "component 1 (kinds 1 to 3) lies outside the 2 kinds"},
      {"step values missing", [](ConversionState& st) { st.step.m_values.resize(5); },
       "the step values hold 5 floats for 4 nodes of 2 kinds"},
      {"gathered node outside the mesh", [](ConversionState& st) { st.partition.m_subvolume_nodes[2] = 4; },
       "node 4 of the sub-volume is not a node of the mesh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtest::TempDir dir;
    qtest::LogCapture log;
    ConversionState st = value_case(2, {1, 1});
    c.spoil(st);
    FilterParam param = outtest::params_in(dir.path());
    param.component = 1;
    outtest::name_outputs(st, param);
    EXPECT_EQ(write_kvsml_value(st, param, 1, 2, 2, 2, 1), 255);
    EXPECT_NE(log.errors().find(dir.file("case_00001_0000002_0000002_value.dat") + ": " + c.reason),
              std::string::npos)
        << log.errors();
    EXPECT_EQ(set_value(st, param, 2, 1), 255);
    EXPECT_NE(log.errors().find(std::string("set_value: ") + c.reason), std::string::npos);
  }
}

}  // namespace
