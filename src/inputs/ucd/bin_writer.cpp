/*
 * Writes the records in the order the mesh reader expects, so calls must run header, nodes,
 * elements, node section, element section. A section without components still needs its call, as
 * the reader looks for its count. Each chain of writes stops at the first failure and returns
 * false.
 */
#include "inputs/ucd/bin_writer.h"

#include <algorithm>

bool UcdBinaryWriter::write_text_field(const std::string& text, size_t width) {
  // For width 16, "pressure" becomes its 8 letters and 8 blanks; longer text loses its end.
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return out_.write_bytes(field.data(), width);
}

bool UcdBinaryWriter::write_header(const std::string& title, int32_t step_no, float step_time) {
  return out_.write_bytes("AVS UCD", 7) && out_.write_f32(1.0f) && write_text_field(title, 70) &&
         out_.write_i32(step_no) && out_.write_f32(step_time);
}

bool UcdBinaryWriter::write_nodes(const std::vector<int32_t>& ids, const std::vector<float>& coords) {
  // coords must hold three values per id; the sizes are not compared.
  return write_nodes_by(ids.size(), [&](size_t i, int32_t& id, float* xyz) {
    id = ids[i];
    for (int a = 0; a < 3; ++a) xyz[a] = coords[3 * i + a];
  });
}

bool UcdBinaryWriter::write_elements(const std::vector<int32_t>& ids, const std::vector<int32_t>& materials,
                                     const std::vector<int8_t>& types,
                                     const std::vector<int32_t>& connections) {
  // The count comes from ids alone, so materials and types must have the same length.
  return out_.write_i32(static_cast<int32_t>(ids.size())) && out_.write_i32s(ids.data(), ids.size()) &&
         out_.write_i32s(materials.data(), materials.size()) &&
         out_.write_bytes(types.data(), types.size()) &&
         out_.write_i32s(connections.data(), connections.size());
}

bool UcdBinaryWriter::write_section_head(const std::vector<UcdWriterComponent>& components) {
  if (!out_.write_i32(static_cast<int32_t>(components.size()))) return false;
  if (components.empty()) return true;
  if (!out_.write_i32(1)) return false;
  for (const auto& c : components) {
    if (!write_text_field(c.name, 16) || !write_text_field(c.unit, 16) || !out_.write_i32(c.veclen) ||
        !out_.write_i32(c.null_flag) || !out_.write_f32(c.null_data)) {
      return false;
    }
  }
  return true;
}

bool UcdBinaryWriter::write_section(const std::vector<UcdWriterComponent>& components,
                                    const std::vector<float>& values) {
  // Without components the values are ignored, since the count 0 already ends the section.
  return write_section_head(components) && (components.empty() || out_.write_f32s(values.data(), values.size()));
}
