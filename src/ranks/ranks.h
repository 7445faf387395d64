#pragma once
// The processes (ranks) that share one run. A program built without MPI, or
// started without an MPI launcher (mpirun, srun), is one rank: rank 0 of 1,
// and no call below communicates. Nothing else includes mpi.h.
//
// Every collective call below is made by every rank in the same order. A
// rank that fails does not wait for the others to finish: it tells its
// failure at the next agreement they meet (agree(false), or tell_failure()
// on its way out), and after an agreement that saw a failure no rank
// communicates again, so that no rank can wait for one that has stopped.
#include <cstddef>
#include <vector>

namespace ranks {

// Joins the ranks of the launcher that started the program, if one did; on
// destruction (the end of main) leaves them. One per process.
class Session {
 public:
  Session(int* argc, char*** argv);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

int count();  // the ranks of the run, 1 without a launcher
int self();   // this rank, 0 .. count() - 1
// The ranks of the run on this machine, this one included.
int on_this_machine();

// Whether every rank is ok: -1 when all are, else the lowest rank that is
// not. Once an agreement has seen a failure, later calls return that rank
// at once, without communicating.
int agree(bool ok);
// A failure of this rank told at the next agreement, unless an agreement
// has seen a failure already (this one's or another's).
void tell_failure();

// `bytes` bytes of every rank (the same count on each), at rank 0 one after
// another in rank order; empty on the other ranks.
std::vector<unsigned char> gather_to_first(const void* data, size_t bytes);

}  // namespace ranks
