// Writes a synthetic PLOT3D data set for the benchmarks: BLOCKS grid blocks
// of I x J x K nodes tiling a box, big-endian double precision with record
// markers and the block-count record, a solution file (q1..q5) and a
// function file of 2 variables per step, and the configuration describing
// them (DIR/bench.cfg).
//
//   gen_plot3d --out DIR [--blocks 16] [--dims 128 64 64] [--steps 3]
//
// Writes DIR/grid.xyz, DIR/flow%06d.q and DIR/flow%06d.f for steps 1..S.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The defaults give 128 * 64 * 64 = 524288 nodes per block, so one array of doubles takes 4 MiB,
// and 16 blocks hold 8388608 nodes.
struct Options {
  std::string out;
  int blocks = 16, i = 128, j = 64, k = 64, steps = 3;
};

// Owns one output file from construction to destruction and ends the program on any failure, so
// callers check nothing. Pass it by reference: a copy would close the same handle again. The swaps
// assume a little-endian host.
class BigEndianFile {
 public:
  // The open is checked in the body, when path_ is already set and fail() can print it.
  explicit BigEndianFile(const std::string& path) : fp_(std::fopen(path.c_str(), "wb")), path_(path) {
    if (!fp_) fail();
  }
  // Closing flushes what is still buffered, so a full disk may show up only here.
  ~BigEndianFile() {
    if (fp_ && std::fclose(fp_) != 0) fail();
  }
  // The casts keep the bit pattern, so lengths of 2^31 bytes and more are still written as
  // unsigned 32-bit values.
  void marker(uint32_t bytes) { ints({static_cast<int32_t>(bytes)}); }
  void ints(const std::vector<int32_t>& v) {
    std::vector<uint32_t> w(v.size());
    for (size_t n = 0; n < v.size(); ++n) w[n] = __builtin_bswap32(static_cast<uint32_t>(v[n]));
    put(w.data(), w.size() * 4);
  }
  // The bytes are swapped as integers, because a reversed pattern is no meaningful double to
  // compute with or copy around.
  void reals(const std::vector<double>& v) {
    std::vector<uint64_t> w(v.size());
    std::memcpy(w.data(), v.data(), v.size() * 8);
    for (auto& x : w) x = __builtin_bswap64(x);
    put(w.data(), w.size() * 8);
  }
  // A record is its byte length, the data and the length again: {16} becomes 4, 16, 4, which is 12
  // bytes in the file.
  void record_ints(const std::vector<int32_t>& v) {
    marker(static_cast<uint32_t>(4 * v.size()));
    ints(v);
    marker(static_cast<uint32_t>(4 * v.size()));
  }

 private:
  void put(const void* p, size_t n) {
    if (std::fwrite(p, 1, n, fp_) != n) fail();
  }
  [[noreturn]] void fail() {
    std::fprintf(stderr, "gen_plot3d: can not write %s\n", path_.c_str());
    std::exit(1);
  }
  std::FILE* fp_;
  std::string path_;
};

int64_t npts(const Options& o) { return int64_t{o.i} * o.j * o.k; }

// Node coordinates of block b: the blocks tile a 4 x (blocks/4) x 1 box.
std::vector<double> axis(const Options& o, int b, int a) {
  std::vector<double> v(static_cast<size_t>(npts(o)));
  size_t n = 0;
  for (int k = 0; k < o.k; ++k)
    for (int j = 0; j < o.j; ++j)
      for (int i = 0; i < o.i; ++i, ++n) {
        // b % 4 and b / 4 are integer operations that place the block: block 5 covers x and y from
        // 1 to 2. Both ends are included, so neighbours repeat the nodes of their common face. A
        // dimension of 1 would divide by zero, which main rules out.
        const double x = b % 4 + i / double(o.i - 1), y = b / 4 + j / double(o.j - 1), z = k / double(o.k - 1);
        // The wave depends on x alone, so the repeated nodes of neighbouring blocks still
        // coincide.
        v[n] = a == 0 ? x : a == 1 ? y + 0.05 * std::sin(x * 3.0) : z;
      }
  return v;
}

// The value tells where it belongs: step 2, block 3, variable 4, node 1500 gives 2000 + 300 + 40 +
// 0.5 = 2340.5. The last part repeats every 1000 nodes.
std::vector<double> variable(const Options& o, int b, int v, int step) {
  std::vector<double> out(static_cast<size_t>(npts(o)));
  for (size_t n = 0; n < out.size(); ++n) out[n] = 1000.0 * step + 100.0 * b + 10.0 * v + double(n % 1000) / 1000.0;
  return out;
}

// Writes the block count as one record and all block sizes as a second one, with three integers
// per block, or four when nvars is not 0.
void dims(BigEndianFile& f, const Options& o, int nvars) {
  f.record_ints({o.blocks});
  std::vector<int32_t> d;
  for (int b = 0; b < o.blocks; ++b) {
    d.insert(d.end(), {o.i, o.j, o.k});
    if (nvars) d.push_back(nvars);
  }
  f.record_ints(d);
}

void write_files(const Options& o) {
  // Bytes of one array. Five of them must fit a 32-bit marker, which holds up to 107374182 nodes
  // per block.
  const auto bytes = static_cast<uint32_t>(npts(o) * 8);
  {
    BigEndianFile g(o.out + "/grid.xyz");
    dims(g, o, 0);
    for (int b = 0; b < o.blocks; ++b) {
      // All three coordinate arrays share one record, each written whole before the next.
      g.marker(3 * bytes);
      for (int a = 0; a < 3; ++a) g.reals(axis(o, b, a));
      g.marker(3 * bytes);
    }
  }
  for (int s = 1; s <= o.steps; ++s) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d", s);
    BigEndianFile q(o.out + "/flow" + number + ".q");
    dims(q, o, 0);
    for (int b = 0; b < o.blocks; ++b) {
      // Four doubles, 32 bytes, form a record of their own before each block's arrays; the last
      // one carries the step.
      q.marker(32);
      q.reals({0.5, 0.0, 1e6, double(s)});
      q.marker(32);
      q.marker(5 * bytes);
      for (int v = 0; v < 5; ++v) q.reals(variable(o, b, v, s));
      q.marker(5 * bytes);
    }
    BigEndianFile f(o.out + "/flow" + number + ".f");
    dims(f, o, 2);
    for (int b = 0; b < o.blocks; ++b) {
      f.marker(2 * bytes);
      // Variables 5 and 6 continue the numbering of the solution file's 0 to 4, so the two files
      // never hold the same array within a step.
      for (int v = 5; v < 7; ++v) f.reals(variable(o, b, v, s));
      f.marker(2 * bytes);
    }
  }
  std::FILE* cfg = std::fopen((o.out + "/bench.cfg").c_str(), "w");
  if (!cfg) std::exit(1);
  for (const char* section : {"coordinate", "solution", "function"}) {
    const std::string s = section;
    std::fprintf(cfg, "%s_file_prefix=%s\n%s_file_suffix=%s\n%s_read_mode=binary\n%s_mode_endian=big\n", section,
                 s == "coordinate" ? "grid" : "flow", section, s == "coordinate" ? "xyz" : s == "solution" ? "q" : "f",
                 section, section);
  }
  if (std::fclose(cfg) != 0) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    // An option without enough values after it falls through to the usage message.
    if (arg == "--out" && a + 1 < argc) {
      o.out = argv[++a];
    } else if (arg == "--blocks" && a + 1 < argc) {
      o.blocks = std::atoi(argv[++a]);
    } else if (arg == "--steps" && a + 1 < argc) {
      o.steps = std::atoi(argv[++a]);
    } else if (arg == "--dims" && a + 3 < argc) {
      o.i = std::atoi(argv[++a]);
      o.j = std::atoi(argv[++a]);
      o.k = std::atoi(argv[++a]);
    } else {
      std::fprintf(stderr, "usage: %s --out DIR [--blocks N] [--dims I J K] [--steps S]\n", argv[0]);
      return 2;
    }
  }
  if (o.out.empty() || o.blocks < 1 || o.i < 2 || o.j < 2 || o.k < 2 || o.steps < 1) {
    std::fprintf(stderr, "gen_plot3d: --out is needed; blocks, steps and dims must be positive (dims 2 or more)\n");
    return 2;
  }
  write_files(o);
  std::printf("gen_plot3d: %d blocks of %d x %d x %d nodes (%lld in all), %d steps in %s\n", o.blocks, o.i, o.j, o.k,
              static_cast<long long>(npts(o) * o.blocks), o.steps, o.out.c_str());
  return 0;
}
