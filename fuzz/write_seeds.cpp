// quor_fuzz_seeds TARGET DIR: writes the seed corpus of TARGET into DIR;
// quor_fuzz_seeds --list: the names of the targets.
#include <cstdio>
#include <filesystem>
#include <string>

#include "harness.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const qfuzz::Target& t : qfuzz::targets()) std::puts(t.name);
    return 0;
  }
  const qfuzz::Target* target = argc == 3 ? qfuzz::find_target(argv[1]) : nullptr;
  if (!target) {
    std::fprintf(stderr, "usage: %s TARGET DIR | --list\n", argc > 0 ? argv[0] : "quor_fuzz_seeds");
    return 2;
  }
  std::filesystem::create_directories(argv[2]);
  if (target->seeds) target->seeds(qfuzz::Seeds(argv[2]));
  return 0;
}
