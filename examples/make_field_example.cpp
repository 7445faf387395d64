// Writes the bundled field example: a channel of 9 x 5 x 5 nodes on a
// rectilinear grid (the x axis stretched towards the outlet), three time
// steps of pressure and temperature. The x axis is a text file, y and z
// are binary float files, and both variables lie interleaved in one binary
// file holding all steps, which the field file walks through with a DO
// block of files kept open.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kNx = 9, kNy = 5, kNz = 5, kSteps = 3;

bool write_floats(const std::string& path, const std::vector<float>& v) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(v.data(), sizeof(float), v.size(), f) == v.size();
  return std::fclose(f) == 0 && ok;
}

bool write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const bool ok = std::fputs(text.c_str(), f) >= 0;
  return std::fclose(f) == 0 && ok;
}

float x_of(int i) { return 4.0f * std::pow(static_cast<float>(i) / (kNx - 1), 1.5f); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string fld =
      "# AVS field file: a channel of 9 x 5 x 5 nodes, three steps\n"
      "nstep=3\nndim=3\ndim1=9\ndim2=5\ndim3=5\nnspace=3\nveclen=2\n"
      "data=float\nfield=rectilinear\nlabel=pressure temperature\n"
      "coord 1 file=x.txt filetype=ascii skip=1\n"
      "coord 2 file=y.bin filetype=binary\n"
      "coord 3 file=z.bin filetype=binary\n"
      "DO\n"
      "variable 1 file=values.bin filetype=binary offset=0 stride=2 close=0\n"
      "variable 2 file=values.bin filetype=binary offset=1 stride=2 close=0\n"
      "EOT\nENDDO\n";
  std::string x_text = "# x of the channel's cross sections\n";
  for (int i = 0; i < kNx; ++i) x_text += std::to_string(x_of(i)) + (i + 1 < kNx ? " " : "\n");
  std::vector<float> y, z, values;
  for (int j = 0; j < kNy; ++j) y.push_back(0.25f * j);
  for (int k = 0; k < kNz; ++k) z.push_back(0.25f * k);
  for (int s = 1; s <= kSteps; ++s)
    for (int k = 0; k < kNz; ++k)
      for (int j = 0; j < kNy; ++j)
        for (int i = 0; i < kNx; ++i) {
          const float wall = std::sin(3.14159265f * j / (kNy - 1)) * std::sin(3.14159265f * k / (kNz - 1));
          values.push_back(100.0f - 5.0f * x_of(i) * s);    // pressure falls along the channel
          values.push_back(290.0f + 10.0f * wall + s);      // warmer in the core
        }
  const bool ok = write_text(dir + "/channel.fld", fld) && write_text(dir + "/x.txt", x_text) &&
                  write_floats(dir + "/y.bin", y) && write_floats(dir + "/z.bin", z) &&
                  write_floats(dir + "/values.bin", values);
  if (!ok) {
    std::fprintf(stderr, "%s: can not write the example into %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
