/*
 * Writes STL facets as text or as 50-byte records, collecting the output in a string that goes to
 * the file once it reaches 1 MiB. Both writers are used in the order open, add, close, and close
 * writes what is still buffered. A true result from add may only mean that the facet was buffered,
 * so a write error can surface at a later add or at close.
 */
#include "inputs/stl/writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace {

constexpr size_t kFlushBytes = size_t{1} << 20;

void append_le32(std::string& out, uint32_t v) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
}

}  // namespace

// to_chars writes no terminating zero, so the end comes from result.ptr; 0.5f gives "0.5".
std::string stl_number(float v) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, v);
  return std::string(text, result.ptr);
}

bool StlAsciiWriter::open(const std::string& path, const StlAsciiStyle& style) {
  style_ = style;
  buffer_.clear();
  return out_.open(path) && line(0, "solid " + style_.name);
}

// The buffer is emptied even when the write fails, so the caller has to keep the false result: a
// later line can return true again.
bool StlAsciiWriter::line(int level, const std::string& text) {
  for (int i = 0; i < level; ++i) buffer_ += style_.indent;
  buffer_ += text;
  buffer_ += style_.line_end;
  if (buffer_.size() < kFlushBytes) return true;
  const bool ok = out_.write_text(buffer_);
  buffer_.clear();
  return ok;
}

// The old name must go into the endsolid line before the assignment replaces it; the && fixes that
// order.
bool StlAsciiWriter::next_solid(const std::string& name) {
  return line(0, "endsolid " + style_.name) && line(0, "solid " + (style_.name = name));
}

bool StlAsciiWriter::add(const StlFacet& f) {
  const auto triple = [](const float* p) {
    return stl_number(p[0]) + " " + stl_number(p[1]) + " " + stl_number(p[2]);
  };
  bool ok = line(1, "facet normal " + triple(f.normal.data())) && line(2, "outer loop");
  for (int v = 0; v < 3; ++v) ok = ok && line(3, "vertex " + triple(f.vertices.data() + 3 * v));
  return ok && line(2, "endloop") && line(1, "endfacet");
}

// The file is closed even after a failed write, hence out_.close() stands first.
bool StlAsciiWriter::close() {
  const bool ok = line(0, "endsolid " + style_.name) && out_.write_text(buffer_);
  buffer_.clear();
  return out_.close() && ok;
}

// The count goes out with the header and is not corrected in close, so the caller must know it
// beforehand.
bool StlBinaryWriter::open(const std::string& path, const std::string& header, int32_t count) {
  buffer_.assign(80, '\0');
  std::memcpy(buffer_.data(), header.data(), std::min<size_t>(header.size(), 80));
  append_le32(buffer_, static_cast<uint32_t>(count));
  return out_.open(path);
}

bool StlBinaryWriter::add(const StlFacet& f) {
  for (float v : f.normal) append_le32(buffer_, std::bit_cast<uint32_t>(v));
  for (float v : f.vertices) append_le32(buffer_, std::bit_cast<uint32_t>(v));
  // The zero attribute count completes the record: 12 + 36 + 2 = 50 bytes.
  buffer_.append(2, '\0');
  if (buffer_.size() < kFlushBytes) return true;
  const bool ok = out_.write_text(buffer_);
  buffer_.clear();
  return ok;
}

bool StlBinaryWriter::close() {
  const bool ok = out_.write_text(buffer_);
  buffer_.clear();
  return out_.close() && ok;
}
