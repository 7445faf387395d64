// quor_filter: divides a simulation mesh into octree sub-volumes for the
// parallel volume renderer, as the parameter file given on the command line
// describes.
#include <cstdio>
#include <cstring>

#include "filter_convert.h"
#include "log/message.h"
#include "config/read_filter_param.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "core/thread_team.h"
#include "ranks/ranks.h"

namespace {

constexpr int kUsageError = -1;        // the shell sees 255

const char* program_name(int argc, char** argv) {
  return argc > 0 && argv[0] ? argv[0] : "quor_filter";
}

void print_usage(std::FILE* out, const char* name) { std::fprintf(out, "usage:%s [paramfile].\n", name); }

void print_help(const char* name) {
  print_usage(stdout, name);
  std::fputs(
      "\n"
      "Converts simulation results into octree sub-volumes (KVSML descriptors,\n"
      "binary coordinate/connection/value arrays and a .pfi index) as the\n"
      "parameter file describes. The file holds key=value lines; '#' in the\n"
      "first column starts a comment. Keys:\n"
      "  in_dir, in_prefix, in_suffix, format   input files: DIR/PREFIX<step>SUFFIX,\n"
      "                                         the step printed with FORMAT (%05d)\n"
      "  ucd_inp                                AVS UCD text control file\n"
      "  field_file, geom_file                  AVS field file, structured geometry\n"
      "  stl_ascii_file, stl_bin_file           STL surface input\n"
      "  vtk_file, vtk_in_prefix, vtk_in_suffix VTK input: legacy, XML or .pvd\n"
      "  plot3d_config_file                     PLOT3D configuration file\n"
      "  out_dir, out_prefix                    output folder and file name prefix\n"
      "  start_step, end_step                   inclusive step range (0 0)\n"
      "  n_layer | layer_number                 octree depth 0..8: 8^n sub-volumes\n"
      "  element_average | ave_element          elements per sub-volume, when no n_layer\n"
      "  file_type | output_type                0 files per sub-volume, 1 file_number\n"
      "                                         merged files, 2 one set for the domain\n"
      "  file_number | output_number            merged files of file_type 1\n"
      "  component                              single component to write (-1 all)\n"
      "  nodesearch, avsucd, multi_element_type, temp_delete, headfoot, blocksize\n"
      "Log and error files: $FILTER_LOGFILE.0000 and $FILTER_ERRFILE.0000\n"
      "(default ./quor_filter.log.0000 and ./quor_filter.err.0000).\n",
      stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = program_name(argc, argv);
  if (argc != 2) {
    print_usage(stderr, name);
    return kUsageError;
  }
  if (std::strcmp(argv[1], "--help") == 0) {
    print_help(name);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::puts("quor_filter " QUOR_VERSION);
    return 0;
  }

  ranks::Session ranks_of_run(&argc, &argv);
  size_thread_team(ranks::on_this_machine());
  FilterParam param;
  // Every rank reads the parameters; when one can not, none converts.
  const bool read = read_filter_param(argv[1], param) == 0;
  if (const int failed = ranks::agree(read); failed >= 0) {
    if (read) filter_log(kErrorFile, "rank %d can not read the parameter file %s.\n", failed, argv[1]);
    filter_log(kErrorFile, "read_filter_param error.\n");
    return kUsageError;
  }
  filter_log(kLogFile, "#### %s endian\n", "Little");

  ConversionState state;
  const int result = filter_convert(state, param);
  // The other ranks learn of a failure here at the latest.
  if (result != 0) ranks::tell_failure();
  return result;
}
