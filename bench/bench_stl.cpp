// Cost of reading one STL surface against a plain read of the same file into
// fresh memory:
//   floor   read() of the whole file into a new buffer
//   read    stl_bin_read_geom (which reads ASCII text as such too)
//   setup   setup_stl_geom: the triangle mesh of the facets
// and, for ASCII, the rate of the reading in MB/s. Every repetition starts
// from a fresh state, as a conversion does.
//
// usage: bench_stl FILE [repeats (3)]
// The log goes to /dev/null unless FILTER_LOGFILE is set.
#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "inputs/stl/surface.h"
#include "inputs/stl/geom.h"

namespace {

struct Phases {
  double floor = 0, read = 0, setup = 0;
};

bool run_once(const FilterParam& base, const std::string& path, Phases& t) {
  t.floor = bench::whole_read_ms(path, [](size_t n) { return std::unique_ptr<char[]>(new char[n]); });
  if (t.floor < 0) return false;
  FilterParam param = base;
  ConversionState st;
  state_reset(st);
  auto start = bench::Clock::now();
  int32_t facets = 0;
  if (stl_bin_read_geom(st, param, facets) != 0) return false;
  t.read = bench::ms_since(start);
  start = bench::Clock::now();
  if (setup_stl_geom(st, facets) != 0) return false;
  t.setup = bench::ms_since(start);
  state_release(st);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_stl FILE [repeats (3)]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  setenv("FILTER_LOGFILE", "/dev/null", 0);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);  // every large array a fresh mapping, as in a conversion

  FilterParam param;
  const size_t slash = path.rfind('/');
  param.in_dir = slash == std::string::npos ? "." : path.substr(0, slash);
  param.geom_file = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<Phases> runs;
  for (int r = 0; r < repeats; ++r) {
    Phases t;
    if (!run_once(param, path, t)) {
      std::fprintf(stderr, "bench_stl: repetition %d failed (see the error file)\n", r + 1);
      return 1;
    }
    runs.push_back(t);
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const double megabytes = static_cast<double>(ftello(f)) / 1e6;
  std::fclose(f);
  std::printf("bench_stl %s (%.0f MB), %d threads, %d repetitions (median / min ms)\n", path.c_str(), megabytes,
              omp_get_max_threads(), repeats);
  const auto line = [&](const char* name, double Phases::*field) { bench::print_phase(runs, name, field); };
  line("floor read (new char[])", &Phases::floor);
  line("stl read (stl_bin_read_geom)", &Phases::read);
  line("setup_stl_geom", &Phases::setup);
  const double read_ms = bench::median(bench::column(runs, &Phases::read));
  const double floor_ms = bench::median(bench::column(runs, &Phases::floor));
  std::printf("read / floor %.2f; read rate %.0f MB/s\n", read_ms / floor_ms, megabytes / (read_ms / 1000));
  return 0;
}
