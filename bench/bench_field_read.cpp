// Reading speed of field data files from the page cache: one float32 file
// read whole as one kind, and
// the same bytes read as two interleaved kinds (stride 2, offsets 0 and 1),
// as shorts and as doubles, against one plain read() of the file. The
// destinations are allocated once, as the conversion's step values are.
// Every pass is warmed once, then timed `repeats` times; the best
// is reported in GB/s of file bytes.
//
// usage: bench_field_read FILE [repeats (5)]
// FILE is any large file (for example meshes/u256/v1.bin of run_bench.sh --field).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "inputs/fld/data.h"

namespace {

using Clock = std::chrono::steady_clock;

double best_seconds(int repeats, const std::function<bool()>& pass) {
  double best = 1e30;
  for (int r = 0; r <= repeats; ++r) {
    const auto start = Clock::now();
    if (!pass()) std::exit(1);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (r > 0) best = std::min(best, s);  // the first pass warms the cache
  }
  return best;
}

int64_t file_size(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  const int64_t n = std::ftell(f);
  std::fclose(f);
  return n;
}

bool read_kinds(const std::string& path, FldType type, int64_t count, int stride, std::vector<float>& out) {
  for (int kind = 0; kind < stride; ++kind) {
    FieldDataFile file;
    FldFile ref;
    ref.offset = kind;
    ref.stride = stride;
    if (!file.open(path, false) || !file.read_values(ref, type, count, out.data() + kind, stride)) {
      std::fprintf(stderr, "%s\n", file.error().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_field_read FILE [repeats]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  const int64_t bytes = file_size(path);
  if (bytes <= 0) {
    std::fprintf(stderr, "bench_field_read: can not read %s\n", path.c_str());
    return 1;
  }
  const auto gbs = [bytes](double s) { return static_cast<double>(bytes) / s / 1e9; };

  // The destination is allocated once, as the conversion's m_values is.
  std::vector<char> buffer(static_cast<size_t>(bytes));
  const double floor = best_seconds(repeats, [&] {
    const int fd = ::open(path.c_str(), O_RDONLY);
    int64_t done = 0;
    while (done < bytes) {
      const ssize_t got = ::read(fd, buffer.data() + done, static_cast<size_t>(bytes - done));
      if (got <= 0) break;
      done += got;
    }
    ::close(fd);
    return done == bytes;
  });
  std::printf("file %s, %lld bytes, best of %d\n", path.c_str(), static_cast<long long>(bytes), repeats);
  std::printf("%-34s %8.3f s %7.2f GB/s\n", "read() of the whole file", floor, gbs(floor));

  struct Case {
    const char* what;
    FldType type;
    int64_t size;
    int stride;
  };
  const Case cases[] = {
      {"float, one kind, contiguous", FldType::kFloat, 4, 1},
      {"float, two kinds, stride 2", FldType::kFloat, 4, 2},
      {"short, two kinds, stride 2", FldType::kShort, 2, 2},
      {"double, one kind, contiguous", FldType::kDouble, 8, 1},
  };
  for (const Case& c : cases) {
    const int64_t count = bytes / c.size / c.stride;
    std::vector<float> out(static_cast<size_t>(count * c.stride));
    const double s = best_seconds(repeats, [&] { return read_kinds(path, c.type, count, c.stride, out); });
    std::printf("%-34s %8.3f s %7.2f GB/s\n", c.what, s, gbs(s));
  }
  return 0;
}
