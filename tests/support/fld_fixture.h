#pragma once
// Writers of the files of field input for tests and examples: binary data
// files of every element type (packed little-endian by hand), text data
// files, variable files and geometry files.
#include <cstdint>
#include <string>
#include <vector>

namespace qtest {

// `values` as elements of `type` ("byte", "short", "int"/"integer", "float",
// "double") after `lead` filler bytes.
std::vector<unsigned char> fld_binary(const std::string& type, const std::vector<double>& values,
                                      size_t lead = 0);

// `header` text lines, then the values, `per_line` to a line, each line
// ended by `line_end`.
std::string fld_text(const std::vector<double>& values, int per_line, int header = 0,
                     const std::string& line_end = "\n");

// A variable file: two 80-byte text records, an int32, a text record, then
// the float32 values.
std::vector<unsigned char> variable_file(const std::vector<float>& values);

// A geometry file: six 80-byte text records (the third the title), an
// int32, two records, the node counts i, j, k, then all x, all y, all z.
std::vector<unsigned char> geometry_file(const std::string& title, int32_t i, int32_t j, int32_t k,
                                         const std::vector<float>& x, const std::vector<float>& y,
                                         const std::vector<float>& z);

// A set of AutoGrid-style grid maps: <name>.maps.fld (a uniform field
// without extents, lines of tabs and comments as AutoGrid writes them, three
// coord lines into <name>.maps.xyz at offsets 0, 2 and 4), <name>.maps.xyz
// (each axis's minimum and maximum on a line) and one text map per variable
// (<name>.<variable>.map: six header lines, then a value per line).
struct GridMaps {
  std::string name = "receptor";
  int points[3] = {3, 2, 2};
  float min[3] = {6.2f, -1.0f, 0.5f};
  float max[3] = {15.2f, 14.0f, 2.0f};
  std::vector<std::string> variables = {"A", "C", "e"};
  // The values of every map, node after node (x fastest).
  std::vector<std::vector<double>> values;
};

// Writes the set into `dir`; returns the name of its field file.
std::string write_grid_maps(const std::string& dir, const GridMaps& maps);

}  // namespace qtest
