#pragma once
// file_type 0: the files of every sub-volume.
#include <cstdint>

#include "output/layouts/interface.h"

// A coordinate and a connection file of every sub-volume, then a descriptor
// and a value file of every step and sub-volume. The files are written by a
// few threads at once; the log and the result are those of the ascending
// loop stopping at the first sub-volume that failed. Ranks that share a pass
// write the files of their own sub-volumes: no file has two writers.
class PerSubvolumeLayout : public OutputLayout {
 public:
  PerSubvolumeLayout(const PassSubvolumes& pass, PassIndex& index) : OutputLayout(pass, index) {}

  bool write_step(int step) override;

 protected:
  bool write_geometry_files() override;
  // The descriptor and the value file of sub-volume j (0-based) for `step`.
  // 0, or 255 after the message.
  virtual int write_descriptor(int step, int32_t j);
  virtual int write_values(int step, int32_t j);

 private:
  void log_step_subvolumes(int32_t first, int32_t last) const;
};
