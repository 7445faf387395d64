// Writes the PLOT3D example: a bent channel of two grid blocks side by side
// along x (9 x 5 x 3 nodes each), with a solution file (density, momentum,
// energy) and a function file (pressure, temperature) for steps 1 and 2, all
// binary, big-endian, double precision with record markers, as a Fortran
// solver on a big-endian machine writes them; and the configuration file
// that describes them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kI = 9, kJ = 5, kK = 3, kBlocks = 2, kSteps = 2;
constexpr int kNodes = kI * kJ * kK;

// One file of big-endian records framed by 4-byte length markers.
class RecordFile {
 public:
  explicit RecordFile(const std::string& path) : fp_(std::fopen(path.c_str(), "wb")), path_(path) {}
  ~RecordFile() {
    if (fp_) std::fclose(fp_);
  }
  RecordFile& ints(const std::vector<int32_t>& v) {
    for (int32_t x : v) put(static_cast<uint32_t>(x), 4);
    return *this;
  }
  RecordFile& reals(const std::vector<double>& v) {
    for (double x : v) {
      uint64_t w;
      std::memcpy(&w, &x, 8);
      put(w, 8);
    }
    return *this;
  }
  bool end() {
    const auto n = static_cast<uint32_t>(record_.size());
    std::string framed;
    for (int b = 3; b >= 0; --b) framed.push_back(static_cast<char>(n >> (8 * b)));
    framed += record_ + framed.substr(0, 4);
    record_.clear();
    return fp_ && std::fwrite(framed.data(), 1, framed.size(), fp_) == framed.size();
  }
  bool close() {
    const bool ok = fp_ && std::fclose(fp_) == 0;
    fp_ = nullptr;
    if (!ok) std::fprintf(stderr, "make_plot3d_example: can not write %s\n", path_.c_str());
    return ok;
  }

 private:
  void put(uint64_t w, int nbytes) {
    for (int b = nbytes - 1; b >= 0; --b) record_.push_back(static_cast<char>((w >> (8 * b)) & 0xFF));
  }
  std::FILE* fp_;
  std::string path_;
  std::string record_;
};

struct Point {
  double x, y, z;
};

// Node (i, j, k) of block b: x along the channel, the floor bent by a bump.
Point node(int b, int i, int j, int k) {
  const double x = b + i / double(kI - 1);
  const double floor = 0.1 * std::sin(3.14159265358979 * x / kBlocks);
  return {x, floor + (1.0 - floor) * j / double(kJ - 1), 0.25 * k};
}

std::vector<double> axis(int b, int a) {
  std::vector<double> v;
  for (int k = 0; k < kK; ++k)
    for (int j = 0; j < kJ; ++j)
      for (int i = 0; i < kI; ++i) {
        const Point p = node(b, i, j, k);
        v.push_back(a == 0 ? p.x : a == 1 ? p.y : p.z);
      }
  return v;
}

// Flow variable v of every node of block b at `step`: a wave moving along x.
std::vector<double> variable(int b, int v, int step) {
  std::vector<double> out;
  for (int k = 0; k < kK; ++k)
    for (int j = 0; j < kJ; ++j)
      for (int i = 0; i < kI; ++i) {
        const Point p = node(b, i, j, k);
        const double wave = std::sin(3.0 * p.x - 0.5 * step) * (0.5 + p.y);
        const double values[7] = {1.0 + 0.1 * wave, wave, 0.2 * wave * p.y, 0.0, 2.5 + wave, 1.0 + 0.4 * wave,
                                  300.0 + 20.0 * wave};
        out.push_back(values[v]);
      }
  return out;
}

bool write_dims(RecordFile& f, int nvars) {
  if (!f.ints({kBlocks}).end()) return false;
  for (int b = 0; b < kBlocks; ++b) {
    f.ints({kI, kJ, kK});
    if (nvars > 0) f.ints({nvars});
  }
  return f.end();
}

bool write_grid(const std::string& dir) {
  RecordFile f(dir + "/channel.xyz");
  bool ok = write_dims(f, 0);
  for (int b = 0; b < kBlocks; ++b) ok = ok && f.reals(axis(b, 0)).reals(axis(b, 1)).reals(axis(b, 2)).end();
  return f.close() && ok;
}

bool write_step(const std::string& dir, int step) {
  char number[16];
  std::snprintf(number, sizeof number, "%06d", step);
  RecordFile q(dir + "/channel" + number + ".q");
  bool ok = write_dims(q, 0);
  for (int b = 0; b < kBlocks; ++b) {
    ok = ok && q.reals({0.3, 0.0, 1.0e5, 0.1 * step}).end();  // mach, alpha, reynolds number, time
    for (int v = 0; v < 5; ++v) q.reals(variable(b, v, step));
    ok = ok && q.end();
  }
  RecordFile fn(dir + "/channel" + number + ".f");
  ok = write_dims(fn, 2) && ok;
  for (int b = 0; b < kBlocks; ++b) ok = ok && fn.reals(variable(b, 5, step)).reals(variable(b, 6, step)).end();
  return q.close() && fn.close() && ok;
}

bool write_config(const std::string& dir) {
  std::string text = "# The bent channel written by make_plot3d_example.\n";
  for (const char* s : {"coordinate", "solution", "function"}) {
    const std::string section = s;
    const char* suffix = section == "coordinate" ? "xyz" : section == "solution" ? "q" : "f";
    text += section + "_file_prefix=channel\n" + section + "_file_suffix=" + suffix + "\n";
    text += section + "_read_mode=binary\n" + section + "_mode_endian=big\n" + section + "_mode_precision=double\n";
  }
  std::FILE* fp = std::fopen((dir + "/channel.cfg").c_str(), "w");
  const bool ok = fp && std::fputs(text.c_str(), fp) >= 0;
  return (fp && std::fclose(fp) == 0) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = write_grid(dir) && write_config(dir);
  for (int step = 1; ok && step <= kSteps; ++step) ok = write_step(dir, step);
  if (!ok) {
    std::fprintf(stderr, "make_plot3d_example: can not write the example into %s\n", dir.c_str());
    return 1;
  }
  std::printf("wrote a PLOT3D channel of %d blocks of %d nodes and %d steps into %s\n", kBlocks, kNodes, kSteps,
              dir.c_str());
  return 0;
}
