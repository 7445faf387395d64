// Field input seeds: a grid of 3 x 2 x 2 nodes with two value kinds, its
// coordinates and values in binary and text data files, and the field
// files that describe them.
#include <cstdio>
#include <vector>

#include "forms.h"
#include "support/fld_fixture.h"
#include "support/test_support.h"

namespace qfuzz {

namespace {

// Equals 3 x 2 x 2, the dim1, dim2 and dim3 of kGrid. The skip counts in the field files below are
// worked out from it, so a new grid size means new skips too.
constexpr int kNodes = 12;
// Ends with a line break so that further header lines can be appended directly. With veclen=2, the
// field files built on it give two variable lines per step.
const std::string kGrid = "ndim=3\ndim1=3\ndim2=2\ndim3=2\nnspace=3\nveclen=2\n";

std::vector<double> axis(int points, double scale) {
  std::vector<double> v;
  // The -1 makes every axis start below zero: axis(3, 0.5) gives -1, -0.5, 0.
  for (int i = 0; i < points; ++i) v.push_back(scale * i - 1);
  return v;
}

// Node n's x, y, z one after another, or its kinds 0 and 1 at `step`.
std::vector<double> interleaved_coordinates() {
  std::vector<double> v;
  // x runs fastest, then y, then z. Node 7 has x index 7 % 3 = 1, y index 7 / 3 % 2 = 0 and z
  // index 7 / 6 = 1, which gives (0.5, 0, 2).
  for (int n = 0; n < kNodes; ++n) v.insert(v.end(), {0.5 * (n % 3), double(n / 3 % 2), 2.0 * (n / 6)});
  return v;
}
std::vector<double> interleaved_values(int step) {
  std::vector<double> v;
  // The two kinds differ in sign and both depend on the step, so a mixed-up stride, offset or step
  // shows in the numbers: node 4 at step 2 holds 204 and -4.5.
  for (int n = 0; n < kNodes; ++n) v.insert(v.end(), {100.0 * step + n, -n - 0.25 * step});
  return v;
}
std::vector<double> kind_values(int step, int kind) {
  std::vector<double> v;
  // Step, node and kind each stay readable in the number: node 3 of kind 1 at step 2 is 200 + 3 +
  // 1000 = 1203.
  for (int n = 0; n < kNodes; ++n) v.push_back(100.0 * step + n + 1000.0 * kind);
  return v;
}

// The order of the parts is the order in the data file, on which the skip counts of the field
// files depend.
std::vector<double> joined(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Shared by value_lines() and write_value_files(), so the names in the field files and on disk can
// not drift apart.
std::string value_file(int step, int kind) {
  return "s" + std::to_string(step) + "_" + std::to_string(kind) + ".bin";
}

// Variable lines of both steps, one binary file per kind and step.
std::string value_lines() {
  std::string text;
  for (int s = 1; s <= 2; ++s) {
    for (int k = 0; k < 2; ++k) {
      // Variables count from 1 in a field file, while the kinds in the file names count from 0:
      // variable 2 of step 1 reads s1_1.bin.
      text += "variable " + std::to_string(k + 1) + " file=" + value_file(s, k) + " filetype=binary\n";
    }
    text += "EOT\n";
  }
  return text;
}

qtest::GridMaps grid_maps() {
  qtest::GridMaps maps;
  // One array of twelve numbers, -1 to 4.5, for each variable the maps list.
  maps.values.assign(maps.variables.size(), axis(kNodes, 0.5));
  return maps;
}

// Field files of the data targets, reading the fuzzed data.bin / data.txt.
// Binary: the coordinates interleaved, then both steps' kinds interleaved.
const std::string kBinaryIrregular = kGrid + "data=float\nfield=irregular\n"
    "coord 1 file=data.bin filetype=binary stride=3\ncoord 2 file=data.bin filetype=binary stride=3 offset=1\n"
    "coord 3 file=data.bin filetype=binary stride=3 offset=2\n"
    "variable 1 file=data.bin filetype=binary skip=144 stride=2\n"
    "variable 2 file=data.bin filetype=binary skip=144 stride=2 offset=1\nEOT\n"
    "variable 1 file=data.bin filetype=binary skip=240 stride=2\n"
    "variable 2 file=data.bin filetype=binary skip=240 stride=2 offset=1\nEOT\n";
// The coordinates of a geometry file (geom_file=data.bin).
const std::string kGeometryFile = kGrid + "data=float\nfield=irregular\n" + value_lines();
// One value per node of a variable file (in_prefix).
const std::string kVariableFile = "ndim=3\ndim1=3\ndim2=2\ndim3=2\nnspace=3\nveclen=1\nfield=uniform\n";
// Doubles: the three axes, then one kind of both steps.
const std::string kBinaryDoubles = "ndim=3\ndim1=3\ndim2=2\ndim3=2\nnspace=3\nveclen=1\ndata=double\n"
    "field=rectilinear\ncoord 1 file=data.bin filetype=binary\ncoord 2 file=data.bin filetype=binary skip=24\n"
    "coord 3 file=data.bin filetype=binary skip=40\nvariable 1 file=data.bin filetype=binary skip=56\nEOT\n"
    "variable 1 file=data.bin filetype=binary skip=152\nEOT\n";
// Text: a header line, the three axes a line each, then both kinds of a
// node to a line, the nodes of step 1, then those of step 2.
const std::string kTextRectilinear = kGrid + "data=float\nfield=rectilinear\n"
    "coord 1 file=data.txt filetype=ascii skip=1\ncoord 2 file=data.txt filetype=ascii skip=2\n"
    "coord 3 file=data.txt filetype=ascii skip=3\n"
    "variable 1 file=data.txt filetype=ascii skip=4 stride=2\n"
    "variable 2 file=data.txt filetype=ascii skip=4 stride=2 offset=1\nEOT\n"
    "variable 1 file=data.txt filetype=ascii skip=16 stride=2\n"
    "variable 2 file=data.txt filetype=ascii skip=16 stride=2 offset=1\nEOT\n";
// The same file read on from step to step, every step after its skip.
const std::string kTextKeptOpen = "nstep=2\nndim=3\ndim1=3\ndim2=2\ndim3=2\nnspace=3\nveclen=1\ndata=float\n"
    "field=uniform\nmin_ext=0 0 0\nmax_ext=1 1 1\nDO\nvariable 1 file=data.txt filetype=ascii skip=4 close=0\n"
    "EOT\nENDDO\n";

std::string text_data(const std::string& line_end) {
  std::string text = "# coordinates and values" + line_end;
  // One line per axis in the order x, y, z, with 3, 2 and 2 points. With the header line this
  // makes four lines, hence skip=1, 2 and 3 for the coordinates and skip=4 for the values in
  // kTextRectilinear.
  for (const auto& [points, scale] : {std::pair{3, 0.5}, std::pair{2, 1.0}, std::pair{2, 2.0}}) {
    text += qtest::fld_text(axis(points, scale), points, 0, line_end);
  }
  // Two numbers to a line give twelve lines per step, so step 2 starts after 4 + 12 = 16 lines,
  // the skip=16 of kTextRectilinear.
  return text + qtest::fld_text(joined({interleaved_values(1), interleaved_values(2)}), 2, 0, line_end);
}

void write_value_files(const std::string& in_dir) {
  for (int s = 1; s <= 2; ++s) {
    for (int k = 0; k < 2; ++k) qtest::write_bytes(in_dir + "/" + value_file(s, k), qtest::fld_binary("float", kind_values(s, k)));
  }
}

}  // namespace

// The file names and leading parts here must match the seeds of field_file_seeds(), which name
// these files.
void field_file_fixtures(const std::string& in_dir) {
  const auto in = [&](const std::string& name) { return in_dir + "/" + name; };
  qtest::write_text(in("x.txt"), qtest::fld_text(axis(3, 0.5), 3, 1));
  // The 8 goes with skip=8 on the coord 2 line of the "rectilinear" seed.
  qtest::write_bytes(in("y.bin"), qtest::fld_binary("float", axis(2, 1.0), 8));
  qtest::write_bytes(in("z.bin"), qtest::fld_binary("float", axis(2, 2.0)));
  qtest::write_bytes(in("xyz.bin"), qtest::fld_binary("float", interleaved_coordinates()));
  // Step 2 follows step 1 directly, so the "do-loop" seed, which keeps the file open with close=0,
  // can read on without a skip.
  qtest::write_bytes(in("values.bin"), qtest::fld_binary("float", joined({interleaved_values(1), interleaved_values(2)})));
  qtest::write_text(in("values.txt"), qtest::fld_text(joined({interleaved_values(1), interleaved_values(2)}), 6, 2));
  write_value_files(in_dir);
  qtest::write_grid_maps(in_dir, grid_maps());
}

// Each seed is stored under its name, so a repeated name would overwrite the earlier seed.
void field_file_seeds(const Seeds& seeds) {
  seeds.add("uniform", kGrid + "data=float\nfield=uniform\nmin_ext=-1 0 0\nmax_ext=7 1.5 6\n" + value_lines());
  seeds.add("rectilinear", kGrid + "data=float\nfield=rectilinear\ncoord 1 file=x.txt filetype=ascii skip=1\n"
                                   "coord 2 file=y.bin filetype=binary skip=8\ncoord 3 file=z.bin filetype=binary\n" +
                               value_lines());
  // For binary files skip counts bytes: 4 and 8 pass over one and two floats, to reach y and z of
  // the first node.
  seeds.add("irregular", kGrid + "data=float\nfield=irregular\ncoord 1 file=xyz.bin filetype=binary stride=3\n"
                                 "coord 2 file=xyz.bin filetype=binary stride=3 skip=4\n"
                                 "coord 3 file=xyz.bin filetype=binary stride=3 skip=8\n" +
                             value_lines());
  seeds.add("do-loop", "nstep=2\n" + kGrid + "data=float\nfield=uniform\nDO\n"
                       "variable 1 file=values.bin filetype=binary offset=0 stride=2 close=0\n"
                       "variable 2 file=values.bin filetype=binary offset=1 stride=2 close=0\nEOT\nENDDO\n");
  seeds.add("text-values", kGrid + "data=float\nfield=uniform\n"
                           "variable 1 file=values.txt filetype=ascii skip=2 stride=2\n"
                           "variable 2 file=values.txt filetype=ascii skip=2 stride=2 offset=1\nEOT\n"
                           "variable 1 file=values.txt filetype=ascii skip=4 stride=2\n"
                           "variable 2 file=values.txt filetype=ascii skip=4 stride=2 offset=1\nEOT\n");
  // CR LF header lines are followed by variable lines ending in LF alone. The value files hold
  // twelve numbers each, while this grid has only 3 x 2 = 6 nodes.
  seeds.add("two-dimensional", "ndim=2\r\ndim1=3\r\ndim2=2\r\nnspace=2\r\nveclen=2\r\ndata=float\r\nfield=uniform\r\n" +
                                   value_lines());
  // The maps describe one step: their variable lines again make the second.
  const qtest::TempDir maps;
  // Built from the same grid_maps() that field_file_fixtures() writes into the input folder; this
  // temporary copy only supplies the text.
  const std::string text = qtest::read_text(maps.file(qtest::write_grid_maps(maps.path(), grid_maps())));
  std::string second = "EOT\n";
  for (size_t at = text.find("\nvariable"); at != std::string::npos; at = text.find("\nvariable", at + 1)) {
    // The match starts at the line break before the line, so the text starts at at + 1, and the
    // length, next break less at, includes the closing break. With breaks at 10 and 40 it copies
    // the 30 characters 11 to 40.
    second += text.substr(at + 1, text.find('\n', at + 1) - at);
  }
  seeds.add("autogrid-maps", "nstep=2\n" + text + second + "EOT\n");
}

void field_data_fixtures(const std::string& in_dir) {
  const auto in = [&](const std::string& name) { return in_dir + "/" + name; };
  qtest::write_text(in("irregular.fld"), kBinaryIrregular);
  qtest::write_text(in("geometry.fld"), kGeometryFile);
  qtest::write_text(in("variable.fld"), kVariableFile);
  qtest::write_text(in("doubles.fld"), kBinaryDoubles);
  qtest::write_text(in("rectilinear.fld"), kTextRectilinear);
  qtest::write_text(in("kept-open.fld"), kTextKeptOpen);
  // geometry.fld takes its values from these files through value_lines(); only its coordinates
  // come from the fuzzed data.
  write_value_files(in_dir);
}

void field_binary_seeds(const Seeds& seeds) {
  // In floats the coordinates take 12 * 3 * 4 = 144 bytes and a step 12 * 2 * 4 = 96, so the steps
  // start at 144 and 240, the skips of kBinaryIrregular.
  seeds.add("irregular", qtest::fld_binary("float", joined({interleaved_coordinates(), interleaved_values(1),
                                                            interleaved_values(2)})));
  // geometry_file() takes x, y and z as separate arrays, so the triples are split: node 7 comes
  // from entries 21, 22 and 23.
  const std::vector<double> c = interleaved_coordinates();
  std::vector<float> x, y, z;
  for (int n = 0; n < kNodes; ++n) {
    x.push_back(float(c[3 * n]));
    y.push_back(float(c[3 * n + 1]));
    z.push_back(float(c[3 * n + 2]));
  }
  seeds.add("geometry-file", qtest::geometry_file("fuzz grid", 3, 2, 2, x, y, z));
  // The x array merely serves as twelve values, one per node, as veclen=1 in kVariableFile asks.
  seeds.add("variable-file", qtest::variable_file(x));
  // In doubles the axes take 24, 16 and 16 bytes and a step 96, which gives the skips 24, 40, 56
  // and 152 of kBinaryDoubles.
  seeds.add("doubles", qtest::fld_binary("double", joined({axis(3, 0.5), axis(2, 1.0), axis(2, 2.0), kind_values(1, 0),
                                                           kind_values(2, 0)})));
}

void field_text_seeds(const Seeds& seeds) {
  seeds.add("lines", text_data("\n"));
  // Same numbers and line count as the seed above, so the same skips apply.
  seeds.add("crlf-lines", text_data("\r\n"));
}

}  // namespace qfuzz
