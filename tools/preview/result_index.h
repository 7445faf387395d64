#pragma once
// The index of a conversion ("<prefix>.pfi") read back whole. Its size must
// be exactly what its counts declare: the geometry part, followed by nothing
// (steps not converted yet) or by the value ranges of every step and kind.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ResultIndex {
  std::string path;
  int64_t bytes = 0;
  int32_t nodes = 0, elements = 0, element_type = 0, file_type = 0, out_num = 0, kinds = 0;
  int32_t first_step = 0, last_step = 0, nvolumes = 0;
  std::array<float, 6> domain{};  // min xyz, then max xyz
  std::vector<int32_t> nodes_per_subvolume, elems_per_subvolume;
  std::vector<std::array<float, 6>> boxes;
  std::vector<float> ranges;  // per step, per kind: minimum, maximum; empty before the steps

  int64_t steps() const { return int64_t{last_step} - first_step + 1; }
};

// Reads and checks the index at `path`; false with the reason, naming the
// file, in `error`.
bool read_result_index(const std::string& path, ResultIndex& index, std::string& error);
