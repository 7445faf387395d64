/*
 * Opens, closes and removes output files, turning failures into log lines and keeping two
 * process-wide totals. A created file is counted when it opens but its bytes only when it closes,
 * so written_files falls short while writers still hold files open. The counters are separate
 * atomics, read one after the other.
 */
#include "output/files.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "log/message.h"

namespace {
// Writers of several threads open and close files at once.
std::atomic<int64_t> g_files_written{0};
std::atomic<int64_t> g_bytes_written{0};
}  // namespace

std::string output_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // This call only measures, and it uses up args, so the second one formats from the copy. n
  // leaves out the terminating zero, hence the buffer of n + 1.
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, again);
    text.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

bool open_output(BinaryWriter& file, const std::string& path, BinaryWriter::Mode mode) {
  if (file.open(path, mode)) {
    if (mode == BinaryWriter::Mode::Create) ++g_files_written;
    return true;
  }
  filter_log(kErrorFile, "can not open %s.\n", path.c_str());
  return false;
}

bool check_output(const BinaryWriter& file) {
  if (!file.failed()) return true;
  filter_log(kErrorFile, "%s.\n", file.error().c_str());
  return false;
}

int close_output(BinaryWriter& file) {
  file.close();
  g_bytes_written += file.bytes_written();
  return check_output(file) ? 0 : 255;
}

WrittenFiles written_files() { return {g_files_written.load(), g_bytes_written.load()}; }

bool remove_output(const std::string& path) {
  std::error_code ec;
  // The size must be read before the removal. If that fails, the file count still drops but the
  // byte total stays.
  const auto bytes = std::filesystem::file_size(path, ec);
  if (std::remove(path.c_str()) != 0) return false;
  --g_files_written;
  if (!ec) g_bytes_written -= static_cast<int64_t>(bytes);
  return true;
}

int output_failure(const std::string& context, const std::string& why) {
  filter_log(kErrorFile, "%s: %s.\n", context.c_str(), why.c_str());
  return 255;
}
