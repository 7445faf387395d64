#pragma once
// Output of a run that converts several grid blocks one after another into
// one set of sub-volume outputs (m_block_no of m_nblocks). Geometry files
// of file_type 0 are appended block after block (write_geom_files). What
// can only be written once every block is known waits for the last block:
// the descriptors (with the node and cell counts of all blocks), the index
// (counts and boxes of all blocks, value ranges over all blocks) and the
// value arrays, whose planes run over the joined node list. The values are
// gathered block by block in one temporary file per step and sub-volume
// ("<value file base>_value.tmp": per block its node count, then one plane
// per kind), joined kind after kind into the value array at the last block
// and removed. The merged files of file_type
// 1 and 2 hold for every sub-volume exactly what file_type 0 writes for it:
// their geometry is gathered in temporary copies of the file_type 0 files
// ("..._coord.dat.tmp", "..._connect.dat.tmp") and assembled at the last block.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/filter_param.h"
#include "output/layouts/interface.h"
#include "output/layouts/per_subvolume.h"
#include "state/conversion_state.h"

// The totals of the blocks so far, for the writers that write at the last
// block: an object for the whole run, started before the first block, given
// to the pass of every block (choose_output_layout) and finished after the
// last one, or the one that failed. It writes the one index of all blocks.
class JoinedBlocks final : public PassIndex {
 public:
  // Sizes the totals kept across the blocks; before the first block.
  // False after "can not allocate memory(...)".
  bool start(int32_t nvolumes, int32_t nsteps, int32_t nkinds);

  // Releases the totals. After a failed run also removes the temporary files
  // it left (those of the sub-volumes that m_volume_node_offset shows nodes
  // for).
  void finish(const ConversionState& st, const FilterParam& param, bool failed);

  // The descriptor of sub-volume `volume` (1-based) for `step`, written at the
  // last block with the counts of all blocks. 0 or 255.
  int write_kvsml_xmls_multi(const ConversionState& st, const FilterParam& param, int step, int volume, int nvolumes,
                             int32_t ncells, int32_t nnodes);

  // file_type 0 with several blocks: adds this block's values to the kind
  // files and, at the last block, joins them into the value file. 0 or 255.
  int write_kvsml_value_multi(const ConversionState& st, const FilterParam& param, int step, int volume, int nvolumes,
                              int32_t nnode, int32_t node_offset) const;

  // The index, written at the last block with the counts, boxes and value
  // ranges of all blocks (nothing before it). 0 or 255.
  int write_pfi_multi(const ConversionState& st, const FilterParam& param, const float min[3], const float max[3]);
  int write_pfi_value_multi(const ConversionState& st, const FilterParam& param);

  // file_type 1 and 2 with several blocks: the geometry of every sub-volume
  // (nodes and elements at the given slice offsets), and the values of one
  // step. 0 or 255 after the message.
  int write_merged_geometry_multi(ConversionState& st, const FilterParam& param,
                                  const std::vector<int32_t>& node_offsets,
                                  const std::vector<int32_t>& elem_offsets) const;
  int write_merged_step_multi(const ConversionState& st, const FilterParam& param, int step,
                              const std::vector<int32_t>& node_offsets) const;

  int write_geometry_part(const PassSubvolumes& pass) override;
  int append_value_ranges(const PassSubvolumes& pass) override;
  // Until the last block.
  bool pending(const ConversionState& st) const override;

 private:
  // What the blocks so far gave.
  struct Totals {
    int32_t nvolumes = 0, nsteps = 0, nkinds = 0;
    std::vector<int32_t> descriptor_nodes, descriptor_cells;
    int64_t nodes = 0, elements = 0;
    float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
    std::vector<int32_t> subvolume_nodes, subvolume_elems;
    std::vector<std::array<float, 6>> boxes;  // min xyz, max xyz
    std::vector<float> value_min, value_max;
  };

  bool sized_for(const ConversionState& st, const std::string& context) const;
  void accumulate_index(const ConversionState& st, const float min[3], const float max[3]);

  Totals totals_;
};

std::string value_temp_name(const OutputNames& names, int step, int volume, int nvolumes);

// file_type 0 of joined blocks: the descriptors carry the counts of all
// blocks and are written at the last one; with several blocks the values of
// every sub-volume are joined over them too (its geometry files grow block
// by block by themselves: write_geom_files).
class JoinedPerSubvolumeLayout final : public PerSubvolumeLayout {
 public:
  JoinedPerSubvolumeLayout(const PassSubvolumes& pass, JoinedBlocks& blocks, bool joins_values)
      : PerSubvolumeLayout(pass, blocks), blocks_(blocks), joins_values_(joins_values) {}

 protected:
  int write_descriptor(int step, int32_t j) override;
  int write_values(int step, int32_t j) override;

 private:
  JoinedBlocks& blocks_;
  bool joins_values_;
};

// file_type 1 and 2 of several blocks: every block's geometry and values go
// to temporary files, and the merged files are assembled at the last block.
class JoinedMergedLayout final : public OutputLayout {
 public:
  JoinedMergedLayout(const PassSubvolumes& pass, JoinedBlocks& blocks) : OutputLayout(pass, blocks), blocks_(blocks) {}

  bool write_step(int step) override;

 protected:
  bool write_geometry_files() override;

 private:
  JoinedBlocks& blocks_;
};
