// Node ids to positions, and the elements of every node.
//
// connect_sort leaves m_connections holding 1-based node positions;
// set_element_in_node leaves m_elem_in_node_count, m_elem_in_node_offset and
// m_elem_in_node (1-based element numbers, node after node, in element order).
// Both run on the thread team and give what one walk over the entries gives.
#include "unstructured/node_search.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>

#include "log/message.h"
#include "unstructured/id_index.h"

namespace {

// Element (0-based) whose entries hold connection entry `entry`, -1 past the last.
int32_t element_of_entry(const ConversionState& st, int64_t entry) {
  int64_t end = 0;
  const auto nelements = std::min<int64_t>(st.mesh.m_nelements, static_cast<int64_t>(st.mesh.m_elemtypes.size()));
  for (int64_t e = 0; e < nelements; ++e) {
    end += element_node_count(st, st.mesh.m_elemtypes[e]);
    if (entry < end) return static_cast<int32_t>(e);
  }
  return -1;
}

// "<file>: <operation>" for the messages of an operation on the mesh read from a file.
std::string message_origin(const std::string& source, const char* operation) {
  return source.empty() ? std::string(operation) : source + ": " + operation;
}

int report_bad_entry(const std::string& where, const ConversionState& st, int64_t entry) {
  filter_log(kErrorFile, "%s: connection entry %lld of element %d names node %d, outside 1..%d.\n", where.c_str(),
             static_cast<long long>(entry), element_of_entry(st, entry), st.mesh.m_connections[entry], st.mesh.m_nnodes);
  return 255;
}

// First of the entries [0, end) naming a node outside 1..n, or -1. Runs of
// entries are tested whole first, in a loop the compiler can vectorise;
// only a run that holds a bad entry is searched for the first one.
int64_t first_entry_out_of_range(const std::vector<int32_t>& conns, int64_t end, int32_t n) {
  if (n < 0) return end > 0 ? 0 : -1;  // no node at all: every entry is outside
  constexpr int64_t kRun = 4096;
  const int32_t* c = conns.data();
  const auto outside = [n](int32_t node) { return static_cast<uint32_t>(node) - 1u >= static_cast<uint32_t>(n); };
  const int64_t runs = (end + kRun - 1) / kRun;
  int64_t first = end;
#pragma omp parallel for schedule(static) reduction(min : first) if (end >= kParallelMinItems)
  for (int64_t r = 0; r < runs; ++r) {
    const int64_t lo = r * kRun, hi = std::min(end, lo + kRun);
    uint32_t highest = 0;  // of node - 1, as unsigned: a node below 1 counts as huge
    for (int64_t i = lo; i < hi; ++i) highest = std::max(highest, static_cast<uint32_t>(c[i]) - 1u);
    if (highest < static_cast<uint32_t>(n)) continue;
    for (int64_t i = lo; i < hi; ++i) {
      if (outside(c[i])) {
        first = std::min(first, i);
        break;
      }
    }
  }
  return first == end ? -1 : first;
}

// How set_element_in_node splits its work: the elements into `chunks`
// contiguous ranges (each with a row of per-node cursors), the nodes into
// `ranges`; task (c, r) handles the entries of chunk c that name nodes of
// range r. Rows cost chunks x nnodes ints, so chunks are capped at half the
// size of the lists; more threads then split the nodes.
struct ElementSplit {
  int64_t chunks = 1, ranges = 1;
  std::vector<int64_t> first_element, first_entry;  // chunks + 1 each

  int64_t tasks() const { return chunks * ranges; }
};

// The elements in `chunks` contiguous ranges of about equal size, with the
// first entry of each.
void cut_into_chunks(const ConversionState& st, ElementSplit& s) {
  const int64_t nelements = st.mesh.m_nelements;
  s.first_element.resize(static_cast<size_t>(s.chunks + 1));
  s.first_entry.assign(static_cast<size_t>(s.chunks + 1), 0);
  for (int64_t c = 0; c <= s.chunks; ++c) s.first_element[c] = nelements * c / s.chunks;
#pragma omp parallel for schedule(static) if (s.chunks > 1)
  for (int64_t c = 0; c < s.chunks; ++c) {
    int64_t entries = 0;
    for (int64_t e = s.first_element[c]; e < s.first_element[c + 1]; ++e) entries += element_node_count(st, st.mesh.m_elemtypes[e]);
    s.first_entry[c + 1] = entries;
  }
  for (int64_t c = 0; c < s.chunks; ++c) s.first_entry[c + 1] += s.first_entry[c];
}

ElementSplit split_elements(const ConversionState& st, int64_t nnodes) {
  ElementSplit s;
  const int64_t entries_guess = static_cast<int64_t>(st.mesh.m_connections.size());
  if (entries_guess >= kParallelMinItems && nnodes > 0) {
    const int64_t threads = omp_get_max_threads();
    const int64_t max_chunks = std::clamp<int64_t>(entries_guess / (2 * nnodes), 1, threads);
    s.ranges = (threads + max_chunks - 1) / max_chunks;
    s.chunks = std::max<int64_t>(1, threads / s.ranges);
  }
  cut_into_chunks(st, s);
  return s;
}

// Nodes [first, end) of node range r.
std::pair<int64_t, int64_t> node_range(const ElementSplit& s, int64_t r, int64_t nnodes) {
  return {nnodes * r / s.ranges, nnodes * (r + 1) / s.ranges};
}

// A walk over the elements in order reports the first element whose entries
// run past the connections, or before it the first entry naming no node.
// Here: the element that runs past them (with the fault before it, if any);
// 0 when every element has its entries (their nodes are checked while counting).
int check_element_ends(const ConversionState& st, const ElementSplit& s, const std::string& where) {
  const auto nconn = static_cast<int64_t>(st.mesh.m_connections.size());
  if (s.first_entry[s.chunks] <= nconn) return 0;
  int64_t c = 0;
  while (s.first_entry[c + 1] <= nconn) ++c;
  int64_t e = s.first_element[c], entry = s.first_entry[c];
  for (int64_t end; (end = entry + element_node_count(st, st.mesh.m_elemtypes[e])) <= nconn; ++e) entry = end;
  if (const int64_t bad = first_entry_out_of_range(st.mesh.m_connections, entry, st.mesh.m_nnodes); bad >= 0) {
    return report_bad_entry(where, st, bad);
  }
  filter_log(kErrorFile, "%s: element %lld needs connection entries past the %lld present.\n", where.c_str(),
             static_cast<long long>(e), static_cast<long long>(nconn));
  return 255;
}

// Counts the entries of task t into its chunk's row; the task of the first
// node range also looks for entries naming no node. Returns the first of
// those in the chunk, or the end of the entries.
int64_t count_task(const ConversionState& st, const ElementSplit& s, int64_t t, int64_t nnodes, int32_t* row) {
  const int64_t c = t / s.ranges, r = t % s.ranges;
  const auto [lo, hi] = node_range(s, r, nnodes);
  const auto span = static_cast<uint64_t>(hi - lo);
  const int32_t* conns = st.mesh.m_connections.data();
  const int64_t end = s.first_entry[s.chunks];
  int64_t first_bad = end;
  std::fill(row + lo, row + hi, 0);
  for (int64_t entry = s.first_entry[c]; entry < s.first_entry[c + 1]; ++entry) {
    const int64_t node = int64_t{conns[entry]} - 1;
    if (static_cast<uint64_t>(node - lo) < span) {
      ++row[node];
    } else if (r == 0 && static_cast<uint64_t>(node) >= static_cast<uint64_t>(nnodes) && first_bad == end) {
      first_bad = entry;
    }
  }
  return first_bad;
}

// Calls visit(element, node) for every entry of chunk c naming a node of
// range r, in element order.
template <typename Visit>
void walk_task(const ConversionState& st, const ElementSplit& s, int64_t task, int64_t nnodes, Visit&& visit) {
  const int64_t c = task / s.ranges;
  const auto [lo, hi] = node_range(s, task % s.ranges, nnodes);
  const auto span = static_cast<uint64_t>(hi - lo);
  const int32_t* conns = st.mesh.m_connections.data();
  int64_t entry = s.first_entry[c];
  for (int64_t e = s.first_element[c]; e < s.first_element[c + 1]; ++e) {
    for (int32_t k = element_node_count(st, st.mesh.m_elemtypes[e]); k > 0; --k, ++entry) {
      const int64_t node = int64_t{conns[entry]} - 1;
      if (static_cast<uint64_t>(node - lo) < span) visit(e, node);
    }
  }
}

// offset[i] = count[0] + ... + count[i-1], in blocks over the team.
void exclusive_prefix_sum(const std::vector<int32_t>& count, std::vector<int32_t>& offset) {
  const auto n = static_cast<int64_t>(count.size());
  const int64_t blocks = n >= kParallelMinItems ? omp_get_max_threads() : 1;
  std::vector<int64_t> block_sum(static_cast<size_t>(blocks + 1), 0);
#pragma omp parallel for schedule(static) if (blocks > 1)
  for (int64_t b = 0; b < blocks; ++b) {
    int64_t sum = 0;
    for (int64_t i = n * b / blocks; i < n * (b + 1) / blocks; ++i) sum += count[i];
    block_sum[b + 1] = sum;
  }
  for (int64_t b = 0; b < blocks; ++b) block_sum[b + 1] += block_sum[b];
#pragma omp parallel for schedule(static) if (blocks > 1)
  for (int64_t b = 0; b < blocks; ++b) {
    int64_t running = block_sum[b];
    for (int64_t i = n * b / blocks; i < n * (b + 1) / blocks; ++i) {
      offset[i] = static_cast<int32_t>(running);
      running += count[i];
    }
  }
}

int check_element_types(const ConversionState& st, const std::string& where) {
  if (static_cast<int64_t>(st.mesh.m_elemtypes.size()) >= st.mesh.m_nelements) return 0;
  filter_log(kErrorFile, "%s: %d elements but %zu element types.\n", where.c_str(), st.mesh.m_nelements,
             st.mesh.m_elemtypes.size());
  return 255;
}

// Elements per block of the element bands: their first entries take 16
// bytes a block, and a band reaches past its range's entries by less than
// a block at either end.
constexpr int64_t kBandBlockElements = 1024;

// The team walks the bands of its groups side by side; when the longest
// group reads more than this many times its share of the entries (the
// elements of every range lie all over the mesh), the node lists are the
// cheaper way.
constexpr int64_t kMaxBandReads = 3;

// Nodes per range: a power of two of at least 1024, at most 4096 ranges, so
// that the ranges can be grouped finely and quickly for any team.
constexpr int64_t kMaxBandRanges = 4096;

int32_t band_node_shift(int64_t nnodes) {
  int32_t shift = 10;
  while (shift < 30 && (nnodes >> shift) >= kMaxBandRanges) ++shift;
  return shift;
}

// The node count of every element when all have the same type, else 0.
int32_t uniform_node_count(const ConversionState& st) {
  const int64_t n = st.mesh.m_nelements;
  if (n <= 0) return 0;
  const int8_t type = st.mesh.m_elemtypes[0];
  const int64_t other = parallel_first_of(n, [&](int64_t e) { return st.mesh.m_elemtypes[e] != type; });
  return other < n ? 0 : element_node_count(st, type);
}

// Every range's first and last block, from one pass over the blocks split
// statically over the team; first_bad: the first entry naming no node, or
// the end of the entries.
void find_bands(const ConversionState& st, ElementBands& bands, int64_t& first_bad) {
  const int64_t n = st.mesh.m_nnodes, blocks = static_cast<int64_t>(bands.block_entry.size()) - 1;
  const int32_t shift = bands.node_shift;
  const int64_t ranges = n > 0 ? ((n - 1) >> shift) + 1 : 0;
  const int64_t entries = bands.block_entry.back();
  const int32_t* conns = st.mesh.m_connections.data();
  bands.first_block.assign(static_cast<size_t>(ranges), std::numeric_limits<int32_t>::max());
  bands.last_block.assign(static_cast<size_t>(ranges), -1);
  first_bad = entries;
  const int threads = team_for(entries);
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    std::array<int32_t, kMaxBandRanges> first, last;  // band_node_shift keeps the ranges within
    last.fill(-1);
    int64_t bad = entries;
#pragma omp for schedule(static) nowait
    for (int64_t b = 0; b < blocks; ++b) {
      for (int64_t entry = bands.block_entry[b]; entry < bands.block_entry[b + 1]; ++entry) {
        const int64_t node = int64_t{conns[entry]} - 1;
        if (static_cast<uint64_t>(node) >= static_cast<uint64_t>(n)) {
          bad = std::min(bad, entry);
          continue;
        }
        const auto r = static_cast<size_t>(node >> shift);
        if (last[r] < 0) first[r] = static_cast<int32_t>(b);
        last[r] = static_cast<int32_t>(b);
      }
    }
#pragma omp critical
    {
      first_bad = std::min(first_bad, bad);
      for (size_t r = 0; r < static_cast<size_t>(ranges); ++r) {
        if (last[r] < 0) continue;
        bands.first_block[r] = std::min(bands.first_block[r], first[r]);
        bands.last_block[r] = std::max(bands.last_block[r], last[r]);
      }
    }
  }
}

// Groups of consecutive ranges, each reading at most `cap` entries (a range
// alone may read more), with their blocks and the longest group's reads.
BandGroups group_with_cap(const ElementBands& bands, int64_t cap) {
  BandGroups groups;
  const auto ranges = static_cast<int32_t>(bands.first_block.size());
  const auto reads_of = [&](int32_t f, int32_t l) {
    return l < f ? int64_t{0} : bands.block_entry[static_cast<size_t>(l) + 1] - bands.block_entry[static_cast<size_t>(f)];
  };
  const auto close = [&](int32_t f, int32_t l) {
    groups.first_block.push_back(f);
    groups.last_block.push_back(l);
    groups.longest = std::max(groups.longest, reads_of(f, l));
  };
  int32_t first = std::numeric_limits<int32_t>::max(), last = -1;
  for (int32_t r = 0; r < ranges; ++r) {
    const int32_t f = std::min(first, bands.first_block[r]), l = std::max(last, bands.last_block[r]);
    if (r == 0 || (last >= 0 && reads_of(f, l) > cap)) {
      if (r > 0) close(first, last);
      groups.first_range.push_back(r);
      first = bands.first_block[r];
      last = bands.last_block[r];
    } else {
      first = f;
      last = l;
    }
  }
  if (ranges > 0) close(first, last);
  groups.first_range.push_back(ranges);
  return groups;
}

}  // namespace

int connect_sort(ConversionState& st, const std::string& source) {
  if (st.mesh.m_connectsize == 0) return 0;
  const auto size = static_cast<int64_t>(st.mesh.m_connections.size());
  try {
    const IdIndex index(st.mesh.m_ids);
    // Every entry is looked up before any is changed: on failure the
    // connections keep the ids.
    int64_t first_unmatched = size;
#pragma omp parallel for schedule(static) reduction(min : first_unmatched) if (size >= kParallelMinItems)
    for (int64_t i = 0; i < size; ++i) {
      if (index.position(st.mesh.m_connections[i]) < 0 && i < first_unmatched) first_unmatched = i;
    }
    // A 0 left in the connections would be read as node -1 by every later stage.
    if (first_unmatched < size) {
      filter_log(kErrorFile, "%s: connection entry %lld of element %d names node id %d, which no node has.\n",
                 message_origin(source, "connect_sort").c_str(), static_cast<long long>(first_unmatched), element_of_entry(st, first_unmatched),
                 st.mesh.m_connections[first_unmatched]);
      return 255;
    }
#pragma omp parallel for schedule(static) if (size >= kParallelMinItems)
    for (int64_t i = 0; i < size; ++i) st.mesh.m_connections[i] = index.position(st.mesh.m_connections[i]) + 1;
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(node id index).\n");
    return 255;
  }
  return 0;
}

// Each node's list is cut into one slice per element chunk, chunk 0 first;
// within a slice the chunk's elements follow in order, so every list comes
// out in increasing element order, as one walk over the elements gives it.
int set_element_in_node(ConversionState& st, const std::string& source) {
  const std::string where = message_origin(source, "set_element_in_node");
  const int64_t n = std::max(st.mesh.m_nnodes, 0);
  if (const int rc = check_element_types(st, where); rc != 0) return rc;
  const ElementSplit split = split_elements(st, n);
  if (const int rc = check_element_ends(st, split, where); rc != 0) return rc;

  // Per chunk and node (chunk after chunk): the chunk's entries of the node,
  // then their start in the node's list, then the next free place in the lists.
  ScratchArray<int32_t> cursor;
  try {
    if (static_cast<int64_t>(st.step.m_elem_in_node_count.size()) != n) fresh_array(st.step.m_elem_in_node_count, n);
    if (static_cast<int64_t>(st.step.m_elem_in_node_offset.size()) != n) fresh_array(st.step.m_elem_in_node_offset, n);
    size_scratch(cursor, static_cast<size_t>(split.chunks * n));
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(m_elem_in_node_count).\n");
    return 255;
  }

  const int64_t tasks = split.tasks(), entries = split.first_entry[split.chunks];
  int64_t first_bad = entries;
#pragma omp parallel for schedule(static) reduction(min : first_bad) if (tasks > 1)
  for (int64_t t = 0; t < tasks; ++t) {
    first_bad = std::min(first_bad, count_task(st, split, t, n, cursor.data() + t / split.ranges * n));
  }
  if (first_bad < entries) return report_bad_entry(where, st, first_bad);
  // Counts per chunk become each chunk's start inside the node's list.
#pragma omp parallel for schedule(static) if (n * split.chunks >= kParallelMinItems)
  for (int64_t i = 0; i < n; ++i) {
    int32_t sum = 0;
    for (int64_t c = 0; c < split.chunks; ++c) {
      const int32_t in_chunk = cursor[c * n + i];
      cursor[c * n + i] = sum;
      sum += in_chunk;
    }
    st.step.m_elem_in_node_count[i] = sum;
  }
  exclusive_prefix_sum(st.step.m_elem_in_node_count, st.step.m_elem_in_node_offset);
  // ... and then places in the whole list.
#pragma omp parallel for schedule(static) if (n * split.chunks >= kParallelMinItems)
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t c = 0; c < split.chunks; ++c) cursor[c * n + i] += st.step.m_elem_in_node_offset[i];
  }

  try {
    fresh_array(st.step.m_elem_in_node, static_cast<size_t>(entries));
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(m_elem_in_node).\n");
    return 255;
  }
  int32_t* list = st.step.m_elem_in_node.data();
#pragma omp parallel for schedule(static) if (tasks > 1)
  for (int64_t t = 0; t < tasks; ++t) {
    int32_t* row = cursor.data() + t / split.ranges * n;
    walk_task(st, split, t, n, [row, list](int64_t e, int64_t node) { list[row[node]++] = static_cast<int32_t>(e + 1); });
  }
  return 0;
}

int check_connection_range(const ConversionState& st, const std::string& source) {
  const int64_t bad =
      first_entry_out_of_range(st.mesh.m_connections, static_cast<int64_t>(st.mesh.m_connections.size()), st.mesh.m_nnodes);
  return bad < 0 ? 0 : report_bad_entry(source, st, bad);
}

int set_element_bands(ConversionState& st, const std::string& source) {
  const std::string where = message_origin(source, "set_element_in_node");
  free_array(st.step.m_elem_bands);
  if (const int rc = check_element_types(st, where); rc != 0) return rc;
  ElementSplit blocks;
  blocks.chunks = std::max<int64_t>(1, (int64_t{st.mesh.m_nelements} + kBandBlockElements - 1) / kBandBlockElements);
  ElementBands bands;
  int64_t first_bad = 0;
  try {
    cut_into_chunks(st, blocks);
    if (const int rc = check_element_ends(st, blocks, where); rc != 0) return rc;
    bands.node_shift = band_node_shift(st.mesh.m_nnodes);
    bands.uniform_nodes = uniform_node_count(st);
    bands.block_element = std::move(blocks.first_element);
    bands.block_entry = std::move(blocks.first_entry);
    find_bands(st, bands, first_bad);
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(m_elem_in_node).\n");
    return 255;
  }
  const int64_t entries = bands.block_entry.back();
  if (first_bad < entries) return report_bad_entry(where, st, first_bad);
  const int64_t threads = omp_get_max_threads();
  if (group_bands(bands, threads).longest * threads > kMaxBandReads * std::max<int64_t>(entries, 1)) {
    return set_element_in_node(st, source);
  }
  free_array(st.step.m_elem_in_node_count);
  free_array(st.step.m_elem_in_node_offset);
  free_array(st.step.m_elem_in_node);
  st.step.m_elem_bands = std::move(bands);
  return 0;
}

BandGroups group_bands(const ElementBands& bands, int64_t tasks) {
  // The smallest cap that needs no more than `tasks` groups: the groups
  // then end about equal, whatever the spread of the bands.
  int64_t lo = 0, hi = bands.block_entry.empty() ? 0 : bands.block_entry.back();
  while (lo < hi) {
    const int64_t cap = lo + (hi - lo) / 2;
    if (static_cast<int64_t>(group_with_cap(bands, cap).first_range.size()) - 1 <= tasks) {
      hi = cap;
    } else {
      lo = cap + 1;
    }
  }
  return group_with_cap(bands, lo);
}
