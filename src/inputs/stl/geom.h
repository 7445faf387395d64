#pragma once
#include <cstdint>

#include "state/conversion_state.h"

// Turns the `facets` facets of m_coords into a triangle mesh: node 3f+v is
// vertex v of facet f, nothing is merged. 0, or 255 after its message.
int setup_stl_geom(ConversionState& st, int32_t facets);
