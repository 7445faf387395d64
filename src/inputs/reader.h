#pragma once
// What the conversion driver needs from the reader of an input form. A
// reader is an object made for one run by its row of the table
// (inputs/family.h): what it keeps between the geometry and the steps (open
// files, a data set, grid blocks) are its members. Every reader states in
// one comment what it leaves in the state.
#include <cstdint>
#include <string>
#include <vector>

#include "state/conversion_state.h"
#include "config/filter_param.h"

// What the driver knows of a form before it reads anything: its name, the
// caller's lines of its failures, and how its meshes are converted.
struct InputFamily {
  const char* name;
  const char* geometry_error;  // the caller's line when read_geometry fails
  const char* step_error;      // and when read_step fails
  // Structured grids are distributed by cells and keep their own boxes.
  bool structured = false;
  // The input holds one element type whatever the parameters say, so
  // multi_element_type does not apply to it (the log says it is ignored).
  bool single_element_type = false;
  // read_step neither reads nor moves the nodes: the driver gives m_ids back
  // once the connections are numbered and m_coords once the geometry is
  // written, before the steps' values are made.
  bool steps_leave_nodes = false;
  // The reader converts grid blocks one after another (m_block_no of
  // m_nblocks, one conversion each) into one set of outputs: the driver
  // writes through the multi-block writers of output/multi_block.h.
  bool multi_block = false;
  // The steps read files of their own, which step_files names.
  bool step_files = false;
};

// A file that a step reads, and where the input names it ("(variable 1 of
// step 1 named on line 9 of run.fld)"; empty when the parameters name it).
struct StepFile {
  std::string path;
  std::string named_by;
};

class InputReader;

// "%02d-" and `base`: the output prefix of the pass of element type `type`.
std::string type_pass_prefix(int type, const std::string& base);

// One pass per element type (multi_element_type 1). The driver calls
// prepare once; when it leaves m_multi_element set, the driver runs one pass
// for every type t with elements in m_types, ascending, with out_prefix
// "%02d-<out_prefix of the run>", reading through the reader that select
// returns, and prints " m_types[%d]:%d\n" for every type without elements.
class TypePasses {
 public:
  virtual ~TypePasses() = default;
  // Decides whether the run goes type by type (st.run.m_multi_element, copied
  // from the parameters before the call) and when it does, fills m_types
  // with the elements of every type and makes what the passes read. Leaves
  // the state released and reset, m_types kept. 0, or 255 after its message.
  virtual int prepare(ConversionState& st, const FilterParam& param) = 0;
  // In a run shared among ranks, before prepare: the steps whose files this
  // rank's prepare makes, as offsets from start_step ([first, first +
  // count)); the other ranks make the others. Alone, a rank makes them all.
  virtual void share_steps(int64_t /*first*/, int64_t /*count*/) {}
  // Points the input at the elements of `type` for its pass; returns the
  // reader of them. `base_prefix` is the run's out_prefix.
  virtual InputReader& select(const FilterParam& param, int type, const std::string& base_prefix) = 0;
  // After the values of `step` of the pass of `type` are written.
  virtual void step_done(const FilterParam&, int /*type*/, int /*step*/, const std::string& /*base_prefix*/) {}
  // Once at the end of the run, complete or failed.
  virtual void finish(const ConversionState&, const FilterParam&, const std::string& /*base_prefix*/) {}
};

class InputReader {
 public:
  explicit InputReader(const InputFamily& family) : family_(family) {}
  virtual ~InputReader() = default;
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  const InputFamily& family() const { return family_; }

  // Reads the mesh of the pass into the state, with the log lines around
  // the reading; 0 or 255 after its message.
  virtual int read_geometry(ConversionState& st, const FilterParam& param) = 0;
  // Reads the values of one step into m_values and the step's ranges.
  virtual int read_step(ConversionState& st, const FilterParam& param, int step) = 0;
  // The file the geometry of the pass comes from, for messages about it.
  virtual std::string geometry_source(const FilterParam& param) const = 0;

  // Structured readers: read_geometry leaves the grid description in
  // st.mesh.grid (ndim, dim1..dim3, veclen, the kind word `field`, for
  // uniform grids min_ext / max_ext; see structured/grid.h); the driver
  // derives the implicit mesh, allocates m_coords (zeroed) and generates
  // uniform grids itself. read_coordinates gives every node of a rectilinear
  // or irregular grid its x, y, z in m_coords (0 or 255 after its message);
  // the driver takes the bounding box. read_step fills m_values (m_nkinds
  // per node) and the step's ranges (set_step_ranges does it from m_values).
  // Without coordinates of its own a reader fails here, after a line saying
  // so.
  virtual int read_coordinates(ConversionState& st, const FilterParam& param);

  // Adds to `files` the files that `step` reads (the geometry source among
  // them or not), for readers whose family says the steps read files. Asked
  // for every step before anything is written: by readers with type passes
  // before the geometry is read, so they answer from the parameters alone;
  // by the others after read_geometry. 0, or 255 after its message when the
  // input names no file for the step.
  virtual int step_files(const FilterParam& param, int step, std::vector<StepFile>& files) const;

  // How a mesh of several element types is converted one type per pass;
  // nullptr: the reader converts its mesh in one pass whatever
  // multi_element_type says.
  virtual TypePasses* type_passes() { return nullptr; }

  // The grid blocks of a reader whose family says multi_block, which the
  // driver converts one after another: their count, the cells of all of
  // them (the depth of a run that derives it is derived once from those)
  // and the value kinds of each.
  struct Blocks {
    int32_t count = 1;
    int64_t cells = 0;
    int32_t kinds = 0;
  };
  virtual Blocks blocks() const { return {}; }
  // Makes block `block` (0-based) the one that the reads after it read.
  virtual void open_block(int32_t /*block*/) {}

 private:
  const InputFamily& family_;
};

// An input file of the run: where it is named, and whether it can be read.
struct InputFileState {
  std::string path;
  int step = 0;           // the first step that reads it
  std::string named_by;   // as in StepFile
  std::string why;        // "" for a regular file, else the message why it can not be read
  int64_t bytes = 0;      // its size when it can be read
  bool geometry = false;  // the geometry source
};

// Every file the steps start_step .. end_step read is there and a regular
// file; false after a line naming the first that is not (and its step) and
// the family's step error line. The geometry source is its reader's to name:
// it is passed over, and while it is missing nothing is checked. Stops at the
// first missing file, whatever the range. `files`, when given, gets every
// file looked at, the geometry source first.
bool step_files_present(const InputReader& reader, const FilterParam& param,
                        std::vector<InputFileState>* files = nullptr);

// The geometry source and every file the steps read, each once, looked at
// in step order (none can be missing for a dry run to tell), until
// `missing` of them are missing; false after the family's step error line
// when the input names no file for a step.
bool list_input_files(const InputReader& reader, const FilterParam& param, int missing,
                      std::vector<InputFileState>& files);

