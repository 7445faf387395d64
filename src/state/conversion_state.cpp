/*
 * Starts and ends passes by replacing the five pass groups while st.run stays, finds where each
 * element's connections begin, and grows the per-step range tables.
 */
#include "state/conversion_state.h"

#include "core/fresh_array.h"

namespace {

// Fresh pass groups give the memory of the old ones back.
void start_pass_groups(ConversionState& st) {
  st.mesh = MeshModel{};
  st.components = ComponentModel{};
  st.step = StepValues{};
  st.ranges = StepRanges{};
  st.partition = Partition{};
}

}  // namespace

void state_reset(ConversionState& st) { start_pass_groups(st); }

int state_release(ConversionState& st) {
  start_pass_groups(st);
  return 0;
}

bool build_elem_conn_offset(ConversionState& st) {
  const size_t n = static_cast<size_t>(st.mesh.m_nelements > 0 ? st.mesh.m_nelements : 0);
  if (st.mesh.m_elemtypes.size() < n) return false;
  st.mesh.m_elem_conn_offset.assign(n, 0);
  int64_t offset = 0;
  for (size_t e = 0; e < n; ++e) {
    st.mesh.m_elem_conn_offset[e] = static_cast<int32_t>(offset);
    offset += element_node_count(st, st.mesh.m_elemtypes[e]);
    // Checked before the next offset is stored, so the cast to int32_t can not overflow. UCD types
    // 2 and 7 (3 and 8 nodes) get offsets 0 and 3 and need m_connectsize 11.
    if (offset > st.mesh.m_connectsize) return false;
  }
  return offset == st.mesh.m_connectsize;
}

bool grow_step_tables(ConversionState& st, int64_t step_index) {
  // One slot per step and kind: step index 2 with 4 kinds asks for 12.
  const int64_t slots = (step_index + 1) * st.components.m_nkinds;
  return grow_array(st.ranges.m_value_max, slots, "m_value_min") && grow_array(st.ranges.m_value_min, slots, "m_value_min") &&
         grow_array(st.ranges.mt_nulldata, slots, "mt_nulldata") && grow_array(st.ranges.mt_nullflag, slots, "mt_nullflag");
}
