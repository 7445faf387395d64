/*
 * Renders the UcdFile model as text or as AVS binary bytes. The text writers assemble strings from
 * two shared parts, mesh lines and data sections; the binary writer sends its words through one
 * buffer that picks the byte order. Connections are stored as node ids: the text forms print them
 * as they are, the binary form turns them into positions. Vectors are indexed without size checks,
 * so the model must be consistent, with types 0 to 14 and dense item-major values.
 */
#include "support/ucd_text_fixture.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace qtest {

namespace {

// Nodes per element, indexed by type in the same order as the words in ucd_type_word: type 7 is
// "hex" with 8 nodes.
constexpr int kNodes[15] = {1, 2, 3, 4, 4, 5, 6, 8, 3, 6, 8, 10, 13, 15, 20};

std::string num(float v) {
  char buf[32];
  // Nine significant digits are enough for every finite float to read back as the same value; 0.1f
  // is printed as 0.100000001.
  std::snprintf(buf, sizeof buf, "%.9g", double(v));
  return buf;
}

// The ids a cell list names, in order: connections hold node ids.
std::vector<int32_t> cell_nodes(const UcdFile& f, size_t cell, size_t& at) {
  // The list starts where the previous cell's ended, so cells must be visited in order with one
  // running position. A tet then a hex take entries 0..3 and 4..11.
  std::vector<int32_t> nodes(f.connections.begin() + at, f.connections.begin() + at + kNodes[f.types[cell]]);
  at += nodes.size();
  return nodes;
}

std::string text_of(const std::string& field) {
  const size_t end = field.find_last_not_of(' ');
  return end == std::string::npos ? "" : field.substr(0, end + 1);
}

class Bytes {
 public:
  explicit Bytes(bool big) : big_(big) {}
  void u32(uint32_t w) {
    // 0x01020304 goes out as 01 02 03 04 when big_ is set, else as 04 03 02 01.
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(w >> (8 * (big_ ? 3 - b : b))));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    u32(w);
  }
  void text(const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(i < s.size() ? s[i] : 0));
  }
  std::vector<unsigned char> out;

 private:
  bool big_;
};

void avs_section(Bytes& b, const UcdSection& s, size_t items) {
  if (s.components.empty()) return;
  std::string labels, units;
  for (const auto& c : s.components) {
    // Every label ends with its own '.', the last one too: components t and p give "t.p.".
    labels += text_of(c.name) + ".";
    units += text_of(c.unit) + ".";
  }
  b.text(labels, 1024);
  b.text(units, 1024);
  b.i32(static_cast<int32_t>(s.components.size()));
  for (const auto& c : s.components) b.i32(c.veclen);
  const int32_t k = s.kinds();
  for (int32_t q = 0; q < 2 * k; ++q) b.f32(0.0f);  // minima and maxima: not read
  for (int32_t q = 0; q < k; ++q) {
    for (size_t i = 0; i < items; ++i) b.f32(s.values[i * k + q]);
  }
  for (int32_t q = 0; q < k; ++q) b.i32(0);
}

}  // namespace

std::string ucd_type_word(int type) {
  static const char* words[15] = {"pt",   "line", "tri",  "quad", "tet",  "pyr",    "prism", "hex",
                                  "line2", "tri2", "quad2", "tet2", "pyr2", "prism2", "hex2"};
  return words[type];
}

std::string ucd_text_mesh_lines(const UcdFile& f) {
  std::string out;
  for (size_t n = 0; n < f.node_ids.size(); ++n) {
    out += std::to_string(f.node_ids[n]) + " " + num(f.coords[3 * n]) + " " + num(f.coords[3 * n + 1]) + " " +
           num(f.coords[3 * n + 2]) + "\n";
  }
  size_t at = 0;
  for (size_t e = 0; e < f.elem_ids.size(); ++e) {
    out += std::to_string(f.elem_ids[e]) + " " + std::to_string(f.materials[e]) + " " + ucd_type_word(f.types[e]);
    for (int32_t id : cell_nodes(f, e, at)) out.append(" ").append(std::to_string(id));
    out += "\n";
  }
  return out;
}

std::string ucd_text_section(const UcdSection& s, const std::vector<int32_t>& ids) {
  std::string out = std::to_string(s.components.size());
  for (const auto& c : s.components) out.append(" ").append(std::to_string(c.veclen));
  out += "\n";
  for (const auto& c : s.components) out += text_of(c.name) + ", " + text_of(c.unit) + "\n";
  const int32_t k = s.kinds();
  for (size_t i = 0; i < ids.size(); ++i) {
    out += std::to_string(ids[i]);
    for (int32_t q = 0; q < k; ++q) out.append(" ").append(num(s.values[i * k + q]));
    out += "\n";
  }
  return out;
}

std::string ucd_control_file(const std::string& keyword, const std::vector<UcdFile>& steps,
                             const std::vector<bool>& mesh) {
  std::string out = "# control file\n" + std::to_string(steps.size()) + "\n" + keyword + "\n";
  for (size_t s = 0; s < steps.size(); ++s) {
    const UcdFile& f = steps[s];
    // The time printed is the zero-based position of the step, not the model's step_time: the
    // first line is "step1 time 0".
    out += "step" + std::to_string(s + 1) + " time " + std::to_string(s) + "\n";
    if (mesh[s]) {
      out += std::to_string(f.node_ids.size()) + " " + std::to_string(f.elem_ids.size()) + "\n";
      out += ucd_text_mesh_lines(f);
    }
    // Both kind counts are written even when 0; a section follows just where its count is not 0.
    // The ids on the value lines come from the step's own vectors, so they must be filled even
    // when the mesh is left out.
    out += std::to_string(f.node.kinds()) + " " + std::to_string(f.elem.kinds()) + "\n";
    if (f.node.kinds()) out += ucd_text_section(f.node, f.node_ids);
    if (f.elem.kinds()) out += ucd_text_section(f.elem, f.elem_ids);
  }
  return out;
}

std::string ucd_single_step_text(const UcdFile& f, bool with_mesh) {
  std::string out = "# AVS UCD File\n# written by a test\n";
  out += (with_mesh ? std::to_string(f.node_ids.size()) + " " + std::to_string(f.elem_ids.size()) : "0 0") + " " +
         std::to_string(f.node.kinds()) + " " + std::to_string(f.elem.kinds()) + " 0\n";
  if (with_mesh) out += ucd_text_mesh_lines(f);
  if (f.node.kinds()) out += ucd_text_section(f.node, f.node_ids);
  if (f.elem.kinds()) out += ucd_text_section(f.elem, f.elem_ids);
  return out;
}

std::vector<unsigned char> avs_binary_bytes(const UcdFile& f, bool big_endian, bool with_mesh) {
  Bytes b(big_endian);
  b.out.push_back(7);
  const auto nn = static_cast<int32_t>(f.node_ids.size()), nc = static_cast<int32_t>(f.elem_ids.size());
  b.i32(with_mesh ? nn : 0);
  b.i32(with_mesh ? nc : 0);
  b.i32(f.node.kinds());
  b.i32(f.elem.kinds());
  b.i32(0);
  b.i32(with_mesh ? static_cast<int32_t>(f.connections.size()) : 0);
  if (with_mesh) {
    std::map<int32_t, int32_t> position;
    // emplace keeps the first position of a repeated id. Ids {10, 20, 30} map 20 to 2; at() below
    // throws for an id no node has.
    for (int32_t n = 0; n < nn; ++n) position.emplace(f.node_ids[n], n + 1);
    for (int32_t e = 0; e < nc; ++e) {
      b.i32(f.elem_ids[e]);
      b.i32(f.materials[e]);
      b.i32(kNodes[f.types[e]]);
      b.i32(f.types[e]);
    }
    for (int32_t id : f.connections) b.i32(position.at(id));
    for (int a = 0; a < 3; ++a) {
      for (int32_t n = 0; n < nn; ++n) b.f32(f.coords[3 * n + a]);
    }
  }
  avs_section(b, f.node, f.node_ids.size());
  avs_section(b, f.elem, f.elem_ids.size());
  return b.out;
}

}  // namespace qtest
