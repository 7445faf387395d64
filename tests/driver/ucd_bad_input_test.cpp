// Bad UCD input of every form: every row gives one line in the error file
// naming the file and the line (text) or byte (binary) and what is wrong,
// then the failed operation's line; exit status 1, no file written past
// those already finished, no index, and a last line saying so where outputs
// were written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/ucd_fixture.h"
#include "support/ucd_text_fixture.h"

namespace {

// Line numbers are those of the file as written here.
const char* const kControl =
    "# control file\n"   // 1
    "2\n"                // 2
    "data\n"             // 3
    "step1\n"            // 4
    "5 2\n"              // 5
    "1 0 0 0\n"          // 6
    "2 1 0 0\n"          // 7
    "3 0 1 0\n"          // 8
    "4 0 0 1\n"          // 9
    "5 1 1 1\n"          // 10
    "1 1 tet 1 2 3 4\n"  // 11
    "2 1 tet 2 3 4 5\n"  // 12
    "1 1\n"              // 13
    "1 1\n"              // 14
    "temp, K\n"          // 15
    "1 1.0\n2 2.0\n3 3.0\n4 4.0\n5 5.0\n"  // 16-20
    "1 1\n"              // 21
    "press, Pa\n"        // 22
    "1 10\n2 20\n"       // 23-24
    "step2\n"            // 25
    "1 1\n"              // 26
    "1 1\n"              // 27
    "temp, K\n"          // 28
    "1 1.5\n2 2.5\n3 3.5\n4 4.5\n5 5.5\n"  // 29-33
    "1 1\n"              // 34
    "press, Pa\n"        // 35
    "1 11\n2 21\n";      // 36-37

// Declared ahead of its definition because with_line, which stands above it, calls it.
size_t line_start(const std::string& text, int line);

std::string with_line(std::string text, int line, const std::string& replacement) {
  const size_t at = line_start(text, line);
  // One past the newline, so the range to replace covers the terminator; the next line adds a new
  // one only when there is a replacement.
  const size_t end = text.find('\n', at) + 1;
  return text.replace(at, end - at, replacement.empty() ? "" : replacement + "\n");
}

// Byte offset of the start of a line (1-based).
size_t line_start(const std::string& text, int line) {
  size_t at = 0;
  for (int n = 1; n < line; ++n) at = text.find('\n', at) + 1;
  return at;
}

// Built by count because a string literal with zero bytes would end at the first one when turned
// into a std::string. It must stay above kRows, whose initializer already reads it; objects of one
// source file are initialized in the order they are defined.
const std::string kZeros(4096, '\0');

std::string zero_byte_at(const std::string& text, int line) {
  return "line " + std::to_string(line) + ": byte " + std::to_string(line_start(text, line)) +
         " is a zero byte: the file is no text.";
}

// The mesh behind most rows: five nodes, and two cells that share nodes 2, 3 and 4. Many expected
// messages quote its counts, line numbers and byte offsets, for instance 5 nodes, 2 cells and 8
// connectivity entries, so a change here means new numbers in kRows and in kCells and
// kConnectivity.
qtest::UcdFile two_tetrahedra(int step) {
  qtest::UcdFile f;
  const float xyz[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  for (int n = 0; n < 5; ++n) qtest::ucd_add_node(f, n + 1, xyz[n][0], xyz[n][1], xyz[n][2]);
  qtest::ucd_add_element(f, 1, 4, {1, 2, 3, 4});
  qtest::ucd_add_element(f, 2, 4, {2, 3, 4, 5});
  f.node.components = {{"temp", "K", 1}};
  // Only the first node's value depends on the step; mesh and cell values are the same in both, so
  // a later step differs from the first only by what a row changes.
  f.node.values = {1.0f * step, 2, 3, 4, 5};
  f.elem.components = {{"press", "Pa", 1}};
  f.elem.values = {10, 20};
  return f;
}

// Two tetrahedra and a hexahedron, with the values of two_tetrahedra.
qtest::UcdFile tetra_hexa(int step) {
  // Used for the pass per element type, which needs a mesh of more than one type.
  qtest::UcdFile f = qtest::ucd_tetra_hexa_mesh(2);
  f.node.components = {{"temp", "K", 1}};
  // Node n, counted from 0, gets step + n, so the values start at 1 in step 1 and at 2 in step 2.
  // The loop follows node_ids, which keeps one value per node whatever the size of the mesh.
  for (size_t n = 0; n < f.node_ids.size(); ++n) f.node.values.push_back(1.0f * step + n);
  f.elem.components = {{"press", "Pa", 1}};
  f.elem.values = {10, 20, 30};
  return f;
}

// two_tetrahedra with a 2-vector per node.
qtest::UcdFile node_vector(int step) {
  qtest::UcdFile f = two_tetrahedra(step);
  f.node.components = {{"v", "m/s", 2}};
  f.node.values.insert(f.node.values.end(), f.node.values.begin(), f.node.values.end());
  return f;
}

// An unspoiled file of one step with its mesh; avs_files patches the result in place.
std::vector<unsigned char> avs_bytes(int step) { return qtest::avs_binary_bytes(two_tetrahedra(step), false); }

// Overwrites four bytes that must already be there, so the file keeps its size and the later
// offsets stay valid. The low byte goes first, which is the order the expected messages call
// little-endian: -2 becomes FE FF FF FF.
void put_i32(std::vector<unsigned char>& b, size_t at, int32_t v) {
  // The detour over uint32_t makes the shift work on the bit pattern instead of on a negative
  // number.
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * k));
}

// One bad input and all that the run must leave behind for it. The test loop derives both the
// expected error text and the expected output files from these fields.
struct Row {
  const char* name;
  // Writes the input into dir and returns the parameter lines naming it.
  std::function<std::string(const qtest::TempDir&)> write;
  // Compared right after the input directory and a slash, so it begins with the bare file name and
  // must hold the rest of the line exactly.
  std::string message;    // the first line of the error file, from the file's name on
  // May hold two lines when two operations report the failure in turn; the break and the leading
  // space of the second are then part of the string, as in the rows with read_ucd_inp_file.
  const char* operation;  // the second line
  // Also decides whether the value file of step 1 must exist. It is false for the row with one
  // pass per type although step 2 is what fails there, because the split reads the steps before
  // any pass writes output.
  bool step_failed;       // the geometry and step 1 were written: the outputs are incomplete
  // Appended last to the parameter file, so each line in it needs its own newline.
  const char* params = "";  // more parameter lines
  const char* lead = "";    // what the first line has before the file's name
};

// Both steps come from this one file, so a fault in the second block shows only after step 1 has
// been converted.
std::string control(const qtest::TempDir& d, const std::string& text) {
  qtest::write_text(d.file("c.inp"), text);
  return "in_dir=" + d.path() + "\nucd_inp=c.inp\n";
}

// Calls text_of_step once for each of the two steps and names the files in_00001.inp and
// in_00002.inp; the fixed zeros fit steps of one digit only. The suffix is the same for text and
// binary content and no parameter tells the layout, so the program has to find it from the bytes.
std::string step_files(const qtest::TempDir& d, const std::function<std::string(int)>& text_of_step) {
  for (int s = 1; s <= 2; ++s) qtest::write_text(d.file("in_0000" + std::to_string(s) + ".inp"), text_of_step(s));
  return "in_dir=" + d.path() + "\nin_prefix=in_\nin_suffix=.inp\n";
}

// Spoils the first file only. The mesh is read from that one, so these rows fail in the geometry,
// before any output, and carry step_failed false.
std::string avs_files(const qtest::TempDir& d, const std::function<void(std::vector<unsigned char>&)>& spoil) {
  return step_files(d, [&](int s) {
    auto b = avs_bytes(s);
    if (s == 1) spoil(b);
    // The string is built from iterators and keeps its length, so zero bytes inside the binary
    // data do not cut it short.
    return std::string(b.begin(), b.end());
  });
}

// Files of step 1 and 2 made of `mesh`, the second without its mesh and
// changed by `change`, in one of the layouts.
std::string later_step(const qtest::TempDir& d, qtest::UcdFile (*mesh)(int),
                       const std::function<std::vector<unsigned char>(const qtest::UcdFile&, bool with_mesh)>& bytes,
                       const std::function<void(qtest::UcdFile&)>& change) {
  // Capturing by reference is fine here because step_files calls the function before it returns
  // and does not keep it.
  return step_files(d, [&](int s) {
    qtest::UcdFile f = mesh(s);
    // The change comes before the bytes are made, so the writer lays out a well-formed file whose
    // content merely disagrees with step 1. The fault is thus the mismatch between steps and not
    // damaged data.
    if (s == 2) change(f);
    const auto b = bytes(f, s == 1);
    return std::string(b.begin(), b.end());
  });
}

// Takes its file by value because the mesh switch is a field here, while the text and AVS writers
// take it as an argument. This and the next two functions give the three writers the one signature
// later_step expects.
std::vector<unsigned char> ucd_binary(qtest::UcdFile f, bool with_mesh) {
  f.with_mesh = with_mesh;
  return qtest::ucd_bytes(f);
}

std::vector<unsigned char> single_step_text(const qtest::UcdFile& f, bool with_mesh) {
  const std::string text = qtest::ucd_single_step_text(f, with_mesh);
  return {text.begin(), text.end()};
}

std::vector<unsigned char> avs_binary(const qtest::UcdFile& f, bool with_mesh) {
  return qtest::avs_binary_bytes(f, false, with_mesh);
}

// Resets the whole section, so components and values go together and the written file stays
// consistent in itself.
void without_cell_values(qtest::UcdFile& f) { f.elem = qtest::UcdSection{}; }

std::string text_of(int s) { return qtest::ucd_single_step_text(two_tetrahedra(s)); }

// Byte offsets of AVS's layout for two tetrahedra: cells from 25, connectivity from 57.
constexpr size_t kCells = 25, kConnectivity = 57;

const Row kRows[] = {
    {"step count not a number", [](const auto& d) { return control(d, with_line(kControl, 2, "two")); },
     "c.inp: line 2: the step count is not a positive whole number.",
     "read_ucd_inp_file error.\n read_ucdbin_geom error.", false},
    {"step count below the steps converted", [](const auto& d) { return control(d, with_line(kControl, 2, "1")); },
     "c.inp: step 2 is beyond the 1 steps the control file announces.", "read_ucdbin_data error.", true},
    {"step line that does not match", [](const auto& d) { return control(d, with_line(kControl, 25, "step3")); },
     "c.inp: line 25: step 2 is missing: the next block is step 3.", "read_ucdbin_data error.", true},
    {"missing step block",
     [](const auto& d) { return control(d, std::string(kControl).substr(0, std::string(kControl).find("step2"))); },
     "c.inp: line 24: step 2 has no block: the file ends after step 1.", "read_ucdbin_data error.", true},
    {"fewer node lines than counted", [](const auto& d) { return control(d, with_line(kControl, 5, "6 2")); },
     "c.inp: line 11: the y coordinate 'tet' is not a number.", "read_ucdbin_geom error.", false},
    {"fewer cell lines than counted", [](const auto& d) { return control(d, with_line(kControl, 5, "5 3")); },
     "c.inp: line 13: the line ends before the cell type.", "read_ucdbin_geom error.", false},
    {"fewer value lines than counted", [](const auto& d) { return control(d, with_line(kControl, 37, "")); },
     "c.inp: line 36: the file ends after 1 of the 2 cell value lines.", "read_ucdbin_data error.", true},
    {"cell type word of no type", [](const auto& d) { return control(d, with_line(kControl, 12, "2 1 blob 2 3 4 5")); },
     "c.inp: line 12: the cell type 'blob' is none of pt, line, tri, quad, tet, pyr, prism, hex (and their "
     "quadratic forms).", "read_ucdbin_geom error.", false},
    {"node number that names no node", [](const auto& d) { return control(d, with_line(kControl, 11, "1 1 tet 1 2 3 9")); },
     "c.inp: line 11: node 9 names no node of the mesh.", "read_ucdbin_geom error.", false},
    {"field that is not a number", [](const auto& d) { return control(d, with_line(kControl, 8, "3 0 1 zero")); },
     "c.inp: line 8: the z coordinate 'zero' is not a number.", "read_ucdbin_geom error.", false},
    {"coordinate beyond the float range", [](const auto& d) { return control(d, with_line(kControl, 8, "3 0 1e999 0")); },
     "c.inp: line 8: the y coordinate '1e999' is no finite number.", "read_ucdbin_geom error.", false},
    {"infinite coordinate", [](const auto& d) { return control(d, with_line(kControl, 8, "3 0 1 -inf")); },
     "c.inp: line 8: the z coordinate '-inf' is no finite number.", "read_ucdbin_geom error.", false},
    {"NaN coordinate", [](const auto& d) { return control(d, with_line(kControl, 8, "3 nan 1 0")); },
     "c.inp: line 8: the x coordinate 'nan' is no finite number.", "read_ucdbin_geom error.", false},
    {"hexadecimal coordinate", [](const auto& d) { return control(d, with_line(kControl, 8, "3 0x10 1 0")); },
     "c.inp: line 8: the x coordinate '0x10' is not a number.", "read_ucdbin_geom error.", false},
    {"value line of no node", [](const auto& d) { return control(d, with_line(kControl, 31, "33 3.5")); },
     "c.inp: line 31: id 33 names no node.", "read_ucdbin_data error.", true},
    {"negative count", [](const auto& d) { return control(d, with_line(kControl, 5, "-5 2")); },
     "c.inp: line 5: the mesh size line holds a negative count.", "read_ucdbin_geom error.", false},
    {"count beyond 32 bits", [](const auto& d) { return control(d, with_line(kControl, 5, "5 4294967298")); },
     "c.inp: line 5: the mesh size line is not two whole numbers.", "read_ucdbin_geom error.", false},
    {"count larger than the file can hold", [](const auto& d) { return control(d, with_line(kControl, 5, "2000000000 2")); },
     "c.inp: line 5: 2000000000 node lines need at least 16000000000 bytes, the file has 218 left.",
     "read_ucdbin_geom error.", false},
    {"control file of zero bytes", [](const auto& d) { return control(d, kZeros); },
     "c.inp: " + zero_byte_at(kZeros, 1), "read_ucd_inp_file error.\n read_ucdbin_geom error.", false},
    {"zero bytes in a later block of the control file",
     [](const auto& d) { return control(d, with_line(kControl, 31, kZeros)); }, "c.inp: " + zero_byte_at(kControl, 31),
     "read_ucdbin_data error.", true},
    {"single-step text: a NaN coordinate in a later mesh",
     [](const auto& d) { return step_files(d, [](int s) { return s == 1 ? text_of(1) : with_line(text_of(2), 5, "2 nan 0 0"); }); },
     "in_00002.inp: line 5: the x coordinate 'nan' is no finite number.", "read_ucdbin_data error.", true},
    {"single-step text: zero bytes in a later file",
     [](const auto& d) { return step_files(d, [](int s) { return s == 1 ? text_of(1) : with_line(text_of(2), 5, kZeros); }); },
     "in_00002.inp: " + zero_byte_at(text_of(2), 5), "read_ucdbin_data error.", true},
    {"single-step text: counts of a later file that do not match",
     [](const auto& d) { return step_files(d, [](int s) { return s == 1 ? text_of(1) : with_line(text_of(2), 3, "5 3 1 1 0"); }); },
     "in_00002.inp: line 3: step 2: 5 nodes and 3 cells, the first file has 5 and 2.", "read_ucdbin_data error.", true},
    {"single-step text: negative count",
     [](const auto& d) { return step_files(d, [](int s) { return with_line(text_of(s), 3, "5 -2 1 1 0"); }); },
     "in_00001.inp: line 3: the count line holds a negative count.", "read_ucdbin_geom error.", false},
    {"single-step text: cell type word of no type",
     [](const auto& d) { return step_files(d, [](int s) { return with_line(text_of(s), 9, "1 1 cube 1 2 3 4"); }); },
     "in_00001.inp: line 9: the cell type 'cube' is none of pt, line, tri, quad, tet, pyr, prism, hex (and their "
     "quadratic forms).", "read_ucdbin_geom error.", false},
    {"AVS binary: cell of a type with other node counts",
     [](const auto& d) { return avs_files(d, [](auto& b) { put_i32(b, kCells + 16 + 12, 9); }); },
     "in_00001.inp: cell 2: 4 nodes for a cell of type 9 at byte 41.", "read_ucdbin_geom error.", false},
    {"AVS binary: cell type of no type",
     [](const auto& d) { return avs_files(d, [](auto& b) { put_i32(b, kCells + 12, 20); }); },
     "in_00001.inp: cell 1: type 20 is no UCD cell type at byte 25.", "read_ucdbin_geom error.", false},
    {"AVS binary: node number that names no node",
     [](const auto& d) { return avs_files(d, [](auto& b) { put_i32(b, kConnectivity + 4 * 5, 9); }); },
     "in_00001.inp: connectivity entry 6 names node 9, outside 1..5 (at byte 77).", "read_ucdbin_geom error.", false},
    {"AVS binary: negative count",
     [](const auto& d) { return avs_files(d, [](auto& b) { put_i32(b, 5, -2); }); },
     "in_00001.inp: a count after byte 0 is negative in either byte order (little-endian: 5 nodes, -2 cells, 1 node "
     "data, 1 cell data, 0 model data, 8 connectivity entries).", "read_ucdbin_geom error.", false},
    {"AVS binary: counts whose values pass 64 bits",
     [](const auto& d) {
       // Bytes 1 and 9 hold the node count and the number of node data. Each becomes 2004318071,
       // and their product times 4 bytes is about 1.6e19, past the largest signed 64-bit number of
       // about 9.2e18. The file itself stays at 4313 bytes, as the message says.
       return avs_files(d, [](auto& b) {
         // The same counts in either byte order.
         put_i32(b, 1, 0x77777777);
         put_i32(b, 9, 0x77777777);
       });
     },
     "in_00001.inp: the file ends early: its counts (little-endian: 2004318071 nodes, 2 cells, 2004318071 node data, "
     "1 cell data, 0 model data, 8 connectivity entries) need at least 1152921552710484901 bytes, the file has 4313.",
     "read_ucdbin_geom error.", false},
    {"AVS binary: file that ends early",
     [](const auto& d) { return avs_files(d, [](auto& b) { b.resize(kConnectivity + 30); }); },
     "in_00001.inp: the file ends early: its counts (little-endian: 5 nodes, 2 cells, 1 node data, 1 cell data, 0 "
     "model data, 8 connectivity entries) need at least 4313 bytes, the file has 87.", "read_ucdbin_geom error.", false},
    {"UCD binary: a later step without element components",
     [](const auto& d) { return later_step(d, two_tetrahedra, ucd_binary, without_cell_values); },
     "in_00002.inp: element component count is 0, the mesh file has 1.", "read_ucdbin_data error.", true, "",
     "step 2: "},
    {"UCD binary, one type per pass: a later step without element components",
     [](const auto& d) { return later_step(d, tetra_hexa, ucd_binary, without_cell_values); },
     "in_00002.inp: element component count is 0, the mesh file has 1.", "read_ucdbin_data error.", false,
     "multi_element_type=1\n", "step 2: "},
    {"UCD binary: a later step with another veclen",
     [](const auto& d) {
       // The component count stays 1, so the comparison of counts passes and the one of veclens
       // has to find the difference.
       return later_step(d, two_tetrahedra, ucd_binary, [](qtest::UcdFile& f) {
         f.node.components[0].veclen = 2;
         f.node.values.insert(f.node.values.end(), f.node.values.begin(), f.node.values.end());
       });
     },
     "in_00002.inp: veclen of node component 1 is 2, the mesh file has 1.", "read_ucdbin_data error.", true, "",
     "step 2: "},
    {"single-step text: a later step without cell data",
     [](const auto& d) { return later_step(d, two_tetrahedra, single_step_text, without_cell_values); },
     "in_00002.inp: line 3: step 2 holds 1 node and 0 cell data kinds, the first file 1 and 1.",
     "read_ucdbin_data error.", true},
    {"single-step text: a later step of other node components",
     [](const auto& d) {
       // The veclens add up to 2 in both steps, one 2-vector against two scalars, so comparing
       // only the number of values per node would miss the change.
       return later_step(d, node_vector, single_step_text,
                         [](qtest::UcdFile& f) { f.node.components = {{"vx", "", 1}, {"vy", "", 1}}; });
     },
     "in_00002.inp: line 4: step 2 holds node components of veclens 1 1, the first file 2.", "read_ucdbin_data error.",
     true},
    {"AVS binary: a later step without cell data",
     [](const auto& d) { return later_step(d, two_tetrahedra, avs_binary, without_cell_values); },
     "in_00002.inp: step 2 holds 1 node and 0 cell data kinds, the first file 1 and 1 (at byte 25).",
     "read_ucdbin_data error.", true},
};

// Checks are EXPECTs that print the row's name, so a row that fails one does not keep the later
// rows from being tried.
TEST(UcdBadInput, EveryRowStopsWithOneClearLine) {
  for (const Row& row : kRows) {
    // Created anew for each row, so output of an earlier row can not satisfy or upset the checks
    // on files.
    qtest::TempDir in, out;
    const std::string input = row.write(in);
    // Every row asks for steps 1 and 2, which lets a fault in the second step show what happens to
    // the finished first one.
    qtest::write_text(out.file("run.param"), input + "out_dir=" + out.path() +
                                                 "\nout_prefix=case\nstart_step=1\nend_step=2\n" + row.params);
    const auto r = qtest::run_process(QUOR_FILTER_EXE, {out.file("run.param")}, out.path(),
                                      {"FILTER_LOGFILE=" + out.file("log"), "FILTER_ERRFILE=" + out.file("err")});
    EXPECT_EQ(r.exit_code, 1) << row.name;
    // After a failed step the driver adds a line on the outputs left behind.
    const std::string expected = std::string(" ").append(row.lead) + in.path() + "/" + row.message + "\n " +
                                 row.operation + "\n";
    const std::string errors = qtest::read_text(out.file("err.0000"));
    EXPECT_EQ(errors.substr(0, expected.size()), expected) << row.name;
    const std::string incomplete = " the outputs in " + out.path() + " are incomplete; no index was written.\n";
    // Whatever follows the expected lines must be exactly this one line or nothing, so a second
    // report of the same fault fails the row.
    EXPECT_EQ(errors.substr(expected.size()), row.step_failed ? incomplete : "") << row.name;
    // Neither the finished index nor one under its .part name may remain, whichever step failed.
    EXPECT_FALSE(qtest::file_exists(out.file("case.pfi")) || qtest::file_exists(out.file("case.pfi.part"))) << row.name;
    // Holds in both directions: the file of step 1 must be there when step 2 failed after it, and
    // must be absent when the run stopped earlier.
    EXPECT_EQ(qtest::file_exists(out.file("case_00001_0000001_0000001_value.dat")), row.step_failed) << row.name;
    EXPECT_FALSE(qtest::file_exists(out.file("case_00002_0000001_0000001_value.dat"))) << row.name;
  }
}

}  // namespace
