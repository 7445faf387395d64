#include "binio/file_view.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "log/message.h"

namespace {

// What the bus-error handler needs, made before the mapping is read: only
// calls that are safe in a signal handler are left to it.
struct CutShortReport {
  const char* mapping = nullptr;
  size_t size = 0;
  std::string error_file;
  std::string entry;
  struct sigaction previous {};
};
CutShortReport g_report;

void on_bus_error(int signal, siginfo_t* info, void* context) {
  const auto* at = static_cast<const char*>(info->si_addr);
  if (g_report.mapping && at >= g_report.mapping && at < g_report.mapping + g_report.size) {
    const int fd = ::open(g_report.error_file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    const int out = fd >= 0 ? fd : STDERR_FILENO;
    if (::write(out, g_report.entry.data(), g_report.entry.size()) < 0) {
      // nothing else can be done here
    }
    ::_exit(1);
  }
  // A bus error of something else: as it would have gone without this view.
  if (g_report.previous.sa_flags & SA_SIGINFO) {
    g_report.previous.sa_sigaction(signal, info, context);
    return;
  }
  sigaction(SIGBUS, &g_report.previous, nullptr);
  raise(SIGBUS);
}

bool watch_for_cut(const char* mapping, size_t size, const std::string& path) {
  if (g_report.mapping) return false;  // one mapped view at a time
  g_report.mapping = mapping;
  g_report.size = size;
  g_report.error_file = filter_log_path(kErrorFile);
  g_report.entry = " The input file " + path + " became shorter while it was read: the conversion stops.\n";
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &g_report.previous) != 0) {
    g_report.mapping = nullptr;
    return false;
  }
  return true;
}

void stop_watching(const char* mapping) {
  if (g_report.mapping != mapping) return;
  sigaction(SIGBUS, &g_report.previous, nullptr);
  g_report.mapping = nullptr;
}

}  // namespace

FileView::~FileView() { release(); }

void FileView::release() {
  if (mapping_) {
    stop_watching(static_cast<const char*>(mapping_));
    ::munmap(mapping_, size_);
    mapping_ = nullptr;
  }
  ScratchArray<char>().swap(copy_);
  data_ = nullptr;
  size_ = 0;
}

bool FileView::open(BinaryReader& in, const char* name) {
  release();
  size_ = static_cast<size_t>(in.size());
  if (size_ == 0) return true;
  void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, in.descriptor(), 0);
  if (mapping != MAP_FAILED) {
    if (watch_for_cut(static_cast<const char*>(mapping), size_, in.path())) {
      ::madvise(mapping, size_, MADV_WILLNEED);  // read ahead a file not yet cached
      mapping_ = mapping;
      data_ = static_cast<const char*>(mapping);
      return true;
    }
    ::munmap(mapping, size_);
  }
  try {
    size_scratch(copy_, size_);
  } catch (const std::bad_alloc&) {
    report_allocation_failure(name);
    size_ = 0;
    return false;
  }
  if (!in.rewind() || !in.read_bytes(copy_.data(), copy_.size())) {
    release();
    return false;
  }
  data_ = copy_.data();
  return true;
}
