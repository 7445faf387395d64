#pragma once
// Writers of small PLOT3D files in every layout the reader takes: binary
// records with or without length markers, either byte order, 4- or 8-byte
// reals, or the same numbers as text; and the configuration lines that
// describe them.
#include <cstdint>
#include <string>
#include <vector>

#include "inputs/plot3d/config.h"

namespace p3test {

struct Layout {
  bool text = false;
  bool big_endian = false;
  bool markers = true;
  bool doubles = true;
  bool block_count = true;
};

// One file built record by record.
class RecordFile {
 public:
  explicit RecordFile(Layout layout) : layout_(layout) {}
  RecordFile& ints(const std::vector<int32_t>& v);
  RecordFile& reals(const std::vector<double>& v);
  // Closes the current record (its markers state `stated` bytes when >= 0).
  RecordFile& end(int64_t stated = -1, int64_t trailing = -1);
  const std::string& bytes() const { return out_; }
  void save(const std::string& path) const;

 private:
  void word(uint64_t w, int nbytes);
  Layout layout_;
  std::string record_;
  std::string out_;
};

struct Block {
  int32_t i, j, k;
  int64_t npts() const { return int64_t{i} * j * k; }
};

// Coordinates of node n of block b: x = n + 10 b, y = 2n, z = -n (so every
// value is exact in single precision for small blocks).
std::vector<double> grid_axis(const Block& blk, int b, int axis);
// Value v (0-based) of node n of block b at step `step`: 1000 step + 100 b + 10 v + n / 1000.
double step_value(int step, int b, int v, int64_t n);

std::string grid_file(const Layout& l, const std::vector<Block>& blocks, bool iblanks = false);
std::string solution_file(const Layout& l, const std::vector<Block>& blocks, int step);
std::string function_file(const Layout& l, const std::vector<Block>& blocks, int step, int nvars);

// The configuration of `text`, which the test means to be good (a refusal
// fails the test).
Plot3dConfig parsed_config(const std::string& text);

// The configuration lines of one section ("coordinate", "solution", "function").
std::string config_lines(const std::string& section, const Layout& l, const std::string& prefix,
                         const std::string& suffix, bool iblanks = false);

}  // namespace p3test
