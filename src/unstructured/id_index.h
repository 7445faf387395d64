#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/parallel_policy.h"
#include "core/fresh_array.h"

// Lowest position of every id of a list (node or element ids): a table over
// the id range when the ids are dense, a hash map otherwise. Lookups may run
// on many threads at once.
class IdIndex {
 public:
  IdIndex() = default;
  explicit IdIndex(const std::vector<int32_t>& ids) {
    if (ids.empty()) return;
    const auto n = static_cast<int64_t>(ids.size());
    int32_t lo = ids[0], hi = ids[0];
#pragma omp parallel for schedule(static) reduction(min : lo) reduction(max : hi) if (n >= kParallelMinItems)
    for (int64_t k = 0; k < n; ++k) {
      lo = std::min(lo, ids[k]);
      hi = std::max(hi, ids[k]);
    }
    const int64_t range = int64_t{hi} - lo + 1;
    if (range <= 4 * n + 1024) {
      min_id_ = lo;
      fill_table(ids, range);
    } else {
      dense_ = false;
      map_.reserve(ids.size());
      for (size_t k = 0; k < ids.size(); ++k) map_.try_emplace(ids[k], static_cast<int32_t>(k));
    }
  }

  // 0-based position, -1 when no node has the id.
  int32_t position(int32_t id) const {
    if (dense_) {
      const int64_t at = int64_t{id} - min_id_;
      return at >= 0 && at < static_cast<int64_t>(table_.size()) ? table_[static_cast<size_t>(at)] : -1;
    }
    const auto it = map_.find(id);
    return it == map_.end() ? -1 : it->second;
  }

 private:
  // Every slot ends at the lowest position of its id, whichever thread
  // comes first.
  void fill_table(const std::vector<int32_t>& ids, int64_t range) {
    fresh_array(table_, static_cast<size_t>(range));
    const auto n = static_cast<int64_t>(ids.size());
#pragma omp parallel if (n >= kParallelMinItems)
    {
#pragma omp for schedule(static)
      for (int64_t at = 0; at < range; ++at) table_[at] = -1;
#pragma omp for schedule(static)
      for (int64_t k = 0; k < n; ++k) {
        std::atomic_ref<int32_t> slot(table_[static_cast<size_t>(int64_t{ids[k]} - min_id_)]);
        int32_t seen = slot.load(std::memory_order_relaxed);
        while ((seen < 0 || k < seen) &&
               !slot.compare_exchange_weak(seen, static_cast<int32_t>(k), std::memory_order_relaxed)) {
        }
      }
    }
  }

  bool dense_ = true;
  int64_t min_id_ = 0;
  std::vector<int32_t> table_;
  std::unordered_map<int32_t, int32_t> map_;
};

