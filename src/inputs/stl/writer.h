#pragma once
// A small writer of STL surfaces, ASCII and binary, for the example, the
// benchmark and the tests. It shares no code with the readers. Facets are
// added one by one; every write is checked.
#include <array>
#include <cstdint>
#include <string>

#include "binio/binary_writer.h"

struct StlFacet {
  std::array<float, 3> normal{};
  std::array<float, 9> vertices{};  // x, y, z of the three vertices
};

// How an ASCII file is laid out: the name after "solid", the indent of one
// level (keyword lines are indented by one to three levels), the line end.
struct StlAsciiStyle {
  std::string name = "surface";
  std::string indent = "  ";
  std::string line_end = "\n";
};

class StlAsciiWriter {
 public:
  bool open(const std::string& path, const StlAsciiStyle& style = {});
  // Starts another solid in the same file (after the first, which open starts).
  bool next_solid(const std::string& name);
  bool add(const StlFacet& facet);
  // Ends the solid and closes the file; false when any write failed.
  bool close();

 private:
  bool line(int level, const std::string& text);
  BinaryWriter out_;
  StlAsciiStyle style_;
  std::string buffer_;
};

class StlBinaryWriter {
 public:
  // The header is cut or zero padded to 80 bytes; `count` is the facet count
  // the file announces (the facets added should match it).
  bool open(const std::string& path, const std::string& header, int32_t count);
  bool add(const StlFacet& facet);
  bool close();

 private:
  BinaryWriter out_;
  std::string buffer_;
};

// The shortest text that reads back as exactly v.
std::string stl_number(float v);
