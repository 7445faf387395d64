#pragma once
// Lines of the text files of field input (the field file, text coordinate
// and value files), read in blocks: LF or CR LF ends, a last line without
// an end, tabs made blanks. One line buffer grows to the longest line, never
// past what the file still holds. A zero byte is no text: reading stops at
// the first one with an error naming its offset.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class FldLines {
 public:
  FldLines() = default;
  ~FldLines();
  FldLines(const FldLines&) = delete;
  FldLines& operator=(const FldLines&) = delete;

  // False with the reason in error().
  bool open(const std::string& path);
  // Back to the first line.
  bool rewind();
  // The next line into line(); false at the end of the file, or with
  // failed() after a zero byte or a read error.
  bool next();
  const std::string& line() const { return line_; }
  // 1-based number of the line next() gave last.
  int64_t number() const { return number_; }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool fill();
  void append(const char* bytes, size_t n);
  bool fail(const std::string& why);

  std::FILE* fp_ = nullptr;
  std::string path_;
  std::string error_;
  std::vector<char> block_;
  size_t pos_ = 0, end_ = 0;  // unread bytes are block_[pos_ .. end_)
  int64_t block_offset_ = 0;  // file offset of block_[0]
  int64_t size_ = 0;
  std::string line_;
  int64_t number_ = 0;
};
