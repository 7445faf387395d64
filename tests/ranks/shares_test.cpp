// How the ranks of a run divide it: the split the keys ask for (or the one
// chosen for them), the steps of each group, the runs of sub-volumes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ranks/shares.h"

namespace {

TEST(RankSplit, KeysOrTheChoiceDivideTheRanksOrAreRefused) {
  struct Case {
    int32_t ranks, step_div, volume_div, div;
    int64_t nsteps;
    int32_t step_groups, volume_groups;  // 0, 0: refused
    const char* refusal;                 // a part of the message
  };
  const Case cases[] = {
      {4, 2, 2, 2, 10, 2, 2, ""},
      {4, 4, -1, 2, 1, 4, 1, ""},    // more step groups than steps, as asked
      {4, -1, 2, 2, 10, 2, 2, ""},   // the other key follows from the ranks
      {6, 3, -1, 0, 10, 3, 2, ""},   // mpi_div only chooses when no key is given
      {4, -1, -1, 2, 24, 4, 1, ""},  // steps first
      {4, -1, -1, 2, 3, 2, 2, ""},   // too few steps: as many groups as divide the ranks
      {6, -1, -1, 2, 4, 3, 2, ""},
      {4, -1, -1, 2, 1, 1, 4, ""},
      {4, -1, -1, 0, 24, 1, 4, ""},
      {4, -1, -1, 1, 2, 4, 1, ""},
      {4, 3, 2, 2, 10, 0, 0, "mpi_step_div 3 times mpi_volume_div 2 makes 6 ranks, but the run has 4"},
      {4, 3, -1, 2, 10, 0, 0, "mpi_step_div 3 does not divide the 4 ranks"},
      {4, -1, 3, 2, 10, 0, 0, "mpi_volume_div 3 does not divide the 4 ranks"},
      {4, 0, -1, 2, 10, 0, 0, "mpi_step_div 0 is refused"},
      {4, -1, -5, 2, 10, 0, 0, "mpi_volume_div -5 is refused"},
      {4, -1, -1, 3, 10, 0, 0, "mpi_div 3 is refused"},
  };
  for (const Case& c : cases) {
    RankSplit split;
    const std::string why = choose_rank_split(c.ranks, c.step_div, c.volume_div, c.div, c.nsteps, split);
    const std::string row = std::to_string(c.ranks) + " ranks, " + std::to_string(c.step_div) + " x " +
                            std::to_string(c.volume_div) + ", div " + std::to_string(c.div);
    if (c.step_groups == 0) {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << row << ": " << why;
      continue;
    }
    EXPECT_EQ(why, "") << row;
    EXPECT_EQ(split.step_groups, c.step_groups) << row;
    EXPECT_EQ(split.volume_groups, c.volume_groups) << row;
    EXPECT_EQ(split.chosen, c.step_div == -1 && c.volume_div == -1) << row;
  }
}

TEST(RankSplit, StepGroupsTakeContiguousStepsOfCountsOneApart) {
  struct Case {
    int64_t nsteps;
    int32_t groups;
    std::vector<int64_t> firsts, counts;
  };
  const Case cases[] = {
      {24, 4, {0, 6, 12, 18}, {6, 6, 6, 6}},
      {5, 2, {0, 2}, {2, 3}},
      {2, 4, {0, 0, 1, 1}, {0, 1, 0, 1}},
      {2147483647, 2, {0, 1073741823}, {1073741823, 1073741824}},
  };
  for (const Case& c : cases) {
    for (int32_t g = 0; g < c.groups; ++g) {
      const StepRange steps = group_steps(c.nsteps, c.groups, g);
      EXPECT_EQ(steps.first, c.firsts[g]) << c.nsteps << " steps, group " << g;
      EXPECT_EQ(steps.count, c.counts[g]) << c.nsteps << " steps, group " << g;
    }
  }
}

TEST(RankSplit, SubvolumesAreCutIntoRunsOfAboutEqualWork) {
  struct Case {
    std::vector<int64_t> weights;
    int32_t parts;
    std::vector<int32_t> cuts;
  };
  const Case cases[] = {
      {{5, 5, 5, 5}, 2, {0, 2, 4}},
      {{1, 1, 1, 9, 1, 1}, 2, {0, 3, 6}},  // the heavy one alone would be half
      {{1, 1, 1}, 1, {0, 3}},
      {{7}, 3, {0, 0, 1, 1}},  // more parts than sub-volumes: the others are empty
      {{}, 2, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(balanced_cuts(c.weights, c.parts), c.cuts) << c.parts << " parts";
}

}  // namespace
