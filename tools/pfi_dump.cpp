// pfi_dump: prints the index file of a conversion field by field, to check
// what a conversion wrote.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binio/binary_reader.h"
#include "output/pfi.h"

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

// The fields stand in the order of the nine words that open the file, because dump copies those
// words over the struct in one block. Reordering fields here would silently mislabel the printed
// values.
struct Head {
  int32_t nodes, elements, element_type, file_type, out_num, kinds, first_step, last_step, nvolumes;
};

// Returns 1 so that a caller can report and leave in one statement; main passes the value on as
// the exit status.
int refuse(const std::string& what) {
  std::fprintf(stderr, "pfi_dump: %s\n", what.c_str());
  return 1;
}

// A box is six floats, the three minima first and then the three maxima. Nine significant digits
// are enough to recover a 32-bit float exactly.
void print_box(const char* label, const float* box) {
  std::printf("%s min (%.9g, %.9g, %.9g)  max (%.9g, %.9g, %.9g)\n", label, box[0], box[1], box[2],
              box[3], box[4], box[5]);
}

void print_head(const std::string& path, int64_t size, const Head& h, const float* box) {
  std::printf("file              : %s (%lld bytes)\n", path.c_str(), static_cast<long long>(size));
  std::printf("nodes             : %d\n", h.nodes);
  std::printf("elements          : %d\n", h.elements);
  std::printf("element type      : %d\n", h.element_type);
  std::printf("file type         : %d\n", h.file_type);
  std::printf("out_num           : %d\n", h.out_num);
  std::printf("kinds             : %d\n", h.kinds);
  std::printf("first step        : %d\n", h.first_step);
  std::printf("last step         : %d\n", h.last_step);
  std::printf("sub-volumes       : %d\n", h.nvolumes);
  print_box("domain box        :", box);
}

// Reads and checks the whole file before printing, so a refused file leaves nothing on standard
// output.
int dump(const std::string& path) {
  BinaryReader in;
  if (!in.open(path)) return refuse(in.error());
  Head h{};
  float domain[6];
  // Guards the memcpy below: padding or an added field would break the match with the nine words
  // read.
  static_assert(sizeof(Head) == 9 * sizeof(int32_t));
  int32_t words[9];
  if (!in.read_i32s(words, 9) || !in.read_f32s(domain, 6)) return refuse(in.error());
  std::memcpy(&h, words, sizeof h);

  // Both ends count, so steps 5 to 7 give 3. The 64-bit arithmetic keeps extreme step numbers from
  // overflowing.
  const int64_t nsteps = int64_t{h.last_step} - h.first_step + 1;
  if (h.nvolumes < 0)
    return refuse(path + ": the sub-volume count " + std::to_string(h.nvolumes) + " is negative");
  if (h.kinds < 0)
    return refuse(path + ": the kind count " + std::to_string(h.kinds) + " is negative");
  // A count of zero passes: first step 5 with last step 4 describes a file without steps.
  if (nsteps < 0) return refuse(path + ": the last step comes before the first");
  // Each sub-volume takes 32 bytes: two 4-byte counts and a 24-byte box. This comes before the
  // vectors below, whose sizes rest on a count taken from the file.
  if (!in.fits(h.nvolumes, 32)) {
    return refuse(path + ": " + std::to_string(in.size()) +
                  " bytes can not hold the counts and boxes of " + std::to_string(h.nvolumes) +
                  " sub-volumes (" + std::to_string(pfi_geometry_bytes(h.nvolumes)) +
                  " bytes needed)");
  }
  const auto nvol = static_cast<size_t>(h.nvolumes);
  std::vector<int32_t> nodes(nvol), elems(nvol);
  std::vector<float> boxes(6 * nvol);
  // The data is stored by column: all node counts, then all element counts, then all boxes. The
  // reads must keep this order.
  if (!in.read_i32s(nodes.data(), nvol) || !in.read_i32s(elems.data(), nvol) ||
      !in.read_f32s(boxes.data(), boxes.size())) {
    return refuse(in.error());
  }
  // One minimum and one maximum float per step and kind: 2 steps of 3 kinds take 48 bytes.
  const int64_t range_bytes = 8 * nsteps * h.kinds;
  // Ending right after the boxes is valid too, and is later reported as no value ranges.
  if (in.remaining() != 0 && in.remaining() != range_bytes) {
    return refuse(path + ": " + std::to_string(in.remaining()) +
                  " bytes follow the sub-volumes, but the value ranges of " +
                  std::to_string(nsteps) + " steps of " + std::to_string(h.kinds) + " kinds take " +
                  std::to_string(range_bytes));
  }
  std::vector<float> ranges;
  if (in.remaining() > 0) {
    ranges.resize(static_cast<size_t>(range_bytes / 4));
    if (!in.read_f32s(ranges.data(), ranges.size())) return refuse(in.error());
  }

  print_head(path, in.size(), h, domain);
  for (size_t j = 0; j < nvol; ++j) {
    std::printf("sub-volume %7zu : nodes %d, elements %d,", j, nodes[j], elems[j]);
    // The empty label lets the box finish the line begun above.
    print_box("", &boxes[6 * j]);
  }
  if (ranges.empty()) {
    std::printf("value ranges      : none\n");
    return 0;
  }
  std::printf("value ranges      :\n");
  for (int64_t s = 0; s < nsteps; ++s) {
    for (int64_t k = 0; k < h.kinds; ++k) {
      // Kinds vary fastest, two floats per pair. With 2 steps of 3 kinds, s = 1 and k = 2 give i =
      // 10, so the last pair is elements 10 and 11.
      const size_t i = static_cast<size_t>(2 * (s * h.kinds + k));
      // The step is printed with its own number, counted from the first step, while the kind is a
      // 0-based index.
      std::printf("step %lld kind %lld : min %.9g, max %.9g\n",
                  static_cast<long long>(h.first_step + s), static_cast<long long>(k), ranges[i],
                  ranges[i + 1]);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Requested help goes to standard output with status 0, while a wrong argument count below
  // prints the same text to standard error with status 1.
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
