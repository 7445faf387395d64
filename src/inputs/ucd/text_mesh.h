#pragma once
// The line grammar that the UCD text forms share (the control file of all
// steps and the single-step file other tools write): node lines "id x y z",
// cell lines "id material type-word node...", and data sections (a line with
// the component count and the veclens, one "label, unit" line per
// component, one value line "id value..." per node or cell). Value lines are
// matched to their node or cell by id, in any order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "unstructured/id_index.h"
#include "inputs/ucd/text_lines.h"
#include "inputs/ucd/mesh_facts.h"

// Writes the reader's error line to the error file; returns 255.
int report_text_error(const TextLines& in);

// UCD type of a cell type word: the first of hex2, prism2, pyr2, tet2, quad2,
// tri2, line2, hex, prism, pyr, tet, quad, tri, line, pt that the word
// contains; -1 when it contains none.
int ucd_cell_type_of_word(std::string_view word);

// The components of a data block: node components first, cell components after.
struct UcdTextLayout {
  int32_t node_kinds = 0, cell_kinds = 0;
  std::vector<int32_t> node_veclens, cell_veclens;
  std::vector<ComponentName> names, units;

  bool operator==(const UcdTextLayout&) const = default;
};

// What the text readers keep from the first mesh for the steps.
struct UcdTextMesh {
  int32_t nnodes = 0, ncells = 0;  // as counted in the file, cells left out included
  IdIndex node_index;              // over m_ids
  std::vector<int32_t> cell_ids;   // every cell of the file
  CellSelection cells;
  IdIndex cell_index;              // over cell_ids
  uint64_t cells_hash = 0;         // types and node ids of every cell
  UcdTextLayout layout;
};

// The first mesh: `nnodes` node lines and `ncells` cell lines into the
// state (connections as node positions), cells of types that are not
// converted left out. The counts have been checked to be positive.
bool read_text_mesh(TextLines& in, ConversionState& st, int32_t nnodes, int32_t ncells,
                    UcdTextMesh& mesh);

// A later mesh, which must have the first mesh's node ids and cells (types
// and nodes); its coordinates move the nodes. `where` names the step in messages.
bool read_text_mesh_again(TextLines& in, ConversionState& st, const UcdTextMesh& mesh, const std::string& where);

// Component line and label lines of a section of `kinds` scalars (0: no
// section), appended to the layout's names and units; the number of the
// component line goes to `component_line` when given.
bool read_text_section_layout(TextLines& in, int32_t kinds, std::vector<int32_t>& veclens, UcdTextLayout& layout,
                              int64_t* component_line = nullptr);

// What a later step's data layout holds other than the first file's:
// "<where> holds 1 node and 0 cell data kinds, the first file 1 and 1", or
// for one section "<where> holds node components of veclens 1 2, the first
// file 3". Empty when they agree.
std::string step_kinds_difference(const std::string& where, const UcdTextLayout& first, int32_t node_kinds,
                                  int32_t cell_kinds);
std::string step_components_difference(const std::string& where, const char* section,
                                       const std::vector<int32_t>& veclens, const std::vector<int32_t>& first);

// The component tables of the state from a layout: names and units blank
// padded, null flags and null data 0.
bool store_text_layout(ConversionState& st, const UcdTextLayout& layout);

// Value lines of the node section into kinds 0.. of m_values; of the cell
// section averaged onto the nodes (kinds m_nnodekinds..). Values of cells
// that were left out are dropped.
bool read_text_node_values(TextLines& in, ConversionState& st, const UcdTextMesh& mesh);
bool read_text_cell_values(TextLines& in, ConversionState& st, const UcdTextMesh& mesh);

// The title of text input, which has none: the file's name, blank padded;
// and its step time 0.
void set_text_title(ConversionState& st, const std::string& path);

// Whether a count read from the file can be that of `lines` lines of at
// least `min_bytes` bytes in what is left of it; else records why.
bool text_count_fits(TextLines& in, int64_t count, int64_t min_bytes, const char* what);
