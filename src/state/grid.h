#pragma once
// The description of a structured grid, as its reader gives it: the driver
// derives the implicit mesh from it (structured/grid.h). The node at grid
// position (i, j, k) is node i + dim1 (j + dim2 k).
#include <cstdint>
#include <string>

struct GridDescription {
  int32_t ndim = 0;  // 2 or 3; 0: the mesh is no grid
  int32_t dim1 = 0;  // nodes per direction; dim3 is ignored in 2D
  int32_t dim2 = 0;
  int32_t dim3 = 0;
  int32_t nspace = 0;  // coordinates per node the input gives
  // Value kinds, each a scalar component unless the reader describes its
  // components itself.
  int32_t veclen = 0;
  std::string field;  // the kind word: "uniform", "rectilinear", "irregular"
  // Uniform grids are generated over these; other grids that give them are
  // divided over them.
  float min_ext[3] = {0.0f, 0.0f, 0.0f};
  float max_ext[3] = {0.0f, 0.0f, 0.0f};
  // The grid may come without values (PLOT3D grids without solution and
  // function files: geometry only).
  bool values_optional = false;
};
