/*
 * Turns a result index and the sub-volume meshes read from it into VTK grids, and writes those
 * grids as XML previews. subvolume_boxes needs the index alone, while step_blocks drives a
 * ResultReader and has subvolume_grid copy each mesh it visits into a block. The two writers work
 * on a temporary name beside the target and rename once VTK has reported success. The refusal
 * functions test a target name without changing anything on disk, so they can be called before any
 * reading starts.
 */
#include "preview/preview_files.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkCompositeDataSet.h>
#include <vtkErrorCode.h>
#include <vtkFloatArray.h>
#include <vtkInformation.h>
#include <vtkIntArray.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLMultiBlockDataWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// VTK cell types by element type 0..14; the node counts agree.
constexpr std::array<int, 15> kVtkCellOfType = {
    VTK_VERTEX,         VTK_LINE,           VTK_TRIANGLE,           VTK_QUAD,
    VTK_TETRA,          VTK_PYRAMID,        VTK_WEDGE,              VTK_HEXAHEDRON,
    VTK_QUADRATIC_EDGE, VTK_QUADRATIC_TRIANGLE, VTK_QUADRATIC_QUAD, VTK_QUADRATIC_TETRA,
    VTK_QUADRATIC_PYRAMID, VTK_QUADRATIC_WEDGE, VTK_QUADRATIC_HEXAHEDRON};

vtkSmartPointer<vtkIntArray> int_cell_array(const char* name, vtkIdType count) {
  auto array = vtkSmartPointer<vtkIntArray>::New();
  array->SetName(name);
  array->SetNumberOfTuples(count);
  return array;
}

// Copies count points of three floats each into an array VTK owns, so the caller's buffer may be
// reused or freed afterwards.
vtkSmartPointer<vtkPoints> float_points(const float* xyz, vtkIdType count) {
  auto coords = vtkSmartPointer<vtkFloatArray>::New();
  coords->SetNumberOfComponents(3);
  coords->SetNumberOfTuples(count);
  std::copy(xyz, xyz + 3 * count, coords->GetPointer(0));
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetData(coords);
  return points;
}

// Cells of `per_cell` nodes each; 32-bit entries unless the offsets would pass them.
template <typename Array>
vtkSmartPointer<vtkCellArray> fixed_size_cells(const std::vector<int32_t>& entries, int32_t per_cell) {
  // The offsets get the same integer width as this array, so the template argument must be wide
  // enough for the total number of entries as well as for the node numbers. The entries must come
  // in whole cells, a multiple of per_cell.
  auto connectivity = vtkSmartPointer<Array>::New();
  connectivity->SetNumberOfTuples(static_cast<vtkIdType>(entries.size()));
  std::copy(entries.begin(), entries.end(), connectivity->GetPointer(0));
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->SetData(per_cell, connectivity);
  return cells;
}

// Drops the last extension only: "out/run.vtm" gives "run" and "a.b.vtm" gives "a.b".
std::string name_without_extension(const fs::path& path) { return path.stem().string(); }

// The folder of a mesh preview's pieces, beside it and named after it.
fs::path pieces_folder(const fs::path& path) { return path.parent_path() / name_without_extension(path); }

// Whether every entry of `folder` is a piece of a preview named `stem`.
bool holds_only_pieces(const fs::path& folder, const std::string& stem) {
  std::error_code ec;
  // If the folder can not be opened, or is no folder at all, ec is set and the loop has no
  // entries; the return below then answers false. An empty folder passes.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !name.starts_with(stem + "_") || !name.ends_with(".vtu")) return false;
  }
  return !ec;
}

std::string extension_refusal(const std::string& path, const char* extension, const char* what) {
  // The comparison is exact, so FILE.VTU is refused where .vtu is asked for.
  const fs::path p(path);
  if (p.extension() == extension && !name_without_extension(p).empty()) return "";
  return path + ": " + what + " is named FILE" + extension;
}

// True means failure, with error filled in. Both the result of Write() and the writer's error code
// must be good, since either one can report the trouble.
bool writer_failed(vtkAlgorithm& writer, int written, const std::string& path, std::string& error) {
  if (written && writer.GetErrorCode() == vtkErrorCode::NoError) return false;
  const char* why = vtkErrorCode::GetStringFromErrorCode(writer.GetErrorCode());
  error = "can not write " + path + (why && *why ? std::string(" (") + why + ")" : std::string());
  return true;
}

std::string rename_failure(const fs::path& from, const fs::path& to, const std::error_code& ec) {
  return "can not rename " + from.string() + " to " + to.string() + " (" + ec.message() + ")";
}

}  // namespace

vtkSmartPointer<vtkUnstructuredGrid> subvolume_boxes(const ResultIndex& index) {
  std::vector<float> corners;
  // The sub-volume of each cell. It grows in step with corners, eight points per entry, so that
  // cell c owns the points 8c to 8c + 7.
  std::vector<int32_t> shown;
  for (size_t j = 0; j < index.boxes.size(); ++j) {
    const std::array<float, 6>& b = index.boxes[j];
    // Only a minimum above its maximum makes a box empty; a flat box, with both equal on an axis,
    // still gets a cell.
    if (b[0] > b[3] || b[1] > b[4] || b[2] > b[5]) continue;
    // A VTK hexahedron lists the lower face going round, then the upper face in the same order.
    // For the unit box that is (0,0,0), (1,0,0), (1,1,0), (0,1,0), then the same four with z = 1.
    // The numbers are positions in the box: 0 to 2 the minimum, 3 to 5 the maximum.
    for (const int z : {2, 5})
      for (const auto& [x, y] : {std::pair{0, 1}, {3, 1}, {3, 4}, {0, 4}}) corners.insert(corners.end(), {b[x], b[y], b[z]});
    shown.push_back(static_cast<int32_t>(j));
  }
  const auto ncells = static_cast<vtkIdType>(shown.size());
  std::vector<int32_t> entries(static_cast<size_t>(8 * ncells));
  // No corner is shared between boxes, so the connections simply count up: cell 1 uses the points
  // 8 to 15.
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<int32_t>(i);
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(float_points(corners.data(), 8 * ncells));
  grid->SetCells(VTK_HEXAHEDRON, fixed_size_cells<vtkTypeInt32Array>(entries, 8));
  auto subvolume = int_cell_array("subvolume", ncells), nodes = int_cell_array("nodes", ncells),
       elements = int_cell_array("elements", ncells);
  for (vtkIdType c = 0; c < ncells; ++c) {
    // Cell and sub-volume numbers part once a box has been left out. If box 1 of three is empty,
    // cell 1 shows sub-volume 2, and its counts must be looked up with 2.
    const auto j = static_cast<size_t>(shown[static_cast<size_t>(c)]);
    subvolume->SetValue(c, shown[static_cast<size_t>(c)]);
    nodes->SetValue(c, index.nodes_per_subvolume[j]);
    elements->SetValue(c, index.elems_per_subvolume[j]);
  }
  for (vtkIntArray* array : {subvolume.Get(), nodes.Get(), elements.Get()}) grid->GetCellData()->AddArray(array);
  return grid;
}

vtkSmartPointer<vtkUnstructuredGrid> subvolume_grid(const SubVolumeMesh& mesh, int32_t kinds) {
  const vtkIdType nnodes = mesh.nnodes(), ncells = mesh.nelements();
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(float_points(mesh.coords.data(), nnodes));
  // The last offset equals the number of connection entries, so it is this count that decides
  // between 32-bit and 64-bit cells, not the node numbers.
  const bool wide = mesh.connections.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max());
  // The element type is used as a table index without a test; ResultReader has refused types out
  // of range when it opened the index.
  grid->SetCells(kVtkCellOfType[static_cast<size_t>(mesh.element_type)],
                 wide ? fixed_size_cells<vtkTypeInt64Array>(mesh.connections, mesh.nodes_per_element)
                      : fixed_size_cells<vtkTypeInt32Array>(mesh.connections, mesh.nodes_per_element));
  // One value per node does not settle it: with 3 kinds, a single array of one component is a
  // selected component, not "kind 0".
  const bool every_kind = mesh.layout.arrays == kinds && mesh.layout.components == 1;
  const size_t array_floats = static_cast<size_t>(nnodes) * static_cast<size_t>(mesh.layout.components);
  for (int32_t a = 0; a < mesh.layout.arrays; ++a) {
    auto values = vtkSmartPointer<vtkFloatArray>::New();
    values->SetName(every_kind ? ("kind " + std::to_string(a)).c_str() : "component");
    values->SetNumberOfComponents(mesh.layout.components);
    values->SetNumberOfTuples(nnodes);
    // The arrays lie one after the other in mesh.values. With 100 nodes and one component each,
    // kind 2 starts at float 200.
    const float* from = mesh.values.data() + static_cast<size_t>(a) * array_floats;
    std::copy(from, from + array_floats, values->GetPointer(0));
    grid->GetPointData()->AddArray(values);
  }
  auto subvolume = int_cell_array("subvolume", ncells);
  subvolume->FillValue(mesh.subvolume);
  grid->GetCellData()->AddArray(subvolume);
  return grid;
}

vtkSmartPointer<vtkMultiBlockDataSet> step_blocks(ResultReader& reader, int32_t step) {
  auto blocks = vtkSmartPointer<vtkMultiBlockDataSet>::New();
  const ResultIndex& index = reader.index();
  // The block count is fixed first, so that block j stands for sub-volume j even when some blocks
  // stay empty.
  blocks->SetNumberOfBlocks(static_cast<unsigned>(index.nvolumes));
  const bool read = reader.read_step(step, [&](const SubVolumeMesh& mesh) {
    const auto j = static_cast<unsigned>(mesh.subvolume);
    // The grid must hold copies, because the reader fills the same mesh again for the next
    // sub-volume.
    if (mesh.nnodes() > 0) blocks->SetBlock(j, subvolume_grid(mesh, index.kinds));
    blocks->GetMetaData(j)->Set(vtkCompositeDataSet::NAME(), ("subvolume " + std::to_string(j)).c_str());
    return true;
  });
  return read ? blocks : nullptr;
}

std::string boxes_preview_refusal(const std::string& path) {
  return extension_refusal(path, ".vtu", "a box preview");
}

std::string mesh_preview_refusal(const std::string& path) {
  if (std::string why = extension_refusal(path, ".vtm", "a mesh preview"); !why.empty()) return why;
  const fs::path pieces = pieces_folder(path);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link of that name counts as existing and
  // is not mistaken for a free name.
  if (!fs::exists(fs::symlink_status(pieces, ec)) || holds_only_pieces(pieces, name_without_extension(path))) {
    return "";
  }
  return pieces.string() + " holds other files than the pieces of a preview named " + path +
         ": choose another name";
}

bool write_boxes_preview(vtkUnstructuredGrid* boxes, const std::string& path, std::string& error) {
  // The temporary file lies in the target's own folder, so the rename does not have to cross file
  // systems, and it replaces an earlier preview in one step.
  const std::string part = path + ".part";
  auto writer = vtkSmartPointer<vtkXMLUnstructuredGridWriter>::New();
  writer->SetInputData(boxes);
  writer->SetFileName(part.c_str());
  writer->SetCompressorTypeToLZ4();
  std::error_code ec;
  if (writer_failed(*writer, writer->Write(), path, error)) {
    fs::remove(part, ec);
    return false;
  }
  fs::rename(part, path, ec);
  if (!ec) return true;
  // The message is made before the remove, which overwrites ec.
  error = rename_failure(part, path, ec);
  fs::remove(part, ec);
  return false;
}

// The preview is written whole into the folder "FILE.vtm.part" beside it;
// then an earlier preview's pieces move into that folder, the new pieces and
// the .vtm take their places, and the folder goes with the old pieces.
bool write_mesh_preview(vtkMultiBlockDataSet* blocks, const std::string& path, std::string& error) {
  // Tested here again because the folder of that name is moved away and deleted below; it must
  // hold nothing but pieces of an earlier preview.
  if (error = mesh_preview_refusal(path); !error.empty()) return false;
  const fs::path target(path), staging(path + ".part");
  // For out/run.vtm the staging folder is out/run.vtm.part. The VTK writer puts the pieces of
  // run.vtm into a folder run beside it, here out/run.vtm.part/run, and names them relative to the
  // .vtm, so both can move out and still fit together.
  const fs::path pieces = pieces_folder(target), new_pieces = staging / pieces.filename(),
                 old_pieces = staging / "earlier", staged_file = staging / target.filename();
  std::error_code ec;
  // Clears what an interrupted run may have left. If something is still there, create_directory
  // returns false, possibly without an error code, which is why the message has two forms.
  fs::remove_all(staging, ec);
  if (!fs::create_directory(staging, ec)) {
    error = "can not write " + path + " (" + (ec ? ec.message() : "can not make " + staging.string()) + ")";
    return false;
  }
  auto writer = vtkSmartPointer<vtkXMLMultiBlockDataWriter>::New();
  writer->SetInputData(blocks);
  writer->SetFileName(staged_file.c_str());
  // LZ4: about half the size of the raw arrays for little time; zlib packs
  // tighter but takes several times as long as the rest of the preview.
  writer->SetCompressorTypeToLZ4();
  bool ok = !writer_failed(*writer, writer->Write(), path, error);
  // These record which renames took place, so that a later failure undoes exactly those.
  bool moved_old = false, moved_new = false;
  if (ok && fs::exists(fs::symlink_status(pieces, ec))) {
    fs::rename(pieces, old_pieces, ec);
    moved_old = !ec;
    // The comma expression stores the message and yields false, so ok and error are set together.
    ok = moved_old || (error = rename_failure(pieces, old_pieces, ec), false);
  }
  // A result without any nodes has no blocks to write, so there may be no folder of new pieces to
  // move.
  if (ok && fs::exists(new_pieces, ec)) {
    fs::rename(new_pieces, pieces, ec);
    moved_new = !ec;
    ok = moved_new || (error = rename_failure(new_pieces, pieces, ec), false);
  }
  if (ok) {
    // The .vtm moves last, since it refers to the pieces. Until this rename succeeds, an earlier
    // .vtm is still in place.
    fs::rename(staged_file, target, ec);
    ok = !ec || (error = rename_failure(staged_file, target, ec), false);
  }
  if (!ok) {  // the earlier preview comes back as it was
    // The new pieces have to go first to free the name for the earlier ones.
    if (moved_new) fs::remove_all(pieces, ec);
    if (moved_old) fs::rename(old_pieces, pieces, ec);
  }
  // This must come after the restore above, because until then the earlier pieces are inside the
  // staging folder.
  fs::remove_all(staging, ec);
  return ok;
}
