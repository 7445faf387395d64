// Throughput of the record reader on the files of gen_plot3d: the grid file
// and one solution file, every block's arrays read record by record into
// floats (big-endian doubles reversed and narrowed on the thread team), after
// one warming read, so that the page cache serves them.
//
//   bench_plot3d_read DIR [REPEATS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "binio/record_reader.h"

namespace {

bool read_file(const std::string& path, int arrays_per_block, int header_reals, int64_t& bytes) {
  RecordReader r;
  RecordReader::Layout l;
  l.big_endian = true;
  if (!r.open(path, l)) return false;
  int32_t nblocks = 0;
  if (!r.begin_record(4) || !r.read_int(nblocks) || !r.end_record()) return false;
  std::vector<int32_t> dims(3 * static_cast<size_t>(nblocks));
  if (!r.begin_record(12 * int64_t{nblocks}) || !r.read_ints(dims.data(), dims.size()) || !r.end_record()) return false;
  std::vector<float> values;
  for (int32_t b = 0; b < nblocks; ++b) {
    const int64_t n = int64_t{dims[3 * b]} * dims[3 * b + 1] * dims[3 * b + 2];
    values.resize(static_cast<size_t>(n));
    if (header_reals) {
      float header[8];
      if (!r.begin_record(8 * header_reals) || !r.read_reals(header, header_reals) || !r.end_record()) return false;
    }
    if (!r.begin_record(8 * n * arrays_per_block)) return false;
    for (int a = 0; a < arrays_per_block; ++a)
      if (!r.read_reals(values.data(), values.size())) return false;
    if (!r.end_record()) return false;
  }
  bytes = r.size();
  if (!r.error().empty()) std::fprintf(stderr, "%s\n", r.error().c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  struct File {
    std::string path;
    int arrays, header;
  } files[] = {{dir + "/grid.xyz", 3, 0}, {dir + "/flow000001.q", 5, 4}};
  for (const auto& f : files) {
    int64_t bytes = 0;
    if (!read_file(f.path, f.arrays, f.header, bytes)) {  // warms the page cache
      std::fprintf(stderr, "bench_plot3d_read: can not read %s\n", f.path.c_str());
      return 1;
    }
    double best = 1e30;
    for (int rep = 0; rep < repeats; ++rep) {
      const auto t0 = std::chrono::steady_clock::now();
      read_file(f.path, f.arrays, f.header, bytes);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("%-40s %8.1f MB  best %.3f s  %.2f GB/s\n", f.path.c_str(), bytes / 1e6, best, bytes / best / 1e9);
  }
  return 0;
}
