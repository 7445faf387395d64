#pragma once
// Fixed facts of the element types, numbered as in AVS UCD (0 point … 14
// quadratic hexahedron), and their correspondence with VTK cell types.
#include <array>
#include <cstdint>
#include <span>

inline constexpr int kUcdTypeCount = 15;
inline constexpr int kMaxElementNodes = 20;  // the quadratic hexahedron

// Nodes per UCD element type 0..14.
inline constexpr std::array<int32_t, kUcdTypeCount> kUcdNodeCount = {
    1, 2, 3, 4, 4, 5, 6, 8, 3, 6, 8, 10, 13, 15, 20};

// Nodes per VTK cell type 0..19; 0 for cells of variable size.
inline constexpr std::array<int32_t, 20> kVtkNodeCount = {
    0, 1, 0, 2, 0, 3, 0, 0, 4, 4, 4, 8, 8, 6, 5, 3, 6, 8, 10, 20};

struct VtkToUcd {
  int32_t ucd_type;  // 100 + t: VTK cell type t has no UCD counterpart
  int32_t nodes;     // -1: cell of variable size
};

// One row per VTK cell type 0..15.
inline constexpr std::array<VtkToUcd, 16> kVtkToUcd = {{
    {100, 0}, {0, 1}, {102, -1}, {1, 2}, {104, -1}, {2, 3}, {106, -1}, {107, -1},
    {3, 4}, {3, 4}, {4, 4}, {7, 8}, {7, 8}, {6, 6}, {5, 5}, {0, 0}}};

// Types a UCD binary mesh may hold (linear 2..7 and the quadratic 9, 10, 11, 14).
constexpr bool ucd_type_accepted(int type) {
  switch (type) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 11: case 14:
      return true;
    default:
      return false;
  }
}

// Name of a type in the per-type count lines of the log; empty for 0, 1, 8.
constexpr const char* ucd_type_log_name(int type) {
  constexpr std::array<const char*, kUcdTypeCount> names = {
      "", "", "Trai", "Quad", "Tetra", "Pyramid", "Prism", "Hexa",
      "", "Trai2", "Quad2", "Tetra2", "Pyramid2", "Prism2", "Hexa2"};
  return type >= 0 && type < kUcdTypeCount ? names[type] : "";
}

// The node-count table in use: UCD numbering for UCD input, VTK numbering for
// VTK input (chosen by the entry point).
using ElementNodeTable = std::span<const int32_t>;
