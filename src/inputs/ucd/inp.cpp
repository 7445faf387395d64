/*
 * Reads a run whose steps all stand in one text control file, which stays open while a cursor
 * moves through its step blocks. The order of calls is read_ucd_inp_file, read_ucd_ascii_geom,
 * read_ucd_ascii_data with step -1 for the layout, and then seek_ucd_step and read_ucd_ascii_data
 * for a step. They share a UcdTextInput, in which at_data_of and last_passed say where the cursor
 * stands and the marks allow going back. The first block's mesh and layout are the measure for the
 * later blocks.
 */
#include "inputs/ucd/inp.h"

#include "log/message.h"
#include "inputs/ucd/split.h"
#include "inputs/ucd/values.h"
#include "inputs/ucd/bin_file.h"
#include "core/input_path.h"

namespace {

// Hands the pointer through unchanged and logs when it is null, so that the callers need no more
// than a return of 255.
UcdTextInput* open_input(UcdTextInput* t) {
  if (!t) filter_log(kErrorFile, "Can't open file : %s\n", "(the control file is not open)");
  return t;
}

// The number after the first "step" of a line that a digit follows; -1 when none.
int step_line_number(std::string_view line) {
  // Goes on to the next "step" when no digit follows: "substep step12" gives 12.
  for (size_t at = line.find("step"); at != std::string_view::npos; at = line.find("step", at + 1)) {
    const size_t digits = at + 4;
    size_t end = digits;
    while (end < line.size() && end - digits < 9 && line[end] >= '0' && line[end] <= '9') ++end;
    // The loop above stops after nine digits, so the number is at most 999999999 and std::stoi can
    // not overflow.
    if (end > digits) return std::stoi(std::string(line.substr(digits, end - digits)));
  }
  return -1;
}

// Two whole numbers, the first fields of a size line.
bool read_pair(TextLines& in, const char* what, int32_t& a, int32_t& b) {
  std::string_view line;
  if (!in.next(line)) return in.fail(in.line_no(), std::string("the file ends before the ") + what);
  // Further fields on the line are not looked at, so "8 1 0 0 0" reads as 8 and 1.
  TextFields f(line);
  if (!f.integer(a) || !f.integer(b)) {
    return in.fail(in.line_no(), std::string("the ") + what + " is not two whole numbers");
  }
  // Zero is let through, since a block may have no node or no cell data; read_ucd_ascii_geom
  // refuses it for the mesh.
  if (a < 0 || b < 0) return in.fail(in.line_no(), std::string("the ") + what + " holds a negative count");
  return true;
}

// Lines of a data block with the run's layout after its size line.
int64_t data_lines(const UcdTextMesh& m) {
  // A section with data has one component line, one label line per component and one value line
  // per node or cell. Two node components, 8 nodes and no cell data give 1 + 2 + 8 = 11. A section
  // without data counts no lines.
  int64_t n = 0;
  if (m.layout.node_kinds) n += 1 + static_cast<int64_t>(m.layout.node_veclens.size()) + m.nnodes;
  if (m.layout.cell_kinds) n += 1 + static_cast<int64_t>(m.layout.cell_veclens.size()) + m.ncells;
  return n;
}

// Expects the cursor at the data size line and leaves it after the last cell value, where the next
// step line is looked for.
bool skip_data_block(UcdTextInput& t) {
  int32_t nk, ck;
  if (!read_pair(t.lines, "data size line", nk, ck)) return false;
  // data_lines counts with the first block's layout, so a block of another size would leave the
  // cursor in the middle of a block.
  if (nk != t.mesh.layout.node_kinds || ck != t.mesh.layout.cell_kinds) {
    return t.lines.fail(t.lines.line_no(), "the data size differs from the first block's");
  }
  // Cleared before the skip, because the size line has been read and the cursor is no longer at
  // the start of the data.
  t.at_data_of = -1;
  return t.lines.skip(data_lines(t.mesh), "lines of the data block");
}

// After a step line: whether the block carries a mesh. A later block does
// when its first line is the first mesh's size and not the data size (the
// keyword decides when both are equal). The cursor is left before the data.
bool pass_mesh_lines(UcdTextInput& t, ConversionState& st, int step, bool first_block) {
  TextLines& in = t.lines;
  // Taken before the size line, so that a data size line can be given back; the functions that
  // read the data want to read it themselves.
  const TextLines::Mark start = in.mark();
  int32_t a, b;
  if (!read_pair(in, "size line", a, b)) return false;
  const UcdTextMesh& m = t.mesh;
  const bool mesh_size = a == m.nnodes && b == m.ncells;
  const bool data_size = a == m.layout.node_kinds && b == m.layout.cell_kinds;
  // With a mesh of 8 nodes and 1 cell and a data size of 1 0, the line "8 1" means a mesh and "1
  // 0" means data. If the mesh were 4 1 and the data size 4 1 too, modes 1 and 3 would take the
  // line as a mesh, modes 0 and 2 as data.
  const bool has_mesh = first_block || (mesh_size && (!data_size || t.mode == 1 || t.mode == 3));
  if (!has_mesh) {
    if (!data_size) {
      return in.fail(in.line_no(), "step " + std::to_string(step) + ": '" + std::to_string(a) + " " +
                                       std::to_string(b) + "' is neither the mesh size " + std::to_string(m.nnodes) +
                                       " " + std::to_string(m.ncells) + " nor the data size " +
                                       std::to_string(m.layout.node_kinds) + " " + std::to_string(m.layout.cell_kinds));
    }
    return in.seek(start);
  }
  // read_ucd_ascii_geom has put this mesh into the state already, so its lines are just passed.
  // The size line has been read above and is not part of the count.
  if (first_block) return in.skip(int64_t{m.nnodes} + m.ncells, "node and cell lines");
  // Also done for blocks on the way to the wanted step: if step 2 moves the nodes and step 3
  // carries data alone, step 3 needs the coordinates of step 2.
  if (!read_text_mesh_again(in, st, m, "step " + std::to_string(step))) return false;
  ucd_bounding_box(st.mesh.m_coords, st.mesh.m_nnodes, st.mesh.m_min, st.mesh.m_max);
  filter_log(kLogFile, "|||+  max -> %8.2f, %8.2f, %8.2f\n", st.mesh.m_max[0], st.mesh.m_max[1], st.mesh.m_max[2]);
  filter_log(kLogFile, "|||+  min -> %8.2f, %8.2f, %8.2f\n", st.mesh.m_min[0], st.mesh.m_min[1], st.mesh.m_min[2]);
  return true;
}

// Walks from step line to step line until the wanted number turns up and leaves the cursor at that
// block's data size line. It needs first_step and the layout, so the geometry and the layout must
// have been read before.
bool find_block(UcdTextInput& t, ConversionState& st, int step) {
  TextLines& in = t.lines;
  // Holds for the first step right after the geometry, when the layout call has left the cursor at
  // the first block's data.
  if (t.at_data_of == step) return true;
  // Includes the step read last: once its values are taken, at_data_of is -1 and last_passed is
  // the step itself, so asking for it again starts over.
  if (step <= t.last_passed) {  // behind the cursor: from the first block on
    if (!in.seek(t.first_block)) return false;
    // Both go back to -1, otherwise the first block's number would fail the test for rising
    // numbers below.
    t.at_data_of = t.last_passed = -1;
  }
  // The current block's data was not read and still lies between the cursor and the next step
  // line.
  if (t.at_data_of >= 0 && !skip_data_block(t)) return false;
  for (;;) {
    std::string_view line;
    if (!in.next(line)) {
      return in.fail(in.line_no(), "step " + std::to_string(step) + " has no block: the file ends" +
                                       (t.last_passed >= 0 ? " after step " + std::to_string(t.last_passed) : ""));
    }
    const int n = step_line_number(line);
    // Block numbers must rise but may have gaps: blocks 1, 2, 5 serve a request for step 5.
    if (n < 0 || n <= t.last_passed) {
      return in.fail(in.line_no(), "a line 'step" + std::to_string(step > t.last_passed ? t.last_passed + 1 : step) +
                                       "' was expected after the block of step " + std::to_string(t.last_passed));
    }
    // As the numbers rise, the wanted step can not come later. With blocks 1, 2, 5 a request for
    // step 3 ends here at block 5.
    if (n > step) {
      return in.fail(in.line_no(), "step " + std::to_string(step) + " is missing: the next block is step " +
                                       std::to_string(n));
    }
    t.last_passed = n;
    // The first block is known by its number, not by its place in the file.
    if (!pass_mesh_lines(t, st, n, n == t.first_step)) return false;
    if (n == step) {
      t.at_data_of = n;
      return true;
    }
    if (!skip_data_block(t)) return false;
  }
}

// The component layout of a data block; values are passed over.
bool read_layout(TextLines& in, UcdTextMesh& m) {
  // Filled aside and moved into the mesh at the end, so a failure midway leaves the old layout in
  // place.
  UcdTextLayout layout;
  if (!read_pair(in, "data size line", layout.node_kinds, layout.cell_kinds)) return false;
  if (!read_text_section_layout(in, layout.node_kinds, layout.node_veclens, layout)) return false;
  if (layout.node_kinds && !in.skip(m.nnodes, "node value lines")) return false;
  if (!read_text_section_layout(in, layout.cell_kinds, layout.cell_veclens, layout)) return false;
  if (layout.cell_kinds && !in.skip(m.ncells, "cell value lines")) return false;
  m.layout = std::move(layout);
  return true;
}

// The data block at the cursor, which must have the first block's layout.
bool read_values(TextLines& in, ConversionState& st, const UcdTextMesh& m) {
  // Serves the comparison alone; the values are read by the layout held in m, which is why the
  // components are checked before the values of either section.
  UcdTextLayout layout;
  if (!read_pair(in, "data size line", layout.node_kinds, layout.cell_kinds)) return false;
  if (layout.node_kinds != m.layout.node_kinds || layout.cell_kinds != m.layout.cell_kinds) {
    return in.fail(in.line_no(), "the data size differs from the first block's " +
                                     std::to_string(m.layout.node_kinds) + " " + std::to_string(m.layout.cell_kinds));
  }
  if (!read_text_section_layout(in, layout.node_kinds, layout.node_veclens, layout)) return false;
  // An equal data size is not enough, as the same number of values can be divided into components
  // differently, say one of length 3 or three of length 1.
  if (layout.node_veclens != m.layout.node_veclens) return in.fail(in.line_no(), "the node components differ from the first block's");
  if (layout.node_kinds && !read_text_node_values(in, st, m)) return false;
  if (!read_text_section_layout(in, layout.cell_kinds, layout.cell_veclens, layout)) return false;
  if (layout.cell_veclens != m.layout.cell_veclens) return in.fail(in.line_no(), "the cell components differ from the first block's");
  return !layout.cell_kinds || read_text_cell_values(in, st, m);
}

std::string control_file(const FilterParam& param) { return input_path(param.in_dir, param.ucd_inp); }

constexpr InputFamily kUcdText = {
    .name = "AVS UCD text control file",
    .geometry_error = "read_ucdbin_geom error.\n",
    .step_error = "read_ucdbin_data error.\n",
    .structured = false,
};

// The control file stays open from the first reading to the end of the run.
// Leaves in the state what inputs/ucd/inp.h says.
class UcdTextReader : public InputReader {
 public:
  UcdTextReader() : InputReader(kUcdText), passes_(make_ucd_type_passes(*this)) {}

  int read_geometry(ConversionState& st, const FilterParam& param) override {
    filter_log(kLogFile, "|||| Fparam.ucd_inp : %s, m_multi_element : %d\n", param.ucd_inp.c_str(), st.run.m_multi_element);
    filter_log(kLogFile, "||   read ucd ascii data start.\n");
    // The file is opened once. A second call uses the open input, which works because
    // read_ucd_ascii_geom first goes back to the first block.
    if (!input_ && read_ucd_inp_file(param, input_) != 0) {
      filter_log(kErrorFile, "read_ucd_inp_file error.\n");
      return 255;
    }
    // The mesh must come first: the layout call needs its node and cell counts to pass over the
    // value lines.
    if (read_ucd_ascii_geom(input_.get(), st, param) != 0 || read_ucd_ascii_data(input_.get(), st, param, -1) != 0) {
      return 255;
    }
    filter_log(kLogFile, "||   read ucd ascii data  end.\n");
    return 0;
  }

  int read_step(ConversionState& st, const FilterParam& param, int step) override {
    // Without an open control file the null input_ ends here with 255.
    if (seek_ucd_step(input_.get(), st, param, step) != 0) return 255;
    return read_ucd_ascii_data(input_.get(), st, param, step);
  }

  std::string geometry_source(const FilterParam& param) const override { return control_file(param); }

  TypePasses* type_passes() override { return passes_.get(); }

 private:
  std::unique_ptr<TypePasses> passes_;
  std::unique_ptr<UcdTextInput> input_;
};

}  // namespace

// The caller's `input` is set on success alone; after a failure it holds what it held before.
int read_ucd_inp_file(const FilterParam& param, std::unique_ptr<UcdTextInput>& input) {
  const std::string path = control_file(param);
  auto t = std::make_unique<UcdTextInput>();
  TextLines& in = t->lines;
  if (!in.open(path)) {
    filter_log(kErrorFile, "Can't open file : %s\n", path.c_str());
    return 255;
  }
  std::string_view line;
  if (!in.next(line)) return in.fail(0, "the control file holds no step count"), report_text_error(in);
  // Words like these in the first line, where the step count belongs, announce UCD binary files,
  // which are refused here.
  if (line.find("data") != std::string_view::npos || line.find("geom") != std::string_view::npos) {
    filter_log(kErrorFile, "Not support ucd-binary by avsinp-file : %s\n", path.c_str());
    return 255;
  }
  TextFields f(line);
  int32_t nstep = 0;
  if (!f.integer(nstep) || nstep < 1) return in.fail(in.line_no(), "the step count is not a positive whole number"), report_text_error(in);
  t->nstep = nstep;
  // Remembered because the second line may be a keyword or already the first step line.
  const TextLines::Mark second = in.mark();
  if (!in.next(line)) return in.fail(in.line_no(), "the control file ends before its first step"), report_text_error(in);
  // Tested first, as "data_geom" contains both of the other keywords and would otherwise be taken
  // for "data".
  if (line.find("data_geom") != std::string_view::npos) {
    t->mode = 1;
  } else if (line.find("data") != std::string_view::npos) {
    t->mode = 2;
  } else if (line.find("geom") != std::string_view::npos) {
    t->mode = 3;
  } else if (step_line_number(line) >= 0 && !in.seek(second)) {  // no keyword line: the first block
    return report_text_error(in);
  }
  // Without a keyword line the cursor has gone back, so this is the second line; otherwise it is
  // the line after it.
  t->first_block = in.mark();
  input = std::move(t);
  return 0;
}

int seek_ucd_step(UcdTextInput* input, ConversionState& st, const FilterParam& param, int step) {
  UcdTextInput* t = open_input(input);
  if (!t) return 255;
  // The announced count is an upper bound for the step number: with 10 announced, step 10 is
  // searched for and step 11 is refused without reading on.
  if (step > t->nstep) {
    t->lines.fail(0, "step " + std::to_string(step) + " is beyond the " + std::to_string(t->nstep) +
                         " steps the control file announces");
    return report_text_error(t->lines);
  }
  (void)param;
  return find_block(*t, st, step) ? 0 : report_text_error(t->lines);
}

int read_ucd_ascii_geom(UcdTextInput* input, ConversionState& st, const FilterParam& param) {
  UcdTextInput* t = open_input(input);
  if (!t) return 255;
  TextLines& in = t->lines;
  std::string_view line;
  if (!in.seek(t->first_block)) return report_text_error(in);
  if (!in.next(line)) return in.fail(in.line_no(), "the control file holds no step block"), report_text_error(in);
  // The first block need not be step 1. pass_mesh_lines tells by this number which block's mesh is
  // already in the state.
  t->first_step = step_line_number(line);
  if (t->first_step < 0) return in.fail(in.line_no(), "a step line 'step1' was expected"), report_text_error(in);
  int32_t nnodes, ncells;
  if (!read_pair(in, "mesh size line", nnodes, ncells)) return report_text_error(in);
  if (nnodes == 0 || ncells == 0) return in.fail(in.line_no(), "the mesh has no nodes or no cells"), report_text_error(in);
  // Also drops the old layout, so the layout call has to follow before a step is sought.
  t->mesh = UcdTextMesh{};
  if (!read_text_mesh(in, st, nnodes, ncells, t->mesh)) return in.failed() ? report_text_error(in) : 255;
  t->mesh_read = true;
  // The cursor is now behind the mesh lines, at the data size line, to which the layout call
  // returns.
  t->first_data = in.mark();
  set_text_title(st, param.ucd_inp);
  return 0;
}

int read_ucd_ascii_data(UcdTextInput* input, ConversionState& st, const FilterParam& param, int step) {
  UcdTextInput* t = open_input(input);
  if (!t) return 255;
  TextLines& in = t->lines;
  if (step < 0) {
    // The layout of the first block; the cursor then waits at its data.
    if (!in.seek(t->first_data) || !read_layout(in, t->mesh)) return report_text_error(in);
    if (!store_text_layout(st, t->mesh.layout)) return 255;
    // The same position that find_block records when it finds a block, so seeking the first step
    // needs no reading.
    t->last_passed = t->first_step;
    t->at_data_of = t->first_step;
    // read_layout has run to the end of the block, so the cursor goes back for the values to be
    // read.
    return in.seek(t->first_data) ? 0 : report_text_error(in);
  }
  // The values are read from wherever the cursor stands, so without this test another block's
  // values could pass for this step's.
  if (t->at_data_of != step) {
    in.fail(0, "read_ucd_ascii_data: the cursor is not at the data of step " + std::to_string(step));
    return report_text_error(in);
  }
  if (!read_values(in, st, t->mesh)) return in.failed() ? report_text_error(in) : 255;
  // The cursor is now between blocks; reading the same step once more takes a new seek_ucd_step.
  t->at_data_of = -1;
  // The place of the step's ranges, counted from start_step: start_step 5, step 7 and 4 kinds give
  // 8.
  record_ranges(st, (int64_t{step} - param.start_step) * st.components.m_nkinds);
  return 0;
}

std::unique_ptr<InputReader> make_ucd_text_reader() { return std::make_unique<UcdTextReader>(); }
