#pragma once
// Timing pieces shared by the benchmark programs: wall clock, the floor of
// reading a whole file into fresh memory, medians.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// read() of the whole file into the buffer that make(size) returns, the
// allocation included; -1 when the file can not be read whole.
template <typename Make>
double whole_read_ms(const std::string& path, Make&& make) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, 0, SEEK_SET);
  auto buffer = make(static_cast<size_t>(size));
  int64_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, &buffer[0] + done, static_cast<size_t>(size - done));
    if (got <= 0) break;
    done += got;
  }
  ::close(fd);
  return done == size ? ms_since(start) : -1;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One phase's times over the repetitions.
template <typename Phases>
std::vector<double> column(const std::vector<Phases>& runs, double Phases::*field) {
  std::vector<double> v;
  for (const Phases& t : runs) v.push_back(t.*field);
  return v;
}

// "name  median  min" of one phase, in ms.
template <typename Phases>
void print_phase(const std::vector<Phases>& runs, const char* name, double Phases::*field) {
  const std::vector<double> v = column(runs, field);
  std::printf("%-30s %9.1f %9.1f\n", name, median(v), *std::min_element(v.begin(), v.end()));
}

}  // namespace bench
