// The UCD files other software wrote (../shared/samples/ucd), read and
// converted; the values checked here were read from the files' bytes by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/test_support.h"
#include "inputs/ucd/case.h"
#include "inputs/ucd/files.h"

namespace {

struct SampleCase : qtest::UcdCase {
  // `name` is read as the file of step 0: in_prefix + "" (format %.0d) + in_suffix.
  explicit SampleCase(const std::string& stem, const std::string& suffix) {
    param.in_dir = qtest::samples_dir("ucd");
    param.in_prefix = stem;
    param.in_suffix = suffix;
    param.format = "%.0d";
    param.start_step = param.end_step = 0;
  }
  std::string file() const { return param.in_dir + "/" + param.in_prefix + param.in_suffix; }
  float value(int node, int kind) const { return st.step.m_values[static_cast<size_t>(node) * st.components.m_nkinds + kind]; }
};

#define SKIP_WITHOUT_SAMPLES() \
  if (qtest::samples_dir("ucd").empty()) GTEST_SKIP() << "no shared/samples/ucd beside the checkout"

// cellsnd: 13 nodes (ids 0..12), 8 triangles and 4 quadrilaterals; a node
// temperature and two cell scalars (temperature 1..12, pressure 12..1).
void expect_cellsnd(const SampleCase& c) {
  const ConversionState& st = c.st;
  EXPECT_EQ(st.mesh.m_nnodes, 13);
  EXPECT_EQ(st.mesh.m_nelements, 12);
  EXPECT_EQ(st.run.m_types[2], 8);
  EXPECT_EQ(st.run.m_types[3], 4);
  EXPECT_EQ(st.mesh.m_element_type, 2);
  // Node 4 (id 4) at (0, -2, 0); cell 0 "tri 0 4 8" and cell 8 "quad 0 8 12 11" as positions.
  EXPECT_EQ(std::vector<float>(st.mesh.m_coords.begin() + 12, st.mesh.m_coords.begin() + 15), (std::vector<float>{0, -2, 0}));
  EXPECT_EQ(std::vector<int32_t>(st.mesh.m_connections.begin(), st.mesh.m_connections.begin() + 3), (std::vector<int32_t>{1, 5, 9}));
  EXPECT_EQ(std::vector<int32_t>(st.mesh.m_connections.begin() + 24, st.mesh.m_connections.begin() + 28),
            (std::vector<int32_t>{1, 9, 13, 12}));
  ASSERT_EQ(st.components.m_nkinds, 3);
  EXPECT_EQ(std::string(st.components.m_pname[0].data(), 11), "temperature");
  EXPECT_EQ(std::string(st.components.m_pname[2].data(), 8), "pressure");
  EXPECT_FLOAT_EQ(c.value(0, 0), 6.0f);
  EXPECT_FLOAT_EQ(c.value(12, 0), 10.5f);
  // Node 0 lies in cells 0, 7 and 8: temperatures 1, 8, 9 and pressures 12, 5, 4.
  EXPECT_FLOAT_EQ(c.value(0, 1), 6.0f);
  EXPECT_FLOAT_EQ(c.value(0, 2), 7.0f);
  // Node 12 lies in the four quadrilaterals 8..11: temperatures 9..12.
  EXPECT_FLOAT_EQ(c.value(12, 1), 10.5f);
  EXPECT_FLOAT_EQ(st.ranges.m_value_min[0], 1.5f);
  EXPECT_FLOAT_EQ(st.ranges.m_value_max[0], 10.5f);
}

TEST(UcdSamples, SingleStepTextFile) {
  SKIP_WITHOUT_SAMPLES();
  SampleCase c("cellsnd.ascii", ".inp");
  EXPECT_EQ(ucd_file_layout(c.file()), UcdFileLayout::kText);
  ASSERT_EQ(c.read_all(*make_ucd_files_reader()), 0) << c.logs.errors();
  expect_cellsnd(c);
}

TEST(UcdSamples, AvsBinaryLittleEndian) {
  SKIP_WITHOUT_SAMPLES();
  SampleCase c("cellsnd.bin", ".inp");
  EXPECT_EQ(ucd_file_layout(c.file()), UcdFileLayout::kAvsBinary);
  ASSERT_EQ(c.read_all(*make_ucd_files_reader()), 0) << c.logs.errors();
  expect_cellsnd(c);
}

TEST(UcdSamples, AvsBinaryBigEndian) {
  SKIP_WITHOUT_SAMPLES();
  SampleCase c("UCD_", ".inp");
  c.param.format = "%05d";
  EXPECT_EQ(ucd_file_layout(c.file().insert(c.file().size() - 4, "00000")), UcdFileLayout::kAvsBinary);
  ASSERT_EQ(c.read_all(*make_ucd_files_reader()), 0) << c.logs.errors();
  const ConversionState& st = c.st;
  EXPECT_EQ(st.mesh.m_nnodes, 5866);
  EXPECT_EQ(st.mesh.m_nelements, 5384);
  EXPECT_EQ(st.run.m_types[3], 5384);
  EXPECT_EQ(st.components.m_nnodekinds, 0);
  ASSERT_EQ(st.components.m_nkinds, 22);
  EXPECT_EQ(std::string(st.components.m_pname[0].data(), 16), "rho             ");
  EXPECT_EQ(std::string(st.components.m_pname[21].data(), 16), "NumeroCube      ");
  EXPECT_EQ(std::string(st.components.m_punit[0].data(), 16), std::string(16, ' '));
  // The last node at (0.0221875, 0.018, 0); the last cell on nodes 5864, 5863, 5865, 5866.
  EXPECT_EQ(st.mesh.m_coords[3 * 5865], 0.022187499329447746f);
  EXPECT_EQ(st.mesh.m_coords[3 * 5865 + 1], 0.017999999225139618f);
  EXPECT_EQ(st.mesh.m_coords[3 * 5865 + 2], 0.0f);
  EXPECT_EQ(std::vector<int32_t>(st.mesh.m_connections.end() - 4, st.mesh.m_connections.end()),
            (std::vector<int32_t>{5864, 5863, 5865, 5866}));
  // rho of node 1: cells 1 and 2, both 2.95; of the last node: the last cell alone, 6.01.
  EXPECT_EQ(c.value(0, 0), 2.950000047683716f);
  EXPECT_EQ(c.value(5865, 0), 6.010000228881836f);
  EXPECT_EQ(st.ranges.m_value_min[0], 1.8700000047683716f);
  EXPECT_EQ(st.ranges.m_value_max[0], 6.010000228881836f);
}

// The text and the binary file of cellsnd convert to the same geometry.
TEST(UcdSamples, BothCellsndFilesConvertToTheSameGeometry) {
  SKIP_WITHOUT_SAMPLES();
  qtest::TempDir out;
  std::vector<std::vector<unsigned char>> coords, connects;
  for (const char* stem : {"cellsnd.ascii", "cellsnd.bin"}) {
    qtest::write_text(out.file("run.param"), "in_dir=" + qtest::samples_dir("ucd") + "\nin_prefix=" + stem +
                                                 "\nin_suffix=.inp\nformat=%.0d\nout_dir=" + out.path() +
                                                 "\nout_prefix=s\nn_layer=1\n");
    const auto r = qtest::run_process(QUOR_FILTER_EXE, {out.file("run.param")}, out.path(),
                                      {"FILTER_LOGFILE=" + out.file("log"), "FILTER_ERRFILE=" + out.file("err")});
    ASSERT_EQ(r.exit_code, 0) << qtest::read_text(out.file("err.0000"));
    coords.push_back(qtest::read_bytes(out.file("s_0000001_0000008_coord.dat")));
    connects.push_back(qtest::read_bytes(out.file("s_0000001_0000008_connect.dat")));
  }
  EXPECT_FALSE(coords[0].empty());
  EXPECT_EQ(coords[0], coords[1]);
  EXPECT_EQ(connects[0], connects[1]);
}

}  // namespace
