#pragma once
// file_type 1: the sub-volumes in out_num merged files.
#include <cstdint>
#include <memory>
#include <vector>

#include "binio/binary_writer.h"
#include "output/layouts/interface.h"

// Whether the merged files may stay open from their geometry through every
// step: a few below the process's limit of open files.
bool merged_files_fit_open(int32_t files);

// out_num merged files, each the range of its sub-volumes, then each one's
// connections and coordinates, then every step's values of its sub-volumes
// in ascending order. The files are independent and written side by side.
// They stay open from their geometry through the steps where the limit of
// open files allows it, else each step opens them once. Ranks that share a
// pass write their sub-volumes' parts in place, at the offsets the counts
// give them (MergedPlaces), into files the first rank created whole.
class MergedFilesLayout final : public OutputLayout {
 public:
  MergedFilesLayout(const PassSubvolumes& pass, PassIndex& index)
      : OutputLayout(pass, index), shared_(pass.share.shared_geometry || pass.share.shared_steps) {}

  bool create_shared_files() override;
  bool write_step(int step) override;

 protected:
  bool write_geometry_files() override;
  bool close_step_files() override;

 private:
  // Where the parts of the merged files lie, in bytes: every sub-volume's
  // geometry, its values within a step's part of its file; and per file
  // where its steps' parts start and the bytes of one.
  struct MergedPlaces {
    std::vector<int64_t> geometry_at, values_at;
    std::vector<int64_t> steps_at, step_bytes;
  };

  // The files that hold sub-volumes of `range` (every file for a rank alone).
  struct FileSpan {
    int32_t first, end;
  };
  FileSpan files_holding(SubvolumeRange range) const;
  // The sub-volumes of merged file f within `range` (empty when none are).
  SubvolumeRange parts_in(int32_t f, SubvolumeRange range) const;
  bool place_parts();
  BinaryWriter& file_for(int32_t f, BinaryWriter& own);
  bool open_for_geometry(BinaryWriter& file, int32_t f, int32_t first);
  const char* create_whole(int32_t f);
  const char* write_geometry_file(int32_t f);
  const char* append_values(SubvolumeRange parts, BinaryWriter& file);

  const bool shared_;
  MergedPlaces places_;  // in a shared run
  // The files kept open for the steps; empty when they may not all be.
  std::unique_ptr<BinaryWriter[]> open_files_;
};
