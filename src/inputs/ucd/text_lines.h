#pragma once
// Lines of a text input file, read in large blocks: lines of any length, LF
// or CR LF ends, a last line without an end. Lines whose first non-blank
// character is '#' and lines of only blanks are skipped everywhere but still
// counted, so that messages can name the line. Blanks are spaces, tabs and
// carriage returns. Bulk runs of lines are split over the thread team; the
// lines they hand out and their numbers are those of reading line by line.
// A zero byte is no text: the reading stops at the line that holds one, with
// an error naming its offset. The buffer holds a block, or the longest line
// met, and never much more than the file.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline bool is_text_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// True for a comment line or a line of only blanks.
bool text_line_skipped(std::string_view line);

// Fields of one line, separated by blanks.
class TextFields {
 public:
  explicit TextFields(std::string_view line) : rest_(line) {}
  // The next field; false when the line has no more.
  bool word(std::string_view& field);
  bool at_end();
  // The next field as a whole number (an optional sign, digits) within int32.
  bool integer(int32_t& v);
  // The next field as a decimal real, rounded to double and then to float.
  bool real(float& v);
  // A node number of a cell line: a whole number or a real truncated towards 0.
  bool node_number(int32_t& v);

 private:
  std::string_view rest_;
};

// Whole field parsers behind TextFields; false unless all of `field` is the number.
bool parse_text_int(std::string_view field, int32_t& v);
bool parse_text_real(std::string_view field, float& v);

class TextLines {
 public:
  TextLines() = default;
  ~TextLines();
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;

  bool open(const std::string& path);
  // Size of the blocks that bulk runs are parsed in, and the smallest block
  // split over the team (tests make them small to cross many boundaries).
  void set_block_bytes(size_t block, size_t parallel_min) {
    block_bytes_ = block;
    parallel_bytes_ = parallel_min;
  }
  const std::string& path() const { return path_; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Records "<path>: line <n>: <what>" (or "<path>: <what>" for line 0).
  bool fail(int64_t line, const std::string& what);

  // The next line that is not skipped, without its line end; false at the
  // end of the file (or after a read error, then failed()).
  bool next(std::string_view& line);
  // Number (1-based) of the line next() returned last; 0 before the first.
  int64_t line_no() const { return line_no_; }

  // Where the next line starts, to come back to with seek().
  struct Mark {
    int64_t offset = 0;
    int64_t line_no = 0;
  };
  Mark mark() const { return {file_offset_ - static_cast<int64_t>(end_ - pos_), line_no_}; }
  bool seek(const Mark& m);
  // Bytes of the file after the next line's start.
  int64_t remaining_bytes() const { return size_ - mark().offset; }

  // The next `count` lines that are not skipped, handed to
  // parse(index, line, line_no), index 0 .. count-1, by the thread team. parse
  // returns "" or what is wrong with the line. On failure the error is that of
  // the lowest line that failed, and false is returned; so is the end of the
  // file before `count` lines ("file ends at line N after M of the C <what>").
  using LineParser = std::function<std::string(int64_t index, std::string_view line, int64_t line_no)>;
  bool bulk(int64_t count, const char* what, const LineParser& parse);
  // The same lines passed over without looking at them.
  bool skip(int64_t count, const char* what);

  // Bytes the line buffer holds now.
  size_t buffer_bytes() const { return buf_.size(); }

 private:
  // Grows in place (realloc), so that a long line does not cost a copy of
  // itself beside it; new bytes are not cleared.
  class Buffer {
   public:
    Buffer() = default;
    ~Buffer() { std::free(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    char* data() const { return data_; }
    size_t size() const { return size_; }
    bool resize(size_t bytes);  // false, the bytes kept, when memory is short

   private:
    char* data_ = nullptr;
    size_t size_ = 0;
  };

  bool fill();  // more bytes at the end of the buffer; false at the end of the file or a zero byte
  bool next_raw(std::string_view& line);
  bool stop_at_zero();  // the error of the zero byte that ends the text; false

  std::FILE* fp_ = nullptr;
  std::string path_;
  std::string error_;
  Buffer buf_;
  size_t pos_ = 0, end_ = 0;  // unread bytes are buf_[pos_ .. end_)
  int64_t file_offset_ = 0;  // offset of buf_[end_] in the file
  int64_t size_ = 0;
  int64_t zero_offset_ = -1;  // the first zero byte read, which ends the text (end_ stands there)
  bool eof_ = false;
  int64_t line_no_ = 0;
  size_t block_bytes_ = size_t{32} << 20;
  size_t parallel_bytes_ = size_t{1} << 20;
};
