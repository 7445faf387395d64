#pragma once
// Writer of binary (and small text) output files, shared by every format:
// little-endian numbers, 64-bit offsets, and every write checked, so that a
// full disk is an error and never a silent short file.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class BinaryWriter {
 public:
  // Update: an existing file written in place, without truncating it (the
  // parts of a file that several processes write, each at its offsets).
  enum class Mode { Create, Append, Update };

  BinaryWriter() = default;
  ~BinaryWriter();
  BinaryWriter(const BinaryWriter&) = delete;
  BinaryWriter& operator=(const BinaryWriter&) = delete;

  bool open(const std::string& path, Mode mode = Mode::Create);
  // Flushes and closes; false when any write or the close failed.
  bool close();
  bool is_open() const { return fp_ != nullptr; }
  const std::string& path() const { return path_; }

  bool write_bytes(const void* src, size_t nbytes);
  bool write_text(std::string_view text) { return write_bytes(text.data(), text.size()); }
  bool write_i32(int32_t v) { return write_i32s(&v, 1); }
  bool write_f32(float v) { return write_f32s(&v, 1); }
  bool write_i32s(const int32_t* src, size_t count);
  bool write_u32s(const uint32_t* src, size_t count);
  bool write_f32s(const float* src, size_t count);

  // Positional writes, for files whose parts are written side by side: after
  // flush(), several threads may place little-endian words at byte offsets
  // of their own (the stream itself is left where it was). A failed
  // placement returns false with the reason in `why`.
  bool flush();
  // Moves the stream to byte `offset`: the writes after it go there.
  bool seek(int64_t offset);
  bool place_words(int64_t offset, const void* src, size_t count, std::string& why) const;
  // For a file of placed parts, after flush(): gives the file its final
  // `bytes` at once. The file system reserves its blocks now, so a full disk
  // fails here (false, the reason in error()) before the first byte. A file
  // system without reservations keeps its usual growth.
  bool reserve(int64_t bytes);

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // The bytes put into the file since it was opened: those written in turn,
  // or for placed words the end of the last of them, whichever is further;
  // in a file opened for Update, those written in turn and the placed ones.
  int64_t bytes_written() const;

 private:
  bool write_words(const void* src, size_t count);

  Mode mode_ = Mode::Create;
  int64_t written_ = 0;
  mutable std::atomic<int64_t> placed_end_{0};  // placements run side by side
  mutable std::atomic<int64_t> placed_begin_{0};
  std::FILE* fp_ = nullptr;
  std::string path_;
  std::string error_;
};
