#pragma once
// Cells of UCD inputs written by other tools (the text control file, the
// single-step text file, AVS's binary layout) may be of types the conversion
// can not take: points, lines, quadratic lines, pyramids and prisms. They are
// left out before anything is written, one log line per type; the kept cells
// are stored in the state as a UCD binary mesh would store them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "state/conversion_state.h"
#include "state/element_types.h"
#include "config/filter_param.h"

struct CellSelection {
  std::vector<int32_t> kept;  // per cell of the file: its position in the state, -1 left out
  int32_t nkept = 0;
  int64_t kept_entries = 0;  // connection entries of the kept cells
  std::array<int64_t, kUcdTypeCount> counts{};
};

// Sorts the cells of `types` (UCD types 0..14) into kept and left out, and
// logs "|||| cells of type %d (%s) left out : %lld" for every type left out.
// Returns "" or why the mesh can not be used (no cell left, too many entries).
std::string select_cells(const std::vector<int8_t>& types, CellSelection& sel);

// Elements of the state from the kept cells of the file: ids, materials and
// types (of all cells of the file; taken over when every cell is kept).
bool store_kept_cells(ConversionState& st, const CellSelection& sel, const std::vector<int32_t>& ids,
                      std::vector<int32_t>&& materials, std::vector<int8_t>&& types);

// Where each kept cell's entries start in m_connections, which is
// allocated for them; `types` are those of all cells of the file.
bool place_kept_cells(ConversionState& st, const CellSelection& sel, const std::vector<int8_t>& types,
                      std::vector<int64_t>& entry_offset);

// After the nodes and the kept cells are in the state (m_connections holding
// node positions): m_types, m_element_type and m_elemcoms of the first cell,
// m_connectsize, m_mixed_types, nodesearch 0, the box, and their log lines.
void finish_mesh(ConversionState& st);
