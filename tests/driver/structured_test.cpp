// The driver's structured-grid path, run in-process through a minimal
// structured family that only describes its grid and fills its values, as
// every structured family does.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filter_convert.h"
#include "inputs/reader.h"
#include "structured/grid.h"
#include "support/test_support.h"

namespace {

using qtest::read_f32s;
using qtest::read_i32s;

// The grid the fake family describes.
struct FakeGrid {
  int ndim = 3;
  int dims[3] = {3, 3, 3};
  int veclen = 2;
  std::string field = "uniform";
  float min_ext[3] = {0, 0, 0};
  float max_ext[3] = {0, 0, 0};
  std::function<std::array<float, 3>(int, int, int)> coord;  // read grids
};
FakeGrid g_grid;

int fake_geometry(ConversionState& st, const FilterParam&) {
  GridDescription& grid = st.mesh.grid;
  grid.ndim = g_grid.ndim;
  grid.dim1 = g_grid.dims[0];
  grid.dim2 = g_grid.dims[1];
  grid.dim3 = g_grid.dims[2];
  grid.veclen = g_grid.veclen;
  grid.field = g_grid.field;
  std::copy(g_grid.min_ext, g_grid.min_ext + 3, grid.min_ext);
  std::copy(g_grid.max_ext, g_grid.max_ext + 3, grid.max_ext);
  return 0;
}

int fake_coordinates(ConversionState& st, const FilterParam&) {
  const GridDescription& grid = st.mesh.grid;
  const int layers = grid.ndim == 2 ? 1 : grid.dim3;
  for (int k = 0, n = 0; k < layers; ++k)
    for (int j = 0; j < grid.dim2; ++j)
      for (int i = 0; i < grid.dim1; ++i, ++n) {
        const auto p = g_grid.coord(i, j, k);
        for (int a = 0; a < 3; ++a) st.mesh.m_coords[3 * n + a] = p[a];
      }
  return 0;
}

// Kind k of node n at step s: 100 s + n + 1000 k.
float value_of(int step, int node, int kind) { return 100.0f * step + node + 1000.0f * kind; }

int fake_step(ConversionState& st, const FilterParam& param, int step) {
  for (int n = 0; n < st.mesh.m_nnodes; ++n)
    for (int k = 0; k < st.components.m_nkinds; ++k) st.step.m_values[n * st.components.m_nkinds + k] = value_of(step, n, k);
  set_step_ranges(st, param, step);
  return 0;
}

constexpr InputFamily kFake = {
    .name = "fake structured",
    .geometry_error = "fake_geometry error.\n",
    .step_error = "fake_step error.\n",
    .structured = true,
};

class FakeReader : public InputReader {
 public:
  FakeReader() : InputReader(kFake) {}
  int read_geometry(ConversionState& st, const FilterParam& param) override { return fake_geometry(st, param); }
  int read_step(ConversionState& st, const FilterParam& param, int step) override { return fake_step(st, param, step); }
  std::string geometry_source(const FilterParam&) const override { return "fake.grid"; }
  int read_coordinates(ConversionState& st, const FilterParam& param) override { return fake_coordinates(st, param); }
};

class StructuredDriver : public ::testing::Test {
 protected:
  void SetUp() override { g_grid = FakeGrid{}; }

  int convert(const std::string& out, int n_layer, int file_type, int out_num = 0) {
    std::filesystem::create_directories(out);
    FilterParam param;
    param.out_dir = out;
    param.out_prefix = "grid";
    param.start_step = 1;
    param.end_step = 2;
    param.n_layer = n_layer;
    param.n_layer_given = 1;
    param.file_type = static_cast<int8_t>(file_type);
    param.out_num = out_num;
    ConversionState st;
    FakeReader reader;
    return convert_with_reader(st, param, reader);
  }

  // Every output file of a folder with its bytes.
  static std::map<std::string, std::vector<unsigned char>> outputs(const std::string& dir) {
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      files[e.path().filename().string()] = qtest::read_bytes(e.path().string());
    }
    return files;
  }

  qtest::LogCapture logs;
  qtest::TempDir dir;
};

TEST_F(StructuredDriver, UniformCubeIsOneSubVolumeOfImplicitHexahedra) {
  ASSERT_EQ(convert(dir.path(), 0, 0), 0) << logs.errors();
  const auto coords = read_f32s(dir.file("grid_0000001_0000001_coord.dat"));
  ASSERT_EQ(coords.size(), 81u);
  // Node 7 = (1, 2, 0) of the index box.
  EXPECT_EQ(std::vector<float>(coords.begin() + 21, coords.begin() + 24),
            (std::vector<float>{1, 2, 0}));
  const auto connect = read_i32s(dir.file("grid_0000001_0000001_connect.dat"));
  ASSERT_EQ(connect.size(), 64u);
  EXPECT_EQ(std::vector<int32_t>(connect.begin(), connect.begin() + 8),
            (std::vector<int32_t>{0, 1, 4, 3, 9, 10, 13, 12}));
  // Two planes of 27 nodes.
  const auto values = read_f32s(dir.file("grid_00002_0000001_0000001_value.dat"));
  ASSERT_EQ(values.size(), 54u);
  EXPECT_EQ(values[26], value_of(2, 26, 0));
  EXPECT_EQ(values[27], value_of(2, 0, 1));
  EXPECT_NE(qtest::read_text(dir.file("grid_00001_0000001_0000001.kvsml")).find("cell_type=\"hexahedra\""),
            std::string::npos);

  const auto words = read_i32s(dir.file("grid.pfi"));
  EXPECT_EQ(std::vector<int32_t>(words.begin(), words.begin() + 9),
            (std::vector<int32_t>{27, 8, 7, 0, 1, 2, 1, 2, 1}));
  const auto floats = read_f32s(dir.file("grid.pfi"));
  EXPECT_EQ(std::vector<float>(floats.end() - 8, floats.end()),
            (std::vector<float>{100, 126, 1100, 1126, 200, 226, 1200, 1226}));
  EXPECT_TRUE(logs.errors().empty());
}

// A grid of the same nodes converts to the same bytes whether it is
// generated from its extents, read as axes (without extents: the octree is
// built over the coordinates' box) or read node by node (3D: divided in
// index space, which an affine grid divides alike).
TEST_F(StructuredDriver, UniformRectilinearAndIrregularGridsOfTheSameNodesAgree) {
  const auto affine = [](int i, int j, int k) {
    return std::array<float, 3>{2.0f * i - 1.0f, 0.5f * j, 3.0f * k};
  };
  struct Run {
    int n_layer, file_type;
  };
  for (const Run run : {Run{0, 0}, Run{1, 0}, Run{2, 0}, Run{1, 1}, Run{2, 2}}) {
    std::map<std::string, std::vector<unsigned char>> reference;
    for (const char* kind : {"uniform", "rectilinear", "irregular"}) {
      SCOPED_TRACE(std::string(kind) + " n_layer " + std::to_string(run.n_layer) + " file_type " +
                   std::to_string(run.file_type));
      g_grid = FakeGrid{};
      g_grid.dims[0] = 6;
      g_grid.dims[1] = 5;
      g_grid.dims[2] = 4;
      g_grid.field = kind;
      g_grid.coord = affine;
      if (std::string(kind) == "uniform") {
        const float lo[3] = {-1, 0, 0}, hi[3] = {9, 2, 9};
        std::copy(lo, lo + 3, g_grid.min_ext);
        std::copy(hi, hi + 3, g_grid.max_ext);
      }
      const std::string out = dir.file(std::string(kind) + std::to_string(run.n_layer) +
                                       std::to_string(run.file_type));
      ASSERT_EQ(convert(out, run.n_layer, run.file_type, 3), 0) << logs.errors();
      const auto files = outputs(out);
      if (reference.empty()) {
        reference = files;
        EXPECT_GT(reference.size(), 2u);
      } else {
        EXPECT_TRUE(files == reference);
      }
    }
  }
}

TEST_F(StructuredDriver, IrregularGridsAreDividedByIndexAndWrittenWithRealCoordinates) {
  g_grid.field = "irregular";
  g_grid.dims[0] = g_grid.dims[1] = g_grid.dims[2] = 5;
  g_grid.veclen = 1;
  g_grid.coord = [](int i, int j, int k) { return std::array<float, 3>{float(i * i * i), float(j), float(k)}; };
  ASSERT_EQ(convert(dir.path(), 1, 0), 0) << logs.errors();
  const auto words = read_i32s(dir.file("grid.pfi"));
  const auto floats = read_f32s(dir.file("grid.pfi"));
  // Cells whose first node has i, j, k <= 2 lie in the low halves of the
  // index box [0, 4]: 27 in sub-volume 0 and 9 in sub-volume 1 (x high),
  // although x = i^3 puts the real midpoint past i = 3.
  EXPECT_EQ(words[15 + 8 + 0], 27);
  EXPECT_EQ(words[15 + 8 + 1], 9);
  EXPECT_EQ(std::vector<float>(floats.begin() + 9, floats.begin() + 15),
            (std::vector<float>{0, 0, 0, 64, 4, 4}));
  // Sub-volume 1 holds the nodes with i = 3, 4: x = 27 and 64.
  const auto coords = read_f32s(dir.file("grid_0000002_0000008_coord.dat"));
  ASSERT_FALSE(coords.empty());
  EXPECT_EQ(coords[0], 27.0f);
  EXPECT_EQ(coords[3], 64.0f);
  // Its box in the index is that of its nodes.
  const int box = 15 + 16 + 6 * 1;
  EXPECT_EQ(std::vector<float>(floats.begin() + box, floats.begin() + box + 6),
            (std::vector<float>{27, 0, 0, 64, 3, 3}));
}

// Read grids whose extents are wider than their coordinates are divided over
// the extents; the index records the coordinates' bounding box in 3D and the
// extents in 2D.
TEST_F(StructuredDriver, ExtentsDivideReadGridsAndTheIndexKeepsTheCoordinatesBoxIn3D) {
  struct Case {
    int ndim;
    std::vector<float> domain_box;
  };
  const std::vector<Case> cases = {
      {3, {0, 0, 0, 2, 2, 2}},
      {2, {-1, -1, 0, 5, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ndim);
    g_grid = FakeGrid{};
    g_grid.ndim = c.ndim;
    g_grid.field = "rectilinear";
    g_grid.veclen = 1;
    const float lo[3] = {-1, -1, 0}, hi[3] = {5, 5, c.ndim == 3 ? 5.0f : 0.0f};
    std::copy(lo, lo + 3, g_grid.min_ext);
    std::copy(hi, hi + 3, g_grid.max_ext);
    g_grid.coord = [](int i, int j, int k) { return std::array<float, 3>{float(i), float(j), float(k)}; };
    const std::string out = dir.file("ndim" + std::to_string(c.ndim));
    ASSERT_EQ(convert(out, 1, 0), 0) << logs.errors();
    const auto words = read_i32s(out + "/grid.pfi");
    const auto floats = read_f32s(out + "/grid.pfi");
    EXPECT_EQ(std::vector<float>(floats.begin() + 9, floats.begin() + 15), c.domain_box);
    // Every cell starts below the extents' midpoint 2: all in sub-volume 0.
    EXPECT_EQ(words[15 + 8], c.ndim == 3 ? 8 : 4);
  }
}

// 2D grids: quadrilaterals, one layer of nodes whatever dim3 says, and the
// sub-volumes of the upper half in z empty with the empty box.
TEST_F(StructuredDriver, FlatGridsAreQuadrilateralsInTheLowerHalf) {
  g_grid.ndim = 2;
  g_grid.dims[0] = 4;
  g_grid.dims[1] = 3;
  g_grid.dims[2] = 7;
  g_grid.field = "rectilinear";
  g_grid.veclen = 1;
  g_grid.coord = [](int i, int j, int) { return std::array<float, 3>{float(i), float(j), 0.0f}; };
  ASSERT_EQ(convert(dir.path(), 1, 0), 0) << logs.errors();
  const auto words = read_i32s(dir.file("grid.pfi"));
  const auto floats = read_f32s(dir.file("grid.pfi"));
  EXPECT_EQ(std::vector<int32_t>(words.begin(), words.begin() + 3), (std::vector<int32_t>{12, 6, 3}));
  int elements = 0;
  for (int j = 0; j < 8; ++j) elements += words[15 + 8 + j];
  EXPECT_EQ(elements, 6);
  for (int j = 4; j < 8; ++j) {
    const int box = 15 + 16 + 6 * j;
    EXPECT_EQ(words[15 + j], 0) << j;
    EXPECT_EQ(std::vector<float>(floats.begin() + box, floats.begin() + box + 6),
              (std::vector<float>{FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}));
  }
  // Sub-volume 0 (x <= 1.5, y <= 1) holds the cells starting at i, j <= 1:
  // nodes 0, 1, 2, 4, 5, 6, 8, 9, 10.
  EXPECT_EQ(read_i32s(dir.file("grid_0000001_0000008_connect.dat")),
            (std::vector<int32_t>{0, 1, 4, 3, 1, 2, 5, 4, 3, 4, 7, 6, 4, 5, 8, 7}));
  EXPECT_NE(qtest::read_text(dir.file("grid_00001_0000001_0000008.kvsml")).find("cell_type=\"quadratic\""),
            std::string::npos);
}

TEST_F(StructuredDriver, GridDescriptionsThatDescribeNoGridAreRefused) {
  struct Case {
    const char* what;
    std::function<void(FakeGrid&)> set;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"ndim 1", [](FakeGrid& g) { g.ndim = 1; }, "Not support dimension : 1\n"},
      {"dim below 1", [](FakeGrid& g) { g.dims[1] = 0; }, "fake.grid: dim2 is 0"},
      {"nodes beyond 32 bits", [](FakeGrid& g) { g.dims[0] = g.dims[1] = g.dims[2] = 2000; },
       "exceeds the 32-bit"},
      {"nodes beyond 64 bits", [](FakeGrid& g) { g.dims[0] = 4194304, g.dims[1] = g.dims[2] = 2097152; },
       "fake.grid: a grid of 4194304 x 2097152 x 2097152 nodes exceeds the 32-bit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_grid = FakeGrid{};
    c.set(g_grid);
    const qtest::LogCapture capture;
    EXPECT_EQ(convert(dir.file(c.what), 0, 0), 1);
    EXPECT_NE(capture.errors().find(c.message), std::string::npos) << capture.errors();
    EXPECT_NE(capture.errors().find("fake_geometry error.\n"), std::string::npos);
  }
}

}  // namespace
