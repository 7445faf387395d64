#pragma once
// What differs between a structured grid and a mesh of explicit elements on
// their way through the pipeline: how the mesh is taken from its reader,
// how its nodes are numbered, how it is set up, distributed and gathered,
// and which boxes the index records. The driver asks the kind of its pass
// and does not tell them apart itself.
#include <cstdint>
#include <functional>
#include <string>

#include "state/conversion_state.h"
#include "config/filter_param.h"

// What a kind needs of the reader of its pass.
struct MeshSource {
  std::string path;                   // the geometry source, for messages
  const char* geometry_error = "";    // the caller's line when the geometry fails
  bool blocks = false;                // the pass converts one of several grid blocks
  // Grids: every node's x, y, z into m_coords; 0, or 255 after its message.
  std::function<int(ConversionState&)> read_coordinates = {};
};

class MeshKind {
 public:
  virtual ~MeshKind() = default;

  // Once the reader filled the state: a grid's implicit mesh from its
  // description, a mesh's nodes checked for finite coordinates. False after
  // the messages.
  virtual bool take(ConversionState& st, const MeshSource& source) const = 0;
  // Connections must name node positions 1..m_nnodes before anything
  // indexes with them: a mesh's ids are renumbered (nodesearch, in the first
  // pass) or checked; a grid's cells are implicit.
  virtual bool number_nodes(ConversionState& st, const MeshSource& source, bool first_pass) const = 0;
  // The arrays, component descriptions and coordinates the octree is built
  // over (a grid's; a mesh's reader made them).
  virtual bool set_up(ConversionState& st, const FilterParam& param, const MeshSource& source) const = 0;
  // Every element (cell) to the leaf of the octree that holds its first node.
  virtual bool distribute(ConversionState& st) const = 0;
  // The domain box of the index, once the mesh is distributed.
  virtual bool settle_domain(ConversionState& st, const MeshSource& source) const = 0;
  // The node slices of the gathering, before the sub-volumes are gathered.
  virtual int32_t first_slice_length(const ConversionState& st) const = 0;
  // Once the geometry is written and its arrays are freed.
  virtual void give_back(ConversionState& st) const = 0;
  // The boxes the index records for the sub-volumes, once they are written.
  virtual bool index_subvolumes(ConversionState& st, const int32_t* node_offsets) const = 0;
  // Where a user finds node n: " (id 12)", " (grid point 1, 2, 3)", or "".
  virtual std::string node_position(const ConversionState& st, int64_t n) const = 0;

  // Every node of the mesh in the state has finite coordinates (m_nnodes
  // nodes of m_coords): false after a line naming the geometry source and
  // the first node that has not. Its box and the octree would mean nothing.
  bool coordinates_finite(const ConversionState& st, const MeshSource& source) const;
};

const MeshKind& structured_grid();
const MeshKind& element_mesh();
inline const MeshKind& mesh_kind(bool structured) { return structured ? structured_grid() : element_mesh(); }
