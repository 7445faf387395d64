#pragma once
// Writes AVS UCD binary files in the plain framing, node records of
// desc_type 1 and data blocks of datatype 1 (item after item, all kinds of an
// item together): the per-type files of the element-type split, and example
// and benchmark inputs.
#include <algorithm>
#include <bit>
#include <type_traits>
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

  // The same records from generators, written in batches, so that no copy
  // of a whole array is made. The batches are filled on the calling thread:
  // a team woken per batch would wait at every one for threads pushed off
  // their CPUs, and filling is no slower than the writing.
  // node(i, id, xyz) gives node i.
  template <typename Node>
  bool write_nodes_by(size_t n, Node&& node) {
    return out_.write_i32(static_cast<int32_t>(n)) && out_.write_i32(1) &&
           write_batches<uint32_t>(n, 4, [&](size_t i, uint32_t* w) {
             int32_t id = 0;
             float xyz[3];
             node(i, id, xyz);
             w[0] = static_cast<uint32_t>(id);
             for (int a = 0; a < 3; ++a) w[1 + a] = std::bit_cast<uint32_t>(xyz[a]);
           });
  }
  // n elements of one type, ids 1..n: material(e), and conn(e, dst) writing
  // the element's `per_element` entries.
  template <typename Material, typename Conn>
  bool write_elements_by(size_t n, int8_t type, int32_t per_element, Material&& material, Conn&& conn) {
    if (!out_.write_i32(static_cast<int32_t>(n)) ||
        !write_batches<int32_t>(n, 1, [](size_t e, int32_t* w) { w[0] = static_cast<int32_t>(e + 1); }) ||
        !write_batches<int32_t>(n, 1, [&](size_t e, int32_t* w) { w[0] = material(e); })) {
      return false;
    }
    const std::vector<int8_t> types(std::min(n, kBatchItems), type);
    for (size_t first = 0; first < n; first += types.size()) {
      if (!out_.write_bytes(types.data(), std::min(types.size(), n - first))) return false;
    }
    return write_batches<int32_t>(n, static_cast<size_t>(per_element), [&](size_t e, int32_t* w) { conn(e, w); });
  }
  // A node section of `items` items; row(i, dst) writes the kinds of item i.
  template <typename Row>
  bool write_section_by(const std::vector<UcdWriterComponent>& components, size_t items, Row&& row) {
    size_t kinds = 0;
    for (const auto& c : components) kinds += static_cast<size_t>(c.veclen);
    return write_section_head(components) &&
           (components.empty() ||
            write_batches<float>(items, kinds, [&](size_t i, float* w) { row(i, w); }));
  }

 private:
  static constexpr size_t kBatchItems = size_t{1} << 16;

  bool write_text_field(const std::string& text, size_t width);
  // Count, datatype and headers of a section.
  bool write_section_head(const std::vector<UcdWriterComponent>& components);
  // count items of `words` 4-byte words of type T each; fill(i, w) writes item i's.
  template <typename T, typename Fill>
  bool write_batches(size_t count, size_t words, Fill&& fill) {
    if (words == 0) return true;  // items of no words (components of veclen 0) write nothing
    const size_t per_batch = std::max<size_t>(1, (kBatchItems * 4) / std::max<size_t>(words, 1));
    std::vector<T> batch(std::min(count, per_batch) * words);
    for (size_t first = 0; first < count; first += per_batch) {
      const size_t n = std::min(per_batch, count - first);
      for (size_t k = 0; k < n; ++k) fill(first + k, &batch[k * words]);
      bool ok;
      if constexpr (std::is_same_v<T, float>) {
        ok = out_.write_f32s(batch.data(), n * words);
      } else if constexpr (std::is_same_v<T, int32_t>) {
        ok = out_.write_i32s(batch.data(), n * words);
      } else {
        ok = out_.write_u32s(batch.data(), n * words);
      }
      if (!ok) return false;
    }
    return true;
  }

  BinaryWriter out_;
};
