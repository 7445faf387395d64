// quor_filter: divides a simulation mesh into octree sub-volumes for the
// parallel volume renderer, as the parameter file given on the command line
// describes.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filter_convert.h"
#include "log/message.h"
#include "config/read_filter_param.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "core/thread_team.h"
#include "output/files.h"
#include "ranks/ranks.h"
#include "report/console.h"
#include "report/errors.h"
#include "report/plan.h"

namespace {

constexpr int kUsageError = -1;        // the shell sees 255

// argv[0] may be missing, since the C++ standard permits an argc of 0, and a null pointer must not
// reach the %s of the usage line.
const char* program_name(int argc, char** argv) {
  return argc > 0 && argv[0] ? argv[0] : "quor_filter";
}

void print_usage(std::FILE* out, const char* name) {
  std::fprintf(out, "usage:%s [paramfile].\n", name);
  std::fputs("usage: quor_filter PARAMFILE (see --help)\n", out);
}

void print_help(const char* name) {
  print_usage(stdout, name);
  std::fputs(
      "\n"
      "  quor_filter [--progress | --quiet] PARAMFILE   convert\n"
      "  quor_filter --check PARAMFILE                  show the plan of the run, write nothing\n"
      "  quor_filter -h | --help                        this help\n"
      "  quor_filter --version                          the program's version\n"
      "\n"
      "On a terminal the run shows its progress on the standard error stream;\n"
      "--progress writes it as plain lines where it is no terminal, --quiet shows\n"
      "errors only. A successful run ends with a summary, a failed one with the\n"
      "line of its first error.\n"
      "\n"
      "Converts simulation results into octree sub-volumes (KVSML descriptors,\n"
      "binary coordinate/connection/value arrays and a .pfi index) as the\n"
      "parameter file describes. The file holds key=value lines; '#' in the\n"
      "first column starts a comment. Keys:\n"
      "  in_dir, in_prefix, in_suffix, format   input files: DIR/PREFIX<step>SUFFIX,\n"
      "                                         the step printed with FORMAT (%05d)\n"
      "  ucd_inp                                AVS UCD text control file\n"
      "  in_file                                one UCD file without a step number\n"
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

// What the command line asks for.
struct CommandLine {
  enum class Action { Convert, Check, Help, Version, Usage };
  Action action = Action::Usage;
  ConsoleMode mode = ConsoleMode::Normal;
  std::string param_file;
};

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  bool check = false, quiet = false, progress = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (arg == "--version") {
      line.action = CommandLine::Action::Version;
      return line;
    }
    if (arg == "--check") {
      check = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--progress") {
      progress = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return line;  // no option of this program
    } else {
      files.push_back(arg);
    }
  }
  // A dry run shows its plan, nothing else; quiet and progress contradict.
  if (files.size() != 1 || (quiet && progress) || (check && (quiet || progress))) return line;
  line.action = check ? CommandLine::Action::Check : CommandLine::Action::Convert;
  line.mode = quiet ? ConsoleMode::Quiet : progress ? ConsoleMode::Progress : ConsoleMode::Normal;
  line.param_file = files.front();
  return line;
}

// The parameter file, with a warning for every line of it that is not used.
bool read_parameters(const std::string& path, FilterParam& param, RunReport& report) {
  std::vector<std::string> warnings;
  const bool read = read_filter_param(path, param, &warnings) == 0;
  for (const std::string& warning : warnings) report.warning(warning);
  if (!read) filter_log(kErrorFile, "read_filter_param error.\n");
  return read;
}

// What the outputs of the whole run hold, at the first rank: every rank's
// files and bytes (a file several ranks write counts once, at the rank that
// created it). Every rank asks, when all of them converted everything.
WrittenFiles written_by_all_ranks() {
  const WrittenFiles mine = written_files();
  if (ranks::count() == 1) return mine;
  const std::vector<unsigned char> all = ranks::gather_to_first(&mine, sizeof mine);
  WrittenFiles sum;
  for (size_t at = 0; at + sizeof mine <= all.size(); at += sizeof mine) {
    WrittenFiles one;
    std::memcpy(&one, all.data() + at, sizeof one);
    sum.files += one.files;
    sum.bytes += one.bytes;
  }
  return sum;
}

// The line of a failed run: the first rank's, and that of every rank that
// failed itself. The others only stopped with it: their first error line is
// the notice that begins with the failed rank ("rank N ...").
void show_failure(const ErrorWatch& errors) {
  const std::vector<std::string> lines = errors.errors();
  const bool failed_itself = !lines.empty() && !lines.front().starts_with("rank ");
  if (ranks::self() == 0 || failed_itself) std::fputs(failure_line(errors).c_str(), stderr);
}

int convert(const CommandLine& line) {
  ErrorWatch errors(ErrorWatch::Files::Written);
  // Progress, warnings and the summary on the terminal are the first rank's.
  ConsoleReport report(ranks::self() == 0 ? line.mode : ConsoleMode::Quiet, isatty(STDERR_FILENO) == 1);
  size_thread_team(ranks::on_this_machine());
  FilterParam param;
  // Every rank reads the parameters; when one can not, none converts.
  const bool read = read_parameters(line.param_file, param, report);
  if (const int failed = ranks::agree(read); failed >= 0) {
    if (read) {
      filter_log(kErrorFile, "rank %d can not read the parameter file %s.\n", failed, line.param_file.c_str());
      filter_log(kErrorFile, "read_filter_param error.\n");
    }
    show_failure(errors);
    return kUsageError;
  }
  filter_log(kLogFile, "#### %s endian\n", "Little");

  ConversionState state;
  const int result = filter_convert(state, param, {.report = &report});
  // The other ranks learn of a failure here at the latest.
  const bool all_converted = ranks::agree(result == 0) < 0;
  report.run_done(all_converted, all_converted ? written_by_all_ranks() : written_files());
  if (result != 0) show_failure(errors);
  return result;
}

// The dry run: the plan on the standard output, no file touched.
int check(const CommandLine& line) {
  ErrorWatch errors(ErrorWatch::Files::Untouched);
  PlanReport plan;
  size_thread_team();
  FilterParam param;
  if (!read_parameters(line.param_file, param, plan)) {
    std::fputs(plan_text(plan, line.param_file, param, errors.errors()).c_str(), stdout);
    return kUsageError;
  }
  ConversionState state;
  const int result = filter_convert(state, param, {.report = &plan, .dry_run = true});
  const std::vector<std::string> reasons = errors.errors();
  std::fputs(plan_text(plan, line.param_file, param, reasons).c_str(), stdout);
  return result == 0 && reasons.empty() && plan.can_go_ahead() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = program_name(argc, argv);
  const CommandLine line = parse_command_line(argc, argv);
  switch (line.action) {
    case CommandLine::Action::Usage:
      print_usage(stderr, name);
      return kUsageError;
    case CommandLine::Action::Help:
      print_help(name);
      return 0;
    case CommandLine::Action::Version:
      std::puts("quor_filter " QUOR_VERSION);
      return 0;
    case CommandLine::Action::Check:
      return check(line);
    case CommandLine::Action::Convert:
      break;
  }
  // Started by an MPI launcher, the run is shared among its ranks.
  ranks::Session ranks_of_run(&argc, &argv);
  return convert(line);
}
