/*
 * Reads runs that have one UCD file per step. read_geometry judges the layout from the content of
 * the start_step file and remembers it, and read_step goes by that memory, so the geometry has to
 * be read first. UCD binary files are handed on to the UCD binary reader, while the text and AVS
 * binary paths share one UcdTextMesh, filled from the first file and compared with the later ones.
 * The text path is written out here and reports through 0 or 255.
 */
#include "inputs/ucd/files.h"

#include "core/input_file.h"

#include <cstdio>
#include <cstring>

#include "log/message.h"
#include "inputs/ucd/avs_binary.h"
#include "inputs/ucd/inp.h"
#include "inputs/ucd/split.h"
#include "inputs/ucd/values.h"
#include "inputs/ucd/bin_file.h"
#include "inputs/ucd/bin_input.h"

namespace {

// Bytes from 0x80 up pass, so accented letters or UTF-8 in a comment line do not turn a text file
// into a binary one. No bytes at all is not text.
bool looks_like_text(const unsigned char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (b[i] < 0x20 && b[i] != '\t' && b[i] != '\n' && b[i] != '\r') return false;
  }
  return n > 0;
}

// "nnodes ncells node-kinds cell-kinds model-kinds".
bool read_counts(TextLines& in, int32_t (&c)[5]) {
  std::string_view line;
  if (!in.next(line)) return in.fail(in.line_no(), "the file holds no count line");
  TextFields f(line);
  for (auto& v : c) {
    if (!f.integer(v)) return in.fail(in.line_no(), "the count line is not five whole numbers (nodes, cells, node data, cell data, model data)");
    // Zero passes here, because a step file with 0 nodes and 0 cells is legal; read_text_geom
    // refuses it for the first file.
    if (v < 0) return in.fail(in.line_no(), "the count line holds a negative count");
  }
  return true;
}

// Takes the mesh and the component layout from the first file but passes over its values.
// read_text_step opens the same file again for start_step and reads them then.
int read_text_geom(ConversionState& st, const std::string& path, UcdTextMesh& mesh) {
  TextLines in;
  if (!in.open(path)) {
    filter_log(kErrorFile, "can not open %s .\n", path.c_str());
    return 255;
  }
  int32_t c[5];
  if (!read_counts(in, c)) return report_text_error(in);
  // The comma runs fail first, which records the message, and then returns what report_text_error
  // gives.
  if (c[0] == 0 || c[1] == 0) return in.fail(in.line_no(), "the first file has no nodes or no cells"), report_text_error(in);
  mesh = UcdTextMesh{};
  // The mesh reader can also return false without a text error recorded in `in`; then there is
  // nothing to report here and 255 is returned directly.
  if (!read_text_mesh(in, st, c[0], c[1], mesh)) return in.failed() ? report_text_error(in) : 255;
  UcdTextLayout& layout = mesh.layout;
  layout.node_kinds = c[2];
  layout.cell_kinds = c[3];
  // The node value lines stand between the two sections and must be skipped to reach the cell
  // section. With 8 nodes and c[2] not 0 that is 8 lines; with c[2] 0 there are none. The cell
  // values come last, so nothing has to be skipped after the cell layout.
  if (!read_text_section_layout(in, c[2], layout.node_veclens, layout) || (c[2] && !in.skip(c[0], "node value lines")) ||
      !read_text_section_layout(in, c[3], layout.cell_veclens, layout)) {
    return report_text_error(in);
  }
  set_text_title(st, path);
  return store_text_layout(st, layout) ? 0 : 255;
}

// The component and label lines of a later file's section, whose
// components must be the first file's.
bool read_step_components(TextLines& in, const std::string& where, const char* section, int32_t kinds,
                          const std::vector<int32_t>& first, std::vector<int32_t>& veclens, UcdTextLayout& layout) {
  // Kept so that a difference is reported at the component line, although the label lines after it
  // have been read by then.
  int64_t component_line = 0;
  if (!read_text_section_layout(in, kinds, veclens, layout, &component_line)) return false;
  const std::string why = step_components_difference(where, section, veclens, first);
  return why.empty() || in.fail(component_line, why);
}

// Reads a step file from its top in file order: counts, mesh, node section, cell section. The mesh
// and layout of the first file are the fixed yardstick and are not changed.
int read_text_step(ConversionState& st, const FilterParam& param, const std::string& path, int step,
                   const UcdTextMesh& mesh) {
  TextLines in;
  if (!in.open(path)) {
    filter_log(kErrorFile, "can not open %s.\n", path.c_str());
    return 255;
  }
  const std::string where = "step " + std::to_string(step);
  int32_t c[5];
  if (!read_counts(in, c)) return report_text_error(in);
  // Both counts must be 0. A line with 0 nodes and 5 cells goes on to the comparison below and
  // fails there, since the first file has neither count 0.
  const bool no_mesh = c[0] == 0 && c[1] == 0;
  if (!no_mesh && (c[0] != mesh.nnodes || c[1] != mesh.ncells)) {
    return in.fail(in.line_no(), where + ": " + std::to_string(c[0]) + " nodes and " + std::to_string(c[1]) +
                                     " cells, the first file has " + std::to_string(mesh.nnodes) + " and " +
                                     std::to_string(mesh.ncells)), report_text_error(in);
  }
  if (const std::string why = step_kinds_difference(where, mesh.layout, c[2], c[3]); !why.empty()) {
    return in.fail(in.line_no(), why), report_text_error(in);
  }
  // read_text_geom has already taken this very mesh from this file, so its lines are just passed:
  // 8 nodes and 1 cell make 9 lines. The sum is formed in 64 bits because two int32 counts can
  // exceed an int32.
  if (!no_mesh && step == param.start_step) {
    if (!in.skip(int64_t{c[0]} + c[1], "node and cell lines")) return report_text_error(in);
  } else if (!no_mesh) {
    if (!read_text_mesh_again(in, st, mesh, where)) return in.failed() ? report_text_error(in) : 255;
    // The nodes may have moved, so the box has to follow the new coordinates. A file without a
    // mesh leaves coordinates and box as they are.
    ucd_bounding_box(st.mesh.m_coords, st.mesh.m_nnodes, st.mesh.m_min, st.mesh.m_max);
  }
  UcdTextLayout layout;
  if (!read_step_components(in, where, "node", c[2], mesh.layout.node_veclens, layout.node_veclens, layout)) {
    return report_text_error(in);
  }
  // Must come before the cell section is read, because the node values precede it in the file.
  if (c[2] && !read_text_node_values(in, st, mesh)) return in.failed() ? report_text_error(in) : 255;
  if (!read_step_components(in, where, "cell", c[3], mesh.layout.cell_veclens, layout.cell_veclens, layout)) {
    return report_text_error(in);
  }
  if (c[3] && !read_text_cell_values(in, st, mesh)) return in.failed() ? report_text_error(in) : 255;
  // Steps are counted from start_step and take m_nkinds places apiece: with start_step 10 and 3
  // kinds, step 12 begins at 6.
  record_ranges(st, (int64_t{step} - param.start_step) * st.components.m_nkinds);
  return 0;
}

constexpr InputFamily kUcdFiles = {
    .name = "AVS UCD",
    .geometry_error = "read_ucdbin_geom error.\n",
    .step_error = "read_ucdbin_data error.\n",
    .structured = false,
    .step_files = true,
};

// The layout of the start_step file decides for the run; text and AVS
// binary files keep the first file's mesh and data layout for the steps.
// Leaves in the state what the UCD binary reader leaves (inputs/ucd/
// bin_geom.cpp, bin_data.cpp), or for the other layouts the same mesh as a
// UCD binary file (inputs/ucd/mesh_facts.h) and per step its values and
// ranges.
class UcdFilesReader : public InputReader {
 public:
  UcdFilesReader() : InputReader(kUcdFiles), binary_(make_ucd_binary_reader()), passes_(make_ucd_type_passes(*this)) {}

  int read_geometry(ConversionState& st, const FilterParam& param) override {
    const std::string path = ucd_step_file_name(param, param.start_step);
    const UcdFileLayout layout = ucd_file_layout(path);
    // Stored for read_step, which does not examine the later files again.
    layout_ = layout;
    if (layout == UcdFileLayout::kUcdBinary) return binary_->read_geometry(st, param);
    filter_log(kLogFile, "|||| Fparam.ucd_inp : %s, m_multi_element : %d\n", param.ucd_inp.c_str(), st.run.m_multi_element);
    const bool text = layout == UcdFileLayout::kText;
    filter_log(kLogFile, text ? "||   read ucd ascii data start.\n" : "||   read ucd binary data start.\n");
    const int rc = text ? read_text_geom(st, path, mesh_) : read_avs_binary_geom(st, path, mesh_);
    if (rc == 0) filter_log(kLogFile, text ? "||   read ucd ascii data  end.\n" : "||   read ucd binary data end.\n");
    return rc;
  }

  int read_step(ConversionState& st, const FilterParam& param, int step) override {
    const std::string path = ucd_step_file_name(param, step);
    switch (layout_) {
      case UcdFileLayout::kText: return read_text_step(st, param, path, step, mesh_);
      case UcdFileLayout::kAvsBinary: return read_avs_binary_step(st, param, path, step, mesh_);
      // Also taken when read_geometry has not run, as kUcdBinary is the initial value of layout_.
      default: return binary_->read_step(st, param, step);
    }
  }

  // The file of start_step, named as for UCD binary input.
  std::string geometry_source(const FilterParam& param) const override { return binary_->geometry_source(param); }

  int step_files(const FilterParam& param, int step, std::vector<StepFile>& files) const override {
    files.push_back({ucd_step_file_name(param, step), {}});
    return 0;
  }

  TypePasses* type_passes() override { return passes_.get(); }

 private:
  std::unique_ptr<InputReader> binary_;
  std::unique_ptr<TypePasses> passes_;
  UcdFileLayout layout_ = UcdFileLayout::kUcdBinary;
  // The first file's mesh and layout; stays empty in a run of UCD binary files.
  UcdTextMesh mesh_;
};

}  // namespace

// The order of the tests matters: the keyword is looked for before the lone byte 7, and text is
// what remains when no binary mark fits. Every test checks n first, because b is not initialised
// beyond the bytes read.
UcdFileLayout ucd_file_layout(const std::string& path) {
  unsigned char b[4096];
  std::FILE* fp = open_input_file(path, "rb").fp;
  if (!fp) return UcdFileLayout::kUcdBinary;  // its reader reports the file
  // Up to 4096 bytes are examined, so a control character further on does not change the verdict.
  const size_t n = std::fread(b, 1, sizeof b, fp);
  std::fclose(fp);
  // Put together byte by byte as little-endian, whatever the host's order: 07 00 00 00 gives 7.
  // Fewer than 4 bytes give 0, which matches no marker.
  const uint32_t word0 = n >= 4 ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24 : 0;
  if (n >= 7 && std::memcmp(b, "AVS UCD", 7) == 0) return UcdFileLayout::kUcdBinary;
  // The framed form has the 4 bytes of the record marker before the 7 of the keyword, hence 11.
  if (n >= 11 && word0 == 7 && std::memcmp(b + 4, "AVS UCD", 7) == 0) return UcdFileLayout::kUcdBinary;
  // Byte 7 before counts: a framed file begins with 7 as an int32 (its
  // keyword record's length), which AVS's layout does only when its node
  // count's first byte is 0 in big-endian order; then the counts decide.
  if (n >= 1 && b[0] == 7 && (word0 != 7 || is_avs_binary_ucd(path))) return UcdFileLayout::kAvsBinary;
  if (word0 == 7) return UcdFileLayout::kUcdBinary;  // framed, whatever its keyword
  // An empty file or one with other control bytes ends up with the UCD binary reader.
  return looks_like_text(b, n) ? UcdFileLayout::kText : UcdFileLayout::kUcdBinary;
}

std::unique_ptr<InputReader> make_ucd_files_reader() { return std::make_unique<UcdFilesReader>(); }
