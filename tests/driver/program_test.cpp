// The program as a user starts it: argument checks, the console messages, the
// exit statuses and what lands in the log and error files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Every test gets a fresh temporary folder, and run() points the log and error files into it. The
// program is given run.log and run.err but writes names ending in .0000, which log() and errors()
// read back. A second run in the same test meets the files the first one left there.
class Program : public ::testing::Test {
 protected:
  qtest::ProcessResult run(const std::vector<std::string>& args) {
    return qtest::run_process(QUOR_FILTER_EXE, args, dir.path(),
                              {"FILTER_LOGFILE=" + dir.file("run.log"), "FILTER_ERRFILE=" + dir.file("run.err")});
  }
  // The name is fixed, so a second call in one test replaces the text of the first.
  std::string param_file(const std::string& text) {
    const std::string path = dir.file("param.txt");
    qtest::write_text(path, text);
    return path;
  }
  std::string log() const { return qtest::read_text(dir.file("run.log.0000")); }
  std::string errors() const { return qtest::read_text(dir.file("run.err.0000")); }

  qtest::TempDir dir;
};

TEST_F(Program, WrongArgumentCountPrintsUsage) {
  // In order: no argument, two plain ones, an unknown option, two options at once (twice), and an
  // option that lacks its file.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"},
                           std::vector<std::string>{"--bogus", "a"}, std::vector<std::string>{"--quiet", "--progress", "a"},
                           std::vector<std::string>{"--check", "--quiet", "a"}, std::vector<std::string>{"--check"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.err, std::string("usage:") + QUOR_FILTER_EXE + " [paramfile].\n" +
                         "usage: quor_filter PARAMFILE (see --help)\n");
    // Neither file may exist, so the arguments have to be checked before the log and error files
    // are opened.
    EXPECT_FALSE(qtest::file_exists(dir.file("run.log.0000")));
    EXPECT_FALSE(qtest::file_exists(dir.file("run.err.0000")));
  }
}

TEST_F(Program, HelpAndVersion) {
  const auto help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix: help
  // opens with the usage line, here on stdout.
  EXPECT_EQ(help.out.rfind(std::string("usage:") + QUOR_FILTER_EXE + " [paramfile].\n", 0), 0u);
  EXPECT_NE(help.out.find("n_layer"), std::string::npos);
  EXPECT_EQ(run({"-h"}).out, help.out);

  const auto version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("quor_filter ") + QUOR_VERSION + "\n");
  EXPECT_FALSE(qtest::file_exists(dir.file("run.log.0000")));
}

TEST_F(Program, MissingParameterFile) {
  const auto r = run({dir.file("absent.txt")});
  EXPECT_EQ(r.exit_code, 255);
  // The console line gives no reason; the error file adds the system's.
  EXPECT_EQ(r.out, "can not open " + dir.file("absent.txt") + " .\n");
  EXPECT_EQ(errors(), " can not open " + dir.file("absent.txt") + " (No such file or directory).\n"
                      " read_filter_param error.\n");
}

TEST_F(Program, ParameterErrorsStopBeforeConverting) {
  for (const char* text : {"format=%s\n", "start_step=2\nend_step=1\n", "file_type=3\n",
                           "in_file=a.inp\nend_step=1\n", "in_file=a.inp\nvtk_file=a.vtk\n",
                           "in_file=a.inp\nucd_inp=all.inp\n"}) {
    // The rows share one folder: without this, a row that wrote no error file could pass on the
    // line left by the row before.
    std::remove(dir.file("run.log.0000").c_str());
    std::remove(dir.file("run.err.0000").c_str());
    const auto r = run({param_file(text)});
    EXPECT_EQ(r.exit_code, 255) << text;
    EXPECT_NE(errors().find(" read_filter_param error.\n"), std::string::npos) << text;
    EXPECT_EQ(log().find("endian"), std::string::npos) << text;
  }
}

// VTK input is a module beside the program: a program without it still
// converts other input, and a VTK run says what is missing and exits 1.
TEST_F(Program, VtkInputWithoutItsModuleFailsPlainly) {
  // The copy stands alone in the temporary folder, without the module beside it. run() always
  // starts the original, hence the direct call below with the same two variables, which keeps
  // errors() usable.
  const std::string lone = dir.file("quor_filter");
  std::filesystem::copy_file(QUOR_FILTER_EXE, lone);
  std::filesystem::permissions(lone, std::filesystem::perms::owner_all);
  qtest::write_text(dir.file("mesh.vtk"), "# vtk DataFile Version 3.0\nm\nASCII\nDATASET POLYDATA\nPOINTS 0 float\n");
  const auto r = qtest::run_process(lone, {param_file("in_dir=" + dir.path() + "\nvtk_file=mesh.vtk\nout_dir=" +
                                                     dir.path() + "\n")},
                                    dir.path(),
                                    {"FILTER_LOGFILE=" + dir.file("run.log"), "FILTER_ERRFILE=" + dir.file("run.err")});
  EXPECT_EQ(r.exit_code, 1);
  // The match ends at the parenthesis, leaving the reason inside it open.
  EXPECT_NE(errors().find(" can not load the VTK input module libquor_vtk.so ("), std::string::npos) << errors();
  // The same copy still starts, so the module is needed only once VTK input is read.
  EXPECT_EQ(qtest::run_process(lone, {"--version"}, dir.path()).exit_code, 0);
}

}  // namespace
