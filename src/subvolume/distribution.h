#pragma once
#include "state/conversion_state.h"
#include "state/filter_param.h"

// Give every element to the leaf of its first node: m_octree, the counts
// m_elems_per_subvolume and the ascending lists m_subvolume_elem_lists.
// Return 0, or 255 when the counts do not add up to m_nelements.
int distribution_unstructure(ConversionState& st, const FilterParam& param);
int distribution_structure(ConversionState& st, const FilterParam& param);
int distribution_structure_2d(ConversionState& st, const FilterParam& param);
