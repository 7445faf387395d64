// Creates N empty files in one directory, one after the other on one thread,
// as a conversion does: the machine's floor for the file count of an output.
//
//   make_files N DIR
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "binio/binary_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s N DIR\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const long long count = std::strtoll(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || count < 0) {
    std::fprintf(stderr, "make_files: N must be a count, not %s\n", argv[1]);
    return 2;
  }
  const std::string dir = argv[2];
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
    std::snprintf(name, sizeof name, "/bench_%05d_%07lld_%07lld.dat", 1, i + 1, count);
    if (!file.open(dir + name) || !file.close()) {
      std::fprintf(stderr, "make_files: %s\n", file.error().c_str());
      return 1;
    }
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", s);
  return 0;
}
