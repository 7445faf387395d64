#include "subvolume/gathering.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "log/message.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"
#include "subvolume/partition_support.h"

namespace {

// A node set is put in order by one scan of the flag bits between its lowest
// and its highest node when that span holds at most this many nodes per node
// of the set (a word of 64 flags costs a compare, a sort some compares per
// node), else by sorting the freshly marked nodes. The nodes of a sub-volume
// of a numbered mesh lie in a narrow span of the numbering.
constexpr int64_t kScanSpanPerNode = 1024;
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
// Parallel gathering gives every task about this share of the work.
constexpr int64_t kBlocksPerThread = 16;

enum class MeshKind { kMixedTypes, kStructured, kSingleType };

MeshKind mesh_kind(const ConversionState& st) {
  if (st.mesh.m_mixed_types) return MeshKind::kMixedTypes;
  if (st.mesh.structured()) return MeshKind::kStructured;
  return MeshKind::kSingleType;
}

// Why a sub-volume could not be gathered; reported once, by the caller, so
// that parallel gathering can report the failure the sequential order meets.
struct Fault {
  enum class Kind { kNone, kNoEntries, kNodeOutside, kTooLarge, kNoFlagMemory, kNoNodeMemory };
  Kind kind = Kind::kNone;
  int64_t element = 0;  // 0-based
  int64_t node_id = 0;  // 1-based, as in the connections
  int64_t subvolume = 0;
};

void report(const Fault& fault, int32_t nnodes) {
  switch (fault.kind) {
    case Fault::Kind::kNoEntries:
      filter_log(kErrorFile, "count_in_subvolume: element %lld has no connection entries in the mesh.\n",
                 static_cast<long long>(fault.element + 1));
      break;
    case Fault::Kind::kNodeOutside:
      filter_log(kErrorFile, "count_in_subvolume: element %lld refers to node %lld outside 1..%d.\n",
                 static_cast<long long>(fault.element + 1), static_cast<long long>(fault.node_id),
                 nnodes);
      break;
    case Fault::Kind::kTooLarge:
      filter_log(kErrorFile, "count_in_subvolume: sub-volume %lld exceeds the 32-bit counts.\n",
                 static_cast<long long>(fault.subvolume + 1));
      break;
    case Fault::Kind::kNoFlagMemory:
      filter_log(kErrorFile, "can not allocate memory(m_nodes_trans & m_nodeflag).\n");
      break;
    case Fault::Kind::kNoNodeMemory:
      filter_log(kErrorFile, "can not allocate memory(m_subvolume_nodes).\n");
      break;
    case Fault::Kind::kNone:
      break;
  }
}

// Marks the nodes of one sub-volume in a bit array and remembers every node
// marked for the first time, so that only those need ordering and clearing.
// The bits cover the window [base, base + size) of the nodes, which holds
// every node the sub-volume's elements may use. One bit per node: every
// thread of the gathering holds such an array over the whole mesh, and a
// mesh whose elements each have nodes of their own has several nodes per
// element.
class NodeMarker {
 public:
  NodeMarker(int8_t* flags, int64_t nnodes, int64_t base, int64_t size, std::vector<int32_t>& fresh)
      : bits_(reinterpret_cast<uint8_t*>(flags)), base_(base), lo_(std::max<int64_t>(base, 0)),
        hi_(std::min(nnodes, base + size)), fresh_(fresh) {
    fresh_.clear();
  }
  // False for a node outside the mesh.
  bool mark(int64_t node) {
    if (node < lo_ || node >= hi_) return false;
    const int64_t at = node - base_;
    uint8_t& byte = bits_[at >> 3];
    const auto bit = static_cast<uint8_t>(1u << (at & 7));
    if ((byte & bit) == 0) {
      fresh_.push_back(static_cast<int32_t>(node));  // first, so that a failure leaves no stray flag
      byte = static_cast<uint8_t>(byte | bit);
    }
    return true;
  }
  void unmark_all() {
    for (const int32_t node : fresh_) bits_[(node - base_) >> 3] = 0;
    fresh_.clear();
  }
  // Puts the marked nodes in ascending order and clears their flags.
  void take_ascending() {
    if (fresh_.empty()) return;
    // Elements with nodes of their own, met in ascending order, mark their
    // nodes ascending already.
    if (std::is_sorted(fresh_.begin(), fresh_.end())) {
      for (const int32_t node : fresh_) bits_[(node - base_) >> 3] = 0;
      return;
    }
    const auto [lowest, highest] = std::minmax_element(fresh_.begin(), fresh_.end());
    if (int64_t{*highest} - *lowest < static_cast<int64_t>(fresh_.size()) * kScanSpanPerNode) {
      take_by_scan(*lowest, *highest);
    } else {
      std::sort(fresh_.begin(), fresh_.end());
      for (const int32_t node : fresh_) bits_[(node - base_) >> 3] = 0;
    }
  }

 private:
  // One pass over the bytes of the nodes [lowest, highest], eight at a time
  // where all are clear.
  void take_by_scan(int64_t lowest, int64_t highest) {
    size_t i = 0;
    const int64_t last = (highest - base_) >> 3;
    for (int64_t b = (lowest - base_) >> 3; b <= last && i < fresh_.size(); ++b) {
      if (b + 8 <= last) {
        uint64_t word;
        std::memcpy(&word, bits_ + b, sizeof word);
        if (word == 0) {
          b += 7;
          continue;
        }
      }
      for (unsigned byte = bits_[b]; byte != 0; byte &= byte - 1) {
        fresh_[i++] = static_cast<int32_t>(base_ + b * 8 + std::countr_zero(byte));
      }
      bits_[b] = 0;
    }
  }

  uint8_t* bits_;
  int64_t base_;
  int64_t lo_, hi_;
  std::vector<int32_t>& fresh_;
};

// Bytes of the bit array of a window of `nodes` nodes.
int64_t flag_bytes(int64_t nodes) { return (nodes + 7) / 8; }

struct NodeWindow {
  int64_t base = 0;
  int64_t size = 0;
};

using Elements = std::span<const int32_t>;

// The nodes a sub-volume's elements may use: for structured cells the span
// from the lowest first node to the highest corner, which keeps the flags of
// a sub-volume to its own layers; all nodes otherwise.
NodeWindow node_window(const ConversionState& st,
                       Elements elems);

bool element_in_mesh(const ConversionState& st, int64_t e) {
  return e >= 0 && e < st.mesh.m_nelements;
}

bool no_entries(int64_t e, Fault& fault) {
  fault.kind = Fault::Kind::kNoEntries;
  fault.element = e;
  return false;
}

bool node_outside(int64_t e, int64_t node_id, Fault& fault) {
  fault.kind = Fault::Kind::kNodeOutside;
  fault.element = e;
  fault.node_id = node_id;
  return false;
}

template <typename Marker>
bool mark_connection_entries(const ConversionState& st, int64_t e, int64_t first, int64_t count,
                             Marker& marker, Fault& fault) {
  if (count <= 0 || first < 0 || first + count > static_cast<int64_t>(st.mesh.m_connections.size())) {
    return no_entries(e, fault);
  }
  for (int64_t i = first; i < first + count; ++i) {
    const int64_t id = st.mesh.m_connections[static_cast<size_t>(i)];
    if (!marker.mark(id - 1)) return node_outside(e, id, fault);
  }
  return true;
}

template <typename Marker>
bool mark_mixed_types(const ConversionState& st, Elements elems, Marker& marker, int64_t& nconn,
                      Fault& fault) {
  for (const int32_t e : elems) {
    if (!element_in_mesh(st, e)) return no_entries(e, fault);
    const int64_t count = element_node_count(st, st.mesh.m_elemtypes[static_cast<size_t>(e)]);
    const int64_t first = st.mesh.m_elem_conn_offset[static_cast<size_t>(e)];
    if (!mark_connection_entries(st, e, first, count, marker, fault)) return false;
    nconn += count;
  }
  return true;
}

// Elements of N entries each, the usual case, in a loop of its own; the
// faults are those mark_connection_entries finds.
template <int N, typename Marker>
bool mark_elements_of(const ConversionState& st, Elements elems, Marker& marker, Fault& fault) {
  const int32_t* conn = st.mesh.m_connections.data();
  const int64_t with_entries = static_cast<int64_t>(st.mesh.m_connections.size() / N);
  const auto n = static_cast<int64_t>(elems.size());
  for (int64_t k = 0; k < n; ++k) {
    const int32_t e = elems[static_cast<size_t>(k)];
    if (k + kPrefetchAhead < n) prefetch_entries(st, elems[static_cast<size_t>(k + kPrefetchAhead)], N);
    if (!element_in_mesh(st, e)) return no_entries(e, fault);
    if (e >= with_entries) return no_entries(e, fault);
    const int32_t* nodes = conn + int64_t{e} * N;
    for (int i = 0; i < N; ++i) {
      if (!marker.mark(int64_t{nodes[i]} - 1)) return node_outside(e, nodes[i], fault);
    }
  }
  return true;
}

template <typename Marker>
bool mark_single_type(const ConversionState& st, Elements elems, Marker& marker, int64_t& nconn,
                      Fault& fault) {
  const int64_t count = st.mesh.m_elemcoms;
  bool marked = true;
  switch (count) {
    case 3: marked = mark_elements_of<3>(st, elems, marker, fault); break;
    case 4: marked = mark_elements_of<4>(st, elems, marker, fault); break;
    case 8: marked = mark_elements_of<8>(st, elems, marker, fault); break;
    default: {
      const auto n = static_cast<int64_t>(elems.size());
      for (int64_t k = 0; k < n && marked; ++k) {
        const int32_t e = elems[static_cast<size_t>(k)];
        if (k + kPrefetchAhead < n) prefetch_entries(st, elems[static_cast<size_t>(k + kPrefetchAhead)], count);
        marked = element_in_mesh(st, e) ? mark_connection_entries(st, e, e * count, count, marker, fault)
                                        : no_entries(e, fault);
      }
    }
  }
  if (marked) nconn = count * static_cast<int64_t>(elems.size());
  return marked;
}

template <typename Marker>
bool mark_cells(const ConversionState& st, Elements elems, Marker& marker,
                int64_t& nconn, Fault& fault) {
  const int64_t row = st.mesh.grid.dim1;
  const int64_t plane = row * st.mesh.grid.dim2;
  const int64_t corners[8] = {0, 1, row + 1, row, plane, plane + 1, plane + row + 1, plane + row};
  const int ncorners = st.mesh.grid.ndim == 2 ? 4 : 8;
  for (const int32_t e : elems) {
    if (!element_in_mesh(st, e)) return no_entries(e, fault);
    const int64_t first = cell_first_node(st, e);
    for (const int64_t corner : std::span(corners, static_cast<size_t>(ncorners))) {
      if (!marker.mark(first + corner)) return node_outside(e, first + corner + 1, fault);
    }
  }
  nconn = ncorners * static_cast<int64_t>(elems.size());
  return true;
}

NodeWindow node_window(const ConversionState& st,
                       Elements elems) {
  const NodeWindow all{0, st.mesh.m_nnodes};
  if (mesh_kind(st) != MeshKind::kStructured || elems.empty()) return all;
  int64_t lo = std::numeric_limits<int64_t>::max(), hi = -1;
  for (const int32_t e : elems) {
    if (!element_in_mesh(st, e)) return all;
    const int64_t first = cell_first_node(st, e);
    lo = std::min(lo, first);
    hi = std::max(hi, first);
  }
  const int64_t row = st.mesh.grid.dim1;
  const int64_t reach = (st.mesh.grid.ndim == 2 ? 0 : row * st.mesh.grid.dim2) + row + 1;
  if (lo < 0 || hi + reach >= st.mesh.m_nnodes) return all;
  return {lo, hi + reach - lo + 1};
}

// The nodes of `elems` marked, their connection entries added to nconn.
template <typename Marker>
bool mark_elements(const ConversionState& st, Elements elems,
                   Marker& marker, int64_t& nconn, Fault& fault) {
  switch (mesh_kind(st)) {
    case MeshKind::kMixedTypes: return mark_mixed_types(st, elems, marker, nconn, fault);
    case MeshKind::kStructured: return mark_cells(st, elems, marker, nconn, fault);
    case MeshKind::kSingleType: return mark_single_type(st, elems, marker, nconn, fault);
  }
  return false;
}

// The distinct nodes of a sub-volume's elements, ascending, in `nodes`, with
// its connection-entry count; `flags` (one bit per node of the window, all
// clear) are clear again afterwards, also on failure.
bool collect_nodes(const ConversionState& st,
                   Elements elems, int8_t* flags, const NodeWindow& window,
                   std::vector<int32_t>& nodes, int64_t& nconn, Fault& fault) {
  NodeMarker marker(flags, st.mesh.m_nnodes, window.base, window.size, nodes);
  nconn = 0;
  bool marked = false;
  try {
    marked = mark_elements(st, elems, marker, nconn, fault);
  } catch (const std::bad_alloc&) {
    fault.kind = Fault::Kind::kNoNodeMemory;
  }
  if (!marked) {
    marker.unmark_all();
    return false;
  }
  marker.take_ascending();
  return true;
}

// ---- One large sub-volume gathered by the whole team ------------------------

// Marks nodes in a bit array that the whole team shares; the marked set is
// read off the bits afterwards, so nothing is remembered per mark.
class SharedMarker {
 public:
  SharedMarker(uint8_t* bits, int64_t nnodes, const NodeWindow& window)
      : bits_(bits), base_(window.base), lo_(std::max<int64_t>(window.base, 0)),
        hi_(std::min(nnodes, window.base + window.size)) {}
  bool mark(int64_t node) {
    if (node < lo_ || node >= hi_) return false;
    const int64_t at = node - base_;
    std::atomic_ref<uint8_t> byte(bits_[at >> 3]);
    const auto bit = static_cast<uint8_t>(1u << (at & 7));
    if ((byte.load(std::memory_order_relaxed) & bit) == 0) byte.fetch_or(bit, std::memory_order_relaxed);
    return true;
  }

 private:
  uint8_t* bits_;
  int64_t base_;
  int64_t lo_, hi_;
};

// A sub-volume with at least this many elements, and more than a thread's
// share of the range, is gathered by the team instead of by one task.
constexpr int64_t kTeamSubvolumeElements = int64_t{1} << 16;

// collect_nodes with the team: the elements are marked in parts side by
// side, then the bits are read off in parts into `nodes`, ascending, and
// cleared. False, with every bit cleared, when an element fails: the caller
// then collects the sub-volume alone, which finds the fault the ascending
// order meets first.
bool collect_nodes_with_team(const ConversionState& st, Elements elems,
                             uint8_t* bits, const NodeWindow& window, std::vector<int32_t>& nodes,
                             int64_t& nconn) {
  const int threads = omp_get_max_threads();
  const auto nelem = static_cast<int64_t>(elems.size());
  const int64_t nbytes = flag_bytes(window.size);
  std::vector<int64_t> counts(static_cast<size_t>(threads) + 1, 0);
  int64_t entries = 0;
  bool failed = false, no_memory = false;
#pragma omp parallel num_threads(threads) reduction(+ : entries) reduction(|| : failed)
  {
    const int t = omp_get_thread_num(), team = omp_get_num_threads();
    const int64_t e0 = nelem * t / team, e1 = nelem * (t + 1) / team;
    SharedMarker marker(bits, st.mesh.m_nnodes, window);
    Fault fault;
    failed = !mark_elements(st, elems.subspan(static_cast<size_t>(e0), static_cast<size_t>(e1 - e0)),
                            marker, entries, fault);
#pragma omp barrier
    const int64_t b0 = nbytes * t / team, b1 = nbytes * (t + 1) / team;
    int64_t found = 0;
    for (int64_t b = b0; b < b1; ++b) found += std::popcount(bits[b]);
    counts[static_cast<size_t>(t) + 1] = found;
#pragma omp barrier
#pragma omp single
    {
      for (int i = 0; i < team; ++i) counts[static_cast<size_t>(i) + 1] += counts[static_cast<size_t>(i)];
      try {
        nodes.resize(static_cast<size_t>(counts[static_cast<size_t>(team)]));
      } catch (const std::bad_alloc&) {
        no_memory = true;
      }
    }
    if (!no_memory) {
      int32_t* out = nodes.data() + counts[static_cast<size_t>(t)];
      for (int64_t b = b0; b < b1; ++b) {
        for (unsigned byte = bits[b]; byte != 0; byte &= byte - 1) {
          *out++ = static_cast<int32_t>(window.base + b * 8 + std::countr_zero(byte));
        }
      }
    }
    std::memset(bits + b0, 0, static_cast<size_t>(b1 - b0));
  }
  nconn = entries;
  if (failed || no_memory) nodes.clear();
  return !failed && !no_memory;
}

bool node_arrays_hold(const ConversionState& st, int64_t length) {
  return st.partition.m_subvolume_nodes.size() >= static_cast<size_t>(length) &&
         st.partition.m_subvolume_trans.size() >= static_cast<size_t>(length);
}

// Grows the node arrays, when they are short of `needed`, to exactly that.
bool grow_node_arrays(ConversionState& st, int32_t& prov_len, int64_t needed) {
  if (prov_len >= needed && node_arrays_hold(st, needed)) return true;
  if (realloc_work(st, static_cast<int32_t>(needed)) != 0) {
    filter_log(kErrorFile, "realloc_work error.\n");
    return false;
  }
  prov_len = static_cast<int32_t>(needed);
  return true;
}

void write_node_slice(ConversionState& st, const int32_t* nodes, int64_t nnode, int64_t offset) {
  for (int64_t i = 0; i < nnode; ++i) {
    st.partition.m_subvolume_nodes[static_cast<size_t>(offset + i)] = nodes[i];
    st.partition.m_subvolume_trans[static_cast<size_t>(offset + i)] = static_cast<int32_t>(i + 1);
  }
}

bool elements_fit(const ConversionState& st, int64_t elem_offset, size_t count) {
  return elem_offset + static_cast<int64_t>(count) <= static_cast<int64_t>(st.partition.m_subvolume_elems.size());
}

// Sub-volume j's element list. The driver hands the lists' array over to
// m_subvolume_elems before the gathering (the gathered slices are the lists
// one after another); the lists then read from there.
Elements listed_elements(const ConversionState& st, size_t j) {
  const ElementLists& lists = st.partition.m_subvolume_elem_lists;
  const auto begin = static_cast<size_t>(lists.first[j]), end = static_cast<size_t>(lists.first[j + 1]);
  const std::vector<int32_t>& from = lists.elems.size() >= end ? lists.elems : st.partition.m_subvolume_elems;
  if (from.size() < end) return {};
  return {from.data() + begin, end - begin};
}

// Sub-volume's elements into m_subvolume_elems at elem_offset (which must
// fit); nothing to do where the slice is the handed-over list itself.
void copy_elements(ConversionState& st, Elements elems, int64_t elem_offset) {
  int32_t* to = st.partition.m_subvolume_elems.data() + elem_offset;
  if (to != elems.data() && !elems.empty()) std::memmove(to, elems.data(), elems.size_bytes());
}

void report_elements_misfit(const ConversionState& st, size_t count, int64_t elem_offset) {
  filter_log(kErrorFile,
             "count_in_subvolume: %zu elements at %lld do not fit the %zu entries of "
             "m_subvolume_elems.\n",
             count, static_cast<long long>(elem_offset), st.partition.m_subvolume_elems.size());
}

// Tree index of sub-volume j's leaf.
int32_t leaf_of_subvolume(const ConversionState& st, int64_t j) {
  return static_cast<int32_t>(int64_t{st.partition.m_ntree_nodes} - st.partition.m_nvolumes + j);
}

bool subvolume_listed(const ConversionState& st, int64_t j) {
  return j >= 0 && j < st.partition.m_nvolumes &&
         j < static_cast<int64_t>(st.partition.m_subvolume_elem_lists.size());
}

bool mesh_tables_ready(ConversionState& st) {
  return mesh_kind(st) != MeshKind::kMixedTypes ||
         mixed_element_tables_ready(st, "count_in_subvolume");
}

// ---- Parallel gathering of a range of sub-volumes ---------------------------

// Below this much element work a range is gathered one sub-volume at a time.
constexpr int64_t kMinParallelWork = 4096;

// Consecutive sub-volumes gathered by one task into its own buffer.
struct Block {
  int64_t first = 0;  // sub-volume range [first, last)
  int64_t last = 0;
  std::vector<int32_t> nodes;  // node sets of its sub-volumes, one after another
  Fault fault;                 // the first failure met, at sub-volume fault.subvolume
  int64_t node_start = 0;      // slice offsets of its first sub-volume
  int64_t elem_start = 0;
  bool by_team = false;        // one large sub-volume, gathered by the whole team
};

int64_t subvolume_work(const ConversionState& st, int64_t j) {
  return 1 + static_cast<int64_t>(listed_elements(st, static_cast<size_t>(j)).size());
}

// Blocks of about equal element work; a large sub-volume is a block alone.
std::vector<Block> split_into_blocks(const ConversionState& st, int64_t first_j, int64_t last_j,
                                     int64_t work) {
  const int64_t share = std::max<int64_t>(1, work / (kBlocksPerThread * omp_get_max_threads()));
  std::vector<Block> blocks;
  int64_t start = first_j;
  int64_t load = 0;
  for (int64_t j = first_j; j < last_j; ++j) {
    load += subvolume_work(st, j);
    if (load >= share || j + 1 == last_j) {
      const bool large = j == start && load > share * kBlocksPerThread && load > kTeamSubvolumeElements;
      blocks.push_back(Block{start, j + 1, {}, {}, 0, 0, large});
      start = j + 1;
      load = 0;
    }
  }
  return blocks;
}

// Node sets and counts of one block's sub-volumes, up to its first failure.
void collect_block(const ConversionState& st, Block& block,
                   std::vector<int8_t>& flags, std::vector<int32_t>& nodes,
                   std::vector<int32_t>& nodes_per, std::vector<int32_t>& conns_per) {
  for (int64_t j = block.first; j < block.last; ++j) {
    const Elements elems = listed_elements(st, static_cast<size_t>(j));
    int64_t nconn = 0;
    nodes.clear();
    bool ok = true;
    if (!elems.empty()) {
      const NodeWindow window = node_window(st, elems);
      if (!allocate_zeroed(flags, flag_bytes(window.size))) {
        block.fault.kind = Fault::Kind::kNoFlagMemory;
        ok = false;
      } else {
        ok = collect_nodes(st, elems, flags.data(), window, nodes, nconn, block.fault);
      }
      try {
        if (ok) block.nodes.insert(block.nodes.end(), nodes.begin(), nodes.end());
      } catch (const std::bad_alloc&) {
        block.fault.kind = Fault::Kind::kNoNodeMemory;
        ok = false;
      }
    }
    if (ok && nconn > kMaxCount) {
      block.fault.kind = Fault::Kind::kTooLarge;
      ok = false;
    }
    if (!ok) {
      block.fault.subvolume = j;
      return;
    }
    nodes_per[static_cast<size_t>(j)] = static_cast<int32_t>(nodes.size());
    conns_per[static_cast<size_t>(j)] = static_cast<int32_t>(nconn);
  }
}

// One large sub-volume with the team; a failing one again alone, which
// reports the fault of the ascending order.
void collect_team_block(const ConversionState& st, Block& block,
                        std::vector<int32_t>& nodes_per, std::vector<int32_t>& conns_per) {
  const auto j = static_cast<size_t>(block.first);
  const Elements elems = listed_elements(st, j);
  const NodeWindow window = node_window(st, elems);
  std::vector<int8_t> flags;
  int64_t nconn = 0;
  if (allocate_zeroed(flags, flag_bytes(window.size)) &&
      collect_nodes_with_team(st, elems, reinterpret_cast<uint8_t*>(flags.data()), window,
                              block.nodes, nconn) &&
      nconn <= kMaxCount) {
    nodes_per[j] = static_cast<int32_t>(block.nodes.size());
    conns_per[j] = static_cast<int32_t>(nconn);
    return;
  }
  block.nodes.clear();
  std::vector<int32_t> nodes;
  collect_block(st, block, flags, nodes, nodes_per, conns_per);
}

void collect_blocks(const ConversionState& st, std::vector<Block>& blocks,
                    std::vector<int32_t>& nodes_per, std::vector<int32_t>& conns_per) {
  for (Block& block : blocks) {
    if (block.by_team) collect_team_block(st, block, nodes_per, conns_per);
  }
  const int64_t nblocks = static_cast<int64_t>(blocks.size());
#pragma omp parallel
  {
    std::vector<int8_t> flags;  // allocated by a task that meets a non-empty sub-volume
    std::vector<int32_t> nodes;
#pragma omp for schedule(dynamic, 1)
    for (int64_t b = 0; b < nblocks; ++b) {
      Block& block = blocks[static_cast<size_t>(b)];
      if (!block.by_team) collect_block(st, block, flags, nodes, nodes_per, conns_per);
    }
  }
}

// Where the sequential order would stop, and the slice offsets up to there.
struct Layout {
  int64_t stop = 0;         // first sub-volume not gathered
  int64_t node_end = 0;     // node and element offsets after the last gathered one
  int64_t elem_end = 0;
  int64_t needed = -1;      // node capacity the gathered ones need, -1 for none
  Fault fault;              // the failure met at `stop`, if any
  bool elems_misfit = false;
};

Layout lay_out_slices(const ConversionState& st,
                      std::vector<Block>& blocks, int64_t last_j, int64_t node_offset,
                      int64_t elem_offset) {
  Layout layout;
  layout.stop = last_j;
  for (const Block& block : blocks) {
    if (block.fault.kind != Fault::Kind::kNone) {
      layout.stop = block.fault.subvolume;
      layout.fault = block.fault;
      break;
    }
  }
  const bool mixed = mesh_kind(st) == MeshKind::kMixedTypes;
  int64_t node_end = node_offset;
  int64_t elem_end = elem_offset;
  for (Block& block : blocks) {
    if (block.first >= layout.stop) break;
    block.node_start = node_end;
    block.elem_start = elem_end;
    for (int64_t j = block.first; j < std::min(block.last, layout.stop); ++j) {
      const int64_t needed = node_end + st.partition.m_nodes_per_subvolume[static_cast<size_t>(j)];
      if (needed > kMaxCount) {
        layout.stop = j;
        layout.fault = Fault{Fault::Kind::kTooLarge, 0, 0, j};
        break;
      }
      layout.needed = needed;
      const size_t nelem = listed_elements(st, static_cast<size_t>(j)).size();
      if (!mixed && !elements_fit(st, elem_end, nelem)) {
        layout.stop = j;  // the sequential order grows for j before it finds this
        layout.elems_misfit = true;
        break;
      }
      node_end = needed;
      elem_end += static_cast<int64_t>(nelem);
    }
  }
  layout.node_end = node_end;
  layout.elem_end = elem_end;
  return layout;
}

void write_blocks(ConversionState& st, const std::vector<Block>& blocks, int64_t stop) {
  const int64_t nblocks = static_cast<int64_t>(blocks.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (int64_t b = 0; b < nblocks; ++b) {
    const Block& block = blocks[static_cast<size_t>(b)];
    int64_t node_at = block.node_start;
    int64_t elem_at = block.elem_start;
    const int32_t* from = block.nodes.data();
    for (int64_t j = block.first; j < std::min(block.last, stop); ++j) {
      const auto sj = static_cast<size_t>(j);
      const Elements elems = listed_elements(st, sj);
      const int64_t nnode = st.partition.m_nodes_per_subvolume[sj];
      write_node_slice(st, from, nnode, node_at);
      if (elements_fit(st, elem_at, elems.size())) {
        copy_elements(st, elems, elem_at);
      }
      st.partition.m_elems_per_subvolume[sj] = static_cast<int32_t>(elems.size());
      from += nnode;
      node_at += nnode;
      elem_at += static_cast<int64_t>(elems.size());
    }
  }
}

bool count_arrays_ready(ConversionState& st) {
  const int64_t n = st.partition.m_nvolumes;
  if (allocate_zeroed(st.partition.m_elems_per_subvolume, n) && allocate_zeroed(st.partition.m_nodes_per_subvolume, n) &&
      allocate_zeroed(st.partition.m_conns_per_subvolume, n)) {
    return true;
  }
  filter_log(kErrorFile, "can not allocate memory(m_nodes_per_subvolume).\n");
  return false;
}

// The sequential order, for small ranges and for the sub-volume where a
// range stops being gatherable (which then reports why).
int gather_one_by_one(ConversionState& st, int64_t first_j,
                      int64_t last_j, int32_t& node_offset, int32_t& elem_offset) {
  for (int64_t j = first_j; j < last_j; ++j) {
    int32_t nelem = 0, nnode = 0, nconn = 0;
    if (count_in_subvolume(st, leaf_of_subvolume(st, j), nelem, nnode, nconn, st.partition.prov_len,
                           node_offset, elem_offset) != 0) {
      return 255;
    }
    const auto sj = static_cast<size_t>(j);
    st.partition.m_elems_per_subvolume[sj] = nelem;
    st.partition.m_nodes_per_subvolume[sj] = nnode;
    st.partition.m_conns_per_subvolume[sj] = nconn;
    node_offset += nnode;
    elem_offset += nelem;
  }
  return 0;
}

// ---- Meshes whose elements each have nodes of their own -------------------

// Element e's entries are the nodes e * c + 1 .. e * c + c (c entries an
// element), as on STL surfaces and VTK unstructured passes, which number
// every point reference as a node. Each thread stops at its first other
// entry, so a mesh of shared nodes costs a few entries a thread.
bool nodes_numbered_by_element(const ConversionState& st) {
  const int64_t entries = int64_t{st.mesh.m_nelements} * st.mesh.m_elemcoms;
  if (mesh_kind(st) != MeshKind::kSingleType || st.mesh.m_elemcoms <= 0 || entries <= 0 ||
      static_cast<int64_t>(st.mesh.m_connections.size()) != entries || entries > st.mesh.m_nnodes) {
    return false;
  }
  const int threads = team_for(entries);
  bool numbered = true;
#pragma omp parallel num_threads(threads) reduction(&& : numbered) if (threads > 1)
  {
    const int t = omp_get_thread_num(), team = omp_get_num_threads();
    const int32_t* ids = st.mesh.m_connections.data();
    for (int64_t k = entries * t / team, end = entries * (t + 1) / team; k < end; ++k) {
      if (ids[k] != k + 1) {
        numbered = false;
        break;
      }
    }
  }
  return numbered;
}

// On such meshes a sub-volume's node set is its elements' entries one after
// another, ascending with a strictly ascending element list: the slices are
// written straight from the lists. 0 when done; 255 after its message when
// the node arrays can not grow; kNotNumbered, with nothing written, when a
// list is not strictly ascending inside the mesh or the slices would not
// fit: the marking gathering then finds and reports what the ascending
// order meets.
constexpr int kNotNumbered = 1;

int gather_numbered_by_element(ConversionState& st, int64_t first_j, int64_t last_j, int32_t& node_offset,
                               int32_t& elem_offset) {
  const auto list = [&](int64_t j) -> Elements {
    return listed_elements(st, static_cast<size_t>(j));
  };
  const int64_t bad = parallel_first_of(last_j - first_j, [&](int64_t i) {
    const Elements elems = list(first_j + i);
    for (size_t q = 0; q < elems.size(); ++q) {
      if (!element_in_mesh(st, elems[q]) || (q > 0 && elems[q] <= elems[q - 1])) return true;
    }
    return false;
  }, 64);
  if (bad != last_j - first_j) return kNotNumbered;
  const int64_t per_element = st.mesh.m_elemcoms;
  std::vector<int64_t> node_at(static_cast<size_t>(last_j - first_j + 1)), elem_at(node_at.size());
  node_at[0] = node_offset;
  elem_at[0] = elem_offset;
  for (int64_t j = first_j; j < last_j; ++j) {
    const auto i = static_cast<size_t>(j - first_j);
    const auto nelem = static_cast<int64_t>(list(j).size());
    node_at[i + 1] = node_at[i] + per_element * nelem;
    elem_at[i + 1] = elem_at[i] + nelem;
    if (node_at[i + 1] > kMaxCount || !elements_fit(st, elem_at[i], list(j).size())) return kNotNumbered;
  }
  if (last_j > first_j && !grow_node_arrays(st, st.partition.prov_len, node_at.back())) return 255;
  parallel_for(last_j - first_j, [&](int64_t i) {
    const int64_t j = first_j + i;
    const auto sj = static_cast<size_t>(j);
    const Elements elems = list(j);
    int64_t at = node_at[static_cast<size_t>(i)];
    int32_t local = 0;
    for (const int32_t e : elems) {
      for (int64_t c = 0; c < per_element; ++c, ++at) {
        st.partition.m_subvolume_nodes[static_cast<size_t>(at)] = static_cast<int32_t>(e * per_element + c);
        st.partition.m_subvolume_trans[static_cast<size_t>(at)] = ++local;
      }
    }
    copy_elements(st, elems, elem_at[static_cast<size_t>(i)]);
    st.partition.m_elems_per_subvolume[sj] = static_cast<int32_t>(elems.size());
    st.partition.m_nodes_per_subvolume[sj] = local;
    st.partition.m_conns_per_subvolume[sj] = local;
  }, 64);
  node_offset = static_cast<int32_t>(node_at.back());
  elem_offset = static_cast<int32_t>(elem_at.back());
  return 0;
}

}  // namespace

int count_in_subvolume(ConversionState& st, int32_t leaf,
                       int32_t& nelem, int32_t& nnode, int32_t& nconn, int32_t& prov_len,
                       int32_t node_offset, int32_t elem_offset) {
  nelem = 0;
  nnode = 0;
  nconn = 0;
  const int64_t j = int64_t{leaf} - (int64_t{st.partition.m_ntree_nodes} - st.partition.m_nvolumes);
  if (!subvolume_listed(st, j)) {
    filter_log(kErrorFile, "count_in_subvolume: tree node %d has no element list.\n", leaf);
    return 255;
  }
  if (node_offset < 0 || elem_offset < 0) {
    filter_log(kErrorFile, "count_in_subvolume: negative offsets %d, %d.\n", node_offset,
               elem_offset);
    return 255;
  }
  const Elements elems = listed_elements(st, static_cast<size_t>(j));
  static thread_local std::vector<int32_t> nodes;
  nodes.clear();
  int64_t connections = 0;
  if (!elems.empty()) {
    if (!allocate_zeroed(st.partition.m_nodeflag, st.mesh.m_nnodes)) {
      report(Fault{Fault::Kind::kNoFlagMemory}, st.mesh.m_nnodes);
      return 255;
    }
    if (!mesh_tables_ready(st)) return 255;
    Fault fault;
    if (!collect_nodes(st, elems, st.partition.m_nodeflag.data(), NodeWindow{0, st.mesh.m_nnodes}, nodes,
                       connections, fault)) {
      report(fault, st.mesh.m_nnodes);
      return 255;
    }
  }
  const int64_t needed = int64_t{node_offset} + static_cast<int64_t>(nodes.size());
  if (connections > kMaxCount || needed > kMaxCount) {
    report(Fault{Fault::Kind::kTooLarge, 0, 0, j}, st.mesh.m_nnodes);
    return 255;
  }
  if (!grow_node_arrays(st, prov_len, needed)) return 255;
  if (elements_fit(st, elem_offset, elems.size())) {
    copy_elements(st, elems, elem_offset);
  } else if (mesh_kind(st) != MeshKind::kMixedTypes) {
    report_elements_misfit(st, elems.size(), elem_offset);
    return 255;
  }
  write_node_slice(st, nodes.data(), static_cast<int64_t>(nodes.size()), node_offset);
  nelem = static_cast<int32_t>(elems.size());
  nnode = static_cast<int32_t>(nodes.size());
  nconn = static_cast<int32_t>(connections);
  return 0;
}

int realloc_work(ConversionState& st, int32_t length) {
  if (length < 0) {
    filter_log(kErrorFile, "realloc_work: length %d is negative.\n", length);
    return 255;
  }
  // Growth keeps the vector's geometric reserve: the gathering grows the
  // arrays one sub-volume at a time, and copying them whole each time would
  // take quadratic time. Shrinking releases the reserve.
  const auto resize = [length](std::vector<int32_t>& v) {
    try {
      const bool grows = static_cast<size_t>(length) > v.size();
      resize_kept(v, static_cast<size_t>(length));
      if (!grows) v.shrink_to_fit();
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };
  if (!resize(st.partition.m_subvolume_nodes)) {
    filter_log(kErrorFile, "can not allocate memory(m_subvolume_nodes).\n");
    return 255;
  }
  if (!resize(st.partition.m_subvolume_trans)) {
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
               nnode, node_offset, std::min(st.partition.m_subvolume_nodes.size(), st.partition.m_subvolume_trans.size()));
    return 255;
  }
  if (!allocate_zeroed(st.partition.m_nodes_trans, st.mesh.m_nnodes)) {
    filter_log(kErrorFile, "can not allocate memory(m_nodes_trans & m_nodeflag).\n");
    return 255;
  }
  const int32_t* nodes = st.partition.m_subvolume_nodes.data() + node_offset;
  const int32_t* local = st.partition.m_subvolume_trans.data() + node_offset;
  int32_t* trans = st.partition.m_nodes_trans.data();
  const int64_t ntrans = static_cast<int64_t>(st.partition.m_nodes_trans.size());
  std::atomic<bool> outside{false};
  parallel_for(nnode, [&](int64_t i) {
    const int32_t g = nodes[i];
    if (g < 0 || g >= ntrans) {
      outside.store(true, std::memory_order_relaxed);
    } else {
      trans[g] = local[i];
    }
  });
  if (outside.load()) {
    filter_log(kErrorFile, "set_node_in_subvolume: a gathered node lies outside the %d nodes.\n",
               st.mesh.m_nnodes);
    return 255;
  }
  return 0;
}

int gather_subvolumes(ConversionState& st, int32_t first_j,
                      int32_t last_j, int32_t& node_offset, int32_t& elem_offset) {
  if (first_j >= last_j) return 0;
  if (!count_arrays_ready(st)) return 255;
  int64_t listed_end = std::max<int64_t>(first_j, 0);
  int64_t work = 0;
  while (listed_end < last_j && subvolume_listed(st, listed_end)) work += subvolume_work(st, listed_end++);
  const bool parallel = first_j >= 0 && node_offset >= 0 && elem_offset >= 0 &&
                        work >= kMinParallelWork && omp_get_max_threads() > 1;
  if (!parallel) return gather_one_by_one(st, first_j, last_j, node_offset, elem_offset);
  if (work > listed_end - first_j && !mesh_tables_ready(st)) return 255;
  if (nodes_numbered_by_element(st)) {
    const int numbered = gather_numbered_by_element(st, first_j, listed_end, node_offset, elem_offset);
    if (numbered != kNotNumbered) {
      return numbered != 0 ? numbered : gather_one_by_one(st, listed_end, last_j, node_offset, elem_offset);
    }
  }

  std::vector<Block> blocks;
  try {
    blocks = split_into_blocks(st, first_j, listed_end, work);
    collect_blocks(st, blocks, st.partition.m_nodes_per_subvolume, st.partition.m_conns_per_subvolume);
  } catch (const std::bad_alloc&) {
    report(Fault{Fault::Kind::kNoNodeMemory}, st.mesh.m_nnodes);
    return 255;
  }
  const Layout layout = lay_out_slices(st, blocks, listed_end, node_offset, elem_offset);
  if (layout.needed >= 0 && !grow_node_arrays(st, st.partition.prov_len, layout.needed)) return 255;
  write_blocks(st, blocks, layout.stop);
  node_offset = static_cast<int32_t>(layout.node_end);
  elem_offset = static_cast<int32_t>(layout.elem_end);
  if (layout.fault.kind != Fault::Kind::kNone) {
    report(layout.fault, st.mesh.m_nnodes);
    return 255;
  }
  if (layout.elems_misfit) {
    report_elements_misfit(st, listed_elements(st, static_cast<size_t>(layout.stop)).size(),
                           layout.elem_end);
    return 255;
  }
  // An unlisted sub-volume after the listed ones reports itself.
  return gather_one_by_one(st, listed_end, last_j, node_offset, elem_offset);
}
