#include "ranks/ranks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef QUOR_WITH_MPI
#include <mpi.h>

#include <chrono>
#include <thread>
#endif

namespace ranks {
namespace {

int g_count = 1;
int g_self = 0;
int g_on_this_machine = 1;
// The lowest failed rank an agreement has seen, -1 while none.
int g_failed = -1;

// The lowest rank that is not ok, or g_count when every rank is; and the
// gathering of several ranks (only asked when there are several).
int lowest_not_ok(bool ok);
std::vector<unsigned char> gather_ranks(const void* data, size_t bytes);

}  // namespace

int count() { return g_count; }
int self() { return g_self; }
int on_this_machine() { return g_on_this_machine; }

int agree(bool ok) {
  if (g_failed >= 0) return g_failed;
  const int lowest = g_count == 1 ? (ok ? 1 : 0) : lowest_not_ok(ok);
  if (lowest < g_count) g_failed = lowest;
  return g_failed;
}

void tell_failure() {
  if (g_failed < 0) agree(false);
}

std::vector<unsigned char> gather_to_first(const void* data, size_t bytes) {
  if (g_count > 1) return gather_ranks(data, bytes);
  const auto* from = static_cast<const unsigned char*>(data);
  return {from, from + bytes};
}

#ifdef QUOR_WITH_MPI

namespace {

bool g_joined = false;

// A program started by hand is one rank: starting MPI without a launcher
// takes a third of a second and may print warnings, so it is only started
// when a launcher's variables say there are ranks to join (Open MPI's
// mpirun; PMIx and PMI, which srun and other launchers set).
bool started_by_launcher() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
    if (const char* value = std::getenv(name); value && *value) return true;
  }
  return false;
}

// Waits for a request without keeping a CPU busy: ranks that wait at an
// agreement share the machine with the threads of the ranks they wait for.
void wait_idle(MPI_Request& request) {
  auto pause = std::chrono::microseconds(20);
  for (int done = 0;;) {
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) return;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(1000));
  }
}

int lowest_not_ok(bool ok) {
  int mine = ok ? g_count : g_self, lowest = g_count;
  MPI_Request request;
  MPI_Iallreduce(&mine, &lowest, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD, &request);
  wait_idle(request);
  return lowest;
}

std::vector<unsigned char> gather_ranks(const void* data, size_t bytes) {
  std::vector<unsigned char> all(g_self == 0 ? bytes * static_cast<size_t>(g_count) : 0);
  // MPI counts are ints: large tables go in pieces, each piece of every
  // rank then moved to its place.
  constexpr size_t kPiece = size_t{1} << 26;
  std::vector<unsigned char> pieces(g_self == 0 ? std::min(bytes, kPiece) * static_cast<size_t>(g_count) : 0);
  for (size_t done = 0; done < bytes;) {
    const size_t n = std::min(kPiece, bytes - done);
    MPI_Gather(static_cast<const unsigned char*>(data) + done, static_cast<int>(n), MPI_BYTE, pieces.data(),
               static_cast<int>(n), MPI_BYTE, 0, MPI_COMM_WORLD);
    for (size_t r = 0; g_self == 0 && r < static_cast<size_t>(g_count); ++r) {
      std::memcpy(all.data() + r * bytes + done, pieces.data() + r * n, n);
    }
    done += n;
  }
  return all;
}

}  // namespace

Session::Session(int* argc, char*** argv) {
  if (!started_by_launcher()) return;
  int provided = 0;
  // Only the main thread communicates; the OpenMP teams never do.
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  g_joined = true;
  MPI_Comm_size(MPI_COMM_WORLD, &g_count);
  MPI_Comm_rank(MPI_COMM_WORLD, &g_self);
  MPI_Comm machine;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &machine);
  MPI_Comm_size(machine, &g_on_this_machine);
  MPI_Comm_free(&machine);
}

Session::~Session() {
  if (g_joined) MPI_Finalize();
}

#else  // one rank: count() stays 1, the collectives are never asked

namespace {
int lowest_not_ok(bool ok) { return ok ? 1 : 0; }
std::vector<unsigned char> gather_ranks(const void*, size_t) { return {}; }
}  // namespace

Session::Session(int*, char***) {}
Session::~Session() = default;

#endif

}  // namespace ranks
