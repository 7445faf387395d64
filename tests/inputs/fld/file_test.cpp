// The field-file grammar: what read_filter_fld leaves in its description
// and the state, and the field files it refuses.
#include "inputs/fld/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace {

// Runs read_filter_fld on field files written from strings and checks what it returns, stores and
// logs. The helper read_fld puts the text into a temporary folder, points the parameters at it and
// gathers the outcome in one Read, so that a table row needs just a text and its expectations.
// Accepted files return 0 with no errors and are checked through the description and the mesh and
// component counts. Refused files return 255 and are checked by phrases in the error log, mostly
// with the line number.
struct Read {
  int result = -1;
  FilterParam param;
  FldDescription fld;
  ConversionState st;
  std::string log, errors;
};

// The log capture must exist before read_filter_fld runs, and its texts are copied into the result
// because it ends with this function.
Read read_fld(const std::string& text) {
  qtest::TempDir dir;
  qtest::LogCapture logs;
  qtest::write_text(dir.file("run.fld"), text);
  Read r;
  r.param.in_dir = dir.path();
  r.param.field_file = "run.fld";
  // Although the last step wanted is 0, the description still covers all steps of the file, as the
  // cases with 3 and 5 steps show.
  r.param.end_step = 0;
  r.result = read_filter_fld(r.st, r.param, r.fld);
  r.log = logs.log();
  r.errors = logs.errors();
  return r;
}

const std::string kHead = "ndim=3\ndim1=4\ndim2=3\ndim3=2\nnspace=3\nveclen=2\ndata=float\nfield=uniform\n";

struct GrammarCase {
  const char* what;
  std::string text;
  // The check returns nothing because the ASSERT macros can only be used in functions returning
  // void.
  std::function<void(const Read&)> check;
};

TEST(FieldFile, Grammar) {
  const std::vector<GrammarCase> cases = {
      {"one step without nstep or EOT", kHead + "variable 1 file=a.dat\nvariable 2 file=b.dat\n",
       [](const Read& r) {
         EXPECT_EQ(r.fld.nstep, 1);
         ASSERT_EQ(r.fld.stepf.size(), 1u);
         EXPECT_EQ(r.fld.stepf[0].value[0].fname, "a.dat");
         EXPECT_EQ(r.fld.stepf[0].value[1].fname, "b.dat");
         // 4 * 3 * 2 = 24 nodes give 3 * 2 * 1 = 6 cells. Each cell has 8 corners, so the
         // connectivity takes 6 * 8 = 48 entries.
         EXPECT_EQ(r.st.mesh.m_nnodes, 24);
         EXPECT_EQ(r.st.mesh.m_nelements, 6);
         EXPECT_EQ(r.st.mesh.m_element_type, 7);
         EXPECT_EQ(r.st.mesh.m_elemcoms, 8);
         EXPECT_EQ(r.st.mesh.m_connectsize, 48);
         EXPECT_EQ(r.st.components.m_nkinds, 2);
         EXPECT_EQ(r.st.components.m_ncomponents, 2);
       }},
      {"three EOT blocks", kHead + "variable 1 file=s1\nEOT\nvariable 1 file=s2\nEOT\nvariable 1 file=s3\nEOT\n",
       [](const Read& r) {
         // Without an nstep line, the number of steps comes from the EOT lines.
         EXPECT_EQ(r.fld.nstep, 3);
         ASSERT_EQ(r.fld.stepf.size(), 3u);
         for (int s = 0; s < 3; ++s) EXPECT_EQ(r.fld.stepf[s].value[0].fname, "s" + std::to_string(s + 1));
       }},
      {"DO block repeats step 0", "nstep=5\n" + kHead + "DO\nvariable 1 file=all skip=4 close=0\nEOT\nENDDO\n",
       [](const Read& r) {
         ASSERT_EQ(r.fld.stepf.size(), 5u);
         // Steps 1 to 4 have no lines of their own and must show the attributes of the one block
         // given.
         for (int s = 1; s < 5; ++s) {
           EXPECT_EQ(r.fld.stepf[s].value[0].fname, "all");
           EXPECT_EQ(r.fld.stepf[s].value[0].skip, 4);
           EXPECT_EQ(r.fld.stepf[s].value[0].close, 0);
         }
         EXPECT_NE(r.log.find(" do_step            : 0\n"), std::string::npos);
       }},
      {"lines after the nstep-th EOT are not read", "nstep=1\n" + kHead + "variable 1 file=a\nEOT\nveclen=7\nvariable 1 file=b\n",
       [](const Read& r) {
         // With nstep=1 reading stops at the first EOT, so the later veclen=7 must not replace the
         // 2 from the header.
         EXPECT_EQ(r.fld.grid.veclen, 2);
         EXPECT_EQ(r.fld.stepf[0].value[0].fname, "a");
       }},
      {"extents, also with blanks around = and a comment", kHead + "min_ext=0.0 +0.5 -.25\t# lower\nmax_ext = 1.0 2.0 3.0\n",
       [](const Read& r) {
         EXPECT_EQ(r.fld.grid.min_ext[1], 0.5f);
         EXPECT_EQ(r.fld.grid.min_ext[2], -0.25f);
         EXPECT_EQ(r.fld.grid.max_ext[0], 1.0f);
         EXPECT_EQ(r.fld.grid.max_ext[1], 2.0f);
         EXPECT_EQ(r.fld.grid.max_ext[2], 3.0f);
       }},
      {"file= last on a CR LF line", kHead + "variable 1 filetype=binary file=p.dat\r\ncoord 2 file=y.dat\r\n",
       [](const Read& r) {
         // The carriage return must not become part of a file name that ends the line.
         EXPECT_EQ(r.fld.stepf[0].value[0].fname, "p.dat");
         EXPECT_EQ(r.fld.valuefile, "p.dat");
         // File numbers count from 1 in the text and from 0 in the arrays, so coord 2 is found at
         // index 1.
         EXPECT_EQ(r.fld.coordfile[1], "y.dat");
       }},
      {"coordinate attributes", kHead + "coord 1 file=xyz filetype=binary skip=4 stride=3\n",
       [](const Read& r) {
         // Skip and stride are kept twice, in the header arrays and in the entry of step 0, and
         // both must agree. Offset 0 and close 1 are the defaults for attributes the line leaves
         // out.
         EXPECT_EQ(r.fld.coordskip[0], 4);
         EXPECT_EQ(r.fld.coordstride[0], 3);
         const FldFile& c = r.fld.stepf[0].coord[0];
         EXPECT_EQ(c.skip, 4);
         EXPECT_EQ(c.stride, 3);
         EXPECT_EQ(c.offset, 0);
         EXPECT_EQ(c.close, 1);
         EXPECT_EQ(c.ftype, "binary");
         EXPECT_EQ(c.line, 9);
       }},
      {"header sizes given after the references", "ndim=2\ndim1=3\ndim2=3\nvariable 3 file=c offset=1\nveclen=3\nnstep=2\nEOT\nvariable 1 file=d\nEOT\n",
       [](const Read& r) {
         // Variable 3 is named before veclen=3 is read, so its number can be checked against
         // veclen only after the header is complete.
         ASSERT_EQ(r.fld.stepf.size(), 2u);
         ASSERT_EQ(r.fld.stepf[0].value.size(), 3u);
         EXPECT_EQ(r.fld.stepf[0].value[2].fname, "c");
         EXPECT_EQ(r.fld.stepf[0].value[2].offset, 1);
         EXPECT_EQ(r.fld.stepf[1].value[0].fname, "d");
         // A 2D grid of 3 x 3 nodes has 2 * 2 = 4 cells, with element type 3 in place of the 7 of
         // a 3D grid.
         EXPECT_EQ(r.st.mesh.m_element_type, 3);
         EXPECT_EQ(r.st.mesh.m_nelements, 4);
       }},
      {"ascii data files and tabs", kHead + "variable\t1\tfile=v.txt\tfiletype=ascii\toffset=2\n",
       [](const Read& r) {
         EXPECT_EQ(r.fld.stepf[0].value[0].ftype, "ascii");
         EXPECT_EQ(r.fld.stepf[0].value[0].offset, 2);
       }},
      {"a line longer than any buffer", kHead + "variable 1" + std::string(3000, ' ') + "file=" + std::string(600, 'n') + "\n",
       [](const Read& r) { EXPECT_EQ(r.fld.stepf[0].value[0].fname, std::string(600, 'n')); }},
      {"a DO block repeats up to the largest nstep", "nstep=2147483647\n" + kHead + "DO\nvariable 1 file=all\nEOT\nENDDO\n",
       [](const Read& r) {
         // This is the largest 32-bit signed number. A separate entry for each step would need far
         // more memory than usual machines have, so the repeated block has to be shared between
         // steps.
         ASSERT_EQ(r.fld.stepf.size(), 2147483647u);
         EXPECT_EQ(r.fld.stepf[2147483646].value[0].fname, "all");
         // Index 1 is the second variable, which the block never names, so its file name is empty.
         EXPECT_EQ(r.fld.stepf.value(2147483646, 1).fname, "");
       }},
      {"2D grid with a dim3", "ndim=2\ndim1=5\ndim2=4\ndim3=9\n",
       [](const Read& r) {
         // In 2D the third dimension is ignored: 5 * 4 = 20 nodes and 4 * 3 = 12 cells.
         EXPECT_EQ(r.st.mesh.m_nnodes, 20);
         EXPECT_EQ(r.st.mesh.m_nelements, 12);
       }},
  };
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = read_fld(c.text);
    // A failure here ends the whole test, since the checks below index into steps that a refused
    // file may not have.
    ASSERT_EQ(r.result, 0) << r.errors;
    EXPECT_TRUE(r.errors.empty()) << r.errors;
    c.check(r);
  }
}

TEST(FieldFile, LogsTheHeaderAndTheFirstSteps) {
  const Read r = read_fld("nstep=6\n" + kHead + "DO\nvariable 1 file=v\nEOT\nENDDO\n");
  ASSERT_EQ(r.result, 0) << r.errors;
  EXPECT_NE(r.log.find(" param->nstep    : 6\n param->ndim     : 3\n param->dim1     : 4\n"), std::string::npos);
  EXPECT_NE(r.log.find(" param->min_ext[0]  : 0.000000\n"), std::string::npos);
  EXPECT_NE(r.log.find(" param->stepf[  3].value[ 0].fname : v\n"), std::string::npos);
  // Of the six steps, only 0 to 3 are logged. The search for step 3 above uses the same number
  // format, so it would fail too if the format changed and made this absence meaningless.
  EXPECT_EQ(r.log.find("param->stepf[  4]"), std::string::npos);
}

TEST(FieldFile, RefusesFilesThatDescribeNoSoundGrid) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> messages;
  };
  // The two size cases fail at different points. 1299 cubed is 2191933899 cells, just above the
  // 32-bit limit of 2147483647. The node count 2^22 * 2^21 * 2^21 is 2^64, which wraps to 0 in 64
  // bits, so a test of the finished product would let it pass.
  const std::vector<Case> cases = {
      {"no ndim", "dim1=3\n", {"run.fld: no ndim line", "Not support dimension : 1\n"}},
      {"ndim 4", "ndim=4\ndim1=2\n", {"run.fld: ndim is 4", "Not support dimension : 4\n"}},
      {"ndim 1", "ndim=1\n", {"Not support dimension : 1\n"}},
      {"a dim below 1", "ndim=3\ndim1=0\ndim2=2\ndim3=2\n", {"run.fld: dim1 is 0"}},
      {"cells beyond 32 bits", "ndim=3\ndim1=1300\ndim2=1300\ndim3=1300\n", {"run.fld: a grid of 1300 x 1300 x 1300", "32-bit"}},
      {"nodes beyond 64 bits", "ndim=3\ndim1=4194304\ndim2=2097152\ndim3=2097152\n",
       {"run.fld: a grid of 4194304 x 2097152 x 2097152 nodes exceeds the 32-bit"}},
      {"coordinate number 4", kHead + "coord 4 file=w\n", {"run.fld: line 9: coordinate number 4 is outside"}},
      {"coordinate above nspace", "nspace=2\n" + kHead.substr(0, kHead.find("nspace")) + "coord 3 file=z\n",
       {"run.fld: line 6: coordinate (nspace) number 3 is outside 1..2"}},
      {"variable above veclen", kHead + "variable 3 file=v\n", {"run.fld: line 9: variable (veclen) number 3 is outside 1..2"}},
      {"variable 0", kHead + "variable 0 file=v\n", {"run.fld: line 9: variable number 0"}},
      {"DO without EOT", "nstep=3\n" + kHead + "DO\nvariable 1 file=v\n", {"run.fld: line 10: the DO block has no EOT line"}},
      {"DO without nstep", kHead + "DO\nvariable 1 file=v\nEOT\nENDDO\n", {"run.fld: line 9: a DO block", "no nstep line"}},
      {"unformatted", kHead + "variable 1 file=v filetype=unformatted\n", {"run.fld: line 9: Not support file_type=unformatted .\n"}},
      {"negative stride", kHead + "variable 1 file=v stride=0\n", {"run.fld: line 9: skip 0 and offset 0 must be 0 or more, stride 0 1 or more"}},
      {"nspace 4", "nspace=4\nndim=3\n", {"run.fld: nspace is 4"}},
      {"an infinite extent", kHead + "min_ext=0 0 inf\n", {"run.fld: line 9: min_ext: \"inf\" is no finite decimal number"}},
      {"an extent beyond the float range", kHead + "max_ext=1e999 1 1\n", {"run.fld: line 9: max_ext: \"1e999\" is no finite decimal number"}},
      {"a hexadecimal extent", kHead + "max_ext=1 0x10 1\n", {"run.fld: line 9: max_ext: \"0x10\" is no finite decimal number"}},
      {"a hexadecimal skip", kHead + "variable 1 file=v skip=0x10\n", {"run.fld: line 9: skip: \"0x10\" is no whole decimal number"}},
      {"a dimension that is no whole number", "ndim=3\ndim1=2.5\n", {"run.fld: line 2: dim1: \"2.5\" is no whole decimal number"}},
      {"an nstep beyond 32 bits", "nstep=4294967296\nndim=3\n", {"run.fld: line 1: nstep: \"4294967296\" is no whole decimal number within 32 bits"}},
      {"zero bytes, no line end", std::string(4096, '\0'), {"run.fld: line 1: a zero byte at offset 0; this is no text file"}},
      {"a zero byte after a line", "ndim=3\n" + std::string(1, '\0') + "dim1=2\n", {"run.fld: line 2: a zero byte at offset 7"}},
      {"veclen beyond the lines", "veclen=800000000", {"run.fld: veclen is 800000000, more value kinds than its 1 lines can describe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = read_fld(c.text);
    EXPECT_EQ(r.result, 255);
    // All phrases of a row must occur, in any order; other messages may stand beside them.
    for (const std::string& m : c.messages) EXPECT_NE(r.errors.find(m), std::string::npos) << r.errors;
  }
}

TEST(FieldFile, MissingFolderOrNoFieldFileIsRefused) {
  qtest::TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  // With an empty name the path would be just the folder, so that case must be refused with its
  // own message and not as a file that can not be opened.
  const std::pair<std::string, std::string> cases[] = {
      {"none.fld", "can not open " + dir.file("none.fld")},
      {"sub", "can not open " + dir.file("sub")},
      {"", "needs a field_file line"},
  };
  for (const auto& [name, message] : cases) {
    // A new capture for each name keeps the messages of one case from satisfying the next.
    qtest::LogCapture logs;
    FilterParam param;
    ConversionState st;
    param.in_dir = dir.path();
    param.field_file = name;
    FldDescription fld;
    EXPECT_EQ(read_filter_fld(st, param, fld), 255) << name;
    EXPECT_NE(logs.errors().find(message), std::string::npos) << logs.errors();
  }
}

}  // namespace
