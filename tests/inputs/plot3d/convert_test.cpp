// PLOT3D runs of the real program: single- and multi-block conversions
// against bytes worked out by hand, the merged layouts against file_type 0,
// the decisions on depth, components and failures, and the real samples.
//
// The tiny data set: block 0 of 2 x 2 x 2 nodes (one cell), block 1 of
// 2 x 3 x 2 (two cells); node n of block b lies at (n + 10 b, 2n, -n); value
// kind v of node n at step s is 1000 s + 100 b + 10 v + n / 1000 (kinds 0..4
// from the solution files, 5 and 6 from the function files).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/plot3d_fixture.h"
#include "support/test_support.h"

namespace {

using p3test::Block;
using p3test::Layout;
using qtest::read_f32s;
using qtest::read_i32s;

// Together the two blocks hold 8 + 12 = 20 nodes and 1 + 2 = 3 cells, the totals the tests below
// look for in the outputs.
const std::vector<Block> kBlocks = {{2, 2, 2}, {2, 3, 2}};

template <typename T>
std::vector<T> concat(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A test writes its inputs with write_case, may then change config, and calls run, which puts
// config on disk and starts the real program. write_case has to come first: it creates the in
// directory that run writes into, and it sets config anew, which would undo an earlier change.
class Plot3dRun : public ::testing::Test {
 protected:
  // Writes one grid and, for each step, a solution file and a function file of 2 variables, all in
  // the same layout. The 5 solution values and the 2 function variables make the 7 value kinds the
  // tests count. The steps default to 1..2, the range that run asks the program for.
  void write_case(const std::vector<Block>& blocks, const Layout& l = {}, int first = 1, int last = 2) {
    std::filesystem::create_directories(dir.file("in"));
    qtest::write_text(dir.file("in/g.xyz"), p3test::grid_file(l, blocks));
    for (int s = first; s <= last; ++s) {
      char tag[16];
      std::snprintf(tag, sizeof tag, "%06d", s);
      qtest::write_text(dir.file(std::string("in/q") + tag + ".sol"), p3test::solution_file(l, blocks, s));
      qtest::write_text(dir.file(std::string("in/f") + tag + ".fun"), p3test::function_file(l, blocks, s, 2));
    }
    config = p3test::config_lines("coordinate", l, "g", "xyz") + p3test::config_lines("solution", l, "q", "sol") +
             p3test::config_lines("function", l, "f", "fun");
  }
  // May be called several times in one test: p3d.cfg and run.param are overwritten, and a
  // different out keeps the results of the runs apart. The out directory is made before the
  // program starts, so it can be listed even after a run that wrote nothing.
  qtest::ProcessResult run(const std::string& extra, const std::string& out = "out") {
    std::filesystem::create_directories(dir.file(out));
    qtest::write_text(dir.file("in/p3d.cfg"), config);
    const std::string param = "in_dir=" + dir.file("in") + "\nplot3d_config_file=p3d.cfg\nout_dir=" + dir.file(out) +
                              "\nout_prefix=mb\nstart_step=1\nend_step=2\n" + extra;
    qtest::write_text(dir.file("run.param"), param);
    return qtest::run_process(QUOR_FILTER_EXE, {dir.file("run.param")}, dir.path(),
                              {"FILTER_LOGFILE=" + dir.file("log"), "FILTER_ERRFILE=" + dir.file("err")});
  }
  std::string errors() const { return qtest::read_text(dir.file("err.0000")); }
  std::string log() const { return qtest::read_text(dir.file("log.0000")); }
  // Lists the entries directly in out that end in .tmp, without going into subdirectories. The
  // directory must exist, since the iterator throws otherwise; run creates it.
  std::vector<std::string> temporaries(const std::string& out = "out") const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.file(out)))
      if (e.path().extension() == ".tmp") found.push_back(e.path().filename());
    return found;
  }

  qtest::TempDir dir;
  std::string config;
};

// Gives x, y, z node by node, one block after the other. n starts at 0 again in each block, so
// node 1 of block 1 yields (11, 2, -1) and, after the 8 nodes of block 0, is the tenth triple.
std::vector<float> coords_of_blocks(const std::vector<Block>& blocks) {
  std::vector<float> out;
  for (size_t b = 0; b < blocks.size(); ++b)
    for (int64_t n = 0; n < blocks[b].npts(); ++n)
      out.insert(out.end(), {float(n + 10 * b), float(2 * n), float(-n)});
  return out;
}

// Kind after kind, every block's nodes in turn.
std::vector<float> planes_of_blocks(const std::vector<Block>& blocks, int step, std::vector<int> kinds) {
  // With kBlocks each kind fills 20 floats, so kind k of node n of block 1 stands at index 20 k +
  // 8 + n. Step 2, kind 6, node 11 is index 139, the last of 140, with the value 2000 + 100 + 60 +
  // 0.011 = 2160.011.
  std::vector<float> out;
  for (int k : kinds)
    for (size_t b = 0; b < blocks.size(); ++b)
      for (int64_t n = 0; n < blocks[b].npts(); ++n) out.push_back(float(p3test::step_value(step, int(b), k, n)));
  return out;
}

TEST_F(Plot3dRun, TwoBlocksIntoOneSubVolume) {
  write_case(kBlocks);
  // With n_layer=0 the whole volume is one sub-volume, hence the ending 0000001_0000001 of the
  // file names.
  const auto r = run("n_layer=0\n");
  ASSERT_EQ(r.exit_code, 0) << errors();
  EXPECT_EQ(errors(), "");
  const std::string base = dir.file("out/mb_0000001_0000001");
  EXPECT_EQ(read_f32s(base + "_coord.dat"), coords_of_blocks(kBlocks));
  // Block 1's cells (first nodes 0 and 2 of rows of 2, layers of 6) follow block 0's 8 nodes.
  EXPECT_EQ(read_i32s(base + "_connect.dat"), (std::vector<int32_t>{0, 1, 3, 2, 4, 5, 7, 6,              //
                                                                    8, 9, 11, 10, 14, 15, 17, 16,       //
                                                                    10, 11, 13, 12, 16, 17, 19, 18}));
  for (int step : {1, 2}) {
    // The value and kvsml files carry the step in five digits; the coord and connect files above
    // have no step in their names and serve both steps.
    char name[64];
    std::snprintf(name, sizeof name, "out/mb_%05d_0000001_0000001", step);
    EXPECT_EQ(read_f32s(dir.file(name) + "_value.dat"), planes_of_blocks(kBlocks, step, {0, 1, 2, 3, 4, 5, 6}));
    const std::string xml = qtest::read_text(dir.file(name) + ".kvsml");
    EXPECT_NE(xml.find("<Node nnodes=\"20\">"), std::string::npos);
    EXPECT_NE(xml.find("<Cell ncells=\"3\">"), std::string::npos);
    EXPECT_NE(xml.find("<Value veclen=\"7\">"), std::string::npos);
    EXPECT_NE(xml.find("cell_type=\"hexahedra\""), std::string::npos);
  }
  const std::string pfi = dir.file("out/mb.pfi");
  const std::vector<int32_t> words = read_i32s(pfi);
  // 60 bytes of head (15 words), 32 bytes for the one sub-volume (8 words), and a minimum and a
  // maximum of 4 bytes each for 2 steps of 7 kinds: 204 bytes or 51 words. It is an ASSERT because
  // the checks below index up to word 50.
  ASSERT_EQ(words.size(), size_t(60 + 32 + 8 * 2 * 7) / 4);
  // Words 0 and 1 are the node and cell totals, word 5 the number of value kinds and word 8 the
  // number of sub-volumes. The box that follows is stored as floats, so the same bytes are read a
  // second time as floats below.
  EXPECT_EQ(std::vector<int32_t>(words.begin(), words.begin() + 9), (std::vector<int32_t>{20, 3, 7, 0, 1, 7, 1, 2, 1}));
  const std::vector<float> f = read_f32s(pfi);
  // The box over both blocks, low corner first: node 11 of block 1 sets the largest x, 11 + 10 =
  // 21, the largest y, 2 * 11 = 22, and the smallest z, -11.
  EXPECT_EQ(std::vector<float>(f.begin() + 9, f.begin() + 15), (std::vector<float>{0, 0, -11, 21, 22, 0}));
  EXPECT_EQ(words[15], 20);
  EXPECT_EQ(words[16], 3);
  EXPECT_EQ(std::vector<float>(f.begin() + 17, f.begin() + 23), (std::vector<float>{0, 0, -11, 21, 22, 0}));
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 7; ++k) {
      // The pairs start at word 15 + 8 = 23, step after step and kind after kind, minimum before
      // maximum. A block adds 100 and a node less than 1, so node 0 of block 0 is the minimum and
      // node 11 of block 1 the maximum: step 2, kind 6 stands in words 49 and 50 as 2060 and
      // 2160.011.
      EXPECT_EQ(f[23 + 2 * (7 * s + k)], float(p3test::step_value(s + 1, 0, k, 0)));
      EXPECT_EQ(f[24 + 2 * (7 * s + k)], float(p3test::step_value(s + 1, 1, k, 11)));
    }
  EXPECT_TRUE(temporaries().empty());
  const std::string l = log();
  EXPECT_NE(l.find(" write_pfi_multi ONE TIME FREE\n"), std::string::npos);
  EXPECT_NE(l.find(" write_pfi_value_multi ONE TIME FREE\n"), std::string::npos);
  EXPECT_NE(l.find(" ## plot3d_getBlockValuesForTstep for block: 000001, step:000002\n"), std::string::npos);
  EXPECT_NE(r.out.find("Converting block 1 of 2 => c..v..v.."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Converting block 2 of 2 => "), std::string::npos);
}

TEST_F(Plot3dRun, OneBlockAlone) {
  // The shape of block 1, but as the only block it has index 0: x ends at 11 instead of 21, and
  // the values lose their 100 b term.
  const std::vector<Block> one = {kBlocks[1]};
  write_case(one);
  ASSERT_EQ(run("n_layer=0\n").exit_code, 0) << errors();
  EXPECT_EQ(errors(), "");
  const std::string base = dir.file("out/mb_0000001_0000001");
  EXPECT_EQ(read_f32s(base + "_coord.dat"), coords_of_blocks(one));
  // The same two cells as in the two-block run, with each node number smaller by 8, because no
  // block comes before this one.
  EXPECT_EQ(read_i32s(base + "_connect.dat"),
            (std::vector<int32_t>{0, 1, 3, 2, 6, 7, 9, 8, 2, 3, 5, 4, 8, 9, 11, 10}));
  EXPECT_EQ(read_f32s(dir.file("out/mb_00002_0000001_0000001_value.dat")),
            planes_of_blocks(one, 2, {0, 1, 2, 3, 4, 5, 6}));
  const std::vector<int32_t> words = read_i32s(dir.file("out/mb.pfi"));
  ASSERT_EQ(words.size(), size_t(60 + 32 + 8 * 2 * 7) / 4);
  EXPECT_EQ(std::vector<int32_t>(words.begin(), words.begin() + 9), (std::vector<int32_t>{12, 2, 7, 0, 1, 7, 1, 2, 1}));
  const std::vector<float> f = read_f32s(dir.file("out/mb.pfi"));
  EXPECT_EQ(std::vector<float>(f.begin() + 9, f.begin() + 15), (std::vector<float>{0, 0, -11, 11, 22, 0}));
  EXPECT_EQ(f[23 + 2 * 7 + 2 * 6 + 1], float(p3test::step_value(2, 0, 6, 11)));  // step 2, kind 6, maximum
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(Plot3dRun, MergedFilesHoldWhatFileType0WritesPerSubVolume) {
  write_case(kBlocks);
  config += "coordinate_field_type=shared\n";  // every block over the box of all: blocks share sub-volumes
  // The three runs convert the same input into directories of their own. n_layer=1 gives 8
  // sub-volumes, and the separate files that file_type=0 writes for them are the reference from
  // which the other two layouts are put together.
  ASSERT_EQ(run("n_layer=1\nfile_type=0\n", "ft0").exit_code, 0) << errors();
  ASSERT_EQ(run("n_layer=1\nfile_type=1\nfile_number=3\n", "ft1").exit_code, 0) << errors();
  ASSERT_EQ(run("n_layer=1\nfile_type=2\n", "ft2").exit_code, 0) << errors();
  EXPECT_EQ(errors(), "");
  // j counts sub-volumes from 0, the file names from 1. Step 0 stands for a file without a step in
  // its name, which is free for that use because the run's steps begin at 1.
  auto ft0 = [&](int j, const char* what, int step = 0) {
    char name[96];
    if (step)
      std::snprintf(name, sizeof name, "ft0/mb_%05d_%07d_0000008_%s.dat", step, j + 1, what);
    else
      std::snprintf(name, sizeof name, "ft0/mb_%07d_0000008_%s.dat", j + 1, what);
    return qtest::read_bytes(dir.file(name));
  };
  std::vector<unsigned char> coord, connect, values1, values2;
  int holding = 0;
  for (int j = 0; j < 8; ++j) {
    // A sub-volume without nodes yields no bytes; skipping it here means the merged files must
    // hold nothing for it either.
    if (ft0(j, "coord").empty()) continue;
    ++holding;
    coord = concat(coord, ft0(j, "coord"));
    connect = concat(connect, ft0(j, "connect"));
    values1 = concat(values1, ft0(j, "value", 1));
    values2 = concat(values2, ft0(j, "value", 2));
  }
  ASSERT_EQ(holding, 2);  // block 1's two cells lie on both sides of the cut at x = 10.5
  EXPECT_EQ(qtest::read_bytes(dir.file("ft2/mb_coord.dat")), coord);
  EXPECT_EQ(qtest::read_bytes(dir.file("ft2/mb_connect.dat")), connect);
  EXPECT_EQ(qtest::read_bytes(dir.file("ft2/mb_00001_value.dat")), values1);
  EXPECT_EQ(qtest::read_bytes(dir.file("ft2/mb_00002_value.dat")), values2);

  std::vector<unsigned char> merged;  // all holding sub-volumes fall in the first of 3 files (0..2)
  auto word = [&](int32_t w) {
    for (int b = 0; b < 4; ++b) merged.push_back(static_cast<unsigned char>(w >> (8 * b)));
  };
  // The file opens with the first and the last sub-volume number it covers, counted from 0 and
  // stored lowest byte first.
  word(0);
  word(2);
  std::vector<unsigned char> values_per_step[2];
  for (int j = 0; j < 3; ++j) {
    if (ft0(j, "coord").empty()) continue;
    // Each sub-volume puts its connectivity before its coordinates. The values wait until all
    // sub-volumes of the file are through, then follow as all of step 1 and all of step 2, which
    // is why they collect in a buffer per step.
    merged = concat(concat(merged, ft0(j, "connect")), ft0(j, "coord"));
    values_per_step[0] = concat(values_per_step[0], ft0(j, "value", 1));
    values_per_step[1] = concat(values_per_step[1], ft0(j, "value", 2));
  }
  merged = concat(concat(merged, values_per_step[0]), values_per_step[1]);
  EXPECT_EQ(qtest::read_bytes(dir.file("ft1/mb_0000001_0000003.dat")), merged);
  // Sub-volumes 3 to 5 hold no nodes, so the second file consists of its two range words alone.
  EXPECT_EQ(read_i32s(dir.file("ft1/mb_0000002_0000003.dat")), (std::vector<int32_t>{3, 5}));
  for (const char* out : {"ft0", "ft1", "ft2"}) EXPECT_TRUE(temporaries(out).empty()) << out;
}

TEST_F(Plot3dRun, ASelectedComponentIsWrittenOnceOverAllBlocks) {
  write_case(kBlocks);
  // component counts from 0: 6 is the last of the 7 kinds, the second function variable. One kind
  // over 8 + 12 nodes makes 20 floats.
  ASSERT_EQ(run("n_layer=0\ncomponent=6\n").exit_code, 0) << errors();
  EXPECT_EQ(read_f32s(dir.file("out/mb_00002_0000001_0000001_value.dat")), planes_of_blocks(kBlocks, 2, {6}));
  EXPECT_NE(qtest::read_text(dir.file("out/mb_00002_0000001_0000001.kvsml")).find("<Value veclen=\"1\">"),
            std::string::npos);
  // Past the components: every kind node after node, over the nodes of both blocks.
  ASSERT_EQ(run("n_layer=0\ncomponent=99\n").exit_code, 0) << errors();
  // The same number of floats as with all planes, 140, in another order: kind k of node m, counted
  // over both blocks, stands at 7 m + k. Index 1 is therefore kind 1 of node 0 and not kind 0 of
  // node 1.
  std::vector<float> node_major;
  for (size_t b = 0; b < kBlocks.size(); ++b)
    for (int64_t n = 0; n < kBlocks[b].npts(); ++n)
      for (int k = 0; k < 7; ++k) node_major.push_back(float(p3test::step_value(1, int(b), k, n)));
  EXPECT_EQ(read_f32s(dir.file("out/mb_00001_0000001_0000001_value.dat")), node_major);
}

TEST_F(Plot3dRun, AGridWithoutStepFilesConvertsItsGeometryAlone) {
  write_case(kBlocks);
  // The step files from write_case stay on disk; leaving their sections out of the configuration
  // is what makes the program pass them over.
  config = p3test::config_lines("coordinate", {}, "g", "xyz");
  ASSERT_EQ(run("n_layer=0\n").exit_code, 0) << errors();
  EXPECT_EQ(read_f32s(dir.file("out/mb_0000001_0000001_coord.dat")), coords_of_blocks(kBlocks));
  EXPECT_TRUE(qtest::read_bytes(dir.file("out/mb_00002_0000001_0000001_value.dat")).empty());
  const std::vector<int32_t> words = read_i32s(dir.file("out/mb.pfi"));
  EXPECT_EQ(words.size(), size_t(60 + 32) / 4);
  EXPECT_EQ(words[5], 0);  // no value kinds
}

TEST_F(Plot3dRun, DepthIsDerivedOnceFromTheCellsOfAllBlocks) {
  const std::vector<Block> blocks = {{2, 2, 2}, {3, 3, 3}};  // 1 + 8 cells: 9 / 8 <= 1
  write_case(blocks);
  // Without n_layer the depth follows from element_average. One sub-volume would hold all 9 cells,
  // more than 1; with 8 of them the integer quotient 9 / 8 is 1, so the depth stops at one layer.
  // Block 0 with its single cell would be content with one sub-volume, so a depth taken block by
  // block would not agree.
  ASSERT_EQ(run("element_average=1\n").exit_code, 0) << errors();
  EXPECT_EQ(read_i32s(dir.file("out/mb.pfi"))[8], 8);
  EXPECT_EQ(read_i32s(dir.file("out/mb.pfi"))[0], 8 + 27);
}

TEST_F(Plot3dRun, AFailedBlockStopsTheRunAndRemovesTheTemporaries) {
  write_case(kBlocks);
  // A directory under the name of step 2's value file makes opening that name for writing fail,
  // without relying on file permissions.
  std::filesystem::create_directories(dir.file("out/mb_00002_0000001_0000001_value.dat"));  // can not be created
  const auto r = run("n_layer=0\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(errors().find("can not open " + dir.file("out/mb_00002_0000001_0000001_value.dat")), std::string::npos)
      << errors();
  // The message names the second block, so block 1 must get through without opening the final
  // value file.
  EXPECT_NE(errors().find("The conversion of PLOT3D block 2 of 2 failed; the run stops.\n"), std::string::npos);
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(Plot3dRun, BadInputStopsBeforeAnyOutput) {
  // A run that stops before it reads anything: what every refusal may use,
  // and a little more (the few KB of the broken file, the reader's window).
  std::filesystem::create_directories(dir.file("out"));
  qtest::write_text(dir.file("run.param"), "plot3d_config_file=missing.cfg\nout_dir=" + dir.file("out") + "\n");
  const auto missing = qtest::run_process(QUOR_FILTER_EXE, {dir.file("run.param")}, dir.path(),
                                          {"FILTER_LOGFILE=" + dir.file("log"), "FILTER_ERRFILE=" + dir.file("err")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(errors().find("Cannot open config file."), std::string::npos);
  const long max_rss_kb = missing.max_rss_kb + 4 * 1024;

  write_case(kBlocks);
  const std::string good = config;
  const Layout text{true, false, true, true, true};
  const std::string zeros(4096, '\0');
  const std::string in = dir.file("in/");
  struct Case {
    const char* what;
    // The appended line solution_file_prefix=none gives its key a second time; that case counts on
    // the later line winning.
    std::string config;
    std::string file, bytes;  // a file of in/ replaced by these bytes, when named
    std::string message;
  } cases[] = {
      {"no coordinate section", "solution_file_prefix=q\nsolution_file_suffix=sol\n", "", "",
       " " + in + "p3d.cfg names no grid file: it has no line coordinate_file_prefix= or coordinate_file_suffix=.\n"
       "  ##!! Error: Cannot work without a coordinate data file. !!## | Aborting at line 112 in filter_io_plot3d\\filter_io_plot3d"},
      {"step block count", good, "q000002.sol", p3test::solution_file({}, {kBlocks[0]}, 2), "ERROR: Number of blocks not matching: 2 != 1 \n"},
      {"missing step file", good + "solution_file_prefix=none\n", "", "", "##filter_io_reader cannot open data file"},
      {"later step with other function variables", good, "f000002.fun", p3test::function_file({}, kBlocks, 2, 3),
       " " + in + "f000002.fun: step 2 holds 3 function variables in block 1, the first step 2.\n"
       "  ##!! Error: Failed to read function file block counts."},
      {"configuration of zero bytes", zeros, "", "", " " + in + "p3d.cfg: a zero byte at byte 0, which no text holds.\n"},
      {"a flag that is no number", good + "coordinate_mode_usebytecount=1e999\n", "", "",
       " " + in + "p3d.cfg, line 22: coordinate_mode_usebytecount=1e999 is no flag value; mode_usebytecount takes 0 or 1.\n"},
      {"text grid of zero bytes", p3test::config_lines("coordinate", text, "g", "xyz"), "g.xyz", zeros,
       " " + in + "g.xyz: a zero byte at byte 0, which no text holds.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.file("out"));
    // Without this a message left by the previous case could satisfy the search below.
    std::filesystem::remove(dir.file("err.0000"));
    // Restores the input that the previous case replaced. It also resets config, so the broken
    // file and the case's own configuration have to be set after it.
    write_case(kBlocks);
    if (!c.file.empty()) qtest::write_text(in + c.file, c.bytes);
    config = c.config;
    const auto r = run("n_layer=0\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
    // A refusal has to come before large arrays are allocated: the peak may exceed that of the run
    // without a configuration file by less than 4 MB.
    EXPECT_LT(r.max_rss_kb, max_rss_kb);
  }
}

TEST_F(Plot3dRun, RealSamples) {
  const std::string samples = qtest::samples_dir("plot3d");
  if (samples.empty()) GTEST_SKIP() << "no shared/samples/plot3d beside the checkout";
  struct Case {
    const char* config;
    int32_t nodes, kinds;
    int kind;
    float min, max;  // of that kind, read from the files by hand
  } cases[] = {
      {"coordinate_file_prefix=multi-bin\ncoordinate_file_suffix=xyz\ncoordinate_read_mode=binary\n"
       "solution_file_prefix=multi-bin\nsolution_file_suffix=q\nsolution_read_mode=binary\n"
       "function_file_prefix=multi-bin\nfunction_file_suffix=f\nfunction_read_mode=binary\n",
       2304, 7, 1, -2.095599889755249f, 5.694900035858154f},
      {"coordinate_file_prefix=combxyz\ncoordinate_file_suffix=bin\ncoordinate_read_mode=binary\n"
       "coordinate_mode_endian=big\ncoordinate_mode_precision=float\ncoordinate_mode_usebytecount=0\n"
       "coordinate_mode_useblockcount=0\nsolution_file_prefix=combq\nsolution_file_suffix=bin\n"
       "solution_read_mode=binary\nsolution_mode_endian=big\nsolution_mode_precision=float\n"
       "solution_mode_usebytecount=0\nsolution_mode_useblockcount=0\n",
       57 * 33 * 25, 5, 1, -368.5411682128906f, 368.3779602050781f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::create_directories(dir.file("out"));
    qtest::write_text(dir.file("p3d.cfg"), c.config);
    // The configuration file is looked up from in_dir, which is the samples directory here. The
    // relative path leads back to the temporary directory, so nothing is written among the
    // samples. No steps are given, and the outputs below carry step 00000.
    qtest::write_text(dir.file("run.param"), "in_dir=" + samples + "\nplot3d_config_file=" +
                                                 std::filesystem::relative(dir.file("p3d.cfg"), samples).string() +
                                                 "\nout_dir=" + dir.file("out") + "\nout_prefix=s\nn_layer=1\n");
    const auto r = qtest::run_process(QUOR_FILTER_EXE, {dir.file("run.param")}, dir.path(),
                                      {"FILTER_LOGFILE=" + dir.file("log"), "FILTER_ERRFILE=" + dir.file("err")});
    ASSERT_EQ(r.exit_code, 0) << errors();
    const std::vector<int32_t> head = read_i32s(dir.file("out/s.pfi"));
    EXPECT_EQ(head[0], c.nodes);
    EXPECT_EQ(head[5], c.kinds);
    const std::vector<float> f = read_f32s(dir.file("out/s.pfi"));
    // The 8 sub-volumes take 32 bytes each, which moves the pairs to word (60 + 256) / 4 = 79.
    // Kind 1 then has its minimum in word 81 and its maximum in word 82.
    EXPECT_EQ(f[(60 + 32 * 8) / 4 + 2 * c.kind], c.min);
    EXPECT_EQ(f[(60 + 32 * 8) / 4 + 2 * c.kind + 1], c.max);
    int64_t value_bytes = 0, subvolume_nodes = 0;
    for (int j = 0; j < 8; ++j) {
      char name[64];
      std::snprintf(name, sizeof name, "out/s_00000_%07d_0000008_value.dat", j + 1);
      // file_size throws for a missing file, so a value file must exist for each of the 8
      // sub-volumes, even one without nodes.
      value_bytes += int64_t(std::filesystem::file_size(dir.file(name)));
      // Words 15 to 22 are the node counts of the 8 sub-volumes: the table lists this field for
      // all of them before the next one, which a run with a single sub-volume can not show.
      // Summing them instead of using c.nodes keeps the check right when a node is written in more
      // than one sub-volume.
      subvolume_nodes += head[15 + j];
    }
    EXPECT_EQ(value_bytes, subvolume_nodes * c.kinds * 4);
  }
}

}  // namespace
