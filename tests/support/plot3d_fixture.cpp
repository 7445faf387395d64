/*
 * Builds PLOT3D files as byte strings: numbers collect in record_ until end() frames them and
 * moves them to out_. The Layout given at construction decides the encoding, so the grid, solution
 * and function writers make the same calls for text and binary. Each of them writes the dimensions
 * first, then the blocks in order. The values come from formulas over step, block, variable and
 * node, so a test can compute what any position must hold. Numbers added after the last end()
 * appear in neither bytes() nor save().
 */
#include "support/plot3d_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace p3test {

void RecordFile::word(uint64_t w, int nbytes) {
  for (int b = 0; b < nbytes; ++b) {
    // For 0x01020304 in 4 bytes, big-endian order shifts by 24, 16, 8, 0 and gives 01 02 03 04;
    // little-endian order gives the reverse.
    const int shift = 8 * (layout_.big_endian ? nbytes - 1 - b : b);
    record_.push_back(static_cast<char>((w >> shift) & 0xFF));
  }
}

RecordFile& RecordFile::ints(const std::vector<int32_t>& v) {
  for (int32_t x : v) {
    if (layout_.text) {
      record_ += std::to_string(x) + " ";
    } else {
      word(static_cast<uint32_t>(x), 4);
    }
  }
  return *this;
}

RecordFile& RecordFile::reals(const std::vector<double>& v) {
  for (double x : v) {
    if (layout_.text) {
      std::ostringstream s;
      // 17 significant digits let any finite double be read back exactly.
      s.precision(17);
      s << x << ' ';
      record_ += s.str();
    } else if (layout_.doubles) {
      uint64_t w;
      std::memcpy(&w, &x, 8);
      word(w, 8);
    } else {
      const float f = static_cast<float>(x);
      uint32_t w;
      std::memcpy(&w, &f, 4);
      word(w, 4);
    }
  }
  return *this;
}

// Without arguments both markers hold the true payload length. For a 24-byte payload, end(100)
// puts 100 in both markers and end(-1, 8) puts 24 before and 8 after; the payload itself is
// unchanged. Text layouts ignore both arguments.
RecordFile& RecordFile::end(int64_t stated, int64_t trailing) {
  if (layout_.text) {
    out_ += record_ + "\n";
  } else {
    std::string payload;
    // word() appends to record_, so the payload is moved out first and record_ serves as scratch
    // space for the markers.
    payload.swap(record_);
    if (layout_.markers) {
      word(static_cast<uint32_t>(stated >= 0 ? stated : static_cast<int64_t>(payload.size())), 4);
      out_ += record_;
      // Without this the trailing marker would be preceded by a second copy of the leading one.
      record_.clear();
    }
    out_ += payload;
    if (layout_.markers) {
      word(static_cast<uint32_t>(trailing >= 0 ? trailing : stated >= 0 ? stated : static_cast<int64_t>(payload.size())), 4);
      out_ += record_;
    }
  }
  record_.clear();
  return *this;
}

void RecordFile::save(const std::string& path) const {
  std::ofstream(path, std::ios::binary) << out_;
}

std::vector<double> grid_axis(const Block& blk, int b, int axis) {
  std::vector<double> v(static_cast<size_t>(blk.npts()));
  for (size_t n = 0; n < v.size(); ++n) {
    const double d = static_cast<double>(n);
    v[n] = axis == 0 ? d + 10.0 * b : axis == 1 ? 2.0 * d : -d;
  }
  return v;
}

// For example, step 2, block 1, variable 3, node 4 gives 2130.004. Values stay distinct while b
// and v are below 10 and n is below 10000.
double step_value(int step, int b, int v, int64_t n) { return 1000.0 * step + 100.0 * b + 10.0 * v + n / 1000.0; }

namespace {
// The block count gets a record of its own, while the dimensions of all blocks share one. With
// nvars above 0 the count follows each block's dimensions, so two blocks make a record of eight
// integers.
void dims(RecordFile& f, const Layout& l, const std::vector<Block>& blocks, int nvars) {
  if (l.block_count) f.ints({static_cast<int32_t>(blocks.size())}).end();
  for (const Block& b : blocks) {
    f.ints({b.i, b.j, b.k});
    if (nvars > 0) f.ints({nvars});
  }
  f.end();
}

std::vector<double> values(const Block& blk, int step, int b, int v) {
  std::vector<double> out(static_cast<size_t>(blk.npts()));
  for (size_t n = 0; n < out.size(); ++n) out[n] = step_value(step, b, v, static_cast<int64_t>(n));
  return out;
}
}  // namespace

std::string grid_file(const Layout& l, const std::vector<Block>& blocks, bool iblanks) {
  RecordFile f(l);
  dims(f, l, blocks, 0);
  for (size_t b = 0; b < blocks.size(); ++b) {
    for (int a = 0; a < 3; ++a) f.reals(grid_axis(blocks[b], static_cast<int>(b), a));
    // The flags join the coordinates in the same record, one per node and all 1.
    if (iblanks) f.ints(std::vector<int32_t>(static_cast<size_t>(blocks[b].npts()), 1));
    f.end();
  }
  return f.bytes();
}

std::string solution_file(const Layout& l, const std::vector<Block>& blocks, int step) {
  RecordFile f(l);
  dims(f, l, blocks, 0);
  for (size_t b = 0; b < blocks.size(); ++b) {
    // These four reals form a separate record before the block's five variables; the last one
    // changes with the step, 0.5 at step 2.
    f.reals({0.5, 1.5, 1e6, 0.25 * step}).end();
    for (int v = 0; v < 5; ++v) f.reals(values(blocks[b], step, static_cast<int>(b), v));
    f.end();
  }
  return f.bytes();
}

std::string function_file(const Layout& l, const std::vector<Block>& blocks, int step, int nvars) {
  RecordFile f(l);
  dims(f, l, blocks, nvars);
  for (size_t b = 0; b < blocks.size(); ++b) {
    // Numbering from 5 keeps function values apart from the solution's variables 0 to 4 at the
    // same step and block.
    for (int v = 0; v < nvars; ++v) f.reals(values(blocks[b], step, static_cast<int>(b), 5 + v));
    f.end();
  }
  return f.bytes();
}

Plot3dConfig parsed_config(const std::string& text) {
  Plot3dConfig config;
  std::string why;
  // EXPECT does not stop the test, so the configuration is returned even after a refusal.
  EXPECT_TRUE(parse_plot3d_config(text, config, why)) << why;
  return config;
}

std::string config_lines(const std::string& section, const Layout& l, const std::string& prefix,
                         const std::string& suffix, bool iblanks) {
  std::string s;
  s += section + "_file_prefix=" + prefix + "\n";
  s += section + "_file_suffix=" + suffix + "\n";
  s += section + "_read_mode=" + (l.text ? "ascii" : "binary") + "\n";
  s += section + "_mode_endian=" + (l.big_endian ? "big" : "little") + "\n";
  s += section + "_mode_precision=" + (l.doubles ? "double" : "float") + "\n";
  s += section + "_mode_usebytecount=" + (l.markers ? "1" : "0") + "\n";
  s += section + "_mode_useblockcount=" + (l.block_count ? "1" : "0") + "\n";
  if (iblanks) s += section + "_mode_iblanks=1\n";
  return s;
}

}  // namespace p3test
