#pragma once
// What the output layouts share: how many writers write independent files
// side by side, the first failure of such writes, and the writers' arrays.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "log/message.h"
#include "output/data_files.h"
#include "state/conversion_state.h"

// Output of many small files is bound by the file system's directory
// updates; a few writers overlap the waits, more only contend in the kernel.
// Fewer or larger files are bound by building their arrays: the whole team
// writes them, each writer building its own with serial loops, so that no
// parallel region is opened per sub-volume. A single one gets the team
// inside its loops.
constexpr int kFileWriters = 4;
constexpr int32_t kParallelFileMin = 256;
// Files of more nodes than this on average are large.
constexpr int64_t kLargeFileNodes = 16384;

// Writers for `count` files that hold `nodes` nodes together.
int writers_for(int32_t count, int64_t nodes);

int64_t gathered_nodes(const ConversionState& st);

// The first failure of `count` independent writes, run by a few threads at
// once when there are many: the lowest j whose write(j) returned a message
// (the failed operation's line), with that message; {count, nullptr} when
// every write succeeded. A failure stops the writers: no write starts after
// it (a full disk fails them all), and of writes failing at the same time
// only the reported one leaves its lines in the error file.
struct FirstFailure {
  int32_t index;
  const char* message;
};

template <typename Write>
FirstFailure write_in_order(int32_t count, Write&& write) {
  for (int32_t j = 0; j < count; ++j) {
    if (const char* message = write(j)) return {j, message};
  }
  return {count, nullptr};
}

template <typename Write>
FirstFailure write_side_by_side(int32_t count, Write&& write, int writers) {
  if (writers <= 1) return write_in_order(count, write);
  FirstFailure first{count, nullptr};
  std::string first_lines;  // the error entries of the reported failure
  std::atomic<bool> stop{false};
  const int32_t chunk = std::clamp(count / (8 * writers), 1, 16);
#pragma omp parallel for schedule(dynamic, chunk) num_threads(writers)
  for (int32_t j = 0; j < count; ++j) {
    if (stop.load(std::memory_order_relaxed)) continue;
    const char* message;
    std::string lines;
    {
      ErrorCapture capture;
      message = write(j);
      lines = capture.take();
    }
    if (!message) {
      append_log_text(kErrorFile, lines);  // what a successful write had to say stays
      continue;
    }
    stop.store(true, std::memory_order_relaxed);
#pragma omp critical(first_failed_write)
    if (j < first.index) {
      first = {j, message};
      first_lines = std::move(lines);
    }
  }
  append_log_text(kErrorFile, first_lines);
  return first;
}

// write_side_by_side of files that share the sub-volumes' nodes.
template <typename Write>
FirstFailure write_files_side_by_side(const ConversionState& st, int32_t count, Write&& write) {
  return write_side_by_side(count, write, writers_for(count, gathered_nodes(st)));
}

// The scratch arrays of every writer: one per thread of the team, and as
// many as there are writers where they may outnumber the team. The arrays
// grow as large as the largest sub-volumes (the whole mesh at n_layer 0), so
// they are given back after the geometry and after the steps.
class WriterTeam {
 public:
  WriterTeam();
  // The calling thread's.
  WriterScratch& own();
  void release();

 private:
  size_t count_;
  std::unique_ptr<WriterScratch[]> scratch_;
};

// Empties the geometry arrays of a writer, keeping their memory.
inline void clear_geometry(WriterScratch& scratch) {
  scratch.coords.clear();
  scratch.entries.clear();
}
