// Writes a synthetic AVS field run: a grid of N x N x N nodes over the unit
// box with two float variables over S steps, each variable one binary file
// holding all steps one after another (a DO block with close 0 walks
// through it), and for irregular grids three float coordinate files (the
// interior nodes moved by a fixed pseudo-random offset of up to a fifth of
// a cell, so the grid is no product of axes).
//
//   gen_field_grid --kind uniform|irregular --nodes N --out DIR [--steps S]
//
// Files: DIR/grid.fld, DIR/v1.bin, DIR/v2.bin and, irregular, DIR/x.bin,
// DIR/y.bin, DIR/z.bin.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: gen_field_grid --kind uniform|irregular --nodes N --out DIR [--steps S]\n");
  std::exit(2);
}

// A fixed offset in [-0.5, 0.5) from a node index and an axis.
float jitter(uint64_t n, int axis) {
  uint64_t h = (n * 3 + static_cast<uint64_t>(axis)) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<float>(h >> 40) / static_cast<float>(1 << 24) - 0.5f;
}

void write_floats(std::FILE* f, const std::vector<float>& v, const std::string& path) {
  if (std::fwrite(v.data(), sizeof(float), v.size(), f) != v.size()) {
    std::fprintf(stderr, "gen_field_grid: writing %s failed\n", path.c_str());
    std::exit(1);
  }
}

std::FILE* create(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "gen_field_grid: can not create %s\n", path.c_str());
    std::exit(1);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind, out;
  int64_t n = 0;
  int steps = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--kind") kind = argv[i + 1];
    else if (key == "--nodes") n = std::atoll(argv[i + 1]);
    else if (key == "--out") out = argv[i + 1];
    else if (key == "--steps") steps = std::atoi(argv[i + 1]);
    else usage();
  }
  if ((kind != "uniform" && kind != "irregular") || n < 2 || out.empty() || steps < 1) usage();
  const bool irregular = kind == "irregular";
  const int64_t plane = n * n;
  const float h = 1.0f / static_cast<float>(n - 1);

  std::FILE* fld = create(out + "/grid.fld");
  std::fprintf(fld, "# AVS field file\nnstep=%d\nndim=3\ndim1=%lld\ndim2=%lld\ndim3=%lld\nnspace=3\n"
               "veclen=2\ndata=float\nfield=%s\n",
               steps, static_cast<long long>(n), static_cast<long long>(n), static_cast<long long>(n),
               kind.c_str());
  if (irregular) {
    for (int a = 0; a < 3; ++a) {
      std::fprintf(fld, "coord %d file=%c.bin filetype=binary\n", a + 1, "xyz"[a]);
    }
  } else {
    std::fprintf(fld, "min_ext=0 0 0\nmax_ext=1 1 1\n");
  }
  std::fprintf(fld, "DO\nvariable 1 file=v1.bin filetype=binary close=0\n"
               "variable 2 file=v2.bin filetype=binary close=0\nEOT\nENDDO\n");
  std::fclose(fld);

  std::vector<float> layer(static_cast<size_t>(plane));
  if (irregular) {
    for (int a = 0; a < 3; ++a) {
      const std::string path = out + "/" + "xyz"[a] + ".bin";
      std::FILE* f = create(path);
      for (int64_t k = 0; k < n; ++k) {
        for (int64_t j = 0; j < n; ++j)
          for (int64_t i = 0; i < n; ++i) {
            const int64_t index[3] = {i, j, k};
            const bool inside = i > 0 && j > 0 && k > 0 && i < n - 1 && j < n - 1 && k < n - 1;
            const int64_t node = i + n * j + plane * k;
            const float base = static_cast<float>(index[a]) * h;
            layer[static_cast<size_t>(i + n * j)] = inside ? base + 0.4f * h * jitter(static_cast<uint64_t>(node), a) : base;
          }
        write_floats(f, layer, path);
      }
      std::fclose(f);
    }
  }
  for (int v = 1; v <= 2; ++v) {
    const std::string path = out + "/v" + std::to_string(v) + ".bin";
    std::FILE* f = create(path);
    for (int s = 1; s <= steps; ++s) {
      for (int64_t k = 0; k < n; ++k) {
        for (int64_t j = 0; j < n; ++j)
          for (int64_t i = 0; i < n; ++i) {
            const float x = static_cast<float>(i) * h, y = static_cast<float>(j) * h, z = static_cast<float>(k) * h;
            layer[static_cast<size_t>(i + n * j)] =
                v == 1 ? std::sin(3.0f * x + s) * std::cos(2.0f * y) + z : x * y * z * static_cast<float>(s);
          }
        write_floats(f, layer, path);
      }
    }
    std::fclose(f);
  }
  return 0;
}
