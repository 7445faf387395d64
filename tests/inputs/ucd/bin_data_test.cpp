/*
 * Reads small binary UCD files back through read_ucdbin_data and compares node values, ranges,
 * coordinates and error messages with results worked out here. A UcdFile describes one file, and a
 * UcdCase writes it under a step number. The state st of a case is carried from read to read, so
 * the order of reads matters: first the mesh, then prepare_steps(), then the steps. Faulty files
 * come from changing the description or cutting the written bytes, and must give the return value
 * 255 with one message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "case.h"

namespace {

using qtest::UcdCase;
using qtest::UcdFile;
using qtest::UcdSection;

constexpr float kNull = -1.0e8f;
// A range that no value entered has this as its minimum and the negative of it as its maximum, so
// a minimum above the maximum means empty.
constexpr float kFloatMax = std::numeric_limits<float>::max();
// 3 * 2 * 2 nodes for two cubes side by side along x. x runs fastest, so node % 3 is 0 for the
// first cube alone, 1 for the shared face and 2 for the second cube alone.
constexpr int kNodes = 12;
// Nodes of the face x = 1 that the two cubes of ucd_hexa_mesh(2, 1, 1) share (0-based).
constexpr int kSharedNodes[] = {1, 4, 7, 10};

bool shared(int node) { return std::find(std::begin(kSharedNodes), std::end(kSharedNodes), node) != std::end(kSharedNodes); }

// Nodes of ucd_hexa_mesh(2, 1, 1) used by the first cube only.
bool first_cube_only(int node) { return node % 3 == 0; }

// A scalar and a 2-vector per node, a scalar and a 2-vector per element.
UcdSection node_values(float shift = 0.0f) {
  // Node i holds i + shift, 10 + i and 20 + i; node 5 has 5, 15 and 25. The shift moves the scalar
  // alone and shows which step file a value came from.
  UcdSection s;
  s.components = {{"p", "Pa", 1}, {"v", "m/s", 2}};
  for (int i = 0; i < kNodes; ++i) s.values.insert(s.values.end(), {i + shift, 10.0f + i, 20.0f + i});
  return s;
}

UcdSection element_values() {
  UcdSection s;
  s.components = {{"s", "", 1}, {"t", "", 2}};
  s.values = {1, 10, 100, 3, 30, 300};
  return s;
}

// m_values the sections above give: node kinds as written, element kinds
// averaged over the cubes of each node.
std::vector<float> expected_values(float shift = 0.0f) {
  // Six values per node: three node kinds, then three element kinds. A shared node gets the means
  // (1 + 3) / 2 = 2, 20 and 200, while node 0 gets 1, 10, 100 and node 2 gets 3, 30, 300.
  std::vector<float> v;
  const float elem[2][3] = {{1, 10, 100}, {3, 30, 300}};
  for (int i = 0; i < kNodes; ++i) {
    v.insert(v.end(), {i + shift, 10.0f + i, 20.0f + i});
    for (int k = 0; k < 3; ++k) {
      v.push_back(shared(i) ? (elem[0][k] + elem[1][k]) / 2 : first_cube_only(i) ? elem[0][k] : elem[1][k]);
    }
  }
  return v;
}

UcdFile two_cubes() {
  UcdFile f = qtest::ucd_hexa_mesh(2, 1, 1);
  // These ids differ from the positions 1 and 2, so a reader that mixes up ids and positions
  // cannot pass by chance.
  f.elem_ids = {101, 102};
  return f;
}

UcdFile cubes_with_values() {
  UcdFile f = two_cubes();
  f.node = node_values();
  f.elem = element_values();
  return f;
}

// The sparse entries of every component listed back to front.
UcdSection reversed(UcdSection s) {
  // Entries change places but stay whole: with veclen 2, (10, 20) (11, 21) becomes (11, 21) (10,
  // 20). A section without number lists comes back unchanged.
  for (size_t c = 0; c < s.numbers.size(); ++c) {
    const int32_t v = s.components[c].veclen;
    std::reverse(s.numbers[c].begin(), s.numbers[c].end());
    std::vector<float> vals;
    for (size_t q = s.numbers[c].size(); q-- > 0;) {
      vals.insert(vals.end(), s.sparse[c].begin() + q * v, s.sparse[c].begin() + (q + 1) * v);
    }
    s.sparse[c] = vals;
  }
  return s;
}

std::vector<int32_t> node_positions() {
  std::vector<int32_t> p;
  for (int i = 1; i <= kNodes; ++i) p.push_back(i);
  return p;
}

TEST(UcdbinData, EveryLayoutGivesTheSameValues) {
  struct ElementLayout {
    int32_t datatype;
    std::vector<int32_t> numbers;  // ids or, in datatype 4, positions
  };
  // Datatype 4 is listed with ids and with positions because its numbers may be either; in
  // datatype 3 they are ids alone.
  const ElementLayout element_layouts[] = {{1, {}}, {2, {}}, {3, {101, 102}}, {4, {101, 102}}, {4, {1, 2}}};
  for (const int32_t node_dt : {1, 2, 3, 4}) {
    for (const ElementLayout& el : element_layouts) {
      // Framing follows the sum of the two datatypes, so each node datatype and each element
      // datatype is met framed and unframed without doubling the 20 cases.
      const bool framed = (node_dt + el.datatype) % 2 == 1;
      SCOPED_TRACE(testing::Message() << "node datatype " << node_dt << ", element datatype " << el.datatype
                                      << (el.numbers.size() && el.numbers[0] == 1 ? " by position" : "")
                                      << (framed ? ", framed" : ""));
      UcdCase c;
      UcdFile f = two_cubes();
      f.framed = framed;
      f.node = reversed(qtest::ucd_section_as(node_values(), node_dt, node_positions()));
      f.elem = reversed(qtest::ucd_section_as(element_values(), el.datatype, el.numbers));
      c.write(1, f);
      ASSERT_EQ(c.read_geom_and_first_step(), 0) << c.logs.errors();
      EXPECT_EQ(c.st.step.m_values, expected_values());
      EXPECT_EQ(c.logs.errors(), "");
    }
  }
}

TEST(UcdbinData, SparseBlockWithoutEntriesLeavesNullData) {
  UcdCase c;
  UcdFile f = two_cubes();
  f.node = qtest::ucd_section_as(node_values(), 3, node_positions());
  // Both lists are emptied, so p has no entry while v keeps its twelve. p must then read as null
  // at each node and leave its range empty.
  f.node.numbers[0].clear();
  f.node.sparse[0].clear();
  c.write(1, f);
  ASSERT_EQ(c.read_geom_and_first_step(), 0) << c.logs.errors();
  for (int i = 0; i < kNodes; ++i) {
    EXPECT_EQ(c.st.step.m_values[i * 3], kNull);
    EXPECT_EQ(c.st.step.m_values[i * 3 + 2], 20.0f + i);
  }
  EXPECT_EQ(c.st.ranges.m_value_min[0], kFloatMax);
  EXPECT_EQ(c.st.ranges.m_value_max[0], -kFloatMax);
  EXPECT_EQ(c.st.ranges.mt_nullflag[0], 1);
  EXPECT_EQ(c.st.ranges.mt_nulldata[0], kNull);
  EXPECT_EQ(c.st.ranges.m_value_min[1], 10.0f);
  EXPECT_EQ(c.st.ranges.m_value_max[1], 21.0f);
}

TEST(UcdbinData, ElementValuesAveragedOntoNodes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int32_t null_flag;
    float null_data;
    float first, second;  // values of the two cubes
    float on_shared;      // value of a shared node
  };
  // In "null excluded" the second cube holds the null value 3, so a shared node takes 1 from the
  // first cube alone. With the flag off 3 is an ordinary number, and (3 + 5) / 2 = 4. Where both
  // cubes are null the null value itself comes out. NaN is not null and carries over into the
  // mean.
  for (const Case& k : {Case{"mean", 0, 0, 1, 3, 2}, Case{"null excluded", 1, 3, 1, 3, 1},
                        Case{"all null", 1, 7, 7, 7, 7}, Case{"null flag off", 0, 3, 3, 5, 4},
                        Case{"NaN counted", 1, -1, nan, 1, nan}}) {
    SCOPED_TRACE(k.name);
    UcdCase c;
    UcdFile f = two_cubes();
    f.elem.components = {{"s", "", 1, k.null_flag, k.null_data}};
    f.elem.values = {k.first, k.second};
    c.write(1, f);
    ASSERT_EQ(c.read_geom_and_first_step(), 0) << c.logs.errors();
    for (int i = 0; i < kNodes; ++i) {
      const float v = c.st.step.m_values[i];
      const float want = shared(i) ? k.on_shared : first_cube_only(i) ? k.first : k.second;
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(v)) << i;
      } else {
        EXPECT_EQ(v, want) << i;
      }
    }
  }
}

TEST(UcdbinData, StepRanges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int32_t null_flag;
    std::vector<float> values;  // one scalar per node, the rest 0
    float min, max;
  };
  // With a null flag the range is expected to start empty and take in what is not null;
  // comparisons with NaN are false, so NaN leaves it alone. Without the flag the first node starts
  // the range, and a NaN there stays because nothing compares below or above it.
  const Case cases[] = {
      {"null flag, nulls left out", 1, {-9, -5, -9, -2, -9}, -5, -2},
      {"null flag, every value null", 1, std::vector<float>(kNodes, -9.0f), kFloatMax, -kFloatMax},
      {"no null flag, the first node counts", 0, {-9, -5, 3}, -9, 3},
      {"NaN changes nothing", 1, {nan, -5, nan, -2}, -5, -2},
      {"a first NaN stays without null flag", 0, {nan, -5, 3}, nan, nan},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    UcdCase c;
    c.param.start_step = 3;
    c.param.end_step = 4;
    UcdFile f = two_cubes();
    f.node.components = {{"s", "", 1, k.null_flag, -9.0f}};
    // Nodes that a case does not list get the null value when the flag is set and 0 otherwise.
    f.node.values.assign(kNodes, k.null_flag ? -9.0f : 0.0f);
    std::copy(k.values.begin(), k.values.end(), f.node.values.begin());
    c.write(3, f);
    c.write(4, f);
    ASSERT_EQ(c.read_geom(), 0);
    c.prepare_steps();
    ASSERT_EQ(read_ucdbin_data(c.st, c.param, c.path(4), 4), 0) << c.logs.errors();
    // slot of step 4: (4 - start_step) * m_nkinds
    if (std::isnan(k.min)) {
      EXPECT_TRUE(std::isnan(c.st.ranges.m_value_min[1]));
      EXPECT_TRUE(std::isnan(c.st.ranges.m_value_max[1]));
    } else {
      EXPECT_EQ(c.st.ranges.m_value_min[1], k.min);
      EXPECT_EQ(c.st.ranges.m_value_max[1], k.max);
    }
    EXPECT_EQ(c.st.ranges.m_value_min[0], 0.0f);  // step 3 not read
    EXPECT_EQ(c.st.ranges.mt_nullflag[1], k.null_flag);
    EXPECT_EQ(c.st.ranges.mt_nulldata[1], -9.0f);
  }
}

TEST(UcdbinData, RangesEqualOneSequentialPassOnLargeMeshes) {
  UcdCase c;
  UcdFile f = qtest::ucd_hexa_mesh(40, 30, 20);
  const int n = static_cast<int>(f.node_ids.size());
  f.node.components = {{"a", "", 1, 1, 0.5f}, {"b", "", 1}};
  for (int i = 0; i < n; ++i) {
    // Every seventh node of a holds the null value 0.5. Component b is zero throughout and varies
    // in sign alone, so the sign tells which zero became the minimum.
    const float a = i % 7 == 0 ? 0.5f : std::sin(0.01f * i) * (i % 5);
    f.node.values.insert(f.node.values.end(), {a, i == n / 2 ? -0.0f : std::cos(0.003f * i) * 0.0f});
  }
  c.write(1, f);
  ASSERT_EQ(c.read_geom_and_first_step(), 0) << c.logs.errors();
  for (int k = 0; k < 2; ++k) {
    // Component a has a null flag and starts from an empty range; b starts from node 0 and goes on
    // with node 1. As -0 < +0 is false, b keeps the +0 of node 0. A reading in pieces that let a
    // later -0 win would fail the sign check.
    float lo = k == 0 ? kFloatMax : f.node.values[k], hi = k == 0 ? -kFloatMax : f.node.values[k];
    for (int i = k == 0 ? 0 : 1; i < n; ++i) {
      const float v = f.node.values[2 * i + k];
      if (k == 0 && v == 0.5f) continue;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    EXPECT_EQ(std::signbit(c.st.ranges.m_value_min[k]), std::signbit(lo)) << k;
    EXPECT_EQ(c.st.ranges.m_value_min[k], lo) << k;
    EXPECT_EQ(c.st.ranges.m_value_max[k], hi) << k;
  }
}

TEST(UcdbinData, MeshIsReadWhenTheStepFileCarriesIt) {
  UcdCase c;
  c.param.end_step = 5;
  UcdFile mesh = two_cubes();
  mesh.node = node_values();
  c.write(1, mesh);

  UcdFile moved = mesh;  // same size as the mesh file
  for (size_t i = 0; i < moved.coords.size(); i += 3) moved.coords[i] += 10.0f;
  moved.node = node_values(100.0f);
  c.write(2, moved);

  UcdFile values_only = mesh;  // smaller: no mesh records
  values_only.with_mesh = false;
  values_only.node = node_values(200.0f);
  c.write(3, values_only);

  UcdFile framed = moved;  // other framing, mesh read whatever the size
  framed.framed = true;
  // Copied from `moved`, so x is now 20 above the first mesh: node 5, at x = 2 there, is at 12 in
  // step 2 and at 22 here.
  for (size_t i = 0; i < framed.coords.size(); i += 3) framed.coords[i] += 10.0f;
  framed.node = node_values(300.0f);
  c.write(4, framed);

  UcdFile framed_values_only = values_only;  // other framing without mesh: refused, not misread
  framed_values_only.framed = true;
  c.write(5, framed_values_only);

  ASSERT_EQ(c.read_geom(), 0);
  c.prepare_steps();
  auto node_kind = [&](int node, int kind) { return c.st.step.m_values[node * 3 + kind]; };

  ASSERT_EQ(read_ucdbin_data(c.st, c.param, c.path(1), 1), 0) << c.logs.errors();
  EXPECT_EQ(node_kind(5, 0), 5.0f);
  EXPECT_NE(c.logs.log().find(" |||+ geom_size         :          0\n"), std::string::npos);

  ASSERT_EQ(read_ucdbin_data(c.st, c.param, c.path(2), 2), 0) << c.logs.errors();
  EXPECT_EQ(node_kind(5, 0), 105.0f);
  EXPECT_EQ(c.st.mesh.m_coords[3 * 5], 12.0f);
  EXPECT_EQ(c.st.mesh.m_max[0], 12.0f);
  EXPECT_EQ(c.st.mesh.m_min[0], 10.0f);

  // The coordinates expected here are those of step 2, so this check depends on the order of the
  // reads.
  ASSERT_EQ(read_ucdbin_data(c.st, c.param, c.path(3), 3), 0) << c.logs.errors();
  EXPECT_EQ(node_kind(5, 0), 205.0f);
  EXPECT_EQ(c.st.mesh.m_coords[3 * 5], 12.0f);  // kept

  ASSERT_EQ(read_ucdbin_data(c.st, c.param, c.path(4), 4), 0) << c.logs.errors();
  EXPECT_EQ(node_kind(5, 0), 305.0f);
  EXPECT_EQ(c.st.mesh.m_coords[3 * 5], 22.0f);
  EXPECT_EQ(c.st.mesh.m_min[0], 20.0f);
  EXPECT_EQ(c.st.step.m_step_no, 0);
  EXPECT_EQ(c.logs.errors(), "");

  EXPECT_EQ(read_ucdbin_data(c.st, c.param, c.path(5), 5), 255);
  EXPECT_EQ(c.error_lines(), 1);
}

struct BadStep {
  const char* name;
  std::function<void(UcdFile&)> change;
  const char* message;
};

TEST(UcdbinData, BadStepFilesFailWithOneMessage) {
  // The step file is written without a mesh by default. Rows about the mesh switch it on again and
  // set framed, which makes the reader take the mesh whatever the file size.
  const BadStep cases[] = {
      {"other veclen", [](UcdFile& f) { f.node.components[1].veclen = 3; }, "veclen of node component 2 is 3, the mesh file has 2."},
      {"other node component count", [](UcdFile& f) { f.node.components.pop_back(); },
       "node component count is 1, the mesh file has 2."},
      {"other element component count", [](UcdFile& f) { f.elem.components.push_back({"u", "", 1}); },
       "element component count is 3, the mesh file has 2."},
      {"no element components", [](UcdFile& f) { f.elem = UcdSection{}; },
       "element component count is 0, the mesh file has 2."},
      {"no node components", [](UcdFile& f) { f.node = UcdSection{}; }, "node component count is 0, the mesh file has 2."},
      {"node number 0", [](UcdFile& f) { f.node = qtest::ucd_section_as(f.node, 3, {1, 0}); },
       "node number 0 is outside 1..12 (node component 1)"},
      {"node number past the last",
       [](UcdFile& f) { f.node = qtest::ucd_section_as(f.node, 4, {1, 2, 13}); },
       "node number 13 is outside 1..12 (node component 1)"},
      {"datatype 3 element id without element",
       [](UcdFile& f) { f.elem = qtest::ucd_section_as(f.elem, 3, {101, 1}); },
       "element id 1 matches no element (element component 1)"},
      {"datatype 4 element number outside the mesh",
       [](UcdFile& f) { f.elem = qtest::ucd_section_as(f.elem, 4, {102, 3}); },
       "element id 3 matches no element and is no element position 1..2"},
      {"negative sparse count",
       [](UcdFile& f) {
         f.elem = qtest::ucd_section_as(f.elem, 4, {102});
         f.elem.components[1].sparse_count = -1;
       },
       "entry count of element component 2 is -1."},
      {"huge sparse count",
       [](UcdFile& f) {
         // The count is set after the conversion, so it no longer agrees with the single entry in
         // the block. Two billion entries would take gigabytes, and the reader must report that
         // the file ends early.
         f.node = qtest::ucd_section_as(f.node, 4, {1});
         f.node.components[0].sparse_count = 2000000000;
       },
       "file ends early"},
      {"unknown datatype", [](UcdFile& f) { f.node.datatype = 0; }, "node datatype is 0"},
      {"mesh with other nnodes",
       [](UcdFile& f) {
         f.framed = true;
         f.with_mesh = true;
         qtest::ucd_add_node(f, 13, 5, 5, 5);
       },
       "nnodes is 13, the mesh has 12."},
      {"mesh with other node layout",
       [](UcdFile& f) {
         f.framed = true;
         f.with_mesh = true;
         f.desc_type = 2;
       },
       "desc_type is 2, the mesh file's is 1."},
      {"mesh with other nelements",
       [](UcdFile& f) {
         f.framed = true;
         f.with_mesh = true;
         f.nelements_field = 3;
       },
       "nelements is 3, the mesh has 2."},
  };
  for (const BadStep& k : cases) {
    SCOPED_TRACE(k.name);
    UcdCase c;
    c.param.end_step = 2;
    const UcdFile mesh = cubes_with_values();
    c.write(1, mesh);
    UcdFile step = mesh;
    step.with_mesh = false;
    k.change(step);
    c.write(2, step);
    ASSERT_EQ(c.read_geom_and_first_step(), 0) << c.logs.errors();
    EXPECT_EQ(read_ucdbin_data(c.st, c.param, c.path(2), 2), 255);
    const std::string errors = c.logs.errors();
    EXPECT_EQ(c.error_lines(), 1) << errors;
    // rfind with position 0 can match at the start alone, so this checks that the message begins
    // with the step and the path.
    EXPECT_EQ(errors.rfind(std::string(" step 2: ").append(c.path(2)).append(": "), 0), 0u) << errors;
    EXPECT_NE(errors.find(k.message), std::string::npos) << errors;
  }
}

TEST(UcdbinData, CutStepFilesFail) {
  for (const bool with_mesh : {false, true}) {
    UcdFile mesh = two_cubes();
    mesh.node = qtest::ucd_section_as(node_values(), 4, node_positions());
    mesh.elem = qtest::ucd_section_as(element_values(), 3, {101, 102});
    UcdFile step = mesh;
    step.with_mesh = with_mesh;
    step.framed = with_mesh;  // other framing: read with the mesh whatever the size
    std::vector<size_t> ends;
    const auto bytes = qtest::ucd_bytes(step, &ends);
    // The last end is the full length, at which nothing is cut off and the file would read without
    // error.
    ends.pop_back();
    for (const size_t cut : ends) {
      // Cuts at a recorded end and one byte before it, so a file that lacks whole parts and one
      // broken inside a part are both tried.
      for (const size_t at : {cut, cut - 1}) {
        SCOPED_TRACE(testing::Message() << "mesh " << with_mesh << " cut at " << at);
        UcdCase c;
        c.param.end_step = 2;
        c.write(1, mesh);
        qtest::write_bytes_prefix(c.path(2), bytes, at);
        ASSERT_EQ(c.read_geom_and_first_step(), 0) << c.logs.errors();
        EXPECT_EQ(read_ucdbin_data(c.st, c.param, c.path(2), 2), 255);
        EXPECT_EQ(c.error_lines(), 1) << c.logs.errors();
        EXPECT_NE(c.logs.errors().find(std::string("step 2: ").append(c.path(2)).append(": file ends early")),
                  std::string::npos)
            << c.logs.errors();
      }
    }
  }
}

TEST(UcdbinData, MissingStepFileAndMissingSetup) {
  UcdCase c;
  c.param.end_step = 2;
  c.write(1, two_cubes());
  ASSERT_EQ(c.read_geom_and_first_step(), 0);
  EXPECT_EQ(read_ucdbin_data(c.st, c.param, c.path(2), 2), 255);
  EXPECT_EQ(c.logs.errors(), " can not open " + c.path(2) + ".\n");

  UcdCase d;
  UcdFile f = two_cubes();
  f.node = node_values();
  d.write(1, f);
  // prepare_steps() is left out at first, so the step read that follows must be refused. The same
  // read succeeds at the end of the test, in spite of the two refusals before it.
  ASSERT_EQ(d.read_geom(), 0);
  EXPECT_EQ(read_ucdbin_data(d.st, d.param, d.path(1), 1), 255);  // step arrays not allocated
  EXPECT_EQ(d.error_lines(), 1);
  d.prepare_steps();
  EXPECT_EQ(read_ucdbin_data(d.st, d.param, d.path(2), 2), 255);  // past end_step
  EXPECT_EQ(d.error_lines(), 2);
  EXPECT_EQ(read_ucdbin_data(d.st, d.param, d.path(1), 1), 0);
}

}  // namespace
