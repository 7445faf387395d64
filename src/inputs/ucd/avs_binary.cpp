/*
 * Reads AVS binary UCD files, the first as the mesh and later ones as steps of values on it. Both
 * paths open the file through the same header check, which settles the byte order, and then walk
 * the sections strictly in file order: cells, connectivity, coordinates, node data, cell data. The
 * geometry call fills the UcdTextMesh that the step calls need: its counts, cell hash, kept-cell
 * map and component layout decide whether a step belongs to the mesh and where its values go.
 * Failures are recorded in the BinaryReader and logged once on the way out.
 */
#include "inputs/ucd/avs_binary.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "binio/binary_reader.h"
#include "log/message.h"
#include "core/fresh_array.h"
#include "inputs/ucd/values.h"
#include "inputs/ucd/bin_file.h"

namespace {

// The byte tested against 7 and six int32 counts: 1 + 6 * 4.
constexpr int64_t kHeaderBytes = 25;
constexpr int64_t kLabelBytes = 1024;
// More values than any file holds count as that many in least_size, which
// keeps its sum within 64 bits (kinds and items are each below 2^31).
constexpr int64_t kMostValues = int64_t{1} << 58;

// The header counts in the order they are stored, and the byte order they were read in.
struct Counts {
  int32_t nnodes = 0, ncells = 0, node_kinds = 0, cell_kinds = 0, model_kinds = 0, conn_size = 0;
  bool big_endian = false;
};

// The smallest file these counts can be (one component per section), or -1
// when a count is negative. `items` are the node and cell counts the data
// sections have (those of the mesh for a file without one).
int64_t least_size(const Counts& c, int64_t nodes, int64_t cells) {
  if (c.nnodes < 0 || c.ncells < 0 || c.node_kinds < 0 || c.cell_kinds < 0 || c.model_kinds < 0 || c.conn_size < 0) {
    return -1;
  }
  // Two label fields, 8 bytes for the component count and one veclen, then per kind a minimum, a
  // maximum and an active flag, and the values. A section without kinds takes no bytes.
  const auto section = [](int64_t kinds, int64_t items) {
    return kinds == 0 ? 0 : 2 * kLabelBytes + 8 + 12 * kinds + 4 * std::min(kinds * items, kMostValues);
  };
  // One cell of 8 nodes with no data needs 25 + 16 + 32 + 96 = 169 bytes. One node kind adds 2048
  // + 8 + 12 + 32 = 2100. The model count adds nothing; it only has to be non-negative.
  return kHeaderBytes + 16 * int64_t{c.ncells} + 4 * int64_t{c.conn_size} + 12 * int64_t{c.nnodes} +
         section(c.node_kinds, nodes) + section(c.cell_kinds, cells);
}

std::string counts_text(const Counts& c) {
  return std::to_string(c.nnodes) + " nodes, " + std::to_string(c.ncells) + " cells, " + std::to_string(c.node_kinds) +
         " node data, " + std::to_string(c.cell_kinds) + " cell data, " + std::to_string(c.model_kinds) +
         " model data, " + std::to_string(c.conn_size) + " connectivity entries";
}

// Opens the file and settles its byte order: the order whose counts fit the
// file, little-endian first. `plausible` tells whether one did; the reader
// reports a file whose counts fit in neither.
bool open_file(BinaryReader& in, const std::string& path, Counts& c, const UcdTextMesh* mesh, bool* plausible = nullptr) {
  // Set first, so that the early returns below leave it false.
  if (plausible) *plausible = false;
  if (!in.open(path)) return false;
  unsigned char magic = 0;
  if (!in.read_bytes(&magic, 1)) return false;
  if (magic != 7) return in.fail("byte 0 is " + std::to_string(magic) + ", not 7: no AVS binary UCD file");
  Counts best;
  int64_t best_least = -1;
  // On success the reader keeps the order that fitted and stands at byte 25, where the next
  // section starts. If both orders would fit, little-endian wins.
  for (const auto order : {BinaryReader::ByteOrder::Little, BinaryReader::ByteOrder::Big}) {
    in.set_byte_order(order);
    if (!in.seek(1) || !in.read_i32(c.nnodes) || !in.read_i32(c.ncells) || !in.read_i32(c.node_kinds) ||
        !in.read_i32(c.cell_kinds) || !in.read_i32(c.model_kinds) || !in.read_i32(c.conn_size)) {
      return false;
    }
    c.big_endian = order == BinaryReader::ByteOrder::Big;
    // A step file may carry values only, with both counts 0. Its planes are then as long as the
    // mesh of the first file, so the size is judged with those counts.
    const bool data_only = mesh && c.nnodes == 0 && c.ncells == 0;
    const int64_t least = least_size(c, data_only ? mesh->nnodes : c.nnodes, data_only ? mesh->ncells : c.ncells);
    if (least >= 0 && least <= in.size()) {
      if (plausible) *plausible = true;
      return true;
    }
    // Of two orders that are both too big for the file, the one that needs less is the likelier
    // and goes into the message.
    if (least >= 0 && (best_least < 0 || least < best_least)) {
      best = c;
      best_least = least;
    }
  }
  // c holds the big-endian counts after the loop; they are read again so that the message shows
  // the little-endian ones. These same bytes were already read once, so the results are not
  // tested.
  if (best_least < 0) {
    in.set_byte_order(BinaryReader::ByteOrder::Little);
    in.seek(1);
    in.read_i32(c.nnodes) && in.read_i32(c.ncells) && in.read_i32(c.node_kinds) && in.read_i32(c.cell_kinds) &&
        in.read_i32(c.model_kinds) && in.read_i32(c.conn_size);
    return in.fail("a count after byte 0 is negative in either byte order (little-endian: " + counts_text(c) + ")");
  }
  return in.fail("the file ends early: its counts (" + std::string(best.big_endian ? "big" : "little") +
                 "-endian: " + counts_text(best) + ") need at least " + std::to_string(best_least) +
                 " bytes, the file has " + std::to_string(in.size()));
}

std::string at_byte(const BinaryReader& in) { return " (at byte " + std::to_string(in.tell()) + ")"; }

int report(const BinaryReader& in) {
  filter_log(kErrorFile, "%s.\n", in.error().c_str());
  return 255;
}

// The position is where reading stopped, which is after the data that was found wrong.
int fail(BinaryReader& in, const std::string& what) {
  in.fail(what + at_byte(in));
  return report(in);
}

// The '.'-separated words of a 1024-byte label field, blank padded.
std::vector<ComponentName> label_words(const char* field, size_t count) {
  // The field may be full without a zero byte, so the length is bounded.
  const std::string text(field, strnlen(field, kLabelBytes));
  std::vector<ComponentName> words(count);
  size_t at = 0;
  for (auto& w : words) {
    w.fill(' ');
    const size_t end = std::min(text.find('.', at), text.size());
    // Words are cut at 16 characters, and a count beyond the words present leaves blank names:
    // "temp.pres" for three components gives "temp", "pres" and a blank one.
    if (at < text.size()) std::copy_n(text.begin() + static_cast<int64_t>(at), std::min<size_t>(end - at, 16), w.begin());
    at = end + 1;
  }
  return words;
}

// Labels, units, component count and veclens of a section of `kinds`.
bool read_section_head(BinaryReader& in, int32_t kinds, std::vector<int32_t>& veclens, UcdTextLayout& layout) {
  // Cleared even for an empty section, so that no lengths of an earlier section remain.
  veclens.clear();
  if (kinds == 0) return true;
  std::vector<char> labels(kLabelBytes), units(kLabelBytes);
  int32_t ncomp = 0;
  if (!in.read_bytes(labels.data(), kLabelBytes) || !in.read_bytes(units.data(), kLabelBytes) || !in.read_i32(ncomp)) {
    return false;
  }
  // Each component has at least one kind, so there can not be more components than kinds. Tested
  // before the resize, which a wild count would otherwise blow up.
  if (ncomp < 1 || ncomp > kinds) {
    return in.fail("the component count " + std::to_string(ncomp) + " is not from 1 to the " + std::to_string(kinds) +
                   " kinds of the section" + at_byte(in));
  }
  veclens.resize(static_cast<size_t>(ncomp));
  if (!in.read_i32s(veclens.data(), veclens.size())) return false;
  int64_t sum = 0;
  for (int32_t v : veclens) sum += v;
  // The sum alone is not enough: veclens 3 and -1 add up to 2 kinds. For 4 kinds, a scalar and a
  // vector (1 and 3) pass.
  if (sum != kinds || std::any_of(veclens.begin(), veclens.end(), [](int32_t v) { return v < 1; })) {
    return in.fail("the veclens add up to " + std::to_string(sum) + ", the section has " + std::to_string(kinds) +
                   " kinds" + at_byte(in));
  }
  const auto names = label_words(labels.data(), veclens.size()), unit_words = label_words(units.data(), veclens.size());
  // Appended, not replaced: the node section is read first, so its names precede those of the cell
  // section in the same layout.
  layout.names.insert(layout.names.end(), names.begin(), names.end());
  layout.units.insert(layout.units.end(), unit_words.begin(), unit_words.end());
  return in.skip(int64_t{8} * kinds);  // minima and maxima: the ranges are computed from the values
}

// The value planes of a section: value q of item i handed to store(i, q, v).
template <typename Store>
bool read_planes(BinaryReader& in, int32_t kinds, int32_t items, Store&& store) {
  // The extra `kinds` are the active flags after the planes. Testing the room first keeps a bad
  // count from sizing the plane buffer.
  if (!in.fits(int64_t{kinds} * items + kinds, 4)) {
    return in.fail("the file ends early: " + std::to_string(kinds) + " planes of " + std::to_string(items) +
                   " values do not fit" + at_byte(in));
  }
  std::vector<float> plane(static_cast<size_t>(items));
  for (int32_t q = 0; q < kinds; ++q) {
    if (!in.read_f32s(plane.data(), plane.size())) return false;
    // The file holds all items of one kind together. store runs on several threads at once, so it
    // must write to a different place for each i.
    parallel_for(items, [&](int64_t i) { store(i, q, plane[i]); });
  }
  return in.skip(int64_t{4} * kinds);  // the active flags
}

// Cells and connectivity; `cells` receives the records.
bool read_cells(BinaryReader& in, const Counts& c, std::vector<int32_t>& records, std::vector<int32_t>& conn) {
  // The coordinates are counted in as well, so read_coords, which comes next in the file, needs no
  // room test of its own. Nothing is allocated for counts the file can not hold.
  if (!in.fits(4 * int64_t{c.ncells} + c.conn_size + 3 * int64_t{c.nnodes}, 4)) {
    return in.fail("the file ends early: the records of " + std::to_string(c.ncells) + " cells and " +
                   std::to_string(c.nnodes) + " nodes do not fit" + at_byte(in));
  }
  // Returns false without an error in the reader; the callers use in.failed() to tell this case
  // from a read error.
  if (!allocate_array(records, 4 * int64_t{c.ncells}, "m_elementids") || !allocate_array(conn, c.conn_size, "m_connections")) {
    return false;
  }
  const int64_t records_at = in.tell();
  if (!in.read_i32s(records.data(), records.size())) return false;
  int64_t entries = 0;
  for (int32_t e = 0; e < c.ncells; ++e) {
    // A record is four int32: cell id, material, node count, type.
    const int32_t nodes = records[4 * e + 2], type = records[4 * e + 3];
    const std::string where = " at byte " + std::to_string(records_at + 16 * int64_t{e});
    // Must come before the next test, which uses the type as an index.
    if (type < 0 || type >= kUcdTypeCount) {
      return in.fail("cell " + std::to_string(e + 1) + ": type " + std::to_string(type) + " is no UCD cell type" + where);
    }
    if (nodes != kUcdNodeCount[type]) {
      return in.fail("cell " + std::to_string(e + 1) + ": " + std::to_string(nodes) + " nodes for a cell of type " +
                     std::to_string(type) + where);
    }
    entries += nodes;
  }
  // Makes it valid to walk conn by the node counts of the types, as the geometry reader does,
  // without running past its end.
  if (entries != c.conn_size) {
    return in.fail("the cells have " + std::to_string(entries) + " connectivity entries, the header says " +
                   std::to_string(c.conn_size));
  }
  const int64_t conn_at = in.tell();
  if (!in.read_i32s(conn.data(), conn.size())) return false;
  // Node numbers in the file start at 1. The result is the index of the first bad entry, or
  // conn_size when there is none.
  const int64_t bad = parallel_first_of(c.conn_size, [&](int64_t i) { return conn[i] < 1 || conn[i] > c.nnodes; });
  if (bad < c.conn_size) {
    return in.fail("connectivity entry " + std::to_string(bad + 1) + " names node " + std::to_string(conn[bad]) +
                   ", outside 1.." + std::to_string(c.nnodes) + " (at byte " + std::to_string(conn_at + 4 * bad) + ")");
  }
  return true;
}

bool read_coords(BinaryReader& in, int32_t nnodes, std::vector<float>& coords) {
  if (!allocate_array(coords, 3 * int64_t{nnodes}, "m_coords")) return false;
  std::vector<float> plane(static_cast<size_t>(nnodes));
  for (int a = 0; a < 3; ++a) {
    if (!in.read_f32s(plane.data(), plane.size())) return false;
    // The file has all x, then all y, then all z, and the mesh wants them by node: y of node index
    // 2 goes to coords[7].
    parallel_for(nnodes, [&](int64_t i) { coords[3 * i + a] = plane[i]; });
  }
  return true;
}

// Takes in the whole records, so a step file in which just one material or cell id changed is
// refused too. The order of the words matters as well.
uint64_t cells_hash(const std::vector<int32_t>& records, const std::vector<int32_t>& conn) {
  uint64_t h = 1469598103934665603ULL;
  for (const auto* v : {&records, &conn}) {
    for (int32_t w : *v) h = (h ^ static_cast<uint32_t>(w)) * 1099511628211ULL;
  }
  return h;
}

}  // namespace

// Only the header is looked at: the first byte and counts that fit the size. A file accepted here
// can still fail in read_cells.
bool is_avs_binary_ucd(const std::string& path) {
  BinaryReader in;
  Counts c;
  bool plausible = false;
  open_file(in, path, c, nullptr, &plausible);
  return plausible;
}

int read_avs_binary_geom(ConversionState& st, const std::string& path, UcdTextMesh& mesh) {
  BinaryReader in;
  Counts c;
  if (!open_file(in, path, c, nullptr)) return report(in);
  filter_log(kLogFile, "|||| filename          : %s\n", path.c_str());
  filter_log(kLogFile, "|||| AVS binary UCD, %s-endian: %d nodes, %d cells\n", c.big_endian ? "big" : "little",
             c.nnodes, c.ncells);
  // Counts of 0 are fine for a step but not here, since there is no earlier mesh to take them
  // from.
  if (c.nnodes == 0 || c.ncells == 0) return fail(in, "the first file has no nodes or no cells");
  std::vector<int32_t> records, conn;
  if (!read_cells(in, c, records, conn)) return in.failed() ? report(in) : 255;
  // Starts from an empty layout, because read_section_head appends names and units to it.
  mesh = UcdTextMesh{};
  mesh.nnodes = c.nnodes;
  mesh.ncells = c.ncells;
  mesh.cells_hash = cells_hash(records, conn);

  std::vector<int32_t> ids(static_cast<size_t>(c.ncells)), materials(ids.size());
  std::vector<int8_t> types(ids.size());
  for (int32_t e = 0; e < c.ncells; ++e) {
    ids[e] = records[4 * e];
    materials[e] = records[4 * e + 1];
    types[e] = static_cast<int8_t>(records[4 * e + 3]);
  }
  if (const std::string why = select_cells(types, mesh.cells); !why.empty()) return fail(in, why);
  std::vector<int64_t> entry_offset;
  if (!place_kept_cells(st, mesh.cells, types, entry_offset)) return 255;
  // `at` follows all cells of the file, dropped ones included, while entry_offset[k] is where kept
  // cell k starts in m_connections. The advance uses types[e] before e moves on. This has to run
  // before types is moved away below.
  for (int64_t e = 0, at = 0; e < c.ncells; at += kUcdNodeCount[types[e]], ++e) {
    const int32_t k = mesh.cells.kept[e];
    if (k >= 0) std::copy_n(conn.begin() + at, kUcdNodeCount[types[e]], st.mesh.m_connections.begin() + entry_offset[k]);
  }
  if (!store_kept_cells(st, mesh.cells, ids, std::move(materials), std::move(types))) return 255;
  // The ids of all file cells are kept here, not just those of the kept ones.
  mesh.cell_ids = std::move(ids);
  mesh.cell_index = IdIndex(mesh.cell_ids);

  st.mesh.m_nnodes = c.nnodes;
  if (!read_coords(in, c.nnodes, st.mesh.m_coords)) return in.failed() ? report(in) : 255;
  if (!allocate_array(st.mesh.m_ids, c.nnodes, "m_ids")) return 255;
  // Nodes carry no ids in this format; they are numbered from 1, as the connectivity entries are.
  std::iota(st.mesh.m_ids.begin(), st.mesh.m_ids.end(), 1);
  mesh.node_index = IdIndex(st.mesh.m_ids);
  finish_mesh(st);

  UcdTextLayout& layout = mesh.layout;
  layout.node_kinds = c.node_kinds;
  layout.cell_kinds = c.cell_kinds;
  // The values are not needed yet, but the cell section lies behind them. For 2 kinds on 10 nodes,
  // 4 * 2 * 11 = 88 bytes are skipped: the planes and one active flag per kind. Behind the cell
  // section's head nothing more is read, so its values need no skip.
  if (!read_section_head(in, c.node_kinds, layout.node_veclens, layout) ||
      (c.node_kinds && !in.skip(int64_t{4} * c.node_kinds * (int64_t{c.nnodes} + 1))) ||
      !read_section_head(in, c.cell_kinds, layout.cell_veclens, layout)) {
    return report(in);
  }
  return store_text_layout(st, layout) ? 0 : 255;
}

int read_avs_binary_step(ConversionState& st, const FilterParam& param, const std::string& path, int step,
                         const UcdTextMesh& mesh) {
  BinaryReader in;
  Counts c;
  if (!open_file(in, path, c, &mesh)) return report(in);
  const std::string where = "step " + std::to_string(step);
  // Compared before anything is stored, so a step with other kinds leaves the state as it was.
  if (const std::string why = step_kinds_difference(where, mesh.layout, c.node_kinds, c.cell_kinds); !why.empty()) {
    return fail(in, why);
  }
  // A file with its own mesh may move the nodes but not change the cells. With both counts 0 the
  // coordinates of the file read before stay in place.
  if (c.nnodes != 0 || c.ncells != 0) {
    if (c.nnodes != mesh.nnodes || c.ncells != mesh.ncells) {
      return fail(in, where + ": " + std::to_string(c.nnodes) + " nodes and " + std::to_string(c.ncells) +
                          " cells, the first file has " + std::to_string(mesh.nnodes) + " and " + std::to_string(mesh.ncells));
    }
    std::vector<int32_t> records, conn;
    if (!read_cells(in, c, records, conn)) return in.failed() ? report(in) : 255;
    // The records and connectivity are read only for this comparison and then dropped; the state
    // keeps the cells of the first file.
    if (cells_hash(records, conn) != mesh.cells_hash) return fail(in, where + ": the cells differ from the first file's");
    if (!read_coords(in, c.nnodes, st.mesh.m_coords)) return in.failed() ? report(in) : 255;
    // The nodes may have moved, so the box has to follow the new coordinates.
    ucd_bounding_box(st.mesh.m_coords, st.mesh.m_nnodes, st.mesh.m_min, st.mesh.m_max);
  }
  // Serves the comparison of veclens only; the names and units read into it are discarded and
  // those of the first file stay.
  UcdTextLayout layout;
  const int64_t nk = st.components.m_nkinds;
  if (!read_section_head(in, c.node_kinds, layout.node_veclens, layout)) return report(in);
  if (const std::string why = step_components_difference(where, "node", layout.node_veclens, mesh.layout.node_veclens);
      !why.empty()) {
    return fail(in, why);
  }
  // A node's values lie together, nk apart from the next node's: with nk 5, kind 2 of node index 3
  // goes to m_values[17].
  if (c.node_kinds && !read_planes(in, c.node_kinds, mesh.nnodes, [&](int64_t i, int32_t q, float v) { st.step.m_values[i * nk + q] = v; })) {
    return report(in);
  }
  if (!read_section_head(in, c.cell_kinds, layout.cell_veclens, layout)) return report(in);
  if (const std::string why = step_components_difference(where, "cell", layout.cell_veclens, mesh.layout.cell_veclens);
      !why.empty()) {
    return fail(in, why);
  }
  if (c.cell_kinds) {
    ScratchArray<float> elem_values;
    const int32_t ck = c.cell_kinds;
    // The size depends on the file, so running out of memory is turned into a message and 255
    // instead of leaving this function as an exception.
    try {
      size_scratch(elem_values, static_cast<size_t>(int64_t{st.mesh.m_nelements} * ck));
    } catch (const std::bad_alloc&) {
      report_allocation_failure("values");
      return 255;
    }
    // The planes cover all cells of the file, so dropped ones are read and passed over; kept
    // values are packed by the kept index k.
    if (!read_planes(in, ck, mesh.ncells, [&](int64_t e, int32_t q, float v) {
          const int32_t k = mesh.cells.kept[e];
          if (k >= 0) elem_values[int64_t{k} * ck + q] = v;
        })) {
      return report(in);
    }
    if (average_onto_nodes(st, elem_values.data()) < st.mesh.m_nnodes) return fail(in, "the node-to-cell lists do not match the mesh");
  }
  // The ranges of a step follow those of the steps before it: step 12 of a run from step 10 with 3
  // kinds starts at slot 6. Done last, when both node and cell values are in.
  record_ranges(st, (int64_t{step} - param.start_step) * nk);
  return 0;
}
