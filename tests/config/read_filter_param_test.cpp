// Parameter file grammar: key matching by substring of the key in table
// order, value trimming, integer and 8-bit rows, the derived fields and their log lines.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/read_filter_param.h"
#include "support/test_support.h"

namespace {

// Every field the reader sets, as text, so that one table can name them.
std::string field_text(const FilterParam& p, const std::string& name) {
  // The table is built once, at the first call. std::to_string promotes 8-bit fields to int, so
  // they print as numbers and not as characters. A new field needs a row here before a test can
  // name it, and one in kDefaults to have its default checked.
  static const std::map<std::string, std::function<std::string(const FilterParam&)>> fields = {
      {"in_dir", [](auto& p) { return p.in_dir; }},
      {"in_prefix", [](auto& p) { return p.in_prefix; }},
      {"in_suffix", [](auto& p) { return p.in_suffix; }},
      {"out_dir", [](auto& p) { return p.out_dir; }},
      {"out_prefix", [](auto& p) { return p.out_prefix; }},
      {"out_suffix", [](auto& p) { return p.out_suffix; }},
      {"field_file", [](auto& p) { return p.field_file; }},
      {"geom_file", [](auto& p) { return p.geom_file; }},
      {"format", [](auto& p) { return p.format; }},
      {"ucd_inp", [](auto& p) { return p.ucd_inp; }},
      {"in_file", [](auto& p) { return p.in_file; }},
      {"tmp_dir", [](auto& p) { return p.tmp_dir; }},
      {"plot3d_config_file", [](auto& p) { return p.plot3d_config_file; }},
      {"start_step", [](auto& p) { return std::to_string(p.start_step); }},
      {"end_step", [](auto& p) { return std::to_string(p.end_step); }},
      {"nstep", [](auto& p) { return std::to_string(p.nstep); }},
      {"n_layer", [](auto& p) { return std::to_string(p.n_layer); }},
      {"n_layer_given", [](auto& p) { return std::to_string(p.n_layer_given); }},
      {"elem_ave", [](auto& p) { return std::to_string(p.elem_ave); }},
      {"component", [](auto& p) { return std::to_string(p.component); }},
      {"out_num", [](auto& p) { return std::to_string(p.out_num); }},
      {"file_type", [](auto& p) { return std::to_string(p.file_type); }},
      {"avsucd", [](auto& p) { return std::to_string(p.avsucd); }},
      {"struct_grid", [](auto& p) { return std::to_string(p.struct_grid); }},
      {"nodesearch", [](auto& p) { return std::to_string(p.nodesearch); }},
      {"headfoot", [](auto& p) { return std::to_string(p.headfoot); }},
      {"mult_element_type", [](auto& p) { return std::to_string(p.mult_element_type); }},
      {"temp_delete", [](auto& p) { return std::to_string(p.temp_delete); }},
      {"mpi_div", [](auto& p) { return std::to_string(p.mpi_div); }},
      {"mpi_volume_div", [](auto& p) { return std::to_string(p.mpi_volume_div); }},
      {"mpi_step_div", [](auto& p) { return std::to_string(p.mpi_step_div); }},
      {"blocksize", [](auto& p) { return std::to_string(p.blocksize); }},
      {"input_format", [](auto& p) { return std::to_string(p.input_format); }},
  };
  const auto it = fields.find(name);
  if (it == fields.end()) {
    // A misspelt name must fail by itself: the empty string returned below could equal an expected
    // empty value and pass unnoticed. ADD_FAILURE also works in a function that returns a value,
    // where the ASSERT macros do not compile.
    ADD_FAILURE() << "no field " << name;
    return {};
  }
  return it->second(p);
}

using Expected = std::vector<std::pair<std::string, std::string>>;

// Writes a text to param.txt, runs the reader on it and hands back the filled parameters. Each
// read replaces the file of the one before, so a test can go through many texts in one directory.
class ParamFile : public ::testing::Test {
 protected:
  // Reads `text` as a parameter file; the result code lands in `rc`.
  FilterParam read(const std::string& text, int& rc) {
    const std::string path = dir.file("param.txt");
    qtest::write_text(path, text);
    FilterParam p;
    p.in_dir = "garbage";  // the reader must start from the defaults
    rc = read_filter_param(path, p);
    return p;
  }
  // For texts the reader must accept. The code starts at -1, so 0 can only come from the reader. A
  // failure is recorded but the parameters still come back, and the caller's own checks go on.
  FilterParam read_ok(const std::string& text) {
    int rc = -1;
    FilterParam p = read(text, rc);
    EXPECT_EQ(rc, 0) << text;
    return p;
  }

  // Collects log and error output over the whole test. Tests that compare messages case by case
  // open a capture of their own inside the loop.
  qtest::LogCapture logs;
  qtest::TempDir dir;
};

// Holds one row for each name field_text knows. The default nstep of 1 agrees with the rule
// end_step - start_step + 1 for two zeros. The -1 of component and of the two mpi divisions
// differs from 0, so these must be set explicitly.
const Expected kDefaults = {
    {"input_format", "0"}, {"in_dir", "."}, {"out_dir", "."}, {"tmp_dir", "."},
    {"in_prefix", ""}, {"in_suffix", ""}, {"out_prefix", ""}, {"out_suffix", ""},
    {"field_file", ""}, {"geom_file", ""}, {"ucd_inp", ""}, {"in_file", ""}, {"plot3d_config_file", ""},
    {"format", "%05d"}, {"start_step", "0"}, {"end_step", "0"}, {"nstep", "1"},
    {"n_layer", "0"}, {"n_layer_given", "0"}, {"elem_ave", "0"}, {"component", "-1"},
    {"out_num", "0"}, {"file_type", "0"}, {"avsucd", "0"}, {"struct_grid", "0"},
    {"nodesearch", "0"}, {"headfoot", "0"}, {"mult_element_type", "0"}, {"temp_delete", "1"},
    {"mpi_div", "2"}, {"mpi_volume_div", "-1"}, {"mpi_step_div", "-1"},
    {"blocksize", "1024000"}};

TEST_F(ParamFile, EmptyAndCommentOnlyFilesGiveTheDefaults) {
  for (const char* text : {"", "# only a comment\n\n#in_dir=/x\n", "\n\n\n"}) {
    const FilterParam p = read_ok(text);
    for (const auto& [field, value] : kDefaults) EXPECT_EQ(field_text(p, field), value) << field;
  }
}

// The fields list names only what a case is about; other fields are not checked, so a case says
// nothing about side effects it does not list.
struct GrammarCase {
  const char* what;
  std::string text;
  Expected fields;
};

std::string long_line_case() {
  // The first 511 characters are one line, the rest a line of its own.
  const std::string head = "in_prefix=";
  // The head has 10 characters, so 501 letters fill the line to 511 and out_suffix starts the next
  // piece. Without the split, the value of in_prefix would run on through "out_suffix=x".
  return head + std::string(511 - head.size(), 'a') + "out_suffix=x\n";
}

// Several cases hinge on one key containing another. vtk_in_prefix contains in_prefix and
// stl_bin_file contains in_file, so the longer key has to be tried first, or the input format
// would not be set. my_field_file_out_dir contains two keys and goes to out_dir alone. Moving a
// row in the reader's key table can therefore change the meaning of a file. The 8-bit rows wrap:
// 257 = 256 + 1 is stored as 1, and 128 as -128. The 32-bit ones stop at their limit instead.
const std::vector<GrammarCase> kGrammar = {
    {"a value holding a key's name stays with its own key",
     "out_dir=./in_dir_x\nin_dir=/data/formats\nfield_file=out_dir_files\nin_suffix=.in_prefix\n",
     {{"in_dir", "/data/formats"}, {"out_dir", "./in_dir_x"}, {"format", "%05d"}, {"field_file", "out_dir_files"},
      {"struct_grid", "1"}, {"in_suffix", ".in_prefix"}, {"in_prefix", ""}}},
    {"a key is found anywhere before '=', out_dir before field_file", "my_field_file_out_dir=o\n",
     {{"out_dir", "o"}, {"field_file", ""}, {"struct_grid", "0"}}},
    {"blanks and tabs go at the ends of a value only", "in_dir = /data/run 1\nin_suffix=\t.u\tc d \t\n",
     {{"in_dir", "/data/run 1"}, {"in_suffix", ".u\tc d"}}},
    {"empty or blank directories keep '.'", "in_dir=\nout_dir= \t \n", {{"in_dir", "."}, {"out_dir", "."}}},
    {"out_dir sets tmp_dir", "out_dir=/o\n", {{"out_dir", "/o"}, {"tmp_dir", "/o"}}},
    {"an empty in_prefix clears it", "in_prefix=abc\nin_prefix=\n", {{"in_prefix", ""}}},
    {"one trailing dot of out_prefix goes", "out_prefix=case.\n", {{"out_prefix", "case"}}},
    {"only one trailing dot goes", "out_prefix=case..\n", {{"out_prefix", "case."}}},
    {"one leading dot of out_suffix goes", "out_suffix=.kvsml\n", {{"out_suffix", "kvsml"}}},
    {"only one leading dot goes", "out_suffix=..kvsml\n", {{"out_suffix", ".kvsml"}}},
    {"vtk_in_prefix selects VTK", "vtk_in_prefix=step\n", {{"in_prefix", "step"}, {"input_format", "5"}}},
    {"vtk_in_suffix selects VTK", "vtk_in_suffix=vtk\n", {{"in_suffix", "vtk"}, {"input_format", "5"}}},
    {"in_prefix keeps the input format", "in_prefix=step\n", {{"in_prefix", "step"}, {"input_format", "0"}}},
    {"vtk_file fills field_file", "vtk_file=a.vtk\n",
     {{"field_file", "a.vtk"}, {"input_format", "5"}, {"struct_grid", "0"}}},
    {"stl_ascii_file fills geom_file", "stl_ascii_file=a.stl\n",
     {{"geom_file", "a.stl"}, {"input_format", "2"}, {"struct_grid", "0"}}},
    {"stl_bin_file fills geom_file (and is no in_file line)", "stl_bin_file=a.stl\n",
     {{"geom_file", "a.stl"}, {"input_format", "3"}, {"struct_grid", "0"}, {"in_file", ""}}},
    {"in_file names one UCD file", "in_file=cellsnd.inp\nstart_step=4\nend_step=4\n",
     {{"in_file", "cellsnd.inp"}, {"input_format", "0"}, {"nstep", "1"}}},
    {"plot3d_config_file selects PLOT3D", "plot3d_config_file=run.cfg\n",
     {{"plot3d_config_file", "run.cfg"}, {"input_format", "4"}}},
    {"an empty geom_file line marks a structured grid", "geom_file=\n", {{"struct_grid", "1"}}},
    {"a field_file line marks a structured grid", "field_file=a.fld\n",
     {{"field_file", "a.fld"}, {"struct_grid", "1"}}},
    {"ucd_inp", "ucd_inp=run.inp\n", {{"ucd_inp", "run.inp"}}},
    {"file_type keeps its low 8 bits", "file_type=257\n", {{"file_type", "1"}}},
    {"8-bit rows are signed", "avsucd=128\nnodesearch=-1\n", {{"avsucd", "-128"}, {"nodesearch", "-1"}}},
    {"n_layer above 8 is clamped", "n_layer=12\n", {{"n_layer", "8"}, {"n_layer_given", "1"}}},
    {"blanks around a number", "n_layer = 3\n", {{"n_layer", "3"}, {"n_layer_given", "1"}}},
    {"layer_number is n_layer", "layer_number=2\n", {{"n_layer", "2"}, {"n_layer_given", "1"}}},
    {"integers read the raw text: sign, stop at a non-digit",
     "start_step=  +7xyz\nend_step=9 9\ncomponent=-3\nblocksize=\t100\n",
     {{"start_step", "7"}, {"end_step", "9"}, {"nstep", "3"}, {"component", "-3"}, {"blocksize", "100"}}},
    {"no digits give 0", "elem_ave=abc\n", {{"elem_ave", "0"}}},
    {"integers beyond int32 stay at its limit", "blocksize=99999999999\n", {{"blocksize", "2147483647"}}},
    {"alternative key names", "ave_element=100\noutput_number=3\noutput_type=2\n",
     {{"elem_ave", "100"}, {"out_num", "3"}, {"file_type", "2"}}},
    {"the remaining 8-bit keys",
     "element_average=5\nfile_number=4\nheadfoot=1\navsucd=1\nmulti_element_type=1\ntemp_delete=0\n",
     {{"elem_ave", "5"}, {"out_num", "4"}, {"headfoot", "1"}, {"avsucd", "1"},
      {"mult_element_type", "1"}, {"temp_delete", "0"}}},
    {"mpi keys are refused", "mpi_div=5\nmpi_volume_div=5\nmpi_step_div=5\n",
     {{"mpi_div", "2"}, {"mpi_volume_div", "-1"}, {"mpi_step_div", "-1"}}},
    {"a blank before '#' is no comment", " #in_dir=/x\n", {{"in_dir", "/x"}}},
    {"'#' in column 1 is a comment", "#in_dir=/x\n", {{"in_dir", "."}}},
    {"the last line needs no line feed", "start_step=1\nend_step=4\nin_dir=/last",
     {{"in_dir", "/last"}, {"nstep", "4"}}},
    {"carriage returns end the value", "in_dir=/a\r\nend_step=2\r\n", {{"in_dir", "/a"}, {"end_step", "2"}}},
    {"a key given twice keeps the later", "start_step=3\nend_step=9\nstart_step=7\n", {{"start_step", "7"}}},
    {"a line without '=' is skipped", "in_dir /x\n\r\nin_suffix\n", {{"in_dir", "."}, {"in_suffix", ""}}},
    {"unknown keys are ignored", "colour=blue\n", {{"in_dir", "."}}},
    {"keys are case-sensitive", "IN_DIR=/x\n", {{"in_dir", "."}}},
    {"a line over 511 characters is read as two", long_line_case(),
     {{"in_prefix", std::string(501, 'a')}, {"out_suffix", "x"}}},
};

TEST_F(ParamFile, GrammarTable) {
  // Each case is read into a new FilterParam, so nothing carries over from one text to the next.
  // Derived fields are checked like read ones: with start_step 7 and end_step 9, nstep is 9 - 7 +
  // 1 = 3.
  for (const GrammarCase& c : kGrammar) {
    SCOPED_TRACE(c.what);
    const FilterParam p = read_ok(c.text);
    for (const auto& [field, value] : c.fields) EXPECT_EQ(field_text(p, field), value) << field;
  }
}

TEST_F(ParamFile, LogsEveryParameterInOrder) {
  // The input is chosen to show when each adjustment happens relative to the log: a dot to trim,
  // an n_layer above its limit, a refused mpi key and a geom_file line that marks a structured
  // grid.
  read_ok("in_dir=/in\nout_dir=/out\nout_prefix=case.\nn_layer=12\nfile_type=2\n"
          "start_step=1\nend_step=3\ngeom_file=g.dat\nmpi_div=4\n");
  // The order tells the stages apart. The refused mpi_div is reported first, while lines are still
  // being read. out_prefix is logged already trimmed and tmp_dir already follows out_dir, but
  // n_layer still shows 12, because the clamp to 8 comes after the listing. struct_grid is logged
  // last. Some fields, such as component, in_file and nodesearch, have no line at all.
  const std::string expected =
      " paramter (mpi_div) is ignored.\n"
      " NEW:param->input_format     : 0\n"
      " param->in_dir     : /in\n"
      " param->in_prefix  : \n"
      " param->in_suffix  : \n"
      " param->out_dir    : /out\n"
      " param->out_prefix : case\n"
      " param->out_suffix : \n"
      " param->tmp_dir    : /out\n"
      " param->format     : %05d\n"
      " param->start_step : 1\n"
      " param->end_step   : 3\n"
      " param->n_layer    : 12\n"
      " param->elem_ave   : 0\n"
      " param->file_type  : 2\n"
      " param->out_num    : 0\n"
      " param->field_file : \n"
      " param->ucd_inp    : \n"
      " param->geom_file  : g.dat\n"
      " param->avsucd     : 0\n"
      " param->mpi_div          : 2\n"
      " param->mpi_volume_div   : -1\n"
      " param->mpi_step_div     : -1\n"
      " param->mult_element_type: 0\n"
      " param->temp_delete      : 1\n"
      " param->blocksize        : 1024000\n"
      " The value of specified n_layer exceeded the limit value.\n"
      " param->struct_grid      : 1\n";
  // The whole log is compared, so spelling, padding and order are all fixed; any added or reworded
  // line must be changed here too.
  EXPECT_EQ(logs.log(), expected);
  // Clamping n_layer is reported in the log and does not count as an error.
  EXPECT_EQ(logs.errors(), "");
}

TEST_F(ParamFile, ReversedStepRangeFailsAfterLogging) {
  int rc = 0;
  const FilterParam p = read("start_step=5\nend_step=4\n", rc);
  EXPECT_EQ(rc, 255);
  EXPECT_EQ(logs.errors(), " The laege and small relation is wrong.\n");
  // The listing is complete in spite of the failure, up to struct_grid, its last line, so the
  // range is not a reason to stop early. The values read stay in place as well.
  EXPECT_NE(logs.log().find(" param->blocksize        : 1024000\n"), std::string::npos);
  EXPECT_NE(logs.log().find(" param->struct_grid      : 0\n"), std::string::npos);
  EXPECT_EQ(p.start_step, 5);

  // Equal ends are a valid range of one step, 5 - 5 + 1 = 1; only an end below the start is
  // refused.
  EXPECT_EQ(read_ok("start_step=5\nend_step=5\n").nstep, 1);
}

TEST_F(ParamFile, MissingFileKeepsTheDefaults) {
  FilterParam p;
  // Must be gone afterwards even though there is no file: the reader resets the parameters before
  // it gives up on opening.
  p.in_dir = "garbage";
  // This message goes to standard output and not through the log, so it needs googletest's own
  // capture; the log stays empty.
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_filter_param(dir.file("absent.txt"), p), 255);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can not open " + dir.file("absent.txt") + " .\n");
  EXPECT_EQ(p.in_dir, ".");
  EXPECT_EQ(p.blocksize, 1024000);
  EXPECT_EQ(logs.log(), "");
}

// Any other layout would write an index and no data. The 8-bit value decides.
TEST_F(ParamFile, FileTypeOutsideTheLayoutsIsRefused) {
  // Each pair gives the text and the value left after cutting to signed 8 bits: 255 becomes -1 and
  // 259 = 256 + 3 becomes 3. The message shows the stored value, not the text.
  const std::pair<const char*, int> cases[] = {
      {"3", 3}, {"-1", -1}, {"128", -128}, {"255", -1}, {"259", 3}};
  for (const auto& [text, stored] : cases) {
    SCOPED_TRACE(text);
    // A capture per case keeps earlier messages out of the exact comparison below.
    qtest::LogCapture fresh;
    int rc = -1;
    read(std::string("file_type=") + text + "\n", rc);
    EXPECT_EQ(rc, 255);
    EXPECT_EQ(fresh.errors(), " file_type " + std::to_string(stored) +
                                  " is refused: it must be 0 (files per sub-volume), 1 (file_number merged files) "
                                  "or 2 (one set of files for the whole domain).\n");
  }
  // The check sees the cut value, so 258 = 256 + 2 passes as layout 2.
  EXPECT_EQ(read_ok("file_type=258\n").file_type, 2);
}

struct FormatCase {
  const char* format;
  bool accepted;
};

TEST_F(ParamFile, FormatIsCheckedBeforeUse) {
  // A format is accepted when it holds exactly one %d, with or without zero padding, width and
  // precision. %% prints a percent sign and does not count, so %%%03d has one conversion. %*d
  // would take a second argument for its width, %ld expects a long, and %d%%%s hides a %s behind
  // the escaped percent. In printf, a conversion that does not match its arguments is undefined
  // behaviour.
  const FormatCase cases[] = {
      {"%05d", true},  {"%d", true},    {"%%%03d", true}, {"abc%4.3dxyz", true},
      {"%s", false},   {"%n", false},   {"%d%d", false},  {"%ld", false},
      {"abc", false},  {"%*d", false},  {"%", false},     {"%d%%%s", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    qtest::LogCapture fresh;
    int rc = -1;
    const FilterParam p = read(std::string("format=") + c.format + "\n", rc);
    // The text is stored as given even when it is refused, so callers have to go by the result
    // code and not by the field.
    EXPECT_EQ(p.format, c.format);
    if (c.accepted) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(fresh.errors(), "");
    } else {
      EXPECT_EQ(rc, 255);
      // Only the start of the message is fixed, up to the quoted format; the reason after it may
      // be worded freely.
      EXPECT_EQ(fresh.errors().rfind(std::string(" format \"") + c.format + "\" is refused: ", 0), 0u)
          << fresh.errors();
    }
  }
}

// Lines the reader takes nothing from, although they are no comments, each
// with its line number; a key close to a known one names it.
TEST_F(ParamFile, UnusedLinesAreWarnedOf) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"# run\n\nin_dir=/x\nn_layr=1\n", {"unknown key \"n_layr\" on line 4 (did you mean n_layer?)"}},
      {"colour = blue\n", {"unknown key \"colour\" on line 1"}},
      {"IN_DIR=/x\noutdir=/o\n",
       {"unknown key \"IN_DIR\" on line 1 (did you mean in_dir?)",
        "unknown key \"outdir\" on line 2 (did you mean out_dir?)"}},
      {"n_layer 3\n", {"line 1 holds no \"=\" and is ignored: \"n_layer 3\""}},
      {"end_step=1\r\n = 3\r\n", {"line 2 holds no key before its \"=\""}},
      {"in_dir=/x\r\n\r\n \t \n#n_layr=1\n  # a comment\nn_layer=2\nlayer_number=1\nmpi_div=3\n", {}},
      // The pieces after the first of a long line are no lines of their own.
      {long_line_case() + "x=1\n", {"unknown key \"x\" on line 2"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // Writes the file itself because the fixture's read() does not pass on a list for the
    // warnings.
    qtest::write_text(dir.file("param.txt"), text);
    FilterParam p;
    std::vector<std::string> warnings;
    // The list is an optional last argument. Warnings leave the result at 0: a file with unused
    // lines is still accepted.
    EXPECT_EQ(read_filter_param(dir.file("param.txt"), p, &warnings), 0);
    // Comparing whole vectors also fixes the order of the warnings and catches any extra one.
    EXPECT_EQ(warnings, expected);
  }
}

}  // namespace
