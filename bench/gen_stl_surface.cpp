// Writes one synthetic STL surface twice, binary and ASCII: a torus of
// exactly F facets (two per cell of a u-v lattice, the last row cut short),
// whose vertices are float32 values that need all their digits.
//
// usage: gen_stl_surface --facets F --out DIR
// writes DIR/surface.bin (84 + 50 F bytes) and DIR/surface.stl (ASCII,
// indented keyword lines, shortest round-trip numbers, about 250 bytes a facet).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "inputs/stl/writer.h"

namespace {

struct Torus {
  int64_t nu, nv;
  std::array<float, 3> point(int64_t i, int64_t j) const {
    const double u = 2 * M_PI * static_cast<double>(i % nu) / nu, v = 2 * M_PI * static_cast<double>(j % nv) / nv;
    const double ring = 1.0 + 0.4 * std::cos(v);
    return {static_cast<float>(ring * std::cos(u)), static_cast<float>(ring * std::sin(u)),
            static_cast<float>(0.4 * std::sin(v))};
  }
};

template <typename Emit>
bool for_each_facet(int64_t facets, Emit&& emit) {
  const auto side = static_cast<int64_t>(std::ceil(std::sqrt(facets / 2.0)));
  const Torus torus{side, side};
  int64_t made = 0;
  for (int64_t j = 0; j < side && made < facets; ++j) {
    for (int64_t i = 0; i < side && made < facets; ++i) {
      const auto a = torus.point(i, j), b = torus.point(i + 1, j), c = torus.point(i + 1, j + 1),
                 d = torus.point(i, j + 1);
      StlFacet f{{0, 0, 1}, {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]}};
      if (!emit(f)) return false;
      if (++made == facets) break;
      f.vertices = {a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]};
      if (!emit(f)) return false;
      ++made;
    }
  }
  return made == facets;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t facets = 0;
  std::string out;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--facets") == 0) facets = std::atoll(argv[i + 1]);
    if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
  }
  if (facets <= 0 || facets > 700000000 || out.empty()) {
    std::fprintf(stderr, "usage: gen_stl_surface --facets F --out DIR\n");
    return 2;
  }
  StlBinaryWriter binary;
  StlAsciiWriter ascii;
  StlAsciiStyle style;
  style.name = "torus";
  if (!binary.open(out + "/surface.bin", "binary STL torus written by gen_stl_surface", static_cast<int32_t>(facets)) ||
      !ascii.open(out + "/surface.stl", style) ||
      !for_each_facet(facets, [&](const StlFacet& f) { return binary.add(f) && ascii.add(f); }) ||
      !binary.close() || !ascii.close()) {
    std::fprintf(stderr, "gen_stl_surface: can not write into %s\n", out.c_str());
    return 1;
  }
  std::printf("gen_stl_surface: %lld facets into %s/surface.bin and surface.stl\n", static_cast<long long>(facets),
              out.c_str());
  return 0;
}
