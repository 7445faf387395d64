// Step reader of UCD binary files.
//
// Leaves in the state: m_values of the step (node kinds, and element kinds
// averaged onto the nodes: a step file holds the mesh file's components),
// the step's slots of m_value_min, m_value_max, mt_nulldata and mt_nullflag,
// m_title, m_step_no, m_step_time, and the component tables as the step file
// describes them. When the file carries the mesh also m_ids, m_coords, m_min,
// m_max and possibly nodesearch 1. Connections and element arrays never change.
#include "inputs/ucd/bin_data.h"

#include <omp.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "log/message.h"
#include "inputs/ucd/values.h"
#include "inputs/ucd/bin_file.h"

namespace {

// One call: the file, its step, and where the step's ranges go.
struct StepRead {
  ConversionState& st;
  const FilterParam& param;
  BinaryReader& in;
  int step;
  int64_t slot;  // (step - start_step) * m_nkinds
};

int report(const StepRead& r) {
  filter_log(kErrorFile, "step %d: %s\n", r.step, r.in.error().c_str());
  return 255;
}

int fail(StepRead& r, const std::string& what) {
  r.in.fail(what);
  return report(r);
}

// What the caller must have set up; empty when all is in place.
std::string missing_setup(const ConversionState& st, const FilterParam& param, int step) {
  const int64_t n = st.mesh.m_nnodes, nk = st.components.m_nkinds;
  const int64_t s = int64_t{step} - param.start_step;
  const auto small = [](size_t have, int64_t need) { return static_cast<int64_t>(have) < need; };
  if (n <= 0) return "no mesh has been read";
  if (s < 0 || s >= st.run.m_nsteps) return "the step is outside start_step .. start_step + m_nsteps - 1";
  if (small(st.step.m_values.size(), n * nk)) return "m_values is not allocated for m_nnodes x m_nkinds values";
  const int64_t per_step = (s + 1) * nk;
  if (small(st.ranges.m_value_min.size(), per_step) || small(st.ranges.m_value_max.size(), per_step) ||
      small(st.ranges.mt_nulldata.size(), per_step) || small(st.ranges.mt_nullflag.size(), per_step)) {
    return "the per-step range and null tables are not allocated for m_nsteps x m_nkinds entries";
  }
  if (small(st.components.m_veclen.size(), st.components.m_ncomponents) || small(st.components.m_pname.size(), st.components.m_ncomponents) ||
      small(st.components.m_punit.size(), st.components.m_ncomponents) || small(st.components.m_nullflag.size(), nk) ||
      small(st.components.m_nulldata.size(), nk)) {
    return "the component tables of the mesh file are missing";
  }
  if (small(st.mesh.m_ids.size(), n) || small(st.mesh.m_coords.size(), 3 * n)) return "the node arrays are missing";
  if (st.components.m_nelemcomponents > 0 && !st.step.m_elem_bands.built() &&
      (small(st.step.m_elem_in_node_count.size(), n) || small(st.step.m_elem_in_node_offset.size(), n))) {
    return "the node-to-element lists have not been built";
  }
  return {};
}

// Bytes of records 6 to 13 with the current mesh in this file's framing.
int64_t mesh_size(const ConversionState& st, bool framed) {
  int64_t size = 8 + int64_t{16} * st.mesh.m_nnodes + int64_t{9} * st.mesh.m_nelements + 4 + int64_t{4} * st.mesh.m_connectsize;
  if (framed) size += 16 + (st.mesh.m_desctype == 1 ? int64_t{8} * st.mesh.m_nnodes : 32) + 40;
  return size;
}

int read_head(StepRead& r, bool& mesh_present) {
  ConversionState& st = r.st;
  int32_t first_word = 0;
  if (!ucd_detect_framing(r.in, first_word)) return report(r);
  filter_log(kLogFile, "|||+ header            : %10d\n", first_word);
  const int headfoot = r.in.framed() ? 1 : 0;
  const int64_t f_size = r.in.size();
  const int64_t geom_size = f_size == st.mesh.m_filesize ? 0 : mesh_size(st, r.in.framed());
  filter_log(kLogFile, "|||+ filename          : %s\n", r.in.path().c_str());
  filter_log(kLogFile, "|||+ m_headfoot        : %10d\n", st.mesh.m_headfoot);
  filter_log(kLogFile, "|||+ headfoot          : %10d\n", headfoot);
  filter_log(kLogFile, "|||+ f_size            : %10lld\n", static_cast<long long>(f_size));
  filter_log(kLogFile, "|||+ m_filesize        : %10lld\n", static_cast<long long>(st.mesh.m_filesize));
  filter_log(kLogFile, "|||+ geom_size         : %10lld\n", static_cast<long long>(geom_size));

  if (!ucd_read_header_records(r.in, st, "|||+")) return report(r);

  mesh_present = r.step == r.param.start_step || f_size == st.mesh.m_filesize || headfoot != st.mesh.m_headfoot;
  return 0;
}

// Records 6 to 13 of a step file that repeats the mesh: the nodes may have
// moved, the elements are those of the mesh file and are skipped.
int read_mesh_again(StepRead& r) {
  ConversionState& st = r.st;
  int32_t nnodes = 0, desc_type = 0, nelements = 0;
  if (!r.in.read_record_i32(nnodes) || !r.in.read_record_i32(desc_type)) return report(r);
  filter_log(kLogFile, "|||+ nnodes            : %10d\n", nnodes);
  filter_log(kLogFile, "|||+ desc_type         : %10d\n", desc_type);
  // The arrays are those of the mesh file; other counts or another node
  // layout would be read as garbage or past their ends.
  if (nnodes != st.mesh.m_nnodes) {
    return fail(r, "nnodes is " + std::to_string(nnodes) + ", the mesh has " + std::to_string(st.mesh.m_nnodes) + ".");
  }
  if (desc_type != st.mesh.m_desctype) {
    return fail(r, "desc_type is " + std::to_string(desc_type) + ", the mesh file's is " +
                       std::to_string(st.mesh.m_desctype) + ".");
  }
  if (!ucd_read_nodes(r.in, st.mesh.m_desctype, st.mesh.m_nnodes, st.mesh.m_ids.data(), st.mesh.m_coords.data())) return report(r);
  if (ucd_first_unordered_id(st.mesh.m_ids) >= 0) {
    st.run.m_nodesearch = 1;
    filter_log(kLogFile, "  Fparam.nodesearch : %d\n", st.run.m_nodesearch);
  }
  ucd_bounding_box(st.mesh.m_coords, st.mesh.m_nnodes, st.mesh.m_min, st.mesh.m_max);
  filter_log(kLogFile, "|||+  max -> %8.2f, %8.2f, %8.2f\n", st.mesh.m_max[0], st.mesh.m_max[1], st.mesh.m_max[2]);
  filter_log(kLogFile, "|||+  min -> %8.2f, %8.2f, %8.2f\n", st.mesh.m_min[0], st.mesh.m_min[1], st.mesh.m_min[2]);

  if (!r.in.read_record_i32(nelements)) return report(r);
  if (nelements != st.mesh.m_nelements) {
    return fail(r, "nelements is " + std::to_string(nelements) + ", the mesh has " +
                       std::to_string(st.mesh.m_nelements) + ".");
  }
  const int64_t element_records = int64_t{9} * st.mesh.m_nelements + int64_t{4} * st.mesh.m_connectsize + (r.in.framed() ? 32 : 0);
  if (!r.in.skip(element_records)) return report(r);
  return 0;
}

// Where a section of the step file belongs in the state, and the names of
// its counts in the log.
struct SectionPlace {
  const char* section;
  const char* items_label;  // in the log
  int32_t nitems;
  const char* kinds_label;
  int32_t nkinds;
  int32_t first_component;
  int32_t ncomponents;  // of the mesh file
};

// Count, datatype and headers of a section of the step file, which must
// describe the mesh file's components. h.ncomponents 0: the section is empty
// in the mesh file too.
int read_section_header(StepRead& r, const SectionPlace& place, UcdSectionHeader& h) {
  ConversionState& st = r.st;
  const char* section = place.section;
  if (!ucd_read_component_count(r.in, section, h.ncomponents)) return report(r);
  filter_log(kLogFile, "|||+ ncomponents       : %10d\n", h.ncomponents);
  filter_log(kLogFile, "|||+ %-18s: %10d\n", place.items_label, place.nitems);
  filter_log(kLogFile, "|||+ %-18s: %10d\n", place.kinds_label, place.nkinds);
  // A section the step leaves out (count 0) would leave its kinds of
  // m_values at the previous step's values: every count must be the mesh file's.
  const int32_t first_component = place.first_component, ncomponents = place.ncomponents;
  if (h.ncomponents != ncomponents) {
    return fail(r, std::string(section) + " component count is " + std::to_string(h.ncomponents) +
                       ", the mesh file has " + std::to_string(ncomponents) + ".");
  }
  if (h.ncomponents == 0) return 0;
  if (!ucd_read_datatype(r.in, section, h.datatype)) return report(r);
  filter_log(kLogFile, "|||+ datatype          : %10d\n", h.datatype);
  if (!ucd_read_component_headers(r.in, section, h)) return report(r);
  for (int32_t i = 0; i < h.ncomponents; ++i) {
    const int32_t expected = st.components.m_veclen[first_component + i];
    if (h.components[i].veclen != expected) {
      return fail(r, "veclen of " + std::string(section) + " component " + std::to_string(i + 1) + " is " +
                         std::to_string(h.components[i].veclen) + ", the mesh file has " + std::to_string(expected) + ".");
    }
  }
  return 0;
}

int read_node_section(StepRead& r) {
  ConversionState& st = r.st;
  UcdSectionHeader h;
  const SectionPlace place{"node", "m_nnodes", st.mesh.m_nnodes, "m_nnodekinds", st.components.m_nnodekinds, 0,
                           st.components.m_nnodecomponents};
  if (const int rc = read_section_header(r, place, h); rc != 0 || h.ncomponents == 0) return rc;
  ucd_store_components(st, h, 0, 0);
  if (h.datatype == 1) {
    for (const auto& c : h.components) {
      filter_log(kLogFile, "||||  component_name    : %s\n", ucd_field_text(c.name).c_str());
    }
  }
  const int32_t n = st.mesh.m_nnodes;
  UcdItemNumbering nodes{
      [n](int32_t p) { return p >= 1 && p <= n ? int64_t{p} - 1 : int64_t{-1}; },
      [n](int32_t p) { return "node number " + std::to_string(p) + " is outside 1.." + std::to_string(n); }};
  if (!ucd_read_section_data(r.in, h, n, st.step.m_values.data(), st.components.m_nkinds, 0, nodes)) return report(r);
  return 0;
}

// Element ids and positions of datatype 3 and 4 blocks. An id names the
// first element that carries it. In datatype 4 blocks a number that is no id
// is an element position (1-based); datatype 3 blocks list ids only.
UcdItemNumbering element_numbering(const ConversionState& st, int32_t datatype,
                                   const std::unordered_map<int32_t, int32_t>& first_of_id) {
  const int32_t e = st.mesh.m_nelements;
  const bool positions_allowed = datatype == 4;
  auto position = [&first_of_id, e, positions_allowed](int32_t id) -> int64_t {
    const auto it = first_of_id.find(id);
    if (it != first_of_id.end()) return it->second;
    if (positions_allowed && id >= 1 && id <= e) return int64_t{id} - 1;
    return -1;
  };
  auto why_bad = [e, positions_allowed](int32_t id) {
    std::string why = "element id " + std::to_string(id) + " matches no element";
    if (positions_allowed) why += " and is no element position 1.." + std::to_string(e);
    return why;
  };
  return {position, why_bad};
}

int build_id_index(StepRead& r, std::unordered_map<int32_t, int32_t>& first_of_id) {
  const auto& ids = r.st.mesh.m_elementids;
  try {
    first_of_id.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) first_of_id.try_emplace(ids[i], static_cast<int32_t>(i));
  } catch (const std::bad_alloc&) {
    report_allocation_failure("values");
    return 255;
  }
  return 0;
}

int read_element_section(StepRead& r) {
  ConversionState& st = r.st;
  UcdSectionHeader h;
  const SectionPlace place{"element", "m_nelements", st.mesh.m_nelements, "m_nelemkinds", st.components.m_nelemkinds,
                           st.components.m_nnodecomponents, st.components.m_nelemcomponents};
  if (const int rc = read_section_header(r, place, h); rc != 0 || h.ncomponents == 0) return rc;
  // Every value is written by the section read (sparse layouts start from the null data).
  ScratchArray<float> elem_values;
  try {
    size_scratch(elem_values, static_cast<size_t>(int64_t{st.mesh.m_nelements} * st.components.m_nelemkinds));
  } catch (const std::bad_alloc&) {
    report_allocation_failure("values");
    return 255;
  }
  ucd_store_components(st, h, st.components.m_nnodecomponents, st.components.m_nnodekinds);

  std::unordered_map<int32_t, int32_t> first_of_id;
  if (h.datatype == 3 || h.datatype == 4) {
    if (const int rc = build_id_index(r, first_of_id); rc != 0) return rc;
  }
  const UcdItemNumbering numbering = element_numbering(st, h.datatype, first_of_id);
  if (!ucd_read_section_data(r.in, h, st.mesh.m_nelements, elem_values.data(), st.components.m_nelemkinds, 0, numbering)) {
    return report(r);
  }
  if (const int32_t bad = average_onto_nodes(st, elem_values.data()); bad < st.mesh.m_nnodes) {
    return fail(r, "the element list of node " + std::to_string(bad) + " does not match the mesh.");
  }
  return 0;
}

}  // namespace

int read_ucdbin_data(ConversionState& st, const FilterParam& param, const std::string& path, int step) {
  if (const std::string missing = missing_setup(st, param, step); !missing.empty()) {
    filter_log(kErrorFile, "step %d: %s: %s.\n", step, path.c_str(), missing.c_str());
    return 255;
  }
  BinaryReader in;
  if (!in.open(path)) return ucd_report_open_failure(in, "can not open %s.\n");
  in.set_chunk_items(ucd_chunk_items(param));
  StepRead r{st, param, in, step, (int64_t{step} - param.start_step) * st.components.m_nkinds};

  bool mesh_present = false;
  int rc = read_head(r, mesh_present);
  if (rc == 0 && mesh_present) rc = read_mesh_again(r);
  if (rc == 0) rc = read_node_section(r);
  if (rc == 0) rc = read_element_section(r);
  if (rc != 0) return rc;
  record_ranges(st, r.slot);
  return 0;
}
