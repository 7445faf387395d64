#pragma once
// How the sub-volumes of a pass go into files. One layout is chosen per pass
// (choose_output_layout), by file_type and by whether the pass is one of
// several joined grid blocks; the driver writes the geometry, the index and
// every step through it and finishes with it. Each layout keeps its loop over
// the sub-volumes or files in one place, with its scratch arrays and the
// files it keeps open between the steps as its own members.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "config/filter_param.h"
#include "output/data_files.h"
#include "output/layouts/writers.h"
#include "state/conversion_state.h"

// Sub-volumes [first, end) of a pass, cut to the sub-volumes it has: all of
// them by default.
struct SubvolumeRange {
  int32_t first = 0;
  int32_t end = INT32_MAX;
  SubvolumeRange within(int32_t nvolumes) const {
    const int32_t last = std::min(end, nvolumes);
    return {std::min(first, last), last};
  }
};

// What one rank writes of a pass that several ranks share (ranks/shares.h):
// the geometry of some sub-volumes, the values of others in the steps the
// driver gives it. Where several ranks write into one file, the first rank
// creates it (create_shared_files) before any rank writes, and every rank
// writes its parts at the offsets the sub-volume counts give them, so that
// the file is the one a rank alone writes. A rank alone writes everything.
struct RankShare {
  SubvolumeRange geometry, values;
  bool shared_geometry = false;  // other ranks write geometry files too
  bool shared_steps = false;     // and the values of the same steps
  bool writes_index = true;
  int32_t volume_groups = 1;  // the ranks that share a step, for the log
};

// The sub-volumes of a pass as the gathering left them: the state, the
// parameters, where each sub-volume's node and element slices start, and
// what this rank writes of them.
struct PassSubvolumes {
  ConversionState& st;
  const FilterParam& param;
  const std::vector<int32_t>& node_offsets;
  const std::vector<int32_t>& elem_offsets;
  RankShare share = {};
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

  // Shared runs, by the first rank before any rank writes: the files that
  // several ranks write into, created at their final size.
  virtual bool create_shared_files() { return true; }
  // The geometry of every sub-volume (of the rank's share); the writers'
  // arrays are given back after it.
  bool write_geometry();
  // The index's geometry part, once the geometry is written (by the rank
  // that writes the index).
  bool write_index();
  // The values of step `step` of every sub-volume (of the rank's share).
  virtual bool write_step(int step) = 0;
  // After the last step: the files kept open are closed, then the value
  // ranges go into the index.
  bool close_steps();
  bool append_value_ranges();
  bool finish_steps() { return close_steps() && append_value_ranges(); }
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
  // The sub-volumes whose geometry, and whose step values, this rank writes.
  SubvolumeRange geometry_share() const { return pass_.share.geometry.within(pass_.st.partition.m_nvolumes); }
  SubvolumeRange values_share() const { return pass_.share.values.within(pass_.st.partition.m_nvolumes); }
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
