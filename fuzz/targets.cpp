// The fuzz targets: one for every reader of an input form, each a run of
// the program on the fuzzed file with the fixed files it reads beside it.
#include "forms.h"
#include "harness.h"

namespace qfuzz {

namespace {

// Steps 1 and 2 of UCD files read the same fuzzed file, so that the second
// reads a file that repeats the mesh; mixed meshes are split by type.
const std::vector<std::string> kUcdFiles = {"m_00001.ucd", "m_00002.ucd"};
// Prefix, step number and suffix have to make up the names in kUcdFiles: m_, 00001 and .ucd for
// step 1. A change to the prefix or suffix here needs the same change there, or the run would not
// find the fuzzed bytes. The control file target has its own run, as it names all.inp instead.
const std::vector<std::vector<std::string>> kUcdRun = {
    {"in_prefix=m_", "in_suffix=.ucd", "start_step=1", "end_step=2", "multi_element_type=1"}};

}  // namespace

// The table is built on the first call, not during start-up. It copies kUcdFiles and kUcdRun and,
// through plot3d_runs, reads the layout table of another source file, and C++ sets no order
// between the start-up of different source files. A first call from main or later finds them all
// ready; one from the initializer of another global might not.
const std::vector<Target>& targets() {
  // In each row the names in inputs have to be the ones its runs or fixed config files lead to.
  // The plot3d_solution row lists q000001.q and q000002.q because its configs use the prefix q and
  // its runs cover steps 1 and 2. In the run with format=%.0d, printf rules print nothing for step
  // 0, so prefix and suffix join to data.bin. Rows with several runs read the same bytes once per
  // run.
  static const std::vector<Target> kTargets = {
      {.name = "parameter_file", .parameter_file = true, .inputs = {"run.param"}, .seeds = parameter_seeds},
      {.name = "ucd_binary", .inputs = kUcdFiles, .runs = kUcdRun, .seeds = ucd_binary_seeds},
      {.name = "ucd_step",
       .inputs = {"m_00002.ucd"},
       .runs = {{"in_prefix=m_", "in_suffix=.ucd", "start_step=1", "end_step=2"}},
       .fixtures = ucd_step_fixtures,
       .seeds = ucd_step_seeds},
      {.name = "ucd_text", .inputs = kUcdFiles, .runs = kUcdRun, .seeds = ucd_text_seeds},
      {.name = "ucd_avs_binary", .inputs = kUcdFiles, .runs = kUcdRun, .seeds = ucd_avs_seeds},
      {.name = "ucd_control_file",
       .inputs = {"all.inp"},
       .runs = {{"ucd_inp=all.inp", "start_step=1", "end_step=2", "multi_element_type=1"}},
       .seeds = ucd_inp_seeds},
      {.name = "stl_ascii", .inputs = {"s.stl"}, .runs = {{"stl_ascii_file=s.stl"}}, .seeds = stl_ascii_seeds},
      {.name = "stl_binary", .inputs = {"s.stl"}, .runs = {{"stl_bin_file=s.stl"}}, .seeds = stl_binary_seeds},
      {.name = "field_file",
       .inputs = {"run.fld"},
       .runs = {{"field_file=run.fld", "start_step=1", "end_step=2"}},
       .fixtures = field_file_fixtures,
       .seeds = field_file_seeds},
      {.name = "field_binary_data",
       .inputs = {"data.bin"},
       .runs = {{"field_file=irregular.fld", "start_step=1", "end_step=2"},
                {"field_file=geometry.fld", "geom_file=data.bin", "start_step=1", "end_step=2"},
                {"field_file=variable.fld", "in_prefix=data", "format=%.0d", "in_suffix=.bin"},
                {"field_file=doubles.fld", "start_step=1", "end_step=2"}},
       .fixtures = field_data_fixtures,
       .seeds = field_binary_seeds},
      {.name = "field_text_data",
       .inputs = {"data.txt"},
       .runs = {{"field_file=rectilinear.fld", "start_step=1", "end_step=2"},
                {"field_file=kept-open.fld", "start_step=1", "end_step=2"}},
       .fixtures = field_data_fixtures,
       .seeds = field_text_seeds},
      {.name = "plot3d_config",
       .inputs = {"run.cfg"},
       .runs = {{"plot3d_config_file=run.cfg", "start_step=1", "end_step=2"}},
       .fixtures = plot3d_fixtures,
       .seeds = plot3d_config_seeds},
      {.name = "plot3d_grid",
       .inputs = {"g.xyz"},
       .runs = plot3d_runs("grid"),
       .fixtures = plot3d_fixtures,
       .seeds = plot3d_grid_seeds},
      {.name = "plot3d_solution",
       .inputs = {"q000001.q", "q000002.q"},
       .runs = plot3d_runs("solution"),
       .fixtures = plot3d_fixtures,
       .seeds = plot3d_solution_seeds},
      {.name = "plot3d_function",
       .inputs = {"f000001.f", "f000002.f"},
       .runs = plot3d_runs("function"),
       .fixtures = plot3d_fixtures,
       .seeds = plot3d_function_seeds},
      {.name = "vtk_legacy_ascii", .inputs = {"d.vtk"}, .runs = {{"vtk_file=d.vtk"}}, .seeds = vtk_ascii_seeds},
      {.name = "vtk_legacy_binary", .inputs = {"d.vtk"}, .runs = {{"vtk_file=d.vtk"}}, .seeds = vtk_binary_seeds},
      {.name = "vtk_xml", .inputs = {"d.vtu"}, .runs = {{"vtk_file=d.vtu"}}, .seeds = vtk_xml_seeds},
  };
  // The vector is constant and lives until the program ends, so references and pointers to its
  // rows stay valid.
  return kTargets;
}

}  // namespace qfuzz
