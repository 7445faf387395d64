// How many threads a run takes beside other work.
#include <gtest/gtest.h>

#include "core/thread_team.h"

namespace {

TEST(ThreadTeam, OtherRunnableThreadsComeFromTheFourthFieldOfTheLoadAverage) {
  struct Case {
    const char* text;
    int others;
  };
  const Case cases[] = {
      {"0.52 0.58 0.59 1/1021 4242\n", 0},  // the reader alone
      {"7.01 3.20 1.10 8/300 77", 7},
      {"0.00  0.01  0.05  3/120 999", 2},    // runs of blanks
      {"0.00 0.01 0.05 0/120 999", -1},      // no reader: no such text
      {"0.00 0.01 0.05 x/120 999", -1},
      {"0.00 0.01 0.05 12", -1},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(others_runnable(c.text), c.others) << '"' << c.text << '"';
}

TEST(ThreadTeam, TheTeamTakesTheCpusOthersLeaveFreeAndNeverNone) {
  EXPECT_EQ(free_cpus(15, 0), 15);
  EXPECT_EQ(free_cpus(15, 7), 8);
  EXPECT_EQ(free_cpus(15, 40), 1);
  EXPECT_EQ(free_cpus(2, -1), 2);
}

// The ranks of one run on a machine count as no other work and share what
// is free.
TEST(ThreadTeam, RanksOnOneMachineShareTheFreeCpus) {
  struct Case {
    int cpus, others, ranks, team;
  };
  const Case cases[] = {
      {15, 0, 1, 15}, {15, 3, 4, 3}, {15, 0, 4, 3}, {15, 10, 4, 2}, {2, 0, 4, 1}, {12, 0, 0, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(free_cpus_per_rank(c.cpus, c.others, c.ranks), c.team) << c.cpus << " " << c.others << " " << c.ranks;
  }
}

}  // namespace
