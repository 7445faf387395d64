#pragma once
// Reader of files written record by record, as Fortran programs write
// unformatted sequential files: each binary record may be framed by a 4-byte
// length before and after its payload, in either byte order, with 4- or
// 8-byte reals. The same numbers may instead come as whitespace-separated
// text (lines of any length, tabs and CR LF accepted; a zero byte is refused),
// where records have no framing. Reals are handed out as floats (8-byte reals
// rounded to nearest).
//
// Every record is read whole: begin_record states the payload the layout
// expects, and the markers must agree with it and with each other.
// Positions and lengths are 64-bit; a payload longer than a 4-byte marker
// can state is refused. Every failing call leaves a message naming the file
// in error().
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binio/binary_reader.h"

class RecordReader {
 public:
  struct Layout {
    bool text = false;
    bool big_endian = false;
    bool markers = true;  // binary records framed by length markers
    int real_bytes = 8;   // 4 or 8
  };

  RecordReader() = default;
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  bool open(const std::string& path, const Layout& layout);
  void close();
  const std::string& path() const { return path_; }
  const Layout& layout() const { return layout_; }

  // Opens a record whose payload the layout says is `payload` bytes; the
  // leading marker must state exactly that. No-op in text files and bare
  // binary files. A record still open is an error.
  bool begin_record(int64_t payload);
  // Closes the record: the payload must have been read to its end and the
  // trailing marker must repeat the leading one.
  bool end_record();
  bool record_open() const { return record_end_ >= 0; }

  // What a text real may spell: any number (values, NaN and infinities
  // kept), or only a decimal whose float is finite (coordinates).
  enum class Spelling { any_number, finite_decimal };

  bool read_ints(int32_t* dst, size_t count);
  // Binary reals are handed out as they are, whatever `text` says.
  bool read_reals(float* dst, size_t count, Spelling text = Spelling::any_number);
  bool read_int(int32_t& v) { return read_ints(&v, 1); }
  bool skip_reals(int64_t count);
  bool skip_ints(int64_t count);

  // Byte position: of the binary file, or of the text consumed so far.
  int64_t tell() const;
  bool seek(int64_t offset);
  // Bytes left after the current position (binary files).
  int64_t remaining() const { return binary_.remaining(); }
  int64_t size() const;

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  bool fail(const std::string& what);

 private:
  bool next_token(std::string_view& token);
  bool fill_text();
  bool resize_text_window(size_t bytes);
  bool zero_byte(size_t at);
  bool take_binary_error();
  template <typename T, typename Out>
  bool scan_into(Out* dst, size_t count, bool finite);
  bool refuse_token(std::string_view token, int64_t at, const char* what);

  Layout layout_;
  std::string path_;
  std::string error_;
  BinaryReader binary_;
  int64_t record_end_ = -1;    // where the open record's payload ends
  int64_t record_length_ = 0;  // its leading marker

  // Text files: a window of the file, consumed from text_at_.
  std::FILE* text_ = nullptr;
  // Grown by realloc, which moves a large block to more address space
  // without copying it, and leaves the new part untouched until the file is
  // read into it: a window that one token fills is never held twice.
  struct FreeChars {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char[], FreeChars> text_buf_;
  size_t text_cap_ = 0;
  size_t text_at_ = 0;
  size_t text_end_ = 0;
  int64_t text_base_ = 0;  // file position of text_buf_[0]
  bool text_eof_ = false;
  int64_t text_size_ = 0;
};
