// pfi_dump: prints the index file of a conversion field by field, to check
// what a conversion wrote, and makes previews of the result for VTK tools.
#include <vtkMultiBlockDataSet.h>
#include <vtkObject.h>
#include <vtkUnstructuredGrid.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

#include "preview/preview_files.h"
#include "preview/result_index.h"
#include "preview/result_mesh.h"

namespace {

constexpr const char* kUsage =
    "usage: pfi_dump FILE.pfi\n"
    "\n"
    "Prints every field of the index file of a conversion: the mesh totals, the\n"
    "output arrangement, the step range, the domain box, one line per sub-volume\n"
    "(0-based index; its output files carry index + 1) with its node and element\n"
    "counts and box, and the value range of every step and kind once the steps\n"
    "have been converted. A file shorter or longer than its counts declare is\n"
    "refused (exit status 1).\n"
    "\n"
    "usage: pfi_dump [--boxes FILE.vtu] [--mesh STEP FILE.vtm] FILE.pfi\n"
    "\n"
    "Writes previews of the result for ParaView or any VTK tool instead:\n"
    "  --boxes FILE.vtu      every sub-volume's box as one hexahedron, with its\n"
    "                        index, node count and element count as cell data\n"
    "  --mesh STEP FILE.vtm  every sub-volume's mesh of step STEP read back from\n"
    "                        the output files beside the index, with the step's\n"
    "                        value kinds as point data and the sub-volume index\n"
    "                        as cell data (the pieces go into the folder FILE/)\n"
    "A file that is no index, output files whose sizes disagree with the index or\n"
    "that are missing are refused with exit status 1, and no preview is left.\n";

// Prints the reason to stderr and gives back the exit status 1, so that a caller can end with
// "return refuse(...)".
int refuse(const std::string& what) {
  std::fprintf(stderr, "pfi_dump: %s\n", what.c_str());
  return 1;
}

// Takes six floats, min xyz then max xyz, as ResultIndex keeps its boxes. Nine significant digits
// are enough to tell any two different floats apart, so the text can be compared with what the
// file holds.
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
  // Nothing is printed to stdout before the whole index has been read and checked, so a refused
  // file gives no partial listing.
  if (!read_result_index(path, h, error)) return refuse(error);

  print_head(h);
  for (size_t j = 0; j < h.boxes.size(); ++j) {
    // The count vectors and the boxes are resized to the same sub-volume count by
    // read_result_index, so one j serves all three.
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
      // Each step holds a minimum and a maximum for every kind in turn. With 3 kinds, step offset
      // 2 and kind 1 give 2 * (2 * 3 + 1) = 14: the minimum is entry 14 and the maximum entry 15.
      const size_t i = static_cast<size_t>(2 * (s * h.kinds + k));
      std::printf("step %lld kind %lld : min %.9g, max %.9g\n",
                  static_cast<long long>(h.first_step + s), static_cast<long long>(k), h.ranges[i],
                  h.ranges[i + 1]);
    }
  }
  return 0;
}

struct Options {
  std::string index;
  std::string boxes;  // "" for none
  // Set together with mesh_step by --mesh; empty when no mesh preview is wanted.
  std::string mesh;
  // Kept as typed, so that write_previews can quote it when it is no number.
  std::string mesh_step;
};

// False when the arguments are no command line of this tool.
bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option without enough arguments after it fails this test and the next one, and is then
    // refused below because it starts with "-".
    if (arg == "--boxes" && i + 1 < argc) {
      o.boxes = argv[++i];
    } else if (arg == "--mesh" && i + 2 < argc) {
      // The step is taken without looking at its first character, so a negative step such as -3 is
      // not mistaken for an option.
      o.mesh_step = argv[++i];
      o.mesh = argv[++i];
    } else if (arg.starts_with("-") || !o.index.empty()) {
      return false;
    } else {
      o.index = arg;
    }
  }
  return !o.index.empty();
}

// The whole text must be one decimal int32_t. "12x" stops before the end, while "", "+5" and a
// number out of range give an error code; each of these returns nullopt.
std::optional<int32_t> step_number(const std::string& text) {
  int32_t step = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), step);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return step;
}

// The int64_t start value makes the additions 64-bit; with a plain 0 the total would be kept in an
// int and could overflow.
int64_t sum(const std::vector<int32_t>& counts) { return std::accumulate(counts.begin(), counts.end(), int64_t{0}); }

// Everything is read and checked before the first preview is written.
int write_previews(const Options& o) {
  vtkObject::GlobalWarningDisplayOff();  // failures are reported here, naming the file
  // Both names are tested before any input is opened, so an unusable output name is reported
  // without reading the result first.
  for (const std::string& why : {o.boxes.empty() ? "" : boxes_preview_refusal(o.boxes),
                                 o.mesh.empty() ? "" : mesh_preview_refusal(o.mesh)}) {
    if (!why.empty()) return refuse(why);
  }
  ResultReader reader;
  ResultIndex index;
  std::string error;
  vtkSmartPointer<vtkMultiBlockDataSet> blocks;
  std::optional<int32_t> step;
  // A mesh preview needs the reader, whose open() also checks the index name and the counts the
  // output files depend on. Boxes alone need just the index, so they can be written when the
  // output files are not there.
  if (!o.mesh.empty()) {
    step = step_number(o.mesh_step);
    if (!step) return refuse("the step \"" + o.mesh_step + "\" is no number");
    if (!reader.open(o.index)) return refuse(reader.error());
    index = reader.index();
    // Reads the whole step into memory, which brings out a missing or wrongly sized output file
    // before the box preview below is written.
    blocks = step_blocks(reader, *step);
    if (!blocks) return refuse(reader.error());
  } else if (!read_result_index(o.index, index, error)) {
    return refuse(error);
  }
  if (!o.boxes.empty()) {
    const auto boxes = subvolume_boxes(index);
    if (!write_boxes_preview(boxes, o.boxes, error)) return refuse(error);
    std::printf("wrote %s: %lld sub-volume boxes\n", o.boxes.c_str(), static_cast<long long>(boxes->GetNumberOfCells()));
  }
  // blocks is set only when --mesh was given and its step was read, so step holds a value here
  // too.
  if (blocks) {
    if (!write_mesh_preview(blocks, o.mesh, error)) return refuse(error);
    std::printf("wrote %s: step %d, %d sub-volumes, %lld nodes, %lld elements, %d value kinds\n", o.mesh.c_str(),
                *step, index.nvolumes, static_cast<long long>(sum(index.nodes_per_subvolume)),
                static_cast<long long>(sum(index.elems_per_subvolume)), index.kinds);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help that was asked for goes to stdout with status 0; the same text after a bad command line
  // goes to stderr with status 1.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (options.boxes.empty() && options.mesh.empty()) return dump(options.index);
  return write_previews(options);
}
