#pragma once
// How the ranks of a run divide it. `step_groups` groups share the steps,
// each group a contiguous range of them; the `volume_groups` ranks of a group
// share the sub-volumes of its steps. Rank r is member r % volume_groups of
// group r / volume_groups. Arithmetic only, so that every rank, knowing the
// same counts, makes the same division.
#include <cstdint>
#include <string>
#include <vector>

struct RankSplit {
  int32_t step_groups = 1;
  int32_t volume_groups = 1;
  bool chosen = false;  // by the run, the parameters naming no groups
};

// The split of `ranks` ranks for `nsteps` steps by the parameters
// mpi_step_div and mpi_volume_div (-1 when absent: the other one, or both,
// follow from the rank count) and mpi_div, which chooses when neither is
// given: 0 the sub-volumes, 1 the steps, 2 both, the steps first (as many
// step groups as there are ranks when there are steps enough, else the most
// that divide the ranks and have a step each). Empty, or why the parameters
// are refused.
std::string choose_rank_split(int32_t ranks, int32_t step_div, int32_t volume_div, int32_t div, int64_t nsteps,
                              RankSplit& split);

// The steps of group `group` of `groups`: offsets from start_step, [first,
// first + count); the counts of the groups differ by one at the most.
struct StepRange {
  int64_t first = 0;
  int64_t count = 0;
};
StepRange group_steps(int64_t nsteps, int32_t groups, int32_t group);

// `weights` cut into `parts` contiguous runs of about equal sums: the
// parts + 1 indices where the runs start, the last one weights.size().
std::vector<int32_t> balanced_cuts(const std::vector<int64_t>& weights, int32_t parts);
