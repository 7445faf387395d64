/*
 * Reads binary files of either byte order, with or without four-byte markers around their records,
 * into memory in host order. A caller opens a path and then reads or skips forward; lengths are
 * checked against the size measured at opening, and the first failure is kept as the error text.
 * Small reads go through the buffered stream, large ones through positioned reads shared by
 * threads. Both ways depend on the logical position and the stream's own position being equal, so
 * every threaded read that succeeds moves both past its block. One reader serves one caller at a
 * time; only read_at is meant for use inside a team.
 */
#include "binio/binary_reader.h"

#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/input_file.h"
#include "core/parallel_policy.h"

namespace {

constexpr bool kHostLittle = std::endian::native == std::endian::little;

// Byte-wise, so that float arrays are never accessed through an integer
// type; large arrays are shared by the team.
void swap_words(void* data, size_t count, size_t word_bytes) {
  auto* bytes = static_cast<unsigned char*>(data);
  parallel_for(static_cast<int64_t>(count), [&](int64_t i) {
    unsigned char* p = bytes + static_cast<size_t>(i) * word_bytes;
    // Bytes 01 02 03 04 become 04 03 02 01; each word is reversed by itself, so threads never
    // touch the same bytes.
    std::reverse(p, p + word_bytes);
  });
}

constexpr int64_t kNarrowPiece = int64_t{1} << 15;  // doubles a thread reads at a time (256 KiB)

// nbytes of `count` items of `item_bytes`, false when the product overflows.
bool byte_count(size_t count, size_t item_bytes, size_t& nbytes) {
  // Checked before any length test, since a wrapped product would pass it: with a 64-bit size_t, 2
  // to the 62nd items of 4 bytes would come out as 0 bytes.
  return !__builtin_mul_overflow(count, item_bytes, &nbytes);
}

}  // namespace

BinaryReader::~BinaryReader() { close(); }

// Starts afresh with a new file and forgets the old error. Byte order, framing and chunk size are
// left as they were.
bool BinaryReader::open(const std::string& path) {
  close();
  path_ = path;
  error_.clear();
  pos_ = 0;
  size_ = 0;
  not_regular_ = false;
  const InputFile file = open_input_file(path, "rb");
  if (!file.fp) {
    error_ = input_open_error(path, file);
    not_regular_ = file.not_regular;
    return false;
  }
  fp_ = file.fp;
  // The buffer of 1 MiB has to be set before the first seek or read on the stream.
  std::setvbuf(fp_, nullptr, _IOFBF, 1 << 20);
  // Measures the size by going to the end and back. It is taken once, so bytes added to the file
  // later are not read.
  if (fseeko(fp_, 0, SEEK_END) != 0 || (size_ = ftello(fp_)) < 0 || fseeko(fp_, 0, SEEK_SET) != 0) {
    error_ = path + ": can not determine the file size";
    close();
    return false;
  }
  return true;
}

// May be called repeatedly, as the pointer is cleared. The error text stays, so it can still be
// read after a failed open.
void BinaryReader::close() {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
}

// Keeps the first message, because later failures are often only its consequence. Always returns
// false, so that callers can return its result directly.
bool BinaryReader::fail(const std::string& what) {
  if (error_.empty()) error_ = path_ + ": " + what;
  return false;
}

// The end of the file itself is a valid target. When the range check fails, the position stays as
// it was.
bool BinaryReader::seek(int64_t offset) {
  if (!fp_) return fail("file is not open");
  if (offset < 0 || offset > size_) {
    return fail("file ends early (seek to byte " + std::to_string(offset) + " of a file of " +
                std::to_string(size_) + " bytes)");
  }
  if (fseeko(fp_, offset, SEEK_SET) != 0) return fail("seek failed");
  pos_ = offset;
  return true;
}

bool BinaryReader::skip(int64_t nbytes) {
  // Compares with what is left instead of adding to the position first, since that sum could
  // overflow for a huge length.
  if (nbytes < 0 || nbytes > remaining()) {
    return fail("file ends early (" + std::to_string(nbytes) + " bytes needed at byte " +
                std::to_string(pos_) + ", " + std::to_string(remaining()) + " left)");
  }
  return seek(pos_ + nbytes);
}

bool BinaryReader::fits(int64_t count, int64_t item_bytes) const {
  if (count < 0 || item_bytes < 0) return false;
  if (item_bytes == 0 || count == 0) return true;
  // Divides instead of multiplying, so a huge count can not overflow: with 100 bytes left, 12
  // items of 8 bytes fit and 13 do not. Zero sizes were answered above, which also keeps the
  // divisor from being zero.
  return count <= remaining() / item_bytes;
}

// The descriptor still belongs to the stream, so a caller must not close it.
int BinaryReader::descriptor() const { return fp_ ? fileno(fp_) : -1; }

// Uses pread, which leaves the file's position alone, and touches neither the logical position nor
// the error text. That is why threads can call it at the same time; reporting a failure is left to
// the caller.
bool BinaryReader::read_at(int64_t offset, void* dst, size_t nbytes) const {
  // The offset is checked against the size first, so the difference is not negative when it is
  // cast to unsigned.
  if (!fp_ || offset < 0 || offset > size_ || nbytes > static_cast<uint64_t>(size_ - offset)) return false;
  const int fd = fileno(fp_);
  // The chunk size has to be positive: a request for 0 bytes returns 0 and would count as a
  // failure below.
  const size_t chunk = static_cast<size_t>(chunk_items_) * 4;
  auto* out = static_cast<unsigned char*>(dst);
  while (nbytes > 0) {
    const ssize_t got = ::pread(fd, out, std::min(chunk, nbytes), offset);
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 means that the file is now shorter than when it was opened.
    if (got <= 0) return false;
    out += got;
    offset += got;
    nbytes -= static_cast<size_t>(got);
  }
  return true;
}

// Every thread reads its own pieces (at most `blocksize` items each) by
// position, so that the copy out of the page cache and the first touch of
// fresh destination pages are shared by the team. The stream is moved past
// the block afterwards.
bool BinaryReader::parallel_read(void* dst, size_t nbytes) {
  const auto total = static_cast<int64_t>(nbytes);
  const int64_t chunk = chunk_items_ * 4;
  const int64_t threads = omp_get_max_threads();
  // At least one piece per thread and none longer than a chunk, rounded up to a multiple of the
  // threads: 10 chunks on 4 threads become 12 pieces, three for each.
  const int64_t pieces = ((std::max(threads, (total + chunk - 1) / chunk) + threads - 1) / threads) * threads;
  const int64_t base = total / pieces, extra = total % pieces;
  // The first `extra` pieces are one byte longer: 100 bytes in 8 pieces give four of 13 and four
  // of 12, and piece 5 begins at 5 * 12 + 4 = 64.
  const auto piece_begin = [&](int64_t p) { return p * base + std::min(p, extra); };
  auto* out = static_cast<unsigned char*>(dst);
  const int64_t start = pos_;
  int64_t first_failed = pieces;
#pragma omp parallel for schedule(static) reduction(min : first_failed)
  // Threads record only the lowest failed piece; calling fail here would let several of them write
  // the error text at once.
  for (int64_t p = 0; p < pieces; ++p) {
    const int64_t begin = piece_begin(p), end = piece_begin(p + 1);
    if (!read_at(start + begin, out + begin, static_cast<size_t>(end - begin)) && p < first_failed) {
      first_failed = p;
    }
  }
  // After a failure the position is the start of the lowest failed piece, so everything before it
  // has been read.
  pos_ = start + (first_failed < pieces ? piece_begin(first_failed) : total);
  if (fseeko(fp_, pos_, SEEK_SET) != 0) return fail("seek failed");
  if (first_failed < pieces) return fail("read failed at byte " + std::to_string(pos_));
  return true;
}

// The one place where plain reads are checked against the end of the file, before any byte is
// stored. Bytes are delivered in file order; swapping is up to the caller.
bool BinaryReader::raw_read(void* dst, size_t nbytes) {
  if (!fp_) return fail("file is not open");
  if (nbytes > static_cast<uint64_t>(remaining())) {
    return fail("file ends early (" + std::to_string(nbytes) + " bytes needed at byte " +
                std::to_string(pos_) + ", " + std::to_string(remaining()) + " left)");
  }
  // Tiny chunks would turn the team's reads into a call per few bytes.
  if (static_cast<int64_t>(nbytes / 4) >= kParallelMinItems && chunk_items_ >= 1024 && omp_get_max_threads() > 1 &&
      !omp_in_parallel()) {
    return parallel_read(dst, nbytes);
  }
  // Large reads go in chunks of `blocksize` 4-byte items.
  const size_t chunk = static_cast<size_t>(chunk_items_) * 4;
  auto* out = static_cast<unsigned char*>(dst);
  size_t done = 0;
  while (done < nbytes) {
    const size_t want = std::min(chunk, nbytes - done);
    const size_t got = std::fread(out + done, 1, want, fp_);
    done += got;
    // Counts the bytes really received, so that the message names the byte where reading stopped.
    pos_ += static_cast<int64_t>(got);
    if (got != want) return fail("read failed at byte " + std::to_string(pos_));
  }
  return true;
}

// Does nothing when file and host agree on the order; otherwise reverses the words in place, so
// calling it twice would undo the swap.
void BinaryReader::to_host_order(void* data, size_t count, size_t word_bytes) const {
  const bool file_little = order_ == ByteOrder::Little;
  if (file_little != kHostLittle) swap_words(data, count, word_bytes);
}

bool BinaryReader::read_bytes(void* dst, size_t nbytes) { return raw_read(dst, nbytes); }

bool BinaryReader::read_i32(int32_t& v) { return read_i32s(&v, 1); }
bool BinaryReader::read_f32(float& v) { return read_f32s(&v, 1); }

// Serves integers and floats alike, as both are 4 bytes wide. If the read fails, dst may hold some
// bytes still in file order.
bool BinaryReader::read_words(void* dst, size_t count) {
  size_t nbytes = 0;
  if (!byte_count(count, 4, nbytes)) return fail("item count " + std::to_string(count) + " is too large");
  if (!raw_read(dst, nbytes)) return false;
  to_host_order(dst, count);
  return true;
}

// Each thread reads its pieces by position and reverses and narrows them
// while they are still in its cache: one pass over the data.
bool BinaryReader::read_f64s_as_f32(float* dst, size_t count) {
  size_t nbytes = 0;
  if (!byte_count(count, 8, nbytes)) return fail("item count " + std::to_string(count) + " is too large");
  if (!fp_) return fail("file is not open");
  if (nbytes > static_cast<uint64_t>(remaining())) {
    return fail("file ends early (" + std::to_string(nbytes) + " bytes needed at byte " + std::to_string(pos_) +
                ", " + std::to_string(remaining()) + " left)");
  }
  const bool swap = (order_ == ByteOrder::Little) != kHostLittle;
  const auto n = static_cast<int64_t>(count);
  // Rounded up: 70000 doubles make three pieces, the last of 4464. A count of 0 makes none and
  // succeeds without moving.
  const int64_t pieces = (n + kNarrowPiece - 1) / kNarrowPiece;
  const int64_t start = pos_;
  int64_t first_failed = pieces;
#pragma omp parallel if (n >= kParallelMinItems && pieces > 1 && !omp_in_parallel())
  {
    // Declared inside the parallel region, so each thread has a buffer of its own.
    std::vector<uint64_t> stage(static_cast<size_t>(std::min(n, kNarrowPiece)));
#pragma omp for schedule(dynamic, 1) reduction(min : first_failed)
    for (int64_t p = 0; p < pieces; ++p) {
      const int64_t begin = p * kNarrowPiece, len = std::min(kNarrowPiece, n - begin);
      if (!read_at(start + 8 * begin, stage.data(), static_cast<size_t>(8 * len))) {
        first_failed = std::min(first_failed, p);
        // A loop shared by OpenMP can not be left early, so the other pieces are still read.
        continue;
      }
      float* out = dst + begin;
      for (int64_t i = 0; i < len; ++i) {
        // The bytes are reversed as an integer and only then copied into a double, which keeps to
        // the aliasing rules.
        const uint64_t w = swap ? __builtin_bswap64(stage[static_cast<size_t>(i)]) : stage[static_cast<size_t>(i)];
        double d;
        std::memcpy(&d, &w, 8);
        out[i] = static_cast<float>(d);
      }
    }
  }
  pos_ = start + 8 * (first_failed < pieces ? first_failed * kNarrowPiece : n);
  if (fseeko(fp_, pos_, SEEK_SET) != 0) return fail("seek failed");
  if (first_failed < pieces) return fail("read failed at byte " + std::to_string(pos_));
  return true;
}

bool BinaryReader::read_i32s(int32_t* dst, size_t count) { return read_words(dst, count); }
bool BinaryReader::read_f32s(float* dst, size_t count) { return read_words(dst, count); }

// Passes over the marker without looking at its value; on an unframed file it succeeds without
// moving.
bool BinaryReader::skip_marker() { return !framed_ || skip(4); }

// With framing, a record of 12 bytes moves the position by 20. The chain stops at the first step
// that fails.
bool BinaryReader::read_record_bytes(void* dst, size_t nbytes) {
  return skip_marker() && raw_read(dst, nbytes) && skip_marker();
}

bool BinaryReader::read_record_i32(int32_t& v) { return read_record_i32s(&v, 1); }
bool BinaryReader::read_record_f32(float& v) { return read_record_f32s(&v, 1); }

bool BinaryReader::read_record_i32s(int32_t* dst, size_t count) {
  return skip_marker() && read_i32s(dst, count) && skip_marker();
}

bool BinaryReader::read_record_f32s(float* dst, size_t count) {
  return skip_marker() && read_f32s(dst, count) && skip_marker();
}

// Ten records of 12 bytes take 200 bytes framed and 120 unframed. The product is not checked here,
// so skip_records tests the count with fits first.
int64_t BinaryReader::records_size(int64_t count, int64_t record_bytes) const {
  return count * (record_bytes + (framed_ ? 8 : 0));
}

// Packs the payloads one behind the other in dst, without markers and still in file order.
bool BinaryReader::read_records(void* dst, size_t record_bytes, size_t count) {
  size_t payload = 0;
  if (!byte_count(count, record_bytes, payload)) {
    return fail("record count " + std::to_string(count) + " is too large");
  }
  if (!framed_) return raw_read(dst, payload);
  // Done before the staging buffer is allocated, so a count too large for the file costs no
  // memory.
  if (!fits(static_cast<int64_t>(count), static_cast<int64_t>(record_bytes) + 8)) {
    return fail("file ends early (" + std::to_string(count) + " records of " +
                std::to_string(record_bytes) + " bytes at byte " + std::to_string(pos_) + ")");
  }
  // Framed records are read in bulk through a staging buffer and unpacked,
  // rather than with three calls per record.
  const size_t framed_bytes = record_bytes + 8;
  // About 4 MiB per batch: records of 12 bytes take 20 framed, which gives 209715. A record larger
  // than that still gets a batch of one.
  const size_t per_batch = std::max<size_t>(1, (size_t{4} << 20) / framed_bytes);
  std::vector<unsigned char> stage(std::min(count, per_batch) * framed_bytes);
  auto* out = static_cast<unsigned char*>(dst);
  for (size_t first = 0; first < count; first += per_batch) {
    const size_t n = std::min(per_batch, count - first);
    if (!raw_read(stage.data(), n * framed_bytes)) return false;
    for (size_t r = 0; r < n; ++r) {
      // The 4 steps over the leading marker; the trailing one is passed by stepping in whole
      // framed records.
      std::memcpy(out + (first + r) * record_bytes, stage.data() + r * framed_bytes + 4, record_bytes);
    }
  }
  return true;
}

bool BinaryReader::skip_records(int64_t count, int64_t record_bytes) {
  if (count < 0 || record_bytes < 0) return fail("negative record count");
  if (!fits(count, record_bytes + (framed_ ? 8 : 0))) {
    return fail("file ends early (" + std::to_string(count) + " records of " +
                std::to_string(record_bytes) + " bytes at byte " + std::to_string(pos_) + ")");
  }
  return skip(records_size(count, record_bytes));
}

// Keeps `words` 4-byte words from each item of `stride` bytes and packs them in dst. A stride of
// 16, an offset of 4 and two words keep bytes 4 to 11 of every item.
bool BinaryReader::read_strided_words(void* dst, int64_t count, size_t stride, size_t offset, size_t words) {
  if (!fp_) return fail("file is not open");
  // Without the last test the copy could reach past the item, and for the last one past the
  // staging buffer.
  if (count < 0 || stride == 0 || offset + 4 * words > stride) return fail("bad item layout");
  const auto item_bytes = static_cast<int64_t>(stride);
  if (!fits(count, item_bytes)) {
    return fail("file ends early (" + std::to_string(count) + " items of " + std::to_string(stride) +
                " bytes at byte " + std::to_string(pos_) + ", " + std::to_string(remaining()) + " left)");
  }
  // Pieces of a few MiB, each read by position into its thread's own staging
  // buffer and unpacked from there.
  const int64_t per_piece = std::max<int64_t>(1, (int64_t{4} << 20) / item_bytes);
  const int64_t pieces = (count + per_piece - 1) / per_piece;
  // The threshold is in bytes, hence the factor 4 on a number of 4-byte items. A call from inside
  // a team stays on its own thread.
  const bool team = count * item_bytes >= 4 * kParallelMinItems && pieces > 1 && !omp_in_parallel();
  const size_t kept = 4 * words;
  auto* out = static_cast<unsigned char*>(dst);
  const int64_t start = pos_;
  int64_t first_failed = pieces;
#pragma omp parallel if (team) reduction(min : first_failed)
  {
    std::vector<unsigned char> stage(static_cast<size_t>(std::min(per_piece, count) * item_bytes));
#pragma omp for schedule(static)
    for (int64_t p = 0; p < pieces; ++p) {
      const int64_t first = p * per_piece, n = std::min(per_piece, count - first);
      if (!read_at(start + first * item_bytes, stage.data(), static_cast<size_t>(n * item_bytes))) {
        if (p < first_failed) first_failed = p;
        continue;
      }
      // Each piece has its own range of dst, set by its first item, so the threads need no lock.
      unsigned char* to = out + static_cast<size_t>(first) * kept;
      for (int64_t i = 0; i < n; ++i) std::memcpy(to + i * kept, stage.data() + i * item_bytes + offset, kept);
      // Swapping after unpacking touches only the words that are kept.
      to_host_order(to, static_cast<size_t>(n) * words);
    }
  }
  if (first_failed < pieces) {
    // Here the position stays at the start of the block, unlike in the other threaded reads, which
    // move it up to the failed piece.
    return fail("read failed at byte " + std::to_string(start + first_failed * per_piece * item_bytes));
  }
  // Positioned reads moved nothing, so the logical position and the stream are both set past the
  // block here.
  return seek(start + count * item_bytes);
}
