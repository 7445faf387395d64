// Creates N empty files in one directory, one after the other on one thread,
// as a conversion does: the machine's floor for the file count of an output.
// STEP (1 when absent) goes into the names, so that several of these side by
// side can create their files in one directory, as ranks sharing a run do.
//
//   make_files N DIR [STEP]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "binio/binary_writer.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s N DIR [STEP]\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const long long count = std::strtoll(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || count < 0) {
    std::fprintf(stderr, "make_files: N must be a count, not %s\n", argv[1]);
    return 2;
  }
  const std::string dir = argv[2];
  const long step = argc == 4 ? std::strtol(argv[3], &end, 10) : 1;
  if (argc == 4 && (end == argv[3] || *end != '\0' || step < 0 || step > 99999)) {
    std::fprintf(stderr, "make_files: STEP must be a step number, not %s\n", argv[3]);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "make_files: can not create %s (%s)\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  // Names as long as the sub-volume files, so that directory entries cost alike.
  char name[64];
  BinaryWriter file;
  for (long long i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "/bench_%05ld_%07lld_%07lld.dat", step, i + 1, count);
    if (!file.open(dir + name) || !file.close()) {
      std::fprintf(stderr, "make_files: %s\n", file.error().c_str());
      return 1;
    }
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", s);
  return 0;
}
