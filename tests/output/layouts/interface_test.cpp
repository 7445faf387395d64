// The output layouts driven by themselves on a tiny mesh, as the driver
// drives them: the merged layouts hold what file_type 0 writes for every
// sub-volume, and joined blocks write their files and their one index at
// the last block.
#include "output/layouts/interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output/data_files.h"
#include "output/kvsml.h"
#include "output/layouts/joined_blocks.h"
#include "output/output_fixture.h"
#include "output/pfi.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// outtest::two_hex_case (sub-volume 0 holds hexahedron A, 1 holds B, 2 is
// empty) with two scalar kinds, kind k of node g being 100 g + k, one step,
// and file_number 2: sub-volumes 0 and 1 in the first merged file.
struct LayoutCase {
  ConversionState st = outtest::two_hex_case();
  FilterParam param;
  std::vector<int32_t> node_offsets{0, 8, 16}, elem_offsets{0, 1, 2};

  LayoutCase(const std::string& dir, int file_type) : param(outtest::params_in(dir)) {
    param.file_type = static_cast<int8_t>(file_type);
    param.start_step = param.end_step = 1;
    param.out_num = 2;
    Partition& part = st.partition;
    part.m_vol_first = {0, 2};
    part.m_vol_last = {1, 2};
    part.m_conns_per_subvolume = {8, 8, 0};
    part.m_ntree_nodes = 3;
    part.m_tree.nodes = 3;
    part.m_tree.replaced_leaf_boxes = {{0, 0, 0, 1, 1, 1}, {1, 0, 0, 2, 1, 1}, {0, 0, 0, 0, 0, 0}};
    st.components.m_nkinds = st.components.m_ncomponents = 2;
    st.components.m_veclen = {1, 1};
    for (int32_t g = 0; g < st.mesh.m_nnodes; ++g) {
      st.step.m_values.insert(st.step.m_values.end(), {100.0f * g, 100.0f * g + 1});
    }
    st.run.m_nsteps = 1;
    st.ranges.m_value_min = {0, 1};
    st.ranges.m_value_max = {1100, 1101};
    st.ranges.mt_nullflag = {0, 0};
    st.ranges.mt_nulldata = {0, 0};
    outtest::name_outputs(st, param);
  }
  PassSubvolumes pass() { return {st, param, node_offsets, elem_offsets}; }
};

// One pass through the layout: its geometry, index, step 1 and its end.
// Whether the index waits for later passes.
bool convert_pass(LayoutCase& c, JoinedBlocks* joined) {
  const std::unique_ptr<OutputLayout> layout = choose_output_layout(c.pass(), joined);
  EXPECT_TRUE(layout->write_geometry() && layout->write_index() && layout->write_step(1) && layout->finish_steps());
  return layout->index_pending();
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What file_type 0 wrote for every sub-volume.
struct SubvolumeFiles {
  Bytes coord, connect, value;
};

std::vector<SubvolumeFiles> per_subvolume_files(const FilterParam& param, int nvolumes) {
  const OutputNames names = outtest::names_of(param);
  std::vector<SubvolumeFiles> files;
  for (int v = 1; v <= nvolumes; ++v) {
    files.push_back({qtest::read_bytes(coord_file_name(names, v, nvolumes)),
                     qtest::read_bytes(connect_file_name(names, v, nvolumes)),
                     qtest::read_bytes(value_file_name(names, 1, v, nvolumes))});
  }
  return files;
}

void append(Bytes& out, const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); }

void append_word(Bytes& out, int32_t word) {
  const auto* p = reinterpret_cast<const unsigned char*>(&word);
  out.insert(out.end(), p, p + 4);
}

// The files of the case's file_type hold `ref`, what file_type 0 writes for
// every sub-volume, and nothing else is left in out_dir.
void expect_files_hold(const LayoutCase& c, const std::vector<SubvolumeFiles>& ref) {
  const FilterParam& param = c.param;
  const OutputNames out = outtest::names_of(param);
  const std::string dir = param.out_dir + "/";
  std::vector<std::string> names = {"case.pfi.part"};
  if (param.file_type == 0) {
    for (int v = 1; v <= 3; ++v) {
      for (const std::string& path : {coord_file_name(out, v, 3), connect_file_name(out, v, 3),
                                      value_file_name(out, 1, v, 3), kvsml_file_name(out, 1, v, 3)}) {
        names.push_back(std::filesystem::path(path).filename());
      }
    }
  } else if (param.file_type == 1) {
    for (int f = 0; f < param.out_num; ++f) {
      SCOPED_TRACE(f);
      Bytes merged;
      append_word(merged, c.st.partition.m_vol_first[f]);
      append_word(merged, c.st.partition.m_vol_last[f]);
      const int32_t first = c.st.partition.m_vol_first[f], last = c.st.partition.m_vol_last[f];
      for (int32_t j = first; j <= last; ++j) {
        append(merged, ref[j].connect);
        append(merged, ref[j].coord);
      }
      for (int32_t j = first; j <= last; ++j) append(merged, ref[j].value);
      EXPECT_EQ(qtest::read_bytes(merged_file_name(out, f + 1)), merged);
      names.push_back(std::filesystem::path(merged_file_name(out, f + 1)).filename());
    }
  } else {
    Bytes coord, connect, value;
    for (const SubvolumeFiles& sv : ref) {
      append(coord, sv.coord);
      append(connect, sv.connect);
      append(value, sv.value);
    }
    EXPECT_EQ(qtest::read_bytes(dir + "case_coord.dat"), coord);
    EXPECT_EQ(qtest::read_bytes(dir + "case_connect.dat"), connect);
    EXPECT_EQ(qtest::read_bytes(dir + "case_00001_value.dat"), value);
    names.insert(names.end(), {"case_00001_value.dat", "case_connect.dat", "case_coord.dat"});
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(files_in(param.out_dir), names);
}

// The index words of a run, its file_type word set to that of file_type 0.
std::vector<int32_t> index_words(const FilterParam& param) {
  std::vector<int32_t> words = qtest::read_i32s(pfi_partial_file_name(outtest::names_of(param)));
  if (words.size() > 3) words[3] = 0;
  return words;
}

TEST(OutputLayouts, MergedFilesHoldWhatFileType0WritesPerSubVolume) {
  qtest::LogCapture log;
  qtest::TempDir per_subvolume_dir;
  LayoutCase per_subvolume(per_subvolume_dir.path(), 0);
  EXPECT_FALSE(convert_pass(per_subvolume, nullptr));
  const std::vector<SubvolumeFiles> ref = per_subvolume_files(per_subvolume.param, 3);
  // Sub-volume 1: nodes 1, 2, 4, 5, 7, 8, 10, 11; kind 0 of them, then kind 1.
  EXPECT_EQ(qtest::read_f32s(value_file_name(outtest::names_of(per_subvolume.param), 1, 2, 3)),
            (std::vector<float>{100, 200, 400, 500, 700, 800, 1000, 1100, 101, 201, 401, 501, 701, 801, 1001, 1101}));
  expect_files_hold(per_subvolume, ref);
  for (int file_type : {1, 2}) {
    SCOPED_TRACE(file_type);
    qtest::TempDir dir;
    LayoutCase c(dir.path(), file_type);
    EXPECT_FALSE(convert_pass(c, nullptr));
    expect_files_hold(c, ref);
    EXPECT_EQ(index_words(c.param), index_words(per_subvolume.param));
  }
  EXPECT_EQ(log.errors(), "");
}

// Connections of a sub-volume's second block, numbered after its first
// block's `nnode` nodes.
Bytes after_nodes(const Bytes& connect, int32_t nnode) {
  Bytes out;
  for (size_t at = 0; at + 4 <= connect.size(); at += 4) {
    int32_t w;
    std::memcpy(&w, connect.data() + at, 4);
    append_word(out, w + nnode);
  }
  return out;
}

TEST(OutputLayouts, JoinedBlocksWriteTheirFilesAndOneIndexAtTheLastBlock) {
  qtest::LogCapture log;
  // The same two hexahedra as both blocks, one sub-volume after the other.
  const auto convert_blocks = [](LayoutCase& c) {
    JoinedBlocks joined;
    EXPECT_TRUE(joined.start(3, 1, 2));
    c.st.run.m_nblocks = 2;
    c.st.run.m_volume_node_offset.assign(3, 0);
    c.st.run.m_block_no = 0;
    EXPECT_TRUE(convert_pass(c, &joined));
    EXPECT_FALSE(qtest::file_exists(pfi_partial_file_name(outtest::names_of(c.param))));
    c.st.run.m_block_no = 1;
    EXPECT_FALSE(convert_pass(c, &joined));
    joined.finish(c.st, c.param, false);
  };
  qtest::TempDir one_block_dir, joined_dir;
  LayoutCase one_block(one_block_dir.path(), 0), per_subvolume(joined_dir.path(), 0);
  EXPECT_FALSE(convert_pass(one_block, nullptr));
  convert_blocks(per_subvolume);
  // Every sub-volume holds block 0's nodes, then block 1's; its values kind
  // after kind over the nodes of both.
  const std::vector<SubvolumeFiles> one = per_subvolume_files(one_block.param, 3);
  const std::vector<SubvolumeFiles> ref = per_subvolume_files(per_subvolume.param, 3);
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    const int32_t nnode = one_block.st.partition.m_nodes_per_subvolume[j];
    Bytes coord = one[j].coord, connect = one[j].connect, value;
    append(coord, one[j].coord);
    append(connect, after_nodes(one[j].connect, nnode));
    const auto plane = static_cast<std::ptrdiff_t>(one[j].value.size() / 2);
    for (int k = 0; k < 2; ++k) {
      const auto kind = one[j].value.begin() + k * plane;
      for (int block = 0; block < 2; ++block) value.insert(value.end(), kind, kind + plane);
    }
    EXPECT_EQ(ref[j].coord, coord);
    EXPECT_EQ(ref[j].connect, connect);
    EXPECT_EQ(ref[j].value, value);
  }
  expect_files_hold(per_subvolume, ref);
  const std::vector<int32_t> words = index_words(per_subvolume.param);
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(words[0], 24);  // the nodes of both blocks
  EXPECT_EQ(words[1], 4);   // and their elements
  for (int file_type : {1, 2}) {
    SCOPED_TRACE(file_type);
    qtest::TempDir dir;
    LayoutCase c(dir.path(), file_type);
    convert_blocks(c);
    expect_files_hold(c, ref);
    EXPECT_EQ(index_words(c.param), words);
  }
  EXPECT_EQ(log.errors(), "");
}

}  // namespace
