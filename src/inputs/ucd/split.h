#pragma once
// The split of a mesh of several element types into one UCD binary file per
// type and step, which the per-type passes of the driver then read back.
//
// Leaves in out_dir, for every type t with elements and every step s, the
// file "%02d-" out_prefix <s with format> in_suffix: the elements of type t
// (ids 1..n, their materials, connections in local numbers), the nodes they
// use (ascending global position, ids 1..k, the step's coordinates) and the
// step's values of those nodes (element values already averaged onto the
// nodes, so every component is a node component). The state is left
// released and reset; m_types keeps the counts.
#include <cstdint>
#include <memory>
#include <string>

#include "inputs/reader.h"
#include "ranks/shares.h"

// Every step, as offsets from start_step.
inline constexpr StepRange kAllSteps = {0, INT64_MAX};

// Reads the mesh and the steps of `steps` through `input` and writes their
// per-type files. 0, or 255 after its message.
int split_multi_element(ConversionState& st, const FilterParam& param, InputReader& input,
                        StepRange steps = kAllSteps);

// Elements, distinct nodes and connection entries of `type`; its nodes go to
// m_subvolume_nodes from slot `start` on (ascending) with their local numbers
// 1..nnodes in m_subvolume_trans. m_elem_conn_offset must be built and
// m_nodeflag be all 0 (it is left so). 0, or 255 when the arrays can not grow.
int count_in_elements(ConversionState& st, int type, int32_t& nelems, int32_t& nnodes, int32_t& nconns,
                      int32_t start);

// Writes the file of `type` for `step`: `nnodes` nodes from slot `start` of
// m_subvolume_nodes, whose local numbers m_nodes_trans holds. 0, or 255
// after its message (the file can not be created or written).
int write_ucdbin(const ConversionState& st, const FilterParam& param, int step, int type, int32_t nelems,
                 int32_t nnodes, int32_t start);

// "%s/%02d-%s%s%s": out_dir, type, the run's out_prefix, the step with
// `format`, in_suffix.
std::string split_file_name(const FilterParam& param, const std::string& base_prefix, int type, int step);

// The per-type passes of every UCD input read by `input`: split, then read
// each type's files as UCD binary input; with temp_delete the files are
// removed after their step and, when the run fails, at its end.
std::unique_ptr<TypePasses> make_ucd_type_passes(InputReader& input);
