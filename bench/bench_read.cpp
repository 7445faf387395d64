// Cost of reading one UCD binary mesh file, phase by phase, against a plain
// read of the same file into fresh memory:
//   floor      read() of the whole file into a new buffer (and, for scale, the
//              copy out of the page cache alone, through one reused 128 KiB
//              buffer, as cat does)
//   geom       read_ucdbin_geom
//   ids        connect_sort (ids not 1..n) or check_connection_range
//   e_in_node  set_element_in_node, after the driver's count/offset arrays
//   data       read_ucdbin_data of the file's step (the file carries the mesh)
// Every repetition starts from a fresh state, as a conversion does.
//
// usage: bench_read FILE [repeats (5)]
// FILE is named <prefix><digits><suffix>, e.g. meshes/tet5m/tet5m_00001.ucd.
// The log goes to /dev/null unless FILTER_LOGFILE is set.
#include <fcntl.h>
#include <malloc.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "unstructured/node_search.h"
#include "inputs/ucd/bin_data.h"
#include "inputs/ucd/bin_file.h"
#include "inputs/ucd/bin_geom.h"

namespace {

using bench::Clock;
using bench::ms_since;
using bench::whole_read_ms;

// The parameters that name FILE as the step file of its own step.
bool param_for_file(const std::string& path, FilterParam& param, int& step) {
  const size_t slash = path.rfind('/');
  param.in_dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  const size_t stem_end = dot == std::string::npos ? base.size() : dot;
  size_t digits_begin = stem_end;
  while (digits_begin > 0 && base[digits_begin - 1] >= '0' && base[digits_begin - 1] <= '9') --digits_begin;
  if (digits_begin == stem_end) return false;
  param.in_prefix = base.substr(0, digits_begin);
  param.in_suffix = base.substr(stem_end);
  param.format = "%0" + std::to_string(stem_end - digits_begin) + "d";
  step = std::atoi(base.substr(digits_begin, stem_end - digits_begin).c_str());
  param.start_step = param.end_step = step;
  return true;
}

// read() of the whole file through one reused buffer: no fresh memory at all.
double page_cache_ms(const std::string& path) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::vector<char> buffer(size_t{128} << 10);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
  return ms_since(start);
}

// Zeroed arrays sized as the driver sizes them.
template <typename T>
void driver_allocate(std::vector<T>& v, int64_t count) {
  std::vector<T>(static_cast<size_t>(count)).swap(v);
}

struct Phases {
  double page_cache = 0, floor = 0, floor_vector = 0, geom = 0, ids = 0, elem_in_node = 0, data = 0;
};

bool run_once(const FilterParam& base, int step, const std::string& path, Phases& t, bool& renumbered) {
  // Memory that the read touches first, and a std::vector<char>, zeroed before.
  t.floor = whole_read_ms(path, [](size_t n) { return std::unique_ptr<char[]>(new char[n]); });
  t.floor_vector = whole_read_ms(path, [](size_t n) { return std::vector<char>(n); });
  t.page_cache = page_cache_ms(path);
  if (t.floor < 0 || t.floor_vector < 0 || t.page_cache < 0) return false;

  FilterParam param = base;
  ConversionState st;
  state_reset(st);
  st.run.m_types.fill(0);
  auto start = Clock::now();
  if (read_ucdbin_geom(st, param, ucd_step_file_name(param, param.start_step)) != 0) return false;
  t.geom = ms_since(start);

  renumbered = param.nodesearch != 0;
  start = Clock::now();
  const int rc = renumbered ? connect_sort(st) : check_connection_range(st, path);
  t.ids = ms_since(start);
  if (rc != 0) return false;
  param.nodesearch = 0;

  if (st.components.m_nelemcomponents > 0) {
    driver_allocate(st.step.m_elem_in_node_count, st.mesh.m_nnodes);
    driver_allocate(st.step.m_elem_in_node_offset, st.mesh.m_nnodes);
    start = Clock::now();
    if (set_element_in_node(st) != 0) return false;
    t.elem_in_node = ms_since(start);
  }

  st.run.m_nsteps = 1;
  const int64_t slots = int64_t{st.run.m_nsteps} * st.components.m_nkinds;
  driver_allocate(st.ranges.m_value_max, slots);
  driver_allocate(st.ranges.m_value_min, slots);
  driver_allocate(st.ranges.mt_nulldata, slots);
  driver_allocate(st.ranges.mt_nullflag, slots);
  driver_allocate(st.step.m_values, int64_t{st.mesh.m_nnodes} * st.components.m_nkinds);
  start = Clock::now();
  if (read_ucdbin_data(st, param, ucd_step_file_name(param, step), step) != 0) return false;
  t.data = ms_since(start);
  state_release(st);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_read FILE [repeats (5)]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  setenv("FILTER_LOGFILE", "/dev/null", 0);
  // A fixed threshold keeps every large array a fresh mapping, as in a
  // conversion, instead of memory recycled from the previous repetition.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);

  FilterParam param;
  int step = 0;
  if (!param_for_file(path, param, step)) {
    std::fprintf(stderr, "bench_read: %s is not named <prefix><digits><suffix>\n", path.c_str());
    return 2;
  }
  std::vector<Phases> runs;
  bool renumbered = false;
  for (int r = 0; r < repeats; ++r) {
    Phases t;
    if (!run_once(param, step, path, t, renumbered)) {
      std::fprintf(stderr, "bench_read: repetition %d failed (see the error file)\n", r + 1);
      return 1;
    }
    runs.push_back(t);
  }
  std::printf("bench_read %s, %d threads, %d repetitions (median / min ms)\n", path.c_str(), omp_get_max_threads(),
              repeats);
  const auto line = [&](const char* name, double Phases::*field) { bench::print_phase(runs, name, field); };
  line("page cache copy (128 KiB buf)", &Phases::page_cache);
  line("floor read (new char[])", &Phases::floor);
  line("floor read (vector<char>)", &Phases::floor_vector);
  line("read_ucdbin_geom", &Phases::geom);
  line(renumbered ? "connect_sort" : "check_connection_range", &Phases::ids);
  line("set_element_in_node", &Phases::elem_in_node);
  line("read_ucdbin_data (mesh step)", &Phases::data);
  return 0;
}
