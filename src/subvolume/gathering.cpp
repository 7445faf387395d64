#include "subvolume/gathering.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <vector>

#include "filter_log.h"

namespace {

// A node set larger than this fraction of the mesh is put in order by one
// scan of the flags; smaller ones by sorting the freshly marked nodes.
constexpr int64_t kScanFraction = 32;
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();

enum class MeshKind { kMixedTypes, kStructured, kSingleType };

MeshKind mesh_kind(const FilterParam& param) {
  if (param.mult_element_type != 0) return MeshKind::kMixedTypes;
  if (param.struct_grid != 0 || param.input_format == kInputPlot3d) return MeshKind::kStructured;
  return MeshKind::kSingleType;
}

// Marks the nodes of one sub-volume in m_nodeflag and remembers every node
// marked for the first time, so that only those need ordering and clearing.
class NodeMarker {
 public:
  NodeMarker(std::vector<int8_t>& flags, int64_t nnodes, std::vector<int32_t>& fresh)
      : flags_(flags.data()), nnodes_(nnodes), fresh_(fresh) {
    fresh_.clear();
  }
  // False for a node outside the mesh.
  bool mark(int64_t node) {
    if (node < 0 || node >= nnodes_) return false;
    if (flags_[node] == 0) {
      flags_[node] = 1;
      fresh_.push_back(static_cast<int32_t>(node));
    }
    return true;
  }
  void unmark_all() {
    for (const int32_t node : fresh_) flags_[node] = 0;
    fresh_.clear();
  }
  int64_t count() const { return static_cast<int64_t>(fresh_.size()); }

 private:
  int8_t* flags_;
  int64_t nnodes_;
  std::vector<int32_t>& fresh_;
};

bool report_node(int64_t element, int64_t node_id, int32_t nnodes) {
  filter_log(kErrorFile, "count_in_subvolume: element %lld refers to node %lld outside 1..%d.\n",
             static_cast<long long>(element + 1), static_cast<long long>(node_id), nnodes);
  return false;
}

bool report_entries(int64_t element) {
  filter_log(kErrorFile, "count_in_subvolume: element %lld has no connection entries in the mesh.\n",
             static_cast<long long>(element + 1));
  return false;
}

bool element_in_mesh(const ConversionState& st, int64_t e) {
  return e >= 0 && e < st.m_nelements;
}

bool mark_connection_entries(const ConversionState& st, int64_t e, int64_t first, int64_t count,
                             NodeMarker& marker) {
  if (count <= 0 || first < 0 || first + count > static_cast<int64_t>(st.m_connections.size())) {
    return report_entries(e);
  }
  for (int64_t i = first; i < first + count; ++i) {
    const int64_t id = st.m_connections[static_cast<size_t>(i)];
    if (!marker.mark(id - 1)) return report_node(e, id, st.m_nnodes);
  }
  return true;
}

bool mark_mixed_types(const ConversionState& st, const std::vector<int32_t>& elems,
                      NodeMarker& marker, int64_t& nconn) {
  for (const int32_t e : elems) {
    if (!element_in_mesh(st, e)) return report_entries(e);
    const int64_t count = element_node_count(st, st.m_elemtypes[static_cast<size_t>(e)]);
    if (!mark_connection_entries(st, e, st.m_elem_conn_offset[static_cast<size_t>(e)], count,
                                 marker)) {
      return false;
    }
    nconn += count;
  }
  return true;
}

bool mark_single_type(const ConversionState& st, const std::vector<int32_t>& elems,
                      NodeMarker& marker, int64_t& nconn) {
  const int64_t count = st.m_elemcoms;
  for (const int32_t e : elems) {
    if (!element_in_mesh(st, e) || !mark_connection_entries(st, e, e * count, count, marker)) {
      return false;
    }
  }
  nconn = count * static_cast<int64_t>(elems.size());
  return true;
}

bool mark_cells(const ConversionState& st, const FilterParam& param,
                const std::vector<int32_t>& elems, NodeMarker& marker, int64_t& nconn) {
  const int64_t row = param.dim1;
  const int64_t plane = row * param.dim2;
  const int64_t corners[8] = {0, 1, row + 1, row, plane, plane + 1, plane + row + 1, plane + row};
  const int ncorners = param.ndim == 2 ? 4 : 8;
  for (const int32_t e : elems) {
    if (!element_in_mesh(st, e) || static_cast<size_t>(e) >= st.m_cell_origin.size()) {
      return report_entries(e);
    }
    const int64_t first = int64_t{st.m_cell_origin[static_cast<size_t>(e)]} - 1;
    for (int c = 0; c < ncorners; ++c) {
      if (!marker.mark(first + corners[c])) return report_node(e, first + corners[c] + 1, st.m_nnodes);
    }
  }
  nconn = ncorners * static_cast<int64_t>(elems.size());
  return true;
}

// Element types and entry offsets, which mixed-type gathering indexes by element.
bool mixed_type_tables_ready(ConversionState& st) {
  const auto n = static_cast<size_t>(st.m_nelements);
  if (st.m_elemtypes.size() >= n && st.m_elem_conn_offset.size() >= n) return true;
  bool built = false;
  try {
    built = st.m_elemtypes.size() >= n && build_elem_conn_offset(st);
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(m_elem_conn_offset).\n");
    return false;
  }
  if (!built) {
    st.m_elem_conn_offset.clear();
    filter_log(kErrorFile,
               "count_in_subvolume: the element types do not match the %d connection entries.\n",
               st.m_connectsize);
  }
  return built;
}

bool node_flags_ready(ConversionState& st) {
  if (st.m_nodeflag.size() >= static_cast<size_t>(st.m_nnodes)) return true;
  try {
    st.m_nodeflag.assign(static_cast<size_t>(st.m_nnodes), 0);
    return true;
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(m_nodes_trans & m_nodeflag).\n");
    return false;
  }
}

bool mark_subvolume(ConversionState& st, const FilterParam& param,
                    const std::vector<int32_t>& elems, NodeMarker& marker, int64_t& nconn) {
  switch (mesh_kind(param)) {
    case MeshKind::kMixedTypes:
      return mark_mixed_types(st, elems, marker, nconn);
    case MeshKind::kStructured:
      return mark_cells(st, param, elems, marker, nconn);
    case MeshKind::kSingleType:
      break;
  }
  return mark_single_type(st, elems, marker, nconn);
}

// Writes the marked nodes ascending into the slice at node_offset, with
// local numbers from 1, and clears their flags.
void write_node_slice(ConversionState& st, std::vector<int32_t>& fresh, int64_t node_offset) {
  int32_t* nodes = st.m_subvolume_nodes.data() + node_offset;
  int32_t* trans = st.m_subvolume_trans.data() + node_offset;
  const int64_t nnode = static_cast<int64_t>(fresh.size());
  if (nnode * kScanFraction > st.m_nnodes) {
    int8_t* flags = st.m_nodeflag.data();
    int64_t i = 0;
    for (int64_t g = 0; g < st.m_nnodes && i < nnode; ++g) {
      if (flags[g] == 0) continue;
      flags[g] = 0;
      nodes[i] = static_cast<int32_t>(g);
      trans[i] = static_cast<int32_t>(i + 1);
      ++i;
    }
  } else {
    std::sort(fresh.begin(), fresh.end());
    for (int64_t i = 0; i < nnode; ++i) {
      const int32_t g = fresh[static_cast<size_t>(i)];
      st.m_nodeflag[static_cast<size_t>(g)] = 0;
      nodes[i] = g;
      trans[i] = static_cast<int32_t>(i + 1);
    }
  }
  fresh.clear();
}

bool node_arrays_hold(const ConversionState& st, int64_t length) {
  return st.m_subvolume_nodes.size() >= static_cast<size_t>(length) &&
         st.m_subvolume_trans.size() >= static_cast<size_t>(length);
}

// The length becomes exactly `length`. Growth keeps a geometric reserve
// underneath, because the gathering grows the arrays by one sub-volume at a
// time and copying them whole each time would cost quadratic time; a call
// that does not grow drops the reserve.
bool resize_work_array(std::vector<int32_t>& v, int32_t length) {
  try {
    const bool grows = static_cast<size_t>(length) > v.size();
    v.resize(static_cast<size_t>(length));
    if (!grows) v.shrink_to_fit();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

int count_in_subvolume(ConversionState& st, const FilterParam& param, int32_t leaf,
                       int32_t& nelem, int32_t& nnode, int32_t& nconn, int32_t& prov_len,
                       int32_t node_offset, int32_t elem_offset) {
  nelem = 0;
  nnode = 0;
  nconn = 0;
  const int64_t j = int64_t{leaf} - (int64_t{st.m_ntree_nodes} - st.m_nvolumes);
  if (j < 0 || j >= st.m_nvolumes || j >= static_cast<int64_t>(st.m_subvolume_elem_lists.size())) {
    filter_log(kErrorFile, "count_in_subvolume: tree node %d has no element list.\n", leaf);
    return 255;
  }
  if (node_offset < 0 || elem_offset < 0) {
    filter_log(kErrorFile, "count_in_subvolume: negative offsets %d, %d.\n", node_offset,
               elem_offset);
    return 255;
  }
  const std::vector<int32_t>& elems = st.m_subvolume_elem_lists[static_cast<size_t>(j)];
  const MeshKind kind = mesh_kind(param);
  if (!elems.empty()) {
    if (!node_flags_ready(st)) return 255;
    if (kind == MeshKind::kMixedTypes && !mixed_type_tables_ready(st)) return 255;
  }

  static thread_local std::vector<int32_t> fresh;
  NodeMarker marker(st.m_nodeflag, st.m_nnodes, fresh);
  int64_t connections = 0;
  if (!mark_subvolume(st, param, elems, marker, connections)) {
    marker.unmark_all();
    return 255;
  }
  const int64_t nodes = marker.count();
  const int64_t needed = int64_t{node_offset} + nodes;
  if (connections > kMaxCount || needed > kMaxCount) {
    marker.unmark_all();
    filter_log(kErrorFile, "count_in_subvolume: sub-volume %lld exceeds the 32-bit counts.\n",
               static_cast<long long>(j + 1));
    return 255;
  }
  if (prov_len < needed || !node_arrays_hold(st, needed)) {
    if (realloc_work(st, static_cast<int32_t>(needed)) != 0) {
      marker.unmark_all();
      filter_log(kErrorFile, "realloc_work error.\n");
      return 255;
    }
    prov_len = static_cast<int32_t>(needed);
  }

  const int64_t elems_end = int64_t{elem_offset} + static_cast<int64_t>(elems.size());
  if (elems_end <= static_cast<int64_t>(st.m_subvolume_elems.size())) {
    std::copy(elems.begin(), elems.end(), st.m_subvolume_elems.begin() + elem_offset);
  } else if (kind != MeshKind::kMixedTypes) {
    marker.unmark_all();
    filter_log(kErrorFile,
               "count_in_subvolume: %zu elements at %d do not fit the %zu entries of "
               "m_subvolume_elems.\n",
               elems.size(), elem_offset, st.m_subvolume_elems.size());
    return 255;
  }

  write_node_slice(st, fresh, node_offset);
  nelem = static_cast<int32_t>(elems.size());
  nnode = static_cast<int32_t>(nodes);
  nconn = static_cast<int32_t>(connections);
  return 0;
}

int realloc_work(ConversionState& st, int32_t length) {
  if (length < 0) {
    filter_log(kErrorFile, "realloc_work: length %d is negative.\n", length);
    return 255;
  }
  if (!resize_work_array(st.m_subvolume_nodes, length)) {
    filter_log(kErrorFile, "can not allocate memory(m_subvolume_nodes).\n");
    return 255;
  }
  if (!resize_work_array(st.m_subvolume_trans, length)) {
    filter_log(kErrorFile, "can not allocate memory(m_subvolume_trans).\n");
    return 255;
  }
  return 0;
}

int set_node_in_subvolume(ConversionState& st, int32_t nnode, int32_t node_offset) {
  const int64_t end = int64_t{node_offset} + nnode;
  if (nnode < 0 || node_offset < 0 || !node_arrays_hold(st, end)) {
    filter_log(kErrorFile,
               "set_node_in_subvolume: slice of %d nodes at %d exceeds the %zu gathered entries.\n",
               nnode, node_offset, std::min(st.m_subvolume_nodes.size(), st.m_subvolume_trans.size()));
    return 255;
  }
  if (st.m_nodes_trans.size() < static_cast<size_t>(st.m_nnodes)) {
    try {
      st.m_nodes_trans.assign(static_cast<size_t>(st.m_nnodes), 0);
    } catch (const std::bad_alloc&) {
      filter_log(kErrorFile, "can not allocate memory(m_nodes_trans & m_nodeflag).\n");
      return 255;
    }
  }
  const int32_t* nodes = st.m_subvolume_nodes.data() + node_offset;
  const int32_t* local = st.m_subvolume_trans.data() + node_offset;
  int32_t* trans = st.m_nodes_trans.data();
  const int64_t ntrans = static_cast<int64_t>(st.m_nodes_trans.size());
  std::atomic<bool> outside{false};
#pragma omp parallel for schedule(static)
  for (int32_t i = 0; i < nnode; ++i) {
    const int32_t g = nodes[i];
    if (g < 0 || g >= ntrans) {
      outside.store(true, std::memory_order_relaxed);
    } else {
      trans[g] = local[i];
    }
  }
  if (outside.load()) {
    filter_log(kErrorFile, "set_node_in_subvolume: a gathered node lies outside the %d nodes.\n",
               st.m_nnodes);
    return 255;
  }
  return 0;
}
