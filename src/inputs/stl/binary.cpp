// Binary STL reader.
//
// Leaves in the state m_coords (9 floats per facet, its three vertices in
// file order); the facet count goes to the caller. Normals and attribute bytes are skipped.
#include "inputs/stl/binary.h"

#include <cstring>

#include "log/message.h"
#include "core/fresh_array.h"
#include "inputs/stl/file.h"

namespace {

// Counted from the start of a 50-byte facet record; the three floats before it are the normal.
constexpr int64_t kVertexOffset = 12;  // after the normal
constexpr size_t kVertexWords = 9;

int report(const BinaryReader& in) {
  filter_log(kErrorFile, "STL binary file %s\n", in.error().c_str());
  return 255;
}

}  // namespace

int stl_read_binary_surface(ConversionState& st, BinaryReader& in, int32_t& facets) {
  // Checked before the reads, so that a short file gets the message with its size. The count
  // passed is 0 because the size test comes first and the count is not looked at.
  if (in.size() < kStlBinaryHeaderBytes) {
    in.fail(stl_binary_fault(in.size(), 0) + ".");
    return report(in);
  }
  char header[80];
  int32_t count = 0;
  if (!in.rewind() || !in.read_bytes(header, sizeof header) || !in.read_i32(count)) return report(in);
  // The header need not hold a zero byte, so strnlen bounds the text at 80.
  filter_log(kLogFile, "Header : %s\n", std::string(header, strnlen(header, sizeof header)).c_str());
  filter_log(kLogFile, "Number of facets : %i \n", count);
  // From here on count is 1 to kStlMaxFacets and its records lie inside the file, which the
  // products below rely on.
  if (const std::string fault = stl_binary_fault(in.size(), count); !fault.empty()) {
    in.fail(fault + ".");
    return report(in);
  }
  // Two facets end at byte 84 + 50 * 2 = 184; a file of 190 bytes is still read, with its last 6
  // bytes logged as ignored.
  const int64_t end = kStlBinaryHeaderBytes + kStlFacetBytes * count;
  if (in.size() > end) {
    filter_log(kLogFile, "STL binary file %s: the %lld bytes after the last facet (from byte %lld) are not read.\n",
               in.path().c_str(), static_cast<long long>(in.size() - end), static_cast<long long>(end));
  }
  if (!allocate_array(st.mesh.m_coords, kVertexWords * count, "coords")) {
    filter_log(kErrorFile, "Error, allocating memory for the coordinates array size %lld\n",
               static_cast<long long>(count) * 52);
    return 255;
  }
  // Facet f has its nine floats at byte 84 + 50 * f + 12, so those of facet 1 start at byte 146.
  if (!in.read_strided_words(st.mesh.m_coords.data(), count, kStlFacetBytes, kVertexOffset, kVertexWords)) {
    return report(in);
  }
  facets = count;
  return 0;
}
