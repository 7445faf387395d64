// Mesh reader of UCD binary files.
//
// Leaves in the state: m_headfoot, m_title, m_step_no, m_step_time, the nodes
// (m_nnodes, m_desctype, m_ids, m_coords, m_min, m_max), the elements
// (m_nelements, m_elementids, m_materials, m_elemtypes, m_element_type and
// m_elemcoms of the first element, m_types incremented per type,
// m_connectsize, m_connections holding node ids as stored), the component
// counts and kinds of both sections, m_datatype of the last section with
// components, the component tables (m_pname, m_punit, m_veclen, m_nullflag,
// m_nulldata), m_filesize and m_mixed_types; nodesearch set (only ever to 1)
// when the ids are out of order. The values are skipped: the step reader
// reads them.
#include "inputs/ucd/bin_geom.h"

#include <array>
#include <limits>

#include "log/message.h"
#include "inputs/ucd/bin_file.h"

namespace {

// Stores the message in the reader and then lets ucd_report write it, so a check failing here and
// a read failing inside the reader reach the error file by the same route and both yield 255.
int fail(BinaryReader& in, const std::string& what) {
  in.fail(what);
  return ucd_report(in);
}

int read_head(ConversionState& st, BinaryReader& in) {
  int32_t first_word = 0;
  // Framing has to be settled before the first record is read, because the record reads depend on
  // it. The detection rewinds, so the header records start again at the first byte.
  if (!ucd_detect_framing(in, first_word)) return ucd_report(in);
  filter_log(kLogFile, "|||| headder           : %10d\n", first_word);
  st.mesh.m_headfoot = in.framed() ? 1 : 0;
  filter_log(kLogFile, "|||| filename          : %s\n", in.path().c_str());
  filter_log(kLogFile, "|||| m_headfoot        : %10d\n", st.mesh.m_headfoot);

  if (!ucd_read_header_records(in, st, "||||")) return ucd_report(in);
  return 0;
}

int read_nodes(ConversionState& st, BinaryReader& in) {
  // The desctype is read along with the count because the size check below needs both: it decides
  // the layout, and so the bytes, of the node records.
  if (!in.read_record_i32(st.mesh.m_nnodes) || !in.read_record_i32(st.mesh.m_desctype)) return ucd_report(in);
  filter_log(kLogFile, "|||| m_nnodes          : %10d\n", st.mesh.m_nnodes);
  filter_log(kLogFile, "|||| m_desctype        : %10d\n", st.mesh.m_desctype);
  const int32_t n = st.mesh.m_nnodes;
  if (n < 0) return fail(in, "nnodes is " + std::to_string(n) + ".");
  // Refusing 0 also meets the condition nnodes > 0 that ucd_bounding_box sets for the call below.
  if (n == 0) return fail(in, "nnodes is 0: a mesh without nodes has no domain.");
  // Compared with the bytes left before memory is taken, so a corrupt count in a short file ends
  // in a message and not in a huge allocation.
  if (ucd_node_records_size(in, st.mesh.m_desctype, n) > in.remaining()) {
    return fail(in, "file ends early (the records of " + std::to_string(n) + " nodes need " +
                        std::to_string(ucd_node_records_size(in, st.mesh.m_desctype, n)) + " bytes, " +
                        std::to_string(in.remaining()) + " left)");
  }
  // The product is formed in 64 bits: 800,000,000 nodes need 2,400,000,000 coordinates, above the
  // int32 limit of 2,147,483,647. Both arrays need their full size before ucd_read_nodes, which
  // gets bare pointers and fills n ids and 3 * n coordinates.
  if (!allocate_array(st.mesh.m_coords, int64_t{3} * n, "coords") || !allocate_array(st.mesh.m_ids, n, "ids")) return 255;
  if (!ucd_read_nodes(in, st.mesh.m_desctype, n, st.mesh.m_ids.data(), st.mesh.m_coords.data())) return ucd_report(in);

  // Ids 1, 2, 4 give j = 2, since the third id is not 3, and the log shows 4 for mids[2]. Ids 1,
  // 2, 3 give -1 and leave the flag as it was.
  const int64_t j = ucd_first_unordered_id(st.mesh.m_ids);
  if (j >= 0) {
    st.run.m_nodesearch = 1;
    filter_log(kLogFile, "     mids[%10lld]        : %d\n", static_cast<long long>(j), st.mesh.m_ids[j]);
    filter_log(kLogFile, "     Fparam.nodesearch : %d\n", st.run.m_nodesearch);
  }
  ucd_bounding_box(st.mesh.m_coords, n, st.mesh.m_min, st.mesh.m_max);
  filter_log(kLogFile, "|||| max -> %8.2f, %8.2f, %8.2f\n", st.mesh.m_max[0], st.mesh.m_max[1], st.mesh.m_max[2]);
  filter_log(kLogFile, "|||| min -> %8.2f, %8.2f, %8.2f\n", st.mesh.m_min[0], st.mesh.m_min[1], st.mesh.m_min[2]);
  return 0;
}

// Writes to the error file directly, without going through the reader's error(), so callers return
// its 255 as it is and must not call ucd_report as well.
int report_unknown_type(const BinaryReader& in, int type) {
  filter_log(kErrorFile, "%s: Unkown element type : %d\n", in.path().c_str(), type);
  return 255;
}

// Position of the first element whose type is not accepted, or e.
int64_t first_unaccepted_type(const std::vector<int8_t>& types) {
  const auto e = static_cast<int64_t>(types.size());
  // Starting at e makes "none found" come out as the element count. Under the min reduction each
  // thread keeps the lowest position of its own range and the smallest one wins, so the result
  // equals that of a serial walk.
  int64_t first = e;
#pragma omp parallel for schedule(static) reduction(min : first) if (e >= kParallelMinItems)
  for (int64_t i = 0; i < e; ++i) {
    if (!ucd_type_accepted(types[i]) && i < first) first = i;
  }
  return first;
}

// Elements of every type among the first `end` elements (all accepted).
std::array<int64_t, kUcdTypeCount> count_types(const std::vector<int8_t>& types, int64_t end) {
  std::array<int64_t, kUcdTypeCount> total{};
#pragma omp parallel if (end >= kParallelMinItems)
  {
    std::array<int64_t, kUcdTypeCount> local{};
#pragma omp for schedule(static) nowait
    // The type is used as an array index, so elements from `end` on must stay out: an unaccepted
    // value could lie outside the table. No wait is needed after the loop, because each thread
    // goes on with its own counts only.
    for (int64_t i = 0; i < end; ++i) ++local[static_cast<size_t>(types[i])];
    // Several threads may add to the same type at once, hence the atomic update. The end of the
    // parallel region waits for them all, so total is complete when it is returned.
    for (size_t t = 0; t < local.size(); ++t) {
#pragma omp atomic
      total[t] += local[t];
    }
  }
  return total;
}

// The first element fixes the type of the pass; every element is counted.
// An unaccepted type stops the count at its element, as a walk would.
int count_element_types(ConversionState& st, BinaryReader& in) {
  // Element 0 must exist here; read_elements refuses a count of 0 before it calls this.
  const int first = st.mesh.m_elemtypes[0];
  if (!ucd_type_accepted(first)) return report_unknown_type(in, first);
  st.mesh.m_element_type = static_cast<int8_t>(first);
  st.mesh.m_elemcoms = element_node_count(st, st.mesh.m_element_type);
  filter_log(kLogFile, "|||| element_type      : %10d\n", first);
  filter_log(kLogFile, "|||| m_element_type    : %10d\n", st.mesh.m_element_type);
  filter_log(kLogFile, "|||| m_elemcoms        : %10d\n", st.mesh.m_elemcoms);

  st.mesh.m_mixed_types = false;
  // Stays 0 on both error exits further down; the sum is stored only once it is known to fit.
  st.mesh.m_connectsize = 0;
  // With six elements and the refused type at position 4, bad is 4: elements 0 to 3 are counted
  // and the pass then stops. With no refused type bad is 6, the size, and all are counted.
  const int64_t bad = first_unaccepted_type(st.mesh.m_elemtypes);
  const bool stopped = bad < static_cast<int64_t>(st.mesh.m_elemtypes.size());
  const auto counts = count_types(st.mesh.m_elemtypes, bad);
  int64_t entries = 0;
  for (int t = 0; t < kUcdTypeCount; ++t) {
    if (counts[t] != 0 && t != first) st.mesh.m_mixed_types = true;
    // Added to what m_types already holds, and done before the stop is reported, so a failing pass
    // still leaves the counts of the elements ahead of the refused one.
    st.run.m_types[t] += static_cast<int32_t>(counts[t]);
    // Ten elements of a 4-node type and five of an 8-node type give 10 * 4 + 5 * 8 = 80 entries.
    // The sum is kept in 64 bits so that the limit check below sees the true value.
    entries += counts[t] * element_node_count(st, static_cast<int8_t>(t));
  }
  if (stopped) {
    st.mesh.m_mixed_types = true;  // the refused type differs from the first
    return report_unknown_type(in, st.mesh.m_elemtypes[bad]);
  }
  if (entries > std::numeric_limits<int32_t>::max()) {
    return fail(in, "the elements have " + std::to_string(entries) + " connection entries, more than an int32 count.");
  }
  st.mesh.m_connectsize = static_cast<int32_t>(entries);

  ucd_log_element_counts(st);
  return 0;
}

int read_elements(ConversionState& st, BinaryReader& in) {
  if (!in.read_record_i32(st.mesh.m_nelements)) return ucd_report(in);
  filter_log(kLogFile, "|||| m_nelements       : %10d\n", st.mesh.m_nelements);
  const int32_t e = st.mesh.m_nelements;
  if (e < 0) return fail(in, "nelements is " + std::to_string(e) + ".");
  if (e == 0) return fail(in, "nelements is 0: the mesh has no elements.");
  // ids, materials and types, and at least the framing of the connections
  const int64_t need = 2 * in.records_size(1, int64_t{4} * e) + in.records_size(1, e) + in.records_size(1, 0);
  // For e = 1000 the payload is 4000 + 4000 + 1000 = 9000 bytes, plus whatever the framing adds.
  // The length of the connections depends on the types, which are not read yet, so it gets a check
  // of its own later.
  if (need > in.remaining()) {
    return fail(in, "file ends early (the records of " + std::to_string(e) + " elements need " +
                        std::to_string(need) + " bytes, " + std::to_string(in.remaining()) + " left)");
  }
  if (!allocate_array(st.mesh.m_elementids, e, "elementids") || !allocate_array(st.mesh.m_materials, e, "materials")) return 255;
  if (!in.read_record_i32s(st.mesh.m_elementids.data(), st.mesh.m_elementids.size())) return ucd_report(in);
  filter_log(kLogFile, "|||| element id read         \n");
  if (!in.read_record_i32s(st.mesh.m_materials.data(), st.mesh.m_materials.size())) return ucd_report(in);
  filter_log(kLogFile, "|||| element material read   \n");
  if (!allocate_array(st.mesh.m_elemtypes, e, "elemtypes")) return 255;
  if (!in.read_record_bytes(st.mesh.m_elemtypes.data(), st.mesh.m_elemtypes.size())) return ucd_report(in);

  // Has to come between the types and the connections: it derives m_connectsize, which gives the
  // length of the next record.
  if (const int rc = count_element_types(st, in); rc != 0) return rc;

  if (in.records_size(1, int64_t{4} * st.mesh.m_connectsize) > in.remaining()) {
    return fail(in, "file ends early (" + std::to_string(st.mesh.m_connectsize) + " connection entries need " +
                        std::to_string(in.records_size(1, int64_t{4} * st.mesh.m_connectsize)) + " bytes, " +
                        std::to_string(in.remaining()) + " left)");
  }
  if (!allocate_array(st.mesh.m_connections, st.mesh.m_connectsize, "connections")) return 255;
  if (!in.read_record_i32s(st.mesh.m_connections.data(), st.mesh.m_connections.size())) return ucd_report(in);
  return 0;
}

void log_dense_header(const UcdSectionHeader& h) {
  for (size_t i = 0; i < h.components.size(); ++i) {
    const UcdComponentHeader& c = h.components[i];
    filter_log(kLogFile, "||||  i  : %2d\n", static_cast<int>(i));
    filter_log(kLogFile, "||||  component_name    : %s\n", ucd_field_text(c.name).c_str());
    filter_log(kLogFile, "||||  unit              : %s\n", ucd_field_text(c.unit).c_str());
    filter_log(kLogFile, "||||  veclen            : %10d\n", c.veclen);
    filter_log(kLogFile, "||||  null_flag         : %10d\n", c.null_flag);
    filter_log(kLogFile, "||||  null_data         : %10.5f\n", c.null_data);
  }
}

// Record 14 or 18 and what follows it: headers kept, data skipped.
int read_section(ConversionState& st, BinaryReader& in, const char* section, const char* temp_name,
                 const char* count_label, int32_t nitems, UcdSectionHeader& h) {
  if (!ucd_read_component_count(in, section, h.ncomponents)) return ucd_report(in);
  filter_log(kLogFile, "|||| %s : %10d\n", count_label, h.ncomponents);
  // An empty section ends with its count. The header keeps datatype 0 and nkinds 0, and m_datatype
  // is not touched, so an empty element section leaves the node section's value in place.
  if (h.ncomponents == 0) return 0;
  if (!ucd_read_datatype(in, section, h.datatype)) return ucd_report(in);
  st.mesh.m_datatype = h.datatype;
  filter_log(kLogFile, "||||  m_datatype        : %10d\n", st.mesh.m_datatype);
  try {
    // The header vector grows by a count from the file and reports lack of memory by an exception,
    // which is turned into the usual 255 here. temp_name serves only as the label in that message.
    if (!ucd_read_component_headers(in, section, h)) return ucd_report(in);
  } catch (const std::bad_alloc&) {
    report_allocation_failure(temp_name);
    return 255;
  }
  if (h.datatype == 1) log_dense_header(h);
  // Needs the headers just read to know the extent of the block, and must run even though the
  // values are unused here: the element section's count follows the node section's data.
  if (!ucd_skip_section_data(in, h, nitems)) return ucd_report(in);
  return 0;
}

int build_component_tables(ConversionState& st, const UcdSectionHeader& node, const UcdSectionHeader& elem) {
  if (st.components.m_ncomponents == 0) return 0;
  // Names, units and veclens have one entry per component, null flags and null data one per kind.
  if (!allocate_array(st.components.m_pname, st.components.m_ncomponents, "m_pname") ||
      !allocate_array(st.components.m_punit, st.components.m_ncomponents, "m_punit") ||
      !allocate_array(st.components.m_veclen, st.components.m_ncomponents, "m_veclen") ||
      !allocate_array(st.components.m_nullflag, st.components.m_nkinds, "m_nullflag") ||
      !allocate_array(st.components.m_nulldata, st.components.m_nkinds, "m_nulldata")) {
    return 255;
  }
  // Node components come first in the tables. With two node components of veclen 1 and 3, they
  // take entries 0 and 1 and kinds 0 to 3; the first element component is then entry 2 and its
  // kinds start at 4.
  ucd_store_components(st, node, 0, 0);
  ucd_store_components(st, elem, st.components.m_nnodecomponents, st.components.m_nnodekinds);
  return 0;
}

int read_components(ConversionState& st, BinaryReader& in) {
  UcdSectionHeader node, elem;
  if (const int rc = read_section(st, in, "node", "mn_name", "m_nnodecomponents", st.mesh.m_nnodes, node); rc != 0) {
    return rc;
  }
  st.components.m_nnodecomponents = node.ncomponents;
  st.components.m_nnodekinds = node.nkinds;
  filter_log(kLogFile, "|||| m_nnodekinds      : %10d\n", st.components.m_nnodekinds);
  if (const int rc = read_section(st, in, "element", "me_name", "m_nelemcomponents", st.mesh.m_nelements, elem);
      rc != 0) {
    return rc;
  }
  st.components.m_nelemcomponents = elem.ncomponents;
  st.components.m_nelemkinds = elem.nkinds;
  // These totals must be set before build_component_tables, which sizes the tables by them.
  st.components.m_ncomponents = st.components.m_nnodecomponents + st.components.m_nelemcomponents;
  st.components.m_nkinds = st.components.m_nnodekinds + st.components.m_nelemkinds;
  filter_log(kLogFile, "|||| m_nelemkinds      : %10d\n", st.components.m_nelemkinds);
  filter_log(kLogFile, "|||| m_ncomponents     : %10d\n", st.components.m_ncomponents);
  filter_log(kLogFile, "|||| m_nkinds          : %10d\n", st.components.m_nkinds);
  return build_component_tables(st, node, elem);
}

}  // namespace

int read_ucdbin_geom(ConversionState& st, const FilterParam& param, const std::string& path) {
  BinaryReader in;
  if (!in.open(path)) return ucd_report_open_failure(in, "can not open %s .\n");
  in.set_chunk_items(ucd_chunk_items(param));
  // The four steps share one reader and take up the file where the step before stopped, so their
  // order is the order of the records. After a failure the rest are skipped, and the state keeps
  // what had been filled by then.
  int rc = read_head(st, in);
  if (rc == 0) rc = read_nodes(st, in);
  if (rc == 0) rc = read_elements(st, in);
  if (rc == 0) rc = read_components(st, in);
  if (rc != 0) return rc;
  // Set only after all steps succeeded.
  st.mesh.m_filesize = in.size();
  filter_log(kLogFile, "|||| m_filesize        : %10lld\n", static_cast<long long>(st.mesh.m_filesize));
  return 0;
}
