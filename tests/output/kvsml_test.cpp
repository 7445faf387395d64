// KVSML descriptors and the output file names.
#include "output/kvsml.h"

#include <gtest/gtest.h>

#include "output/data_files.h"
#include "output/pfi.h"
#include "output_fixture.h"
#include "support/test_support.h"

namespace {

// Checks the text of the KVSML descriptors, the words for cell types and the names of the output
// files. The writing tests fill a ConversionState by hand, let name_outputs copy the prefix from
// the parameters into the run state, call write_kvsml_xmls on a temporary directory and read the
// descriptor back. The prefix therefore has to be set before name_outputs runs. The last two tests
// need no files, since they only compare returned strings.
TEST(Kvsml, DescriptorOfOneSubVolumeAndStep) {
  qtest::TempDir dir;
  qtest::LogCapture log;
  ConversionState st;
  st.mesh.m_element_type = 7;
  st.components.m_nkinds = 5;
  const FilterParam param = outtest::params_in(dir.path());
  outtest::name_outputs(st, param);

  // After the step 3 and sub-volume 12 of 64 come the counts, cells before nodes: 8 ends up in
  // ncells and 27 in nnodes.
  ASSERT_EQ(write_kvsml_xmls(st, param, 3, 12, 64, 8, 27), 0);
  // The whole text is compared, so indentation and the two blanks after type="uint" count as well.
  // Only the value file carries the step 00003; the coord and connect names leave it out, so
  // descriptors of different steps name the same geometry files.
  EXPECT_EQ(
      qtest::read_text(dir.file("case_00003_0000012_0000064.kvsml")),
      "<?xml version=\"1.0\" ?>\n"
      "<KVSML>\n"
      "    <Object type=\"UnstructuredVolumeObject\">\n"
      "        <UnstructuredVolumeObject cell_type=\"hexahedra\">\n"
      "            <Node nnodes=\"27\">\n"
      "                <Value veclen=\"5\">\n"
      "                    <DataArray type=\"float\" file=\"case_00003_0000012_0000064_value.dat\" format=\"binary\" />\n"
      "                </Value>\n"
      "                <Coord>\n"
      "                    <DataArray type=\"float\" file=\"case_0000012_0000064_coord.dat\" format=\"binary\" />\n"
      "                </Coord>\n"
      "            </Node>\n"
      "            <Cell ncells=\"8\">\n"
      "                <Connection>\n"
      "                    <DataArray type=\"uint\"  file=\"case_0000012_0000064_connect.dat\" format=\"binary\" />\n"
      "                </Connection>\n"
      "            </Cell>\n"
      "        </UnstructuredVolumeObject>\n"
      "    </Object>\n"
      "</KVSML>\n");
  EXPECT_EQ(log.errors(), "");
}

// The file names keep the prefix as it is; inside the descriptor it is
// written as XML readers expect it.
TEST(Kvsml, PrefixCharactersOfXmlAreEscapedInTheArrayNames) {
  qtest::TempDir dir;
  qtest::LogCapture log;
  ConversionState st;
  st.components.m_nkinds = 1;
  FilterParam param = outtest::params_in(dir.path());
  // Holds the five characters XML reserves, plus inner and trailing blanks, which must survive in
  // both the file name and the descriptor.
  param.out_prefix = "r&d <\"a'> ";
  outtest::name_outputs(st, param);
  ASSERT_EQ(write_kvsml_xmls(st, param, 1, 2, 8, 0, 0), 0);
  const std::string text = qtest::read_text(dir.file("r&d <\"a'> _00001_0000002_0000008.kvsml"));
  const std::string escaped = "r&amp;d &lt;&quot;a&apos;&gt; ";
  EXPECT_NE(text.find("file=\"" + escaped + "_00001_0000002_0000008_value.dat\""), std::string::npos) << text;
  EXPECT_NE(text.find("file=\"" + escaped + "_0000002_0000008_coord.dat\""), std::string::npos) << text;
  EXPECT_NE(text.find("file=\"" + escaped + "_0000002_0000008_connect.dat\""), std::string::npos) << text;
  // The escaped form reads r&amp;d, so a plain r&d could only come from a name written without
  // escaping.
  EXPECT_EQ(text.find("r&d"), std::string::npos) << text;
}

TEST(Kvsml, ValueLineAndCountsFollowComponentAndSubVolume) {
  struct Case {
    int32_t component, ncells, nnodes;
    const char* node_line;
    const char* value_line;
    const char* cell_line;
  };
  // Component -1 keeps all 5 kinds, so veclen is 5; component 2 picks a single kind, so veclen is
  // 1 although m_nkinds stays 5. The last row is an empty sub-volume, which still gets its Node
  // and Cell elements, with counts of 0.
  const Case cases[] = {
      {-1, 8, 27, "<Node nnodes=\"27\">\n", "<Value veclen=\"5\">\n", "<Cell ncells=\"8\">\n"},
      {2, 8, 27, "<Node nnodes=\"27\">\n", "<Value veclen=\"1\">\n", "<Cell ncells=\"8\">\n"},
      {-1, 0, 0, "<Node nnodes=\"0\">\n", "<Value veclen=\"5\">\n", "<Cell ncells=\"0\">\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    qtest::TempDir dir;
    qtest::LogCapture log;
    ConversionState st;
    st.components.m_nkinds = 5;
    FilterParam param = outtest::params_in(dir.path());
    param.component = c.component;
    outtest::name_outputs(st, param);
    ASSERT_EQ(write_kvsml_xmls(st, param, 1, 1, 1, c.ncells, c.nnodes), 0);
    // The path comes from kvsml_file_name, so this also requires the writer and the naming
    // function to agree.
    const std::string text = qtest::read_text(kvsml_file_name(outtest::names_of(param), 1, 1, 1));
    EXPECT_NE(text.find(std::string("            ") + c.node_line), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("                ") + c.value_line), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("            ") + c.cell_line), std::string::npos) << text;
  }
}

TEST(Kvsml, CellTypeWords) {
  // The known types are not contiguous: 8, 12 and 13 lie between known ones and give "unknown", as
  // do the values tried below 2 and above 14.
  const std::pair<int, const char*> words[] = {
      {-1, "unknown"},
      {0, "unknown"},
      {1, "unknown"},
      {2, "triangle"},
      {3, "quadratic"},
      {4, "tetrahedra"},
      {5, "pyramid"},
      {6, "prism"},
      {7, "hexahedra"},
      {8, "unknown"},
      {9, "triangle2"},
      {10, "quadratic2"},
      {11, "quadratic tetrahedra"},
      {12, "unknown"},
      {13, "unknown"},
      {14, "quadratic hexahedra"},
      {15, "unknown"},
      {100, "unknown"},
  };
  for (const auto& [type, word] : words) EXPECT_STREQ(kvsml_cell_type_word(type), word) << type;
}

TEST(Kvsml, OutputFileNames) {
  // The 3 is the number of merged files; it appears only in the merged name, where file 2 of 3
  // becomes 0000002_0000003.
  OutputNames names{"/out", "case", 3};
  EXPECT_EQ(kvsml_file_name(names, 3, 12, 64), "/out/case_00003_0000012_0000064.kvsml");
  EXPECT_EQ(value_file_name(names, 3, 12, 64), "/out/case_00003_0000012_0000064_value.dat");
  EXPECT_EQ(coord_file_name(names, 12, 64), "/out/case_0000012_0000064_coord.dat");
  EXPECT_EQ(connect_file_name(names, 12, 64), "/out/case_0000012_0000064_connect.dat");
  EXPECT_EQ(merged_file_name(names, 2), "/out/case_0000002_0000003.dat");
  EXPECT_EQ(pfi_file_name(names), "/out/case.pfi");
  names.prefix = "07-case";
  EXPECT_EQ(kvsml_file_name(names, 1, 1, 8), "/out/07-case_00001_0000001_0000008.kvsml");
}

}  // namespace
