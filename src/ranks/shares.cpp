/*
 * Turns the rank count and the parameters into a split, and cuts steps and weighted sub-volumes
 * into contiguous ranges. Group counts given as parameters come first in choose_rank_split; `div`
 * decides only when both are -1. A refusal comes back as text, an accepted split as an empty
 * string with the result in `split`. The cuts use whole numbers throughout, so equal inputs give
 * equal ranges.
 */
#include "ranks/shares.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string refusal(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string refusal(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Step groups first: one a rank while there are steps enough, else the
// most groups that divide the ranks and still have a step each.
int32_t step_groups_first(int32_t ranks, int64_t nsteps) {
  if (nsteps >= ranks) return ranks;
  int32_t groups = 1;
  // With 12 ranks and 5 steps the divisors 1, 2, 3 and 4 pass and 6 does not, so there are 4
  // groups of 3 ranks. Without steps it stays at one group.
  for (int32_t d = 1; d <= ranks; ++d) {
    if (ranks % d == 0 && d <= nsteps) groups = d;
  }
  return groups;
}

}  // namespace

std::string choose_rank_split(int32_t ranks, int32_t step_div, int32_t volume_div, int32_t div, int64_t nsteps,
                              RankSplit& split) {
  split = {};
  const bool steps_given = step_div != -1, volumes_given = volume_div != -1;
  if (steps_given && step_div < 1) return refusal("mpi_step_div %d is refused: it counts groups, 1 or more", step_div);
  if (volumes_given && volume_div < 1) {
    return refusal("mpi_volume_div %d is refused: it counts groups, 1 or more", volume_div);
  }
  if (steps_given && volumes_given) {
    // Widened before multiplying, since the product of two int32_t values may not fit in one.
    if (int64_t{step_div} * volume_div != ranks) {
      return refusal("mpi_step_div %d times mpi_volume_div %d makes %lld ranks, but the run has %d: "
                     "the product must be the number of ranks",
                     step_div, volume_div, static_cast<long long>(int64_t{step_div} * volume_div), ranks);
    }
    split.step_groups = step_div;
    split.volume_groups = volume_div;
    return {};
  }
  if (steps_given || volumes_given) {
    const int32_t given = steps_given ? step_div : volume_div;
    // Past this check both quotients below are exact, so the two group counts multiply to `ranks`.
    if (ranks % given != 0) {
      return refusal("%s %d does not divide the %d ranks of the run", steps_given ? "mpi_step_div" : "mpi_volume_div",
                     given, ranks);
    }
    split.step_groups = steps_given ? given : ranks / given;
    split.volume_groups = ranks / split.step_groups;
    return {};
  }
  split.chosen = true;
  switch (div) {
    case 0: split.volume_groups = ranks; break;
    case 1: split.step_groups = ranks; break;
    case 2:
      split.step_groups = step_groups_first(ranks, nsteps);
      split.volume_groups = ranks / split.step_groups;
      break;
    default:
      return refusal("mpi_div %d is refused: 0 shares the sub-volumes among the ranks, 1 the steps, "
                     "2 (the default) both, the steps first",
                     div);
  }
  return {};
}

StepRange group_steps(int64_t nsteps, int32_t groups, int32_t group) {
  // A group ends where the next one starts, so there is no gap or overlap: 10 steps in 3 groups
  // start at 0, 3 and 6 and count 3, 3 and 4. With fewer steps than groups some counts are 0.
  const int64_t first = nsteps * group / groups;
  return {first, nsteps * (group + 1) / groups - first};
}

std::vector<int32_t> balanced_cuts(const std::vector<int64_t>& weights, int32_t parts) {
  const size_t n = weights.size();
  std::vector<int64_t> before(n + 1, 0);  // the weight of the sub-volumes before index j
  for (size_t j = 0; j < n; ++j) before[j + 1] = before[j] + weights[j];
  std::vector<int32_t> cuts(static_cast<size_t>(parts) + 1, static_cast<int32_t>(n));
  cuts[0] = 0;
  size_t j = 0;
  for (int32_t k = 1; k < parts; ++k) {
    // Run k starts at the index whose weight before it is nearest to k
    // shares of the total (scaled by `parts` to stay whole).
    const int64_t target = before[n] * k;
    while (j < n && before[j] * parts < target) ++j;
    const size_t previous = static_cast<size_t>(cuts[static_cast<size_t>(k) - 1]);
    // For weights 4, 4, 1 in two parts the target is 9; j stops at 2 (8 * 2 = 16), but index 1 (4
    // * 2 = 8) is nearer, so the sums are 4 and 5. A tie keeps the later index. Comparing j with
    // `previous` keeps the cuts from going backwards; a run may be empty.
    const bool nearer_before = j > previous && target - before[j - 1] * parts < before[j] * parts - target;
    cuts[static_cast<size_t>(k)] = static_cast<int32_t>(nearer_before ? j - 1 : j);
  }
  return cuts;
}
