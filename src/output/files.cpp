#include "output/files.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "log/message.h"

std::string output_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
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
  if (file.open(path, mode)) return true;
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
  return check_output(file) ? 0 : 255;
}

int output_failure(const std::string& context, const std::string& why) {
  filter_log(kErrorFile, "%s: %s.\n", context.c_str(), why.c_str());
  return 255;
}
