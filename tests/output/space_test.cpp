// What a run writes into out_dir by layout, worked out by hand for two
// sub-volumes (3 nodes and 8 connection entries, and an empty one), 2 steps
// of 2 kinds: the index takes 60 + 32 * 2 + 8 * 2 * 2 = 156 bytes, the
// geometry 12 * 3 + 4 * 8 = 68, the values of a step 4 * 3 * 2 = 24.
#include <gtest/gtest.h>

#include "output/space.h"

namespace {

TEST(OutputNeed, FilesAndLeastBytesOfEveryLayout) {
  ConversionState st;
  st.partition.m_nvolumes = 2;
  st.run.m_nsteps = 2;
  st.components.m_nkinds = 2;
  st.partition.m_nodes_per_subvolume = {3, 0};
  st.partition.m_conns_per_subvolume = {8, 0};
  struct Row {
    int file_type;
    int component;
    int64_t files, bytes;  // bytes < 0: not worked out by hand (descriptors)
  };
  const Row rows[] = {
      {0, -1, 1 + 2 * 2 + 2 * 2 * 2, -1},
      {1, -1, 1 + 2, 156 + 2 * 8 + 68 + 2 * 24},
      {1, 0, 1 + 2, 156 + 2 * 8 + 68 + 2 * 12},  // one kind of the component
      {2, 0, 1 + 2 + 2, 156 + 68 + 2 * 24},      // every kind, planes of others zero
      {5, -1, 1, 156},                            // no layout: the index only
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "file_type " << row.file_type << " component " << row.component);
    FilterParam param;
    param.file_type = static_cast<int8_t>(row.file_type);
    param.component = row.component;
    param.out_num = 2;
    st.run.m_out_num = param.out_num;
    const OutputNeed need = output_need(st, param);
    EXPECT_EQ(need.files, row.files);
    if (row.bytes >= 0) {
      EXPECT_EQ(need.bytes, row.bytes);
    }
  }
  // Descriptors count at their shortest: more than the other files alone.
  FilterParam param;
  EXPECT_GT(output_need(st, param).bytes, 156 + 68 + 2 * 24 + 2 * 2 * 500);
}

}  // namespace
