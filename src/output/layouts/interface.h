#pragma once
// How the sub-volumes of a pass go into files. One layout is chosen per pass
// (choose_output_layout), by file_type and by whether the pass is one of
// several joined grid blocks; the driver writes the geometry, the index and
// every step through it and finishes with it. Each layout keeps its loop over
// the sub-volumes or files in one place, with its scratch arrays and the
// files it keeps open between the steps as its own members.
#include <cstdint>
#include <memory>
#include <vector>

#include "config/filter_param.h"
#include "output/data_files.h"
#include "output/layouts/writers.h"
#include "state/conversion_state.h"

// The sub-volumes of a pass as the gathering left them: the state, the
// parameters, and where each sub-volume's node and element slices start.
struct PassSubvolumes {
  ConversionState& st;
  const FilterParam& param;
  const std::vector<int32_t>& node_offsets;
  const std::vector<int32_t>& elem_offsets;
};

// The index of a pass's output (output/pfi.h): its geometry part once the
// geometry is written, the value ranges after the last step. A pass writes
// an index of its own; joined grid blocks write one together
// (layouts/joined_blocks.h).
class PassIndex {
 public:
  virtual ~PassIndex() = default;
  // 0, or 255 after the message.
  virtual int write_geometry_part(const PassSubvolumes& pass) = 0;
  virtual int append_value_ranges(const PassSubvolumes& pass) = 0;
  // Whether the index still waits for passes after this one.
  virtual bool pending(const ConversionState& st) const = 0;
};

// Every operation returns false after its message (the failed operation's
// line last).
class OutputLayout {
 public:
  virtual ~OutputLayout() = default;
  OutputLayout(const OutputLayout&) = delete;
  OutputLayout& operator=(const OutputLayout&) = delete;

  // The geometry of every sub-volume; the writers' arrays are given back
  // after it.
  bool write_geometry();
  // The index's geometry part, once the geometry is written.
  bool write_index();
  // The values of step `step` of every sub-volume.
  virtual bool write_step(int step) = 0;
  // After the last step: the files kept open are closed and the value ranges
  // go into the index.
  bool finish_steps();
  // Whether passes after this one complete the index.
  bool index_pending() const { return index_.pending(pass_.st); }

 protected:
  OutputLayout(const PassSubvolumes& pass, PassIndex& index) : pass_(pass), index_(index) {}

  virtual bool write_geometry_files() = 0;
  virtual bool close_step_files() { return true; }

  // Logs the line of the failed operation; false.
  static bool fail(const char* message);
  // The same, unless the failure has logged its own lines (an empty message).
  static bool fail_unless_logged(const char* message);

  // The scratch arrays of the calling writer.
  WriterScratch& own_scratch() { return writers_.own(); }
  // The tree index of sub-volume 0.
  int32_t first_leaf() const { return pass_.st.partition.m_ntree_nodes - pass_.st.partition.m_nvolumes; }
  // Appends the coordinates and connections of sub-volume j to the scratch
  // arrays, the connections handed to `flush` in parts as they are built.
  bool append_subvolume_geometry(int32_t j, WriterScratch& scratch, const EntryFlush& flush);

  const PassSubvolumes pass_;

 private:
  PassIndex& index_;
  WriterTeam writers_;
};

// The layout of the pass by file_type; `joined` holds the blocks when the
// pass converts one of joined grid blocks, null otherwise.
class JoinedBlocks;
std::unique_ptr<OutputLayout> choose_output_layout(const PassSubvolumes& pass, JoinedBlocks* joined);
