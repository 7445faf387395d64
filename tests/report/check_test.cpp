// The dry run (--check): the plan on the standard output, the exit status
// that says whether the run can go ahead, and no file written: no output,
// no log, no error file. The run: run_scene.h.
#include <sys/stat.h>

#include "run_scene.h"

namespace {

using namespace console_test;

class Check : public RunScene {
 protected:
  // Everything in the folder but the inputs and the parameter file, and
  // what out_dir holds.
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("s_", 0) != 0 && name != "run.param" && name != "out") names.push_back(name);
    }
    return names;
  }
};

std::string row_of(const std::string& plan, const std::string& head) {
  const size_t at = plan.find("\n  " + head);
  return at == std::string::npos ? "" : plan.substr(at + 3, plan.find('\n', at + 1) - at - 3);
}

TEST_F(Check, AGoodRunShowsItsPlanAndWritesNothing) {
  write_steps(false);
  const std::string param = params("n_layr=1\n");
  const auto r = run({"--check", param});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(written().empty()) << written().front();
  const std::string in = dir.path();
  EXPECT_TRUE(starts_with(r.out, "quor_filter --check " + param + "\n")) << r.out;
  EXPECT_EQ(row_of(r.out, "input"), "input        AVS UCD");
  EXPECT_TRUE(starts_with(row_of(r.out, "files"), "files        2, all there, ")) << r.out;
  EXPECT_NE(r.out.find("there    "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(in + "/s_00002.ucd (step 2)\n"), std::string::npos) << r.out;
  EXPECT_EQ(row_of(r.out, "mesh"), "mesh         12 nodes, 2 elements: hexahedron 2");
  EXPECT_EQ(row_of(r.out, "index"), "index        " + out() +
                                        "/case.pfi: 8 sub-volumes (n_layer 1), elements each min 0, median 0, "
                                        "max 2; 7 empty");
  EXPECT_EQ(row_of(r.out, "warning"), "warning      unknown key \"n_layr\" on line 9 (did you mean n_layer?)");
  EXPECT_TRUE(starts_with(row_of(r.out, "out_dir"), "out_dir      " + out() + ": ")) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 21), "the run can go ahead\n");

  // What the layout would write, computed from the division: every file,
  // and at least the bytes the run then writes.
  const int64_t at_least =
      number_after(row_of(r.out, "layout"), "layout       file_type 0 (files per sub-volume): 49 files, at least ");
  ASSERT_EQ(run({"--quiet", param}).exit_code, 0);
  const auto [files, bytes] = files_and_bytes(out());
  EXPECT_EQ(files, 49);
  EXPECT_LE(at_least, bytes);
  EXPECT_GT(at_least, bytes * 9 / 10);
}

// What stops a run is said, with the plan as far as it goes, and exit 1;
// still nothing is written.
TEST_F(Check, WhatStopsTheRunIsItsReason) {
  write_steps(false);
  const std::string in = dir.path();
  const struct {
    const char* what;
    std::string params;
    std::function<void()> prepare;
    std::string shown;   // a row of the plan
    std::string reason;  // the first reason
  } rows[] = {
      {"a missing step file", "end_step=3\n", nullptr,
       "MISSING  step 3: can not open " + in + "/s_00003.ucd (No such file or directory)",
       "step 3: can not open " + in + "/s_00003.ucd (No such file or directory)"},
      {"an input it can not read", "",
       [&] { qtest::write_text(in + "/s_00001.ucd", "AVS UCD and nothing else"); },
       "files        " + in + "/s_00001.ucd (the geometry)", in + "/s_00001.ucd: file ends early"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    write_steps(false);
    const std::string param = params(row.params);
    if (row.prepare) row.prepare();
    const auto r = run({"--check", param});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(written().empty()) << written().front();
    EXPECT_NE(r.out.find(row.shown), std::string::npos) << r.out;
    const size_t why = r.out.find("\nthe run can not go ahead:\n  ");
    ASSERT_NE(why, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(why + 29, row.reason.size()), row.reason) << r.out;
  }
}

// A disk that really is too small: a tmpfs of a few inodes.
TEST_F(Check, TooSmallAnOutDirStopsTheRun) {
  qtest::TinyTmpfs disk("size=64k,nr_inodes=20");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  write_steps(false);
  const auto r = run({"--check", params("out_dir=" + disk.path() + "\n")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(starts_with(row_of(r.out, "out_dir"), "out_dir      " + disk.path() + ": ")) << r.out;
  EXPECT_NE(r.out.find("\nthe run can not go ahead:\n  " + disk.path() + " can not hold the output: "),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(disk.path()));
  EXPECT_TRUE(written().empty());
}

}  // namespace
