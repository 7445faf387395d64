/*
 * Writes a file along two paths: a buffered stream that advances in turn, and positional writes
 * that go straight to the descriptor. Stream failures are kept in error_, and once it is set
 * write_bytes, flush, seek and reserve refuse to go on until open() clears it. Placements report
 * through their own argument instead and share only two atomic bounds, from which bytes_written()
 * derives its figure. Multi-byte values leave as little-endian words on either kind of host.
 */
#include "binio/binary_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace {
constexpr bool kHostLittle = std::endian::native == std::endian::little;
// A write of 2 MiB or more gets page-cache folios of 2 MiB, which come from
// the free blocks a virtual machine's balloon hands back to its host: on
// such a machine every one of them is faulted in again by the host, several
// times slower than clearing it. Writes of at most 1 MiB take smaller folios,
// carved from memory the guest still holds (measured: 80 MB in one write
// 0.15-0.26 s, in 1 MiB writes 0.02 s).
constexpr size_t kWritePiece = size_t{1} << 20;

// Errors that mean reservation is not available here, as opposed to a disk that is full. ENOSPC is
// deliberately absent, so reserve() still reports it as a failure.
bool reservations_unsupported(int error) {
  return error == EOPNOTSUPP || error == ENOSYS || error == ENODEV || error == EINVAL || error == ESPIPE;
}
}  // namespace

BinaryWriter::~BinaryWriter() {
  if (fp_) std::fclose(fp_);
}

bool BinaryWriter::open(const std::string& path, Mode mode) {
  if (fp_) close();
  path_ = path;
  error_.clear();
  mode_ = mode;
  written_ = 0;
  placed_end_ = 0;
  // Starts at the maximum so that the first placement, whatever its offset, lowers it.
  placed_begin_ = std::numeric_limits<int64_t>::max();
  fp_ = std::fopen(path.c_str(), mode == Mode::Append ? "ab" : mode == Mode::Update ? "r+b" : "wb");
  if (!fp_) {
    error_ = "can not open " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

bool BinaryWriter::close() {
  if (!fp_) return !failed();
  const bool flushed = std::fflush(fp_) == 0;
  // Kept before fclose, which may overwrite errno; the message then gives the flush's reason when
  // the flush failed and the close's otherwise.
  const int saved = errno;
  const bool closed = std::fclose(fp_) == 0;
  fp_ = nullptr;
  if ((!flushed || !closed) && error_.empty()) {
    error_ = "write failed on " + path_ + " (" + std::strerror(flushed ? errno : saved) + ")";
  }
  return !failed();
}

bool BinaryWriter::write_bytes(const void* src, size_t nbytes) {
  if (failed()) return false;
  if (!fp_) {
    error_ = "write to a closed file " + path_;
    return false;
  }
  const auto* from = static_cast<const unsigned char*>(src);
  for (size_t done = 0; done < nbytes;) {
    // 2.5 MiB goes out as pieces of 1, 1 and 0.5 MiB.
    const size_t piece = std::min(kWritePiece, nbytes - done);
    if (std::fwrite(from + done, 1, piece, fp_) != piece) {
      error_ = "write failed on " + path_ + " (" + std::strerror(errno) + ")";
      return false;
    }
    done += piece;
  }
  // Counted only once the whole call has succeeded, so a failed call adds nothing even if some
  // pieces went out.
  written_ += static_cast<int64_t>(nbytes);
  return true;
}

bool BinaryWriter::write_words(const void* src, size_t count) {
  if constexpr (kHostLittle) {
    return write_bytes(src, count * 4);
  } else {
    // The source is const, so the bytes are swapped in a copy.
    std::vector<uint32_t> tmp(count);
    std::memcpy(tmp.data(), src, count * 4);
    for (auto& w : tmp) w = __builtin_bswap32(w);
    return write_bytes(tmp.data(), count * 4);
  }
}

bool BinaryWriter::write_i32s(const int32_t* src, size_t count) { return write_words(src, count); }
bool BinaryWriter::write_u32s(const uint32_t* src, size_t count) { return write_words(src, count); }
bool BinaryWriter::write_f32s(const float* src, size_t count) { return write_words(src, count); }

bool BinaryWriter::flush() {
  if (failed()) return false;
  if (!fp_) {
    error_ = "write to a closed file " + path_;
    return false;
  }
  if (std::fflush(fp_) != 0) {
    error_ = "write failed on " + path_ + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// Moves only the stream: written_ is a count of bytes, not a position, and stays as it is.
bool BinaryWriter::seek(int64_t offset) {
  if (!flush()) return false;
  if (offset < 0 || fseeko(fp_, static_cast<off_t>(offset), SEEK_SET) != 0) {
    error_ = "can not move to byte " + std::to_string(offset) + " of " + path_ + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

bool BinaryWriter::reserve(int64_t bytes) {
  if (!flush() || bytes <= 0) return !failed();
  const int fd = fileno(fp_);
  int result;
  do {
    // Mode 0 also extends the file's size to `bytes` where it was shorter, and leaves existing
    // data alone. The errno is taken at once so that the loop can retry an interrupted call.
    result = ::fallocate(fd, 0, 0, bytes) == 0 ? 0 : errno;
  } while (result == EINTR);
  if (result != 0) {
    if (reservations_unsupported(result)) return true;
    error_ = "write failed on " + path_ + " (" + std::strerror(result) + ")";
    return false;
  }
  return true;
}

// Leaves error_ untouched because several threads may be in here together and a string can not be
// written by them unguarded.
bool BinaryWriter::place_words(int64_t offset, const void* src, size_t count, std::string& why) const {
  if (!fp_ || offset < 0) {
    why = "write to a closed file " + path_;
    return false;
  }
  std::vector<uint32_t> swapped;
  if constexpr (!kHostLittle) {
    swapped.resize(count);
    std::memcpy(swapped.data(), src, count * 4);
    for (auto& w : swapped) w = __builtin_bswap32(w);
    src = swapped.data();
  }
  const int fd = fileno(fp_);
  const int64_t first = offset;
  auto* from = static_cast<const unsigned char*>(src);
  size_t left = count * 4;
  // pwrite may take less than it was given: if 8 of 12 bytes are put, pointer and offset advance
  // by 8 and the next round writes the last 4.
  while (left > 0) {
    const ssize_t put = ::pwrite(fd, from, std::min(left, kWritePiece), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      why = "write failed on " + path_ + " (" + std::strerror(put < 0 ? errno : ENOSPC) + ")";
      return false;
    }
    from += put;
    offset += put;
    left -= static_cast<size_t>(put);
  }
  // An atomic maximum: a failed exchange reloads `end`, so the loop stops when this end is stored
  // or another thread has stored one at least as far. Ends 300 and 200 leave 300 in either order.
  for (int64_t end = placed_end_.load(); end < offset && !placed_end_.compare_exchange_weak(end, offset);) {
  }
  for (int64_t begin = placed_begin_.load(); begin > first && !placed_begin_.compare_exchange_weak(begin, first);) {
  }
  return true;
}

int64_t BinaryWriter::bytes_written() const {
  if (mode_ != Mode::Update) return std::max(written_, placed_end_.load());
  // A file written in place holds the bytes of other writers too (other
  // processes): only this writer's count, its placements one run of bytes.
  const int64_t begin = placed_begin_.load(), end = placed_end_.load();
  // Gaps between placements count too: words placed at bytes 400-480 and 600-700 give 300. With no
  // placement begin is still the maximum, and nothing is added.
  return written_ + (end > begin ? end - begin : 0);
}
