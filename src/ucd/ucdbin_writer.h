#pragma once
// Writes AVS UCD binary files in the plain framing, node records of
// desc_type 1 and data blocks of datatype 1 (item after item, all kinds of an
// item together): the per-type files of the element-type split, and example
// and benchmark inputs.
#include <cstdint>
#include <string>
#include <vector>

#include "binio/binary_writer.h"

struct UcdWriterComponent {
  std::string name;  // cut or blank padded to 16 bytes
  std::string unit;
  int32_t veclen = 1;
  int32_t null_flag = 0;
  float null_data = 0.0f;
};

class UcdBinaryWriter {
 public:
  bool open(const std::string& path) { return out_.open(path); }
  bool close() { return out_.close(); }
  const std::string& error() const { return out_.error(); }

  bool write_header(const std::string& title, int32_t step_no, float step_time);
  // ids[i] and coords[3i..3i+2] of every node.
  bool write_nodes(const std::vector<int32_t>& ids, const std::vector<float>& coords);
  bool write_elements(const std::vector<int32_t>& ids, const std::vector<int32_t>& materials,
                      const std::vector<int8_t>& types, const std::vector<int32_t>& connections);
  // One section: the count, and when above 0 the datatype, the headers and
  // `values` (item after item, the kinds of every component in order).
  bool write_section(const std::vector<UcdWriterComponent>& components, const std::vector<float>& values);

 private:
  bool write_text_field(const std::string& text, size_t width);
  BinaryWriter out_;
};
