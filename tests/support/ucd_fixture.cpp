/*
 * Turns a UcdFile model into the bytes of a UCD binary file and builds small meshes to fill such a
 * model. Field writers append to a pending payload, and closing a record moves that payload to the
 * output, between length markers when framing is on. The order is fixed: five header records, the
 * mesh unless switched off, the node section, then the element section. The mesh builders only
 * append to the model's vectors, so counts follow from vector sizes unless an override field
 * replaces the number written.
 */
#include "support/ucd_fixture.h"

#include <cstring>

namespace qtest {

namespace {

// Collects records, each as one payload with optional length markers.
class RecordSink {
 public:
  RecordSink(bool framed, std::vector<size_t>* ends) : framed_(framed), ends_(ends) {}

  RecordSink& u32(uint32_t w) {
    for (int b = 0; b < 4; ++b) payload_.push_back(static_cast<unsigned char>(w >> (8 * b)));
    return *this;
  }
  RecordSink& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  RecordSink& f32(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return u32(w);
  }
  RecordSink& text(const std::string& s, size_t width, char pad) {
    for (size_t i = 0; i < width; ++i) payload_.push_back(static_cast<unsigned char>(i < s.size() ? s[i] : pad));
    return *this;
  }
  RecordSink& byte(int8_t v) {
    payload_.push_back(static_cast<unsigned char>(v));
    return *this;
  }

  // Closes the record being built.
  void end() {
    // The marker counts the payload alone, so a framed 4-byte record takes 12 bytes. An empty
    // payload is still a record: two zero markers when framed, no bytes when unframed, and in both
    // cases an entry in the offsets.
    const auto len = static_cast<uint32_t>(payload_.size());
    if (framed_) put_word(len);
    out_.insert(out_.end(), payload_.begin(), payload_.end());
    if (framed_) put_word(len);
    payload_.clear();
    if (ends_) ends_->push_back(out_.size());
  }

  // Moves the output away, so it is the last call on a sink; fields not yet closed by end() are
  // not in the result.
  std::vector<unsigned char> take() { return std::move(out_); }

 private:
  void put_word(uint32_t w) {
    for (int b = 0; b < 4; ++b) out_.push_back(static_cast<unsigned char>(w >> (8 * b)));
  }

  bool framed_;
  std::vector<size_t>* ends_;
  std::vector<unsigned char> payload_;
  std::vector<unsigned char> out_;
};

void write_mesh(RecordSink& r, const UcdFile& f) {
  const auto n = static_cast<int32_t>(f.node_ids.size());
  r.i32(f.nnodes_field.value_or(n)).end();
  r.i32(f.desc_type).end();
  // A coordinate the model lacks is written as 0, so there may be more ids than coordinates.
  auto coord = [&](int32_t i, int axis) {
    const size_t at = 3 * static_cast<size_t>(i) + axis;
    return at < f.coords.size() ? f.coords[at] : 0.0f;
  };
  // Type 1 writes id, x, y, z of a node as one 16-byte record. Otherwise all ids form one record
  // and each axis another, four records even when there are no nodes.
  if (f.desc_type == 1) {
    for (int32_t i = 0; i < n; ++i) r.i32(f.node_ids[i]).f32(coord(i, 0)).f32(coord(i, 1)).f32(coord(i, 2)).end();
  } else {
    for (int32_t id : f.node_ids) r.i32(id);
    r.end();
    for (int axis = 0; axis < 3; ++axis) {
      for (int32_t i = 0; i < n; ++i) r.f32(coord(i, axis));
      r.end();
    }
  }
  r.i32(f.nelements_field.value_or(static_cast<int32_t>(f.elem_ids.size()))).end();
  for (int32_t id : f.elem_ids) r.i32(id);
  r.end();
  for (int32_t m : f.materials) r.i32(m);
  r.end();
  for (int8_t t : f.types) r.byte(t);
  r.end();
  for (int32_t c : f.connections) r.i32(c);
  r.end();
}

void write_section(RecordSink& r, const UcdSection& s) {
  const auto ncomp = static_cast<int32_t>(s.components.size());
  const int32_t count = s.count_field.value_or(ncomp);
  r.i32(count).end();
  // A count override of zero or less ends the section here even when components are listed; a
  // larger one still writes just the listed headers.
  if (count <= 0) return;
  r.i32(s.datatype).end();
  const bool dense = s.datatype == 1 || s.datatype == 2;
  const bool sparse = s.datatype == 3 || s.datatype == 4;
  if (!dense && !sparse) return;  // the readers take no headers or data then
  for (const auto& c : s.components) {
    r.text(c.name, 16, ' ').text(c.unit, 16, ' ').i32(c.veclen);
    if (dense) r.i32(c.null_flag).f32(c.null_data);
    r.end();
  }
  const int32_t k = s.kinds();
  // Without the k > 0 test the step of this loop could be zero, and so could the divisor below. A
  // trailing incomplete item is dropped: 7 values with k = 3 give two records.
  if (s.datatype == 1 && k > 0) {
    for (size_t i = 0; i + k <= s.values.size(); i += k) {
      for (int32_t j = 0; j < k; ++j) r.f32(s.values[i + j]);
      r.end();
    }
  } else if (s.datatype == 2 && k > 0) {
    // Turns item-major values into one record per kind: {a0, b0, a1, b1} with k = 2 becomes {a0,
    // a1} and {b0, b1}.
    const size_t items = s.values.size() / k;
    for (int32_t j = 0; j < k; ++j) {
      for (size_t i = 0; i < items; ++i) r.f32(s.values[i * k + j]);
      r.end();
    }
  } else if (sparse) {
    for (size_t c = 0; c < s.components.size(); ++c) {
      static const std::vector<int32_t> none;
      static const std::vector<float> no_values;
      const auto& nums = c < s.numbers.size() ? s.numbers[c] : none;
      const auto& vals = c < s.sparse.size() ? s.sparse[c] : no_values;
      const int32_t v = s.components[c].veclen;
      auto value = [&](size_t q, int32_t j) {
        const size_t at = q * static_cast<size_t>(v) + j;
        return at < vals.size() ? vals[at] : 0.0f;
      };
      r.i32(s.components[c].sparse_count.value_or(static_cast<int32_t>(nums.size()))).end();
      if (s.datatype == 3) {
        for (size_t q = 0; q < nums.size(); ++q) {
          r.i32(nums[q]);
          for (int32_t j = 0; j < v; ++j) r.f32(value(q, j));
          r.end();
        }
      } else {
        for (int32_t p : nums) r.i32(p);
        r.end();
        for (int32_t j = 0; j < v; ++j) {
          for (size_t q = 0; q < nums.size(); ++q) r.f32(value(q, j));
          r.end();
        }
      }
    }
  }
}

}  // namespace

int32_t UcdSection::kinds() const {
  int32_t k = 0;
  for (const auto& c : components) k += c.veclen;
  return k;
}

std::vector<unsigned char> ucd_bytes(const UcdFile& f, std::vector<size_t>* record_ends) {
  if (record_ends) record_ends->clear();
  RecordSink r(f.framed, record_ends);
  // Unframed, these five records end at bytes 7, 11, 81, 85 and 89; framed, each grows by 8,
  // giving 15, 27, 105, 117 and 129.
  r.text(f.keyword, 7, ' ').end();
  r.f32(f.version).end();
  r.text(f.title, 70, '\0').end();
  r.i32(f.step_no).end();
  r.f32(f.step_time).end();
  if (f.with_mesh) write_mesh(r, f);
  write_section(r, f.node);
  write_section(r, f.elem);
  return r.take();
}

void write_ucd(const std::string& path, const UcdFile& file) {
  const auto bytes = ucd_bytes(file);
  write_bytes(path, bytes);
}

void ucd_add_node(UcdFile& f, int32_t id, float x, float y, float z) {
  f.node_ids.push_back(id);
  f.coords.insert(f.coords.end(), {x, y, z});
}

// Connections carry no separator between elements, so they can be split only by the node count of
// each type; `nodes` must have that length for the mesh to be consistent.
void ucd_add_element(UcdFile& f, int32_t id, int8_t type, const std::vector<int32_t>& nodes,
                     int32_t material) {
  f.elem_ids.push_back(id);
  f.materials.push_back(material);
  f.types.push_back(type);
  f.connections.insert(f.connections.end(), nodes.begin(), nodes.end());
}

UcdFile ucd_hexa_mesh(int nx, int ny, int nz) {
  UcdFile f;
  f.title = "hexa mesh";
  // x runs fastest, matching the loop order below, so ids come out as 1, 2, 3 and so on. For the
  // mesh (2, 1, 1), node (1, 1, 0) is 1 + 1 + 3 * 1 = 5.
  auto node_no = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
  for (int k = 0; k <= nz; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i)
        ucd_add_node(f, node_no(i, j, k), float(i), float(j), float(k));
  int32_t id = 1;
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i)
        ucd_add_element(f, id++, 7,
                        {node_no(i, j, k), node_no(i + 1, j, k), node_no(i + 1, j + 1, k),
                         node_no(i, j + 1, k), node_no(i, j, k + 1), node_no(i + 1, j, k + 1),
                         node_no(i + 1, j + 1, k + 1), node_no(i, j + 1, k + 1)});
  return f;
}

UcdFile ucd_tetra_hexa_mesh(int ntetra) {
  UcdFile f;
  f.title = "tetra hexa mesh";
  int32_t node = 1, id = 1;
  for (int t = 0; t < ntetra; ++t) {
    const float x = 2.0f * t;
    ucd_add_node(f, node, x, 0, 0);
    ucd_add_node(f, node + 1, x + 1, 0, 0);
    ucd_add_node(f, node + 2, x, 1, 0);
    ucd_add_node(f, node + 3, x, 0, 1);
    ucd_add_element(f, id++, 4, {node, node + 1, node + 2, node + 3});
    node += 4;
  }
  const float x = 2.0f * ntetra;
  const float cube[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                            {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  std::vector<int32_t> hexa;
  for (const auto& c : cube) {
    ucd_add_node(f, node, x + c[0], c[1], c[2]);
    hexa.push_back(node++);
  }
  ucd_add_element(f, id, 7, hexa);
  return f;
}

UcdSection ucd_section_as(const UcdSection& dense, int32_t datatype, const std::vector<int32_t>& numbers) {
  UcdSection s = dense;
  s.datatype = datatype;
  if (datatype != 3 && datatype != 4) return s;
  s.values.clear();
  const int32_t k = dense.kinds();
  const size_t items = k > 0 ? dense.values.size() / k : 0;
  // Index of the component's first kind within an item. With veclens {3, 1} the second component
  // starts at 3, and its value for item 2 is values[2 * 4 + 3].
  int32_t offset = 0;
  for (const auto& c : dense.components) {
    std::vector<int32_t> nums;
    std::vector<float> vals;
    for (size_t i = 0; i < items && i < numbers.size(); ++i) {
      nums.push_back(numbers[i]);
      for (int32_t j = 0; j < c.veclen; ++j) vals.push_back(dense.values[i * k + offset + j]);
    }
    s.numbers.push_back(std::move(nums));
    s.sparse.push_back(std::move(vals));
    offset += c.veclen;
  }
  return s;
}

}  // namespace qtest
