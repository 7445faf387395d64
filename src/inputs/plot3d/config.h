#pragma once
// The PLOT3D configuration: where the grid file (coordinate section), the
// per-step solution files and the per-step function files are, and how each
// is encoded. Lines are "<section>_<key>=<value>"; '#' in column 1 starts a
// comment; unknown sections, keys and malformed lines are passed over. The
// file is text: a zero byte in it is refused.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/filter_param.h"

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

// The configuration of the given text, from the defaults on. False, with
// the line and what is wrong with it in `why`, for a flag (mode_iblanks,
// mode_usebytecount, mode_useblockcount) other than 0 or 1.
bool parse_plot3d_config(std::string_view text, Plot3dConfig& config, std::string& why);

// plot3d_config_file, in in_dir unless absolute.
std::string plot3d_config_path(const FilterParam& param);

// Reads the configuration file into `config` with its log lines. Returns 0,
// or 255 after a line saying what is wrong (a file of zero bytes, a bad flag)
// and the abort line.
int read_plot3d_config(const FilterParam& param, Plot3dConfig& config);

// The abort line of the PLOT3D input, " ##!! Error: <text>. !!## | Aborting
// at line <line> in <source>."; returns 255 for the caller to pass on.
int plot3d_abort(const char* text, int line, const char* source);
