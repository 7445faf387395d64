#include "state/conversion_state.h"

#include "core/fresh_array.h"

namespace {

// Every array of the state except m_volume_node_offset, which outlives a pass.
template <typename Fn>
void for_each_pass_array(ConversionState& st, Fn&& fn) {
  fn(st.m_coords); fn(st.m_ids); fn(st.m_connections); fn(st.m_elemtypes);
  fn(st.m_elementids); fn(st.m_materials); fn(st.m_cell_origin);
  fn(st.m_pname); fn(st.m_punit); fn(st.m_veclen); fn(st.m_nullflag); fn(st.m_nulldata);
  fn(st.m_values); fn(st.m_value_min); fn(st.m_value_max); fn(st.mt_nulldata);
  fn(st.mt_nullflag); fn(st.m_elem_in_node_count); fn(st.m_elem_in_node_offset);
  fn(st.m_elem_in_node); fn(st.m_elem_bands); fn(st.m_value_files); fn(st.m_coord_files);
  fn(st.m_tree); fn(st.m_node_octree); fn(st.m_octree); fn(st.m_subvolume_elem_lists);
  fn(st.m_elems_per_subvolume); fn(st.m_nodes_per_subvolume); fn(st.m_conns_per_subvolume);
  fn(st.m_subvolume_nodes); fn(st.m_subvolume_trans); fn(st.m_subvolume_elems);
  fn(st.m_nodes_trans); fn(st.m_nodeflag); fn(st.m_vol_first); fn(st.m_vol_last);
  fn(st.m_subvolume_coord); fn(st.m_subvolume_connect); fn(st.m_subvolume_values);
  fn(st.m_elem_conn_offset);
}

}  // namespace

void state_reset(ConversionState& st) {
  st.m_nnodes = 0;
  st.m_nelements = 0;
  st.m_elemcoms = 0;
  st.m_nnodecomponents = 0;
  st.m_nnodekinds = 0;
  st.m_nelemcomponents = 0;
  st.m_nelemkinds = 0;
  st.m_ncomponents = 0;
  st.m_nkinds = 0;
  st.m_desctype = 0;
  st.m_datatype = 0;
  st.m_headfoot = 0;
  st.m_filesize = 0;
  st.m_step_no = 0;
  st.m_step_time = 0.0f;
  st.m_ntree_nodes = 0;
  st.m_nfacets = 0;
  for_each_pass_array(st, [](auto& v) { free_array(v); });
}

int state_release(ConversionState& st) {
  // Data files that field input kept open are closed with their arrays.
  for_each_pass_array(st, [](auto& v) { free_array(v); });
  return 0;
}

bool build_elem_conn_offset(ConversionState& st) {
  const size_t n = static_cast<size_t>(st.m_nelements > 0 ? st.m_nelements : 0);
  if (st.m_elemtypes.size() < n) return false;
  st.m_elem_conn_offset.assign(n, 0);
  int64_t offset = 0;
  for (size_t e = 0; e < n; ++e) {
    st.m_elem_conn_offset[e] = static_cast<int32_t>(offset);
    offset += element_node_count(st, st.m_elemtypes[e]);
    if (offset > st.m_connectsize) return false;
  }
  return offset == st.m_connectsize;
}

bool grow_step_tables(ConversionState& st, int64_t step_index) {
  const int64_t slots = (step_index + 1) * st.m_nkinds;
  return grow_array(st.m_value_max, slots, "m_value_min") && grow_array(st.m_value_min, slots, "m_value_min") &&
         grow_array(st.mt_nulldata, slots, "mt_nulldata") && grow_array(st.mt_nullflag, slots, "mt_nullflag");
}
