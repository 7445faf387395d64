/*
 * Fills a grid's node coordinates from the files its description names and refuses values that are
 * nan or infinite. For a uniform grid without extents it reads two numbers per axis into the
 * description instead. Both jobs go through read_axis, which opens one reference, reads a given
 * count of values with a stride into the caller's array and checks them; the geometry file has a
 * reader of its own with the same check. Nodes are numbered with i running fastest, then j, then
 * k. Reading coordinates needs m_coords to hold 3 * m_nnodes floats already and the step table to
 * have a first step.
 */
#include "inputs/fld/geom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "binio/binary_reader.h"
#include "log/message.h"
#include "inputs/fld/data.h"
#include "inputs/fld/file.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"
#include "structured/grid.h"

namespace {

constexpr int64_t kTextRecord = 80;

// The common layout: one binary float file of interleaved x, y, z.
bool interleaved_float_file(const FldDescription& fld, const std::vector<FldFile>& refs) {
  if (fld.grid.nspace != 3 || refs.size() != 3 || grid_kind(fld.grid) != GridKind::kIrregular ||
      fld.data != "float") {
    return false;
  }
  for (int c = 0; c < 3; ++c) {
    const FldFile& r = refs[c];
    // Skips of 0, 4 and 8 are where x, y and z of the first node start when each is a 4-byte
    // float; a single mismatch sends the grid to the reading axis by axis.
    if (r.fname != refs[0].fname || r.ftype.find("binary") == std::string::npos || r.stride != 3 ||
        r.skip != 4 * c || r.offset != 0) {
      return false;
    }
  }
  return true;
}

// "(i, j, k)" of node n.
std::string node_position(const GridDescription& grid, int64_t n) {
  // With dim1 = 4 and dim2 = 3, node 22 gives i = 22 % 4 = 2, j = (22 / 4) % 3 = 2 and k = 22 / 12
  // = 1.
  const int64_t ni = grid.dim1, nj = grid.dim2;
  char text[80];
  std::snprintf(text, sizeof text, "(%lld, %lld, %lld)", static_cast<long long>(n % ni),
                static_cast<long long>((n / ni) % nj), static_cast<long long>(n / (ni * nj)));
  return text;
}

// The first of `count` values out[0], out[stride], … that is not finite, or -1.
int64_t first_non_finite(const float* out, int64_t count, int64_t stride) {
  // The result counts values, not floats, so a caller indexing the array multiplies it by the
  // stride again.
  for (int64_t i = 0; i < count; ++i) {
    if (!std::isfinite(out[i * stride])) return i;
  }
  return -1;
}

// Expects a value already found not finite: whatever is not nan is then told apart by its sign
// alone.
std::string non_finite_text(float v) { return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf"; }

// `count` coordinates into out[0], out[out_stride], …; `nodes_of(i)` names
// the nodes that value i places, for the message about a value that is not finite.
int read_axis(const FilterParam& param, const FldFile& ref, int c, FldType type, int64_t count,
              float* out, int64_t out_stride, const std::function<std::string(int64_t)>& nodes_of) {
  const std::string what = "coordinate " + std::to_string(c + 1);
  if (ref.fname.empty()) {
    return fld_refuse(fld_path(param, param.field_file) + ": " + what +
                  " has no file (no coord line names one)");
  }
  FieldDataFile file;
  // A failed open skips the read, so file.error() below describes whichever of the two went wrong.
  if (!file.open(fld_path(param, ref.fname), fld_text_file(ref.ftype)) ||
      !file.read_values(ref, type, count, out, out_stride, FldNumbers::kCoordinates)) {
    return fld_refuse(file.error() + " " + fld_reference_origin(param, ref, what));
  }
  if (const int64_t i = first_non_finite(out, count, out_stride); i >= 0) {
    return fld_refuse(file.path() + ": " + nodes_of(i) + " " + non_finite_text(out[i * out_stride]) +
                      "; a coordinate must be finite " + fld_reference_origin(param, ref, what));
  }
  return 0;
}

int read_coordinate_files(ConversionState& st, const FilterParam& param, const FldDescription& fld) {
  FldType type;
  if (!fld_known_type(fld.data, fld_path(param, param.field_file), type)) return 255;
  const std::vector<FldFile>& refs = fld.stepf.at(0).coord;
  const int64_t nnodes = st.mesh.m_nnodes;
  if (interleaved_float_file(fld, refs)) {
    // The file's order is already that of m_coords, so the x reference, made contiguous, serves
    // for all 3 * nnodes values. Value 7 is then coordinate 7 % 3 + 1 = 2 of node 7 / 3 = 2, which
    // is how the message finds its node.
    FldFile whole = refs[0];
    whole.skip = 0;
    whole.stride = 1;
    return read_axis(param, whole, 0, type, 3 * nnodes, st.mesh.m_coords.data(), 1, [&](int64_t i) {
      return "coordinate " + std::to_string(i % 3 + 1) + " of the node at " + node_position(fld.grid, i / 3) + " is";
    });
  }
  if (grid_kind(fld.grid) == GridKind::kIrregular) {
    for (int c = 0; c < fld.grid.nspace; ++c) {
      const auto node = [&](int64_t n) { return "the node at " + node_position(fld.grid, n) + " has the coordinate"; };
      // Starting at element c with an output stride of 3 lets each pass fill its own component and
      // leave the other two alone.
      if (read_axis(param, refs[c], c, type, nnodes, st.mesh.m_coords.data() + c, 3, node) != 0) return 255;
    }
    return 0;
  }
  // A 2D grid counts as one layer in k, whatever dim3 says. If nspace is 3 all the same, its third
  // axis is a single value shared by all nodes.
  const int64_t dims[3] = {fld.grid.dim1, fld.grid.dim2, fld.grid.ndim == 2 ? 1 : fld.grid.dim3};
  const int64_t ni = dims[0], nj = dims[1];
  std::vector<float> axis;
  for (int c = 0; c < fld.grid.nspace; ++c) {
    axis.assign(static_cast<size_t>(dims[c]), 0.0f);
    const char* const index_name[3] = {"i", "j", "k"};
    const auto nodes = [&](int64_t i) {
      return "the nodes at " + std::string(index_name[c]) + " = " + std::to_string(i) + " have the coordinate";
    };
    if (read_axis(param, refs[c], c, type, dims[c], axis.data(), 1, nodes) != 0) return 255;
    float* xyz = st.mesh.m_coords.data();
    // Spreads the axis over the grid; each node writes only its own element 3 * n + c, so the
    // iterations can run in parallel.
    parallel_for(nnodes, [&](int64_t n) {
      const int64_t index[3] = {n % ni, (n / ni) % nj, n / (ni * nj)};
      xyz[3 * n + c] = axis[static_cast<size_t>(index[c])];
    });
  }
  return 0;
}

int read_geometry_file(ConversionState& st, const FilterParam& param, const FldDescription& fld) {
  const std::string path = fld_path(param, param.geom_file);
  BinaryReader file;
  char title[kTextRecord];
  int32_t ijk[3];
  // The third text record is the title. The node counts start at byte 2 * 80 + 80 + 3 * 80 + 4 + 2
  // * 80 = 644, directly followed by the coordinates.
  if (!file.open(path) || !file.skip(2 * kTextRecord) || !file.read_bytes(title, sizeof title) ||
      !file.skip(3 * kTextRecord + 4 + 2 * kTextRecord) || !file.read_i32s(ijk, 3)) {
    return fld_refuse(file.error());
  }
  const int64_t nnodes = st.mesh.m_nnodes;
  // i x j fits in 64 bits; a product beyond them is no grid's either.
  int64_t file_nodes = 0;
  // The total must equal m_nnodes, because that count sizes the arrays and the reads below.
  if (__builtin_mul_overflow(int64_t{ijk[0]} * ijk[1], int64_t{ijk[2]}, &file_nodes) || file_nodes != nnodes) {
    return fld_refuse(path + ": the geometry file holds " + std::to_string(ijk[0]) + " x " +
                  std::to_string(ijk[1]) + " x " + std::to_string(ijk[2]) +
                  " nodes, the field file describes " + std::to_string(nnodes));
  }
  std::vector<float> axis;
  if (!allocate_array(axis, nnodes, "coord") || !allocate_array(st.mesh.m_ids, nnodes, "ids")) return 255;
  float* xyz = st.mesh.m_coords.data();
  for (int c = 0; c < 3; ++c) {
    // The x, y and z blocks follow one another in the file, so the reads must stay in this order;
    // one buffer serves all three in turn.
    if (!file.read_f32s(axis.data(), axis.size())) return fld_refuse(file.error());
    if (const int64_t n = first_non_finite(axis.data(), nnodes, 1); n >= 0) {
      return fld_refuse(path + ": the node at " + node_position(fld.grid, n) + " has the coordinate " +
                        non_finite_text(axis[static_cast<size_t>(n)]) + "; a coordinate must be finite");
    }
    parallel_for(nnodes, [&](int64_t n) { xyz[3 * n + c] = axis[static_cast<size_t>(n)]; });
  }
  parallel_for(nnodes, [&](int64_t n) { st.mesh.m_ids[static_cast<size_t>(n)] = static_cast<int32_t>(n + 1); });
  st.mesh.m_title.fill('\0');
  // The copy stops at a zero byte or at the smaller of both sizes; the fill before it keeps the
  // rest of m_title zero.
  std::memcpy(st.mesh.m_title.data(), title, strnlen(title, std::min(sizeof title, st.mesh.m_title.size())));
  return 0;
}

}  // namespace

std::string fld_reference_origin(const FilterParam& param, const FldFile& ref, const std::string& what) {
  return "(" + what + " named on line " + std::to_string(ref.line) + " of " +
         fld_path(param, param.field_file) + ")";
}

int fld_read_uniform_extents(const FilterParam& param, FldDescription& fld) {
  // Without steps there is no reference to look at, so this test must come before the coord(0, c)
  // calls.
  if (grid_kind(fld.grid) != GridKind::kUniform || extents_given(fld.grid) || fld.stepf.empty()) return 0;
  bool named = false;
  for (int c = 0; c < fld.grid.nspace; ++c) named = named || !fld.stepf.coord(0, c).fname.empty();
  if (!named) return 0;
  FldType type = FldType::kFloat;
  // The data type word matters only for references that are not text; if all are text, an unknown
  // word is accepted and type stays kFloat.
  for (int c = 0; c < fld.grid.ndim; ++c) {
    const FldFile& ref = fld.stepf.coord(0, c);
    if (!ref.fname.empty() && !fld_text_file(ref.ftype) &&
        !fld_known_type(fld.data, fld_path(param, param.field_file), type)) {
      return 255;
    }
  }
  // Axes beyond ndim keep 0 for both bounds.
  float extent[3][2] = {};
  for (int c = 0; c < fld.grid.ndim; ++c) {
    const auto bound = [&](int64_t i) { return std::string(i == 0 ? "the minimum" : "the maximum") + " of the axis is"; };
    // Once one axis names a file, read_axis refuses an axis without one. The description is
    // written only after all axes have succeeded.
    if (read_axis(param, fld.stepf.coord(0, c), c, type, 2, extent[c], 1, bound) != 0) return 255;
  }
  for (int c = 0; c < 3; ++c) {
    fld.grid.min_ext[c] = extent[c][0];
    fld.grid.max_ext[c] = extent[c][1];
  }
  filter_log(kLogFile, "|||| uniform grid extents from its coordinate files: min (%f, %f, %f), max (%f, %f, %f)\n",
             double(fld.grid.min_ext[0]), double(fld.grid.min_ext[1]), double(fld.grid.min_ext[2]),
             double(fld.grid.max_ext[0]), double(fld.grid.max_ext[1]), double(fld.grid.max_ext[2]));
  return 0;
}

int fld_read_coordinates(ConversionState& st, const FilterParam& param, const FldDescription& fld) {
  // The first coordinate's reference alone decides, so coordinate files take precedence over a
  // geom_file that is also given.
  if (!fld.stepf.coord(0, 0).fname.empty()) {
    return read_coordinate_files(st, param, fld);
  }
  if (param.geom_file.empty()) {
    return fld_refuse(fld_path(param, param.field_file) + ": a " + fld.grid.field +
                  " grid needs coordinate files (coord lines) or a geom_file");
  }
  return read_geometry_file(st, param, fld);
}
