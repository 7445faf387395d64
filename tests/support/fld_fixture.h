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

void write_binary(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace qtest
