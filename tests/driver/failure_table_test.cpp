// What a failed run leaves behind, one row per kind of failure, each with the
// smallest input that shows it: the exit status, the first and the last
// error line, the files left in out_dir, and never an index.
//
// The input is two unit hexahedra side by side (12 nodes, node ids 1..12),
// one node and one element scalar; step 1 carries the mesh. With n_layer 0
// the run writes 2 geometry files and 2 files per step (file_type 0).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fld_fixture.h"
#include "support/test_support.h"
#include "support/ucd_fixture.h"

namespace {

struct Scene {
  qtest::TempDir in;  // step files, parameter file, log and error files
  std::string out_dir = in.file("out");
  std::string param_path = in.file("run.param");
  std::string in_dir = in.path();
  std::vector<std::string> env;

  std::string step_path(int step) const {
    char name[32];
    std::snprintf(name, sizeof name, "/tiny_%05d.ucd", step);
    return in_dir + name;
  }
  std::string error_file() const { return in.file("err.0000"); }
};

qtest::UcdFile tiny_step(int step) {
  qtest::UcdFile f = qtest::ucd_hexa_mesh(2, 1, 1);
  f.step_no = step;
  f.with_mesh = step == 1;
  f.node.components = {{"temp", "K", 1}};
  for (int n = 0; n < 12; ++n) f.node.values.push_back(100.0f * step + n);
  f.elem.components = {{"press", "Pa", 1}};
  f.elem.values = {10.0f * step, 30.0f * step};
  return f;
}

void rewrite_mesh(Scene& s, const std::function<void(qtest::UcdFile&)>& change) {
  qtest::UcdFile f = tiny_step(1);
  change(f);
  qtest::write_ucd(s.step_path(1), f);
}

// Step files 3 .. last beside the two every row has.
std::function<void(Scene&)> steps_up_to(int last) {
  return [last](Scene& s) {
    for (int step = 3; step <= last; ++step) qtest::write_ucd(s.step_path(step), tiny_step(step));
  };
}

// Node 3 of the mesh (id 103, the ids shifted by 100) at y = NaN.
void nan_in_node_3(Scene& s) {
  rewrite_mesh(s, [](qtest::UcdFile& f) {
    for (int32_t& id : f.node_ids) id += 100;
    for (int32_t& entry : f.connections) entry += 100;
    f.coords[3 * 2 + 1] = std::nanf("");
  });
}

// A rectilinear 2 x 2 x 2 field in grid.fld whose x coordinates are 0 and
// infinity, with one value file for step 1.
void infinite_field(Scene& s) {
  qtest::write_text(s.in.file("grid.fld"),
                    "ndim=3\ndim1=2\ndim2=2\ndim3=2\nnspace=3\nveclen=1\ndata=float\nfield=rectilinear\n"
                    "coord 1 file=x.bin filetype=binary\ncoord 2 file=y.bin filetype=binary\n"
                    "coord 3 file=z.bin filetype=binary\nvariable 1 file=v.bin filetype=binary\n");
  qtest::write_bytes(s.in.file("x.bin"), qtest::fld_binary("float", {0.0, HUGE_VAL}));
  for (const char* axis : {"y.bin", "z.bin"}) qtest::write_bytes(s.in.file(axis), qtest::fld_binary("float", {0.0, 1.0}));
  qtest::write_bytes(s.in.file("v.bin"), qtest::fld_binary("float", std::vector<double>(8, 1.0)));
}

void make_fifo(const std::string& path) {
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
}

struct FailureRow {
  const char* fault;
  std::string params;                    // lines after the common ones
  std::function<void(Scene&)> prepare;   // breaks the input or the output folder
  const char* tmpfs;                     // mount options of out_dir; nullptr: a plain folder
  int exit_code;
  // Each error line must start with what these give.
  std::function<std::string(const Scene&)> first_line, last_line;
  int files_left;       // entries in out_dir afterwards; -1 where the disk decides
  int error_lines = -1; // all lines of the error file, where the count shows the fault
  bool on_stderr = false;  // the error file can not be written: the lines go to stderr
  long max_rss_mb = 0;     // peak memory bound of the run, 0: not checked
};

// " <file><what>": the line of a message about a file.
std::string about(const std::string& file, const char* what) {
  std::string line = " ";
  line += file;
  line += what;
  return line;
}

// A line that does not depend on the scene.
std::function<std::string(const Scene&)> fixed(const char* line) {
  return [line](const Scene&) { return std::string(line); };
}

std::string incomplete(const Scene& s) {
  return " the outputs in " + s.out_dir + " are incomplete; no index was written.";
}
// Every step file is looked for before anything is written.
std::string missing_step(const Scene& s, int step) {
  return " step " + std::to_string(step) + ": can not open " + s.step_path(step) + " (No such file or directory).";
}

const std::vector<FailureRow>& failure_rows() {
  static const std::vector<FailureRow> rows = {
      {"missing step file", "end_step=3\n", nullptr, nullptr, 1, [](const Scene& s) { return missing_step(s, 3); },
       fixed(" read_ucdbin_data error."), 0, 2},
      {"truncated step file (an index of an earlier run goes too)", "",
       [](Scene& s) {
         const auto bytes = qtest::ucd_bytes(tiny_step(2));
         qtest::write_bytes_prefix(s.step_path(2), bytes, bytes.size() - 10);
         qtest::write_text(s.out_dir + "/case.pfi", "earlier run");
       },
       nullptr, 1, [](const Scene& s) { return " step 2: " + s.step_path(2) + ": file ends early"; }, incomplete, 4},
      {"FIFO as mesh file", "", [](Scene& s) { make_fifo(s.step_path(1)); }, nullptr, 1,
       [](const Scene& s) { return " can not open " + s.step_path(1) + " (a FIFO, not a regular file)."; },
       fixed(" read_ucdbin_geom error."), 0},
      {"FIFO as step file", "", [](Scene& s) { make_fifo(s.step_path(2)); }, nullptr, 1,
       [](const Scene& s) { return " step 2: can not open " + s.step_path(2) + " (a FIFO, not a regular file)."; },
       fixed(" read_ucdbin_data error."), 0},
      {"FIFO as field file", "field_file=grid.fld\n", [](Scene& s) { make_fifo(s.in.file("grid.fld")); }, nullptr, 1,
       [](const Scene& s) { return " can not open " + s.in.file("grid.fld") + " (a FIFO, not a regular file)."; },
       fixed(" read_filter_fld error."), 0},
      {"FIFO as parameter file", "",
       [](Scene& s) {
         s.param_path = s.in.file("fifo.param");
         make_fifo(s.param_path);
       },
       nullptr, 255,
       [](const Scene& s) { return " can not open " + s.param_path + " (a FIFO, not a regular file)."; },
       fixed(" read_filter_param error."), 0},
      {"folder as parameter file", "",
       [](Scene& s) {
         s.param_path = s.in.file("folder.param");
         std::filesystem::create_directory(s.param_path);
       },
       nullptr, 255,
       [](const Scene& s) { return " can not open " + s.param_path + " (a folder, not a regular file)."; },
       fixed(" read_filter_param error."), 0},
      {"unknown element type", "",
       [](Scene& s) { rewrite_mesh(s, [](qtest::UcdFile& f) { f.types[1] = 8; }); }, nullptr, 1,
       [](const Scene& s) { return about(s.step_path(1), ": Unkown element type : 8"); },
       fixed(" read_ucdbin_geom error."), 0},
      {"connection to a node id no node has", "",
       [](Scene& s) { rewrite_mesh(s, [](qtest::UcdFile& f) { f.node_ids[0] = 100; }); }, nullptr, 1,
       [](const Scene& s) {
         return about(s.step_path(1),
                      ": connect_sort: connection entry 0 of element 0 names node id 1, which no node has.");
       },
       fixed(" connect_osrt error."), 0},
      {"connection outside the nodes", "",
       [](Scene& s) { rewrite_mesh(s, [](qtest::UcdFile& f) { f.connections[9] = 40; }); }, nullptr, 1,
       [](const Scene& s) { return about(s.step_path(1), ": connection entry 9 of element 1 names node 40, outside 1..12."); },
       fixed(" check_connection_range error."), 0},
      {"non-finite coordinate in a mesh", "", nan_in_node_3, nullptr, 1,
       [](const Scene& s) { return about(s.step_path(1), ": node 3 (id 103) has the non-finite coordinate y = nan."); },
       fixed(" read_ucdbin_geom error."), 0, 2},
      {"non-finite coordinate before a split into element types", "multi_element_type=1\n", nan_in_node_3, nullptr, 1,
       [](const Scene& s) { return about(s.step_path(1), ": node 3 (id 103) has the non-finite coordinate y = nan."); },
       fixed(" read_ucd_ascii_geom error."), 0, 2},
      {"non-finite coordinate in a grid", "field_file=grid.fld\nin_prefix=\nend_step=1\n", infinite_field, nullptr, 1,
       [](const Scene& s) {
         const std::string what = ": the nodes at i = 1 have the coordinate inf; a coordinate must be finite "
                                  "(coordinate 1 named on line 9 of " + s.in.file("grid.fld") + ").";
         return about(s.in.file("x.bin"), what.c_str());
       },
       fixed(" can not read struct grid.)."), 0, 3},
      {"error file in a missing folder", "in_prefix=none_\n",
       [](Scene& s) { s.env.push_back("FILTER_ERRFILE=" + s.in.file("missing/err")); }, nullptr, 1,
       [](const Scene& s) {
         return "quor_filter: can not write the error file " + s.in.file("missing/err.0000") +
                " (No such file or directory); its entries follow.";
       },
       fixed(" read_ucdbin_geom error."), 0, 3, true},
      {"message cut at 255 characters keeps its line feed", "",
       [](Scene& s) { s.in_dir = s.in.path() + "/" + std::string(300, 'd'); }, nullptr, 1,
       [](const Scene& s) { return (" can not open " + s.in_dir).substr(0, 255); },
       fixed(" read_ucdbin_geom error."), 0, 2},
      {"missing output folder", "", [](Scene& s) { s.out_dir = s.in.file("absent"); }, nullptr, 1,
       [](const Scene& s) { return " can not use the output folder " + s.out_dir + " (No such file or directory)."; },
       fixed(" check_output_space error."), 0},
      // The look for the step files stops at the first missing one, and the
      // per-step tables grow as steps are read: four million steps of two
      // kinds would be 128 MB of tables allocated up front.
      {"step range far beyond the step files", "end_step=4000000\n", nullptr, nullptr, 1,
       [](const Scene& s) { return missing_step(s, 3); }, fixed(" read_ucdbin_data error."), 0, -1, false, 64},
      // 512 sub-volumes are written side by side; their descriptors (a page
      // each) fill the disk halfway through step 1. Three lines: the write,
      // its operation, the incomplete outputs.
      {"full disk while writing side by side", "n_layer=3\nend_step=1\n", nullptr, "size=1m", 1,
       [](const Scene& s) { return " write failed on " + s.out_dir + "/case_00001_"; }, incomplete, -1, 3},
      {"full disk in the step loop", "end_step=10\n", steps_up_to(10), "size=24k", 1,
       [](const Scene& s) { return " write failed on " + s.out_dir + "/case_000"; }, incomplete, -1, 3},
      // 64 sub-volumes, 2 steps: 1 + 2 * 64 + 2 * 64 * 2 files.
      {"more files than free inodes", "n_layer=2\n", nullptr, "nr_inodes=100", 1,
       [](const Scene& s) {
         return about(s.out_dir,
                      " can not hold the output: file_type 0 with 64 sub-volumes and 2 steps writes 385 files of at "
                      "least ");
       },
       fixed(" check_output_space error."), 0},
      // One merged file: its 8-byte head, 12 x 12 + 16 x 4 bytes of geometry,
      // 12 nodes x 2 kinds x 4 bytes per step; the index 92 + 16 bytes per
      // step: 112308 bytes for 1000 steps.
      {"more bytes than free space", "file_type=1\nend_step=1000\n", steps_up_to(1000), "size=64k", 1,
       [](const Scene& s) {
         return about(s.out_dir,
                      " can not hold the output: file_type 1 with 1 sub-volumes and 1000 steps writes 2 files of at "
                      "least 112308 bytes, and it has room for ");
       },
       fixed(" check_output_space error."), 0},
  };
  return rows;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int entries_in(const std::string& dir) {
  if (!std::filesystem::exists(dir)) return 0;
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++n;
  }
  return n;
}

bool holds_an_index(const std::string& dir) {
  if (!std::filesystem::exists(dir)) return false;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".pfi") != std::string::npos) return true;
  }
  return false;
}

void run_row(const FailureRow& row, Scene& s) {
  SCOPED_TRACE(row.fault);
  std::filesystem::create_directory(s.out_dir);
  for (int step = 1; step <= 2; ++step) qtest::write_ucd(s.step_path(step), tiny_step(step));
  if (row.prepare) row.prepare(s);
  if (std::filesystem::is_regular_file(s.param_path) || !std::filesystem::exists(s.param_path)) {
    qtest::write_text(s.param_path, "in_dir=" + s.in_dir + "\nin_prefix=tiny_\nin_suffix=.ucd\nout_dir=" + s.out_dir +
                                        "\nout_prefix=case\nstart_step=1\nend_step=2\nn_layer=0\n" + row.params);
  }
  std::vector<std::string> env = {"FILTER_LOGFILE=" + s.in.file("log"), "FILTER_ERRFILE=" + s.in.file("err")};
  env.insert(env.end(), s.env.begin(), s.env.end());
  const auto r = qtest::run_process(QUOR_FILTER_EXE, {s.param_path}, s.in.path(), env);

  EXPECT_EQ(r.exit_code, row.exit_code);
  const std::string errors = row.on_stderr ? r.err : qtest::read_text(s.error_file());
  const auto lines = lines_of(errors);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind(row.first_line(s), 0), 0u) << errors;
  EXPECT_EQ(lines.back().rfind(row.last_line(s), 0), 0u) << errors;
  if (row.error_lines >= 0) {
    EXPECT_EQ(lines.size(), size_t(row.error_lines)) << errors;
  }
  if (row.on_stderr) {
    EXPECT_FALSE(qtest::file_exists(s.error_file()));
  }
  if (row.files_left >= 0) {
    EXPECT_EQ(entries_in(s.out_dir), row.files_left);
  }
  EXPECT_FALSE(holds_an_index(s.out_dir));
  if (row.max_rss_mb > 0) {
    EXPECT_LT(r.max_rss_kb, row.max_rss_mb * 1024);
  }
}

TEST(FailureTable, PlainFolders) {
  for (const FailureRow& row : failure_rows()) {
    if (row.tmpfs) continue;
    Scene s;
    run_row(row, s);
  }
}

// A disk that really fills: a tiny tmpfs, which only root can mount.
TEST(FailureTable, TinyDisks) {
  for (const FailureRow& row : failure_rows()) {
    if (!row.tmpfs) continue;
    qtest::TinyTmpfs disk(row.tmpfs);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    Scene s;
    s.out_dir = disk.path();
    run_row(row, s);
  }
}

}  // namespace
