#pragma once
// file_type 1: the sub-volumes in out_num merged files.
#include <cstdint>
#include <memory>

#include "binio/binary_writer.h"
#include "output/layouts/interface.h"

// Whether the merged files may stay open from their geometry through every
// step: a few below the process's limit of open files.
bool merged_files_fit_open(int32_t files);

// out_num merged files, each the range of its sub-volumes, then each one's
// connections and coordinates, then every step's values of its sub-volumes
// in ascending order. The files are independent and written side by side.
// They stay open from their geometry through the steps where the limit of
// open files allows it, else each step opens them once.
class MergedFilesLayout final : public OutputLayout {
 public:
  MergedFilesLayout(const PassSubvolumes& pass, PassIndex& index) : OutputLayout(pass, index) {}

  bool write_step(int step) override;

 protected:
  bool write_geometry_files() override;
  bool close_step_files() override;

 private:
  const char* write_geometry_file(int32_t f);
  const char* append_values(int32_t f, BinaryWriter& file);

  // The files kept open for the steps; empty when they may not all be.
  std::unique_ptr<BinaryWriter[]> open_files_;
};
