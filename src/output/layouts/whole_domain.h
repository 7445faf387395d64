#pragma once
// file_type 2: one set of files for the whole domain.
#include "output/layouts/interface.h"

// One coordinate and one connection file of every sub-volume in order, then
// a value file of every step. Blocks of sub-volumes are built side by side
// by the whole team and placed in the files in order (layouts/placement.h);
// ranks that share a pass place their blocks into the files the first rank
// created (those of every step when they share the steps' values too).
class WholeDomainLayout final : public OutputLayout {
 public:
  WholeDomainLayout(const PassSubvolumes& pass, PassIndex& index) : OutputLayout(pass, index) {}

  bool create_shared_files() override;
  bool write_step(int step) override;

 protected:
  bool write_geometry_files() override;
};
