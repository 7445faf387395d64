// Partitioning cost on a synthetic tetrahedral mesh: octree, distribution and
// gathering of every sub-volume, with the driver's allocations around them,
// for n_layer 0 … 7; then the local numbering of every sub-volume's
// connections (with its coordinates), as the merged layouts' writers build
// them side by side, without the writes.
//
// usage: bench_partition [cubes_per_axis (100)] [max_layer (7)] [min_layer (0)]
// 100 cubes per axis give 101^3 = 1.03M nodes and 5M tetrahedra.
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "output/data_files.h"

#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "subvolume/distribution.h"
#include "subvolume/gathering.h"
#include "subvolume/octree.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A lattice of n^3 unit cubes, nodes jittered by up to a fifth of the
// spacing, each cube split into five tetrahedra.
void build_tet_mesh(ConversionState& st, int n) {
  // One more node than cubes along each axis: 100 cubes need 101 nodes, so 101^3 = 1030301 in all.
  const int64_t side = n + 1;
  st.mesh.m_nnodes = static_cast<int32_t>(side * side * side);
  st.mesh.m_coords.resize(static_cast<size_t>(3 * st.mesh.m_nnodes));
  // The seed is fixed, so a given n yields the same jittered mesh on every run and timings can be
  // compared between runs.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
  for (int64_t k = 0; k < side; ++k) {
    for (int64_t j = 0; j < side; ++j) {
      for (int64_t i = 0; i < side; ++i) {
        // Node numbers run fastest along x, then y, then z; the corner offsets used for the
        // connections below depend on this order.
        const size_t g = static_cast<size_t>(i + side * (j + side * k));
        st.mesh.m_coords[3 * g + 0] = static_cast<float>(i) + jitter(rng);
        st.mesh.m_coords[3 * g + 1] = static_cast<float>(j) + jitter(rng);
        st.mesh.m_coords[3 * g + 2] = static_cast<float>(k) + jitter(rng);
      }
    }
  }
  // Corners 0 to 3 go around the lower face and 4 to 7 lie above them in the same order. The first
  // two and next two tetrahedra cut off corners 0, 2, 5 and 7, each with its three edge
  // neighbours; the last one, 1 3 4 6, is the core that remains.
  constexpr int kTets[5][4] = {{0, 1, 3, 4}, {1, 2, 3, 6}, {1, 4, 5, 6}, {3, 4, 6, 7}, {1, 3, 4, 6}};
  st.mesh.m_elemcoms = 4;
  st.mesh.m_element_type = 4;
  st.mesh.m_nelements = 5 * n * n * n;
  st.mesh.m_connectsize = 4 * st.mesh.m_nelements;
  st.mesh.m_connections.resize(static_cast<size_t>(st.mesh.m_connectsize));
  size_t c = 0;
  for (int64_t k = 0; k < n; ++k) {
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t i = 0; i < n; ++i) {
        const int64_t base = i + side * (j + side * k);
        // In node numbers, a step in x adds 1, in y adds side and in z adds side * side. With n =
        // 2, side is 3 and the first cube has corners 0, 1, 4, 3, 9, 10, 13, 12.
        const int64_t corner[8] = {base,
                                   base + 1,
                                   base + 1 + side,
                                   base + side,
                                   base + side * side,
                                   base + 1 + side * side,
                                   base + 1 + side + side * side,
                                   base + side + side * side};
        for (const auto& tet : kTets) {
          // Connections hold node numbers counted from 1, while the coordinates are indexed from
          // 0, hence the + 1.
          for (const int v : tet) st.mesh.m_connections[c++] = static_cast<int32_t>(corner[v] + 1);
        }
      }
    }
  }
  // The box is set from the largest possible jitter, not measured from the nodes: lattice
  // positions 0 to n moved by at most 0.2 stay within -0.2 to n + 0.2.
  for (int a = 0; a < 3; ++a) {
    st.mesh.m_min[a] = -0.2f;
    st.mesh.m_max[a] = static_cast<float>(n) + 0.2f;
  }
}

// Times are in milliseconds. When a step fails, ok turns false and the fields of the steps not
// reached keep their zeros; numbering also stays 0 for the one-call-at-a-time run.
struct Timings {
  double tree = 0, distribution = 0, gathering = 0, numbering = 0;
  int64_t nodes = 0;
  bool ok = true;
};

// Every sub-volume's coordinates and locally numbered connections, built
// into one scratch per thread; a few large sub-volumes one after another
// with the team inside, as the writers do.
bool number_subvolumes(ConversionState& st) {
  // The leaves are the last nvol entries of the tree, so sub-volume j is tree node first_leaf + j.
  // With 9 tree nodes and 8 leaves, the first leaf is node 1.
  const int32_t nvol = st.partition.m_nvolumes, first_leaf = st.partition.m_ntree_nodes - nvol;
  std::vector<int32_t> node_at(static_cast<size_t>(nvol) + 1, 0), elem_at(static_cast<size_t>(nvol) + 1, 0);
  // Running sums give each sub-volume its start in the gathered arrays before the loop, so
  // iterations need nothing from each other. Node counts 3, 0, 5 give starts 0, 3, 3 and the total
  // 8.
  for (int32_t j = 0; j < nvol; ++j) {
    node_at[j + 1] = node_at[j] + st.partition.m_nodes_per_subvolume[j];
    elem_at[j + 1] = elem_at[j] + st.partition.m_elems_per_subvolume[j];
  }
  // With fewer sub-volumes than threads the loop below runs on one thread, which leaves the whole
  // team to parallel regions inside append_geom. Otherwise the threads take sub-volumes one by
  // one, which evens out unequal sizes.
  const int threads = omp_get_max_threads();
  const auto scratch = std::make_unique<WriterScratch[]>(static_cast<size_t>(threads));
  bool ok = true;
#pragma omp parallel for schedule(dynamic, 1) reduction(&& : ok) if (nvol >= threads)
  for (int32_t j = 0; j < nvol; ++j) {
    WriterScratch& s = scratch[static_cast<size_t>(omp_get_thread_num())];
    // clear() keeps the capacity, so a thread's later sub-volumes reuse the memory its earlier
    // ones grew.
    s.coords.clear();
    s.entries.clear();
    // The call stands before && ok, so it is made for every sub-volume even after one has failed;
    // the reduction then joins the threads' results.
    ok = append_geom(st, first_leaf + j, st.partition.m_nodes_per_subvolume[j], st.partition.m_elems_per_subvolume[j],
                     node_at[j], elem_at[j], s) == 0 && ok;
  }
  return ok;
}

// The driver's steps from the octree to the end of the gathering, with the
// sub-volumes gathered one call at a time or by one gather_subvolumes call.
Timings partition(ConversionState& st, const FilterParam& param, bool batch) {
  Timings t;
  auto start = Clock::now();
  if (create_tree_struct(param.n_layer, st.mesh.m_min, st.mesh.m_max, st.partition.m_ntree_nodes, st.partition.m_tree) != 0) {
    t.ok = false;
    return t;
  }
  st.partition.m_nvolumes = static_cast<int32_t>(tree_leaf_count(param.n_layer));
  t.tree = ms_since(start);

  start = Clock::now();
  // These allocations lie inside the timed span on purpose, since the phase is meant to include
  // them.
  st.partition.m_node_octree.assign(static_cast<size_t>(st.mesh.m_nnodes), 0);
  st.partition.m_octree.assign(static_cast<size_t>(st.mesh.m_nelements), 0);
  st.partition.m_elems_per_subvolume.assign(static_cast<size_t>(st.partition.m_nvolumes), 0);
  if (distribution_unstructure(st, param.n_layer) != 0) {
    t.ok = false;
    return t;
  }
  // Swapping with an empty temporary gives the memory back, which clear() would not do.
  std::vector<int32_t>().swap(st.partition.m_node_octree);
  t.distribution = ms_since(start);

  start = Clock::now();
  int64_t total_elems = 0;
  // The element arrays are sized from the counts left by the distribution, so this sum has to come
  // after it.
  for (const int32_t n : st.partition.m_elems_per_subvolume) total_elems += n;
  st.partition.m_conns_per_subvolume.assign(static_cast<size_t>(st.partition.m_nvolumes), 0);
  st.partition.m_nodes_per_subvolume.assign(static_cast<size_t>(st.partition.m_nvolumes), 0);
  // The mesh's node count is only the starting capacity; the arrays are cut to the gathered total
  // further down.
  st.partition.prov_len = st.mesh.m_nnodes;
  st.partition.m_subvolume_nodes.assign(static_cast<size_t>(st.partition.prov_len), 0);
  st.partition.m_subvolume_trans.assign(static_cast<size_t>(st.partition.prov_len), 0);
  st.partition.prov_len_e = static_cast<int32_t>(total_elems);
  st.partition.m_subvolume_elems.assign(static_cast<size_t>(st.partition.prov_len_e), 0);
  st.partition.m_nodes_trans.assign(static_cast<size_t>(st.mesh.m_nnodes), 0);
  st.partition.m_nodeflag.assign(static_cast<size_t>(st.mesh.m_nnodes), 0);
  int32_t node_offset = 0;
  int32_t elem_offset = 0;
  if (batch) {
    if (gather_subvolumes(st, 0, st.partition.m_nvolumes, node_offset, elem_offset) != 0) {
      t.ok = false;
      return t;
    }
  } else {
    const int32_t first_leaf = st.partition.m_ntree_nodes - st.partition.m_nvolumes;
    for (int32_t j = 0; j < st.partition.m_nvolumes; ++j) {
      int32_t nelem = 0, nnode = 0, nconn = 0;
      if (count_in_subvolume(st, first_leaf + j, nelem, nnode, nconn, st.partition.prov_len,
                             node_offset, elem_offset) != 0) {
        t.ok = false;
        return t;
      }
      // The counts replace the distribution's, and the offsets then advance past this sub-volume:
      // after 10 and 7 nodes, the third one starts at 17.
      st.partition.m_elems_per_subvolume[static_cast<size_t>(j)] = nelem;
      st.partition.m_nodes_per_subvolume[static_cast<size_t>(j)] = nnode;
      st.partition.m_conns_per_subvolume[static_cast<size_t>(j)] = nconn;
      node_offset += nnode;
      elem_offset += nelem;
    }
  }
  std::vector<int8_t>().swap(st.partition.m_nodeflag);
  free_array(st.partition.m_subvolume_elem_lists);
  // Skipped when nothing was gathered or the arrays already fit exactly.
  if (node_offset > 0 && node_offset < st.partition.prov_len) {
    if (realloc_work(st, node_offset) != 0) {
      t.ok = false;
      return t;
    }
  }
  st.partition.prov_len = node_offset;
  t.nodes = node_offset;
  t.gathering = ms_since(start);

  // Numbering reads the gathered arrays and per-sub-volume counts, so it must run before they are
  // released below.
  if (batch) {
    start = Clock::now();
    if (!number_subvolumes(st)) {
      t.ok = false;
      return t;
    }
    t.numbering = ms_since(start);
  }

  // Released outside the timed spans, so that the next call on the same state allocates anew; the
  // mesh stays for it.
  for (auto* v : {&st.partition.m_octree, &st.partition.m_elems_per_subvolume, &st.partition.m_nodes_per_subvolume,
                  &st.partition.m_conns_per_subvolume, &st.partition.m_subvolume_nodes, &st.partition.m_subvolume_trans,
                  &st.partition.m_subvolume_elems, &st.partition.m_nodes_trans}) {
    std::vector<int32_t>().swap(*v);
  }
  free_array(st.partition.m_tree);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int cubes = argc > 1 ? std::atoi(argv[1]) : 100;
  const int max_layer = argc > 2 ? std::atoi(argv[2]) : 7;
  const int min_layer = argc > 3 ? std::atoi(argv[3]) : 0;
  // Start the thread team before timing anything.
#pragma omp parallel
  { (void)omp_get_thread_num(); }
  ConversionState st;
  const auto build_start = Clock::now();
  build_tet_mesh(st, cubes);
  std::printf("mesh: %d nodes, %d tetrahedra (built in %.0f ms), %d threads\n", st.mesh.m_nnodes,
              st.mesh.m_nelements, ms_since(build_start), omp_get_max_threads());
  std::printf("n_layer  sub-volumes  tree ms  distribution ms  gathering ms     total ms  "
              "gathered nodes  numbering ms\n");
  std::printf("                                                  seq  batch    seq  batch\n");
  for (int layer = min_layer; layer <= max_layer; ++layer) {
    FilterParam param;
    param.n_layer = layer;
    const Timings seq = partition(st, param, false);
    const Timings bat = partition(st, param, true);
    // Both ways of gathering must reach the same node total, otherwise the comparison means
    // nothing and the run stops.
    if (!seq.ok || !bat.ok || seq.nodes != bat.nodes) {
      std::printf("%7d  failed\n", layer);
      return 1;
    }
    // The tree and distribution columns come from the batch run, while each total adds up the
    // phases of its own run. Numbering is in neither total.
    std::printf("%7d  %11lld  %7.1f  %15.1f  %5.1f  %5.1f  %5.1f  %5.1f  %14lld  %12.1f\n", layer,
                static_cast<long long>(tree_leaf_count(layer)), bat.tree, bat.distribution,
                seq.gathering, bat.gathering, seq.tree + seq.distribution + seq.gathering,
                bat.tree + bat.distribution + bat.gathering, static_cast<long long>(bat.nodes),
                bat.numbering);
  }
  return 0;
}
