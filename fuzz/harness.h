#pragma once
// What every fuzz target shares. A target is a row of the table in
// targets.cpp: the files its fuzzed bytes become in the scratch folder's
// in/, the fixed files beside them, and the runs made of them: whole
// conversions through the driver (the form's row of the input table opens
// the reader, as in a run of the program), or the parameter reader alone.
//
// The process runs with one thread; the error file goes to /dev/null and
// the log to /dev/null/log, which can not be opened (its entries are
// dropped), unless
// FILTER_ERRFILE / FILTER_LOGFILE are set already, as when a crash is
// reproduced by hand (QUOR_FUZZ_RUN=N then keeps run N of the target alone).
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qfuzz {

// Seed files of a target: written into one folder, each under a name of its own.
class Seeds {
 public:
  explicit Seeds(std::string dir) : dir_(std::move(dir)) {}
  void add(const std::string& name, const std::string& bytes) const;
  void add(const std::string& name, const std::vector<unsigned char>& bytes) const;
  // A file of the samples folder ("ucd/cellsnd.ascii.inp"), when it is
  // there and small enough to fuzz.
  void sample(const std::string& name) const;
  // A file written by `write` (true when it wrote it) at the path given,
  // for writers that write files.
  template <typename Write>
  void written(const std::string& name, Write&& write) const {
    if (!write(dir_ + "/" + name)) failed(name);
  }

 private:
  [[noreturn]] void failed(const std::string& name) const;
  std::string dir_;
};

struct Target {
  const char* name;
  // Parameter files: every run reads its file; the first one's input file
  // is the fuzzed one.
  bool parameter_file = false;
  // The names in in/ under which the fuzzed bytes are written.
  std::vector<std::string> inputs;
  // The parameter lines of every run (in_dir, out_dir and the output
  // layout are added); one conversion each, in order.
  std::vector<std::vector<std::string>> runs;
  // The fixed files the runs read beside the fuzzed ones, written once.
  void (*fixtures)(const std::string& in_dir) = nullptr;
  void (*seeds)(const Seeds& seeds) = nullptr;
};

// Every target; the one of `name` (nullptr when there is none).
const std::vector<Target>& targets();
const Target* find_target(const std::string& name);

// The process's scratch folder, fixtures and parameters of `target`; exits
// with a message when the target is unknown or its set-up fails.
void start(const char* target);
// One input: the bytes written under the target's names, then its runs.
void run_one(const uint8_t* data, size_t size);

}  // namespace qfuzz
