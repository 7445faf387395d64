#pragma once
// The binary index of a conversion ("<out_dir>/<prefix>.pfi"), little-endian
// 4-byte words without gaps:
//   nodes, elements, element type, file type (0, 1, or 2 for any other),
//   out_num, kinds, first step, last step, sub-volumes V   (9 int32)
//   domain box min xyz, max xyz                            (6 float32)
//   nodes per sub-volume, elements per sub-volume          (V + V int32)
//   per sub-volume: box min xyz, max xyz                   (6 V float32)
// followed, once the steps are converted, by the value ranges: per step,
// per kind, minimum then maximum (2 S K float32).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "output/names.h"

inline constexpr int64_t pfi_geometry_bytes(int64_t nvolumes) { return 60 + 32 * nvolumes; }

// What the geometry part holds besides the fields taken from the parameters
// and the kind count; the sub-volume arrays have V entries each.
struct PfiGeometry {
  int32_t nnodes = 0;
  int32_t nelements = 0;
  int32_t element_type = 0;
  std::array<float, 3> min{};
  std::array<float, 3> max{};
  std::span<const int32_t> nodes_per_subvolume;
  std::span<const int32_t> elems_per_subvolume;
  std::span<const std::array<float, 6>> boxes;  // min xyz, then max xyz
  int32_t first_leaf = 0;                       // tree index of sub-volume 0, for the log
};

// Creates the (partial) index file and writes its geometry part from `geom`. 0 or 255.
int write_pfi_geometry(const ConversionState& st, const FilterParam& param,
                       const PfiGeometry& geom);

// Appends the value ranges (S * K minima and maxima, step major) and logs
// them with the step's null flags. 0 or 255.
int append_pfi_values(const ConversionState& st, const FilterParam& param,
                      std::span<const float> value_min, std::span<const float> value_max);

// Creates the index file and writes the geometry part. Returns 0 or 255.
int write_pfi(const ConversionState& st, const FilterParam& param, const float min[3],
              const float max[3]);

// Appends the value ranges of every step. Returns 0 or 255.
int write_pfi_value(const ConversionState& st, const FilterParam& param);

// A run shared among ranks: the value ranges (and null flags and values)
// of every step, each taken whole from the rank that read the step
// (reader_of_step[s] for step index s), gathered in step order into the
// tables of rank 0, which writes the index; the other ranks keep theirs.
// A range is copied, not compared, so that NaN values reach the index as
// they were read. Every rank calls it.
void gather_value_ranges(ConversionState& st, const std::vector<int32_t>& reader_of_step);

// The index's name, and the name it is written under until the run has
// succeeded (run_outputs.h renames it): a ".pfi" file always describes a
// finished conversion.
std::string pfi_file_name(const OutputNames& names);
std::string pfi_partial_file_name(const OutputNames& names);
