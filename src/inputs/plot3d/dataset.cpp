/*
 * Reads PLOT3D grid, solution and function files through a RecordReader whose layout comes from
 * the settings of the section concerned. The grid must be read first, because step files are
 * checked against its block dimensions. The header readers then visit each step file once and
 * record where its blocks lie: one table of byte offsets shared by all steps for binary files, a
 * resume position per step for text. The block readers rely on these records, open the step file
 * anew for each block, and need m_values and the range arrays already sized.
 */
#include "inputs/plot3d/dataset.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "binio/record_reader.h"
#include "log/message.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"
#include "core/input_path.h"

namespace {

constexpr const char* kGridSource = "filter_io_plot3d\\filter_io_plot3d_dataSetG";
constexpr const char* kCoordinateSource = "filter_io_plot3d\\filter_io_plot3d_coordinateBlock";
constexpr const char* kSolutionSource = "filter_io_plot3d\\filter_io_plot3d_dataSetS";
constexpr const char* kSolutionBlockSource = "filter_io_plot3d\\filter_io_plot3d_solutionBlock";
constexpr const char* kFunctionSource = "filter_io_plot3d\\filter_io_plot3d_dataSetF";

// The clear line (what was wrong, naming the file and block), then the abort line.
int refuse(const std::string& why, const char* text, int line, const char* source) {
  filter_log(kErrorFile, "%s.\n", why.c_str());
  return plot3d_abort(text, line, source);
}

std::string in_block(const std::string& error, int32_t b) {
  return error + " (block " + std::to_string(b + 1) + ")";
}

RecordReader::Layout layout_of(const Plot3dSection& s) {
  RecordReader::Layout l;
  l.text = s.read_mode == 0;
  l.big_endian = s.mode_endian != 0;
  l.markers = s.mode_usebytecount != 0;
  l.real_bytes = s.real_bytes();
  return l;
}

bool open_reader(RecordReader& r, const std::string& path, const Plot3dSection& s) {
  if (r.open(path, layout_of(s))) return true;
  filter_log(kErrorFile, "##filter_io_reader cannot open data file %s \n", path.c_str());
  return false;
}

// A one-integer record (the block count).
bool read_count_record(RecordReader& r, int32_t& count) {
  // The chain stops at the first failure, and callers take its reason from r.error().
  return r.begin_record(4) && r.read_int(count) && r.end_record();
}

// The least bytes `count` numbers take: their binary size, or a digit and
// a blank each in text.
int64_t least_bytes(const RecordReader& r, int64_t count, int64_t item_bytes) {
  // The dimensions of 10 blocks are 30 numbers: at least 60 bytes in text, 120 in binary with
  // 4-byte integers.
  return r.layout().text ? 2 * count : count * item_bytes;
}

// Four bytes before and four after the data of a record; text has no such frame.
int64_t marker_bytes(const RecordReader& r) { return !r.layout().text && r.layout().markers ? 8 : 0; }

// Smallest and largest of n floats as one pass with strict comparisons from
// element 0 gives them (NaN included), computed by the team in pieces whose
// results are combined in order.
void value_range(const float* v, int64_t n, float& lo, float& hi) {
  // A NaN in v[0] stays the result, because every later comparison with it is false. With no
  // elements both ends are 0.
  lo = hi = n > 0 ? v[0] : 0.0f;
  if (n <= 1) return;
  const int64_t pieces = n >= kParallelMinItems ? omp_get_max_threads() : 1;
  std::vector<float> plo(pieces), phi(pieces);
  // The flags are char because vector<bool> packs its elements into shared words, which threads
  // can not write independently.
  std::vector<char> any(pieces, 0);
#pragma omp parallel for schedule(static) if (pieces > 1)
  for (int64_t p = 0; p < pieces; ++p) {
    // Element 0 is already in lo and hi, so the pieces divide the other n - 1. With n = 10 and two
    // pieces they cover elements 1 to 4 and 5 to 9.
    const int64_t begin = 1 + (n - 1) * p / pieces, end = 1 + (n - 1) * (p + 1) / pieces;
    float a = 0, b = 0;
    bool have = false;
    for (int64_t i = begin; i < end; ++i) {
      const float x = v[i];
      if (x != x) continue;  // never replaces a number in the single pass
      if (!have) {
        a = b = x;
        have = true;
        continue;
      }
      if (x < a) a = x;
      if (x > b) b = x;
    }
    plo[p] = a;
    phi[p] = b;
    any[p] = have;
  }
  for (int64_t p = 0; p < pieces; ++p) {
    // A piece that is empty or all NaN left 0 in plo and phi, which must not enter the result.
    if (!any[p]) continue;
    // Strict comparison in piece order keeps the first of equal values, so that +0 and -0 come out
    // as in a single pass.
    if (plo[p] < lo) lo = plo[p];
    if (phi[p] > hi) hi = phi[p];
  }
}

// ---------------------------------------------------------------- grid

int check_block_dims(const std::string& path, int32_t b, int32_t i, int32_t j, int32_t k, Plot3dGridBlock& block) {
  const std::string where = path + ": block " + std::to_string(b + 1) + " has " + std::to_string(i) + " x " +
                            std::to_string(j) + " x " + std::to_string(k) + " nodes";
  if (i < 1 || j < 1 || k < 1) return refuse(where + ", a count below 1", "Failed to read grid file block dimensions", 234, kGridSource);
  if (i == 1 || j == 1 || k == 1) {
    return refuse(where + ": with one node along an axis it has no cells", "Failed to read grid file block dimensions", 234,
                  kGridSource);
  }
  // i x j can not overflow, i x j x k can: it is compared by a division.
  const int64_t plane = int64_t{i} * j;
  // For 2000 x 2000 x 600 nodes the plane is 4000000 and INT32_MAX / 600 is 3579139, so the block
  // is refused. The rounded-down quotient loses nothing, as plane is a whole number too.
  if (plane > INT32_MAX / k) {
    return refuse(where + ", more than a 32-bit node count holds", "Failed to read grid file block dimensions", 234, kGridSource);
  }
  const int64_t npts = plane * k;
  block.i = i;
  block.j = j;
  block.k = k;
  block.npts = static_cast<int32_t>(npts);
  return 0;
}

int read_grid_dimensions(RecordReader& r, Plot3dDataSet& ds) {
  const Plot3dSection& s = ds.config.coordinate;
  // Without a block count record the file is taken to hold a single block.
  int32_t nblocks = 1;
  if (s.mode_useblockcount && !read_count_record(r, nblocks)) {
    return refuse(r.error(), "Failed to read grid file block dimensions", 234, kGridSource);
  }
  if (nblocks < 1) return refuse(r.path() + ": the block count " + std::to_string(nblocks) + " is below 1", "Failed to read grid file block dimensions", 234, kGridSource);
  // This comes before the dimension array is sized, so that a damaged count ends in a message and
  // not in a huge allocation.
  if (least_bytes(r, 3 * int64_t{nblocks}, 4) + marker_bytes(r) > r.size() - r.tell()) {
    return refuse(r.path() + ": the block count " + std::to_string(nblocks) + " is more than the file can hold",
                  "Failed to read grid file block dimensions", 234, kGridSource);
  }
  std::vector<int32_t> dims(3 * static_cast<size_t>(nblocks));
  // The dimensions of all blocks form one record, three 4-byte integers for each block.
  if (!r.begin_record(12 * int64_t{nblocks}) || !r.read_ints(dims.data(), dims.size()) || !r.end_record()) {
    return refuse(r.error(), r.layout().text ? "Failed to read grid file block dimensions" : "Failed to read block dimensions",
                  r.layout().text ? 234 : 135, kGridSource);
  }
  ds.nblocks = nblocks;
  ds.grid.assign(static_cast<size_t>(nblocks), {});
  for (int32_t b = 0; b < nblocks; ++b) {
    if (check_block_dims(r.path(), b, dims[3 * b], dims[3 * b + 1], dims[3 * b + 2], ds.grid[b]) != 0) return 255;
  }
  return 0;
}

// A node that is not a finite point would make the bounds, and the octree
// built over them, meaningless. Text refuses such a number at its token;
// binary files can still hold one.
int check_finite_nodes(const std::string& path, int32_t b, const Plot3dGridBlock& block) {
  const float *x = block.x.data(), *y = block.y.data(), *z = block.z.data();
  const int64_t n = parallel_first_of(block.npts, [&](int64_t i) {
    return !std::isfinite(x[i]) || !std::isfinite(y[i]) || !std::isfinite(z[i]);
  });
  // An index equal to the node count means that no such node was found.
  if (n == block.npts) return 0;
  char node[160];
  // Nodes run fastest along i, then j, then k. In a block with i = 4 and j = 3, index 17 is
  // reported as i=2, j=2, k=2.
  std::snprintf(node, sizeof node, "the node at i=%lld, j=%lld, k=%lld of block %d lies at (%g, %g, %g)",
                static_cast<long long>(n % block.i + 1), static_cast<long long>(n / block.i % block.j + 1),
                static_cast<long long>(n / (int64_t{block.i} * block.j) + 1), b + 1, x[n], y[n], z[n]);
  return refuse(path + ": " + node + ", which is not a finite point", "Failed to read coordinates", 100,
                kCoordinateSource);
}

int read_coordinate_block(RecordReader& r, const Plot3dSection& s, int32_t b, Plot3dGridBlock& block) {
  const int64_t n = block.npts;
  const int64_t numbers = n * (s.mode_iblanks ? 4 : 3);
  // Iblanks are 4-byte integers whatever the precision of the coordinates: 10 nodes in single
  // precision with iblanks take 10 * (12 + 4) = 160 bytes.
  const int64_t payload = n * (3 * int64_t{s.real_bytes()} + (s.mode_iblanks ? 4 : 0));
  const int64_t least = r.layout().text ? 2 * numbers : payload + marker_bytes(r);
  // Comparing with the bytes left in the file first keeps dimensions the file can not back from
  // allocating three large arrays.
  if (least > r.size() - r.tell()) {
    return refuse(in_block(r.path() + ": the file ends before the coordinates of its " + std::to_string(n) + " nodes", b),
                  "Failed to read coordinates", 100, kCoordinateSource);
  }
  if (!allocate_array(block.x, n, "grid coordinates") || !allocate_array(block.y, n, "grid coordinates") ||
      !allocate_array(block.z, n, "grid coordinates")) {
    return plot3d_abort("Memory allocation error, pointer is null at:", 83, kGridSource);
  }
  constexpr auto kFinite = RecordReader::Spelling::finite_decimal;
  // The file holds all x, then all y, then all z. The record stays open after them, because
  // iblanks, if present, belong to the same record.
  if (!r.begin_record(payload) || !r.read_reals(block.x.data(), block.x.size(), kFinite) ||
      !r.read_reals(block.y.data(), block.y.size(), kFinite) || !r.read_reals(block.z.data(), block.z.size(), kFinite)) {
    return refuse(in_block(r.error(), b), "Failed to read coordinates", 100, kCoordinateSource);
  }
  if (check_finite_nodes(r.path(), b, block) != 0) return 255;
  // The iblanks are not kept, but they must be passed over for the record to end where expected
  // and for the next block to start at its own numbers.
  if (s.mode_iblanks && !r.skip_ints(n)) {
    return refuse(in_block(r.error(), b), "Failed to read Iblank information", 106, kCoordinateSource);
  }
  if (!r.end_record()) return refuse(in_block(r.error(), b), "Incorrect FBLOCK size, verify _mode_usebytecount settings", 310,
                                     "filter_io_plot3d\\filter_io_file_reader");
  return 0;
}

void compute_bounds(Plot3dDataSet& ds) {
  for (size_t b = 0; b < ds.grid.size(); ++b) {
    Plot3dGridBlock& g = ds.grid[b];
    const std::vector<float>* axes[3] = {&g.x, &g.y, &g.z};
    // check_finite_nodes has already passed every block, so the NaN rules of value_range do not
    // come into play for these bounds.
    for (int a = 0; a < 3; ++a) value_range(axes[a]->data(), g.npts, g.min[a], g.max[a]);
    filter_log(kLogFile, "## block =>[ min_x:%+.5lf   min_y:%+.5lf   min_z:%+.5lf]   \n", g.min[0], g.min[1], g.min[2]);
    filter_log(kLogFile, "## block =>[ max_x:%+.5lf   max_y:%+.5lf   max_z:%+.5lf]   \n", g.max[0], g.max[1], g.max[2]);
    for (int a = 0; a < 3; ++a) {
      // Block 0 sets the overall box whatever ds.min and ds.max held before; it exists because a
      // block count below 1 was refused.
      if (b == 0 || g.min[a] < ds.min[a]) ds.min[a] = g.min[a];
      if (b == 0 || g.max[a] > ds.max[a]) ds.max[a] = g.max[a];
    }
  }
  filter_log(kLogFile, "## All blocks  =>[ min_x:%+.5lf   min_y:%+.5lf   min_z:%+.5lf] \t \n", ds.min[0], ds.min[1], ds.min[2]);
  filter_log(kLogFile, "## All blocks  =>[ max_x:%+.5lf   max_y:%+.5lf   max_z:%+.5lf] \t \n", ds.max[0], ds.max[1], ds.max[2]);
}

// ---------------------------------------------------------------- step files

struct StepKind {
  const char* name;  // for messages
  bool function;     // dimension rows of four (with nvars)
  // Each text and the line number after it are passed to plot3d_abort, which prints both in the
  // abort line.
  const char* open_text;
  int open_line;
  const char* count_text;
  int count_line;
  const char* source;
};

constexpr StepKind kSolution = {"solution", false, "Failed to open solution step file", 26,
                                "Failed to read solution file block counts", 122, kSolutionSource};
constexpr StepKind kFunction = {"function", true, "Failed to open function step data file", 110,
                                "Failed to read function file block counts", 129, kFunctionSource};

// Bytes of block b in a binary step file: the header record and the data
// record of a solution, the data record of a function.
int64_t step_block_bytes(const RecordReader& r, const StepKind& kind, int64_t npts, int32_t nvars) {
  // A solution block of 1000 nodes in single precision with markers takes (16 + 8) + (20000 + 8) =
  // 20032 bytes. This sum must match the records the block readers go through, since the offsets
  // are built from it.
  const int64_t e = r.layout().real_bytes;
  if (kind.function) return npts * nvars * e + marker_bytes(r);
  return 4 * e + marker_bytes(r) + kSolutionVars * npts * e + marker_bytes(r);
}

// Reads the block count and dimensions of one step file and checks them
// against the grid; `files` gets the block layout from the first step.
int read_step_header(RecordReader& r, const Plot3dSection& section, const StepKind& kind, Plot3dDataSet& ds, int32_t s,
                     Plot3dStepFiles& files) {
  const int32_t nblocks = ds.nblocks;
  if (section.mode_useblockcount) {
    int32_t count = 0;
    if (!read_count_record(r, count)) return refuse(r.error(), kind.count_text, kind.count_line, kind.source);
    // A solution or function file must describe the same blocks as the grid, since the dimensions
    // and values below are matched to grid blocks by index.
    if (count != nblocks) {
      filter_log(kErrorFile, "%s: %d blocks, the grid has %d.\n", r.path().c_str(), count, nblocks);
      filter_log(kErrorFile, "ERROR: Number of blocks not matching: %i != %i \n", nblocks, count);
      return 255;
    }
  }
  const int per_block = kind.function ? 4 : 3;
  // One record holds the rows of all blocks: i, j, k for a solution, with the variable count as a
  // fourth number for a function.
  std::vector<int32_t> dims(static_cast<size_t>(per_block) * nblocks);
  if (!r.begin_record(4 * int64_t{per_block} * nblocks) || !r.read_ints(dims.data(), dims.size()) || !r.end_record()) {
    return refuse(r.error(), kind.count_text, kind.count_line, kind.source);
  }
  // Solution files keep this count for each block, which lets lay_out_blocks treat both kinds
  // alike. For function files it is only a placeholder until the loop stores the real counts.
  if (s == 0) files.nvars.assign(static_cast<size_t>(nblocks), kSolutionVars);
  for (int32_t b = 0; b < nblocks; ++b) {
    const int32_t* d = dims.data() + int64_t{per_block} * b;
    const Plot3dGridBlock& g = ds.grid[b];
    if (d[0] != g.i || d[1] != g.j || d[2] != g.k) {
      return refuse(r.path() + ": block " + std::to_string(b + 1) + " has " + std::to_string(d[0]) + " x " +
                        std::to_string(d[1]) + " x " + std::to_string(d[2]) + " nodes, the grid's block " +
                        std::to_string(g.i) + " x " + std::to_string(g.j) + " x " + std::to_string(g.k),
                    kind.count_text, kind.count_line, kind.source);
    }
    if (!kind.function) continue;
    const int32_t nvars = d[3];
    if (s > 0 && nvars != files.nvars[b]) {
      // The first step's layout holds for every step: the offsets, the
      // kinds of the index and the value files of earlier steps.
      return refuse(r.path() + ": step " + std::to_string(int64_t{ds.start_step} + s) + " holds " +
                        std::to_string(nvars) + " function variables in block " + std::to_string(b + 1) +
                        ", the first step " + std::to_string(files.nvars[b]),
                    kind.count_text, kind.count_line, kind.source);
    }
    // At block 0 of the first step this is still the placeholder, hence the b > 0 in the test
    // below; from block 1 on it is the count of block 0. The counts must agree because
    // kinds_per_node takes nvars[0] for the whole data set.
    const int32_t expected = files.nvars[0];
    if (nvars < 1 || (b > 0 && nvars != expected)) {
      return refuse(r.path() + ": block " + std::to_string(b + 1) + " has " + std::to_string(nvars) +
                        " function variables" +
                        (nvars < 1 ? std::string() : ", block 1 of the first step " + std::to_string(expected)) +
                        "; every block must have the same number of them",
                    kind.count_text, kind.count_line, kind.source);
    }
    files.nvars[b] = nvars;
  }
  return 0;
}

// Binary files: the byte offsets of the blocks, and a check that the file
// holds them all.
int lay_out_blocks(RecordReader& r, const StepKind& kind, Plot3dDataSet& ds, int32_t s, Plot3dStepFiles& files) {
  int64_t at = r.tell();
  if (r.layout().text) {
    // Numbers in text vary in width, so block positions can not be computed. Only the start of
    // block 0 is known here, and position_at_block finds the others by reading.
    files.first_offset[s] = files.next_offset[s] = at;
    files.next_block[s] = 0;
    return 0;
  }
  if (s == 0) files.offsets.assign(static_cast<size_t>(ds.nblocks), 0);
  for (int32_t b = 0; b < ds.nblocks; ++b) {
    const int64_t data_record = ds.grid[b].npts * int64_t{files.nvars[b]} * r.layout().real_bytes;
    // 120 million nodes with 5 values of 8 bytes make 4800000000 bytes, above the 4294967295 that
    // four bytes can state.
    if (r.layout().markers && data_record > int64_t{0xFFFFFFFF}) {
      return refuse(r.path() + ": the data record of block " + std::to_string(b + 1) + " takes " +
                        std::to_string(data_record) + " bytes, more than a 4-byte record marker can state",
                    kind.count_text, kind.count_line, kind.source);
    }
    if (s == 0) files.offsets[b] = at;
    // At step 0 the offset was stored just above, so only later steps can fail here. They must
    // agree because position_at_block uses the one table for every step.
    if (files.offsets[b] != at) {
      return refuse(r.path() + ": block " + std::to_string(b + 1) + " starts at byte " + std::to_string(at) +
                        ", in the first step's file at byte " + std::to_string(files.offsets[b]),
                    kind.count_text, kind.count_line, kind.source);
    }
    at += step_block_bytes(r, kind, ds.grid[b].npts, files.nvars[b]);
    // Testing after each block lets the message name the first block that does not fit; ending
    // exactly at the file size is accepted.
    if (at > r.size()) {
      return refuse(r.path() + ": the file of " + std::to_string(r.size()) + " bytes ends before the end of block " +
                        std::to_string(b + 1) + " at byte " + std::to_string(at),
                    kind.count_text, kind.count_line, kind.source);
    }
  }
  return 0;
}

int read_step_headers(const FilterParam& param, Plot3dDataSet& ds, const Plot3dSection& section, const StepKind& kind,
                      Plot3dStepFiles& files) {
  files.given = true;
  files.next_block.assign(static_cast<size_t>(ds.nsteps), 0);
  files.next_offset.assign(static_cast<size_t>(ds.nsteps), 0);
  files.first_offset.assign(static_cast<size_t>(ds.nsteps), 0);
  // Step 0 has to go first: it creates the variable counts and offsets with which the later steps
  // are compared.
  for (int32_t s = 0; s < ds.nsteps; ++s) {
    const std::string path = plot3d_step_path(param, section, ds.start_step, ds.end_step, s);
    RecordReader r;
    if (!open_reader(r, path, section)) return plot3d_abort(kind.open_text, kind.open_line, kind.source);
    if (read_step_header(r, section, kind, ds, s, files) != 0 || lay_out_blocks(r, kind, ds, s, files) != 0) return 255;
  }
  return 0;
}

// Opens step s's file at the start of block b: by offset in binary files,
// by reading past the blocks before it in text files.
bool position_at_block(RecordReader& r, const StepKind& kind, const Plot3dDataSet& ds, Plot3dStepFiles& files, int32_t s,
                       int32_t b) {
  if (!r.layout().text) return r.seek(files.offsets[b]);
  int32_t at = files.next_block[s];
  // Text can only be read forwards. After block 2 the stored position is block 3: a request for
  // block 5 skips 3 and 4, while one for block 1 starts over at block 0.
  if (at > b) at = 0;
  // Block 0 takes first_offset because next_offset may by then lie behind a later block.
  if (!r.seek(at == 0 ? files.first_offset[s] : files.next_offset[s])) return false;
  for (; at < b; ++at) {
    const int64_t npts = ds.grid[at].npts;
    // The count must equal what the block readers consume: the four header numbers and the node
    // values for a solution, only the values for a function.
    if (!r.skip_reals(kind.function ? npts * files.nvars[at] : 4 + kSolutionVars * npts)) return false;
  }
  return true;
}

void remember_position(RecordReader& r, Plot3dStepFiles& files, int32_t s, int32_t b) {
  // Binary files are positioned from the offset table and need no resume position.
  if (!r.layout().text) return;
  files.next_block[s] = b + 1;
  files.next_offset[s] = r.tell();
}

// Reads `nvars` arrays of the block's nodes into kinds first_kind.. of
// m_values and their ranges into step s's slots, one array at a time.
bool read_value_arrays(RecordReader& r, ConversionState& st, int32_t s, int32_t npts, int32_t nvars, int32_t first_kind) {
  std::vector<float> values;
  // Storing the reason in the reader lets the caller report it through r.error() like a failed
  // read.
  if (!allocate_array(values, npts, "block values")) return r.fail("no memory for the values of the block");
  const int64_t nk = st.components.m_nkinds;
  for (int32_t v = 0; v < nvars; ++v) {
    if (!r.read_reals(values.data(), values.size())) return false;
    // The file gives one variable for all nodes, while m_values keeps the kinds of a node
    // together. With 7 kinds and first_kind 5, variable 1 of node 10 goes to 10 * 7 + 5 + 1 = 76.
    float* out = st.step.m_values.data() + first_kind + v;
    const float* in = values.data();
    parallel_for(npts, [&](int64_t n) { out[n * nk] = in[n]; });
    // The ranges are laid out by step and then kind: with 7 kinds, kind 6 of step index 2 is slot
    // 20. The slot is overwritten, so it holds the range of the block just read.
    const int64_t slot = int64_t{s} * nk + first_kind + v;
    value_range(in, npts, st.ranges.m_value_min[slot], st.ranges.m_value_max[slot]);
  }
  return true;
}

// The state must hold the block's nodes with room for the kinds read.
int check_destination(const ConversionState& st, const Plot3dDataSet& ds, int32_t s, int32_t b, int32_t first_kind,
                      int32_t nvars) {
  const int64_t nk = st.components.m_nkinds;
  // The order of the tests matters: b is proved in range before ds.grid[b] is read. The 64-bit
  // sums keep large indices from overflowing.
  const bool fits = b >= 0 && b < ds.nblocks && s >= 0 && s < ds.nsteps && first_kind >= 0 &&
                    first_kind + int64_t{nvars} <= nk && st.mesh.m_nnodes == ds.grid[b].npts &&
                    static_cast<int64_t>(st.step.m_values.size()) >= nk * st.mesh.m_nnodes &&
                    static_cast<int64_t>(st.ranges.m_value_min.size()) >= (int64_t{s} + 1) * nk &&
                    static_cast<int64_t>(st.ranges.m_value_max.size()) >= (int64_t{s} + 1) * nk;
  if (fits) return 0;
  filter_log(kErrorFile, "block %d of step index %d: the conversion holds no room for kinds %d to %d of its %d nodes.\n",
             b + 1, s, first_kind, first_kind + nvars - 1, st.mesh.m_nnodes);
  return 255;
}

}  // namespace

std::string plot3d_grid_path(const FilterParam& param, const Plot3dSection& coordinate) {
  return input_path(param.in_dir, coordinate.file_prefix + "." + coordinate.file_suffix);
}

std::string plot3d_step_path(const FilterParam& param, const Plot3dSection& section, int32_t start_step,
                             int32_t end_step, int32_t s) {
  // A run from step 0 to step 0 uses the plain name without a number, formed like the grid's.
  if (start_step == 0 && end_step == 0) return plot3d_grid_path(param, section);
  char number[24];
  // Start step 10 and s = 2 with prefix "q" and suffix "dat" give q000012.dat. The sum is 64-bit
  // so that it can not overflow.
  std::snprintf(number, sizeof number, "%06ld", static_cast<long>(int64_t{start_step} + s));
  return input_path(param.in_dir, section.file_prefix + number + "." + section.file_suffix);
}

int plot3d_read_grid(const FilterParam& param, Plot3dDataSet& ds) {
  filter_log(kLogFile, "=====================================================\n");
  filter_log(kLogFile, "==========       Reading Grid File    G    ==========\n");
  filter_log(kLogFile, "=====================================================\n");
  const Plot3dSection& s = ds.config.coordinate;
  RecordReader r;
  if (!open_reader(r, plot3d_grid_path(param, s), s)) return plot3d_abort("Failed to open grid file", 231, kGridSource);
  if (read_grid_dimensions(r, ds) != 0) return 255;
  // Blocks are read in file order without seeking, so each call must leave the reader exactly at
  // the start of the next block.
  for (int32_t b = 0; b < ds.nblocks; ++b) {
    if (read_coordinate_block(r, s, b, ds.grid[b]) != 0) return 255;
  }
  r.close();
  compute_bounds(ds);
  return 0;
}

int plot3d_read_solution_headers(const FilterParam& param, Plot3dDataSet& ds) {
  const Plot3dSection& s = ds.config.solution;
  // Offsets, skips and reads all count on kSolutionVars values per node, so another configured
  // number can not be honoured.
  if (s.num_vars != kSolutionVars) {
    return refuse("solution num_vars is " + std::to_string(s.num_vars) + ", but every solution block holds " +
                      std::to_string(kSolutionVars) + " values per node",
                  "Failed to read solution file block counts", 122, kSolutionSource);
  }
  return read_step_headers(param, ds, s, kSolution, ds.solution);
}

int plot3d_read_function_headers(const FilterParam& param, Plot3dDataSet& ds) {
  // The section's num_vars plays no part here; the counts come from the dimension rows of the
  // files themselves.
  return read_step_headers(param, ds, ds.config.function, kFunction, ds.function);
}

int plot3d_read_function_block(const FilterParam& param, Plot3dDataSet& ds, ConversionState& st, int32_t s, int32_t b,
                               int32_t first_kind) {
  // The block number is tested here because nvars is looked up before check_destination runs; a
  // bad number gives 0 and is refused there.
  const int32_t nvars = b >= 0 && b < ds.nblocks ? ds.function.nvars[b] : 0;
  if (check_destination(st, ds, s, b, first_kind, nvars) != 0) return 255;
  filter_log(kLogFile, "#### Read function block  %i step %i  into m_values[]\n", b, s);
  const Plot3dSection& section = ds.config.function;
  const int32_t npts = ds.grid[b].npts;
  RecordReader r;
  if (!open_reader(r, plot3d_step_path(param, section, ds.start_step, ds.end_step, s), section)) {
    return plot3d_abort(kFunction.open_text, kFunction.open_line, kFunctionSource);
  }
  if (!position_at_block(r, kFunction, ds, ds.function, s, b) ||
      !r.begin_record(int64_t{npts} * nvars * section.real_bytes()) ||
      !read_value_arrays(r, st, s, npts, nvars, first_kind) || !r.end_record()) {
    return refuse(in_block(r.error(), b), "Failed to read function block", 357, kFunctionSource);
  }
  // The position is stored only after the whole block was read, so a failed read leaves the former
  // resume point in place.
  remember_position(r, ds.function, s, b);
  return 0;
}

int plot3d_read_solution_block(const FilterParam& param, Plot3dDataSet& ds, ConversionState& st, int32_t s, int32_t b) {
  if (check_destination(st, ds, s, b, 0, kSolutionVars) != 0) return 255;
  const Plot3dSection& section = ds.config.solution;
  const int32_t npts = ds.grid[b].npts;
  RecordReader r;
  if (!open_reader(r, plot3d_step_path(param, section, ds.start_step, ds.end_step, s), section)) {
    return plot3d_abort(kSolution.open_text, kSolution.open_line, kSolutionSource);
  }
  float header[4];  // mach, alpha, reyn, time: not used further
  // The header values go unused, but reading them brings the reader to the data record that
  // follows.
  if (!position_at_block(r, kSolution, ds, ds.solution, s, b) || !r.begin_record(4 * int64_t{section.real_bytes()}) ||
      !r.read_reals(header, 4) || !r.end_record()) {
    return refuse(in_block(r.error(), b), "Failed to read solution block header (mach,alpha,reyn,time", 90,
                  kSolutionBlockSource);
  }
  // Solution values fill kinds 0 to 4, which is why plot3d_getBlockValuesForTstep passes the
  // function reader a first kind behind them when both are given.
  if (!r.begin_record(int64_t{kSolutionVars} * npts * section.real_bytes()) ||
      !read_value_arrays(r, st, s, npts, kSolutionVars, 0) || !r.end_record()) {
    return refuse(in_block(r.error(), b), "Failed to read solution block data", 103, kSolutionBlockSource);
  }
  remember_position(r, ds.solution, s, b);
  return 0;
}
