// STL seeds: a box of 12 facets and a small sheet, ASCII in the styles
// other software writes them, and binary.
#include <array>
#include <vector>

#include "forms.h"
#include "inputs/stl/writer.h"

namespace qfuzz {

namespace {

// The normal is the same for every facet, whatever plane its corners lie in.
StlFacet facet(std::array<float, 9> v) { return {{0, 0, 1}, v}; }

// The unit cube's six faces, two facets each.
std::vector<StlFacet> box() {
  // The bits of the corner number are its coordinates, x lowest: corner 5 (binary 101) is (1, 0,
  // 1).
  const auto corner = [](int c) { return std::array<float, 3>{float(c & 1), float(c >> 1 & 1), float(c >> 2 & 1)}; };
  // Corners go round each face in order, so that cutting along the diagonal from the first to the
  // third covers it: 0, 1, 3, 2 gives the triangles 0, 1, 3 and 0, 3, 2.
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  std::vector<StlFacet> out;
  for (const auto& q : faces) {
    for (const auto& tri : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
      std::array<float, 9> v{};
      for (int k = 0; k < 3; ++k) {
        const auto p = corner(tri[static_cast<size_t>(k)]);
        // Corner k fills places 3k to 3k + 2 of the nine coordinates.
        std::copy(p.begin(), p.end(), v.begin() + 3 * k);
      }
      out.push_back(facet(v));
    }
  }
  return out;
}

// Two facets of coordinates that need all their digits.
std::vector<StlFacet> sheet() {
  // The second facet starts at the first one's first corner and goes on to its third, so the two
  // share an edge.
  return {facet({0.1f, 0.2f, 0.3f, 1.25e-3f, -7.5f, 2.0f, 3.14159f, 2.71828f, -1e5f}),
          facet({0.1f, 0.2f, 0.3f, 3.14159f, 2.71828f, -1e5f, 6.0f, 0.0f, 1e-7f})};
}

void ascii(const Seeds& seeds, const std::string& name, const StlAsciiStyle& style,
           const std::vector<std::vector<StlFacet>>& solids) {
  // After a failed call the remaining writes are skipped. The call to next_solid comes only
  // between solids, so the second one is named solid1.
  seeds.written(name, [&](const std::string& path) {
    StlAsciiWriter out;
    bool ok = out.open(path, style);
    for (size_t s = 0; s < solids.size(); ++s) {
      if (s > 0) ok = ok && out.next_solid("solid" + std::to_string(s));
      for (const StlFacet& f : solids[s]) ok = ok && out.add(f);
    }
    // Closing comes first in the condition, so that it happens even after a failed write; a false
    // result makes Seeds::written give up.
    return out.close() && ok;
  });
}

void binary(const Seeds& seeds, const std::string& name, const std::vector<StlFacet>& facets) {
  seeds.written(name, [&](const std::string& path) {
    StlBinaryWriter out;
    // The facet count is passed before any facet is written, so the whole list has to be at hand
    // by then.
    bool ok = out.open(path, "binary STL seed", static_cast<int32_t>(facets.size()));
    for (const StlFacet& f : facets) ok = ok && out.add(f);
    return out.close() && ok;
  });
}

}  // namespace

void stl_ascii_seeds(const Seeds& seeds) {
  ascii(seeds, "box", {}, {box()});
  ascii(seeds, "box-crlf-tabs", {.name = "OpenSCAD_Model", .indent = "\t", .line_end = "\r\n"}, {box()});
  ascii(seeds, "two-solids", {.name = "", .indent = " "}, {sheet(), box()});
}

void stl_binary_seeds(const Seeds& seeds) {
  binary(seeds, "box", box());
  binary(seeds, "sheet", sheet());
}

}  // namespace qfuzz
