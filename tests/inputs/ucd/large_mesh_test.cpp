// Meshes large enough for the readers and the node-to-element lists to split
// their work over the thread team, read with several team sizes and checked
// against what one plain pass over the written data gives.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <unordered_map>

#include "state/element_types.h"
#include "inputs/ucd/values.h"
#include "case.h"

namespace {

using qtest::UcdCase;
using qtest::UcdFile;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The 40000 nodes used by several tests split evenly over 2 threads but not over 3 or 7, so uneven
// shares occur too.
constexpr int kTeamSizes[] = {1, 2, 3, 7};
// Random meshes draw from this list alone, since a single refused type, such as 8, makes
// read_geom() return 255.
constexpr int8_t kAcceptedTypes[] = {2, 3, 4, 5, 6, 7, 9, 10, 11, 14};

// Runs the scope with `n` threads in the team.
class TeamSize {
 public:
  // The old size is read before the new one is set, and the destructor restores it even when a
  // failed ASSERT leaves the test early. Without that, later tests would run with this team size.
  explicit TeamSize(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~TeamSize() { omp_set_num_threads(saved_); }
  // A copy would restore the saved size once more at the end of its own scope, so copying is ruled
  // out.
  TeamSize(const TeamSize&) = delete;
  TeamSize& operator=(const TeamSize&) = delete;

 private:
  int saved_;
};

// Same bits, so that -0.0 and 0.0 differ and NaN equals NaN.
testing::AssertionResult same_bits(float a, float b) {
  if (std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << a << " (0x" << std::hex << std::bit_cast<uint32_t>(a) << ") vs " << b
                                     << " (0x" << std::bit_cast<uint32_t>(b) << ")";
}

// Coordinates with NaN, -0.0 and 0.0 at random places, more of them at the
// start, where the blocks of the box scan begin.
std::vector<float> awkward_coords(int64_t nnodes, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<float> coords(static_cast<size_t>(3 * nnodes));
  for (size_t i = 0; i < coords.size(); ++i) {
    const int p = pick(rng);
    const bool early = i < 3 * 64;
    // p runs from 0 to 99. Past the first 64 nodes, 0 and 1 give NaN, 2 to 4 give -0.0 and 5 to 7
    // give 0.0; within them, NaN takes everything below 30 and the rest are ordinary values.
    coords[i] = p < (early ? 30 : 2) ? kNaN : p < 5 ? -0.0f : p < 8 ? 0.0f : value(rng);
  }
  return coords;
}

// The box of one pass from node 0 with strict comparisons.
void box_of_one_pass(const std::vector<float>& coords, int64_t nnodes, float min[3], float max[3]) {
  // Starting from node 0 decides the awkward cases: a NaN there stays, because comparisons with
  // NaN are false, while a later NaN is skipped for the same reason. Of equal zeros the first
  // keeps its sign, as -0.0 < 0.0 is false.
  for (int a = 0; a < 3; ++a) min[a] = max[a] = coords[a];
  for (int64_t i = 1; i < nnodes; ++i) {
    for (int a = 0; a < 3; ++a) {
      if (coords[3 * i + a] < min[a]) min[a] = coords[3 * i + a];
      if (coords[3 * i + a] > max[a]) max[a] = coords[3 * i + a];
    }
  }
}

TEST(LargeMesh, BoundingBoxEqualsOneStrictPass) {
  std::mt19937 rng(7);
  // One and five nodes are fewer than the largest team has threads, and 100003 divides evenly by
  // none of the team sizes above 1.
  for (const int64_t nnodes : {int64_t{1}, int64_t{5}, int64_t{40000}, int64_t{100003}}) {
    for (int variant = 0; variant < 6; ++variant) {
      std::vector<float> coords = awkward_coords(nnodes, rng);
      if (variant == 1) coords[0] = kNaN;                                    // a first NaN stays
      // With 5000 leading NaN nodes the expected box is NaN on each axis, although later blocks
      // find ordinary limits; joining the blocks must not let those replace the first NaN. Meshes
      // of 1 and 5 nodes become NaN throughout.
      if (variant == 2) std::fill(coords.begin(), coords.begin() + 3 * std::min<int64_t>(nnodes, 5000), kNaN);
      // For more than one node, both limits of x must stay -0.0: the 0.0 in the last node is not
      // greater, so a block that ends with it may not pass on its sign.
      if (variant == 3) std::fill(coords.begin(), coords.end(), -0.0f), coords[3 * (nnodes - 1)] = 0.0f;
      if (variant == 4) std::fill(coords.begin(), coords.end(), 0.0f), coords[3 * (nnodes / 2) + 1] = -0.0f;
      float want_min[3], want_max[3];
      box_of_one_pass(coords, nnodes, want_min, want_max);
      for (const int team : kTeamSizes) {
        SCOPED_TRACE(testing::Message() << nnodes << " nodes, variant " << variant << ", team " << team);
        TeamSize threads(team);
        float min[3], max[3];
        ucd_bounding_box(coords, static_cast<int32_t>(nnodes), min, max);
        for (int a = 0; a < 3; ++a) {
          EXPECT_TRUE(same_bits(min[a], want_min[a])) << "min axis " << a;
          EXPECT_TRUE(same_bits(max[a], want_max[a])) << "max axis " << a;
        }
      }
    }
  }
}

// Nodes with ids 1..n (one out of order at `unordered` unless negative),
// elements of random accepted types on random nodes.
UcdFile random_mesh(int32_t nnodes, int32_t nelements, int64_t unordered, std::mt19937& rng) {
  UcdFile f;
  for (int32_t i = 0; i < nnodes; ++i) f.node_ids.push_back(i + 1);
  // The replacement id lies above all others, so ids stay unique but no longer equal positions:
  // with 40000 nodes and index 39001 it is 40005.
  if (unordered >= 0) f.node_ids[unordered] = nnodes + 5;
  f.coords = awkward_coords(nnodes, rng);
  std::uniform_int_distribution<int> type(0, std::size(kAcceptedTypes) - 1);
  std::uniform_int_distribution<int32_t> node(1, nnodes);
  for (int32_t e = 0; e < nelements; ++e) {
    const int8_t t = kAcceptedTypes[type(rng)];
    // Element ids run 1, 4, 7 and so on, so an id taken for an element's position shows up.
    f.elem_ids.push_back(3 * e + 1);
    f.materials.push_back(e % 11);
    f.types.push_back(t);
    // The random number is a position from 1, and its id is looked up, so connections name the
    // replaced id where that node is drawn.
    for (int32_t k = 0; k < kUcdNodeCount[t]; ++k) f.connections.push_back(f.node_ids[node(rng) - 1]);
  }
  return f;
}

TEST(LargeMesh, EveryLayoutAndTeamReadsTheWrittenMesh) {
  std::mt19937 rng(11);
  const UcdFile mesh = random_mesh(40000, 40000, 39001, rng);
  std::array<int32_t, 16> types{};
  for (const int8_t t : mesh.types) ++types[t];
  float want_min[3], want_max[3];
  box_of_one_pass(mesh.coords, 40000, want_min, want_max);

  struct Layout {
    bool framed;
    int32_t desc_type;
    int32_t blocksize;
  };
  for (const Layout l : {Layout{false, 1, 1024000}, Layout{true, 1, 1024000}, Layout{false, 2, 1500},
                         Layout{true, 2, 1024000}, Layout{true, 1, 7}}) {
    UcdCase c;
    // Each layout changes its own copy; the arrays of mesh remain the reference for every
    // comparison below.
    UcdFile f = mesh;
    f.framed = l.framed;
    f.desc_type = l.desc_type;
    c.write(1, f);
    c.param.blocksize = l.blocksize;
    for (const int team : kTeamSizes) {
      SCOPED_TRACE(testing::Message() << "framed " << l.framed << " desc_type " << l.desc_type << " blocksize "
                                      << l.blocksize << " team " << team);
      TeamSize threads(team);
      // The same file is read once per team size into one state, so it is cleared first. The type
      // counts and the search flag are zeroed explicitly, because both are compared after each
      // reading.
      state_reset(c.st);
      c.st.run.m_types.fill(0);
      c.st.run.m_nodesearch = 0;
      ASSERT_EQ(c.read_geom(), 0) << c.logs.errors();
      EXPECT_EQ(c.st.mesh.m_ids, mesh.node_ids);
      // This has to stop the test on a mismatch, because memcmp below reads the reference's byte
      // count from both arrays. Bytes are compared since the coordinates contain NaN, which ==
      // would report as different.
      ASSERT_EQ(c.st.mesh.m_coords.size(), mesh.coords.size());
      EXPECT_EQ(std::memcmp(c.st.mesh.m_coords.data(), mesh.coords.data(), 4 * mesh.coords.size()), 0);
      EXPECT_EQ(c.st.mesh.m_elementids, mesh.elem_ids);
      EXPECT_EQ(c.st.mesh.m_materials, mesh.materials);
      EXPECT_EQ(c.st.mesh.m_elemtypes, mesh.types);
      EXPECT_EQ(c.st.mesh.m_connections, mesh.connections);
      EXPECT_EQ(c.st.mesh.m_connectsize, static_cast<int32_t>(mesh.connections.size()));
      EXPECT_EQ(c.st.run.m_types, types);
      EXPECT_TRUE(c.st.mesh.m_mixed_types);
      // One id out of order is enough to set the flag; the connections then still hold ids, as
      // compared above.
      EXPECT_EQ(c.st.run.m_nodesearch, 1);
      for (int a = 0; a < 3; ++a) {
        EXPECT_TRUE(same_bits(c.st.mesh.m_min[a], want_min[a])) << a;
        EXPECT_TRUE(same_bits(c.st.mesh.m_max[a], want_max[a])) << a;
      }
    }
    // The log names the node by its index from 0, with the id 40000 + 5 that random_mesh() put
    // there.
    EXPECT_NE(c.logs.log().find("      mids[     39001]        : 40005\n"), std::string::npos);
  }
}

TEST(LargeMesh, RefusedTypeStopsTheCountAtItsElement) {
  std::mt19937 rng(5);
  UcdFile f = random_mesh(1000, 50000, -1, rng);
  std::fill(f.types.begin(), f.types.begin() + 45000, int8_t{7});
  f.types[45000] = 8;
  f.types[47000] = 1;  // a later refused type is not the one named
  // Just the 45000 elements ahead of the refused one may be counted, also when another thread has
  // already looked at elements behind it.
  std::array<int32_t, 16> counted{};
  counted[7] = 45000;
  for (const int team : kTeamSizes) {
    SCOPED_TRACE(team);
    TeamSize threads(team);
    UcdCase c;
    c.write(1, f);  // the connections no longer match the types: refused before they are read
    EXPECT_EQ(c.read_geom(), 255);
    EXPECT_EQ(c.logs.errors(), " " + c.path(1) + ": Unkown element type : 8\n");
    EXPECT_EQ(c.st.run.m_types, counted);
    // The flag is set even though type 7 is the only one counted.
    EXPECT_TRUE(c.st.mesh.m_mixed_types);
  }
}

// Element lists of one walk over the elements.
struct ElementLists {
  // The elements of node i, from 0, are the count[i] entries of list that start at offset[i]. The
  // entries are element numbers from 1.
  std::vector<int32_t> count, offset, list;
};

ElementLists lists_of_one_walk(const std::vector<int8_t>& types, const std::vector<int32_t>& conns, int32_t nnodes) {
  ElementLists l;
  l.count.assign(nnodes, 0);
  l.offset.assign(nnodes, 0);
  // Entries are used directly as positions from 1, so this works only for meshes whose ids are
  // 1..n. A node named twice by one element counts twice.
  for (const int32_t c : conns) ++l.count[c - 1];
  // Each offset is the sum of the counts before it: counts 2, 0, 3 give offsets 0, 2, 2, so an
  // unnamed node shares its offset with the next one.
  for (int32_t i = 1; i < nnodes; ++i) l.offset[i] = l.offset[i - 1] + l.count[i - 1];
  std::vector<int32_t> filled(nnodes, 0);
  l.list.assign(conns.size(), 0);
  size_t entry = 0;
  for (size_t e = 0; e < types.size(); ++e) {
    // entry runs on across elements, since an element's nodes start where those of the one before
    // end.
    for (int32_t k = 0; k < kUcdNodeCount[types[e]]; ++k, ++entry) {
      const int32_t node = conns[entry] - 1;
      // filled is the next free place within the node's list. Elements are walked in rising order,
      // so each list rises too, with an element repeated if it names the node twice.
      l.list[l.offset[node] + filled[node]++] = static_cast<int32_t>(e + 1);
    }
  }
  return l;
}

ConversionState state_of(const UcdFile& f) {
  ConversionState st;
  st.mesh.m_nnodes = static_cast<int32_t>(f.node_ids.size());
  st.mesh.m_ids = f.node_ids;
  st.mesh.m_nelements = static_cast<int32_t>(f.types.size());
  st.mesh.m_elemtypes = f.types;
  st.mesh.m_connectsize = static_cast<int32_t>(f.connections.size());
  // Ids are taken over as positions without any conversion, which holds only for meshes built with
  // ids 1..n.
  st.mesh.m_connections = f.connections;
  return st;
}

TEST(LargeMesh, ElementListsMatchOneWalk) {
  struct Shape {
    int32_t nnodes, nelements;  // few nodes: many element chunks; many nodes: node ranges
  };
  std::mt19937 rng(3);
  for (const Shape s : {Shape{50, 40000}, Shape{3000, 30000}, Shape{400000, 30000}}) {
    UcdFile f = random_mesh(s.nnodes, s.nelements, -1, rng);
    // Repeated nodes in one element and a run of nodes no element names.
    for (size_t i = 0; i + 1 < f.connections.size(); i += 97) f.connections[i + 1] = f.connections[i];
    for (int32_t& c : f.connections) {
      // With 50 nodes, entries 17 to 25 become 1: those nodes get empty lists and node 1 a very
      // long one.
      if (c > s.nnodes / 3 && c <= s.nnodes / 2) c = 1;
    }
    const ElementLists want = lists_of_one_walk(f.types, f.connections, s.nnodes);
    for (const int team : kTeamSizes) {
      SCOPED_TRACE(testing::Message() << s.nnodes << " nodes, " << s.nelements << " elements, team " << team);
      TeamSize threads(team);
      qtest::LogCapture logs;
      ConversionState st = state_of(f);
      st.step.m_elem_in_node_count.assign(s.nnodes, 0);  // as the driver leaves them
      st.step.m_elem_in_node_offset.assign(s.nnodes, 0);
      ASSERT_EQ(set_element_in_node(st), 0) << logs.errors();
      EXPECT_EQ(st.step.m_elem_in_node_count, want.count);
      EXPECT_EQ(st.step.m_elem_in_node_offset, want.offset);
      EXPECT_EQ(st.step.m_elem_in_node, want.list);
    }
  }
}

TEST(LargeMesh, ElementListsReportTheFirstFaultOfAWalk) {
  std::mt19937 rng(9);
  const UcdFile mesh = random_mesh(2000, 40000, -1, rng);
  const auto entries = static_cast<int64_t>(mesh.connections.size());
  const int64_t late = entries - 20;  // in the last element chunk
  int32_t element_of_late = 0;
  // Adds up node counts until the sum passes late, which leaves the index from 0 of the element
  // holding that entry. With counts 4, 3, 8 and late = 5 the sums are 4 and 7, so it stops at
  // element 1.
  for (int64_t end = 0; (end += kUcdNodeCount[mesh.types[element_of_late]]) <= late;) ++element_of_late;
  struct Case {
    const char* name;
    std::function<void(ConversionState&)> spoil;
    std::string message;
  };
  // Two cases hold a fault early and another at the end of the connections. Threads may meet them
  // in any order, but the message must name the one a single walk would meet first.
  const Case cases[] = {
      {"entry past the nodes", [&](ConversionState& st) { st.mesh.m_connections[late] = 2001; },
       " set_element_in_node: connection entry " + std::to_string(late) + " of element " +
           std::to_string(element_of_late) + " names node 2001, outside 1..2000.\n"},
      {"two bad entries", [&](ConversionState& st) { st.mesh.m_connections[late] = 0, st.mesh.m_connections[9] = -4; },
       " set_element_in_node: connection entry 9 of element "},
      {"connections cut short", [&](ConversionState& st) { st.mesh.m_connections.resize(late); },
       " set_element_in_node: element " + std::to_string(element_of_late) +
           " needs connection entries past the " + std::to_string(late) + " present.\n"},
      {"a bad entry before the cut", [&](ConversionState& st) { st.mesh.m_connections.resize(late), st.mesh.m_connections[50] = 0; },
       " set_element_in_node: connection entry 50 of element "},
  };
  for (const Case& k : cases) {
    for (const int team : kTeamSizes) {
      SCOPED_TRACE(testing::Message() << k.name << ", team " << team);
      TeamSize threads(team);
      qtest::LogCapture logs;
      // Both ways of preparing the averages must report the same faults. Default arguments do not
      // apply to calls through a function pointer, hence the explicit {} in the call.
      for (const auto prepare : {set_element_in_node, set_element_bands}) {
        qtest::LogCapture logs;
        // The state is built anew for each function, because spoil() changes the connections.
        ConversionState st = state_of(mesh);
        k.spoil(st);
        EXPECT_EQ(prepare(st, {}), 255);
        // rfind() with position 0 asks whether the log begins with the message; two cases leave
        // out the element number, which depends on the random types.
        EXPECT_EQ(logs.errors().rfind(k.message, 0), 0u) << logs.errors();
      }
    }
  }
}

// A mesh whose elements name nodes near a point that moves through the
// node numbers with the element number, as numbered meshes do; type 0
// gives every element a random accepted type.
UcdFile banded_mesh(int32_t nnodes, int32_t nelements, int8_t type, std::mt19937& rng) {
  // Zero elements gives just nodes and coordinates; the types and connections are appended below.
  UcdFile f = random_mesh(nnodes, 0, -1, rng);
  std::uniform_int_distribution<int> pick(0, std::size(kAcceptedTypes) - 1);
  std::uniform_int_distribution<int32_t> near(0, 3000);
  for (int32_t e = 0; e < nelements; ++e) {
    const int8_t t = type != 0 ? type : kAcceptedTypes[pick(rng)];
    f.types.push_back(t);
    // The product needs 64 bits: 70000 elements times 60000 nodes passes the int32_t range.
    // Element 35000 of that mesh gets base 30000 and names nodes from 30001 to 33001.
    const int64_t base = int64_t{e} * nnodes / nelements;
    for (int32_t k = 0; k < kUcdNodeCount[t]; ++k) {
      // Near the end of the mesh base + 3000 would pass the last node, so the entry is held at
      // nnodes.
      f.connections.push_back(static_cast<int32_t>(std::min<int64_t>(nnodes, 1 + base + near(rng))));
    }
  }
  return f;
}

// Node values of the element kinds from the lists of one walk.
std::vector<float> averaged_by_lists(const ConversionState& st, const UcdFile& f, const std::vector<float>& elem) {
  const ElementLists l = lists_of_one_walk(f.types, f.connections, st.mesh.m_nnodes);
  const int32_t nek = st.components.m_nelemkinds, kind0 = st.components.m_nnodekinds;
  // Starting from a copy keeps the node kinds, which come first in each node's row; only the
  // element kinds behind them are replaced.
  std::vector<float> values = st.step.m_values;
  for (int32_t i = 0; i < st.mesh.m_nnodes; ++i) {
    for (int32_t k = 0; k < nek; ++k) {
      // The sum is kept in float and taken in rising element order. Results are compared bit by
      // bit, so another order or a wider type could round differently.
      float sum = 0.0f;
      int32_t used = 0;
      for (int32_t q = 0; q < l.count[i]; ++q) {
        const float v = elem[(l.list[l.offset[i] + q] - 1) * nek + k];
        // A value equal to the null value is skipped only if the kind's flag is set. NaN differs
        // from every null value, so it is added and makes the mean NaN.
        if (st.components.m_nullflag[kind0 + k] == 0 || v != st.components.m_nulldata[kind0 + k]) sum += v, ++used;
      }
      // Null values count neither in the sum nor in the divisor: -9, 2 and 4 with null value -9
      // give 6 / 2 = 3. A node with no value left gets the null value itself.
      values[int64_t{i} * st.components.m_nkinds + kind0 + k] = used != 0 ? sum / used : st.components.m_nulldata[kind0 + k];
    }
  }
  return values;
}

TEST(LargeMesh, ElementBandsAverageAsTheLists) {
  struct Mesh {
    const char* name;
    UcdFile file;
    bool banded;  // else a large team would read too much: the lists are built
  };
  std::mt19937 rng(23);
  Mesh meshes[] = {{"tetrahedra", banded_mesh(60000, 70000, 4, rng), true},
                   {"hexahedra", banded_mesh(30000, 20000, 7, rng), true},
                   {"triangles", banded_mesh(30000, 40000, 2, rng), true},
                   {"mixed types", banded_mesh(40000, 30000, 0, rng), true},
                   {"random", random_mesh(40000, 30000, -1, rng), false}};
  // Repeated nodes in one element and a run of nodes no element names.
  for (Mesh& m : meshes) {
    for (size_t i = 0; i + 1 < m.file.connections.size(); i += 89) m.file.connections[i + 1] = m.file.connections[i];
    for (int32_t& c : m.file.connections) {
      // Nodes 2001 to 2600 lose all their elements to node 2601, so their averages must come out
      // as the null value.
      if (c > 2000 && c <= 2600) c = 2601;
    }
  }
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::uniform_int_distribution<int> odd(0, 49);
  // Two element kinds, the first with a null flag, null values and NaN among
  // its values; or one kind without a null flag, which takes every value.
  struct Kinds {
    int32_t elem_kinds;
    std::vector<int32_t> null_flags;
  };
  const Kinds kinds_cases[] = {{2, {0, 1, 0}}, {1, {0, 0}}};
  for (const Mesh& m : meshes) {
    for (const Kinds& kinds : kinds_cases) {
      const auto nelements = static_cast<int64_t>(m.file.types.size());
      std::vector<float> steps[2];
      for (std::vector<float>& elem : steps) {
        for (int64_t e = 0; e < kinds.elem_kinds * nelements; ++e) {
          const int p = odd(rng);
          // With two element kinds the even indices belong to the first kind, the one with the
          // null flag, so -9 lands there alone. With one kind and no flag, -9 is averaged like any
          // other value.
          elem.push_back(p == 0 ? kNaN : p < 4 && e % 2 == 0 ? -9.0f : value(rng));
        }
      }
      for (const int team : kTeamSizes) {
        SCOPED_TRACE(testing::Message() << m.name << ", " << kinds.elem_kinds << " element kinds, team " << team);
        TeamSize threads(team);
        qtest::LogCapture logs;
        ConversionState st = state_of(m.file);
        st.components.m_nnodekinds = 1, st.components.m_nelemkinds = kinds.elem_kinds, st.components.m_nkinds = 1 + kinds.elem_kinds;
        st.components.m_nullflag = kinds.null_flags;
        st.components.m_nulldata = std::vector<float>{0.0f, -9.0f, 5.0f};
        // With one element kind there are two kinds in all, so the third null value is cut off.
        st.components.m_nulldata.resize(static_cast<size_t>(st.components.m_nkinds));
        // The 7.0 in the node kind's slot has to survive the averaging, as the expected values are
        // copied from this array.
        st.step.m_values.assign(static_cast<size_t>(st.components.m_nkinds * st.mesh.m_nnodes), 7.0f);
        ASSERT_EQ(set_element_bands(st), 0) << logs.errors();
        // One thread walks a random mesh once either way; seven would each read all of it.
        if (m.banded || team == 7) {
          EXPECT_EQ(st.step.m_elem_bands.built(), m.banded);
        }
        // Exactly one of the two structures may exist: either the bands are built and the lists
        // are empty, or the other way round.
        EXPECT_NE(st.step.m_elem_bands.built(), !st.step.m_elem_in_node.empty());
        for (const std::vector<float>& elem : steps) {  // a second step reuses the walk's counts
          // The expected values must be computed before average_onto_nodes(), which writes its
          // results into the same array they start from.
          const std::vector<float> want = averaged_by_lists(st, m.file, elem);
          ASSERT_EQ(average_onto_nodes(st, elem.data()), st.mesh.m_nnodes);
          for (size_t v = 0; v < want.size(); ++v) ASSERT_TRUE(same_bits(st.step.m_values[v], want[v])) << "value " << v;
        }
      }
    }
  }
}

TEST(LargeMesh, ConnectSortGivesLowestPositions) {
  std::mt19937 rng(13);
  const int32_t nnodes = 60000;
  std::vector<int32_t> ids(nnodes);
  std::uniform_int_distribution<int32_t> id(-50000, 150000);  // dense range with repeated ids
  for (int32_t& v : ids) v = id(rng);
  std::unordered_map<int32_t, int32_t> first_of_id;
  std::vector<int32_t> lowest(nnodes);
  // try_emplace() keeps the position stored first, so repeated ids resolve to their lowest
  // position: ids 7, 3, 7 give 1, 2, 1.
  for (int32_t k = 0; k < nnodes; ++k) lowest[k] = first_of_id.try_emplace(ids[k], k + 1).first->second;
  std::uniform_int_distribution<int32_t> node(0, nnodes - 1);
  std::vector<int32_t> conns(200000), want(conns.size());
  for (size_t i = 0; i < conns.size(); ++i) {
    const int32_t k = node(rng);
    conns[i] = ids[k];
    want[i] = lowest[k];
  }
  for (const int team : kTeamSizes) {
    SCOPED_TRACE(team);
    TeamSize threads(team);
    qtest::LogCapture logs;
    ConversionState st;
    st.mesh.m_nnodes = nnodes;
    st.mesh.m_ids = ids;
    st.mesh.m_nelements = static_cast<int32_t>(conns.size() / 4);
    st.mesh.m_elemtypes.assign(conns.size() / 4, 4);
    st.mesh.m_connectsize = static_cast<int32_t>(conns.size());
    st.mesh.m_connections = conns;
    ASSERT_EQ(connect_sort(st), 0) << logs.errors();
    EXPECT_EQ(st.mesh.m_connections, want);

    // An id no node has, late in the entries: nothing changes.
    std::vector<int32_t> spoiled = conns;
    // Ids are drawn from -50000 to 150000, so both values miss the range by one. The earlier entry
    // must be named; with four nodes per element it belongs to element 199990 / 4 = 49997, counted
    // from 0.
    spoiled[199990] = 150001;
    spoiled[199999] = -50001;
    st.mesh.m_connections = spoiled;
    EXPECT_EQ(connect_sort(st), 255);
    EXPECT_EQ(logs.errors(),
              " connect_sort: connection entry 199990 of element 49997 names node id 150001, which no node has.\n");
    // The many valid entries ahead of the bad one must still hold ids, so no replacement may
    // remain after a failed call.
    EXPECT_EQ(st.mesh.m_connections, spoiled);
  }
}

TEST(LargeMesh, DenseStepValuesInEveryLayoutAndTeam) {
  std::mt19937 rng(17);
  const int32_t nnodes = 30000, nelements = 36000;
  UcdFile mesh = random_mesh(nnodes, nelements, -1, rng);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  mesh.node.components = {{"velocity", "m/s", 3}};
  for (int64_t i = 0; i < 3 * int64_t{nnodes}; ++i) mesh.node.values.push_back(value(rng));
  mesh.elem.components = {{"pressure", "Pa", 1}};
  for (int32_t e = 0; e < nelements; ++e) mesh.elem.values.push_back(value(rng));

  const ElementLists lists = lists_of_one_walk(mesh.types, mesh.connections, nnodes);
  float want_min[3], want_max[3];
  box_of_one_pass(mesh.coords, nnodes, want_min, want_max);
  // Each node has four values in a row, the three velocity components and then the averaged
  // pressure.
  std::vector<float> want;
  for (int32_t i = 0; i < nnodes; ++i) {
    for (int k = 0; k < 3; ++k) want.push_back(mesh.node.values[3 * i + k]);
    float sum = 0.0f;
    // The lists give elements in rising order and the sum is a float, so the exact comparison
    // below expects the reader to round in the same way.
    for (int32_t q = 0; q < lists.count[i]; ++q) sum += mesh.elem.values[lists.list[lists.offset[i] + q] - 1];
    want.push_back(lists.count[i] != 0 ? sum / lists.count[i] : 0.0f);  // the null data of an unnamed node
  }
  for (const bool framed : {false, true}) {
    for (const int32_t datatype : {1, 2}) {
      UcdFile f = mesh;
      f.framed = framed;
      f.node.datatype = f.elem.datatype = datatype;
      for (const int team : kTeamSizes) {
        SCOPED_TRACE(testing::Message() << "framed " << framed << " datatype " << datatype << " team " << team);
        TeamSize threads(team);
        UcdCase c;
        c.write(1, f);
        ASSERT_EQ(c.read_geom_and_first_step(), 0) << c.logs.errors();
        ASSERT_EQ(c.st.step.m_values.size(), want.size());
        // Plain equality is enough here because the values come from -1 to 1 without NaN; the box
        // needs the bit comparison, as its coordinates may hold NaN.
        for (size_t v = 0; v < want.size(); ++v) ASSERT_EQ(c.st.step.m_values[v], want[v]) << "value " << v;
        for (int a = 0; a < 3; ++a) {
          EXPECT_TRUE(same_bits(c.st.mesh.m_min[a], want_min[a])) << a;
          EXPECT_TRUE(same_bits(c.st.mesh.m_max[a], want_max[a])) << a;
        }
      }
    }
  }
}

}  // namespace

namespace {

TEST(LargeMesh, StepReadRefusesElementListsThatDoNotMatchTheMesh) {
  std::mt19937 rng(19);
  const int32_t nnodes = 30000, nelements = 30000;
  UcdFile f = random_mesh(nnodes, nelements, -1, rng);
  f.node.components = {{"t", "", 1}};
  f.node.values.assign(nnodes, 1.0f);
  f.elem.components = {{"p", "", 1}};
  f.elem.values.assign(nelements, 2.0f);
  struct Case {
    const char* name;
    std::function<void(ConversionState&)> spoil;
    // Index from 0 of the node the message must name. A negative value -n stands for the first
    // node from n on that has elements, known only once the lists exist.
    int32_t named;
  };
  // Skips nodes with empty lists, whose offset may point at another node's entry. There is no
  // upper bound, so some node from the given one on must have elements.
  const auto used_node = [](const ConversionState& st, int32_t from) {
    while (st.step.m_elem_in_node_count[from] == 0) ++from;
    return from;
  };
  const Case cases[] = {
      {"element 0", [&](ConversionState& st) {
         // The higher node is spoiled first, but the lower one must be named whichever thread
         // meets its fault first. The two values, 0 and nelements + 1, lie just outside the valid
         // numbers 1..nelements on either side.
         st.step.m_elem_in_node[st.step.m_elem_in_node_offset[used_node(st, 29000)]] = 0;
         st.step.m_elem_in_node[st.step.m_elem_in_node_offset[used_node(st, 20000)]] = nelements + 1;
       }, -20000},
      {"list past the end", [&](ConversionState& st) { st.step.m_elem_in_node_offset[25000] = 1 << 30; }, 25000},
      {"negative count", [&](ConversionState& st) { st.step.m_elem_in_node_count[nnodes - 1] = -1; }, nnodes - 1},
  };
  for (const Case& k : cases) {
    for (const int team : kTeamSizes) {
      SCOPED_TRACE(testing::Message() << k.name << ", team " << team);
      TeamSize threads(team);
      UcdCase c;
      c.write(1, f);
      ASSERT_EQ(c.read_geom(), 0) << c.logs.errors();
      // The element lists have to exist before spoil() can change them, and reading the step must
      // then refuse them.
      c.prepare_steps();
      k.spoil(c.st);
      // Searching after the spoiling still finds the same node, because the case with a negative
      // number changes list entries but no counts.
      const int32_t named = k.named >= 0 ? k.named : used_node(c.st, -k.named);
      EXPECT_EQ(read_ucdbin_data(c.st, c.param, c.path(1), 1), 255);
      EXPECT_EQ(c.logs.errors(), " step 1: " + c.path(1) + ": the element list of node " + std::to_string(named) +
                                     " does not match the mesh.\n");
    }
  }
}

}  // namespace
