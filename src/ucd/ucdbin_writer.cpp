/*
 * Streams the parts of a UCD file through one shared writer. Nothing tracks what has already been
 * written, so the order of the caller's calls is the order in the file. Each method stops at the
 * first failed write and returns false, which can leave a partial file.
 */
#include "ucd/ucdbin_writer.h"

#include <algorithm>

bool UcdBinaryWriter::write_text_field(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return out_.write_bytes(field.data(), width);
}

bool UcdBinaryWriter::write_header(const std::string& title, int32_t step_no, float step_time) {
  return out_.write_bytes("AVS UCD", 7) && out_.write_f32(1.0f) && write_text_field(title, 70) &&
         out_.write_i32(step_no) && out_.write_f32(step_time);
}

bool UcdBinaryWriter::write_nodes(const std::vector<int32_t>& ids, const std::vector<float>& coords) {
  const size_t n = ids.size();
  if (!out_.write_i32(static_cast<int32_t>(n)) || !out_.write_i32(1)) return false;
  // Records go through one staging buffer: millions of nodes in few writes.
  std::vector<float> batch;
  // Four words a node, at most 262144 nodes a batch: 300000 nodes go out as 262144, then 37856.
  batch.reserve(4 * std::min<size_t>(n, 1 << 18));
  for (size_t i = 0; i < n; ++i) {
    float id;
    static_assert(sizeof id == sizeof ids[i]);
    // Copies the id's bits unchanged, so ids and coordinates share one float buffer; a numeric
    // conversion would store other bytes.
    __builtin_memcpy(&id, &ids[i], 4);
    batch.insert(batch.end(), {id, coords[3 * i], coords[3 * i + 1], coords[3 * i + 2]});
    if (batch.size() == batch.capacity() || i + 1 == n) {
      if (!out_.write_f32s(batch.data(), batch.size())) return false;
      batch.clear();
    }
  }
  return true;
}

bool UcdBinaryWriter::write_elements(const std::vector<int32_t>& ids, const std::vector<int32_t>& materials,
                                     const std::vector<int8_t>& types,
                                     const std::vector<int32_t>& connections) {
  // Only the id count is stored, so materials and types must hold one entry per id.
  return out_.write_i32(static_cast<int32_t>(ids.size())) && out_.write_i32s(ids.data(), ids.size()) &&
         out_.write_i32s(materials.data(), materials.size()) &&
         out_.write_bytes(types.data(), types.size()) &&
         out_.write_i32s(connections.data(), connections.size());
}

bool UcdBinaryWriter::write_section(const std::vector<UcdWriterComponent>& components,
                                    const std::vector<float>& values) {
  if (!out_.write_i32(static_cast<int32_t>(components.size()))) return false;
  if (components.empty()) return true;
  if (!out_.write_i32(1)) return false;
  for (const auto& c : components) {
    if (!write_text_field(c.name, 16) || !write_text_field(c.unit, 16) || !out_.write_i32(c.veclen) ||
        !out_.write_i32(c.null_flag) || !out_.write_f32(c.null_data)) {
      return false;
    }
  }
  // Needs items times the sum of veclen: 10 items with veclen 3 and 1 take 40 floats.
  return out_.write_f32s(values.data(), values.size());
}
