/*
 * Splits a mesh of several element types into files of one type each and hands out a reader for
 * every type's files. The geometry is read once and each type's nodes are laid out as one run of
 * slots in m_subvolume_nodes; then each step is read and written type by type over the same runs.
 * The runs are found again by adding up m_nodes_per_subvolume, so counting and writing must walk
 * the types in the same order. The work tables live in the shared conversion state, which is given
 * back when the split ends, leaving the type counts for the passes and the clean-up.
 */
#include "inputs/ucd/split.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "log/message.h"
#include "mesh/kind.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"
#include "config/step_format.h"
#include "subvolume/gathering.h"
#include "unstructured/node_search.h"
#include "inputs/ucd/bin_input.h"
#include "inputs/ucd/bin_writer.h"

namespace {

// Length of the per-type tables and bound of the loops over types. A type number is the index
// itself, so m_types needs at least this many entries.
constexpr int kTypeSlots = 16;

bool fail(const char* message) {
  filter_log(kErrorFile, "%s", message);
  return false;
}

// Connections must name node positions before they index anything.
bool prepare_node_numbers(ConversionState& st, const FilterParam& param, const InputReader& input) {
  // Both branches have to leave entries in 1..m_nnodes, because count_in_elements uses entry - 1
  // as an index into m_nodeflag. Once connect_sort has turned numbers into positions the flag is
  // cleared, so that positions are not looked up again as if they were node numbers.
  if (st.run.m_nodesearch == 1) {
    if (connect_sort(st, input.geometry_source(param)) != 0) return fail("connect_sort error.\n");
    st.run.m_nodesearch = 0;
    return true;
  }
  return check_connection_range(st, input.geometry_source(param)) == 0 || fail("check_connection_range error.\n");
}

// Makes the tables that count_types fills. The element sum is only logged here; the sizes come
// from the type slots and the node count.
bool allocate_type_tables(ConversionState& st) {
  int64_t rank_elems = 0;
  for (int32_t n : st.run.m_types) rank_elems += n;
  filter_log(kLogFile, "|||  rank_elems = %lld\n", static_cast<long long>(rank_elems));
  if (!allocate_array(st.partition.m_elems_per_subvolume, kTypeSlots, "m_elems_per_subvolume") ||
      !allocate_array(st.partition.m_conns_per_subvolume, kTypeSlots, "m_conns_per_subvolume") ||
      !allocate_array(st.partition.m_nodes_per_subvolume, kTypeSlots, "m_nodes_per_subvolume")) {
    return false;
  }
  // A first guess for the slot arrays, with the division done first: 1000 nodes give 62 * 2 = 124
  // slots, fewer than 16 nodes give 0. count_in_elements enlarges the arrays when a type's run
  // does not fit.
  st.partition.prov_len = st.mesh.m_nnodes / 16 * 2;
  filter_log(kLogFile, "|||  prov_len = %d\n", st.partition.prov_len);
  if (!allocate_array(st.partition.m_subvolume_nodes, st.partition.prov_len, "m_subvolume_nodes") ||
      !allocate_array(st.partition.m_subvolume_trans, st.partition.prov_len, "m_subvolume_trans")) {
    return false;
  }
  filter_log(kLogFile, "|||  Fparam.mult_element_type   = %d\n", st.mesh.m_mixed_types ? 1 : 0);
  filter_log(kLogFile, "|||  prov_len_e = %lld\n", static_cast<long long>(rank_elems));
  // These two are indexed by node position in the whole mesh, not by slot, so they have their full
  // size from the start.
  if (!allocate_array(st.partition.m_nodes_trans, st.mesh.m_nnodes, "m_nodes_trans") ||
      !allocate_array(st.partition.m_nodeflag, st.mesh.m_nnodes, "m_nodeflag")) {
    return false;
  }
  // Must come before count_types: count_in_elements finds each element's entries through
  // m_elem_conn_offset.
  return build_elem_conn_offset(st) ||
         fail("the node counts of the element types do not add up to the connection entries.\n");
}

// Gives each type its run of slots, one behind the other. With 100 nodes in the first type and 60
// in the second, the runs start at 0 and 100 and the next would start at 160. A node used by both
// types has a slot in each run, so the total can exceed m_nnodes.
bool count_types(ConversionState& st) {
  filter_log(kLogFile, "|||  count_in_elements start.\n");
  int32_t start = 0;
  for (int t = 0; t < kTypeSlots; ++t) {
    // Set to 0 for every slot, so a type without elements stores zero counts and does not move the
    // start of the next run.
    int32_t nelems = 0, nnodes = 0, nconns = 0;
    if (st.run.m_types[t] != 0 && count_in_elements(st, t, nelems, nnodes, nconns, start) != 0) {
      return fail("count_in_subvolume error.\n");
    }
    st.partition.m_elems_per_subvolume[t] = nelems;
    st.partition.m_nodes_per_subvolume[t] = nnodes;
    st.partition.m_conns_per_subvolume[t] = nconns;
    filter_log(kLogFile, "|||   elem_loop : %7d , subvolume_elems : %7d\n", t, nelems);
    start += nnodes;
  }
  filter_log(kLogFile, "|||  count_in_elements ended.\n");
  return true;
}

// The per-step tables grow as the steps are read (grow_step_tables).
bool allocate_split_steps(ConversionState& st, const FilterParam& param, const InputReader& input) {
  // The steps of the whole run, 10 for steps 0 to 9, even when this rank splits only a share of
  // them. The difference is taken in 64 bits, as it may not fit an int.
  st.run.m_nsteps = static_cast<int32_t>(int64_t{param.end_step} - param.start_step + 1);
  if (!allocate_array(st.step.m_values, int64_t{st.mesh.m_nnodes} * st.components.m_nkinds, "values")) return false;
  if (st.components.m_nelemcomponents > 0) {
    filter_log(kLogFile, "|||  set_element_in_node start.\n");
    if (set_element_bands(st, input.geometry_source(param)) != 0) return fail("set_element_in_node error.\n");
    filter_log(kLogFile, "|||  set_element_in_node ended.\n");
  }
  return true;
}

// Writes the current step's file of every type. `start` must advance exactly as in count_types, or
// a type would be given another type's nodes.
bool write_step_files(ConversionState& st, const FilterParam& param, int step) {
  int32_t start = 0;
  for (int t = 0; t < kTypeSlots; ++t) {
    const int32_t nnodes = st.partition.m_nodes_per_subvolume[t];
    if (set_node_in_subvolume(st, nnodes, start) != 0) return fail("set_node_in_subvolume error.\n");
    if (st.run.m_types[t] != 0 &&
        write_ucdbin(st, param, step, t, st.partition.m_elems_per_subvolume[t], nnodes, start) != 0) {
      return fail("write_ucdbin error.\n");
    }
    // Takes back this type's local numbers before the next type sets its own, since both use the
    // same m_nodes_trans. Clearing through the run touches nnodes entries instead of the whole
    // mesh.
    parallel_for(nnodes, [&](int64_t i) { st.partition.m_nodes_trans[st.partition.m_subvolume_nodes[start + i]] = 0; });
    start += nnodes;
  }
  return true;
}

// `reached` is the last step whose files may have been written.
bool split_steps(ConversionState& st, const FilterParam& param, InputReader& input, int64_t first, int64_t last,
                 int64_t& reached) {
  filter_log(kLogFile, "|||| read multi ucd binary data start.\n");
  // Coordinates are checked for finite values here, before the first file is created.
  if (input.read_geometry(st, param) != 0 ||
      !element_mesh().coordinates_finite(st, {.path = input.geometry_source(param)})) {
    return fail("read_ucd_ascii_geom error.\n");
  }
  filter_log(kLogFile, "|||| read multi ucd binary data end.\n");
  // The order matters: positions before the tables that rely on them, offsets and flags before the
  // counting, and the counts before any step is written.
  if (!prepare_node_numbers(st, param, input) || !allocate_type_tables(st) || !count_types(st) ||
      !allocate_split_steps(st, param, input)) {
    return false;
  }
  // A 64-bit count: end_step may be the largest int.
  for (int64_t s = first; s <= last; ++s) {
    const int step = static_cast<int>(s);
    // Set before the step's work, so that a step failing halfway is included when the files are
    // removed.
    reached = s;
    filter_log(kLogFile, "<><> time_step %d start.\n", step);
    // The index counts from the start of the run, not of this rank's share: with start_step 5,
    // step 7 has index 2.
    if (!grow_step_tables(st, s - param.start_step)) return false;
    if (input.read_step(st, param, step) != 0) return fail("read_ucdbin_data error.\n");
    if (!write_step_files(st, param, step)) return false;
    filter_log(kLogFile, "<><> time_step %d ended.\n", step);
  }
  return true;
}

// The element positions of `type`, in element order.
std::vector<int32_t> elements_of_type(const ConversionState& st, int type, int32_t nelems) {
  // `nelems` only sizes the reservation; the elements are found by a walk over the whole mesh. A
  // failed allocation throws and is caught in write_ucdbin.
  std::vector<int32_t> elems;
  elems.reserve(static_cast<size_t>(nelems));
  for (int32_t e = 0; e < st.mesh.m_nelements; ++e) {
    if (st.mesh.m_elemtypes[e] == type) elems.push_back(e);
  }
  return elems;
}

// The components of the file: every component of the input as a node
// component, with the null settings of its first kind (none, 0, for a
// component of veclen 0, which has no kinds).
std::vector<UcdWriterComponent> file_components(const ConversionState& st) {
  std::vector<UcdWriterComponent> components;
  // `kind` is the component's first kind, the sum of the veclens before it: veclens 1, 3, 1 give
  // kinds 0, 1 and 4. A last component of veclen 0 would have it just past the end, hence the
  // has_kinds test before any lookup.
  for (int32_t c = 0, kind = 0; c < st.components.m_ncomponents; kind += st.components.m_veclen[c], ++c) {
    const bool has_kinds = st.components.m_veclen[c] > 0;
    // Exactly 16 characters are taken from the name and the unit, whether or not a terminator
    // comes earlier.
    components.push_back({std::string(st.components.m_pname[c].data(), 16), std::string(st.components.m_punit[c].data(), 16),
                          st.components.m_veclen[c], has_kinds ? st.components.m_nullflag[kind] : 0,
                          has_kinds ? st.components.m_nulldata[kind] : 0.0f});
  }
  return components;
}

// The records are taken from the state batch by batch: nodes i of the type
// (ascending global position), its elements in element order with their
// entries in local numbers, and the step's values of its nodes.
bool write_type_file(UcdBinaryWriter& out, const ConversionState& st, int step, int type, int32_t nnodes,
                     int32_t start, const std::vector<int32_t>& elems) {
  const int32_t* nodes = st.partition.m_subvolume_nodes.data() + start;
  const int32_t per_elem = element_node_count(st, static_cast<int8_t>(type));
  // Held in 64 bits so that nodes[i] * nk below is a 64-bit product, which large meshes with many
  // kinds need.
  const int64_t nk = st.components.m_nkinds;
  // The sections follow each other in the file, so the chain must keep this order; the first
  // failing write ends it. The last section is empty because element values have already become
  // node values.
  return out.write_header(std::string(st.mesh.m_title.data(), st.mesh.m_title.size()), step, st.step.m_step_time) &&
         out.write_nodes_by(static_cast<size_t>(nnodes),
                            [&](size_t i, int32_t& id, float* xyz) {
                              id = static_cast<int32_t>(i + 1);
                              std::copy_n(&st.mesh.m_coords[3 * int64_t{nodes[i]}], 3, xyz);
                            }) &&
         out.write_elements_by(
             elems.size(), static_cast<int8_t>(type), per_elem, [&](size_t q) { return st.mesh.m_materials[elems[q]]; },
             [&](size_t q, int32_t* dst) {
               const int32_t* conn = st.mesh.m_connections.data() + st.mesh.m_elem_conn_offset[elems[q]];
               // An entry is a 1-based position in the whole mesh. If the type uses positions 4, 9
               // and 12 (from 0), their local numbers are 1, 2 and 3, and an entry of 10 looks up
               // index 9 and is written as 2.
               for (int32_t c = 0; c < per_elem; ++c) dst[c] = st.partition.m_nodes_trans[conn[c] - 1];
             }) &&
         out.write_section_by(file_components(st), static_cast<size_t>(nnodes),
                              [&](size_t i, float* dst) { std::copy_n(&st.step.m_values[nodes[i] * nk], nk, dst); }) &&
         out.write_section({}, {});
}

// Split files of every type with elements and the steps first .. last.
void remove_split_steps(const ConversionState& st, const FilterParam& param, const std::string& base_prefix,
                        int64_t first, int64_t last) {
  for (int t = 0; t < kTypeSlots; ++t) {
    // Relies on m_types outliving state_reset: split_multi_element calls this after the state has
    // been given back.
    if (st.run.m_types[t] == 0) continue;
    for (int64_t step = first; step <= last; ++step) {
      std::remove(split_file_name(param, base_prefix, t, static_cast<int>(step)).c_str());
    }
  }
}

// At the end of a run that was split (every step was): the files its
// passes left. A run converted in one pass wrote none.
void remove_split_files(const ConversionState& st, const FilterParam& param, const std::string& base_prefix) {
  if (param.temp_delete && st.run.m_multi_element) {
    remove_split_steps(st, param, base_prefix, param.start_step, param.end_step);
  }
}

// The split, then every type's pass through a UCD binary reader of the
// type's files.
class UcdTypePasses : public TypePasses {
 public:
  explicit UcdTypePasses(InputReader& input) : input_(input) {}

  // With a single element type there is nothing to split and the call succeeds at once. The share
  // set by share_steps is used here, so it has to be set before.
  int prepare(ConversionState& st, const FilterParam& param) override {
    return st.run.m_multi_element ? split_multi_element(st, param, input_, steps_) : 0;
  }
  void share_steps(int64_t first, int64_t count) override { steps_ = {first, count}; }
  InputReader& select(const FilterParam& param, int type, const std::string& base_prefix) override {
    // The new reader replaces the one of the previous type, so a reference returned by an earlier
    // select() must not be used any more.
    pass_reader_ = make_ucd_binary_reader({param.out_dir, type_pass_prefix(type, base_prefix)});
    return *pass_reader_;
  }
  // A failed deletion is ignored: the file may be gone already.
  void step_done(const FilterParam& param, int type, int step, const std::string& base_prefix) override {
    if (param.temp_delete) std::remove(split_file_name(param, base_prefix, type, step).c_str());
  }
  void finish(const ConversionState& st, const FilterParam& param, const std::string& base_prefix) override {
    remove_split_files(st, param, base_prefix);
  }

 private:
  InputReader& input_;
  std::unique_ptr<InputReader> pass_reader_;
  StepRange steps_ = kAllSteps;  // whose files this rank makes
};

}  // namespace

int split_multi_element(ConversionState& st, const FilterParam& param, InputReader& input, StepRange steps) {
  const int64_t first = param.start_step + steps.first;
  // The inner minimum keeps first + count from overflowing when the count is INT64_MAX. With steps
  // 5 to 14, the share {4, 3} gives first 9 and last 11, while kAllSteps gives 5 and 14. A count
  // of 0 gives last = first - 1 and the loop over the steps does not run.
  const int64_t last = std::min<int64_t>(param.end_step, first + std::min(steps.count, INT64_MAX - first) - 1);
  // Stands before the first step, so a failure in the geometry or the tables leaves an empty range
  // to remove.
  int64_t reached = first - 1;
  const bool ok = split_steps(st, param, input, first, last, reached);
  state_release(st);
  state_reset(st);
  if (ok) return 0;
  // A split that stopped early removes its own files, up to the step it
  // reached rather than over the whole step range; the run then has none.
  if (param.temp_delete) remove_split_steps(st, param, param.out_prefix, first, reached);
  // Also makes the later remove_split_files do nothing, as it tests this flag.
  st.run.m_multi_element = 0;
  return 255;
}

// The flags, the counts and the ascending slots are made by the team; the
// result is that of one walk over the elements and one scan of the nodes.
int count_in_elements(ConversionState& st, int type, int32_t& nelems, int32_t& nnodes, int32_t& nconns,
                      int32_t start) {
  // Works in three passes: flag the nodes that the type's elements use, count the flags per block
  // of nodes, then let each block write its nodes from its own first slot.
  const int32_t per_elem = element_node_count(st, static_cast<int8_t>(type));
  const int64_t e_count = st.mesh.m_nelements, n_count = st.mesh.m_nnodes;
  int64_t elems = 0;
#pragma omp parallel for schedule(static) reduction(+ : elems) if (e_count >= kParallelMinItems)
  for (int64_t e = 0; e < e_count; ++e) {
    if (st.mesh.m_elemtypes[e] != type) continue;
    ++elems;
    const int32_t* conn = st.mesh.m_connections.data() + st.mesh.m_elem_conn_offset[e];
    for (int32_t c = 0; c < per_elem; ++c) {
      // Elements on different threads may share a node and store to the same byte, which needs an
      // atomic. Relaxed order is enough: every store writes 1, and the loop's closing barrier
      // comes before the flags are read.
      std::atomic_ref<int8_t>(st.partition.m_nodeflag[conn[c] - 1]).store(1, std::memory_order_relaxed);
    }
  }
  nelems = static_cast<int32_t>(elems);
  nconns = static_cast<int32_t>(elems * per_elem);
  // Flagged nodes per block, then each block's first slot.
  const int64_t blocks = n_count >= kParallelMinItems ? omp_get_max_threads() : 1;
  std::vector<int64_t> first(static_cast<size_t>(blocks + 1), 0);
#pragma omp parallel for schedule(static) if (blocks > 1)
  for (int64_t b = 0; b < blocks; ++b) {
    int64_t n = 0;
    // Block bounds by integer division leave no gap or overlap: 10 nodes in 3 blocks are 0..2,
    // 3..5 and 6..9. The filling loop below must use the same bounds.
    for (int64_t j = n_count * b / blocks; j < n_count * (b + 1) / blocks; ++j) n += st.partition.m_nodeflag[j];
    first[b + 1] = n;
  }
  // Turns counts into first slots: 3, 2 and 4 flagged nodes become 0, 3, 5 and the total 9.
  for (int64_t b = 0; b < blocks; ++b) first[b + 1] += first[b];
  nnodes = static_cast<int32_t>(first[blocks]);
  if (st.partition.prov_len < start + nnodes) {
    // The slots below `start` hold the runs of the types counted before and are still needed, so
    // growing has to keep them.
    if (realloc_work(st, start + nnodes) != 0) {
      filter_log(kErrorFile, "realloc_work error.\n");
      return 255;
    }
    st.partition.prov_len = start + nnodes;
  }
#pragma omp parallel for schedule(static) if (blocks > 1)
  for (int64_t b = 0; b < blocks; ++b) {
    // Each block fills slots of its own, so the threads need no lock and the run ascends by node
    // position.
    int64_t slot = start + first[b];
    for (int64_t j = n_count * b / blocks; j < n_count * (b + 1) / blocks; ++j) {
      if (st.partition.m_nodeflag[j] == 0) continue;
      // Clearing each flag as it is used leaves the array all 0 for the next type.
      st.partition.m_nodeflag[j] = 0;
      st.partition.m_subvolume_nodes[slot] = static_cast<int32_t>(j);
      st.partition.m_subvolume_trans[slot] = static_cast<int32_t>(slot - start + 1);
      ++slot;
    }
  }
  filter_log(kLogFile, "||<> elem_id      .: %5d\n", type);
  filter_log(kLogFile, "||<> node_num     .: %5d\n", nnodes);
  filter_log(kLogFile, "||<> nodes    / all nodes    : %9d / %9d\n", nnodes, st.mesh.m_nnodes);
  filter_log(kLogFile, "||<> elements / all elements : %9d / %9d\n", nelems, st.mesh.m_nelements);
  filter_log(kLogFile, "||<> subconnnum              : %9d      \n", nconns);
  return 0;
}

int write_ucdbin(const ConversionState& st, const FilterParam& param, int step, int type, int32_t nelems,
                 int32_t nnodes, int32_t start) {
  const std::string path = split_file_name(param, param.out_prefix, type, step);
  filter_log(kLogFile, "|||| filename          : %s\n", path.c_str());
  UcdBinaryWriter out;
  if (!out.open(path)) {
    filter_log(kErrorFile, "can not open %s.\n", path.c_str());
    return 255;
  }
  std::vector<int32_t> elems;
  // The list is built again for every step and type. Running out of memory becomes an ordinary
  // failure here, so that split_steps can stop and its files be removed.
  try {
    elems = elements_of_type(st, type, nelems);
  } catch (const std::bad_alloc&) {
    report_allocation_failure("write_ucdbin");
    return 255;
  }
  const bool written = write_type_file(out, st, step, type, nnodes, start, elems);
  // close() stands first so that it runs even when a record failed, and an error that shows only
  // on closing still fails the step.
  if (!out.close() || !written) {
    filter_log(kErrorFile, "%s.\n", out.error().c_str());
    return 255;
  }
  return 0;
}

// Writing and deleting both take the name from here. The pass reader gets the same out_dir and
// type_pass_prefix, so a change to the name must be made there too. Type 7, prefix "run" and a
// step formatted as 0012 give "07-run0012" and the suffix.
std::string split_file_name(const FilterParam& param, const std::string& base_prefix, int type, int step) {
  return param.out_dir + "/" + type_pass_prefix(type, base_prefix) + format_step(param.format, step) + param.in_suffix;
}

// Keeps a reference to `input`, which must outlive the returned object.
std::unique_ptr<TypePasses> make_ucd_type_passes(InputReader& input) {
  return std::make_unique<UcdTypePasses>(input);
}
