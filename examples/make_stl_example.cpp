// Writes the STL example: a sphere of radius 1 around (0, 0, 1), cut into
// 16 rings of 32 segments (960 triangles), twice: as an ASCII file laid out
// as many CAD programs write one (indented keyword lines, CR LF line ends)
// and as a binary file. Both hold the same float32 vertices.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "inputs/stl/writer.h"

namespace {

constexpr int kRings = 16;
constexpr int kSegments = 32;

std::array<float, 3> sphere_point(int ring, int segment) {
  const double theta = M_PI * ring / kRings, phi = 2 * M_PI * (segment % kSegments) / kSegments;
  return {static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::sin(theta) * std::sin(phi)),
          static_cast<float>(1.0 + std::cos(theta))};
}

StlFacet triangle(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
  StlFacet f;
  f.vertices = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
  // The outward normal of a sphere triangle: its centre, less the sphere's.
  for (int axis = 0; axis < 3; ++axis) f.normal[axis] = (a[axis] + b[axis] + c[axis]) / 3 - (axis == 2 ? 1.0f : 0.0f);
  return f;
}

// The pole rings have one triangle per segment, the others two.
std::vector<StlFacet> sphere() {
  std::vector<StlFacet> facets;
  for (int ring = 0; ring < kRings; ++ring) {
    for (int s = 0; s < kSegments; ++s) {
      const auto a = sphere_point(ring, s), b = sphere_point(ring + 1, s), c = sphere_point(ring + 1, s + 1),
                 d = sphere_point(ring, s + 1);
      if (ring != 0) facets.push_back(triangle(a, b, d));
      if (ring != kRings - 1) facets.push_back(triangle(d, b, c));
    }
  }
  return facets;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<StlFacet> facets = sphere();
  StlAsciiWriter ascii;
  StlAsciiStyle style;
  style.name = "sphere";
  style.line_end = "\r\n";
  StlBinaryWriter binary;
  bool ok = ascii.open(dir + "/sphere.stl", style) &&
            binary.open(dir + "/sphere_bin.stl", "binary sphere of the STL example", static_cast<int32_t>(facets.size()));
  for (const StlFacet& f : facets) ok = ok && ascii.add(f) && binary.add(f);
  if (!(ascii.close() && binary.close() && ok)) {
    std::fprintf(stderr, "make_stl_example: can not write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
