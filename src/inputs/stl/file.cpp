/*
 * Tells the two STL forms apart from the start of a file and its size, and words the reason when a
 * binary surface does not fit. The sniff classifies up to 4096 leading bytes as text or not,
 * decodes the facet count from the same block, and passes it to the size check. That check is also
 * what the binary reader calls before it allocates, so both judge a count by the same limits.
 */
#include "inputs/stl/file.h"
#include "core/input_path.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int64_t kSniffBytes = 4096;

// Bytes from 0x80 up count as text, so an accented solid name does not make a file binary. Zero
// bytes do not.
bool is_text_byte(unsigned char c) {
  return c >= 0x20 ? c != 0x7f : (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
}

// Built from bytes, so the result does not depend on the host's byte order. The uint32_t operands
// keep a high last byte from being shifted into a sign bit.
int32_t little_i32(const unsigned char* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

}  // namespace

std::string stl_file_name(const FilterParam& param) { return input_path(param.in_dir, param.geom_file); }

// The order of the tests matters: the size is settled before the count is judged, and the count is
// bounded before it is multiplied.
std::string stl_binary_fault(int64_t size, int64_t count) {
  if (size < kStlBinaryHeaderBytes) {
    return "the file has " + std::to_string(size) + " bytes, fewer than the " +
           std::to_string(kStlBinaryHeaderBytes) + " of a binary header";
  }
  if (count <= 0) return "the facet count at byte 80 is " + std::to_string(count) + ": no facets";
  if (count > kStlMaxFacets) {
    return "the facet count at byte 80 is " + std::to_string(count) + ", more than the " +
           std::to_string(kStlMaxFacets) + " whose nodes an int32 can count";
  }
  const int64_t need = kStlBinaryHeaderBytes + kStlFacetBytes * count;
  if (size < need) {
    // With 150 bytes and a count of 2, 184 are needed and (150 - 84) / 50 + 1 names facet 2,
    // counted from 1.
    return "the facet count at byte 80 is " + std::to_string(count) + ", whose facets need " +
           std::to_string(need) + " bytes, but the file ends at byte " + std::to_string(size) +
           " (inside facet " + std::to_string((size - kStlBinaryHeaderBytes) / kStlFacetBytes + 1) + ")";
  }
  return {};
}

StlSniff stl_sniff(const BinaryReader& in) {
  StlSniff sniff;
  const int64_t size = in.size();
  std::array<unsigned char, kSniffBytes> head{};
  const auto n = static_cast<size_t>(std::min(size, kSniffBytes));
  if (!in.read_at(0, head.data(), n)) {
    sniff.first_non_text = 0;
    sniff.binary_fault = "the file can not be read";
    return sniff;
  }
  const auto* non_text = std::find_if(head.data(), head.data() + n, [](unsigned char c) { return !is_text_byte(c); });
  // An empty file gets 0 although it has no such byte: -1 would make it ASCII below.
  sniff.first_non_text = size == 0 ? 0 : non_text == head.data() + n ? -1 : non_text - head.data();
  // Under 84 bytes the 0 is only a filler, since the fault then names the size.
  const int64_t count = n >= kStlBinaryHeaderBytes ? little_i32(head.data() + kStlFacetCountOffset) : 0;
  sniff.binary_fault = size == 0 ? "the file is empty" : stl_binary_fault(size, count);
  // Text wins even if bytes 80 to 83 happen to form a count that fits the size.
  if (sniff.first_non_text < 0) {
    sniff.form = StlForm::Ascii;
  } else if (sniff.binary_fault.empty()) {
    sniff.form = StlForm::Binary;
  }
  return sniff;
}
