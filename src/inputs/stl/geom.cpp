// Mesh of an STL surface.
//
// Leaves in the state: the triangle mesh of the facets given (m_nnodes,
// m_nelements, m_connectsize, m_element_type 2, m_elemcoms 3, m_nkinds 1,
// m_ids, m_connections, m_elementids, m_elemtypes, m_materials allocated,
// m_types[2], m_min, m_max, nodesearch cleared); m_coords stays as the
// reader left it.
#include "inputs/stl/geom.h"

#include "log/message.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"
#include "inputs/ucd/bin_file.h"

namespace {

constexpr int8_t kTriangle = 2;

}  // namespace

int setup_stl_geom(ConversionState& st, int32_t facets) {
  st.mesh.m_nelements = facets;
  st.mesh.m_nnodes = st.mesh.m_connectsize = 3 * facets;
  st.mesh.m_element_type = kTriangle;
  st.mesh.m_elemcoms = 3;
  st.components.m_nkinds = 1;
  filter_log(kLogFile, "Try to allocate %i (m_ids).\n", st.mesh.m_nnodes);
  if (!allocate_array(st.mesh.m_ids, st.mesh.m_nnodes, "m_ids")) {
    filter_log(kErrorFile, "can not allocate memory for m_ids in function setup_stl_geom .\n");
    return 255;
  }
  ucd_bounding_box(st.mesh.m_coords, st.mesh.m_nnodes, st.mesh.m_min, st.mesh.m_max);
  parallel_for(st.mesh.m_nnodes, [&](int64_t i) { st.mesh.m_ids[i] = static_cast<int32_t>(i + 1); });

  if (!allocate_array(st.mesh.m_elementids, facets, "m_elementids") ||
      !allocate_array(st.mesh.m_materials, facets, "m_materials") ||
      !allocate_array(st.mesh.m_elemtypes, facets, "m_elemtypes")) {
    return 255;
  }
  if (!allocate_array(st.mesh.m_connections, st.mesh.m_connectsize, "m_connections")) {
    filter_log(kErrorFile, "Can not allocate memory for m_connections in function setup_stl_geom.\n");
    return 255;
  }
  parallel_for(facets, [&](int64_t f) {
    st.mesh.m_elementids[f] = static_cast<int32_t>(f);
    st.mesh.m_elemtypes[f] = kTriangle;
    for (int v = 0; v < 3; ++v) st.mesh.m_connections[3 * f + v] = static_cast<int32_t>(3 * f + v + 1);
  });
  st.run.m_types[kTriangle] = facets;

  filter_log(kLogFile, "NUMBER OF FACETS: %i\n", facets);
  st.run.m_nodesearch = 0;
  filter_log(kLogFile, "|||| max -> %8.2f, %8.2f, %8.2f\n", st.mesh.m_max[0], st.mesh.m_max[1], st.mesh.m_max[2]);
  filter_log(kLogFile, "|||| min -> %8.2f, %8.2f, %8.2f\n", st.mesh.m_min[0], st.mesh.m_min[1], st.mesh.m_min[2]);
  ucd_log_element_counts(st);
  return 0;
}
