#pragma once
// What the conversion driver needs from each input form. A new form adds its
// folder and one row in the table of inputs/family.cpp; the driver itself
// does not branch on the form.
#include <string>
#include <vector>

#include "state/conversion_state.h"
#include "config/filter_param.h"

struct InputFamily;

// A file that a step reads, and where the input names it ("(variable 1 of
// step 1 named on line 9 of run.fld)"; empty when the parameters name it).
struct StepFile {
  std::string path;
  std::string named_by;
};

// One pass per element type (multi_element_type 1). The driver calls
// prepare once; when it leaves m_multi_element set, the driver runs one pass
// for every type t with elements in m_types, ascending, with out_prefix
// "%02d-<out_prefix of the run>", reading through the family that select
// returns, and prints " m_types[%d]:%d\n" for every type without elements.
struct TypePasses {
  // Decides whether the run goes type by type (st.run.m_multi_element, copied
  // from the parameters before the call) and when it does, fills m_types
  // with the elements of every type and makes what the passes read. Leaves
  // the state released and reset, m_types kept. 0, or 255 after its message.
  int (*prepare)(ConversionState& st, FilterParam& param, const InputFamily& input);
  // Points the input at the elements of `type` for its pass; returns the
  // family that reads them. `base_prefix` is the run's out_prefix.
  const InputFamily& (*select)(FilterParam& param, int type, const std::string& base_prefix,
                               const InputFamily& input);
  // After the values of `step` of the pass of `type` are written (nullptr: nothing).
  void (*step_done)(const FilterParam& param, int type, int step, const std::string& base_prefix);
  // Once at the end of the run, complete or failed (nullptr: nothing).
  void (*finish)(const ConversionState& st, const FilterParam& param, const std::string& base_prefix);
};

struct InputFamily {
  const char* name;
  // Reads the mesh of the pass into the state, with the log lines around
  // the reading; 0 or 255 after its message.
  int (*read_geometry)(ConversionState& st, FilterParam& param);
  const char* geometry_error;  // the caller's line when read_geometry fails
  // Reads the values of one step into m_values and the step's ranges.
  int (*read_step)(ConversionState& st, FilterParam& param, int step);
  const char* step_error;
  // The file the geometry of the pass comes from, for messages about it.
  std::string (*geometry_source)(const FilterParam& param);
  // Structured grids are distributed by cells and keep their own boxes.
  bool structured;
  // How a mesh of several element types is converted one type per pass;
  // nullptr: the family converts its mesh in one pass whatever
  // multi_element_type says.
  const TypePasses* type_passes = nullptr;
  // Structured families: read_geometry leaves the grid description in the
  // parameter record (ndim, dim1..dim3, veclen, the kind word `field`, for
  // uniform grids min_ext / max_ext; see structured/grid.h); the driver
  // derives the implicit mesh, allocates m_coords (zeroed) and generates
  // uniform grids itself. read_coordinates gives every node of a rectilinear
  // or irregular grid its x, y, z in m_coords (0 or 255 after its message);
  // the driver takes the bounding box. read_step fills m_values (m_nkinds
  // per node) and the step's ranges (set_step_ranges does it from m_values).
  // A grid holds one element type: structured families set
  // single_element_type.
  int (*read_coordinates)(ConversionState& st, FilterParam& param) = nullptr;
  // The family converts grid blocks one after another (m_block_no of
  // m_nblocks, one conversion each) into one set of outputs, joined by the
  // JoinedBlocks the passes are given (output/layouts/joined_blocks.h).
  bool multi_block = false;
  // The input holds one element type whatever the parameters say, so
  // multi_element_type does not apply to it (the log says it is ignored).
  bool single_element_type = false;
  // read_step neither reads nor moves the nodes: the driver gives m_ids back
  // once the connections are numbered and m_coords once the geometry is
  // written, before the steps' values are made.
  bool steps_leave_nodes = false;
  // Adds to `files` the files that `step` reads (the geometry source among
  // them or not); nullptr: the steps read no files of their own. Asked for
  // every step before anything is written: by families with type_passes
  // before the geometry is read, so they answer from the parameters alone;
  // by the others after read_geometry. 0, or 255 after its message when the
  // input names no file for the step.
  int (*step_files)(const FilterParam& param, int step, std::vector<StepFile>& files) = nullptr;
};

// Every file the steps start_step .. end_step read is there and a regular
// file; false after a line naming the first that is not (and its step) and
// the family's step error line. The geometry source is its reader's to name:
// it is passed over, and while it is missing nothing is checked. Stops at the
// first missing file, whatever the range.
bool step_files_present(const InputFamily& family, const FilterParam& param);

// Every node of the mesh in the state has finite coordinates (m_nnodes
// nodes of m_coords): false after a line naming the geometry source and the
// first node that has not. Its box and the octree would mean nothing.
bool coordinates_finite(const InputFamily& family, const ConversionState& st, const FilterParam& param);

// The family that reads the input named by `param`, or nullptr when that
// input form is not supported; `why` then names the form.
const InputFamily* select_input_family(const FilterParam& param, const char** why);
