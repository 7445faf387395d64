// The grid, solution and function files: every layout, the block layout of
// the step files, one block of one step into the state, the real sample
// files, and the refusals of bad input.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "inputs/plot3d/dataset.h"
#include "support/plot3d_fixture.h"
#include "support/test_support.h"

namespace {

using p3test::Block;
using p3test::Layout;

std::string samples_dir() { return qtest::samples_dir("plot3d"); }

// A test writes its files into dir, calls configure and then read_all, which fills ds with the
// grid and the block layout of the step files. To read values it calls prepare_state for one block
// and then the block readers, which put their results into st. prepare_state takes its sizes from
// ds, so it can not run before read_all.
class DataSet : public ::testing::Test {
 protected:
  // The step files of steps `first`..`last` (un-numbered for 0..0).
  void write_steps(const Layout& l, const std::vector<Block>& blocks, int first, int last, int nvars) {
    for (int s = first; s <= last; ++s) {
      char number[16];
      std::snprintf(number, sizeof number, "%06d", s);
      // The same naming rule as in plot3d_step_path: the range 0..0 gives q.sol, while a range
      // such as 1..3 gives q000001.sol to q000003.sol.
      const std::string tag = first == 0 && last == 0 ? "" : number;
      qtest::write_text(dir.file("q" + tag + ".sol"), p3test::solution_file(l, blocks, s));
      // With nvars 0 no function file is written, and one from an earlier call stays on disk; it
      // does no harm as long as the configuration does not name it.
      if (nvars > 0) qtest::write_text(dir.file("f" + tag + ".fun"), p3test::function_file(l, blocks, s, nvars));
    }
  }
  // Starts from an empty data set, so nothing read for an earlier case survives. The step range
  // goes into both param and ds, and nsteps counts both ends: 1..3 gives 3, the default 0..0 gives
  // 1. in_dir is set to the temporary directory, so a test that reads elsewhere has to change it
  // after this call.
  void configure(const std::string& text, int first = 0, int last = 0) {
    param.in_dir = dir.path();
    param.start_step = first;
    param.end_step = last;
    ds = {};
    ds.config = p3test::parsed_config(text);
    ds.start_step = first;
    ds.end_step = last;
    ds.nsteps = last - first + 1;
  }
  // The grid comes first because the headers of the step files are checked against its blocks. The
  // first failure ends the sequence and its code is returned, and a step file that the
  // configuration does not name is skipped.
  int read_all() {
    if (int r = plot3d_read_grid(param, ds)) return r;
    if (ds.config.solution.file_given)
      if (int r = plot3d_read_solution_headers(param, ds)) return r;
    if (ds.config.function.file_given) return plot3d_read_function_headers(param, ds);
    return 0;
  }
  // Room in the state for block b with K kinds.
  void prepare_state(int32_t b, int32_t nkinds) {
    st.mesh.m_nnodes = ds.grid[b].npts;
    st.components.m_nkinds = nkinds;
    // Values are stored node after node, kind v of node n at nkinds * n + v. They start at -1,
    // which the made-up step values never take, so a slot the reader leaves out shows up in a
    // comparison.
    st.step.m_values.assign(size_t(st.mesh.m_nnodes) * nkinds, -1.0f);
    // The ranges have one row per step, kind v of step index s at nkinds * s + v. They describe
    // the block just read and start afresh with each prepare_state.
    st.ranges.m_value_min.assign(size_t(ds.nsteps) * nkinds, 0.0f);
    st.ranges.m_value_max.assign(size_t(ds.nsteps) * nkinds, 0.0f);
  }

  qtest::TempDir dir;
  qtest::LogCapture logs;
  FilterParam param;
  Plot3dDataSet ds;
  ConversionState st;
};

TEST_F(DataSet, GridsOfEveryLayout) {
  // Both shapes have 12 nodes but different extents, so node 11 is the last one in either block,
  // while mixed-up dimensions still show in g.i.
  const std::vector<Block> two = {{2, 3, 2}, {3, 2, 2}};
  struct Case {
    Layout l;
    bool iblanks;
  } cases[] = {
      {{false, false, true, true, true}, false}, {{false, true, true, false, true}, true},
      {{false, true, false, false, false}, false},  // the classic layout: one block, nothing else
      {{false, false, false, true, true}, true},    {{true, false, true, true, true}, true},
      {{true, false, true, false, false}, false},
  };
  for (const auto& c : cases) {
    // Without a block count in the file there is nothing to announce a second block, so such
    // layouts get one block.
    const std::vector<Block> blocks = c.l.block_count ? two : std::vector<Block>{two[0]};
    SCOPED_TRACE(testing::Message() << "text " << c.l.text << " big " << c.l.big_endian << " markers " << c.l.markers
                                    << " doubles " << c.l.doubles << " count " << c.l.block_count << " iblanks "
                                    << c.iblanks);
    qtest::write_text(dir.file("g.xyz"), p3test::grid_file(c.l, blocks, c.iblanks));
    configure(p3test::config_lines("coordinate", c.l, "g", "xyz", c.iblanks));
    ASSERT_EQ(read_all(), 0) << logs.errors();
    ASSERT_EQ(ds.nblocks, int(blocks.size()));
    for (size_t b = 0; b < blocks.size(); ++b) {
      const Plot3dGridBlock& g = ds.grid[b];
      EXPECT_EQ(g.i, blocks[b].i);
      EXPECT_EQ(g.npts, blocks[b].npts());
      EXPECT_EQ(g.x[5], 5.0f + 10.0f * b);
      EXPECT_EQ(g.y[5], 10.0f);
      EXPECT_EQ(g.z[11], -11.0f);
      EXPECT_EQ(g.max[0], 11.0f + 10.0f * b);
      EXPECT_EQ(g.min[2], -11.0f);
    }
    EXPECT_EQ(ds.max[0], blocks.size() == 2 ? 21.0f : 11.0f);
    EXPECT_EQ(ds.min[0], 0.0f);
  }
  // The log gathers the lines of all cases. A largest x of 11 belongs to the cases with one block,
  // since two blocks reach 21. The largest z is that of node 0, printed with the sign of a
  // negative zero.
  EXPECT_NE(logs.log().find(" ## All blocks  =>[ max_x:+11.00000   max_y:+22.00000   max_z:-0.00000] \t \n"),
            std::string::npos);
}

TEST_F(DataSet, BlockOffsetsOfTheStepFiles) {
  const std::vector<Block> blocks = {{2, 3, 4}, {3, 3, 3}};
  const Layout l{};  // binary, markers, doubles, block count
  qtest::write_text(dir.file("g.xyz"), p3test::grid_file(l, blocks));
  write_steps(l, blocks, 0, 0, 3);
  configure(p3test::config_lines("coordinate", l, "g", "xyz") + p3test::config_lines("solution", l, "q", "sol") +
            p3test::config_lines("function", l, "f", "fun"));
  ASSERT_EQ(read_all(), 0) << logs.errors();
  const int64_t n0 = 24;
  // Each record has a marker of 4 bytes on both sides. Before the first block stand the count (4
  // bytes), the dimensions (3 integers per block, 24 bytes) and four markers: 44 bytes. Block 1
  // has 24 nodes, and its two records take (5 * 24 + 4) * 8 + 16 = 1008 bytes, so the next block
  // starts at 1052. An offset thus points at a leading marker, not at the first value.
  EXPECT_EQ(ds.solution.offsets, (std::vector<int64_t>{12 * 2 + 4 + 16, 12 * 2 + 4 + 16 + (5 * n0 + 4) * 8 + 16}));
  // Function dimensions have 4 integers per block, the last being the number of variables, so the
  // first block starts at 52. Its single record takes 24 * 3 * 8 + 8 = 584 bytes, which puts the
  // second at 636.
  EXPECT_EQ(ds.function.offsets, (std::vector<int64_t>{16 * 2 + 4 + 16, 16 * 2 + 4 + 16 + n0 * 3 * 8 + 8}));
  EXPECT_EQ(ds.function.nvars, (std::vector<int32_t>{3, 3}));

  // Without the block-count record in the step files the blocks start 12 bytes earlier.
  Layout bare = l;
  bare.block_count = false;
  write_steps(bare, blocks, 0, 0, 0);
  // The grid keeps its block count and the solution file goes without: the setting belongs to each
  // kind of file, and the number of blocks then comes from the grid.
  configure(p3test::config_lines("coordinate", l, "g", "xyz") + p3test::config_lines("solution", bare, "q", "sol"));
  ASSERT_EQ(read_all(), 0) << logs.errors();
  // 1040 instead of 1052; the missing record is one integer and its two markers.
  EXPECT_EQ(ds.solution.offsets[1], 12 * 2 + 8 + (5 * n0 + 4) * 8 + 16);
}

TEST_F(DataSet, OneBlockOfOneStepIntoTheState) {
  const std::vector<Block> blocks = {{2, 2, 2}, {2, 3, 2}};
  for (const Layout& l : {Layout{}, Layout{false, true, false, false, true}, Layout{true, false, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << "text " << l.text << " big " << l.big_endian);
    qtest::write_text(dir.file("g.xyz"), p3test::grid_file(l, blocks));
    write_steps(l, blocks, 1, 3, 2);
    configure(p3test::config_lines("coordinate", l, "g", "xyz") + p3test::config_lines("solution", l, "q", "sol") +
                  p3test::config_lines("function", l, "f", "fun"),
              1, 3);
    ASSERT_EQ(read_all(), 0) << logs.errors();
    for (int b = 0; b < 2; ++b) {
      // Called again for each block, because the state holds one block at a time and the two have
      // 8 and 12 nodes.
      prepare_state(b, 7);
      for (int s : {0, 2, 1}) {  // text files are also read out of order
        // The last argument is the first kind to fill: the 2 function variables go to kinds 5 and
        // 6, the solution to 0..4. Reading the function file first shows that the solution reader
        // leaves the slots of the other kinds alone.
        ASSERT_EQ(plot3d_read_function_block(param, ds, st, s, b, 5), 0) << logs.errors();
        ASSERT_EQ(plot3d_read_solution_block(param, ds, st, s, b), 0) << logs.errors();
        const int step = s + 1;
        const int64_t last = ds.grid[b].npts - 1;
        for (int v = 0; v < 7; ++v) {
          // Kind v of node 3, counted from 0. For step 2, block 1 and kind 6 that is index 27 with
          // the value 2000 + 100 + 60 + 0.003 = 2160.003.
          EXPECT_EQ(st.step.m_values[7 * 3 + v], float(p3test::step_value(step, b, v, 3))) << v;
          // Within a block the values grow with the node number, so node 0 gives the minimum and
          // the last node the maximum. The row is chosen by the step index s and not by the order
          // of reading.
          EXPECT_EQ(st.ranges.m_value_min[7 * s + v], float(p3test::step_value(step, b, v, 0)));
          EXPECT_EQ(st.ranges.m_value_max[7 * s + v], float(p3test::step_value(step, b, v, last)));
        }
      }
    }
  }
}

TEST_F(DataSet, StepValuesKeepNanAndInfinities) {
  const std::vector<Block> one = {{2, 2, 2}};
  for (const Layout& l : {Layout{}, Layout{true, false, true, true, true}}) {
    SCOPED_TRACE(l.text ? "text" : "binary");
    qtest::write_text(dir.file("g.xyz"), p3test::grid_file(l, one));
    p3test::RecordFile f(l);
    // One block of 2 x 2 x 2 nodes with 1 variable, then its 8 values. Unlike coordinates, which
    // must be finite, step values may be anything a float can hold.
    f.ints({1}).end().ints({2, 2, 2, 1}).end().reals({NAN, INFINITY, -INFINITY, 1, 2, 3, 4, 5}).end();
    f.save(dir.file("f.fun"));
    configure(p3test::config_lines("coordinate", l, "g", "xyz") + p3test::config_lines("function", l, "f", "fun"));
    ASSERT_EQ(read_all(), 0) << logs.errors();
    // No solution file is configured, so there is one kind in all and the function variable starts
    // at kind 0.
    prepare_state(0, 1);
    ASSERT_EQ(plot3d_read_function_block(param, ds, st, 0, 0, 0), 0) << logs.errors();
    // NaN compares unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(st.step.m_values[0]));
    EXPECT_EQ(st.step.m_values[1], INFINITY);
    EXPECT_EQ(st.step.m_values[2], -INFINITY);
    // The last value shows that the reader kept its place after the special ones.
    EXPECT_EQ(st.step.m_values[7], 5.0f);
  }
}

TEST_F(DataSet, RealMultiBlockSample) {
  configure("coordinate_file_prefix=multi-bin\ncoordinate_file_suffix=xyz\ncoordinate_read_mode=binary\n"
            "solution_file_prefix=multi-bin\nsolution_file_suffix=q\nsolution_read_mode=binary\n"
            "function_file_prefix=multi-bin\nfunction_file_suffix=f\nfunction_read_mode=binary\n");
  // Has to follow configure, which points in_dir at the temporary directory.
  param.in_dir = samples_dir();
  if (param.in_dir.empty()) GTEST_SKIP() << "no shared/samples/plot3d beside the checkout";
  ASSERT_EQ(read_all(), 0) << logs.errors();
  ASSERT_EQ(ds.nblocks, 2);
  EXPECT_EQ(ds.grid[1].npts, 8 * 12 * 12);
  EXPECT_EQ(ds.grid[0].x[1], 0.0077086687088012695f);
  EXPECT_EQ(ds.grid[1].x[0], 0.4438023567199707f);
  EXPECT_EQ(ds.grid[0].min[0], -7.815747261047363f);
  EXPECT_EQ(ds.max[0], 14.362203598022461f);
  EXPECT_EQ(ds.max[2], 5.7242512702941895f);
  EXPECT_EQ(ds.function.nvars, (std::vector<int32_t>{2, 2}));
  prepare_state(1, 7);
  ASSERT_EQ(plot3d_read_function_block(param, ds, st, 0, 1, 5), 0) << logs.errors();
  ASSERT_EQ(plot3d_read_solution_block(param, ds, st, 0, 1), 0) << logs.errors();
  EXPECT_EQ(st.step.m_values[0], 0.8611900210380554f);
  // The ranges cover the block just read, not the whole data set: this is the smallest kind 1
  // value of the second block.
  EXPECT_EQ(st.ranges.m_value_min[1], -0.021522000432014465f);
  EXPECT_EQ(st.ranges.m_value_max[4], 17.23200035095215f);
  EXPECT_EQ(st.ranges.m_value_max[6], 17.23200035095215f);  // f2 repeats q5 in this file
}

TEST_F(DataSet, RealClassicSingleBlockSample) {
  configure("coordinate_file_prefix=combxyz\ncoordinate_file_suffix=bin\ncoordinate_read_mode=binary\n"
            "coordinate_mode_endian=big\ncoordinate_mode_precision=float\ncoordinate_mode_usebytecount=0\n"
            "coordinate_mode_useblockcount=0\n"
            "solution_file_prefix=combq\nsolution_file_suffix=bin\nsolution_read_mode=binary\n"
            "solution_mode_endian=big\nsolution_mode_precision=float\nsolution_mode_usebytecount=0\n"
            "solution_mode_useblockcount=0\n");
  param.in_dir = samples_dir();
  if (param.in_dir.empty()) GTEST_SKIP() << "no shared/samples/plot3d beside the checkout";
  ASSERT_EQ(read_all(), 0) << logs.errors();
  ASSERT_EQ(ds.nblocks, 1);
  EXPECT_EQ(ds.grid[0].npts, 57 * 33 * 25);
  EXPECT_EQ(ds.grid[0].x[1000], 10.340740203857422f);
  EXPECT_EQ(ds.grid[0].z[1000], 28.050100326538086f);
  EXPECT_EQ(ds.min[1], -5.662140846252441f);
  EXPECT_EQ(ds.max[2], 36.19499969482422f);
  prepare_state(0, 5);
  ASSERT_EQ(plot3d_read_solution_block(param, ds, st, 0, 0), 0) << logs.errors();
  // Kind 0 of node 1000, since 5 kinds are stored per node.
  EXPECT_EQ(st.step.m_values[5 * 1000], 0.4752469062805176f);
  EXPECT_EQ(st.ranges.m_value_min[1], -368.5411682128906f);
  EXPECT_EQ(st.ranges.m_value_max[2], 380.3102111816406f);
  EXPECT_EQ(st.ranges.m_value_max[0], 0.710419237613678f);
}

TEST_F(DataSet, BadInputIsRefusedNamingTheFileAndBlock) {
  const Layout l{};
  const std::vector<Block> blocks = {{2, 2, 2}, {2, 3, 2}};
  const std::string good_grid = p3test::grid_file(l, blocks);
  // Builds a grid that ends after its dimensions. That is enough for the cases that must be
  // refused on the counts alone, before a coordinate is looked at.
  auto grid_with_dims = [&](std::vector<int32_t> count, std::vector<int32_t> dims) {
    p3test::RecordFile f(l);
    if (!count.empty()) f.ints(count).end();
    f.ints(dims).end();
    return f.bytes();
  };
  struct Case {
    const char* what;
    std::string grid;
    std::string solution;  // empty: the good one
    std::string function;
    std::string message;
    const char* abort_text;
    Layout layout = {};  // of every file, the good step files included
  };
  const std::string q = p3test::solution_file(l, blocks, 0);
  const std::string f = p3test::function_file(l, blocks, 0, 2);
  const Layout text{true, false, true, true, true};
  // Block 2's first x but one (11, the first 11 of the file) set to `x`.
  auto grid_with_x = [&](double x) {
    p3test::RecordFile g(l);
    g.ints({2}).end().ints({2, 2, 2, 2, 3, 2}).end();
    for (int b = 0; b < 2; ++b) {
      std::vector<double> xs = p3test::grid_axis(blocks[b], b, 0);
      // Node 1 of the second block, which the message counts from 1 as i=2, j=1, k=1; its other
      // coordinates stay 2 and -1.
      if (b == 1) xs[1] = x;
      g.reals(xs).reals(p3test::grid_axis(blocks[b], b, 1)).reals(p3test::grid_axis(blocks[b], b, 2)).end();
    }
    return g.bytes();
  };
  const std::string text_grid = p3test::grid_file(text, blocks);
  // The search includes the blanks on both sides, so 11 is not found inside a longer number; the 1
  // added steps over the leading blank. The result is the byte position, counted from 0, that the
  // error messages must state.
  const size_t eleven = text_grid.find(" 11 ") + 1;
  auto text_grid_with_x = [&](const char* token) {
    // Skips the two characters of 11, so the text around the token stays as it was.
    return text_grid.substr(0, eleven) + token + text_grid.substr(eleven + 2);
  };
  auto not_finite = [&](const char* token) {
    return "g.xyz: the token " + std::string(token) + " at byte " + std::to_string(eleven) +
           " is not a finite decimal number (block 2)";
  };
  const std::string zeros(4096, '\0');
  const std::string node_not_finite = "g.xyz: the node at i=2, j=1, k=1 of block 2 lies at (";
  std::string stated_dims = good_grid;
  // The block count record takes 4 + 4 + 4 = 12 bytes, so byte 12 is the lowest byte of the next
  // marker. Two blocks of 3 integers make 24 bytes, and the file now claims 20.
  stated_dims[12] = 20;  // the leading marker of the dimensions record
  p3test::RecordFile mixed_nvars(l);
  // Four integers per block, with 2 variables in the first and 3 in the second. No values follow,
  // because the headers already have to be refused.
  mixed_nvars.ints({2}).end().ints({2, 2, 2, 2, 2, 3, 2, 3}).end();
  // Sizes are picked to hit one check each. 65536 * 65536 * 2 is 2^33 and still fits 64 bits,
  // while INT32_MAX cubed does not, so a plain 64-bit product would wrap. Cutting 9 bytes off the
  // grid removes the closing marker and 5 bytes of the last double; cutting 1 byte off the
  // solution damages just the marker. 1e300 fits a double but not a float: in text the token is
  // refused, in binary the node shows up as inf.
  const Case cases[] = {
      {"zero blocks", grid_with_dims({0}, {}), "", "", "the block count 0 is below 1", "Failed to read grid file block dimensions"},
      {"too many blocks", grid_with_dims({1 << 30}, {2, 2, 2}), "", "", "is more than the file can hold", "Failed to read grid"},
      {"dimension 0", grid_with_dims({1}, {2, 0, 2}), "", "", "block 1 has 2 x 0 x 2 nodes, a count below 1", "Failed to read grid"},
      {"flat block", grid_with_dims({2}, {2, 2, 2, 3, 1, 4}), "", "", "block 2 has 3 x 1 x 4 nodes: with one node along an axis it has no cells", "Failed"},
      {"node count", grid_with_dims({1}, {65536, 65536, 2}), "", "", "more than a 32-bit node count holds", "Failed"},
      {"node count beyond 64 bits", grid_with_dims({1}, {INT32_MAX, INT32_MAX, INT32_MAX}), "", "", "more than a 32-bit node count holds", "Failed"},
      {"truncated grid", good_grid.substr(0, good_grid.size() - 9), "", "", "the file ends before the coordinates of its 12 nodes (block 2)", "Failed to read coordinates"},
      {"marker", stated_dims, "", "", "states 20 bytes, but its content takes 24 bytes", "Failed to read block dimensions"},
      {"step block count", good_grid, p3test::solution_file(l, {blocks[0]}, 0), "", "q.sol: 1 blocks, the grid has 2", "ERROR: Number of blocks not matching: 2 != 1"},
      {"step dims", good_grid, p3test::solution_file(l, {blocks[0], {2, 2, 3}}, 0), "", "q.sol: block 2 has 2 x 2 x 3 nodes, the grid's block 2 x 3 x 2", "Failed to read solution file block counts"},
      {"truncated solution", good_grid, q.substr(0, q.size() - 1), "", "ends before the end of block 2", "Failed to read solution"},
      {"nvars differ", good_grid, "", mixed_nvars.bytes(), "f.fun: block 2 has 3 function variables, block 1 of the first step 2", "Failed to read function file block counts"},
      {"truncated function", good_grid, "", f.substr(0, 100), "f.fun: the file of 100 bytes ends before the end of block 1", "Failed to read function"},
      {"text grid of zero bytes", zeros, "", "", "g.xyz: a zero byte at byte 0, which no text holds", "Failed to read grid file block dimensions", text},
      {"zero bytes after the dimensions", text_grid.substr(0, eleven) + zeros, "", "", "g.xyz: a zero byte at byte " + std::to_string(eleven) + ", which no text holds (block 2)", "Failed to read coordinates", text},
      {"text function file of zero bytes", text_grid, "", zeros, "f.fun: a zero byte at byte 0", "Failed to read function file block counts", text},
      {"text coordinate inf", text_grid_with_x("inf"), "", "", not_finite("inf"), "Failed to read coordinates", text},
      {"text coordinate -nan", text_grid_with_x("-nan"), "", "", not_finite("-nan"), "Failed to read coordinates", text},
      {"text coordinate 1e999", text_grid_with_x("1e999"), "", "", not_finite("1e999"), "Failed to read coordinates", text},
      {"text coordinate 1e300 beyond a float", text_grid_with_x("1e300"), "", "", not_finite("1e300"), "Failed to read coordinates", text},
      {"text coordinate 0x10", text_grid_with_x("0x10"), "", "", not_finite("0x10"), "Failed to read coordinates", text},
      {"binary coordinate inf", grid_with_x(INFINITY), "", "", node_not_finite + "inf, 2, -1), which is not a finite point", "Failed to read coordinates"},
      {"binary coordinate nan", grid_with_x(NAN), "", "", node_not_finite + "nan, 2, -1)", "Failed to read coordinates"},
      {"binary double beyond a float", grid_with_x(1e300), "", "", node_not_finite + "inf, 2, -1)", "Failed to read coordinates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has to produce its own message, so the errors of the one before are removed first.
    std::filesystem::remove(logs.err_path());
    qtest::write_text(dir.file("g.xyz"), c.grid);
    // A case spoils one file and leaves the others good. The good ones are written in the case's
    // layout, because the configuration below describes all three files with it.
    qtest::write_text(dir.file("q.sol"), c.solution.empty() ? p3test::solution_file(c.layout, blocks, 0) : c.solution);
    qtest::write_text(dir.file("f.fun"), c.function.empty() ? p3test::function_file(c.layout, blocks, 0, 2) : c.function);
    configure(p3test::config_lines("coordinate", c.layout, "g", "xyz") +
              p3test::config_lines("solution", c.layout, "q", "sol") +
              p3test::config_lines("function", c.layout, "f", "fun"));
    EXPECT_EQ(read_all(), 255);
    const std::string errors = logs.errors();
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.abort_text), std::string::npos) << errors;
    EXPECT_NE(errors.find(dir.path()), std::string::npos) << errors;
  }

  // Text arrays that end early, and a solution num_vars other than 5.
  qtest::write_text(dir.file("g.xyz"), text_grid.substr(0, text_grid.rfind(' ', text_grid.size() - 10)));
  // The grid was cut at a blank some way before its end, so whole numbers are missing and the last
  // one left is complete: the reader has to notice the shortage and not a broken token. The step
  // files stay on disk but are not named here.
  configure(p3test::config_lines("coordinate", text, "g", "xyz"));
  std::filesystem::remove(logs.err_path());
  EXPECT_EQ(read_all(), 255);
  EXPECT_NE(logs.errors().find("g.xyz: the text ends after"), std::string::npos) << logs.errors();
  qtest::write_text(dir.file("g.xyz"), good_grid);
  // The files are good again and the solution file matches this layout, so the appended line is
  // the one thing left to refuse.
  configure(p3test::config_lines("coordinate", l, "g", "xyz") + p3test::config_lines("solution", l, "q", "sol") +
            "solution_num_vars=7\n");
  EXPECT_EQ(read_all(), 255);
  EXPECT_NE(logs.errors().find("solution num_vars is 7, but every solution block holds 5 values per node"),
            std::string::npos);
}

// The numbers passed are the first step, the last step and the index within the range, so 1, 3, 2
// means step 3. The choice depends on the range and not on the step: step 0 of 0..2 is numbered,
// although 0..0 is not.
TEST(Plot3dNames, StepFilesAreNumberedExceptForTheRangeZeroToZero) {
  FilterParam param;
  param.in_dir = "/d";
  Plot3dSection s;
  s.file_prefix = "q";
  s.file_suffix = "sol";
  EXPECT_EQ(plot3d_step_path(param, s, 0, 0, 0), "/d/q.sol");
  EXPECT_EQ(plot3d_step_path(param, s, 1, 3, 2), "/d/q000003.sol");
  // The sign counts towards the six characters, so step -1 has five digits after it.
  EXPECT_EQ(plot3d_step_path(param, s, -1, 0, 0), "/d/q-00001.sol");
  EXPECT_EQ(plot3d_step_path(param, s, 0, 2, 0), "/d/q000000.sol");
}

}  // namespace
