#pragma once
// When a loop is worth the thread team. Waking the team costs tens of
// microseconds, and a run at a large n_layer visits millions of small
// sub-volumes: their loops stay on the calling thread.
#include <cstdint>

inline constexpr int64_t kParallelMinItems = int64_t{1} << 15;
