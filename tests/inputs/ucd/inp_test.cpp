// The text control file: its grammar (as a table of spellings that must
// read the same), the step blocks of the three keywords, and the faults of
// the line handling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/ucd_text_fixture.h"
#include "inputs/ucd/case.h"
#include "inputs/ucd/inp.h"
#include "inputs/ucd/text_mesh.h"

namespace {

using qtest::UcdFile;

// A hexahedron (node ids 11..18) and a tetrahedron on three of its nodes and
// an apex (id 19); node scalar id/2 + step, cell scalar 2·step and 4·step.
UcdFile mesh_step(int step, float shift = 0.0f) {
  UcdFile f = qtest::ucd_hexa_mesh();
  // Ids and connections move together by 10, so ids 11 to 18 no longer equal positions 1 to 8, and
  // a reading that mixes up the two gives wrong connections.
  for (auto& id : f.node_ids) id += 10;
  for (auto& id : f.connections) id += 10;
  // The stride of 3 touches the x coordinates alone; node 19 is added afterwards and takes the
  // shift in its own x.
  for (size_t i = 0; i < f.coords.size(); i += 3) f.coords[i] += shift;
  qtest::ucd_add_node(f, 19, 0.5f + shift, 0.5f, 2.0f);
  f.elem_ids = {100};
  qtest::ucd_add_element(f, 200, 4, {15, 16, 17, 19}, 2);
  f.node.components = {{"temp", "K", 1}};
  // This runs after node 19 is added, so all nine nodes get a value; node 11 in step 2 gets 0.5 *
  // 11 + 2 = 7.5.
  for (int32_t id : f.node_ids) f.node.values.push_back(0.5f * id + step);
  f.elem.components = {{"press", "Pa", 1}};
  f.elem.values = {2.0f * step, 4.0f * step};
  return f;
}

std::string control(const std::string& keyword = "data", int steps = 2) {
  std::vector<UcdFile> blocks;
  std::vector<bool> mesh;
  for (int s = 1; s <= steps; ++s) {
    blocks.push_back(mesh_step(s));
    // Of the keywords passed here, only data_geom repeats the mesh in each block; otherwise it
    // stands in the first block alone.
    mesh.push_back(s == 1 || keyword == "data_geom");
  }
  return qtest::ucd_control_file(keyword, blocks, mesh);
}

struct TextCase : qtest::UcdCase {
  TextCase() {
    // read() writes the text under this same name in the case's directory, so the two must agree.
    // The end step of 2 matches the two blocks that control() writes by default.
    param.ucd_inp = "c.inp";
    param.end_step = 2;
  }
  int read(const std::string& text) {
    qtest::write_text(dir.file("c.inp"), text);
    return read_all(*make_ucd_text_reader());
  }
};

// What a reading leaves that the conversion uses.
struct Reading {
  std::vector<int32_t> ids, connections;
  std::vector<int8_t> types;
  std::vector<float> coords, values, ranges;
  // Floats are compared with ==, so 0.0 and -0.0 match, but one NaN in either reading would make
  // the two unequal; the spellings compared below hold finite values.
  bool operator==(const Reading&) const = default;
};

Reading reading_of(const ConversionState& st) {
  // The initialisers follow the declaration order of the members. The last one puts the minima
  // into ranges, and the maxima are appended behind them.
  Reading r{st.mesh.m_ids, st.mesh.m_connections, st.mesh.m_elemtypes, st.mesh.m_coords, st.step.m_values, st.ranges.m_value_min};
  r.ranges.insert(r.ranges.end(), st.ranges.m_value_max.begin(), st.ranges.m_value_max.end());
  return r;
}

TEST(UcdControlFile, ReadsTheMeshAndMatchesValueLinesById) {
  TextCase c;
  ASSERT_EQ(c.read(control()), 0) << c.logs.errors();
  const ConversionState& st = c.st;
  EXPECT_EQ(st.mesh.m_nnodes, 9);
  EXPECT_EQ(st.mesh.m_nelements, 2);
  EXPECT_EQ(st.mesh.m_elemtypes, (std::vector<int8_t>{7, 4}));
  // Node ids 11..19 are positions 1..9.
  EXPECT_EQ(std::vector<int32_t>(st.mesh.m_connections.end() - 4, st.mesh.m_connections.end()),
            (std::vector<int32_t>{5, 6, 7, 9}));
  // The flag is 0 although the ids differ from the positions: the connections checked above hold
  // positions already.
  EXPECT_EQ(c.st.run.m_nodesearch, 0);
  EXPECT_EQ(st.components.m_nkinds, 2);
  // Step 2: node 15 (position 5) lies in both cells: (4 + 8) / 2.
  EXPECT_EQ(st.step.m_values[2 * 4], 0.5f * 15 + 2);
  EXPECT_EQ(st.step.m_values[2 * 4 + 1], 6.0f);
  // Both kinds of a node lie side by side, at 2 * node + kind counted from 0. Node 11 is in the
  // hexahedron alone (2 * 2 = 4), the apex in the tetrahedron alone (4 * 2 = 8).
  EXPECT_EQ(st.step.m_values[2 * 0 + 1], 4.0f);
  EXPECT_EQ(st.step.m_values[2 * 8 + 1], 8.0f);
  // Ranges are stored step by step with one slot per kind, (step - 1) * 2 + kind: slot 2 is the
  // node scalar of step 2 and slot 3 its cell scalar.
  EXPECT_EQ(st.ranges.m_value_min[2], 0.5f * 11 + 2);
  EXPECT_EQ(st.ranges.m_value_max[3], 8.0f);
  // Names and units are padded with blanks to 16 characters, so the length is passed instead of
  // relying on a terminator.
  EXPECT_EQ(std::string(st.components.m_pname[1].data(), 16), "press           ");
  EXPECT_EQ(std::string(st.components.m_punit[1].data(), 16), "Pa              ");
  EXPECT_EQ(std::string(st.mesh.m_title.data(), 5), "c.inp");
}

// Every row spells the same file differently; all must read the same.
TEST(UcdControlFile, SpellingsOfTheGrammarReadTheSame) {
  TextCase reference;
  ASSERT_EQ(reference.read(control()), 0) << reference.logs.errors();
  const Reading expected = reading_of(reference.st);

  // The insertion follows each line end, so it also lands behind the last line of the file, but
  // not ahead of the first.
  const auto every_line = [](const std::string& text, const std::string& before) {
    return std::regex_replace(text, std::regex("\n"), "\n" + before);
  };
  struct Row {
    const char* name;
    std::string text;
  };
  const std::string base = control();
  std::string reordered = base;  // step 2's node value lines in reverse order
  {
    const size_t at = reordered.find("step2");
    // The search starts at step2 because a node line of the mesh in block 1 also begins with 11.
    // The + 1 skips the line end, and the range stops before the component line of the cell data.
    const size_t first = reordered.find("\n11 ", at) + 1, end = reordered.find("1 1\npress", first);
    std::vector<std::string> lines;
    for (size_t p = first; p < end;) {
      const size_t nl = reordered.find('\n', p);
      // Each piece keeps its line end and goes to the front of the vector, which reverses the
      // order while the total length stays the same.
      lines.insert(lines.begin(), reordered.substr(p, nl + 1 - p));
      p = nl + 1;
    }
    std::string joined;
    for (const auto& l : lines) joined += l;
    reordered.replace(first, end - first, joined);
  }
  const Row rows[] = {
      {"comments and blank lines between all lines", every_line(base, "# note 12 34\n\n  \t \n")},
      {"tabs between and around fields", std::regex_replace(base, std::regex(" "), "\t \t")},
      {"CR LF line ends", std::regex_replace(base, std::regex("\n"), "\r\n")},
      {"a comment longer than any buffer", "#" + std::string(5000, '7') + "\n" + base},
      {"indented comment", "   # 1 2 3\n" + base},
      {"exponent notation and signs", std::regex_replace(base, std::regex(" 0 "), " +0.0e+00 ")},
      {"value lines in another order", reordered},
      {"a label that names another step", std::regex_replace(base, std::regex("temp, K"), "temp step2, K")},
      {"no final line end", base.substr(0, base.size() - 1)},
  };
  for (const Row& row : rows) {
    TextCase c;
    ASSERT_EQ(c.read(row.text), 0) << row.name << ": " << c.logs.errors();
    EXPECT_TRUE(reading_of(c.st) == expected) << row.name;
  }
}

// Coordinates must be finite; values are what the file says.
TEST(UcdControlFile, ValuesKeepNaNAndInfinity) {
  std::string text = control();
  const size_t step2 = text.find("step2");
  for (const auto& [line, value] : {std::pair{"\n11 7.5\n", "\n11 nan\n"}, {"\n12 8\n", "\n12 -inf\n"}}) {
    // The patterns are value lines as mesh_step(2) computes them, such as 0.5 * 12 + 2 = 8 for
    // node 12. The offset of step2 stays valid after a replacement of another length, since the
    // replaced lines lie behind it.
    const size_t at = text.find(line, step2);
    ASSERT_NE(at, std::string::npos) << line;
    text.replace(at, std::strlen(line), value);
  }
  TextCase c;
  ASSERT_EQ(c.read(text), 0) << c.logs.errors();
  EXPECT_TRUE(std::isnan(c.st.step.m_values[0]));
  EXPECT_EQ(c.st.step.m_values[2], -INFINITY);
}

TEST(UcdControlFile, CellTypeWordsMatchInTheirOrder) {
  // A word ending in 2 must not fall to the shorter word it begins with: hex2 is 14, hex is 7.
  // Longer names such as tetra still get the type of tet, while an unknown or empty word gives -1.
  const std::pair<const char*, int> rows[] = {
      {"hex2", 14}, {"prism2", 13}, {"pyr2", 12}, {"tet2", 11}, {"quad2", 10}, {"tri2", 9}, {"line2", 8},
      {"hex", 7},   {"prism", 6},   {"pyr", 5},   {"tet", 4},   {"quad", 3},   {"tri", 2},  {"line", 1},
      {"pt", 0},    {"tetra", 4},   {"hexahedron", 7}, {"xyz", -1}, {"", -1}};
  for (const auto& [word, type] : rows) EXPECT_EQ(ucd_cell_type_of_word(word), type) << word;
}

// The blocks of every keyword are read by their own structure: the mesh
// where a block has one, then its data.
TEST(UcdControlFile, KeywordsAndMeshBlocks) {
  struct Row {
    const char* keyword;
    std::vector<bool> mesh;  // which blocks carry a mesh
    int start_step;
  };
  const Row rows[] = {
      {"data", {true, false, false}, 1}, {"data", {true, false, false}, 2}, {"geom", {true, false, false}, 1},
      {"geom", {true, true, true}, 1},   {"data_geom", {true, true, true}, 1}, {"data_geom", {true, true, true}, 3},
      {"# no keyword", {true, false, false}, 1},
  };
  for (const Row& row : rows) {
    std::vector<UcdFile> blocks;
    // Blocks with a mesh are shifted by 0, 0.25 and 0.5, so the x of node 11 tells which mesh was
    // read last.
    for (int s = 1; s <= 3; ++s) blocks.push_back(mesh_step(s, row.mesh[s - 1] ? 0.25f * (s - 1) : 0.0f));
    TextCase c;
    // When a data file is read from step 2, its only mesh lies in block 1, ahead of the first
    // wanted step, and must still be taken.
    c.param.start_step = row.start_step;
    c.param.end_step = 3;
    ASSERT_EQ(c.read(qtest::ucd_control_file(row.keyword, blocks, row.mesh)), 0)
        << row.keyword << " from " << row.start_step << ": " << c.logs.errors();
    EXPECT_EQ(c.st.step.m_values[0], 0.5f * 11 + 3) << row.keyword;
    // Moving nodes follow the last block that carries the mesh.
    EXPECT_EQ(c.st.mesh.m_coords[0], row.mesh[2] ? 0.5f : 0.0f) << row.keyword;
  }
}

TEST(UcdControlFile, CellsOfTypesThatAreNotConvertedAreLeftOut) {
  UcdFile f = mesh_step(1);
  qtest::ucd_add_element(f, 300, 0, {19});
  qtest::ucd_add_element(f, 301, 1, {11, 19});
  qtest::ucd_add_element(f, 302, 1, {12, 19});
  // The values of 100 make a wrongly counted cell visible: with all three the apex would average
  // (4 + 3 * 100) / 4 = 76 instead of 4.
  f.elem.values = {2, 4, 100, 100, 100};
  TextCase c;
  c.param.end_step = 1;
  ASSERT_EQ(c.read(qtest::ucd_control_file("data", {f}, {true})), 0) << c.logs.errors();
  EXPECT_EQ(c.st.mesh.m_nelements, 2);
  EXPECT_EQ(c.st.run.m_types[0] + c.st.run.m_types[1], 0);
  EXPECT_EQ(c.st.step.m_values[2 * 8 + 1], 4.0f);  // the apex keeps the tetrahedron's value alone
  const std::string log = c.logs.log();
  EXPECT_NE(log.find("cells of type 0 (point) left out :          1"), std::string::npos) << log;
  EXPECT_NE(log.find("cells of type 1 (line) left out :          2"), std::string::npos) << log;
}

}  // namespace

namespace {

TEST(UcdControlFile, AFileThatAnnouncesBinaryDataIsRefused) {
  TextCase c;
  // The comment line alone announces the binary data; the lines after it are an ordinary header.
  EXPECT_EQ(c.read("# binary steps\ndata\n2\n"), 255);
  EXPECT_EQ(c.logs.errors(), " Not support ucd-binary by avsinp-file : " + c.dir.file("c.inp") +
                                 "\n read_ucd_inp_file error.\n");
}

// Cells of one node count of which some are left out: the kept ones keep
// their nodes, placed in the first reading.
TEST(UcdControlFile, LeftOutCellsOfTheSameNodeCount) {
  UcdFile f;
  for (int n = 1; n <= 4; ++n) qtest::ucd_add_node(f, n, float(n), float(n * n), 0.0f);
  // Type 8 has three nodes just as type 2 has, so the node count cannot tell them apart. It comes
  // first here, so the nodes of the kept cells must move up to entry 0 without leaving a gap of
  // three.
  qtest::ucd_add_element(f, 1, 8, {1, 2, 3});
  qtest::ucd_add_element(f, 2, 2, {2, 3, 4});
  qtest::ucd_add_element(f, 3, 2, {4, 1, 2});
  TextCase c;
  c.param.end_step = 1;
  ASSERT_EQ(c.read(qtest::ucd_control_file("data", {f}, {true})), 0) << c.logs.errors();
  EXPECT_EQ(c.st.mesh.m_connections, (std::vector<int32_t>{2, 3, 4, 4, 1, 2}));
  EXPECT_EQ(c.st.mesh.m_elementids, (std::vector<int32_t>{2, 3}));
}

}  // namespace

namespace {

// A later mesh of a data_geom file must keep the first mesh's nodes and cells.
TEST(UcdControlFile, ALaterMeshWithOtherCellsOrNodesIsRefused) {
  struct Row {
    const char* name;
    std::function<void(UcdFile&)> change;
    const char* message;
  };
  // Entries 0 to 7 belong to the hexahedron, so swapping 8 and 9 merely reorders two nodes of the
  // tetrahedron, and that is refused as well. Index 8 of the node ids is the apex, whose id 19
  // becomes 99.
  const Row rows[] = {
      {"other connections", [](UcdFile& f) { std::swap(f.connections[8], f.connections[9]); },
       "the cells of step 2 differ from those of the first mesh (types or nodes)"},
      {"other node ids", [](UcdFile& f) { f.node_ids[8] = 99; },
       "node id 99 where the first mesh has 19: step 2 must keep the nodes of the first mesh"},
  };
  for (const Row& row : rows) {
    UcdFile second = mesh_step(2);
    row.change(second);
    TextCase c;
    EXPECT_EQ(c.read(qtest::ucd_control_file("data_geom", {mesh_step(1), second}, {true, true})), 255) << row.name;
    EXPECT_NE(c.logs.errors().find(row.message), std::string::npos) << row.name << ": " << c.logs.errors();
  }
}

}  // namespace
