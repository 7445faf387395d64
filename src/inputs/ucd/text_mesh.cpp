/*
 * Reads the mesh and data sections of UCD text into a ConversionState. The first mesh is parsed
 * line by line through TextLines::bulk, whose callbacks write by line number or item position so
 * that threads can share the work; ids are turned into positions through an IdIndex. What later
 * steps need (ids, indexes, kept cells, a hash of the cells) stays in UcdTextMesh, so a later mesh
 * is compared by hash rather than stored. The component tables must be stored before values are
 * read, since the value readers take their strides from them. Parsers return an error text, empty
 * on success, and the readers return false.
 */
#include "inputs/ucd/text_mesh.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "log/message.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"
#include "inputs/ucd/values.h"

namespace {

struct TypeWord {
  std::string_view word;
  int type;
};
// In matching order: a longer word before the word it contains.
constexpr TypeWord kTypeWords[] = {{"hex2", 14}, {"prism2", 13}, {"pyr2", 12}, {"tet2", 11}, {"quad2", 10},
                                   {"tri2", 9},  {"line2", 8},   {"hex", 7},   {"prism", 6}, {"pyr", 5},
                                   {"tet", 4},   {"quad", 3},    {"tri", 2},   {"line", 1},  {"pt", 0}};

// Cuts the field to 40 characters, so that a corrupt line without blanks cannot flood the error
// message.
std::string quoted(std::string_view field) {
  std::string text(1, '\'');
  text.append(field.substr(0, 40));
  text.push_back('\'');
  return text;
}

// "the <what> '<field>' <is what>", naming field `field` (0-based) of the line.
std::string field_is(const char* what, std::string_view line, int field, const char* is_what) {
  // Splits the line again from its start, because the caller's own reader has already moved past
  // the field or stopped inside it. This costs time only on the error path.
  TextFields f(line);
  std::string_view w;
  for (int i = 0; i <= field; ++i) {
    if (!f.word(w)) return std::string("the line ends before the ") + what;
  }
  return std::string("the ") + what + " " + quoted(w) + " " + is_what;
}

std::string not_a_number(const char* what, std::string_view line, int field) {
  return field_is(what, line, field, "is not a number");
}

// Returns a view into the caller's text, so it lives no longer than that text does.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_text_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_text_blank(text.back())) text.remove_suffix(1);
  return text;
}

ComponentName padded_name(std::string_view text) {
  ComponentName name;
  // The blanks go in first, since the copy below covers just the text's length. Text longer than
  // the array is cut off, and no terminating zero is written.
  name.fill(' ');
  text = trimmed(text);
  std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
  return name;
}

// Order-sensitive hash of the cells: every cell's words mixed with its position.
uint64_t mix(uint64_t h) {
  // Each step can be undone (a shift-xor or a multiplication by an odd number modulo 2^64), so
  // different inputs give different results. Zero maps to zero.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

// Per-thread sums, one cache line apart.
class ThreadSums {
 public:
  // Eight 64-bit words are 64 bytes per thread. The slots are counted here, so an object must be
  // created before the parallel work and the team must not grow beyond omp_get_max_threads() as it
  // was then.
  ThreadSums() : sums_(static_cast<size_t>(omp_get_max_threads()) * 8, 0) {}
  // Unsigned addition wraps and does not depend on order, so the total is the same however the
  // lines are shared among threads.
  void add(uint64_t v) { sums_[static_cast<size_t>(omp_get_thread_num()) * 8] += v; }
  uint64_t total() const {
    uint64_t t = 0;
    for (size_t i = 0; i < sums_.size(); i += 8) t += sums_[i];
    return t;
  }

 private:
  std::vector<uint64_t> sums_;
};

// The first fields of a cell line: id, material and type word.
std::string read_cell_head(TextFields& f, std::string_view line, int32_t& id, int32_t& material, int& type) {
  // The fields are taken in line order and `f` is left at the first node number, where
  // read_cell_nodes goes on. The last argument of not_a_number is the field's 0-based place in the
  // line.
  if (!f.integer(id)) return not_a_number("cell id", line, 0);
  if (!f.integer(material)) return not_a_number("material", line, 1);
  std::string_view word;
  if (!f.word(word)) return "the line ends before the cell type";
  type = ucd_cell_type_of_word(word);
  if (type < 0) return "the cell type " + quoted(word) + " is none of pt, line, tri, quad, tet, pyr, prism, hex (and their quadratic forms)";
  return {};
}

// Node numbers of a cell line after its head, as positions; the cell's hash.
std::string read_cell_nodes(TextFields& f, int type, const IdIndex& nodes, int32_t* positions, uint64_t& hash) {
  const int count = kUcdNodeCount[type];
  // Starting from the type separates cells that list the same nodes but differ in type, such as a
  // quad and a tet on four nodes. The added constant keeps type 0 from starting at mix(0), which
  // is 0.
  hash = mix(static_cast<uint64_t>(type) + 0x9e37);
  for (int c = 0; c < count; ++c) {
    int32_t id;
    if (!f.node_number(id)) {
      return "the cell of type " + std::to_string(type) + " needs " + std::to_string(count) + " node numbers, node " +
             std::to_string(c + 1) + " is missing or not a number";
    }
    // Looks up the 0-based position of the node with this id; a negative result means that the
    // mesh has no such node.
    const int32_t p = nodes.position(id);
    if (p < 0) return "node " + std::to_string(id) + " names no node of the mesh";
    // Connections are 1-based: the node on the first node line has p = 0 and is stored as 1.
    // average_nodes takes the 1 off again. A null `positions` asks for the checks and the hash
    // alone.
    if (positions) positions[c] = p + 1;
    // Chaining through the previous hash makes the order of the nodes count: 1 2 3 and 2 1 3 give
    // different chains. The id from the file goes in, not the position.
    hash = mix(hash ^ static_cast<uint32_t>(id));
  }
  if (!f.at_end()) return "more node numbers than the " + std::to_string(count) + " of its cell type";
  return {};
}

// The coordinates must be finite: one infinity or NaN makes the domain box
// and the octree meaningless.
std::string parse_node_line(std::string_view line, int32_t& id, float* xyz) {
  TextFields f(line);
  if (!f.integer(id)) return not_a_number("node id", line, 0);
  for (int a = 0; a < 3; ++a) {
    const char* what = a == 0 ? "x coordinate" : a == 1 ? "y coordinate" : "z coordinate";
    // Field 0 is the id, so coordinate a is field a + 1 in the message.
    if (!f.real(xyz[a])) return not_a_number(what, line, a + 1);
    if (!std::isfinite(xyz[a])) return field_is(what, line, a + 1, "is no finite number");
  }
  if (!f.at_end()) return "a node line holds id, x, y, z and nothing more";
  return {};
}

// The values of a value line after its id.
std::string parse_values(TextFields& f, std::string_view line, float* dst, int32_t kinds) {
  for (int32_t k = 0; k < kinds; ++k) {
    // For the line "7 1.5 x" the second value fails with k = 1: the message names "value 2" and
    // quotes field 2, the x, because field 0 is the id.
    if (!f.real(dst[k])) return not_a_number(("value " + std::to_string(k + 1)).c_str(), line, k + 1);
  }
  if (!f.at_end()) return "more than the " + std::to_string(kinds) + " values of the section";
  return {};
}

// Value lines of `count` items: the line of an item names it by id (fast
// when the lines follow the items' order); every item must get one line.
template <typename Store>
bool read_value_lines(TextLines& in, int32_t count, int32_t kinds, const std::vector<int32_t>& ids,
                      const IdIndex& index, const char* what, Store&& store) {
  // The trailing parentheses set every flag to zero; without them the flags would start undefined.
  std::unique_ptr<std::atomic<uint8_t>[]> seen(new std::atomic<uint8_t>[static_cast<size_t>(count)]());
  return in.bulk(count, what, [&](int64_t i, std::string_view line, int64_t) -> std::string {
    TextFields f(line);
    int32_t id;
    if (!f.integer(id)) return not_a_number("id", line, 0);
    const int32_t at = i < count && ids[i] == id ? static_cast<int32_t>(i) : index.position(id);
    // The first letter of `what` picks the noun, so a caller reading node values must pass a text
    // that starts with 'n'.
    if (at < 0) return std::string("id ") + std::to_string(id) + " names no " + (what[0] == 'n' ? "node" : "cell");
    // With as many lines as items, refusing a repeated item is enough to show that none is left
    // out. Relaxed order suffices: the exchange alone decides which line came first, and no other
    // data is passed through the flag.
    if (seen[at].exchange(1, std::memory_order_relaxed) != 0) {
      return std::string("a second value line for id ") + std::to_string(id);
    }
    // Up to 64 kinds fit on the stack, which spares an allocation per line; beyond that the vector
    // takes over.
    float values[64];
    std::vector<float> heap;
    float* dst = values;
    if (kinds > 64) {
      heap.resize(static_cast<size_t>(kinds));
      dst = heap.data();
    }
    // The whole line is parsed before `store` runs, so a faulty line leaves nothing half written.
    if (std::string why = parse_values(f, line, dst, kinds); !why.empty()) return why;
    store(at, dst);
    return {};
  });
}

}  // namespace

int report_text_error(const TextLines& in) {
  filter_log(kErrorFile, "%s.\n", in.error().c_str());
  return 255;
}

int ucd_cell_type_of_word(std::string_view word) {
  // The words as other tools write them match themselves first.
  if (word == "tet") return 4;
  if (word == "hex") return 7;
  // The first table entry contained in the word wins, which is why the order matters: "hex20"
  // contains both "hex2" and "hex" and must give 14, not 7.
  for (const auto& tw : kTypeWords) {
    if (word.find(tw.word) != std::string_view::npos) return tw.type;
  }
  return -1;
}

bool text_count_fits(TextLines& in, int64_t count, int64_t min_bytes, const char* what) {
  // With 15 bytes left and 8 per line, (15 + 1) / 8 admits 2 lines: one of 8 bytes and a last one
  // of 7 without its line end. Dividing the bytes instead of multiplying the count also avoids
  // overflow in the test.
  if (count <= (in.remaining_bytes() + 1) / min_bytes) return true;  // the last line may lack its end
  return in.fail(in.line_no(), std::to_string(count) + " " + what + " need at least " +
                                   std::to_string(count * min_bytes) + " bytes, the file has " +
                                   std::to_string(in.remaining_bytes()) + " left");
}

bool read_text_mesh(TextLines& in, ConversionState& st, int32_t nnodes, int32_t ncells,
                    UcdTextMesh& mesh) {
  mesh.nnodes = nnodes;
  mesh.ncells = ncells;
  // The shortest node line is "1 0 0 0\n", 8 bytes. Checking before the allocations keeps an
  // absurd count from asking for huge arrays.
  if (!text_count_fits(in, nnodes, 8, "node lines")) return false;
  st.mesh.m_nnodes = nnodes;
  if (!allocate_array(st.mesh.m_ids, nnodes, "m_ids") || !allocate_array(st.mesh.m_coords, int64_t{3} * nnodes, "m_coords")) {
    return false;
  }
  if (!in.bulk(nnodes, "node lines", [&](int64_t i, std::string_view line, int64_t) {
        return parse_node_line(line, st.mesh.m_ids[i], &st.mesh.m_coords[3 * i]);
      })) {
    return false;
  }
  // The index needs all ids, so it is built after the node pass and before any cell line looks up
  // its nodes.
  mesh.node_index = IdIndex(st.mesh.m_ids);

  // Cells whose node count is that of the first cell (in most meshes all of
  // them) have their nodes placed in the first pass; when others occur, a
  // second pass places every cell's nodes once the types have sized them.
  if (!text_count_fits(in, ncells, 9, "cell lines")) return false;  // "1 1 pt 1\n"
  const TextLines::Mark cells_start = in.mark();
  // Peeks at the first cell line for its node count, then rewinds so that the pass below reads
  // that line too. A faulty first line leaves the stride 0 here, and the pass reports it with its
  // message.
  int32_t stride = 0;
  {
    std::string_view line;
    if (in.next(line)) {
      TextFields f(line);
      int32_t id, material;
      int type = 0;
      if (read_cell_head(f, line, id, material, type).empty()) stride = kUcdNodeCount[type];
    }
    if (!in.seek(cells_start)) return false;
  }
  std::vector<int32_t> materials, direct;
  std::vector<int8_t> types;
  if (!allocate_array(mesh.cell_ids, ncells, "m_elementids") || !allocate_array(materials, ncells, "m_materials") ||
      !allocate_array(types, ncells, "m_elemtypes") || !allocate_array(direct, int64_t{ncells} * stride, "m_connections")) {
    return false;
  }
  ThreadSums hash;
  std::atomic<bool> uneven{false};
  if (!in.bulk(ncells, "cell lines", [&](int64_t i, std::string_view line, int64_t) {
        TextFields f(line);
        int type = 0;
        std::string why = read_cell_head(f, line, mesh.cell_ids[i], materials[i], type);
        if (!why.empty()) return why;
        types[i] = static_cast<int8_t>(type);
        // If the first cell is a hex the stride is 8, and cell i owns direct[8 * i] to direct[8 *
        // i + 7]. A tet among them does not fit that pattern: its nodes are checked and hashed but
        // not stored, and `uneven` calls for the second pass.
        const bool placed = kUcdNodeCount[type] == stride;
        if (!placed) uneven.store(true, std::memory_order_relaxed);
        uint64_t h = 0;
        why = read_cell_nodes(f, type, mesh.node_index, placed ? &direct[i * stride] : nullptr, h);
        // The line number goes in before the final mix, so two swapped cells change the total
        // although the sum itself ignores order. read_text_mesh_again must use the same formula,
        // or equal meshes would compare as different.
        hash.add(mix(h + static_cast<uint64_t>(i)));
        return why;
      })) {
    return false;
  }
  if (const std::string why = select_cells(types, mesh.cells); !why.empty()) return in.fail(in.line_no(), why);
  std::vector<int64_t> entry_offset;
  const bool all_placed = !uneven.load() && mesh.cells.nkept == ncells;
  // entry_offset[k] is where the nodes of kept cell k begin in m_connections; both branches below
  // that fill the connections rely on it.
  if (!all_placed && !place_kept_cells(st, mesh.cells, types, entry_offset)) return false;
  // `materials` and `types` are moved from here on, so nothing below may read them.
  if (!store_kept_cells(st, mesh.cells, mesh.cell_ids, std::move(materials), std::move(types))) return false;
  // When every cell has the stride's node count and none is left out, the array is already the
  // final one and is handed over without a copy.
  if (all_placed) {
    st.mesh.m_connections = std::move(direct);
  } else if (!uneven.load()) {
    // The node counts agree but some cells are left out: the blocks of the kept cells are copied
    // to their new places, closing the gaps.
    parallel_for(ncells, [&](int64_t i) {
      const int32_t k = mesh.cells.kept[i];
      if (k >= 0) std::copy_n(&direct[i * stride], stride, &st.mesh.m_connections[entry_offset[k]]);
    });
  } else {
    // Mixed node counts: the fixed-stride array is of no use, so its memory goes before the cell
    // lines are read a second time.
    free_array(direct);
    if (!in.seek(cells_start) || !in.bulk(ncells, "cell lines", [&](int64_t i, std::string_view line, int64_t) {
          const int32_t k = mesh.cells.kept[i];
          if (k < 0) return std::string();
          TextFields f(line);
          int32_t id, material;
          int type = 0;
          // The returned text can be ignored, because the first pass has already accepted this
          // same line; the call serves to get the type and to move `f` to the nodes.
          read_cell_head(f, line, id, material, type);
          uint64_t h = 0;
          return read_cell_nodes(f, type, mesh.node_index, &st.mesh.m_connections[entry_offset[k]], h);
        })) {
      return false;
    }
  }
  // Left-out cells are part of the sum as well, so a later mesh has to repeat them too.
  mesh.cells_hash = hash.total();
  mesh.cell_index = IdIndex(mesh.cell_ids);
  finish_mesh(st);
  return true;
}

bool read_text_mesh_again(TextLines& in, ConversionState& st, const UcdTextMesh& mesh, const std::string& where) {
  // The new coordinates are collected apart and swapped in at the very end, so a mesh that fails a
  // check leaves the state's coordinates as they were.
  std::vector<float> coords;
  if (!allocate_array(coords, int64_t{3} * mesh.nnodes, "m_coords")) return false;
  if (!in.bulk(mesh.nnodes, "node lines", [&](int64_t i, std::string_view line, int64_t) -> std::string {
        int32_t id;
        std::string why = parse_node_line(line, id, &coords[3 * i]);
        // Ids are compared line by line, so the nodes must also come in the same order; value
        // lines, in contrast, may come in any order.
        if (why.empty() && id != st.mesh.m_ids[i]) {
          why = "node id " + std::to_string(id) + " where the first mesh has " + std::to_string(st.mesh.m_ids[i]) +
                ": " + where + " must keep the nodes of the first mesh";
        }
        return why;
      })) {
    return false;
  }
  ThreadSums hash;
  if (!in.bulk(mesh.ncells, "cell lines", [&](int64_t i, std::string_view line, int64_t) {
        TextFields f(line);
        int32_t id, material;
        int type = 0;
        // Cell id and material are parsed but not compared: the hash holds types, node ids and
        // cell order.
        std::string why = read_cell_head(f, line, id, material, type);
        uint64_t h = 0;
        if (why.empty()) why = read_cell_nodes(f, type, mesh.node_index, nullptr, h);
        hash.add(mix(h + static_cast<uint64_t>(i)));
        return why;
      })) {
    return false;
  }
  if (hash.total() != mesh.cells_hash) {
    return in.fail(in.line_no(), "the cells of " + where + " differ from those of the first mesh (types or nodes)");
  }
  st.mesh.m_coords.swap(coords);
  return true;
}

bool read_text_section_layout(TextLines& in, int32_t kinds, std::vector<int32_t>& veclens, UcdTextLayout& layout,
                              int64_t* component_line) {
  veclens.clear();
  if (kinds == 0) return true;
  std::string_view line;
  if (!in.next(line)) return in.fail(in.line_no(), "the file ends before the component line");
  if (component_line) *component_line = in.line_no();
  TextFields f(line);
  int32_t ncomp = 0;
  // Each veclen is at least 1, so there cannot be more components than values. This also bounds
  // the loops below.
  if (!f.integer(ncomp) || ncomp <= 0 || ncomp > kinds) {
    return in.fail(in.line_no(), "the component count is not a number from 1 to the " + std::to_string(kinds) +
                                     " values of the section");
  }
  // Summed in 64 bits, so that large veclens cannot wrap round to the expected number. For 3
  // values the line "2 1 2" passes: two components, 1 + 2 = 3.
  int64_t sum = 0;
  for (int32_t c = 0; c < ncomp; ++c) {
    int32_t v = 0;
    if (!f.integer(v) || v <= 0) return in.fail(in.line_no(), "veclen " + std::to_string(c + 1) + " is not a positive number");
    veclens.push_back(v);
    sum += v;
  }
  if (sum != kinds || !f.at_end()) {
    return in.fail(in.line_no(), "the veclens add up to " + std::to_string(sum) + ", the section has " +
                                     std::to_string(kinds) + " values per item");
  }
  for (int32_t c = 0; c < ncomp; ++c) {
    if (!in.next(line)) return in.fail(in.line_no(), "the file ends before the label lines");
    // "velocity, m/s" gives the name "velocity" and the unit "m/s". Without a comma the whole line
    // is the name and the unit stays blank; a second comma belongs to the unit.
    const size_t comma = line.find(',');
    layout.names.push_back(padded_name(line.substr(0, comma)));
    layout.units.push_back(padded_name(comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1)));
  }
  return true;
}

std::string step_kinds_difference(const std::string& where, const UcdTextLayout& first, int32_t node_kinds,
                                  int32_t cell_kinds) {
  if (node_kinds == first.node_kinds && cell_kinds == first.cell_kinds) return {};
  return where + " holds " + std::to_string(node_kinds) + " node and " + std::to_string(cell_kinds) +
         " cell data kinds, the first file " + std::to_string(first.node_kinds) + " and " +
         std::to_string(first.cell_kinds);
}

std::string step_components_difference(const std::string& where, const char* section,
                                       const std::vector<int32_t>& veclens, const std::vector<int32_t>& first) {
  // Order counts as well as the sum: 1 2 and 2 1 both make 3 values but are different layouts.
  if (veclens == first) return {};
  const auto listed = [](const std::vector<int32_t>& v) {
    std::string text;
    for (int32_t n : v) {
      if (!text.empty()) text.push_back(' ');
      text.append(std::to_string(n));
    }
    return text;
  };
  return where + " holds " + section + " components of veclens " + listed(veclens) + ", the first file " +
         listed(first);
}

bool store_text_layout(ConversionState& st, const UcdTextLayout& layout) {
  st.components.m_nnodekinds = layout.node_kinds;
  st.components.m_nelemkinds = layout.cell_kinds;
  st.components.m_nnodecomponents = static_cast<int32_t>(layout.node_veclens.size());
  st.components.m_nelemcomponents = static_cast<int32_t>(layout.cell_veclens.size());
  st.components.m_nkinds = st.components.m_nnodekinds + st.components.m_nelemkinds;
  st.components.m_ncomponents = st.components.m_nnodecomponents + st.components.m_nelemcomponents;
  if (st.components.m_ncomponents == 0) return true;
  // Veclens are per component, null flags and null data per scalar: with veclens 1 and 3 there are
  // 2 entries in the first table and 4 in each of the others.
  if (!allocate_array(st.components.m_veclen, st.components.m_ncomponents, "m_veclen") ||
      !allocate_array(st.components.m_nullflag, st.components.m_nkinds, "m_nullflag") ||
      !allocate_array(st.components.m_nulldata, st.components.m_nkinds, "m_nulldata")) {
    return false;
  }
  // The names must have been appended for the node section first, to line up with the veclens
  // copied below.
  st.components.m_pname = layout.names;
  st.components.m_punit = layout.units;
  std::copy(layout.node_veclens.begin(), layout.node_veclens.end(), st.components.m_veclen.begin());
  std::copy(layout.cell_veclens.begin(), layout.cell_veclens.end(), st.components.m_veclen.begin() + st.components.m_nnodecomponents);
  return true;
}

bool read_text_node_values(TextLines& in, ConversionState& st, const UcdTextMesh& mesh) {
  const int32_t kinds = st.components.m_nnodekinds;
  // A node's row holds its node kinds and then its cell kinds. With 2 and 1 of them, node 5 starts
  // at 15: this reader fills 15 and 16 and leaves 17 to the cell values.
  const int64_t stride = st.components.m_nkinds;
  return read_value_lines(in, mesh.nnodes, kinds, st.mesh.m_ids, mesh.node_index, "node value lines",
                          [&](int32_t node, const float* v) { std::copy_n(v, kinds, &st.step.m_values[node * stride]); });
}

bool read_text_cell_values(TextLines& in, ConversionState& st, const UcdTextMesh& mesh) {
  const int32_t kinds = st.components.m_nelemkinds;
  ScratchArray<float> elem_values;
  try {
    // One row per kept cell, not per cell of the file, because average_onto_nodes looks values up
    // by kept element number.
    size_scratch(elem_values, static_cast<size_t>(int64_t{st.mesh.m_nelements} * kinds));
  } catch (const std::bad_alloc&) {
    report_allocation_failure("fvalues");
    return false;
  }
  if (!read_value_lines(in, mesh.ncells, kinds, mesh.cell_ids, mesh.cell_index, "cell value lines",
                        [&](int32_t cell, const float* v) {
                          // `cell` is the position in the file and k the one among the kept cells.
                          // A left-out cell's line is still parsed and checked for repeats, then
                          // dropped.
                          const int32_t k = mesh.cells.kept[cell];
                          if (k >= 0) std::copy_n(v, kinds, &elem_values[int64_t{k} * kinds]);
                        })) {
    return false;
  }
  // The result is the node count on success and something smaller otherwise: the first node with a
  // faulty list, or 0 from the band path.
  if (average_onto_nodes(st, elem_values.data()) < st.mesh.m_nnodes) {
    return in.fail(in.line_no(), "the node-to-cell lists do not match the mesh");
  }
  return true;
}

void set_text_title(ConversionState& st, const std::string& path) {
  st.mesh.m_title.fill(' ');
  // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is taken
  // as the name.
  const std::string base = path.substr(path.find_last_of('/') + 1);
  std::memcpy(st.mesh.m_title.data(), base.data(), std::min(base.size(), st.mesh.m_title.size()));
  st.step.m_step_time = 0.0f;
}
