/*
 * Splits a text file into lines of any length, read through one block buffer. After open, each
 * next yields one line, with tabs turned to blanks, until it returns false at the end or on a
 * failure; error_ tells the two apart. rewind starts the same file over.
 */
#include "inputs/fld/lines.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/input_file.h"

namespace {

constexpr size_t kBlockBytes = size_t{1} << 16;

}  // namespace

FldLines::~FldLines() {
  if (fp_) std::fclose(fp_);
}

bool FldLines::fail(const std::string& why) {
  // The first message stays, so a later failure can't hide the cause.
  if (error_.empty()) error_ = path_ + ": " + why;
  return false;
}

bool FldLines::open(const std::string& path) {
  if (fp_) std::fclose(fp_);
  path_ = path;
  error_.clear();
  const InputFile file = open_input_file(path, "rb");
  fp_ = file.fp;
  if (!fp_) {
    error_ = input_open_error(path, file);
    return false;
  }
  struct stat info {};
  size_ = fstat(fileno(fp_), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  return rewind();
}

bool FldLines::rewind() {
  pos_ = end_ = 0;
  block_offset_ = 0;
  number_ = 0;
  line_.clear();
  if (!fp_ || fseeko(fp_, 0, SEEK_SET) != 0) return fail("can not go back to its start");
  return true;
}

bool FldLines::fill() {
  if (!fp_) return false;
  block_.resize(kBlockBytes);
  // Must run before end_ is reset: the old block's length gives the file offset of the new block.
  block_offset_ += static_cast<int64_t>(end_);
  pos_ = end_ = 0;
  end_ = std::fread(block_.data(), 1, block_.size(), fp_);
  if (end_ == 0 && std::ferror(fp_)) fail(std::string("read failed (") + std::strerror(errno) + ")");
  return end_ > 0;
}

// The line grows by doubling, but never beyond the bytes left in the file.
void FldLines::append(const char* bytes, size_t n) {
  const size_t need = line_.size() + n;
  if (need > line_.capacity()) {
    // pos_ still marks the start of these n bytes, so next must append before advancing it. With
    // need 70000, capacity 65536 and 500 bytes left, 70500 is reserved, not 131072.
    const int64_t left = std::max<int64_t>(size_ - (block_offset_ + static_cast<int64_t>(pos_ + n)), 0);
    line_.reserve(std::max(need, std::min(2 * line_.capacity(), need + static_cast<size_t>(left))));
  }
  line_.append(bytes, n);
}

bool FldLines::next() {
  line_.clear();
  bool any = false;
  bool ended = false;
  while (!ended && (pos_ < end_ || fill())) {
    const char* begin = block_.data() + pos_;
    const auto* nl = static_cast<const char*>(std::memchr(begin, '\n', end_ - pos_));
    const size_t n = nl ? static_cast<size_t>(nl - begin) : end_ - pos_;
    if (const void* zero = std::memchr(begin, '\0', n)) {
      const int64_t at = block_offset_ + (static_cast<const char*>(zero) - block_.data());
      return fail("line " + std::to_string(number_ + 1) + ": a zero byte at offset " + std::to_string(at) +
                  "; this is no text file");
    }
    append(begin, n);
    pos_ += n + (nl ? 1 : 0);
    any = true;
    ended = nl != nullptr;
  }
  // A last line without a newline still counts, while a newline ending the file adds no empty
  // line.
  if (!any || failed()) return false;
  // Waits for the complete line, since CR and LF can fall into different blocks.
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  std::replace(line_.begin(), line_.end(), '\t', ' ');
  ++number_;
  return true;
}
