/*
 * Turns a path into a stdio stream through a descriptor that is opened, examined and then wrapped.
 * Each refusal comes back as a null fp with its reason in why, and a descriptor already opened is
 * closed first, so a caller has nothing to release after a failure.
 */
#include "core/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

std::string not_regular_reason(mode_t mode) {
  return std::string(kind_of(mode)) + ", not a regular file";
}

}  // namespace

InputFile open_input_file(const std::string& path, const char* mode) {
  InputFile file;
  // O_NONBLOCK: opening a FIFO for reading returns at once instead of
  // waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    file.why = std::strerror(errno);
    return file;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // The reason is taken before close, which may overwrite errno.
    file.why = std::strerror(errno);
    ::close(fd);
    return file;
  }
  if (!S_ISREG(info.st_mode)) {
    file.not_regular = true;
    file.why = not_regular_reason(info.st_mode);
    ::close(fd);
    return file;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking mode served only the open. When F_GETFL fails, its -1 must not be masked and
  // written back as flags.
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // From here a successful stream owns the descriptor, and fclose closes both.
  file.fp = ::fdopen(fd, mode);
  if (!file.fp) {
    file.why = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

std::string input_open_error(const std::string& path, const InputFile& file) {
  return "can not open " + path + " (" + file.why + ")";
}

std::string check_input_file(const std::string& path) {
  InputFile file = open_input_file(path);
  if (!file.fp) return input_open_error(path, file);
  std::fclose(file.fp);
  return {};
}
