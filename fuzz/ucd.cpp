// UCD seeds: meshes with a scalar and a vector node component and a scalar
// element component, in every layout the readers take.
#include <numeric>

#include "forms.h"
#include "support/test_support.h"
#include "support/ucd_fixture.h"
#include "support/ucd_text_fixture.h"

namespace qfuzz {

namespace {

// The components of every seed and the values of `step`.
qtest::UcdFile with_values(qtest::UcdFile f, int step) {
  // Number, time and values all follow from the step, so two steps of one mesh differ in their
  // data but not in their nodes or elements.
  f.step_no = step;
  f.step_time = 0.5f * step;
  // One value of temp and three of vel make the four floats inserted per node below; a change to
  // the components has to change that list too.
  f.node.components = {{"temp", "K"}, {"vel", "m/s", 3, 1, -1.0f}};
  f.elem.components = {{"press", "Pa"}};
  // Values already in the mesh are dropped first, or the new ones would be added behind them and
  // the count would no longer match the ids.
  f.node.values.clear();
  f.elem.values.clear();
  for (size_t n = 0; n < f.node_ids.size(); ++n) {
    // For step 2 the node at index 3 gets 32, 3, -3 and 2.
    f.node.values.insert(f.node.values.end(), {10.0f * n + step, float(n), -float(n), float(step)});
  }
  // For step 2 the element at index 1 gets 102.
  for (size_t e = 0; e < f.elem_ids.size(); ++e) f.elem.values.push_back(100.0f * e + step);
  return f;
}

std::vector<int32_t> one_to(size_t n) {
  std::vector<int32_t> v(n);
  std::iota(v.begin(), v.end(), 1);
  return v;
}

// The sparse layouts list nodes by position and elements by id.
qtest::UcdFile with_datatype(qtest::UcdFile f, int32_t datatype) {
  // Converts the sections as they stand, so the values have to be filled in before; hexa does
  // that.
  f.node = qtest::ucd_section_as(f.node, datatype, one_to(f.node_ids.size()));
  f.elem = qtest::ucd_section_as(f.elem, datatype, f.elem_ids);
  return f;
}

qtest::UcdFile hexa(int step) { return with_values(qtest::ucd_hexa_mesh(2, 1, 1), step); }
qtest::UcdFile mixed(int step) { return with_values(qtest::ucd_tetra_hexa_mesh(2), step); }

// Node ids other than 1..n: the run renumbers them.
qtest::UcdFile renumbered(qtest::UcdFile f) {
  // Ids and connections move by the same 100, so each element keeps its nodes: node 1 becomes 101
  // in both lists.
  for (int32_t& id : f.node_ids) id += 100;
  for (int32_t& n : f.connections) n += 100;
  return f;
}

}  // namespace

// Makes seven seeds without record framing and the same seven with it, the latter under names that
// start with framed-.
void ucd_binary_seeds(const Seeds& seeds) {
  for (const bool framed : {false, true}) {
    const std::string frame = framed ? "framed-" : "";
    for (int32_t datatype = 1; datatype <= 4; ++datatype) {
      qtest::UcdFile f = with_datatype(hexa(1), datatype);
      f.framed = framed;
      seeds.add(frame + "hexa-datatype" + std::to_string(datatype), qtest::ucd_bytes(f));
    }
    qtest::UcdFile m = mixed(1);
    m.framed = framed;
    seeds.add(frame + "tetra-hexa", qtest::ucd_bytes(m));
    // The mesh is reused, so this seed differs from the one before only in its description type.
    m.desc_type = 2;
    seeds.add(frame + "tetra-hexa-desctype2", qtest::ucd_bytes(m));
    qtest::UcdFile r = renumbered(hexa(1));
    r.framed = framed;
    seeds.add(frame + "hexa-renumbered", qtest::ucd_bytes(r));
  }
}

// The mesh file of step 1; the step target's fuzzed file is step 2's.
void ucd_step_fixtures(const std::string& in_dir) { qtest::write_ucd(in_dir + "/m_00001.ucd", hexa(1)); }

// The fixed file of step 1 brings the mesh, so these seeds of step 2 can hold values alone or a
// mesh that has changed.
void ucd_step_seeds(const Seeds& seeds) {
  for (int32_t datatype = 1; datatype <= 4; ++datatype) {
    qtest::UcdFile f = with_datatype(hexa(2), datatype);
    // Leaves the mesh out, so a reader has to keep the one from step 1.
    f.with_mesh = false;
    seeds.add("values-datatype" + std::to_string(datatype), qtest::ucd_bytes(f));
  }
  qtest::UcdFile moved = hexa(2);
  // Only the coordinates are scaled; ids and connections stay those of step 1.
  for (float& c : moved.coords) c *= 1.5f;
  seeds.add("moved-mesh", qtest::ucd_bytes(moved));
  moved.framed = true;
  seeds.add("framed-moved-mesh", qtest::ucd_bytes(moved));
}

void ucd_text_seeds(const Seeds& seeds) {
  seeds.add("hexa", qtest::ucd_single_step_text(hexa(1)));
  seeds.add("tetra-hexa", qtest::ucd_single_step_text(mixed(1)));
  seeds.add("hexa-renumbered", qtest::ucd_single_step_text(renumbered(hexa(1))));
  seeds.sample("ucd/cellsnd.ascii.inp");
}

void ucd_avs_seeds(const Seeds& seeds) {
  // The same two meshes go out in both byte orders, so the seeds of a pair differ in nothing else.
  for (const bool big_endian : {false, true}) {
    const std::string order = big_endian ? "big-" : "little-";
    seeds.add(order + "hexa", qtest::avs_binary_bytes(hexa(1), big_endian));
    seeds.add(order + "tetra-hexa", qtest::avs_binary_bytes(mixed(1), big_endian));
  }
  seeds.sample("ucd/cellsnd.bin.inp");
}

void ucd_inp_seeds(const Seeds& seeds) {
  // Both steps share one mesh and differ in step number, time and values.
  const std::vector<qtest::UcdFile> steps = {mixed(1), mixed(2)};
  seeds.add("data", qtest::ucd_control_file("data", steps, {true, false}));
  seeds.add("data-geom", qtest::ucd_control_file("data_geom", steps, {true, true}));
  seeds.add("geom", qtest::ucd_control_file("geom", {hexa(1), hexa(2)}, {true, true}));
}

}  // namespace qfuzz
