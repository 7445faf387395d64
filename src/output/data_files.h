#pragma once
// Binary arrays of one sub-volume: coordinates (float32 x, y, z per local
// node), connections (uint32 0-based local node numbers, element after
// element) and values (float32, laid out by `component`). The node slice is
// m_subvolume_nodes[node_offset .. node_offset+nnode), the element slice
// m_subvolume_elems[elem_offset .. elem_offset+nelem). Local node numbers are
// positions in the ascending node slice, found by search, so the writers need
// no translation table and sub-volumes may be written side by side. Every operation
// checks the references it follows and fails with a message rather than read
// outside an array.
#include <cstdint>
#include <string>

#include "binio/binary_writer.h"
#include "state/conversion_state.h"
#include "state/filter_param.h"

// file_type 0: the coordinate and connection files of one sub-volume
// (`volume` 1-based). A sub-volume without nodes gets two empty files.
// Returns 0, or 255 after its message.
int write_geom(ConversionState& st, const FilterParam& param, int volume, int nvolumes,
               int32_t leaf, int32_t nelem, int32_t nnode, int32_t node_offset,
               int32_t elem_offset);

// write_geom into the files given. In a run of several grid blocks
// (m_volume_node_offset sized, one entry per sub-volume) blocks after the
// first append, their connections numbered after the nodes the earlier
// blocks wrote for the sub-volume, and the sub-volume's entry grows by nnode.
int write_geom_files(ConversionState& st, const FilterParam& param, const std::string& coord_path,
                     const std::string& connect_path, int volume, int32_t nelem, int32_t nnode,
                     int32_t node_offset, int32_t elem_offset);

// file_type 1 and 2: fills m_subvolume_coord (3 * nnode floats) and
// m_subvolume_connect (the sub-volume's connection entries), sizing both to
// exactly what they hold. Returns 0, or 255 after its message.
int set_geom(ConversionState& st, const FilterParam& param, int32_t leaf, int32_t nnode,
             int32_t nelem, int32_t node_offset, int32_t elem_offset);

// file_type 0: the value file of one sub-volume and step (empty without nodes).
int write_kvsml_value(const ConversionState& st, const FilterParam& param, int step, int volume,
                      int nvolumes, int32_t nnode, int32_t node_offset);

// file_type 2: fills m_subvolume_values (sized to nnode * m_nkinds floats),
// plane k holding kind k of every local node. Planes of kinds outside the
// selected component hold 0. Returns 0, or 255 after its message.
int set_value(ConversionState& st, const FilterParam& param, int32_t nnode, int32_t node_offset);

// file_type 1: appends one sub-volume's value array to merged file file_index+1.
int write_value_per_vol(const ConversionState& st, const FilterParam& param, int file_index,
                        int32_t nnode, int32_t node_offset);

// One sub-volume's value array, laid out by `component`, to an open file, in
// one write. Logs its own failures (naming the file) and returns false then.
bool write_node_values(const ConversionState& st, BinaryWriter& file, int32_t component,
                       int32_t nnode, int32_t node_offset);

// Kind `kind` of the sub-volume's nodes (nnode floats) to an open file.
// Logs its own failures and returns false then.
bool write_kind_values(const ConversionState& st, BinaryWriter& file, int32_t nnode, int32_t node_offset,
                       int32_t kind);

// The kinds `component` selects (all for a negative one or one past the
// components); empty, or the reason they can not be had.
std::string selected_kinds(const ConversionState& st, int32_t component, int32_t& first, int32_t& last);

// Names of the arrays as a descriptor refers to them (no directory).
std::string geom_base_name(const std::string& prefix, int volume, int nvolumes);
std::string value_base_name(const std::string& prefix, int step, int volume, int nvolumes);

// Output file names in out_dir.
std::string coord_file_name(const FilterParam& param, int volume, int nvolumes);
std::string connect_file_name(const FilterParam& param, int volume, int nvolumes);
std::string value_file_name(const FilterParam& param, int step, int volume, int nvolumes);
std::string merged_file_name(const FilterParam& param, int file_number);
