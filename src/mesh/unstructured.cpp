// Meshes of explicit elements: the connections numbered, every element
// given to the leaf of its first node, the octree's own boxes in the index.
#include <algorithm>

#include "log/message.h"
#include "mesh/kind.h"
#include "subvolume/distribution.h"
#include "unstructured/node_search.h"

namespace {

bool fail(const char* message) {
  filter_log(kErrorFile, "%s", message);
  return false;
}

class ElementMesh : public MeshKind {
 public:
  bool take(ConversionState& st, const MeshSource& source) const override {
    // coordinates_finite has already logged the offending node, so the source's own error line
    // follows it as the closing message.
    return coordinates_finite(st, source) || fail(source.geometry_error);
  }

  // Ids are renumbered, or checked when they already are positions.
  bool number_nodes(ConversionState& st, const MeshSource& source, bool first_pass) const override {
    // Clearing the flag after a successful connect_sort sends later calls on this state to the
    // range check: ids that have become positions must not be translated a second time.
    if (first_pass && st.run.m_nodesearch) {
      if (connect_sort(st, source.path) != 0) return fail("connect_osrt error.\n");
      st.run.m_nodesearch = 0;
      return true;
    }
    return check_connection_range(st, source.path) == 0 || fail("check_connection_range error.\n");
  }

  bool set_up(ConversionState&, const FilterParam&, const MeshSource&) const override { return true; }

  bool distribute(ConversionState& st) const override {
    return distribution_unstructure(st, st.run.m_n_layer) == 0 || fail("distribution_unstructure error.\n");
  }

  bool settle_domain(ConversionState&, const MeshSource&) const override { return true; }

  // The slices start with one entry per mesh node, where a structured grid starts with none.
  int32_t first_slice_length(const ConversionState& st) const override { return st.mesh.m_nnodes; }

  void give_back(ConversionState&) const override {}

  bool index_subvolumes(ConversionState&, const int32_t*) const override { return true; }

  // Ids are used only when there is one for each node that has coordinates; otherwise the position
  // drops out of the message. coordinates_finite passes a 0-based n below this same nnodes, which
  // keeps the lookup inside m_ids.
  std::string node_position(const ConversionState& st, int64_t n) const override {
    const int64_t nnodes = std::min<int64_t>(st.mesh.m_nnodes, static_cast<int64_t>(st.mesh.m_coords.size() / 3));
    if (static_cast<int64_t>(st.mesh.m_ids.size()) < nnodes) return {};
    return " (id " + std::to_string(st.mesh.m_ids[static_cast<size_t>(n)]) + ")";
  }
};

}  // namespace

const MeshKind& element_mesh() {
  static const ElementMesh kind;
  return kind;
}
