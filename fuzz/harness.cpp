#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "config/read_filter_param.h"
#include "filter_convert.h"
#include "inputs/family.h"
#include "inputs/ucd/bin_file.h"
#include "state/conversion_state.h"

namespace qfuzz {

namespace {

namespace fs = std::filesystem;

// The largest file a run may write: a run that wants more fails its write
// (the signal is ignored), as on a full disk.
constexpr rlim_t kMostFileBytes = rlim_t{64} << 20;
// Samples larger than this are left out of the seeds: libFuzzer mutates
// inputs up to the largest seed's size.
constexpr uintmax_t kMostSampleBytes = 100 << 10;

// The scratch folder of the process, removed when it ends (a crash leaves it).
struct Scratch {
  std::string dir;
  ~Scratch() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  std::string in(const std::string& name = "") const { return dir + "/in" + (name.empty() ? "" : "/" + name); }
  std::string out() const { return dir + "/out"; }
};

struct Process {
  const Target* target = nullptr;
  Scratch scratch;
  std::vector<FilterParam> runs;
};

Process& process() {
  static Process p;
  return p;
}

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "fuzz target: %s\n", why.c_str());
  std::exit(2);
}

void write_file(const std::string& path, const void* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
    ok = n > 0;
    done += ok ? static_cast<size_t>(n) : 0;
  }
  if (fd >= 0) ::close(fd);
  if (!ok) give_up("can not write " + path);
}

void quiet_logs(const Scratch& scratch) {
  if (!std::getenv("FILTER_ERRFILE")) {
    fs::create_symlink("/dev/null", scratch.dir + "/err.0000");
    setenv("FILTER_ERRFILE", (scratch.dir + "/err").c_str(), 1);
  }
  // A log that can not be opened drops its entries; this name fails in the
  // path walk, before the kernel sets up a file.
  if (!std::getenv("FILTER_LOGFILE")) setenv("FILTER_LOGFILE", "/dev/null/log", 1);
}

void limit_file_size() {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = std::min(limit.rlim_max, kMostFileBytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// The parameters of one run, read from a file as the program reads them.
FilterParam run_parameters(const Scratch& scratch, const std::vector<std::string>& lines, size_t index) {
  std::string text = "in_dir=" + scratch.in() + "\nout_dir=" + scratch.out() + "\nout_prefix=fuzz\nn_layer=1\nfile_type=2\n";
  for (const std::string& line : lines) text += line + "\n";
  const std::string path = scratch.dir + "/run" + std::to_string(index) + ".param";
  write_file(path, text.data(), text.size());
  FilterParam param;
  if (read_filter_param(path, param) != 0) give_up("the parameters of run " + std::to_string(index) + " are refused");
  return param;
}

// The parameter file, then what the program makes of it before it opens
// the input: the form of the input and the names of its step files.
void read_parameter_file(const std::string& path) {
  FilterParam param;
  if (read_filter_param(path, param) != 0) return;
  (void)input_form(param).name;
  (void)ucd_step_file_name(param, param.start_step);
  (void)ucd_step_file_name(param, param.end_step);
}

}  // namespace

void Seeds::add(const std::string& name, const std::string& bytes) const {
  write_file(dir_ + "/" + name, bytes.data(), bytes.size());
}

void Seeds::add(const std::string& name, const std::vector<unsigned char>& bytes) const {
  write_file(dir_ + "/" + name, bytes.data(), bytes.size());
}

void Seeds::failed(const std::string& name) const { give_up("can not write the seed " + dir_ + "/" + name); }

void Seeds::sample(const std::string& name) const {
  const fs::path path = fs::path(QUOR_SAMPLES_DIR) / name;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kMostSampleBytes) return;
  fs::copy_file(path, fs::path(dir_) / ("sample-" + path.filename().string()), fs::copy_options::overwrite_existing, ec);
}

const Target* find_target(const std::string& name) {
  for (const Target& t : targets()) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

void start(const char* name) {
  Process& p = process();
  p.target = find_target(name);
  if (!p.target) give_up(std::string("no target ") + name);
  // The team would share one input's work: one thread keeps the runs alike.
  setenv("OMP_NUM_THREADS", "1", 1);
  char dir[] = "/dev/shm/quor_fuzz_XXXXXX";
  if (!::mkdtemp(dir)) give_up("can not make a scratch folder in /dev/shm");
  p.scratch.dir = dir;
  fs::create_directories(p.scratch.in());
  fs::create_directories(p.scratch.out());
  quiet_logs(p.scratch);
  limit_file_size();
  if (p.target->fixtures) p.target->fixtures(p.scratch.in());
  for (size_t r = 0; r < p.target->runs.size(); ++r) p.runs.push_back(run_parameters(p.scratch, p.target->runs[r], r));
  // QUOR_FUZZ_RUN=N keeps run N alone (from 0), so that its messages are
  // the only ones when a crash is looked into.
  if (const char* only = std::getenv("QUOR_FUZZ_RUN")) {
    const size_t r = static_cast<size_t>(std::atoi(only));
    if (r >= p.runs.size()) give_up(std::string("no run ") + only);
    p.runs = {p.runs[r]};
  }
}

void run_one(const uint8_t* data, size_t size) {
  Process& p = process();
  for (const std::string& name : p.target->inputs) write_file(p.scratch.in(name), data, size);
  if (p.target->parameter_file) {
    read_parameter_file(p.scratch.in(p.target->inputs.front()));
    return;
  }
  for (const FilterParam& param : p.runs) {
    const auto st = std::make_unique<ConversionState>();
    filter_convert(*st, param);
  }
}

}  // namespace qfuzz
