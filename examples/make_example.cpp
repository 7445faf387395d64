// Writes the bundled example: a cavity of 4 x 4 x 4 hexahedra over three
// time steps, with a node vector (velocity) and an element scalar
// (pressure). The first step file carries the mesh; the later ones carry
// only their values, as a solver writing a fixed mesh does.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "inputs/ucd/bin_writer.h"

namespace {

constexpr int kCells = 4;
constexpr int kPoints = kCells + 1;
constexpr int kSteps = 3;

int node_index(int i, int j, int k) { return i + kPoints * (j + kPoints * k); }

struct Mesh {
  std::vector<int32_t> node_ids;
  std::vector<float> coords;
  std::vector<int32_t> elem_ids, materials, connections;
  std::vector<int8_t> types;
};

Mesh make_mesh() {
  Mesh m;
  for (int k = 0; k < kPoints; ++k)
    for (int j = 0; j < kPoints; ++j)
      for (int i = 0; i < kPoints; ++i) {
        m.node_ids.push_back(static_cast<int32_t>(m.node_ids.size()) + 1);
        m.coords.insert(m.coords.end(), {0.25f * i, 0.25f * j, 0.25f * k});
      }
  for (int k = 0; k < kCells; ++k)
    for (int j = 0; j < kCells; ++j)
      for (int i = 0; i < kCells; ++i) {
        m.elem_ids.push_back(static_cast<int32_t>(m.elem_ids.size()) + 1);
        m.materials.push_back(1);
        m.types.push_back(7);
        const int corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        for (const auto& c : corners) m.connections.push_back(node_index(i + c[0], j + c[1], k + c[2]) + 1);
      }
  return m;
}

// A vortex turning about the cavity's z axis, growing with the step.
std::vector<float> velocity(const Mesh& m, int step) {
  std::vector<float> v;
  for (size_t n = 0; n < m.node_ids.size(); ++n) {
    const float x = m.coords[3 * n] - 0.5f, y = m.coords[3 * n + 1] - 0.5f;
    v.insert(v.end(), {-y * step, x * step, 0.1f * step});
  }
  return v;
}

std::vector<float> pressure(const Mesh& m, int step) {
  std::vector<float> p;
  for (size_t e = 0; e < m.elem_ids.size(); ++e) p.push_back(100.0f + step * std::sin(0.3f * e));
  return p;
}

bool write_step(const std::string& dir, const Mesh& m, int step) {
  char name[64];
  std::snprintf(name, sizeof name, "/cavity_%05d.ucd", step);
  UcdBinaryWriter out;
  const bool ok = out.open(dir + name) && out.write_header("cavity example", step, 0.5f * step) &&
                  (step != 1 || (out.write_nodes(m.node_ids, m.coords) &&
                                 out.write_elements(m.elem_ids, m.materials, m.types, m.connections))) &&
                  out.write_section({{"velocity", "m/s", 3}}, velocity(m, step)) &&
                  out.write_section({{"pressure", "Pa", 1}}, pressure(m, step)) && out.close();
  if (!ok) std::fprintf(stderr, "make_example: %s\n", out.error().c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const Mesh mesh = make_mesh();
  for (int step = 1; step <= kSteps; ++step) {
    if (!write_step(argv[1], mesh, step)) return 1;
  }
  return 0;
}
