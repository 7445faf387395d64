#pragma once
// Bounded reader of binary input files, shared by every format: explicit byte
// order, optional record framing (a 4-byte length before and after each
// record), reads in chunks of `blocksize` items, 64-bit offsets, and
// detection of files that end early. Every failing call leaves a message
// naming the file in error(); nothing is read past the end of a destination.
// Reads of kParallelMinItems words and more are split over the thread team,
// and so is the reversal of their bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class BinaryReader {
 public:
  enum class ByteOrder { Little, Big };

  BinaryReader() = default;
  ~BinaryReader();
  BinaryReader(const BinaryReader&) = delete;
  BinaryReader& operator=(const BinaryReader&) = delete;

  // Opens a regular file only (see input_file.h); not_regular() tells a
  // refused FIFO, folder or device from a file that is missing.
  bool open(const std::string& path);
  bool not_regular() const { return not_regular_; }
  void close();
  bool is_open() const { return fp_ != nullptr; }
  int descriptor() const;  // -1 when closed
  const std::string& path() const { return path_; }

  int64_t size() const { return size_; }
  int64_t tell() const { return pos_; }
  int64_t remaining() const { return size_ - pos_; }
  bool seek(int64_t offset);   // absolute position, at most size()
  bool skip(int64_t nbytes);   // forward, at most remaining()
  bool rewind() { return seek(0); }

  void set_byte_order(ByteOrder order) { order_ = order; }
  void set_framed(bool framed) { framed_ = framed; }
  bool framed() const { return framed_; }
  void set_chunk_items(int64_t items) { chunk_items_ = items > 0 ? items : 1; }

  // Plain fields, no framing.
  bool read_bytes(void* dst, size_t nbytes);
  bool read_i32(int32_t& v);
  bool read_f32(float& v);
  bool read_i32s(int32_t* dst, size_t count);
  bool read_f32s(float* dst, size_t count);
  // 8-byte reals, rounded to the nearest float on the way in.
  bool read_f64s_as_f32(float* dst, size_t count);

  // One record: its framing markers (when framed) are skipped around the payload.
  bool read_record_bytes(void* dst, size_t nbytes);
  bool read_record_i32(int32_t& v);
  bool read_record_f32(float& v);
  bool read_record_i32s(int32_t* dst, size_t count);
  bool read_record_f32s(float* dst, size_t count);
  // `count` records of `record_bytes` payload each, packed into dst (markers dropped).
  bool read_records(void* dst, size_t record_bytes, size_t count);
  bool skip_records(int64_t count, int64_t record_bytes);
  // Bytes that `count` records of `record_bytes` payload take in this framing.
  int64_t records_size(int64_t count, int64_t record_bytes) const;

  // `count` items of `stride` bytes each from the position on, of which the
  // `words` 4-byte words from byte `offset` of every item are kept, packed
  // item after item into dst in host order; the position moves past the
  // items. Large reads are split over the thread team.
  bool read_strided_words(void* dst, int64_t count, size_t stride, size_t offset, size_t words);

  // `nbytes` from byte `offset` on, without moving the position or leaving a
  // message (false when the file ends first or the read fails). Several
  // threads may call it at once, for blocks they unpack in parallel.
  bool read_at(int64_t offset, void* dst, size_t nbytes) const;

  // A framing marker's value, for formats that check it.
  bool read_marker(int32_t& v) { return read_i32(v); }

  // True when `count` items of `item_bytes` can still be in the file.
  bool fits(int64_t count, int64_t item_bytes) const;

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Records a format-level problem ("nnodes is -3") under this file's name.
  bool fail(const std::string& what);

 private:
  bool raw_read(void* dst, size_t nbytes);
  bool parallel_read(void* dst, size_t nbytes);
  bool read_words(void* dst, size_t count);
  bool skip_marker();
  void to_host_order(void* data, size_t count, size_t word_bytes = 4) const;

  std::FILE* fp_ = nullptr;
  std::string path_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  int64_t chunk_items_ = 1024000;
  ByteOrder order_ = ByteOrder::Little;
  bool framed_ = false;
  bool not_regular_ = false;
  std::string error_;
};
