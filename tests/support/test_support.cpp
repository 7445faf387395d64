/*
 * Gives tests scratch folders, a small mounted file system, redirected log files, file readers and
 * writers, and child processes. The classes undo in their destructors what their constructors set
 * up. LogCapture changes the environment of the whole process, so captures that overlap must end
 * in reverse order. Both process runners fork, let exec_in_child set up the child, collect its
 * status through wait_for and only then read its output file from a temporary folder.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qtest {

TempDir::TempDir() {
  // mkdtemp overwrites the six X in place, so the template has to be a writable array.
  char tmpl[] = "/tmp/quor_test_XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal instead of throwing, which in a destructor
  // would end the program.
  std::filesystem::remove_all(path_, ec);
}

TinyTmpfs::TinyTmpfs(const std::string& options) {
  // Mounting needs root, so for other users the call is not even tried and mounted_ stays false.
  mounted_ = geteuid() == 0 && ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TinyTmpfs::~TinyTmpfs() {
  // This runs before the member dir_ is destroyed, so the mount is gone by then. MNT_DETACH lets
  // it succeed while files on it are still open.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

namespace {
// `had` tells an unset variable from one set to an empty string. The text is copied because a
// later setenv may invalidate what getenv returned.
void save_env(const char* name, std::string& saved, bool& had) {
  const char* v = std::getenv(name);
  had = v != nullptr;
  if (v) saved = v;
}
void restore_env(const char* name, const std::string& saved, bool had) {
  if (had) setenv(name, saved.c_str(), 1);
  else unsetenv(name);
}
}  // namespace

LogCapture::LogCapture() {
  // Both old values must be saved before the setenv calls below replace them.
  save_env("FILTER_LOGFILE", saved_log_, had_log_);
  save_env("FILTER_ERRFILE", saved_err_, had_err_);
  setenv("FILTER_LOGFILE", dir_.file("run.log").c_str(), 1);
  setenv("FILTER_ERRFILE", dir_.file("run.err").c_str(), 1);
}

LogCapture::~LogCapture() {
  restore_env("FILTER_LOGFILE", saved_log_, had_log_);
  restore_env("FILTER_ERRFILE", saved_err_, had_err_);
}

std::string LogCapture::log() const { return read_text(log_path()); }
std::string LogCapture::errors() const { return read_text(err_path()); }

// A file that can not be opened reads as an empty string, so callers that care must ask
// file_exists.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<unsigned char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void write_bytes_prefix(const std::string& path, const std::vector<unsigned char>& bytes, size_t nbytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("can not write " + path);
  // Writes at most what `bytes` holds: of 8 bytes, nbytes 3 writes 3 and nbytes 20 writes 8.
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(nbytes < bytes.size() ? nbytes : bytes.size()));
  if (!out) throw std::runtime_error("write failed: " + path);
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  write_bytes_prefix(path, bytes, bytes.size());
}

namespace {
template <typename T>
std::vector<T> read_words(const std::string& path, size_t byte_offset) {
  const auto bytes = read_bytes(path);
  std::vector<T> words;
  // Takes whole words only: 10 bytes read from offset 4 give one word, and the last two bytes are
  // dropped. An offset past the end gives an empty vector.
  for (size_t i = byte_offset; i + 4 <= bytes.size(); i += 4) {
    // Shifting reads the file as little-endian on any host; the memcpy then reinterprets the bits,
    // so T must be 4 bytes wide.
    uint32_t w = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                 uint32_t(bytes[i + 3]) << 24;
    T v;
    std::memcpy(&v, &w, 4);
    words.push_back(v);
  }
  return words;
}

}  // namespace

std::vector<int32_t> read_i32s(const std::string& path, size_t byte_offset) {
  return read_words<int32_t>(path, byte_offset);
}
std::vector<float> read_f32s(const std::string& path, size_t byte_offset) {
  return read_words<float>(path, byte_offset);
}

namespace {

// In the child: no standard input, the standard output into `out_path`,
// the standard error stream onto `err`, the working folder and environment
// of the run, then the program; never returns.
[[noreturn]] void exec_in_child(const std::string& out_path, int err, const std::string& exe,
                                const std::vector<std::string>& args, const std::string& cwd,
                                const std::vector<std::string>& env) {
  // Opened before the chdir, so a relative out_path refers to the parent's working folder. A
  // relative exe, in contrast, is resolved in cwd, as execv comes later.
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int in = ::open("/dev/null", O_RDONLY);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // If err were already 2, closing it would take away the error stream itself.
  if (err > 2) ::close(err);
  // _exit skips the exit handlers and stream buffers copied from the parent by fork, which would
  // otherwise run or be flushed twice.
  if (::chdir(cwd.c_str()) != 0) _exit(127);
  for (const auto& e : env) {
    const auto eq = e.find('=');
    const std::string name = e.substr(0, eq), value = e.substr(eq + 1);
    // "A=1" sets A to 1, while "A=" removes it, so a variable can not be passed on empty.
    if (value.empty()) unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  // Reached only when execv fails. The caller sees exit code 127, the same as for a failed chdir.
  _exit(127);
}

ProcessResult wait_for(pid_t pid) {
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this child alone, where getrusage would give a maximum over all
  // children waited for.
  wait4(pid, &status, 0, &usage);
  ProcessResult r;
  // A child ended by a signal has no exit code and is reported as -1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.max_rss_kb = usage.ru_maxrss;
  return r;
}

}  // namespace

ProcessResult run_process(const std::string& exe, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& env) {
  TempDir io;
  const std::string out_path = io.file("out"), err_path = io.file("err");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // Output goes to files, not pipes, so the child can not block on a full pipe while the parent
  // waits.
  if (pid == 0) exec_in_child(out_path, ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), exe, args, cwd, env);
  ProcessResult r = wait_for(pid);
  r.out = read_text(out_path);
  r.err = read_text(err_path);
  return r;
}

// Only the error stream is a terminal here; standard input is still /dev/null and standard output
// a file. What the terminal received is returned in err.
ProcessResult run_process_on_terminal(const std::string& exe, const std::vector<std::string>& args,
                                      const std::string& cwd, const std::vector<std::string>& env) {
  TempDir io;
  const std::string out_path = io.file("out");
  int master = -1, slave = -1;
  struct termios raw {};
  cfmakeraw(&raw);  // the bytes as written, no line feed made "\r\n"
  struct winsize size {};
  // The size is fixed when the terminal is created, so the child finds 100 columns from its first
  // query.
  size.ws_row = 24;
  size.ws_col = 100;
  if (openpty(&master, &slave, nullptr, &raw, &size) != 0) throw std::runtime_error("openpty failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(master);
    exec_in_child(out_path, slave, exe, args, cwd, env);
  }
  ::close(slave);
  // Read as the program writes, so that it never waits for room; the
  // terminal reports an error once the program's side is closed.
  std::string seen;
  char buf[4096];
  // The parent's own slave descriptor must be closed by now: while one stays open, read would
  // block after the child's end instead of failing.
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  ProcessResult r = wait_for(pid);
  r.out = read_text(out_path);
  r.err = seen;
  return r;
}

std::string samples_dir(const std::string& kind) {
  const std::string dir = std::string(QUOR_SAMPLES_DIR) + "/" + kind;
  // canonical returns an absolute path, which stays valid for a child started in another folder.
  // An empty result means the folder does not exist.
  return std::filesystem::is_directory(dir) ? std::filesystem::canonical(dir).string() : "";
}

}  // namespace qtest
