/*
 * Holds the steps common to the output layouts and picks the layout for a pass from its file_type.
 * The public calls wrap hooks that a layout supplies for its own files, while the index goes
 * through a PassIndex, either the pass's own or the joined blocks.
 */
#include "output/layouts/interface.h"

#include "log/message.h"
#include "output/data_files.h"
#include "output/layouts/joined_blocks.h"
#include "output/layouts/merged_files.h"
#include "output/layouts/per_subvolume.h"
#include "output/layouts/whole_domain.h"
#include "output/pfi.h"

bool OutputLayout::fail(const char* message) {
  filter_log(kErrorFile, "%s", message);
  return false;
}

bool OutputLayout::fail_unless_logged(const char* message) {
  // An empty message means the reason is already in the log; the result is false either way.
  return message[0] == '\0' ? false : fail(message);
}

bool OutputLayout::write_geometry() {
  const bool ok = write_geometry_files();
  // The writers are released even when the geometry failed, so the result is kept first.
  writers_.release();
  return ok;
}

bool OutputLayout::write_index() {
  // A share that does not write the index succeeds without logging.
  if (!pass_.share.writes_index) return true;
  filter_log(kLogFile, "|||| output pfi file start.\n");
  if (index_.write_geometry_part(pass_) != 0) return fail("write_pfi error.\n");
  filter_log(kLogFile, "|||| output pfi file end.\n");
  return true;
}

bool OutputLayout::close_steps() {
  writers_.release();
  return close_step_files();
}

bool OutputLayout::append_value_ranges() {
  // The index is touched only by the share that writes it, but the two lines below are logged by
  // every share that gets past this test.
  if (pass_.share.writes_index && index_.append_value_ranges(pass_) != 0) return fail("write_pfi_value error.\n");
  filter_log(kLogFile, "Fparam.file_type %d\n", pass_.param.file_type);
  filter_log(kLogFile, "mpidiv_v         %d\n", pass_.share.volume_groups);
  return true;
}

bool OutputLayout::append_subvolume_geometry(int32_t j, WriterScratch& scratch, const EntryFlush& flush) {
  // j counts within the pass and indexes the counts and offsets directly; only the leaf number is
  // shifted, so first_leaf() 8 and j 2 give leaf 10.
  ConversionState& st = pass_.st;
  return append_geom(st, first_leaf() + j, st.partition.m_nodes_per_subvolume[j],
                     st.partition.m_elems_per_subvolume[j], pass_.node_offsets[j], pass_.elem_offsets[j], scratch,
                     &flush) == 0;
}

namespace {

// A pass's index of its own.
class OwnIndex final : public PassIndex {
 public:
  int write_geometry_part(const PassSubvolumes& pass) override {
    return write_pfi(pass.st, pass.param, pass.st.mesh.m_min, pass.st.mesh.m_max);
  }
  int append_value_ranges(const PassSubvolumes& pass) override { return write_pfi_value(pass.st, pass.param); }
  bool pending(const ConversionState&) const override { return false; }
};

// Any other file_type writes the index alone.
class IndexOnlyLayout final : public OutputLayout {
 public:
  IndexOnlyLayout(const PassSubvolumes& pass, PassIndex& index) : OutputLayout(pass, index) {}

  bool write_step(int) override { return true; }

 protected:
  bool write_geometry_files() override { return true; }
};

}  // namespace

std::unique_ptr<OutputLayout> choose_output_layout(const PassSubvolumes& pass, JoinedBlocks* joined) {
  // Static because the layout returned goes on using the index after this function ends.
  static OwnIndex own_index;  // holds nothing
  PassIndex& index = joined ? static_cast<PassIndex&>(*joined) : own_index;
  // A single block writes its arrays as any pass does.
  const bool joins_arrays = joined && pass.st.run.m_nblocks > 1;
  switch (pass.param.file_type) {
    case 0:
      // Type 0 takes the joined layout even for a single block, with joins_arrays false. Types 1
      // and 2 do so only for several blocks: with m_nblocks 1 they get their usual layout, yet its
      // index is still the joined one.
      if (joined) return std::make_unique<JoinedPerSubvolumeLayout>(pass, *joined, joins_arrays);
      return std::make_unique<PerSubvolumeLayout>(pass, index);
    case 1:
      if (joins_arrays) return std::make_unique<JoinedMergedLayout>(pass, *joined);
      return std::make_unique<MergedFilesLayout>(pass, index);
    case 2:
      if (joins_arrays) return std::make_unique<JoinedMergedLayout>(pass, *joined);
      return std::make_unique<WholeDomainLayout>(pass, index);
    default:
      return std::make_unique<IndexOnlyLayout>(pass, index);
  }
}

