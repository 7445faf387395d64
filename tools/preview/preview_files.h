#pragma once
// Previews of a conversion in VTK's XML formats, for ParaView or any VTK
// tool: the sub-volume boxes (FILE.vtu) and one step's sub-volume meshes
// (FILE.vtm, with one .vtu per sub-volume in the folder FILE/ beside it).
// A preview is written under a temporary name ("FILE.vtu.part", or the
// folder "FILE.vtm.part") and takes its own name only when whole, so that
// a failure leaves no preview behind.
#include <vtkSmartPointer.h>

#include <cstdint>
#include <string>

#include "preview/result_index.h"
#include "preview/result_mesh.h"

class vtkMultiBlockDataSet;
class vtkUnstructuredGrid;

// One hexahedron per sub-volume with cell data "subvolume" (its 0-based
// index), "nodes" and "elements". A sub-volume whose box is empty (a
// structured one without nodes: minimum above maximum) has no cell.
vtkSmartPointer<vtkUnstructuredGrid> subvolume_boxes(const ResultIndex& index);

// The cells of one sub-volume, in the node order of the files, with the
// step's values as point data ("kind K" for each value kind, or one array
// "component" when the run wrote a single component) and cell data
// "subvolume". `kinds` is the index's number of value kinds.
vtkSmartPointer<vtkUnstructuredGrid> subvolume_grid(const SubVolumeMesh& mesh, int32_t kinds);

// Block j holds sub-volume j, named after it; a sub-volume without nodes has
// none. (The writer leaves such blocks out of the file, so a reader finds
// fewer blocks when the last sub-volumes are empty.)
// nullptr when the reader fails (reader.error() says why).
vtkSmartPointer<vtkMultiBlockDataSet> step_blocks(ResultReader& reader, int32_t step);

// Write the previews; false with the reason, naming the file, in `error`.
bool write_boxes_preview(vtkUnstructuredGrid* boxes, const std::string& path, std::string& error);
bool write_mesh_preview(vtkMultiBlockDataSet* blocks, const std::string& path, std::string& error);

// "" when `path` can take that preview (its extension, and for a mesh the
// folder of its pieces, which may only hold an earlier preview's), else why not.
std::string boxes_preview_refusal(const std::string& path);
std::string mesh_preview_refusal(const std::string& path);
