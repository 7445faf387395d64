#pragma once
// Binary arrays of one sub-volume: coordinates (float32 x, y, z per local
// node), connections (uint32 0-based local node numbers, element after
// element) and values (float32, laid out by `component`). The node slice is
// m_subvolume_nodes[node_offset .. node_offset+nnode), the element slice
// m_subvolume_elems[elem_offset .. elem_offset+nelem). Local node numbers are
// positions in the ascending node slice, looked up in a table of the writer's
// own, so that sub-volumes may be written side by side. Every operation
// checks the references it follows and fails with a message rather than read
// outside an array.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "binio/binary_writer.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "output/names.h"
#include "core/fresh_array.h"

// Local numbers of one sub-volume's nodes by global node, for one writer.
// Nodes that lie close together in the mesh's numbering (a structured
// sub-volume's few layers, a whole mesh) are entered directly over the
// window of their lowest to highest node; that table is never cleared: a
// lookup holds only where the slice itself names the node at the number
// found, so the numbers left by earlier sub-volumes never match. Nodes
// spread thinly over the mesh (every element with nodes of its own, as in
// surfaces of facets) go into an open-addressing table of a few slots per
// node instead, so that writers side by side do not each hold a table of
// the whole mesh.
class LocalNodeTable {
 public:
  // Enters the nodes of the ascending `slice`; false after the allocation
  // message when the table can not be had.
  bool enter(const int32_t* slice, int32_t nnode, int32_t mesh_nodes);
  // The 0-based local number of global node g, or -1.
  int64_t find(int64_t g) const {
    if (bits_ == 0) {
      const int64_t at = g - base_;
      if (at < 0 || at >= window_) return -1;
      return holds(local_[static_cast<size_t>(at)], g);
    }
    for (uint64_t s = slot_of(g);; s = (s + 1) & mask_) {
      const int32_t t = local_[s];
      if (t < 0) return -1;
      if (slice_[t] == g) return t;
    }
  }

 private:
  int64_t holds(int32_t t, int64_t g) const { return t >= 0 && t < nnode_ && slice_[t] == g ? t : -1; }
  uint64_t slot_of(int64_t g) const {
    return (static_cast<uint64_t>(g) * 0x9E3779B97F4A7C15ull) >> (64 - bits_);
  }
  bool enter_direct(int64_t lo, int64_t size);
  bool enter_hashed(int32_t mesh_nodes);

  std::vector<int32_t> local_;
  int64_t base_ = 0;    // direct: the window [base_, base_ + window_)
  int64_t window_ = 0;
  int bits_ = 0;        // hashed: 2^bits_ slots; 0 for the direct table
  uint64_t mask_ = 0;
  const int32_t* slice_ = nullptr;
  int32_t nnode_ = 0;
};

// What one writer reuses from sub-volume to sub-volume: its node table and
// the arrays of the geometry or values being built.
struct WriterScratch {
  LocalNodeTable table;
  ScratchArray<float> coords;
  ScratchArray<int32_t> entries;
  ScratchArray<float> values;
};

// file_type 0: the coordinate and connection files of one sub-volume
// (`volume` 1-based). A sub-volume without nodes gets two empty files.
// Returns 0, or 255 after its message.
// `scratch` is the writer's own (a fresh one when none is given).
int write_geom(ConversionState& st, const FilterParam& param, int volume, int nvolumes,
               int32_t leaf, int32_t nelem, int32_t nnode, int32_t node_offset,
               int32_t elem_offset, WriterScratch* scratch = nullptr);

// write_geom into the files given. In a run of several grid blocks
// (m_volume_node_offset sized, one entry per sub-volume) blocks after the
// first append, their connections numbered after the nodes the earlier
// blocks wrote for the sub-volume, and the sub-volume's entry grows by nnode.
int write_geom_files(ConversionState& st, const std::string& coord_path,
                     const std::string& connect_path, int volume, int32_t nelem, int32_t nnode,
                     int32_t node_offset, int32_t elem_offset, WriterScratch* scratch = nullptr);

// file_type 1 and 2: fills m_subvolume_coord (3 * nnode floats) and
// m_subvolume_connect (the sub-volume's connection entries), sizing both to
// exactly what they hold. Returns 0, or 255 after its message.
int set_geom(ConversionState& st, int32_t leaf, int32_t nnode,
             int32_t nelem, int32_t node_offset, int32_t elem_offset);

// Takes the connection entries built so far and may write and empty them;
// false when they could not be taken (each flush says where the reason is).
using EntryFlush = std::function<bool(ScratchArray<int32_t>&)>;

// A flush that writes the entries to `file` in sequence and empties them;
// false when the write failed (file.error() says why, nothing is logged).
EntryFlush write_entries_to(BinaryWriter& file);

// The arrays set_geom fills, appended to scratch.coords and scratch.entries
// instead, so that a writer can collect several sub-volumes. With a flush,
// the connections go to it in parts of about 4 MiB as they are built (the
// coordinates are complete before the first part). 0 or 255.
int append_geom(ConversionState& st, int32_t leaf, int32_t nnode,
                int32_t nelem, int32_t node_offset, int32_t elem_offset, WriterScratch& scratch,
                const EntryFlush* flush = nullptr);

// file_type 0: the value file of one sub-volume and step (empty without nodes).
int write_kvsml_value(const ConversionState& st, const FilterParam& param, int step, int volume,
                      int nvolumes, int32_t nnode, int32_t node_offset,
                      WriterScratch* scratch = nullptr);

// file_type 2: fills m_subvolume_values (sized to nnode * m_nkinds floats),
// plane k holding kind k of every local node. Planes of kinds outside the
// selected component hold 0. Returns 0, or 255 after its message.
int set_value(ConversionState& st, const FilterParam& param, int32_t nnode, int32_t node_offset);

// The array set_value fills, appended to `out`. 0 or 255.
int append_value(const ConversionState& st, const FilterParam& param, int32_t nnode,
                 int32_t node_offset, ScratchArray<float>& out);

// file_type 1: appends one sub-volume's value array to merged file file_index+1.
int write_value_per_vol(const ConversionState& st, const FilterParam& param, int file_index,
                        int32_t nnode, int32_t node_offset);

// One sub-volume's value array, laid out by `component`, to an open file, in
// one write (built in `scratch` when one is given). Logs its own failures
// (naming the file) and returns false then.
bool write_node_values(const ConversionState& st, BinaryWriter& file, int32_t component,
                       int32_t nnode, int32_t node_offset, WriterScratch* scratch = nullptr);

// Kind `kind` of the sub-volume's nodes (nnode floats) to an open file.
// Logs its own failures and returns false then.
bool write_kind_values(const ConversionState& st, BinaryWriter& file, int32_t nnode, int32_t node_offset,
                       int32_t kind);

// The kinds `component` selects (all for a negative one or one past the
// components); empty, or the reason they can not be had.
std::string selected_kinds(const ConversionState& st, int32_t component, int32_t& first, int32_t& last);

// Names of the arrays as a descriptor refers to them (no directory).
std::string geom_base_name(const std::string& prefix, int volume, int nvolumes);
std::string value_base_name(const std::string& prefix, int step, int volume, int nvolumes);

// Output file names in out_dir.
std::string coord_file_name(const OutputNames& names, int volume, int nvolumes);
std::string connect_file_name(const OutputNames& names, int volume, int nvolumes);
std::string value_file_name(const OutputNames& names, int step, int volume, int nvolumes);
std::string merged_file_name(const OutputNames& names, int file_number);
// file_type 2: the arrays of the whole domain.
std::string domain_coord_file_name(const OutputNames& names);
std::string domain_connect_file_name(const OutputNames& names);
std::string domain_value_file_name(const OutputNames& names, int step);
