#pragma once
// Room in out_dir for what a run writes. Once the domain is divided, the
// layout fixes how many files the run creates and, from the gathered counts,
// how many bytes they take at the least; a run that can not fit is refused
// before its first file, rather than filling the disk file after file.
#include <cstdint>
#include <string>

#include "state/conversion_state.h"
#include "config/filter_param.h"

struct OutputNeed {
  int64_t files = 0;  // created in out_dir, the index included
  int64_t bytes = 0;  // a lower bound of their sizes (no block rounding)
};

// The output of the whole run by `file_type`, from the sub-volume counts of
// the gathering (m_nodes_per_subvolume, m_conns_per_subvolume), m_nsteps,
// m_nkinds and out_num:
//   0: 2 geometry files per sub-volume, a descriptor and a value file per
//      step and sub-volume;  1: out_num merged files;
//   2: one coordinate and one connection file, one value file per step;
//   any other value: the index only.
OutputNeed output_need(const ConversionState& st, const FilterParam& param);

// The free inodes and bytes of a folder (statvfs); counts_files is false
// where the file system has no fixed inode count. False when the folder can
// not be examined (errno says why).
struct OutputRoom {
  int64_t files = 0;
  int64_t bytes = 0;
  bool counts_files = true;
};
bool output_room(const std::string& dir, OutputRoom& room);

// Compares the need with the free inodes and bytes of out_dir (statvfs).
// Files of the run's prefix already there are replaced, so they count as
// room. Returns 0, or 255 after a message that gives the numbers (or says
// why out_dir can not be examined: a missing folder is refused here too).
int check_output_space(const ConversionState& st, const FilterParam& param);
