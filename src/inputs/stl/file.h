#pragma once
// What the two STL readers share: the surface file, and which of the two
// forms its bytes hold, whatever key named it.
#include <cstdint>
#include <string>

#include "binio/binary_reader.h"
#include "config/filter_param.h"

// Binary layout: an 80-byte header, the int32 facet count, then 50 bytes per
// facet (normal, three vertices, attribute byte count).
inline constexpr int64_t kStlBinaryHeaderBytes = 84;
inline constexpr int64_t kStlFacetBytes = 50;
inline constexpr int64_t kStlFacetCountOffset = 80;
// Every facet has three nodes of its own: the node count must stay an int32.
inline constexpr int64_t kStlMaxFacets = 715827882;

// "%s/%s": in_dir, geom_file.
std::string stl_file_name(const FilterParam& param);

enum class StlForm { Ascii, Binary, Neither };

struct StlSniff {
  StlForm form = StlForm::Neither;
  int64_t first_non_text = -1;  // offset of the first byte that is no text, -1 when all are
  std::string binary_fault;     // why the bytes are no binary STL; empty when they fit one
};

// ASCII when the first 4 KiB are text; else binary when the size holds the
// facets the count announces (a binary header may begin with "solid" too,
// the bytes after it are no text); else neither.
StlSniff stl_sniff(const BinaryReader& in);

// Why a binary file of `size` bytes with facet count `count` is no binary
// STL surface (byte offsets named); empty when it holds all its facets.
std::string stl_binary_fault(int64_t size, int64_t count);
