/*
 * Scans the node coordinates of a mesh in parallel for the first NaN or infinity, then logs that
 * node with its block and axis so that a user can find it in the geometry source.
 */
#include "mesh/kind.h"

#include <algorithm>
#include <cmath>

#include "core/parallel_policy.h"
#include "log/message.h"

bool MeshKind::coordinates_finite(const ConversionState& st, const MeshSource& source) const {
  const float* xyz = st.mesh.m_coords.data();
  // The smaller of the two counts bounds the scan, so a coordinate array shorter than 3 * m_nnodes
  // is not read past its end.
  const int64_t nnodes = std::min<int64_t>(st.mesh.m_nnodes, static_cast<int64_t>(st.mesh.m_coords.size() / 3));
  const int64_t bad = parallel_first_of(nnodes, [xyz](int64_t n) {
    return !std::isfinite(xyz[3 * n]) || !std::isfinite(xyz[3 * n + 1]) || !std::isfinite(xyz[3 * n + 2]);
  });
  if (bad == nnodes) return true;
  const int axis = !std::isfinite(xyz[3 * bad]) ? 0 : !std::isfinite(xyz[3 * bad + 1]) ? 1 : 2;
  const std::string block = source.blocks ? "block " + std::to_string(st.run.m_block_no + 1) + ", " : "";
  filter_log(kErrorFile, "%s: %snode %lld%s has the non-finite coordinate %c = %g.\n", source.path.c_str(),
             block.c_str(), static_cast<long long>(bad + 1), node_position(st, bad).c_str(), "xyz"[axis],
             double(xyz[3 * bad + axis]));
  return false;
}
