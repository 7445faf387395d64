/*
 * Brings the cells of a UCD mesh into the state without the types that are not converted, then
 * derives the facts about the mesh. select_cells numbers the cells that stay, store_kept_cells and
 * place_kept_cells use this numbering to close the gaps, and finish_mesh comes last because it
 * reads the filled arrays. place_kept_cells needs the full type list, which store_kept_cells may
 * move away.
 */
#include "inputs/ucd/mesh_facts.h"

#include <limits>

#include "log/message.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"
#include "inputs/ucd/bin_file.h"

namespace {

const char* left_out_name(int type) {
  switch (type) {
    case 0: return "point";
    case 1: return "line";
    case 8: return "quadratic line";
    case 12: return "quadratic pyramid";
    case 13: return "quadratic prism";
    default: return "";
  }
}

}  // namespace

// Returns an empty string on success, else the reason. For cells kept, left out, kept it sets
// `kept` to 0, -1, 1 and nkept to 2.
std::string select_cells(const std::vector<int8_t>& types, CellSelection& sel) {
  const auto n = static_cast<int64_t>(types.size());
  sel = {};
  sel.kept.resize(types.size());
  for (int64_t i = 0; i < n; ++i) {
    const int t = types[i];
    // The type is used as an index unchecked, so the caller must pass values from 0 to
    // kUcdTypeCount - 1.
    ++sel.counts[t];
    if (ucd_type_accepted(t)) {
      sel.kept[i] = sel.nkept++;
      sel.kept_entries += kUcdNodeCount[t];
    } else {
      sel.kept[i] = -1;
    }
  }
  for (int t = 0; t < kUcdTypeCount; ++t) {
    if (sel.counts[t] != 0 && !ucd_type_accepted(t)) {
      filter_log(kLogFile, "|||| cells of type %d (%s) left out : %10lld\n", t, left_out_name(t),
                 static_cast<long long>(sel.counts[t]));
    }
  }
  if (sel.nkept == 0) {
    return "no cell is left: the " + std::to_string(n) +
           " cells are all points, lines, quadratic lines, pyramids or prisms, which are not converted";
  }
  // finish_mesh stores the number of entries as an int32, and this limit is what makes its cast
  // hold.
  if (sel.kept_entries > std::numeric_limits<int32_t>::max()) {
    return "the cells have " + std::to_string(sel.kept_entries) + " connection entries, more than an int32 count";
  }
  return {};
}

bool store_kept_cells(ConversionState& st, const CellSelection& sel, const std::vector<int32_t>& ids,
                      std::vector<int32_t>&& materials, std::vector<int8_t>&& types) {
  st.mesh.m_nelements = sel.nkept;
  if (!allocate_array(st.mesh.m_elementids, sel.nkept, "m_elementids")) return false;
  // With nothing left out the old and new numbers agree, so the materials and types are taken over
  // whole instead of copied.
  if (sel.nkept == static_cast<int64_t>(types.size())) {
    std::copy(ids.begin(), ids.end(), st.mesh.m_elementids.begin());
    st.mesh.m_materials = std::move(materials);
    st.mesh.m_elemtypes = std::move(types);
    return true;
  }
  if (!allocate_array(st.mesh.m_materials, sel.nkept, "m_materials") ||
      !allocate_array(st.mesh.m_elemtypes, sel.nkept, "m_elemtypes")) {
    return false;
  }
  for (size_t i = 0; i < types.size(); ++i) {
    const int32_t k = sel.kept[i];
    if (k < 0) continue;
    st.mesh.m_elementids[k] = ids[i];
    st.mesh.m_materials[k] = materials[i];
    st.mesh.m_elemtypes[k] = types[i];
  }
  return true;
}

// Makes room for the connections and notes where each kept cell's entries begin; it does not fill
// them. Kept cells of 8, 4 and 8 nodes get offsets 0, 8 and 12, with 20 entries in all.
bool place_kept_cells(ConversionState& st, const CellSelection& sel, const std::vector<int8_t>& types,
                      std::vector<int64_t>& entry_offset) {
  if (!allocate_array(st.mesh.m_connections, sel.kept_entries, "m_connections") ||
      !allocate_array(entry_offset, sel.nkept, "m_connections")) {
    return false;
  }
  int64_t at = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    const int32_t k = sel.kept[i];
    if (k < 0) continue;
    entry_offset[k] = at;
    at += kUcdNodeCount[types[i]];
  }
  return true;
}

void finish_mesh(ConversionState& st) {
  // The connections hold node positions, so no search by node id is needed, even if the ids turn
  // out unordered below; that is merely logged.
  st.run.m_nodesearch = 0;
  const int64_t j = ucd_first_unordered_id(st.mesh.m_ids);
  if (j >= 0) {
    filter_log(kLogFile, "     mids[%10lld]        : %d\n", static_cast<long long>(j), st.mesh.m_ids[j]);
    filter_log(kLogFile, "     Fparam.nodesearch : %d\n", 1);
  }
  ucd_bounding_box(st.mesh.m_coords, st.mesh.m_nnodes, st.mesh.m_min, st.mesh.m_max);
  filter_log(kLogFile, "|||| max -> %8.2f, %8.2f, %8.2f\n", st.mesh.m_max[0], st.mesh.m_max[1], st.mesh.m_max[2]);
  filter_log(kLogFile, "|||| min -> %8.2f, %8.2f, %8.2f\n", st.mesh.m_min[0], st.mesh.m_min[1], st.mesh.m_min[2]);

  std::array<int64_t, kUcdTypeCount> counts{};
  for (const int8_t t : st.mesh.m_elemtypes) ++counts[static_cast<size_t>(t)];
  // Needs at least one cell, which select_cells ensures by refusing a selection with none.
  st.mesh.m_element_type = st.mesh.m_elemtypes[0];
  st.mesh.m_elemcoms = element_node_count(st, st.mesh.m_element_type);
  st.mesh.m_mixed_types = false;
  for (int t = 0; t < kUcdTypeCount; ++t) {
    // Added to what m_types already holds, not assigned.
    st.run.m_types[t] += static_cast<int32_t>(counts[t]);
    // One cell of a type other than the first cell's is enough: types 7, 7, 4 give m_element_type
    // 7 and mixed.
    if (counts[t] != 0 && t != st.mesh.m_element_type) st.mesh.m_mixed_types = true;
  }
  st.mesh.m_connectsize = static_cast<int32_t>(st.mesh.m_connections.size());
  ucd_log_element_counts(st);
}
