// Writes large synthetic AVS UCD binary meshes for the benchmarks: a lattice
// of N x N x N cubes over the unit box, as hexahedra (one per cube) or
// tetrahedra (five per cube), optionally with jittered interior nodes, node
// ids out of sequence, a node vector and an element scalar, over several time
// steps. The first step file carries the mesh; later ones carry only their
// values, as a solver writing a fixed mesh does. The kind mixed cuts the
// cubes by turns into a hexahedron, two prisms or five tetrahedra.
//
// --vtk FILE (repeatable) also writes the mesh and the values of step 1 as a
// VTK file: legacy binary for .vtk, XML (raw appended data) for .vtu; the
// node vector is point data, the element scalar cell data.
//
//   gen_ucd_mesh --kind hex|tet|mixed --cells N --out DIR --prefix P
//                [--steps S] [--jitter F] [--node-vector] [--elem-scalar]
//                [--shuffle-ids] [--vtk FILE]...
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include "ucd/ucdbin_writer.h"

namespace {

enum class Kind { Hex, Tet, Mixed };

struct Options {
  Kind kind = Kind::Hex;
  int cells = 10;
  double jitter = 0.0;
  int steps = 1;
  bool node_vector = false;
  bool elem_scalar = false;
  bool shuffle_ids = false;
  std::string out_dir;
  std::string prefix = "mesh_";
  std::vector<std::string> vtk_files;
};

struct Mesh {
  std::vector<int32_t> node_ids;
  std::vector<float> coords;
  std::vector<int32_t> elem_ids, materials, connections;
  std::vector<int8_t> types;
};

constexpr int kHexType = 7;
constexpr int kTetType = 4;
constexpr int kPrismType = 6;
constexpr int kTetsPerCube = 5;
constexpr uint64_t kJitterSeed = 0x5eed'b0a7'2024'0001ULL;

void usage(const char* prog) {
  std::fprintf(stderr,
               "usage: %s --kind hex|tet|mixed --cells N --out DIR [--prefix P] [--steps S]\n"
               "          [--jitter F] [--node-vector] [--elem-scalar] [--shuffle-ids] [--vtk FILE]...\n"
               "  writes DIR/P%%05d.ucd for steps 1..S; N^3 cubes, one hexahedron or\n"
               "  five tetrahedra each (mixed: by turns a hexahedron, two prisms, five\n"
               "  tetrahedra); F: interior node jitter, fraction of the cell size;\n"
               "  FILE: step 1 also as VTK (.vtk legacy binary, .vtu XML)\n",
               prog);
}

bool parse_int(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_options(int argc, char** argv, Options& opt) {
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    const bool has_value = a + 1 < argc;
    if (arg == "--node-vector") {
      opt.node_vector = true;
    } else if (arg == "--elem-scalar") {
      opt.elem_scalar = true;
    } else if (arg == "--shuffle-ids") {
      opt.shuffle_ids = true;
    } else if (!has_value) {
      std::fprintf(stderr, "gen_ucd_mesh: %s needs a value or is unknown\n", arg.c_str());
      return false;
    } else if (arg == "--kind") {
      const std::string v = argv[++a];
      if (v != "hex" && v != "tet" && v != "mixed") {
        std::fprintf(stderr, "gen_ucd_mesh: --kind must be hex, tet or mixed\n");
        return false;
      }
      opt.kind = v == "hex" ? Kind::Hex : v == "tet" ? Kind::Tet : Kind::Mixed;
    } else if (arg == "--vtk") {
      opt.vtk_files.push_back(argv[++a]);
    } else if (arg == "--cells" || arg == "--steps") {
      int& target = arg == "--cells" ? opt.cells : opt.steps;
      if (!parse_int(argv[++a], target) || target < 1) {
        std::fprintf(stderr, "gen_ucd_mesh: %s needs a positive integer\n", arg.c_str());
        return false;
      }
    } else if (arg == "--jitter") {
      char* end = nullptr;
      opt.jitter = std::strtod(argv[++a], &end);
      if (*end != '\0' || !(opt.jitter >= 0.0 && opt.jitter < 1.0)) {
        std::fprintf(stderr, "gen_ucd_mesh: --jitter needs a fraction in [0, 1)\n");
        return false;
      }
    } else if (arg == "--out") {
      opt.out_dir = argv[++a];
    } else if (arg == "--prefix") {
      opt.prefix = argv[++a];
    } else {
      std::fprintf(stderr, "gen_ucd_mesh: unknown option %s\n", arg.c_str());
      return false;
    }
  }
  if (opt.out_dir.empty()) {
    std::fprintf(stderr, "gen_ucd_mesh: --out DIR is required\n");
    return false;
  }
  return true;
}

// Counts are int32 in the file format; the lattice must fit them.
bool sizes_fit(const Options& opt) {
  const int64_t n = opt.cells;
  const int64_t nodes = (n + 1) * (n + 1) * (n + 1);
  const int64_t elements = n * n * n * (opt.kind == Kind::Hex ? 1 : kTetsPerCube);
  const int64_t entries = elements * (opt.kind == Kind::Tet ? 4 : 8);
  const int64_t largest_id = opt.shuffle_ids ? 3 * (nodes - 1) + 7 : nodes;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (entries > kMax || largest_id > kMax || 3 * nodes > kMax) {
    std::fprintf(stderr, "gen_ucd_mesh: %d cells per axis overflow the int32 counts of the format\n", opt.cells);
    return false;
  }
  return true;
}

uint64_t mix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Uniform in [-0.5, 0.5), the same for a node and axis on every run.
double unit_jitter(int64_t node, int axis) {
  const uint64_t bits = mix64(kJitterSeed ^ (static_cast<uint64_t>(node) * 3 + static_cast<uint64_t>(axis)));
  return static_cast<double>(bits >> 11) * 0x1.0p-53 - 0.5;
}

struct Lattice {
  int64_t cells;
  int64_t points;
  int64_t node(int64_t i, int64_t j, int64_t k) const { return i + points * (j + points * k); }
};

void fill_nodes(const Options& opt, const Lattice& lat, Mesh& m) {
  const int64_t nnodes = lat.points * lat.points * lat.points;
  m.node_ids.resize(nnodes);
  m.coords.resize(3 * nnodes);
  const double h = 1.0 / static_cast<double>(lat.cells);
  const double amplitude = opt.jitter * h;
#pragma omp parallel for schedule(static)
  for (int64_t k = 0; k < lat.points; ++k) {
    for (int64_t j = 0; j < lat.points; ++j) {
      for (int64_t i = 0; i < lat.points; ++i) {
        const int64_t p = lat.node(i, j, k);
        // Boundary nodes stay put so that the domain box is exactly the unit cube.
        const bool interior = i > 0 && j > 0 && k > 0 && i < lat.cells && j < lat.cells && k < lat.cells;
        const int64_t ijk[3] = {i, j, k};
        for (int axis = 0; axis < 3; ++axis) {
          double x = static_cast<double>(ijk[axis]) * h;
          if (interior && amplitude > 0.0) x += amplitude * unit_jitter(p, axis);
          m.coords[3 * p + axis] = static_cast<float>(x);
        }
        m.node_ids[p] = static_cast<int32_t>(opt.shuffle_ids ? 3 * p + 7 : p + 1);
      }
    }
  }
}

// Cube corner c (0..7) is bit 0 = +x, bit 1 = +y, bit 2 = +z.
int64_t corner_node(const Lattice& lat, int64_t i, int64_t j, int64_t k, int c) {
  return lat.node(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1));
}

constexpr int kHexCorners[8] = {0, 1, 3, 2, 4, 5, 7, 6};

struct TetPattern {
  int tets[kTetsPerCube][4];
};

double corner_coord(int c, int axis) { return (c >> axis) & 1; }

double signed_volume(const int t[4]) {
  double e[3][3];
  for (int r = 0; r < 3; ++r)
    for (int axis = 0; axis < 3; ++axis) e[r][axis] = corner_coord(t[r + 1], axis) - corner_coord(t[0], axis);
  return e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
         e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
}

// Cubes of even and odd parity (i + j + k) cut their faces along crossing
// diagonals, so neighbouring cubes share whole triangles. Every tetrahedron
// gets a positive volume.
TetPattern make_tet_pattern(bool odd) {
  TetPattern p = odd ? TetPattern{{{0, 3, 5, 6}, {1, 0, 3, 5}, {2, 0, 3, 6}, {4, 0, 5, 6}, {7, 3, 5, 6}}}
                     : TetPattern{{{1, 2, 4, 7}, {0, 1, 2, 4}, {3, 1, 2, 7}, {5, 1, 4, 7}, {6, 2, 4, 7}}};
  for (auto& t : p.tets) {
    if (signed_volume(t) < 0) std::swap(t[2], t[3]);
  }
  return p;
}

// How cube (i, j, k) is cut: 0 one hexahedron, 1 two prisms, 2 five
// tetrahedra; the kind mixed takes the three by turns.
int cube_cut(const Options& opt, int64_t i, int64_t j, int64_t k) {
  if (opt.kind == Kind::Hex) return 0;
  if (opt.kind == Kind::Tet) return 2;
  return static_cast<int>((i + j + k) % 3);
}

constexpr int kCutElements[3] = {1, 2, kTetsPerCube};
constexpr int kCutEntries[3] = {8, 12, 4 * kTetsPerCube};
constexpr int kPrismCorners[2][6] = {{0, 1, 2, 4, 5, 6}, {1, 3, 2, 5, 7, 6}};

void fill_elements(const Options& opt, const Lattice& lat, Mesh& m) {
  const int64_t cubes = lat.cells * lat.cells * lat.cells;
  // Where every cube's elements and entries start.
  std::vector<int64_t> first_elem(cubes + 1), first_entry(cubes + 1);
  for (int64_t c = 0; c < cubes; ++c) {
    const int cut = cube_cut(opt, c % lat.cells, (c / lat.cells) % lat.cells, c / (lat.cells * lat.cells));
    first_elem[c + 1] = first_elem[c] + kCutElements[cut];
    first_entry[c + 1] = first_entry[c] + kCutEntries[cut];
  }
  const int64_t nelements = first_elem[cubes];
  m.elem_ids.resize(nelements);
  m.materials.resize(nelements);
  m.types.resize(nelements);
  m.connections.resize(first_entry[cubes]);
  const TetPattern patterns[2] = {make_tet_pattern(false), make_tet_pattern(true)};
  constexpr int8_t kCutType[3] = {kHexType, kPrismType, kTetType};
#pragma omp parallel for schedule(static)
  for (int64_t c = 0; c < cubes; ++c) {
    const int64_t i = c % lat.cells, j = (c / lat.cells) % lat.cells, k = c / (lat.cells * lat.cells);
    const int cut = cube_cut(opt, i, j, k);
    int32_t* out = &m.connections[first_entry[c]];
    auto id_of = [&](int corner) { return m.node_ids[corner_node(lat, i, j, k, corner)]; };
    if (cut == 0) {
      for (int corner : kHexCorners) *out++ = id_of(corner);
    } else if (cut == 1) {
      for (const auto& prism : kPrismCorners)
        for (int corner : prism) *out++ = id_of(corner);
    } else {
      for (const auto& t : patterns[(i + j + k) & 1].tets)
        for (int corner : t) *out++ = id_of(corner);
    }
    for (int64_t elem = first_elem[c]; elem < first_elem[c + 1]; ++elem) {
      m.elem_ids[elem] = static_cast<int32_t>(elem + 1);
      m.materials[elem] = 1;
      m.types[elem] = kCutType[cut];
    }
  }
}

// A swirl about the box's z axis that grows with the step.
std::vector<float> node_velocity(const Mesh& m, int step) {
  const int64_t n = static_cast<int64_t>(m.node_ids.size());
  std::vector<float> v(3 * n);
#pragma omp parallel for schedule(static)
  for (int64_t p = 0; p < n; ++p) {
    const float x = m.coords[3 * p] - 0.5f, y = m.coords[3 * p + 1] - 0.5f, z = m.coords[3 * p + 2];
    v[3 * p] = -y * static_cast<float>(step);
    v[3 * p + 1] = x * static_cast<float>(step);
    v[3 * p + 2] = 0.1f * z * static_cast<float>(step);
  }
  return v;
}

std::vector<float> element_pressure(const Mesh& m, int step) {
  const int64_t e = static_cast<int64_t>(m.elem_ids.size());
  std::vector<float> p(e);
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < e; ++i) p[i] = 100.0f + static_cast<float>(step) * std::sin(1e-3f * static_cast<float>(i));
  return p;
}

std::string step_path(const Options& opt, int step) {
  char number[16];
  std::snprintf(number, sizeof number, "%05d", step);
  return opt.out_dir + "/" + opt.prefix + number + ".ucd";
}

bool write_step(const Options& opt, const Mesh& m, int step) {
  const std::string path = step_path(opt, step);
  std::vector<UcdWriterComponent> node_components, elem_components;
  std::vector<float> node_values, elem_values;
  if (opt.node_vector) {
    node_components.push_back({"velocity", "m/s", 3});
    node_values = node_velocity(m, step);
  }
  if (opt.elem_scalar) {
    elem_components.push_back({"pressure", "Pa", 1});
    elem_values = element_pressure(m, step);
  }
  UcdBinaryWriter out;
  const bool ok = out.open(path) && out.write_header("quor bench mesh", step, 0.1f * static_cast<float>(step)) &&
                  (step != 1 || (out.write_nodes(m.node_ids, m.coords) &&
                                 out.write_elements(m.elem_ids, m.materials, m.types, m.connections))) &&
                  out.write_section(node_components, node_values) &&
                  out.write_section(elem_components, elem_values) && out.close();
  if (!ok) std::fprintf(stderr, "gen_ucd_mesh: %s\n", out.error().c_str());
  return ok;
}

// Step 1 as VTK: points in node order, cells in element order.
bool write_vtk(const Options& opt, const Mesh& m, const std::string& path) {
  const int64_t nnodes = static_cast<int64_t>(m.node_ids.size());
  vtkNew<vtkUnstructuredGrid> grid;
  vtkNew<vtkPoints> points;
  points->SetDataTypeToFloat();
  points->SetNumberOfPoints(nnodes);
  for (int64_t p = 0; p < nnodes; ++p) points->SetPoint(p, &m.coords[3 * p]);
  grid->SetPoints(points);
  grid->Allocate(static_cast<vtkIdType>(m.types.size()));
  int64_t entry = 0;
  for (size_t e = 0; e < m.types.size(); ++e) {
    const int type = m.types[e];
    const int count = type == kHexType ? 8 : type == kPrismType ? 6 : 4;
    vtkIdType ids[8];
    for (int q = 0; q < count; ++q) {
      const int64_t id = m.connections[entry + q];
      ids[q] = opt.shuffle_ids ? (id - 7) / 3 : id - 1;
    }
    entry += count;
    grid->InsertNextCell(type == kHexType ? VTK_HEXAHEDRON : type == kPrismType ? VTK_WEDGE : VTK_TETRA, count, ids);
  }
  if (opt.node_vector) {
    const std::vector<float> v = node_velocity(m, 1);
    vtkNew<vtkFloatArray> velocity;
    velocity->SetName("velocity");
    velocity->SetNumberOfComponents(3);
    velocity->SetNumberOfTuples(nnodes);
    std::copy(v.begin(), v.end(), velocity->GetPointer(0));
    grid->GetPointData()->SetVectors(velocity);
  }
  if (opt.elem_scalar) {
    const std::vector<float> p = element_pressure(m, 1);
    vtkNew<vtkFloatArray> pressure;
    pressure->SetName("pressure");
    pressure->SetNumberOfTuples(static_cast<vtkIdType>(p.size()));
    std::copy(p.begin(), p.end(), pressure->GetPointer(0));
    grid->GetCellData()->SetScalars(pressure);
  }
  int ok = 0;
  if (path.ends_with(".vtu")) {
    vtkNew<vtkXMLUnstructuredGridWriter> writer;
    writer->SetInputData(grid);
    writer->SetFileName(path.c_str());
    writer->SetDataModeToAppended();
    writer->EncodeAppendedDataOff();
    writer->SetCompressorTypeToNone();
    ok = writer->Write();
  } else {
    vtkNew<vtkUnstructuredGridWriter> writer;
    writer->SetInputData(grid);
    writer->SetFileName(path.c_str());
    writer->SetFileTypeToBinary();
    ok = writer->Write();
  }
  if (ok != 1) std::fprintf(stderr, "gen_ucd_mesh: VTK could not write %s\n", path.c_str());
  return ok == 1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse_options(argc, argv, opt)) {
    usage(argv[0]);
    return 2;
  }
  if (!sizes_fit(opt)) return 2;
  std::error_code ec;
  std::filesystem::create_directories(opt.out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "gen_ucd_mesh: can not create %s (%s)\n", opt.out_dir.c_str(), ec.message().c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const Lattice lat{opt.cells, opt.cells + 1};
  Mesh mesh;
  try {
    fill_nodes(opt, lat, mesh);
    fill_elements(opt, lat, mesh);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "gen_ucd_mesh: can not allocate the mesh of %d cells per axis\n", opt.cells);
    return 1;
  }
  const double build_s = seconds_since(start);
  uintmax_t bytes = 0;
  for (int step = 1; step <= opt.steps; ++step) {
    if (!write_step(opt, mesh, step)) return 1;
    bytes += std::filesystem::file_size(step_path(opt, step), ec);
  }
  for (const std::string& path : opt.vtk_files) {
    if (!write_vtk(opt, mesh, path)) return 1;
  }
  std::printf("gen_ucd_mesh: %s %zu nodes, %zu elements, %zu connection entries, %d step(s), %ju bytes in %s; "
              "build %.2f s, total %.2f s\n",
              opt.kind == Kind::Hex ? "hex" : opt.kind == Kind::Tet ? "tet" : "mixed", mesh.node_ids.size(), mesh.elem_ids.size(),
              mesh.connections.size(), opt.steps, bytes, opt.out_dir.c_str(), build_s, seconds_since(start));
  return 0;
}
