#pragma once
// A small writer of UCD binary files for tests and examples. It packs every
// field little-endian by hand and shares no code with the readers, so that a
// fault in the readers cannot hide behind the same fault in the fixture.
//
// Every count in the file is taken from the vectors unless an override is set;
// the overrides write whatever a test wants (negative, huge, inconsistent).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace qtest {

struct UcdComponent {
  UcdComponent() = default;
  // {name, unit, veclen, null_flag, null_data} as written in a header record.
  UcdComponent(std::string n, std::string u, int32_t v = 1, int32_t flag = 0, float data = 0.0f)
      : name(std::move(n)), unit(std::move(u)), veclen(v), null_flag(flag), null_data(data) {}

  std::string name;  // blank padded (or cut) to 16 bytes
  std::string unit;  // likewise
  int32_t veclen = 1;
  int32_t null_flag = 0;     // written for datatypes 1 and 2 only
  float null_data = 0.0f;    // likewise
  // Datatypes 3 and 4: the count record written instead of the number of
  // listed entries (the entries written stay those of the section).
  std::optional<int32_t> sparse_count;
};

struct UcdSection {
  int32_t datatype = 1;
  std::vector<UcdComponent> components;
  std::optional<int32_t> count_field;  // record 14 / 18; default components.size()
  // Datatypes 1 and 2: dense values, item-major: item i, kind k at i*K + k
  // (K = sum of the veclens). The number of items is values.size() / K.
  std::vector<float> values;
  // Datatypes 3 and 4: per component the listed node numbers (element ids
  // for the element section) and their values, entry q kind j at q*veclen + j.
  std::vector<std::vector<int32_t>> numbers;
  std::vector<std::vector<float>> sparse;

  int32_t kinds() const;  // sum of the veclens
};

struct UcdFile {
  bool framed = false;         // every record between two 4-byte length markers
  std::string keyword = "AVS UCD";  // padded or cut to 7 bytes
  float version = 1.0f;
  std::string title;           // zero padded (or cut) to 70 bytes
  int32_t step_no = 0;
  float step_time = 0.0f;
  bool with_mesh = true;       // records 6..13; false: a step file without the mesh
  std::optional<int32_t> nnodes_field;     // default node_ids.size()
  int32_t desc_type = 1;       // 1: one record per node; else four records
  std::vector<int32_t> node_ids;
  std::vector<float> coords;   // x, y, z per node
  std::optional<int32_t> nelements_field;  // default elem_ids.size()
  std::vector<int32_t> elem_ids;
  std::vector<int32_t> materials;
  std::vector<int8_t> types;
  std::vector<int32_t> connections;
  UcdSection node, elem;
};

// The bytes of the file. When `record_ends` is given it receives the byte
// offset just past every record (markers included), in file order, which
// truncation tests use to cut a file inside or between records.
std::vector<unsigned char> ucd_bytes(const UcdFile& file, std::vector<size_t>* record_ends = nullptr);
void write_ucd(const std::string& path, const UcdFile& file);

// Mesh building.
void ucd_add_node(UcdFile& file, int32_t id, float x, float y, float z);
void ucd_add_element(UcdFile& file, int32_t id, int8_t type, const std::vector<int32_t>& nodes,
                     int32_t material = 1);
// nx*ny*nz unit hexahedra on the grid 0..nx, 0..ny, 0..nz; node ids 1..n and
// element ids 1..e in order. Two cubes (2,1,1) share the face x = 1.
UcdFile ucd_hexa_mesh(int nx = 1, int ny = 1, int nz = 1);
// `ntetra` tetrahedra, each on four nodes of its own, then one hexahedron on
// eight more nodes: a mixed mesh whose first type is 4.
UcdFile ucd_tetra_hexa_mesh(int ntetra = 2);

// A dense section (datatype 1) converted into `datatype` 2, 3 or 4 with the
// same values; for 3 and 4 item i is listed under numbers[i] (node positions
// 1..n for the node section, element ids for the element section).
UcdSection ucd_section_as(const UcdSection& dense, int32_t datatype,
                          const std::vector<int32_t>& numbers);

}  // namespace qtest
