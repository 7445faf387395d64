/*
 * Copies the part of the mesh that belongs to one sub-volume into coordinate, connection and value
 * arrays, and writes them to files or leaves them in memory. The partition's node and element
 * slices select the data; a node's position in the node slice becomes its local number, which the
 * connections use and which the coordinates and values follow in order. LocalNodeTable answers the
 * reverse question, from mesh node to local number, and must be entered for a slice before
 * connections are numbered. The same templates serve the writers, the set functions that replace
 * the state's arrays and the append functions that extend a caller's.
 */
#include "output/data_files.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

#include "log/message.h"
#include "subvolume/partition_support.h"
#include "output/files.h"
#include "core/fresh_array.h"
#include "core/parallel_policy.h"

namespace {

// The sum is taken in 64 bits, so two large 32-bit arguments cannot wrap into a small one. An
// empty slice at the very end counts as inside: offset 10, count 0, size 10 gives true.
bool slice_inside(int64_t offset, int64_t count, size_t size) {
  return offset >= 0 && count >= 0 && offset + count <= static_cast<int64_t>(size);
}

// Room for n more items at the end of `v`, starting at `room`; false after
// the allocation message. Scratch arrays leave the room as it is, for the
// filling threads.
template <typename Vec>
bool append_room(Vec& v, int64_t n, const char* name, typename Vec::value_type*& room) {
  try {
    // The old size is remembered as an index because resize may move the storage; the pointer is
    // formed only afterwards. It is valid until the next resize of v.
    const size_t at = v.size();
    // A negative count takes the same path as a failed allocation, so callers have one failure to
    // handle.
    if (n < 0) throw std::bad_alloc();
    v.resize(at + static_cast<size_t>(n));
    room = v.data() + at;
    return true;
  } catch (const std::exception&) {
    report_allocation_failure(name);
    return false;
  }
}

// ---------------------------------------------------------------- nodes

// Empty when the node slice and every node in it lie inside the mesh.
std::string node_slice_problem(const ConversionState& st, int32_t nnode, int32_t node_offset) {
  if (!slice_inside(node_offset, nnode, st.partition.m_subvolume_nodes.size())) {
    return output_format("nodes %d to %lld lie outside the %zu gathered nodes", node_offset,
                         static_cast<long long>(node_offset) + nnode - 1,
                         st.partition.m_subvolume_nodes.size());
  }
  const int32_t* nodes = st.partition.m_subvolume_nodes.data() + node_offset;
  const int32_t mesh_nodes = st.mesh.m_nnodes;
  // The search returns nnode when no node fails, hence the comparison below. The slice test above
  // has to come first, since this loop reads the slice directly.
  const int64_t first_bad = parallel_first_of(nnode, [&](int64_t i) { return nodes[i] < 0 || nodes[i] >= mesh_nodes; });
  if (first_bad < nnode) {
    return output_format("node %d of the sub-volume is not a node of the mesh (%d nodes)",
                         nodes[first_bad], mesh_nodes);
  }
  return {};
}

// Appends x, y, z of the slice's nodes to xyz in slice order, so the position of a node here
// equals its local number in the connections. Both the slice and the size of the mesh's coordinate
// array are checked before anything is appended. Returns 0, or 255 once the allocation has failed;
// other failures return what output_failure gives.
template <typename Vec>
int build_coordinates(const ConversionState& st, int32_t nnode, int32_t node_offset,
                      const std::string& context, Vec& xyz, const char* name) {
  std::string why = node_slice_problem(st, nnode, node_offset);
  if (why.empty() && st.mesh.m_coords.size() < 3 * static_cast<size_t>(std::max(st.mesh.m_nnodes, 0))) {
    why = output_format("the mesh holds %zu coordinates for %d nodes", st.mesh.m_coords.size(),
                        st.mesh.m_nnodes);
  }
  if (!why.empty()) return output_failure(context, why);
  float* out = nullptr;
  if (!append_room(xyz, 3 * static_cast<int64_t>(nnode), name, out)) return 255;
  const int32_t* nodes = st.partition.m_subvolume_nodes.data() + node_offset;
  const float* coords = st.mesh.m_coords.data();
  // Threads write disjoint triples, so no locking is needed. With nodes[2] = 7, coords[21..23] go
  // to out[6..8].
  parallel_for(nnode, [&](int64_t i) {
    const int64_t g = nodes[i];
    out[3 * i] = coords[3 * g];
    out[3 * i + 1] = coords[3 * g + 1];
    out[3 * i + 2] = coords[3 * g + 2];
  });
  return 0;
}

// ---------------------------------------------------------------- connections

enum class CellKind { Structured2D, Structured3D, SingleType, MixedTypes };

// Where the nodes of an element come from.
struct ElementSource {
  CellKind kind;
  int32_t per_element;  // entries of every element; 0 when they vary by type
  int64_t dim1;         // structured grids: nodes per row
  int64_t plane;        // structured grids: nodes per layer
};

// Decides once per sub-volume how element nodes are found, so the per-element code only has to
// look at the result. A grid's cells are computed from dim1 and plane; explicit elements are read
// from m_connections, with per_element 0 telling layout_entries' users that the starts differ by
// type.
ElementSource element_source(const ConversionState& st) {
  const GridDescription& grid = st.mesh.grid;
  const int64_t dim1 = grid.dim1;
  const int64_t plane = dim1 * grid.dim2;
  if (st.mesh.structured()) {
    if (grid.ndim == 2) return {CellKind::Structured2D, 4, dim1, plane};
    return {CellKind::Structured3D, 8, dim1, plane};
  }
  if (st.mesh.m_mixed_types) return {CellKind::MixedTypes, 0, 0, 0};
  return {CellKind::SingleType, st.mesh.m_elemcoms, 0, 0};
}

// The count is limited to kMaxElementNodes because the caller's array has exactly that length, and
// the range is checked against the connection array before it is read. Returns the count, or -1
// with nothing copied.
int32_t copy_element_entries(const ConversionState& st, int64_t start, int32_t count,
                             int64_t* nodes) {
  if (count < 0 || count > kMaxElementNodes ||
      !slice_inside(start, count, st.mesh.m_connections.size())) {
    return -1;
  }
  // The mesh's connections are 1-based positions; from here on node numbers are 0-based.
  for (int32_t i = 0; i < count; ++i) nodes[i] = int64_t{st.mesh.m_connections[start + i]} - 1;
  return count;
}

// The 0-based global nodes of element e in the order of its type; -1 when
// the element or its entries lie outside the mesh arrays.
int32_t element_nodes(const ConversionState& st, const ElementSource& src, int32_t e,
                      int64_t nodes[kMaxElementNodes]) {
  if (e < 0 || e >= st.mesh.m_nelements) return -1;
  const auto ue = static_cast<size_t>(e);
  switch (src.kind) {
    case CellKind::Structured2D:
    case CellKind::Structured3D: {
      // The lower face runs around the cell rather than row by row. With dim1 = 4, dim2 = 3 and
      // first node 5 it is 5, 6, 10, 9; in 3D the upper face adds plane = 12, giving 17, 18, 22,
      // 21.
      const int64_t f = cell_first_node(st, e);
      nodes[0] = f;
      nodes[1] = f + 1;
      nodes[2] = f + src.dim1 + 1;
      nodes[3] = f + src.dim1;
      if (src.kind == CellKind::Structured2D) return 4;
      for (int i = 0; i < 4; ++i) nodes[4 + i] = nodes[i] + src.plane;
      return 8;
    }
    case CellKind::SingleType:
      return copy_element_entries(st, int64_t{e} * src.per_element, src.per_element, nodes);
    case CellKind::MixedTypes:
      // The offset and the type array are sized independently of m_nelements, so both are tested
      // before being indexed.
      if (ue >= st.mesh.m_elem_conn_offset.size() || ue >= st.mesh.m_elemtypes.size()) return -1;
      return copy_element_entries(st, st.mesh.m_elem_conn_offset[ue],
                                  element_node_count(st, st.mesh.m_elemtypes[ue]), nodes);
  }
  return -1;
}

// Writes element e's entries (0-based local numbers plus node_base) to `out`.
// The local numbers are positions in the sub-volume's own node slice, taken
// from the writer's table. A node outside the sub-volume fails, with the
// reason in `why` when one is wanted.
bool element_entries(const ConversionState& st, const ElementSource& src, int32_t e,
                     const LocalNodeTable& table, int32_t nnode, int32_t node_base, int32_t* out,
                     std::string* why) {
  // A fixed array on the stack keeps this free of allocation, as it runs for single elements
  // inside parallel loops.
  int64_t nodes[kMaxElementNodes];
  const int32_t count = element_nodes(st, src, e, nodes);
  if (count < 0) {
    if (why) *why = output_format("element %d or its node entries lie outside the mesh", e);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int64_t g = nodes[i];
    // A negative result means the node is not in the slice. Entries written to out before that
    // point stay there, so the contents of out are meaningless after a false return.
    const int64_t local = table.find(g);
    if (local < 0) {
      if (why) {
        *why = output_format(
            "element %d refers to node %lld, which is not one of the %d nodes of "
            "the sub-volume",
            e, static_cast<long long>(g), nnode);
      }
      return false;
    }
    // With node_base 100, the sub-volume's local node 3 is written as 103, which points past the
    // 100 nodes that earlier blocks put in the same file.
    out[i] = static_cast<int32_t>(local) + node_base;
  }
  return true;
}

// Start of each element's entries in the sub-volume's connection array.
struct EntryLayout {
  // Where the count is fixed the start is a multiplication and the vector stays empty.
  // start(nelem) is the total number of entries in both cases, and number_elements sizes its room
  // by it.
  int32_t per_element = 0;      // fixed entries per element, or 0
  std::vector<int64_t> starts;  // per_element 0: nelem + 1 prefix sums
  int64_t start(int64_t k) const { return per_element ? k * per_element : starts[k]; }
};

// Mixed types need a serial prefix sum before the parallel numbering, so that threads know where
// to write without waiting for one another. Elements with 4, 8 and 6 nodes give starts 0, 4, 12,
// 18. Fixed counts return at once.
int layout_entries(const ConversionState& st, const ElementSource& src, const int32_t* elems,
                   int32_t nelem, const std::string& context, EntryLayout& layout) {
  layout.per_element = src.per_element;
  if (src.kind != CellKind::MixedTypes) return 0;
  if (!allocate_array(layout.starts, int64_t{nelem} + 1, "connection offsets")) return 255;
  layout.starts[0] = 0;
  for (int32_t k = 0; k < nelem; ++k) {
    const int32_t e = elems[k];
    // The element is checked here already because its type is looked up to get its size;
    // element_entries repeats the test only later.
    if (e < 0 || e >= st.mesh.m_nelements || static_cast<size_t>(e) >= st.mesh.m_elemtypes.size()) {
      return output_failure(
          context, output_format("element %d is not an element of the mesh (%d elements)", e,
                                 st.mesh.m_nelements));
    }
    layout.starts[k + 1] = layout.starts[k] + element_node_count(st, st.mesh.m_elemtypes[e]);
  }
  return 0;
}

// An element costs a few lookups: a thread per few thousand elements.
constexpr int64_t kElementsPerThread = 4096;

// number_elements for elements of N entries each, the usual case, in a loop
// of its own: the first element that fails, or nelem. A failing element is
// one that element_entries refuses.
template <int N>
int64_t first_unnumbered_single_type(const ConversionState& st, const int32_t* elems, int32_t nelem,
                                     const LocalNodeTable& table, int32_t node_base, int32_t* out) {
  const int32_t* conn = st.mesh.m_connections.data();
  // Limits the elements to those whose N entries all lie in the connection array; the integer
  // division drops an incomplete last element. With 4 nodes each and 4003 entries, at most 1000
  // elements are accepted.
  const int64_t elements = std::min<int64_t>(st.mesh.m_nelements, static_cast<int64_t>(st.mesh.m_connections.size() / N));
  return parallel_first_of(
      nelem,
      [&](int64_t k) {
        // Elements of a sub-volume may lie far apart in the mesh, so the entries of one further
        // ahead are requested while this one is numbered. The bound keeps the look-ahead inside
        // elems, which holds only nelem numbers.
        if (k + kPrefetchAhead < nelem) prefetch_entries(st, elems[k + kPrefetchAhead], N);
        const int64_t e = elems[k];
        if (e < 0 || e >= elements) return true;
        const int32_t* nodes = conn + e * N;
        // Output position depends on k alone, so threads do not overlap and the order of the
        // element slice is kept.
        int32_t* to = out + k * N;
        for (int i = 0; i < N; ++i) {
          // Turns the 1-based connection into the 0-based node the table is keyed by.
          const int64_t local = table.find(int64_t{nodes[i]} - 1);
          if (local < 0) return true;
          to[i] = static_cast<int32_t>(local) + node_base;
        }
        return false;
      },
      kElementsPerThread);
}

// Picks the loop by node count: 3, 4 and 8 get a version with the count fixed at compile time,
// which the compiler can unroll. Other counts, grids and mixed types go through element_entries.
// The routes must agree on what counts as a failure, because number_elements reruns the failing
// element through element_entries to get its message.
int64_t first_unnumbered(const ConversionState& st, const ElementSource& src, const int32_t* elems, int32_t nelem,
                         const LocalNodeTable& table, int32_t nnode, int32_t node_base, const EntryLayout& layout,
                         int32_t* out) {
  if (src.kind == CellKind::SingleType) {
    switch (src.per_element) {
      case 3: return first_unnumbered_single_type<3>(st, elems, nelem, table, node_base, out);
      case 4: return first_unnumbered_single_type<4>(st, elems, nelem, table, node_base, out);
      case 8: return first_unnumbered_single_type<8>(st, elems, nelem, table, node_base, out);
      default: break;
    }
  }
  return parallel_first_of(
      nelem,
      [&](int64_t k) {
        // Only a single-type mesh is prefetched here: its elements have a fixed entry count, while
        // a grid's nodes are computed and do not come from the connections.
        if (src.kind == CellKind::SingleType && k + kPrefetchAhead < nelem) {
          prefetch_entries(st, elems[k + kPrefetchAhead], src.per_element);
        }
        // No reason is asked for inside the parallel loop; building the text is left to
        // number_elements, for one element.
        return !element_entries(st, src, elems[k], table, nnode, node_base, out + layout.start(k), nullptr);
      },
      kElementsPerThread);
}

// Elements [0, nelem) of `elems` numbered by the table, appended to
// `entries`; 0, or 255 after the message of the first element that fails.
template <typename Vec>
int number_elements(const ConversionState& st, const ElementSource& src, const int32_t* elems, int32_t nelem,
                    int32_t nnode, int32_t node_base, const std::string& context, const LocalNodeTable& table,
                    Vec& entries, const char* name) {
  EntryLayout layout;
  if (layout_entries(st, src, elems, nelem, context, layout) != 0) return 255;
  int32_t* out = nullptr;
  if (!append_room(entries, layout.start(nelem), name, out)) return 255;
  const int64_t first_bad = first_unnumbered(st, src, elems, nelem, table, nnode, node_base, layout, out);
  if (first_bad < nelem) {
    std::string why;
    // The first failing element is numbered again, this time serially and with a reason wanted, so
    // a single message is produced however many elements failed.
    element_entries(st, src, elems[first_bad], table, nnode, node_base,
                    out + layout.start(first_bad), &why);
    return output_failure(context, why);
  }
  return 0;
}

// With a flush, the entries are numbered in parts of about this many and
// handed over after each part, so that a large sub-volume is never held
// whole: a one-sub-volume run of a large mesh held 80 MB here.
constexpr int64_t kConnectionPartEntries = int64_t{1} << 20;

// The sub-volume's connection entries, element after element in the order of
// its element slice, appended to `entries`; `flush`, when given, takes them
// after every part and may write and empty them.
template <typename Vec>
int build_connections(ConversionState& st, int32_t nelem, int32_t nnode,
                      int32_t node_offset, int32_t elem_offset, int32_t node_base,
                      const std::string& context, LocalNodeTable& table, Vec& entries,
                      const char* name,
                      const std::function<bool(std::type_identity_t<Vec>&)>* flush = nullptr) {
  // Both slices are checked before pointers into them are formed below; number_elements and the
  // table rely on that and do not check them again.
  if (!slice_inside(node_offset, nnode, st.partition.m_subvolume_nodes.size())) {
    return output_failure(
        context, output_format("nodes %d to %lld lie outside the %zu gathered nodes", node_offset,
                               static_cast<long long>(node_offset) + nnode - 1,
                               st.partition.m_subvolume_nodes.size()));
  }
  if (!slice_inside(elem_offset, nelem, st.partition.m_subvolume_elems.size())) {
    return output_failure(
        context, output_format("elements %d to %lld lie outside the %zu gathered elements",
                               elem_offset, static_cast<long long>(elem_offset) + nelem - 1,
                               st.partition.m_subvolume_elems.size()));
  }
  const ElementSource src = element_source(st);
  // The upper limit matches the local arrays of kMaxElementNodes, and the lower one keeps the
  // division by N and the entry offsets meaningful.
  if (src.kind == CellKind::SingleType &&
      (src.per_element < 1 || src.per_element > kMaxElementNodes)) {
    return output_failure(
        context,
        output_format("%d nodes per element is no element type's node count", src.per_element));
  }
  // The offsets of a mixed mesh are built at the first sub-volume that needs them and kept in the
  // state for the later ones, which is why st is not const. On failure they are cleared, because a
  // non-empty array is taken as complete by the next call.
  if (src.kind == CellKind::MixedTypes && st.mesh.m_elem_conn_offset.empty() &&
      !build_elem_conn_offset(st)) {
    st.mesh.m_elem_conn_offset.clear();
    return output_failure(context,
                          "the node counts of the element types do not add up to the "
                          "connection entries of the mesh");
  }
  // The table is entered once for the whole sub-volume and shared by the parts below. It refers to
  // the node slice, so the slice must stay in place until the numbering is done.
  if (!table.enter(st.partition.m_subvolume_nodes.data() + node_offset, nnode, st.mesh.m_nnodes)) return 255;
  const int32_t* elems = st.partition.m_subvolume_elems.data() + elem_offset;
  // The part is counted in elements: 8 nodes each give 1048576 / 8 = 131072, 4 or fewer give
  // 262144. Mixed types have per_element 0 and also use 262144. Without a flush one part covers
  // the whole slice, and the lower bound of 1 keeps the step positive.
  const int64_t part = flush ? kConnectionPartEntries / std::max(src.per_element, 4) : std::max(nelem, 1);
  for (int64_t first = 0; first < nelem; first += part) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(part, nelem - first));
    if (number_elements(st, src, elems + first, count, nnode, node_base, context, table, entries, name) != 0) {
      return 255;
    }
    // If the callback does not empty the array, the next part is appended behind this one, so both
    // ways of using it give the same sequence.
    if (flush && !(*flush)(entries)) return 255;
  }
  return 0;
}

// ---------------------------------------------------------------- values

struct KindRange {
  // The default is the empty range: last -1 and first 0 give a width of 0.
  int32_t first = 0;
  int32_t last = -1;  // inclusive
  int64_t width() const { return int64_t{last} - first + 1; }
};

// Kinds selected by `component`: all of them for a negative component or one
// past the components, else the kinds of that component's vector.
std::string component_kinds(const ConversionState& st, int32_t component, KindRange& kinds) {
  if (st.components.m_nkinds < 0) return output_format("the kind count %d is negative", st.components.m_nkinds);
  if (component < 0 || component >= st.components.m_ncomponents) {
    // With no kinds at all this yields 0 to -1, the empty range, and not an error.
    kinds = {0, st.components.m_nkinds - 1};
    return {};
  }
  if (st.components.m_veclen.size() <= static_cast<size_t>(component)) {
    return output_format("component %d has no vector length", component);
  }
  int64_t first = 0;
  // A component's first kind is the sum of the vector lengths before it. Lengths 1, 3, 1 put
  // component 1 at kinds 1 to 3. A negative length among the earlier ones counts as 0.
  for (int32_t c = 0; c < component; ++c) first += std::max(st.components.m_veclen[c], 0);
  const int64_t last = first + st.components.m_veclen[component] - 1;
  // A vector length of 0 passes: last is then first - 1, the range is empty and no kind is
  // selected.
  if (st.components.m_veclen[component] < 0 || last >= st.components.m_nkinds) {
    return output_format("component %d (kinds %lld to %lld) lies outside the %d kinds", component,
                         static_cast<long long>(first), static_cast<long long>(last), st.components.m_nkinds);
  }
  kinds = {static_cast<int32_t>(first), static_cast<int32_t>(last)};
  return {};
}

// Checks what the fill functions below assume: nodes inside the mesh, and a value for each kind of
// each mesh node. Returns the reason, or an empty string when the values can be read.
std::string value_source_problem(const ConversionState& st, int32_t nnode, int32_t node_offset) {
  std::string why = node_slice_problem(st, nnode, node_offset);
  // The product is formed in 64 bits, since nodes times kinds can exceed a 32-bit count.
  const int64_t needed = int64_t{std::max(st.mesh.m_nnodes, 0)} * st.components.m_nkinds;
  if (why.empty() && static_cast<int64_t>(st.step.m_values.size()) < needed) {
    why = output_format("the step values hold %zu floats for %d nodes of %d kinds",
                        st.step.m_values.size(), st.mesh.m_nnodes, st.components.m_nkinds);
  }
  return why;
}

// Kind k of every local node.
void fill_kind_plane(const ConversionState& st, int32_t nnode, int32_t node_offset, int32_t k,
                     float* plane) {
  const int32_t* nodes = st.partition.m_subvolume_nodes.data() + node_offset;
  const float* values = st.step.m_values.data();
  const int64_t stride = st.components.m_nkinds;
  // The step values lie node after node, so one kind is picked out with a stride. With 3 kinds,
  // kind 1 of mesh node 5 is values[16].
  parallel_for(nnode, [&](int64_t i) { plane[i] = values[stride * nodes[i] + k]; });
}

// Node after node, the kinds of the range.
void fill_node_major(const ConversionState& st, int32_t nnode, int32_t node_offset,
                     const KindRange& kinds, float* out) {
  const int32_t* nodes = st.partition.m_subvolume_nodes.data() + node_offset;
  const float* values = st.step.m_values.data();
  const int64_t stride = st.components.m_nkinds;
  const int64_t width = kinds.width();
  parallel_for(nnode, [&](int64_t i) {
    // The kinds of a component are adjacent in the source, so a node's vector is one contiguous
    // copy.
    const float* src = values + stride * nodes[i] + kinds.first;
    std::copy(src, src + width, out + width * i);
  });
}

// Needed because append_room may hand out room that holds no defined values when the array is a
// scratch array.
void fill_zero(float* out, int64_t count) {
  parallel_for(count, [&](int64_t i) { out[i] = 0.0f; });
}

int write_value_file(const ConversionState& st, const std::string& path, BinaryWriter::Mode mode,
                     int32_t component, int32_t nnode, int32_t node_offset,
                     WriterScratch* scratch) {
  BinaryWriter file;
  if (!open_output(file, path, mode)) return 255;
  // A sub-volume without nodes skips the writing but still opens and closes its file, so a file
  // problem is reported in that case too.
  if (nnode > 0 && !write_node_values(st, file, component, nnode, node_offset, scratch)) return 255;
  return close_output(file);
}

// set_value's planes: the selected kinds, zero for the others.
template <typename Vec>
int build_value_planes(const ConversionState& st, const FilterParam& param, int32_t nnode,
                       int32_t node_offset, Vec& out, const char* name) {
  // All kinds get a plane whatever the selection, so the size and the place of a kind in the
  // result do not depend on param.component.
  KindRange kinds;
  std::string why = component_kinds(st, param.component, kinds);
  if (why.empty()) why = value_source_problem(st, nnode, node_offset);
  if (!why.empty()) return output_failure("set_value", why);
  float* planes = nullptr;
  if (!append_room(out, int64_t{nnode} * st.components.m_nkinds, name, planes)) return 255;
  for (int32_t k = 0; k < st.components.m_nkinds; ++k) {
    // Kind k starts at nnode * k: 100 nodes and 3 kinds give planes at 0, 100 and 200 behind
    // whatever out already held.
    float* plane = planes + int64_t{nnode} * k;
    if (k >= kinds.first && k <= kinds.last)
      fill_kind_plane(st, nnode, node_offset, k, plane);
    else
      fill_zero(plane, nnode);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- geometry

// A window up to this many times the node count is entered directly.
constexpr int64_t kDirectSpread = 8;

// Chooses between two layouts of local_ by how widely the slice is spread over the mesh. Nodes
// close together are looked up by their distance from the lowest one; scattered ones are hashed,
// so the memory follows the sub-volume and not the mesh. The slice is kept by pointer and not
// copied, so it has to outlive the lookups.
bool LocalNodeTable::enter(const int32_t* slice, int32_t nnode, int32_t mesh_nodes) {
  int64_t lo = std::numeric_limits<int64_t>::max(), hi = -1;
  for (int32_t i = 0; i < nnode; ++i) {
    // Numbers outside the mesh are left out of the window; a single wild one would otherwise
    // stretch it and be entered as if it were a node.
    if (slice[i] < 0 || slice[i] >= mesh_nodes) continue;
    lo = std::min<int64_t>(lo, slice[i]);
    hi = std::max<int64_t>(hi, slice[i]);
  }
  slice_ = slice;
  nnode_ = nnode;
  const int64_t size = hi >= lo ? hi - lo + 1 : 0;
  // With 1000 nodes, numbers spanning up to 8000 are entered directly and a wider span is hashed.
  // A slice without a usable node has size 0 and takes the direct form with an empty window.
  return size <= kDirectSpread * int64_t{nnode} ? enter_direct(hi >= lo ? lo : 0, size)
                                                 : enter_hashed(mesh_nodes);
}

// Entries left by earlier sub-volumes, hashed or direct, stay: find() checks
// every number against the slice.
bool LocalNodeTable::enter_direct(int64_t lo, int64_t size) {
  bits_ = 0;
  // The array is only replaced when it is too small, so a table reused over many sub-volumes soon
  // stops allocating.
  if (static_cast<int64_t>(local_.size()) < size && !allocate_array(local_, size, "local node numbers")) {
    return false;
  }
  base_ = lo;
  window_ = size;
  int32_t* local = local_.data();
  const int32_t* slice = slice_;
  parallel_for(nnode_, [&](int64_t i) {
    // The test drops the same numbers the window was built without: it starts and ends at mesh
    // nodes, so a number outside the mesh cannot fall in it.
    if (slice[i] >= lo && slice[i] < lo + size) local[slice[i] - lo] = static_cast<int32_t>(i);
  });
  return true;
}

bool LocalNodeTable::enter_hashed(int32_t mesh_nodes) {
  // 1000 nodes need at least 2000 slots, which gives 11 bits and 2048 slots. The free half also
  // guarantees that the probing below finds a place.
  int bits = 1;
  while ((int64_t{1} << bits) < 2 * int64_t{nnode_}) ++bits;  // at most half full
  const size_t slots = size_t{1} << bits;
  if (local_.size() < slots && !allocate_array(local_, static_cast<int64_t>(slots), "local node numbers")) {
    return false;
  }
  bits_ = bits;
  // The slot count is a power of two, so masking with slots - 1 wraps a probe from the last slot
  // to the first.
  mask_ = slots - 1;
  window_ = 0;
  int32_t* local = local_.data();
  // Unlike the direct form, old entries cannot stay: a slot counts as free only when it holds -1,
  // and leftovers would block the claims below.
  parallel_for(static_cast<int64_t>(slots), [&](int64_t s) { local[s] = -1; });  // every slot free
  // The nodes are distinct: every one claims its own free slot.
  const int32_t* slice = slice_;
  parallel_for(nnode_, [&](int64_t i) {
    const int64_t g = slice[i];
    if (g < 0 || g >= mesh_nodes) return;
    // Linear probing: a taken slot sends the node to the next one. The table stores the local
    // number i, and the mesh number is recovered from slice[i].
    for (uint64_t s = slot_of(g);; s = (s + 1) & mask_) {
      std::atomic_ref<int32_t> slot(local[s]);
      int32_t empty = -1;
      // The plain load skips occupied slots without the dearer exchange; the exchange then settles
      // which thread gets a free one, and the loser moves on. Relaxed order is enough because a
      // slot carries no other data with it.
      if (slot.load(std::memory_order_relaxed) == -1 &&
          slot.compare_exchange_strong(empty, static_cast<int32_t>(i), std::memory_order_relaxed)) {
        return;
      }
    }
  });
  return true;
}

int write_geom(ConversionState& st, const FilterParam& param, int volume, int nvolumes,
               int32_t /*leaf*/, int32_t nelem, int32_t nnode, int32_t node_offset,
               int32_t elem_offset, WriterScratch* scratch) {
  const OutputNames names = output_names(st, param);
  return write_geom_files(st, coord_file_name(names, volume, nvolumes), connect_file_name(names, volume, nvolumes),
                          volume, nelem, nnode, node_offset, elem_offset, scratch);
}

// Writes the coordinates first and the connections second, each file opened, filled and closed
// before the next. Both use the same node slice, so entry n of the connection file means the nth
// node of the coordinate file, counted from 0 and over all blocks written to it.
int write_geom_files(ConversionState& st, const std::string& coord_path,
                     const std::string& connect_path, int volume, int32_t nelem, int32_t nnode,
                     int32_t node_offset, int32_t elem_offset, WriterScratch* scratch) {
  WriterScratch own;
  // A caller that writes many sub-volumes can pass its scratch to reuse the arrays and the table;
  // without one they live for this call only.
  WriterScratch& s = scratch ? *scratch : own;
  // Blocks after the first append to the sub-volume's files, their nodes
  // numbered after those the earlier blocks wrote there.
  const bool blocks = !st.run.m_volume_node_offset.empty();
  // Sub-volumes are numbered from 1 here, hence the test against the size itself and the - 1 in
  // the index below.
  if (blocks && (volume < 1 || static_cast<size_t>(volume) > st.run.m_volume_node_offset.size())) {
    return output_failure(coord_path, output_format("sub-volume %d has no node offset", volume));
  }
  int32_t* written = blocks ? &st.run.m_volume_node_offset[static_cast<size_t>(volume) - 1] : nullptr;
  const BinaryWriter::Mode mode =
      blocks && st.run.m_block_no > 0 ? BinaryWriter::Mode::Append : BinaryWriter::Mode::Create;

  BinaryWriter coord;
  if (!open_output(coord, coord_path, mode)) return 255;
  if (nnode > 0) {
    s.coords.clear();
    if (build_coordinates(st, nnode, node_offset, coord_path, s.coords, "coordinates") != 0) return 255;
    coord.write_f32s(s.coords.data(), s.coords.size());
  }
  if (close_output(coord) != 0) return 255;

  BinaryWriter connect;
  if (!open_output(connect, connect_path, mode)) return 255;
  if (nnode > 0) {
    s.entries.clear();
    // The callback holds a reference to connect, so the writer must stay open until
    // build_connections returns.
    const EntryFlush write_part = write_entries_to(connect);
    if (build_connections(st, nelem, nnode, node_offset, elem_offset, written ? *written : 0,
                          connect_path, s.table, s.entries, "connections", &write_part) != 0) {
      check_output(connect);  // the failed write's message, where a write failed
      return 255;
    }
  }
  if (close_output(connect) != 0) return 255;
  // The offset moves on only after both files are closed successfully, since the numbering above
  // still needed the old value. A block of 100 nodes followed by one of 80 numbers the second from
  // 100 and leaves 180.
  if (written) {
    if (int64_t{*written} + nnode > INT32_MAX) {
      return output_failure(connect_path, "the blocks give the sub-volume more nodes than a 32-bit count holds");
    }
    *written += nnode;
  }
  return 0;
}

int set_geom(ConversionState& st, int32_t leaf, int32_t nnode,
             int32_t nelem, int32_t node_offset, int32_t elem_offset) {
  if (nnode == 0) {
    st.partition.m_subvolume_coord.clear();
    st.partition.m_subvolume_connect.clear();
    return 0;
  }
  // The state's arrays are emptied before the build because the builders append; without it the
  // previous sub-volume's data would stay in front. set_geom therefore holds one sub-volume at a
  // time, with its nodes numbered from 0.
  st.partition.m_subvolume_coord.clear();
  st.partition.m_subvolume_connect.clear();
  const std::string context = output_format("set_geom (sub-volume of leaf %d)", leaf);
  if (build_coordinates(st, nnode, node_offset, context, st.partition.m_subvolume_coord,
                        "m_subvolume_coord") != 0) {
    return 255;
  }
  LocalNodeTable table;
  return build_connections(st, nelem, nnode, node_offset, elem_offset, 0, context, table,
                           st.partition.m_subvolume_connect, "m_subvolume_connect");
}

// The entries are emptied even when the write failed. The false result then ends
// build_connections, and the caller asks the writer for its message. The returned function must
// not outlive file.
EntryFlush write_entries_to(BinaryWriter& file) {
  return [&file](ScratchArray<int32_t>& entries) {
    const bool written = file.write_i32s(entries.data(), entries.size());
    entries.clear();
    return written;
  };
}

// Does the work of set_geom on the caller's scratch, but without clearing it, so successive
// sub-volumes line up one behind another. Local numbers start at 0 again for each sub-volume;
// nothing is added for the nodes already there. With a flush, only the connections are handed over
// in parts; the coordinates stay in scratch.
int append_geom(ConversionState& st, int32_t leaf, int32_t nnode,
                int32_t nelem, int32_t node_offset, int32_t elem_offset, WriterScratch& scratch,
                const EntryFlush* flush) {
  if (nnode == 0) return 0;
  const std::string context = output_format("set_geom (sub-volume of leaf %d)", leaf);
  if (build_coordinates(st, nnode, node_offset, context, scratch.coords, "m_subvolume_coord") != 0) {
    return 255;
  }
  return build_connections(st, nelem, nnode, node_offset, elem_offset, 0, context,
                           scratch.table, scratch.entries, "m_subvolume_connect", flush);
}

// ---------------------------------------------------------------- values

bool write_node_values(const ConversionState& st, BinaryWriter& file, int32_t component,
                       int32_t nnode, int32_t node_offset, WriterScratch* scratch) {
  // The order in the file depends on the sign of component. A negative one writes all kinds plane
  // by plane, kind after kind; any other writes node after node. A component past the last also
  // selects all kinds, but in node order.
  KindRange kinds;
  std::string why = component_kinds(st, component, kinds);
  if (why.empty()) why = value_source_problem(st, nnode, node_offset);
  if (!why.empty()) {
    output_failure(file.path(), why);
    return false;
  }
  if (scratch) {  // the whole array in one write
    ScratchArray<float>& out = scratch->values;
    out.clear();
    float* at = nullptr;
    if (!append_room(out, int64_t{nnode} * kinds.width(), "node values", at)) return false;
    // For a negative component the range covers all kinds, so the room of nnode * width floats
    // exactly fits the m_nkinds planes written into it.
    if (component < 0) {
      for (int32_t k = 0; k < st.components.m_nkinds; ++k) fill_kind_plane(st, nnode, node_offset, k, at + int64_t{nnode} * k);
    } else {
      fill_node_major(st, nnode, node_offset, kinds, at);
    }
    return file.write_f32s(out.data(), out.size()) || check_output(file);
  }
  std::vector<float> buffer;
  if (component < 0) {
    // One plane at a time keeps the buffer at nnode floats.
    if (!allocate_array(buffer, nnode, "value plane")) return false;
    for (int32_t k = 0; k < st.components.m_nkinds; ++k) {
      fill_kind_plane(st, nnode, node_offset, k, buffer.data());
      if (!file.write_f32s(buffer.data(), buffer.size())) return check_output(file);
    }
    return true;
  }
  if (!allocate_array(buffer, int64_t{nnode} * kinds.width(), "node values")) return false;
  fill_node_major(st, nnode, node_offset, kinds, buffer.data());
  return file.write_f32s(buffer.data(), buffer.size()) || check_output(file);
}

// Writes one kind as a plane of nnode floats, chosen by its own number and not through a
// component. The kind is checked after the value source, so only the first problem found is
// reported.
bool write_kind_values(const ConversionState& st, BinaryWriter& file, int32_t nnode, int32_t node_offset,
                       int32_t kind) {
  std::string why = value_source_problem(st, nnode, node_offset);
  if (why.empty() && (kind < 0 || kind >= st.components.m_nkinds)) {
    why = output_format("kind %d is not one of the %d kinds", kind, st.components.m_nkinds);
  }
  if (!why.empty()) {
    output_failure(file.path(), why);
    return false;
  }
  std::vector<float> plane;
  if (!allocate_array(plane, nnode, "value plane")) return false;
  fill_kind_plane(st, nnode, node_offset, kind, plane.data());
  return file.write_f32s(plane.data(), plane.size()) || check_output(file);
}

// Gives other code the kind range without the internal type. On a failure first and last are still
// set, to the empty range 0 to -1, and the reason is returned.
std::string selected_kinds(const ConversionState& st, int32_t component, int32_t& first, int32_t& last) {
  KindRange kinds;
  std::string why = component_kinds(st, component, kinds);
  first = kinds.first;
  last = kinds.last;
  return why;
}

// One file per step and sub-volume, opened in Create mode, so a sub-volume's values are not added
// to an earlier file's.
int write_kvsml_value(const ConversionState& st, const FilterParam& param, int step, int volume,
                      int nvolumes, int32_t nnode, int32_t node_offset, WriterScratch* scratch) {
  return write_value_file(st, value_file_name(output_names(st, param), step, volume, nvolumes),
                          BinaryWriter::Mode::Create, param.component, nnode, node_offset, scratch);
}

// Appends, so sub-volumes that share a file lie in it in the order of the calls. file_index counts
// from 0 and the file names from 1.
int write_value_per_vol(const ConversionState& st, const FilterParam& param, int file_index,
                        int32_t nnode, int32_t node_offset) {
  return write_value_file(st, merged_file_name(output_names(st, param), file_index + 1), BinaryWriter::Mode::Append,
                          param.component, nnode, node_offset, nullptr);
}

// Replaces the state's values by this sub-volume's, where append_value below adds them behind
// those already in out.
int set_value(ConversionState& st, const FilterParam& param, int32_t nnode, int32_t node_offset) {
  st.partition.m_subvolume_values.clear();
  return build_value_planes(st, param, nnode, node_offset, st.partition.m_subvolume_values, "m_subvolume_values");
}

int append_value(const ConversionState& st, const FilterParam& param, int32_t nnode,
                 int32_t node_offset, ScratchArray<float>& out) {
  return build_value_planes(st, param, nnode, node_offset, out, "m_subvolume_values");
}

// ---------------------------------------------------------------- names

std::string geom_base_name(const std::string& prefix, int volume, int nvolumes) {
  // Prefix "run", volume 3 of 12 gives run_0000003_0000012. The numbers are padded to seven digits
  // but not cut, so a longer one widens the name.
  return output_format("%s_%07d_%07d", prefix.c_str(), volume, nvolumes);
}

// The step comes first and is padded to five digits, so names sort by step and then by sub-volume.
std::string value_base_name(const std::string& prefix, int step, int volume, int nvolumes) {
  return output_format("%s_%05d_%07d_%07d", prefix.c_str(), step, volume, nvolumes);
}

std::string coord_file_name(const OutputNames& names, int volume, int nvolumes) {
  return names.dir + "/" + geom_base_name(names.prefix, volume, nvolumes) + "_coord.dat";
}

std::string connect_file_name(const OutputNames& names, int volume, int nvolumes) {
  return names.dir + "/" + geom_base_name(names.prefix, volume, nvolumes) + "_connect.dat";
}

std::string value_file_name(const OutputNames& names, int step, int volume, int nvolumes) {
  return names.dir + "/" + value_base_name(names.prefix, step, volume, nvolumes) + "_value.dat";
}

// The last number is the count of files and not of sub-volumes: file 2 of 4 with prefix "run" ends
// in run_0000002_0000004.dat.
std::string merged_file_name(const OutputNames& names, int file_number) {
  return output_format("%s/%s_%07d_%07ld.dat", names.dir.c_str(), names.prefix.c_str(), file_number,
                       static_cast<long>(names.files));
}

// The domain names carry no sub-volume number, which keeps them apart from the per-sub-volume
// files in the same directory.
std::string domain_coord_file_name(const OutputNames& names) { return names.dir + "/" + names.prefix + "_coord.dat"; }

std::string domain_connect_file_name(const OutputNames& names) {
  return names.dir + "/" + names.prefix + "_connect.dat";
}

// Step 7 with prefix "run" gives run_00007_value.dat, with the same five-digit step as
// value_base_name.
std::string domain_value_file_name(const OutputNames& names, int step) {
  return output_format("%s/%s_%05d_value.dat", names.dir.c_str(), names.prefix.c_str(), step);
}
