#pragma once
// The fixed files and the seeds of the targets of every input form, written
// with the test fixtures' writers. A form's fixtures and its seeds agree on
// the names: a seed names (or sits beside) the fixed files it needs.
#include <string>
#include <vector>

#include "harness.h"

namespace qfuzz {

void parameter_seeds(const Seeds& seeds);

// UCD: the mesh file of the step target, and the seeds of the mesh, step,
// text, AVS binary and control file targets.
void ucd_step_fixtures(const std::string& in_dir);
void ucd_binary_seeds(const Seeds& seeds);
void ucd_step_seeds(const Seeds& seeds);
void ucd_text_seeds(const Seeds& seeds);
void ucd_avs_seeds(const Seeds& seeds);
void ucd_inp_seeds(const Seeds& seeds);

void stl_ascii_seeds(const Seeds& seeds);
void stl_binary_seeds(const Seeds& seeds);

// Field input: the data files that the seeds of field files name, and the
// field files that read the fuzzed data files.
void field_file_fixtures(const std::string& in_dir);
void field_file_seeds(const Seeds& seeds);
void field_data_fixtures(const std::string& in_dir);
void field_binary_seeds(const Seeds& seeds);
void field_text_seeds(const Seeds& seeds);

// PLOT3D: a grid (and its step files) of every layout, which the seeds of
// configurations name and the step targets read.
void plot3d_fixtures(const std::string& in_dir);
// One run per layout of the configurations of `kind` ("grid", "solution",
// "function"), which read the fuzzed file in that layout.
std::vector<std::vector<std::string>> plot3d_runs(const std::string& kind);
void plot3d_config_seeds(const Seeds& seeds);
void plot3d_grid_seeds(const Seeds& seeds);
void plot3d_solution_seeds(const Seeds& seeds);
void plot3d_function_seeds(const Seeds& seeds);

void vtk_ascii_seeds(const Seeds& seeds);
void vtk_binary_seeds(const Seeds& seeds);
void vtk_xml_seeds(const Seeds& seeds);

}  // namespace qfuzz
