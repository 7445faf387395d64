// Node ids to positions, and the elements of every node.
//
// connect_sort leaves m_connections holding 1-based node positions;
// set_element_in_node leaves m_elem_in_node_count, m_elem_in_node_offset and
// m_elem_in_node (1-based element numbers, node after node, in element order).
#include "ucd/node_search.h"

#include <algorithm>
#include <limits>
#include <new>
#include <unordered_map>

#include "filter_log.h"
#include "ucd/ucdbin_file.h"

namespace {

// Element (0-based) whose entries hold connection entry `entry`, -1 past the last.
int32_t element_of_entry(const ConversionState& st, int64_t entry) {
  // Walks the elements, with end as the exclusive end of the current element's entries. With
  // elements of 4 and 8 nodes, entry 3 belongs to element 0 and entry 4 to element 1. The cost is
  // linear, which is acceptable because only error messages ask for it.
  int64_t end = 0;
  const auto nelements = std::min<int64_t>(st.m_nelements, static_cast<int64_t>(st.m_elemtypes.size()));
  for (int64_t e = 0; e < nelements; ++e) {
    end += element_node_count(st, st.m_elemtypes[e]);
    if (entry < end) return static_cast<int32_t>(e);
  }
  return -1;
}

int report_bad_entry(const std::string& where, const ConversionState& st, int64_t entry) {
  filter_log(kErrorFile, "%s: connection entry %lld of element %d names node %d, outside 1..%d.\n", where.c_str(),
             static_cast<long long>(entry), element_of_entry(st, entry), st.m_connections[entry], st.m_nnodes);
  return 255;
}

// Lowest position of every node id: a table over the id range when the ids
// are dense, a hash map otherwise.
class NodeIdIndex {
 public:
  // The table is chosen while the id range is at most four times the node count plus 1024, so 1000
  // nodes may span up to 5024 ids. Both branches keep the first position of a duplicate id: the
  // table through its slot < 0 test, the map because try_emplace leaves an existing key alone.
  explicit NodeIdIndex(const std::vector<int32_t>& ids) {
    if (ids.empty()) return;
    const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    // Computed in 64 bits, because the distance between two int32 ids can exceed int32.
    const int64_t range = int64_t{*hi} - *lo + 1;
    if (range <= 4 * static_cast<int64_t>(ids.size()) + 1024) {
      min_id_ = *lo;
      table_.assign(static_cast<size_t>(range), -1);
      for (size_t k = 0; k < ids.size(); ++k) {
        int32_t& slot = table_[static_cast<size_t>(int64_t{ids[k]} - min_id_)];
        if (slot < 0) slot = static_cast<int32_t>(k);
      }
    } else {
      dense_ = false;
      map_.reserve(ids.size());
      for (size_t k = 0; k < ids.size(); ++k) map_.try_emplace(ids[k], static_cast<int32_t>(k));
    }
  }

  // 0-based position, -1 when no node has the id.
  int32_t position(int32_t id) const {
    // An index built from no ids stays dense with an empty table, so every lookup gives -1.
    if (dense_) {
      const int64_t at = int64_t{id} - min_id_;
      return at >= 0 && at < static_cast<int64_t>(table_.size()) ? table_[static_cast<size_t>(at)] : -1;
    }
    const auto it = map_.find(id);
    return it == map_.end() ? -1 : it->second;
  }

 private:
  bool dense_ = true;
  int64_t min_id_ = 0;
  std::vector<int32_t> table_;
  std::unordered_map<int32_t, int32_t> map_;
};

// First entry naming a node outside 1..n, or -1.
int64_t first_entry_out_of_range(const std::vector<int32_t>& conns, int32_t n) {
  const auto size = static_cast<int64_t>(conns.size());
  // The array size stands for "none found"; the min reduction then yields the lowest bad entry
  // whatever the number of threads.
  int64_t first = size;
#pragma omp parallel for schedule(static) reduction(min : first) if (size >= kParallelMinItems)
  for (int64_t i = 0; i < size; ++i) {
    if ((conns[i] < 1 || conns[i] > n) && i < first) first = i;
  }
  return first == size ? -1 : first;
}

}  // namespace

int connect_sort(ConversionState& st) {
  if (st.m_connectsize == 0) return 0;
  const auto size = static_cast<int64_t>(st.m_connections.size());
  // Positions go into a separate array that replaces m_connections only once all ids are matched,
  // so a failure keeps the ids and the message can still quote the offending one.
  std::vector<int32_t> positions;
  try {
    positions.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(m_connections).\n");
    return 255;
  }
  try {
    const NodeIdIndex index(st.m_ids);
    int64_t first_unmatched = size;
#pragma omp parallel for schedule(static) reduction(min : first_unmatched) if (size >= kParallelMinItems)
    for (int64_t i = 0; i < size; ++i) {
      const int32_t k = index.position(st.m_connections[i]);
      positions[i] = k + 1;
      if (k < 0 && i < first_unmatched) first_unmatched = i;
    }
    // A 0 left in the connections would be read as node -1 by every later stage.
    if (first_unmatched < size) {
      filter_log(kErrorFile, "connect_sort: connection entry %lld of element %d names node id %d, which no node has.\n",
                 static_cast<long long>(first_unmatched), element_of_entry(st, first_unmatched),
                 st.m_connections[first_unmatched]);
      return 255;
    }
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(node id index).\n");
    return 255;
  }
  st.m_connections.swap(positions);
  return 0;
}

// Builds the lists in three passes: count the entries of each node, turn the counts into start
// offsets, then place the element numbers. Elements with nodes {1,2} and {2,3} give counts 1, 2,
// 1, offsets 0, 1, 3 and the list 1, 1, 2, 2.
int set_element_in_node(ConversionState& st) {
  const int32_t n = st.m_nnodes;
  const int64_t nconn = static_cast<int64_t>(st.m_connections.size());
  if (static_cast<int64_t>(st.m_elemtypes.size()) < st.m_nelements) {
    filter_log(kErrorFile, "set_element_in_node: %d elements but %zu element types.\n", st.m_nelements,
               st.m_elemtypes.size());
    return 255;
  }
  try {
    st.m_elem_in_node_count.assign(static_cast<size_t>(std::max(n, 0)), 0);
    st.m_elem_in_node_offset.assign(static_cast<size_t>(std::max(n, 0)), 0);
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(m_elem_in_node_count).\n");
    return 255;
  }

  int64_t entries = 0;
  for (int32_t e = 0; e < st.m_nelements; ++e) {
    const int64_t end = entries + element_node_count(st, st.m_elemtypes[e]);
    // Tested before any entry of the element is read, so the loop below stays inside
    // m_connections.
    if (end > nconn) {
      filter_log(kErrorFile, "set_element_in_node: element %d needs connection entries past the %lld present.\n", e,
                 static_cast<long long>(nconn));
      return 255;
    }
    for (; entries < end; ++entries) {
      const int32_t c = st.m_connections[entries];
      // The range must be checked before c - 1 serves as an index into the counts.
      if (c < 1 || c > n) return report_bad_entry("set_element_in_node", st, entries);
      ++st.m_elem_in_node_count[c - 1];
    }
  }
  for (int32_t i = 0; i + 1 < n; ++i) {
    st.m_elem_in_node_offset[i + 1] = st.m_elem_in_node_offset[i] + st.m_elem_in_node_count[i];
  }

  std::vector<int32_t> fill;
  try {
    // Sized by the entries the elements actually use, which may be fewer than m_connections holds.
    st.m_elem_in_node.assign(static_cast<size_t>(entries), 0);
    // fill counts how many elements each node has received so far, and so gives the next free
    // place in its slice.
    fill.assign(static_cast<size_t>(std::max(n, 0)), 0);
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(m_elem_in_node).\n");
    return 255;
  }
  int64_t entry = 0;
  for (int32_t e = 0; e < st.m_nelements; ++e) {
    // This pass repeats the walk of the counting pass, which has already checked these entries, so
    // it needs no tests of its own. Ascending e keeps each node's list in element order.
    for (int32_t k = element_node_count(st, st.m_elemtypes[e]); k > 0; --k, ++entry) {
      const int32_t node = st.m_connections[entry] - 1;
      st.m_elem_in_node[st.m_elem_in_node_offset[node] + fill[node]++] = e + 1;
    }
  }
  return 0;
}

int check_connection_range(const ConversionState& st, const std::string& source) {
  const int64_t bad = first_entry_out_of_range(st.m_connections, st.m_nnodes);
  return bad < 0 ? 0 : report_bad_entry(source, st, bad);
}
