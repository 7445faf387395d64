#pragma once
// The size of the thread team a run works with.
#include <string_view>

// Other processes' runnable threads in the text of /proc/loadavg
// ("0.52 0.58 0.59 3/1021 4242": 3 runnable, the reader one of them), or -1
// when the text is not of that form.
int others_runnable(std::string_view loadavg);

// Threads for a team on `cpus` CPUs while `others` threads of other
// processes want to run: the CPUs they leave free, at least one.
int free_cpus(int cpus, int others);

// The free CPUs of a machine that `ranks` ranks of one run share: the other
// ranks are no other work, and each rank takes its part, at least one.
int free_cpus_per_rank(int cpus, int others, int ranks);

// Sizes the OpenMP team before the run's first parallel region. A team size
// the user gave (OMP_NUM_THREADS) stands. Otherwise the team takes the CPUs
// that other processes leave free when the run starts: on a shared machine a
// full team keeps finding threads that other work has pushed off their CPUs
// at every barrier, and the idle ones spin for CPUs the others need. The
// `ranks` ranks of a run on this machine share them.
void size_thread_team(int ranks = 1);
