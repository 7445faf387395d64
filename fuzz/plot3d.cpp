// PLOT3D seeds: two blocks (3 x 2 x 2 and 2 x 2 x 2 nodes) in four layouts
// (text; binary little-endian doubles with markers and block count, with
// and without blanking; the classic big-endian singles without either),
// with two steps of solution and function files.
#include <vector>

#include "forms.h"
#include "support/plot3d_fixture.h"
#include "support/test_support.h"

namespace qfuzz {

namespace {

// The name becomes part of file names, such as grid-text.xyz and grid-text.cfg, so the fixtures,
// the runs and the seeds agree only while they all take it from here.
struct NamedLayout {
  const char* name;
  p3test::Layout layout;
  bool iblanks = false;
};

// The order counts: plot3d_config_seeds takes entry 1 as the binary layout. Empty braces leave a
// layout at its defaults.
const NamedLayout kLayouts[] = {
    {"text", {.text = true}},
    {"binary", {}},
    {"iblanks", {}, true},
    {"classic", {.big_endian = true, .markers = false, .doubles = false, .block_count = false}},
};

const std::vector<p3test::Block> kBlocks = {{3, 2, 2}, {2, 2, 2}};
// The config seeds spell this number out in their function_num_vars line, so the two have to
// change together.
constexpr int kFunctionVars = 2;

// Step 1 of prefix "q" and suffix "q" gives q000001.q, a name the target table repeats by hand.
// The buffer holds up to seven digits and the terminator.
std::string step_file(const std::string& prefix, int step, const std::string& suffix) {
  char number[8];
  std::snprintf(number, sizeof number, "%06d", step);
  return prefix + number + "." + suffix;
}

// Hands on the same blanking flag that grid_file gets, so that the config describes the grid as it
// was written.
std::string grid_lines(const NamedLayout& l, const std::string& prefix) {
  return p3test::config_lines("coordinate", l.layout, prefix, "xyz", l.iblanks);
}

}  // namespace

// Writes eight files for each layout: a grid, two solution steps, two function steps and three
// configs.
void plot3d_fixtures(const std::string& in_dir) {
  for (const NamedLayout& l : kLayouts) {
    const std::string n = l.name;
    qtest::write_text(in_dir + "/grid-" + n + ".xyz", p3test::grid_file(l.layout, kBlocks, l.iblanks));
    for (int step = 1; step <= 2; ++step) {
      qtest::write_text(in_dir + "/" + step_file("sol-" + n, step, "q"), p3test::solution_file(l.layout, kBlocks, step));
      qtest::write_text(in_dir + "/" + step_file("fun-" + n, step, "f"),
                        p3test::function_file(l.layout, kBlocks, step, kFunctionVars));
    }
    // The runs of the grid, solution and function targets read g.xyz,
    // q<step>.q and f<step>.f in this layout.
    qtest::write_text(in_dir + "/grid-" + n + ".cfg", grid_lines(l, "g"));
    // The grid named here is the fixed one, so a run gets past the grid before it reaches the
    // fuzzed q files; the function config does the same with the f files.
    qtest::write_text(in_dir + "/solution-" + n + ".cfg",
                      grid_lines(l, "grid-" + n) + p3test::config_lines("solution", l.layout, "q", "q"));
    qtest::write_text(in_dir + "/function-" + n + ".cfg",
                      grid_lines(l, "grid-" + n) + p3test::config_lines("function", l.layout, "f", "f"));
  }
}

// Gives one run per layout, so the same fuzzed bytes are read in four ways. Kind "solution" with
// layout "text" names solution-text.cfg, which plot3d_fixtures has to have written.
std::vector<std::vector<std::string>> plot3d_runs(const std::string& kind) {
  std::vector<std::vector<std::string>> runs;
  for (const NamedLayout& l : kLayouts) {
    runs.push_back({"plot3d_config_file=" + kind + "-" + l.name + ".cfg", "start_step=1", "end_step=2"});
  }
  return runs;
}

// Each seed names the grid-, sol- and fun- files that plot3d_fixtures writes.
void plot3d_config_seeds(const Seeds& seeds) {
  for (const NamedLayout& l : kLayouts) {
    const std::string n = l.name;
    seeds.add(n, "# " + n + " files\n" + grid_lines(l, "grid-" + n) + p3test::config_lines("solution", l.layout, "sol-" + n, "q") +
                     p3test::config_lines("function", l.layout, "fun-" + n, "f") + "function_num_vars=2\n" +
                     "coordinate_field_type=irregular\n");
  }
  // Entry 1 of the table is "binary", which is why the prefix can be written out here.
  seeds.add("grid-only", grid_lines(kLayouts[1], "grid-binary"));
}

void plot3d_grid_seeds(const Seeds& seeds) {
  for (const NamedLayout& l : kLayouts) seeds.add(l.name, p3test::grid_file(l.layout, kBlocks, l.iblanks));
  seeds.sample("plot3d/multi-bin.xyz");
}

// One step is enough, because the target writes the same bytes under the names of both steps.
void plot3d_solution_seeds(const Seeds& seeds) {
  for (const NamedLayout& l : kLayouts) seeds.add(l.name, p3test::solution_file(l.layout, kBlocks, 1));
}

void plot3d_function_seeds(const Seeds& seeds) {
  for (const NamedLayout& l : kLayouts) seeds.add(l.name, p3test::function_file(l.layout, kBlocks, 1, kFunctionVars));
}

}  // namespace qfuzz
