#pragma once
#include <cstdint>

#include "binio/binary_writer.h"
#include "state/conversion_state.h"
#include "state/filter_param.h"

// file_type 0: the coordinate and connection files of one sub-volume.
int write_geom(ConversionState& st, const FilterParam& param, int volume, int nvolumes,
               int32_t leaf, int32_t nelem, int32_t nnode, int32_t node_offset,
               int32_t elem_offset);

// file_type 1 and 2: fills m_subvolume_coord and m_subvolume_connect.
int set_geom(ConversionState& st, const FilterParam& param, int32_t leaf, int32_t nnode,
             int32_t nelem, int32_t node_offset, int32_t elem_offset);

// file_type 0: the value file of one sub-volume and step.
int write_kvsml_value(const ConversionState& st, const FilterParam& param, int step,
                      int volume, int nvolumes, int32_t nnode, int32_t node_offset);

// file_type 2: fills m_subvolume_values (nnode * m_nkinds floats, plane per kind).
int set_value(ConversionState& st, const FilterParam& param, int32_t nnode, int32_t node_offset);

// file_type 1: appends one sub-volume's value array to merged file file_index+1.
int write_value_per_vol(const ConversionState& st, const FilterParam& param, int file_index,
                        int32_t nnode, int32_t node_offset);

// One sub-volume's value array, laid out by `component`, to an open file.
bool write_node_values(const ConversionState& st, BinaryWriter& file, int32_t component,
                       int32_t nnode, int32_t node_offset);

// Output file names.
std::string coord_file_name(const FilterParam& param, int volume, int nvolumes);
std::string connect_file_name(const FilterParam& param, int volume, int nvolumes);
std::string value_file_name(const FilterParam& param, int step, int volume, int nvolumes);
std::string merged_file_name(const FilterParam& param, int file_number);
