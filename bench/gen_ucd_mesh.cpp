// Writes large synthetic AVS UCD meshes for the benchmarks: a lattice of
// N x N x N cubes over the unit box, as hexahedra (one per cube), tetrahedra
// (five per cube) or a mix of the three types hexahedron, prism and
// tetrahedron (cube by cube), optionally with jittered interior nodes, node
// ids out of sequence, a node vector or scalar and an element scalar, over
// several time steps; as UCD binary files, one text control file of all
// steps, or single-step text files. The first step file carries the mesh;
// later ones carry only their values, as a solver writing a fixed mesh does.
//
//   gen_ucd_mesh --kind hex|tet|mixed --cells N --out DIR --prefix P
//                [--steps S] [--jitter F] [--node-vector] [--node-scalar]
//                [--elem-scalar] [--shuffle-ids] [--text control|single]
//
// --vtk FILE (repeatable) also writes the mesh and the values of step 1 as a
// VTK file: legacy binary for .vtk, XML (raw appended data) for .vtu; the
// node vector is point data, the element scalar cell data.
#include <charconv>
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

#include "inputs/ucd/bin_writer.h"

namespace {

// Options turn into one in-memory lattice mesh, which the writers then share unchanged. After a
// size check, main runs fill_nodes and then fill_elements, in that order because connections are
// built from the node ids stored in the first pass. Each step then goes through write_step, which
// picks binary, control or single-step text output and computes that step's values afresh from the
// coordinates and the step number. VTK files come last, from the same mesh with the node ids
// turned back into indices. Results are reported as bool up to main, which stops at the first
// failure.
enum class Kind { Hex, Tet, Mixed };
enum class Text { None, Control, Single };

// The defaults describe a run with nothing but --out given: a hexahedral mesh of 10 cubes per
// axis, one binary step, no values. An empty out_dir means the option was not given, and
// parse_options refuses it.
struct Options {
  Kind kind = Kind::Hex;
  int cells = 10;
  double jitter = 0.0;
  int steps = 1;
  bool node_vector = false;
  bool node_scalar = false;
  bool elem_scalar = false;
  Text text = Text::None;
  bool shuffle_ids = false;
  std::string out_dir;
  std::string prefix = "mesh_";
  std::vector<std::string> vtk_files;
};

// coords holds x, y, z for each node in the order of node_ids. elem_ids, materials and types run
// in parallel, one entry per element. connections holds node ids, not indices, packed without
// separators, so a reader must walk it from the start and take each element's length from its
// type.
struct Mesh {
  std::vector<int32_t> node_ids;
  std::vector<float> coords;
  std::vector<int32_t> elem_ids, materials, connections;
  std::vector<int8_t> types;
};

// These codes are also indices into kTypeWords and kNodesOfType, so a change here has to be
// matched in both tables.
constexpr int kHexType = 7;
constexpr int kPrismType = 6;
constexpr int kTetType = 4;
constexpr int kTetsPerCube = 5;
constexpr uint64_t kJitterSeed = 0x5eed'b0a7'2024'0001ULL;

void usage(const char* prog) {
  std::fprintf(stderr,
               "usage: %s --kind hex|tet|mixed --cells N --out DIR [--prefix P] [--steps S]\n"
               "          [--jitter F] [--node-vector] [--node-scalar] [--elem-scalar] [--shuffle-ids]\n"
               "          [--text control|single] [--vtk FILE]...\n"
               "  writes DIR/P%%05d.ucd for steps 1..S; N^3 cubes, one hexahedron or\n"
               "  five tetrahedra each (mixed: cube by cube a hexahedron, two prisms or\n"
               "  five tetrahedra); F: interior node jitter, fraction of the cell size;\n"
               "  --text control: DIR/P.inp, one control file of all steps; --text single:\n"
               "  DIR/P%%05d.inp, single-step text files; FILE: step 1 also as VTK (.vtk\n"
               "  legacy binary, .vtu XML)\n",
               prog);
}

bool parse_int(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Text without digits leaves end at the start, and trailing characters as in "12x" leave it
  // short of the terminator; both are refused. out is written only on success, so a failed parse
  // keeps the default.
  if (end == text || *end != '\0' || v < 0 || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_options(int argc, char** argv, Options& opt) {
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    // Flags without a value are tested before has_value is looked at, so they may stand last on
    // the command line. The branches after that check can read argv[++a] without running past the
    // end.
    const bool has_value = a + 1 < argc;
    if (arg == "--node-vector") {
      opt.node_vector = true;
    } else if (arg == "--node-scalar") {
      opt.node_scalar = true;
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
    } else if (arg == "--text") {
      const std::string v = argv[++a];
      if (v != "control" && v != "single") {
        std::fprintf(stderr, "gen_ucd_mesh: --text must be control or single\n");
        return false;
      }
      opt.text = v == "control" ? Text::Control : Text::Single;
    } else if (arg == "--cells" || arg == "--steps") {
      int& target = arg == "--cells" ? opt.cells : opt.steps;
      // parse_int lets 0 through, so the lower bound of 1 is tested here, after the value has been
      // stored.
      if (!parse_int(argv[++a], target) || target < 1) {
        std::fprintf(stderr, "gen_ucd_mesh: %s needs a positive integer\n", arg.c_str());
        return false;
      }
    } else if (arg == "--jitter") {
      char* end = nullptr;
      opt.jitter = std::strtod(argv[++a], &end);
      // The range test is written as a negated "inside" condition so that NaN, for which both
      // comparisons are false, is refused as well.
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
  // A mixed mesh is counted as if every cube were cut into tetrahedra, the cut with the most
  // elements and entries. The estimate can therefore be too high for it, but not too low.
  const int64_t elements = n * n * n * (opt.kind == Kind::Hex ? 1 : kTetsPerCube);
  const int64_t entries = elements * (opt.kind == Kind::Hex ? 8 : 4);  // at most 20 per cube for any kind
  // This mirrors the numbering in fill_nodes: the last node index is nodes - 1, which becomes 3 *
  // (nodes - 1) + 7 when shuffled and nodes otherwise. Change both together.
  const int64_t largest_id = opt.shuffle_ids ? 3 * (nodes - 1) + 7 : nodes;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // 3 * nodes is the length of the coordinate array. For tetrahedra the entries are the tightest
  // bound: 475 cells give 475^3 * 20 = 2143437500 and pass, 476 give 2157003520 and fail.
  // Hexahedra pass up to 645 cells.
  if (entries > kMax || largest_id > kMax || 3 * nodes > kMax) {
    std::fprintf(stderr, "gen_ucd_mesh: %d cells per axis overflow the int32 counts of the format\n", opt.cells);
    return false;
  }
  return true;
}

// Every step, the addition, the xor with a shifted copy and the multiplication by an odd constant,
// can be undone modulo 2^64. Different inputs therefore give different outputs, and the unsigned
// wrap-around is intended.
uint64_t mix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Uniform in [-0.5, 0.5), the same for a node and axis on every run.
double unit_jitter(int64_t node, int axis) {
  // node * 3 + axis gives each node and axis its own input. The value depends on nothing else, so
  // the threads of fill_nodes can compute it in any order and get the same mesh.
  const uint64_t bits = mix64(kJitterSeed ^ (static_cast<uint64_t>(node) * 3 + static_cast<uint64_t>(axis)));
  // Dropping 11 bits leaves 53, as many as a double holds exactly, so the scaled value stays below
  // 1 and can not round up to it.
  return static_cast<double>(bits >> 11) * 0x1.0p-53 - 0.5;
}

// points must be cells + 1. node() numbers the lattice with x running fastest, then y, then z:
// with 11 points per axis, node(1, 2, 3) is 1 + 11 * (2 + 11 * 3) = 386.
struct Lattice {
  int64_t cells;
  int64_t points;
  int64_t node(int64_t i, int64_t j, int64_t k) const { return i + points * (j + points * k); }
};

void fill_nodes(const Options& opt, const Lattice& lat, Mesh& m) {
  const int64_t nnodes = lat.points * lat.points * lat.points;
  // The arrays get their full size before the parallel loop, where each thread writes only the
  // slots of its own nodes.
  m.node_ids.resize(nnodes);
  m.coords.resize(3 * nnodes);
  const double h = 1.0 / static_cast<double>(lat.cells);
  // unit_jitter reaches half a unit either way, so a node moves by at most half the amplitude per
  // axis. With 10 cells and a jitter of 0.2, h is 0.1, the amplitude 0.02 and the shift at most
  // 0.01.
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
        // Shuffled ids still rise with the index but start at 7 and leave gaps: nodes 0, 1, 2
        // become 7, 10, 13 instead of 1, 2, 3. write_vtk inverts this formula, so the two must
        // stay in step.
        m.node_ids[p] = static_cast<int32_t>(opt.shuffle_ids ? 3 * p + 7 : p + 1);
      }
    }
  }
}

// Cube corner c (0..7) is bit 0 = +x, bit 1 = +y, bit 2 = +z.
int64_t corner_node(const Lattice& lat, int64_t i, int64_t j, int64_t k, int c) {
  return lat.node(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1));
}

// Corner bits count 0, 1, 2, 3 in rows, while a hexahedron lists each z face as a ring; hence 3
// comes before 2 and 7 before 6.
constexpr int kHexCorners[8] = {0, 1, 3, 2, 4, 5, 7, 6};

struct TetPattern {
  int tets[kTetsPerCube][4];
};

double corner_coord(int c, int axis) { return (c >> axis) & 1; }

// The determinant of the three edges from the first corner, which is six times the volume. Only
// its sign is used.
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
  // Each pattern has one central tetrahedron on four corners, no two of them joined by a cube
  // edge, and four that cut off the remaining corners. On the face x = 1 the even cube cuts from 1
  // to 7; its odd neighbour cuts the same face, its x = 0, from 0 to 6, which is the same
  // diagonal.
  TetPattern p = odd ? TetPattern{{{0, 3, 5, 6}, {1, 0, 3, 5}, {2, 0, 3, 6}, {4, 0, 5, 6}, {7, 3, 5, 6}}}
                     : TetPattern{{{1, 2, 4, 7}, {0, 1, 2, 4}, {3, 1, 2, 7}, {5, 1, 4, 7}, {6, 2, 4, 7}}};
  for (auto& t : p.tets) {
    // Exchanging two corners flips the sign and keeps the shape. {3, 1, 2, 7} has determinant -1
    // and becomes {3, 1, 7, 2}.
    if (signed_volume(t) < 0) std::swap(t[2], t[3]);
  }
  return p;
}

// Cells of a cube: a hexahedron, two prisms (cut along the diagonal of the
// z faces) or five tetrahedra; mixed meshes take them in turn by i + j + k.
enum class CubeCut { Hex, Prisms, Tets };

CubeCut cube_cut(const Options& opt, int64_t i, int64_t j, int64_t k) {
  if (opt.kind == Kind::Hex) return CubeCut::Hex;
  if (opt.kind == Kind::Tet) return CubeCut::Tets;
  // The enumerators' order matters: sums 0, 1, 2 give Hex, Prisms, Tets, and the same numbers
  // index kCellsOfCut and kEntriesOfCut.
  return static_cast<CubeCut>((i + j + k) % 3);
}

constexpr int kCellsOfCut[3] = {1, 2, kTetsPerCube};
constexpr int kEntriesOfCut[3] = {8, 12, 4 * kTetsPerCube};
// Both prisms share the edges 1-2 and 5-6 of the cut. Each lists its triangle at the lower z
// first, then the one above it in the same order.
constexpr int kPrismCorners[2][6] = {{0, 1, 2, 4, 5, 6}, {1, 3, 2, 5, 7, 6}};

void fill_elements(const Options& opt, const Lattice& lat, Mesh& m) {
  const int64_t cubes = lat.cells * lat.cells * lat.cells;
  const auto cut_of = [&](int64_t c) {
    return cube_cut(opt, c % lat.cells, (c / lat.cells) % lat.cells, c / (lat.cells * lat.cells));
  };
  // First cell and entry of every cube.
  std::vector<int64_t> first_cell(cubes + 1, 0), first_entry(cubes + 1, 0);
  // These running sums tell each cube where its output starts, so the parallel loop below can fill
  // cubes independently. If a row begins with a hexahedron, two prisms and five tetrahedra,
  // first_cell runs 0, 1, 3, 8 and first_entry 0, 8, 20, 40.
  for (int64_t c = 0; c < cubes; ++c) {
    const int cut = static_cast<int>(cut_of(c));
    first_cell[c + 1] = first_cell[c] + kCellsOfCut[cut];
    first_entry[c + 1] = first_entry[c] + kEntriesOfCut[cut];
  }
  const int64_t nelements = first_cell[cubes];
  m.elem_ids.resize(nelements);
  m.materials.resize(nelements);
  m.types.resize(nelements);
  m.connections.resize(first_entry[cubes]);
  const TetPattern patterns[2] = {make_tet_pattern(false), make_tet_pattern(true)};
#pragma omp parallel for schedule(static)
  for (int64_t c = 0; c < cubes; ++c) {
    const int64_t i = c % lat.cells, j = (c / lat.cells) % lat.cells, k = c / (lat.cells * lat.cells);
    int32_t* out = &m.connections[first_entry[c]];
    // Reads the stored ids rather than computing them, so fill_nodes must have filled node_ids
    // before.
    auto id_of = [&](int corner) { return m.node_ids[corner_node(lat, i, j, k, corner)]; };
    const CubeCut cut = cut_of(c);
    int8_t type = kTetType;
    if (cut == CubeCut::Hex) {
      for (int corner : kHexCorners) *out++ = id_of(corner);
      type = kHexType;
    } else if (cut == CubeCut::Prisms) {
      for (const auto& prism : kPrismCorners)
        for (int corner : prism) *out++ = id_of(corner);
      type = kPrismType;
    } else {
      // Index 0 is the even pattern and 1 the odd one. Swapping them, or using one for all cubes,
      // would change which diagonals meet on shared faces.
      for (const auto& t : patterns[(i + j + k) & 1].tets)
        for (int corner : t) *out++ = id_of(corner);
    }
    for (int64_t elem = first_cell[c]; elem < first_cell[c + 1]; ++elem) {
      m.elem_ids[elem] = static_cast<int32_t>(elem + 1);
      m.materials[elem] = 1;
      m.types[elem] = type;
    }
  }
}

// A swirl about the box's z axis that grows with the step.
std::vector<float> node_velocity(const Mesh& m, int step) {
  const int64_t n = static_cast<int64_t>(m.node_ids.size());
  std::vector<float> v(3 * n);
#pragma omp parallel for schedule(static)
  for (int64_t p = 0; p < n; ++p) {
    // x and y are taken relative to the box centre, z is not. At step 2 a node at (1, 0.5, 0) gets
    // the velocity (0, 1, 0).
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
  // Values follow the element index, not its position, and stay within step of 100.
  for (int64_t i = 0; i < e; ++i) p[i] = 100.0f + static_cast<float>(step) * std::sin(1e-3f * static_cast<float>(i));
  return p;
}

std::vector<float> node_scalar(const Mesh& m, int step) {
  const int64_t n = static_cast<int64_t>(m.node_ids.size());
  std::vector<float> v(n);
#pragma omp parallel for schedule(static)
  for (int64_t p = 0; p < n; ++p) v[p] = (m.coords[3 * p] + 2 * m.coords[3 * p + 1] + 3 * m.coords[3 * p + 2]) * step;
  return v;
}

std::string step_path(const Options& opt, int step) {
  // The step is ignored here, since a control file holds all of them. Otherwise it is padded to
  // five digits: step 3 with the default prefix gives mesh_00003.ucd.
  if (opt.text == Text::Control) return opt.out_dir + "/" + opt.prefix + ".inp";
  char number[16];
  std::snprintf(number, sizeof number, "%05d", step);
  return opt.out_dir + "/" + opt.prefix + number + (opt.text == Text::Single ? ".inp" : ".ucd");
}

struct StepValues {
  std::vector<UcdWriterComponent> node_components, elem_components;
  std::vector<float> node_values, elem_values;
};

// At most one node component is produced: when both node options are set, the vector wins and the
// scalar is left out. Without options the lists stay empty, which the writers still receive.
StepValues step_values(const Options& opt, const Mesh& m, int step) {
  StepValues v;
  if (opt.node_vector) {
    v.node_components.push_back({"velocity", "m/s", 3});
    v.node_values = node_velocity(m, step);
  } else if (opt.node_scalar) {
    v.node_components.push_back({"potential", "V", 1});
    v.node_values = node_scalar(m, step);
  }
  if (opt.elem_scalar) {
    v.elem_components.push_back({"pressure", "Pa", 1});
    v.elem_values = element_pressure(m, step);
  }
  return v;
}

// Text output through one large buffer; numbers by to_chars (floats in
// their shortest form, which reads back as the same float).
class TextOut {
 public:
  // The room beyond kFlush takes the rest of a line, because num and sp append without checking
  // the size; only str and nl can trigger a flush.
  explicit TextOut(std::FILE* fp) : fp_(fp) { buf_.reserve(kFlush + 4096); }
  // Writes whatever is still buffered, so the object must be gone before its FILE is closed. The
  // callers put it in an inner block for that reason.
  ~TextOut() { flush(); }
  TextOut& str(const char* s) {
    buf_.append(s);
    return more();
  }
  // A plain int32_t would be ambiguous between the two overloads, as it converts equally well to
  // int64_t and float. Callers therefore convert integers to int64_t explicitly.
  TextOut& num(int64_t v) { return put(v); }
  TextOut& num(float v) { return put(v); }
  TextOut& sp() {
    buf_.push_back(' ');
    return *this;
  }
  TextOut& nl() {
    buf_.push_back('\n');
    return more();
  }
  bool flush() {
    // ok_ never returns to true: after one short write, later buffers are dropped unwritten and
    // the final flush reports the failure.
    ok_ = ok_ && std::fwrite(buf_.data(), 1, buf_.size(), fp_) == buf_.size();
    buf_.clear();
    return ok_;
  }

 private:
  static constexpr size_t kFlush = size_t{4} << 20;
  template <typename T>
  TextOut& put(T v) {
    char tmp[48];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_.append(tmp, r.ptr);
    return *this;
  }
  TextOut& more() {
    if (buf_.size() >= kFlush) flush();
    return *this;
  }
  std::FILE* fp_;
  std::string buf_;
  bool ok_ = true;
};

constexpr const char* kTypeWords[] = {"pt", "line", "tri", "quad", "tet", "pyr", "prism", "hex"};
constexpr int kNodesOfType[] = {1, 2, 3, 4, 4, 5, 6, 8};

void write_text_mesh(TextOut& out, const Mesh& m) {
  for (size_t p = 0; p < m.node_ids.size(); ++p) {
    out.num(int64_t{m.node_ids[p]}).sp().num(m.coords[3 * p]).sp().num(m.coords[3 * p + 1]).sp().num(m.coords[3 * p + 2]).nl();
  }
  // at runs on across elements and is not reset, so kNodesOfType must agree with the number of
  // entries fill_elements wrote for each type.
  for (size_t e = 0, at = 0; e < m.elem_ids.size(); ++e) {
    out.num(int64_t{m.elem_ids[e]}).sp().num(int64_t{m.materials[e]}).sp().str(kTypeWords[m.types[e]]);
    for (int c = 0; c < kNodesOfType[m.types[e]]; ++c) out.sp().num(int64_t{m.connections[at++]});
    out.nl();
  }
}

// Writes the component count and lengths, one "name, unit" line per component, then one row per
// id. A velocity section starts with "1 3" and "velocity, m/s", followed by rows of an id and
// three numbers. values must hold ids.size() times the summed lengths, interleaved by row.
void write_text_section(TextOut& out, const std::vector<UcdWriterComponent>& comps, const std::vector<float>& values,
                        const std::vector<int32_t>& ids) {
  if (comps.empty()) return;
  out.num(int64_t(comps.size()));
  int kinds = 0;
  for (const auto& c : comps) {
    out.sp().num(int64_t{c.veclen});
    kinds += c.veclen;
  }
  out.nl();
  for (const auto& c : comps) out.str(c.name.c_str()).str(", ").str(c.unit.c_str()).nl();
  for (size_t i = 0; i < ids.size(); ++i) {
    out.num(int64_t{ids[i]});
    for (int k = 0; k < kinds; ++k) out.sp().num(values[i * kinds + k]);
    out.nl();
  }
}

int kinds_of(const std::vector<UcdWriterComponent>& comps) {
  int k = 0;
  for (const auto& c : comps) k += c.veclen;
  return k;
}

// The control file: all steps in one file, the mesh in the first block.
bool write_control_file(const Options& opt, const Mesh& m) {
  const std::string path = step_path(opt, 1);
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  bool ok;
  {
    TextOut out(fp);
    out.str("# quor bench mesh\n").num(int64_t{opt.steps}).nl().str("data").nl();
    for (int step = 1; step <= opt.steps; ++step) {
      const StepValues v = step_values(opt, m, step);
      out.str("step").num(int64_t{step}).nl();
      if (step == 1) {
        out.num(int64_t(m.node_ids.size())).sp().num(int64_t(m.elem_ids.size())).nl();
        write_text_mesh(out, m);
      }
      // The two totals are written even when they are 0, while write_text_section then adds
      // nothing.
      out.num(int64_t{kinds_of(v.node_components)}).sp().num(int64_t{kinds_of(v.elem_components)}).nl();
      write_text_section(out, v.node_components, v.node_values, m.node_ids);
      write_text_section(out, v.elem_components, v.elem_values, m.elem_ids);
    }
    ok = out.flush();
  }
  // fclose comes first in the condition so that the file is closed even after a failed write. Its
  // own result counts too, because buffered data may fail only at that point.
  return std::fclose(fp) == 0 && ok;
}

// Single-step text files, each with the mesh.
bool write_single_step(const Options& opt, const Mesh& m, int step) {
  std::FILE* fp = std::fopen(step_path(opt, step).c_str(), "wb");
  if (!fp) return false;
  const StepValues v = step_values(opt, m, step);
  bool ok;
  {
    TextOut out(fp);
    // With 10 cells of hexahedra, a node vector and an element scalar, this line reads "1331 1000
    // 3 1 0".
    out.str("# quor bench mesh\n").num(int64_t(m.node_ids.size())).sp().num(int64_t(m.elem_ids.size())).sp();
    out.num(int64_t{kinds_of(v.node_components)}).sp().num(int64_t{kinds_of(v.elem_components)}).str(" 0").nl();
    write_text_mesh(out, m);
    write_text_section(out, v.node_components, v.node_values, m.node_ids);
    write_text_section(out, v.elem_components, v.elem_values, m.elem_ids);
    ok = out.flush();
  }
  return std::fclose(fp) == 0 && ok;
}

bool write_step(const Options& opt, const Mesh& m, int step) {
  // Step 1 writes the whole control file, so later steps have nothing left to do and report
  // success.
  if (opt.text == Text::Control) return step != 1 || write_control_file(opt, m);
  if (opt.text == Text::Single) return write_single_step(opt, m, step);
  const std::string path = step_path(opt, step);
  const StepValues v = step_values(opt, m, step);
  UcdBinaryWriter out;
  // The calls run left to right and stop at the first failure, which keeps the blocks in order:
  // header, mesh in step 1 only, node values, element values, close.
  const bool ok = out.open(path) && out.write_header("quor bench mesh", step, 0.1f * static_cast<float>(step)) &&
                  (step != 1 || (out.write_nodes(m.node_ids, m.coords) &&
                                 out.write_elements(m.elem_ids, m.materials, m.types, m.connections))) &&
                  out.write_section(v.node_components, v.node_values) &&
                  out.write_section(v.elem_components, v.elem_values) && out.close();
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
      // Cells need point indices, so the id formula of fill_nodes is undone: 13 gives (13 - 7) / 3
      // = 2 when shuffled, and 3 gives 2 otherwise.
      ids[q] = opt.shuffle_ids ? (id - 7) / 3 : id - 1;
    }
    entry += count;
    grid->InsertNextCell(type == kHexType ? VTK_HEXAHEDRON : type == kPrismType ? VTK_WEDGE : VTK_TETRA, count, ids);
  }
  if (opt.node_vector) {
    const std::vector<float> v = node_velocity(m, 1);
    vtkNew<vtkFloatArray> velocity;
    velocity->SetName("velocity");
    // The component count has to be set before the tuple count, which sizes the storage that
    // GetPointer then exposes for the copy.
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
  // Runs before anything is allocated or created, so an oversized request leaves no directory
  // behind.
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
  // The large arrays are sized outside the parallel loops, so a failed allocation can reach this
  // handler; an exception may not leave an OpenMP region.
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
    if (!write_step(opt, mesh, step)) {
      std::fprintf(stderr, "gen_ucd_mesh: writing %s failed\n", step_path(opt, step).c_str());
      return 1;
    }
    // The control file is complete after step 1 and is counted once. VTK files are written later
    // and are not part of the total.
    if (opt.text != Text::Control || step == 1) bytes += std::filesystem::file_size(step_path(opt, step), ec);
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
