/*
 * Checks the per-element tables of a mixed mesh before they are indexed, building the connection
 * offsets on first use and reusing them afterwards.
 */
#include "subvolume/partition_support.h"

#include "log/message.h"

bool mixed_element_tables_ready(ConversionState& st, const char* who) {
  const auto n = static_cast<size_t>(st.mesh.m_nelements > 0 ? st.mesh.m_nelements : 0);
  if (st.mesh.m_elemtypes.size() < n) {
    filter_log(kErrorFile, "%s: element types of %d elements missing.\n", who, st.mesh.m_nelements);
    return false;
  }
  if (st.mesh.m_elem_conn_offset.size() >= n) return true;
  bool consistent = false;
  try {
    consistent = build_elem_conn_offset(st);
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(m_elem_conn_offset).\n");
    return false;
  }
  if (!consistent) {
    // A rejected table must not stay, since the size test above would accept it on the next call.
    st.mesh.m_elem_conn_offset.clear();
    filter_log(kErrorFile, "%s: the element types do not match the %d connection entries.\n", who,
               st.mesh.m_connectsize);
  }
  return consistent;
}
