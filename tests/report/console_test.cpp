// What the program shows on the standard error stream: the progress on a
// terminal and with --progress, nothing of it otherwise, the summary of a
// successful run, the warnings (also in the log), and the error line of a
// failed run. The run: report/run_scene.h.
#include <functional>

#include "run_scene.h"
#include "support/fld_fixture.h"

namespace {

using namespace console_test;
using Console = RunScene;

// On a terminal the progress is one line redrawn in place ("\r", the text,
// erase to its end) and ended with a line feed before the summary; its last
// state is that of the last step.
TEST_F(Console, OnATerminalTheProgressIsOneLineEndingWithTheLastStep) {
  write_steps(false);
  const auto r = run_on_terminal({params()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const size_t summary = r.err.find("quor_filter: converted in ");
  ASSERT_NE(summary, std::string::npos) << r.err;
  const std::string progress = r.err.substr(0, summary);
  ASSERT_TRUE(starts_with(progress, "\r")) << progress;
  EXPECT_EQ(progress.find('\n'), progress.size() - 1) << progress;
  const std::string last = progress.substr(progress.rfind('\r') + 1);
  EXPECT_TRUE(starts_with(last, "step 2 of 2 [####################], ")) << last;
  EXPECT_NE(last.find(", done in "), std::string::npos) << last;
  EXPECT_EQ(last.substr(last.size() - 4), "\033[K\n") << last;

  const auto quiet = run_on_terminal({"--quiet", params()});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, "");
}

// Without a terminal: nothing of the progress, unless --progress asks for a
// plain line per phase and per step; --quiet shows nothing at all.
TEST_F(Console, WithoutATerminalProgressIsPlainLinesOnRequest) {
  write_steps(false);
  const std::string in = dir.path();
  const auto plain = run({params()});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_TRUE(starts_with(plain.err, "quor_filter: converted in ")) << plain.err;
  EXPECT_EQ(plain.out, "");

  const auto progress = run({"--progress", params()});
  ASSERT_EQ(progress.exit_code, 0) << progress.err;
  const auto lines = lines_of(progress.err);
  ASSERT_GE(lines.size(), 7u) << progress.err;
  EXPECT_EQ(lines[0], "quor_filter: reading the geometry of " + in + "/s_00001.ucd");
  EXPECT_EQ(lines[1], "quor_filter: read the geometry: 12 nodes, 2 elements");
  EXPECT_EQ(lines[2], "quor_filter: dividing 12 nodes, 2 elements into 8 sub-volumes");
  EXPECT_EQ(lines[3], "quor_filter: writing the geometry of 8 sub-volumes");
  EXPECT_TRUE(starts_with(lines[4], "quor_filter: step 1 of 2, ")) << lines[4];
  EXPECT_NE(lines[4].find(" left"), std::string::npos) << lines[4];
  EXPECT_TRUE(starts_with(lines[5], "quor_filter: step 2 of 2, ")) << lines[5];
  EXPECT_NE(lines[5].find(", done in "), std::string::npos) << lines[5];
  EXPECT_TRUE(starts_with(lines[6], "quor_filter: converted in ")) << lines[6];

  const auto quiet = run({"--quiet", params()});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, "");
}

// The summary's counts, and the files and bytes it says were written are
// those in out_dir.
TEST_F(Console, TheSummaryCountsTheRun) {
  write_steps(false);
  const auto r = run({params()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto [files, bytes] = files_and_bytes(out());
  EXPECT_EQ(files, 1 + 2 * 8 + 2 * 2 * 8);
  const std::string in = dir.path();
  const std::vector<std::string> expected = {
      "  input        AVS UCD: 2 files, " + std::to_string(std::filesystem::file_size(in + "/s_00001.ucd") +
                                                            std::filesystem::file_size(in + "/s_00002.ucd")) +
          " bytes (" + in + "/s_00001.ucd ... " + in + "/s_00002.ucd)",
      "  nodes        12",
      "  elements     2: hexahedron 2",
      "  index        " + out() + "/case.pfi: 8 sub-volumes (n_layer 1), elements each min 0, median 0, max 2; 7 empty",
      "  steps        2 (steps 1 to 2)",
      "  values       2 kinds: temp, press",
  };
  auto lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), expected.size() + 3) << r.err;
  EXPECT_TRUE(starts_with(lines.front(), "quor_filter: converted in ")) << r.err;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 2), expected);
  EXPECT_EQ(number_after(lines[lines.size() - 2], "  written      49 files, "), bytes) << r.err;
  EXPECT_TRUE(starts_with(lines.back(), "  time         geometry ")) << r.err;
}

// A structured grid's kinds have no names of their input: the summary counts
// them and shows not the name its outputs give every one of them.
TEST_F(Console, TheSummaryNamesNoKindItsInputLeftUnnamed) {
  qtest::write_text(dir.file("grid.fld"),
                    "nstep=1\nndim=2\ndim1=3\ndim2=2\nnspace=2\nveclen=2\ndata=float\nfield=uniform\n"
                    "variable 1 file=v.bin filetype=binary\nvariable 2 file=w.bin filetype=binary\nEOT\n");
  for (const char* name : {"v.bin", "w.bin"}) {
    qtest::write_bytes(dir.file(name), qtest::fld_binary("float", {1, 2, 3, 4, 5, 6}));
  }
  std::filesystem::create_directories(out());
  qtest::write_text(dir.file("grid.param"), "in_dir=" + dir.path() + "\nfield_file=grid.fld\nout_dir=" + out() +
                                                "\nout_prefix=grid\nstart_step=1\nend_step=1\nn_layer=1\n");
  const auto r = run({dir.file("grid.param")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("\n  values       2 kinds\n"), std::string::npos) << r.err;
}

struct WarningRow {
  const char* what;
  bool with_tetrahedron;
  std::string params;
  std::function<void(const std::string& out)> prepare;
  std::string warning;  // with its out_dir as "@"
};

// Warnings go to stderr and, marked as the program's own, into the log; the
// run goes on.
TEST_F(Console, WarningsAreShownAndLogged) {
  const WarningRow rows[] = {
      {"a misspelt key", false, "n_layr=2\n", nullptr, "unknown key \"n_layr\" on line 9 (did you mean n_layer?)"},
      {"several element types in one pass", true, "", nullptr,
       "the mesh holds 2 element types (tetrahedron 1, hexahedron 2) and is converted in one pass into one set of "
       "files; multi_element_type=1 writes one set per type"},
      {"files of another layout", false, "",
       [](const std::string& out) {
         for (const char* name : {"case_coord.dat", "case_connect.dat", "case_00001_value.dat", "case_x.dat"}) {
           qtest::write_text(out + "/" + name, "");
         }
       },
       "@ already holds 3 files of prefix \"case\" in another layout (3 of file_type 2); this run writes file_type 0 "
       "and leaves them there"},
  };
  for (const WarningRow& row : rows) {
    SCOPED_TRACE(row.what);
    write_steps(row.with_tetrahedron);
    const std::string param = params(row.params);
    if (row.prepare) row.prepare(out());
    std::string warning = row.warning;
    if (warning[0] == '@') warning.replace(0, 1, out());
    const auto r = run({param});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(starts_with(r.err, "quor_filter: warning: " + warning + "\n")) << r.err;
    EXPECT_NE(log().find("\n quor_filter: warning: " + warning + "\n"), std::string::npos) << log();
    EXPECT_EQ(run({"--quiet", param}).err, "");
    std::filesystem::remove_all(out());
    std::filesystem::remove(dir.file("log.0000"));
  }
}

// A failed run ends with the first error line it wrote, whatever the error
// file held before, and the error file's name; with --quiet too.
TEST_F(Console, AFailedRunEndsWithItsFirstErrorLine) {
  write_steps(false);
  qtest::write_text(error_file(), " an error of an earlier run.\n");
  const std::string details = " (details: " + error_file() + ")\n";
  const std::string missing = "quor_filter: error: step 3: can not open " + dir.path() +
                              "/s_00003.ucd (No such file or directory)." + details;
  const struct {
    std::vector<std::string> options;
    const char* params;  // nullptr: a parameter file that is not there
    int exit_code;
    std::string last_line;
  } rows[] = {
      {{}, "end_step=3\n", 1, missing},
      {{"--quiet"}, "end_step=3\n", 1, missing},
      {{}, "start_step=3\n", 255, "quor_filter: error: The laege and small relation is wrong." + details},
      {{}, nullptr, 255,
       "quor_filter: error: can not open " + dir.file("absent.param") + " (No such file or directory)." + details},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params ? row.params : "no parameter file");
    std::vector<std::string> args = row.options;
    args.push_back(row.params ? params(row.params) : dir.file("absent.param"));
    const auto r = run(args);
    EXPECT_EQ(r.exit_code, row.exit_code);
    ASSERT_GE(r.err.size(), row.last_line.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - row.last_line.size()), row.last_line) << r.err;
    EXPECT_EQ(r.err.find("quor_filter: error: "), r.err.size() - row.last_line.size()) << r.err;
  }
}

}  // namespace
