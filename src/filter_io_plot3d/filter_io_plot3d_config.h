#pragma once
// The PLOT3D configuration: where the grid file (coordinate section), the
// per-step solution files and the per-step function files are, and how each
// is encoded. Lines are "<section>_<key>=<value>"; '#' in column 1 starts a
// comment; unknown sections, keys and malformed lines are passed over.
#include <cstdint>
#include <string>

#include "state/filter_param.h"

struct Plot3dSection {
  std::string file_prefix;  // relative to in_dir
  std::string file_suffix;  // without the dot
  int32_t mode_iblanks = 0;
  int32_t read_mode = 0;          // 0 text, 1 binary
  int32_t mode_precision = 3;     // 2 single (4 bytes), 3 double (8 bytes)
  int32_t mode_usebytecount = 1;  // binary records framed by length markers
  int32_t mode_endian = 0;        // 1 big-endian
  int32_t num_vars = 0;
  int32_t mode_useblockcount = 1;
  int32_t file_given = 0;         // the section's files are read only when set

  int real_bytes() const { return mode_precision == 2 ? 4 : 8; }
};

struct Plot3dConfig {
  Plot3dSection coordinate;
  Plot3dSection solution;
  Plot3dSection function;
  std::string field_type = "irregular";
};

// The configuration of the given text, from the defaults on.
Plot3dConfig parse_plot3d_config(const std::string& text);

// Reads in_dir/plot3d_config_file into `config` with its log lines.
// Returns 0, or 255 after the abort line.
int read_plot3d_config(const FilterParam& param, Plot3dConfig& config);

// The abort line of the PLOT3D input, " ##!! Error: <text>. !!## | Aborting
// at line <line> in <source>."; returns 255 for the caller to pass on.
int plot3d_abort(const char* text, int line, const char* source);
