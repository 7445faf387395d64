#pragma once
// The parameter record of a run: filled once from the parameter file and read
// by every operation. Strings hold at most 511 characters, as the file lines do.
#include <cstdint>
#include <string>

struct FilterParam {
  std::string in_dir = ".";
  std::string in_prefix;
  std::string in_suffix;
  std::string out_dir = ".";
  std::string out_prefix;
  std::string out_suffix;
  std::string field_file;
  std::string geom_file;
  std::string format = "%05d";
  std::string ucd_inp;
  // One UCD file of any form without a step number, read as step start_step.
  std::string in_file;
  std::string tmp_dir;
  int32_t start_step = 0;
  int32_t end_step = 0;
  int32_t n_layer = 0;
  int32_t elem_ave = 0;
  int32_t component = -1;
  int32_t out_num = 0;
  int8_t file_type = 0;
  int32_t nstep = 1;

  int8_t avsucd = 0;
  int8_t struct_grid = 0;
  int8_t n_layer_given = 0;
  int8_t nodesearch = 0;
  int8_t headfoot = 0;
  int8_t mult_element_type = 0;
  int8_t temp_delete = 1;
  // The division among the ranks of a run (ranks/shares.h); a run of one
  // rank keeps the defaults whatever the file says.
  int32_t mpi_volume_div = -1;
  int32_t mpi_step_div = -1;
  int8_t mpi_div = 2;
  int32_t blocksize = 1024000;
  int32_t input_format = 0;
  std::string plot3d_config_file;
};

// Input formats selected by the parameter keys.
enum InputFormat : int32_t {
  kInputUcdOrField = 0,
  kInputStlAscii = 2,
  kInputStlBinary = 3,
  kInputPlot3d = 4,
  kInputVtk = 5,
};
