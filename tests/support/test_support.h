#pragma once
// Helpers shared by the tests: scratch folders, whole-file reads, log files
// redirected into a scratch folder, and running the program as a process.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qtest {

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Points FILTER_LOGFILE / FILTER_ERRFILE into a scratch folder for the scope
// of the object and restores them afterwards.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string log() const;    // whole log file, "" when absent
  std::string errors() const; // whole error file, "" when absent
  std::string log_path() const { return dir_.file("run.log.0000"); }
  std::string err_path() const { return dir_.file("run.err.0000"); }

 private:
  TempDir dir_;
  std::string saved_log_, saved_err_;
  bool had_log_ = false, had_err_ = false;
};

std::string read_text(const std::string& path);
std::vector<unsigned char> read_bytes(const std::string& path);
bool file_exists(const std::string& path);
void write_text(const std::string& path, const std::string& text);
// Writes `bytes`, or their first `nbytes` (all of them when fewer); throws
// when the file can not be written.
void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes);
void write_bytes_prefix(const std::string& path, const std::vector<unsigned char>& bytes,
                        size_t nbytes);

// Little-endian words of a binary file.
std::vector<int32_t> read_i32s(const std::string& path, size_t byte_offset = 0);
std::vector<float> read_f32s(const std::string& path, size_t byte_offset = 0);

// The folder of real sample files of `kind` ("ucd", "stl", ...) in the
// samples folder of the build (QUOR_SAMPLES_DIR); "" when it has none.
std::string samples_dir(const std::string& kind);

struct ProcessResult {
  int exit_code = -1;   // as the shell shows it (0..255), -1 when killed
  std::string out;      // standard output
  std::string err;      // standard error
  long max_rss_kb = 0;  // peak resident memory of the process
};

// A tmpfs of `options` ("size=64k,nr_inodes=50") mounted on a fresh folder
// for the scope of the object: a small disk that really fills up. Mounting
// needs root; mounted() is false where it is refused.
class TinyTmpfs {
 public:
  explicit TinyTmpfs(const std::string& options);
  ~TinyTmpfs();
  TinyTmpfs(const TinyTmpfs&) = delete;
  TinyTmpfs& operator=(const TinyTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// Runs `exe` with `args` in `cwd`; `env` entries "NAME=value" are added to
// the environment (an entry "NAME=" with nothing after it unsets NAME).
ProcessResult run_process(const std::string& exe, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& env = {});

// The same with the standard error stream on a pseudo-terminal of 100
// columns in raw mode (err holds the bytes as written there).
ProcessResult run_process_on_terminal(const std::string& exe, const std::vector<std::string>& args,
                                      const std::string& cwd, const std::vector<std::string>& env = {});

}  // namespace qtest
