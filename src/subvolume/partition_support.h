#pragma once
// Pieces shared by distribution and gathering.
#include <cstdint>
#include <new>
#include <vector>

#include "state/conversion_state.h"

// Gives an array at least n zeroed entries unless it has them already.
// False when memory runs out.
template <typename T>
bool allocate_zeroed(std::vector<T>& v, int64_t n) {
  if (v.size() >= static_cast<size_t>(n)) return true;
  try {
    v.assign(static_cast<size_t>(n), T{});
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Element types and the start of every element's connection entries, which
// meshes of several types are indexed by; builds m_elem_conn_offset when it
// is missing. False after a message naming the operation `who`.
bool mixed_element_tables_ready(ConversionState& st, const char* who);
