// pfi_dump: prints the index file of a conversion field by field, to check
// what a conversion wrote.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "preview/result_index.h"

namespace {

constexpr const char* kUsage =
    "usage: pfi_dump FILE.pfi\n"
    "\n"
    "Prints every field of the index file of a conversion: the mesh totals, the\n"
    "output arrangement, the step range, the domain box, one line per sub-volume\n"
    "(0-based index; its output files carry index + 1) with its node and element\n"
    "counts and box, and the value range of every step and kind once the steps\n"
    "have been converted. A file shorter or longer than its counts declare is\n"
    "refused (exit status 1).\n";

int refuse(const std::string& what) {
  std::fprintf(stderr, "pfi_dump: %s\n", what.c_str());
  return 1;
}

void print_box(const char* label, const float* box) {
  std::printf("%s min (%.9g, %.9g, %.9g)  max (%.9g, %.9g, %.9g)\n", label, box[0], box[1], box[2],
              box[3], box[4], box[5]);
}

void print_head(const ResultIndex& h) {
  std::printf("file              : %s (%lld bytes)\n", h.path.c_str(), static_cast<long long>(h.bytes));
  std::printf("nodes             : %d\n", h.nodes);
  std::printf("elements          : %d\n", h.elements);
  std::printf("element type      : %d\n", h.element_type);
  std::printf("file type         : %d\n", h.file_type);
  std::printf("out_num           : %d\n", h.out_num);
  std::printf("kinds             : %d\n", h.kinds);
  std::printf("first step        : %d\n", h.first_step);
  std::printf("last step         : %d\n", h.last_step);
  std::printf("sub-volumes       : %d\n", h.nvolumes);
  print_box("domain box        :", h.domain.data());
}

int dump(const std::string& path) {
  ResultIndex h;
  std::string error;
  if (!read_result_index(path, h, error)) return refuse(error);

  print_head(h);
  for (size_t j = 0; j < h.boxes.size(); ++j) {
    std::printf("sub-volume %7zu : nodes %d, elements %d,", j, h.nodes_per_subvolume[j], h.elems_per_subvolume[j]);
    print_box("", h.boxes[j].data());
  }
  if (h.ranges.empty()) {
    std::printf("value ranges      : none\n");
    return 0;
  }
  std::printf("value ranges      :\n");
  for (int64_t s = 0; s < h.steps(); ++s) {
    for (int64_t k = 0; k < h.kinds; ++k) {
      const size_t i = static_cast<size_t>(2 * (s * h.kinds + k));
      std::printf("step %lld kind %lld : min %.9g, max %.9g\n",
                  static_cast<long long>(h.first_step + s), static_cast<long long>(k), h.ranges[i],
                  h.ranges[i + 1]);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  return dump(argv[1]);
}
