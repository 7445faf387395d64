/*
 * Reads a text file in blocks and gives out its lines one at a time or, for long runs, in
 * parallel. Bytes enter through fill(), which keeps the unread ones together in the buffer;
 * next_raw and bulk take lines from there and move the position and the line number together, so
 * the two ways of reading can be mixed. Lines and fields are views into the buffer and hold until
 * the next call that reads, seeks or opens. The first error is kept and later ones do not replace
 * it.
 */
#include "inputs/ucd/text_lines.h"

#include "core/input_file.h"

#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

bool text_line_skipped(std::string_view line) {
  for (char c : line) {
    if (!is_text_blank(c)) return c == '#';
  }
  return true;
}

bool TextFields::word(std::string_view& field) {
  size_t at = 0;
  while (at < rest_.size() && is_text_blank(rest_[at])) ++at;
  size_t end = at;
  while (end < rest_.size() && !is_text_blank(rest_[end])) ++end;
  field = rest_.substr(at, end - at);
  // The blanks after the field stay in rest_ and are passed over by the next call, which is why
  // at_end() looks for a field and not for an empty rest.
  rest_.remove_prefix(end);
  return !field.empty();
}

bool TextFields::at_end() {
  std::string_view field;
  const std::string_view saved = rest_;
  const bool more = word(field);
  rest_ = saved;
  return !more;
}

bool TextFields::integer(int32_t& v) {
  std::string_view field;
  return word(field) && parse_text_int(field, v);
}

bool TextFields::real(float& v) {
  std::string_view field;
  return word(field) && parse_text_real(field, v);
}

bool TextFields::node_number(int32_t& v) {
  std::string_view field;
  if (!word(field)) return false;
  // Tried as an integer first, which is exact. Otherwise "12.0" gives 12, "1.5e1" gives 15 and
  // "-0.5" gives 0.
  if (parse_text_int(field, v)) return true;
  float f;
  if (!parse_text_real(field, f)) return false;
  const double t = std::trunc(double{f});
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too. Converting a value outside int32 would be undefined.
  if (!(t >= std::numeric_limits<int32_t>::min() && t <= std::numeric_limits<int32_t>::max())) return false;
  v = static_cast<int32_t>(t);
  return true;
}

bool parse_text_int(std::string_view field, int32_t& v) {
  // std::from_chars takes no leading '+', so it is removed, but not before a '-': "+-5" must stay
  // invalid.
  if (field.size() > 1 && field[0] == '+' && field[1] != '-') field.remove_prefix(1);
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  // Reaching the end of the field is part of the test, or "12x" would pass as 12.
  return ec == std::errc() && end == field.data() + field.size();
}

// As strtod reads it, rounded to double and then to float.
bool parse_text_real(std::string_view field, float& v) {
  if (field.size() > 1 && field[0] == '+' && field[1] != '-') field.remove_prefix(1);
  double d = 0.0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), d);
  if (end != field.data() + field.size() || field.empty()) return false;
  // std::from_chars leaves d unchanged in this case, so strtod supplies the value, infinity for
  // "1e999". It needs a terminated string, which a view is not, hence the copy.
  if (ec == std::errc::result_out_of_range) {  // overflow to infinity, underflow towards 0
    const std::string copy(field);
    d = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return false;
  }
  v = static_cast<float>(d);
  return true;
}

TextLines::~TextLines() {
  if (fp_) std::fclose(fp_);
}

bool TextLines::Buffer::resize(size_t bytes) {
  // At least one byte is asked for, because realloc with size 0 may free the block and return
  // null. On failure the old block is still held and data_ stays valid.
  void* grown = std::realloc(data_, std::max<size_t>(bytes, 1));
  if (!grown) return false;
  data_ = static_cast<char*>(grown);
  size_ = bytes;
  return true;
}

// May be called again on the same object: the old file is closed and everything about the position
// is reset, while the buffer is kept.
bool TextLines::open(const std::string& path) {
  if (fp_) std::fclose(fp_);
  path_ = path;
  error_.clear();
  pos_ = end_ = 0;
  file_offset_ = 0;
  zero_offset_ = -1;
  eof_ = false;
  line_no_ = 0;
  const InputFile file = open_input_file(path, "rb");
  fp_ = file.fp;
  if (!fp_) error_ = input_open_error(path, file);
  struct stat info {};
  // The size only guides how fill() sizes the buffer and what remaining_bytes() reports; with 0,
  // reading still goes on to the real end.
  size_ = fp_ && fstat(fileno(fp_), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  return fp_ != nullptr;
}

bool TextLines::fail(int64_t line, const std::string& what) {
  if (error_.empty()) {
    error_ = line > 0 ? path_ + ": line " + std::to_string(line) + ": " + what : path_ + ": " + what;
  }
  return false;
}

// Drops the buffered bytes and takes the line number from the mark, so later messages still name
// the right line. Clearing eof_ allows going back after the end was reached.
bool TextLines::seek(const Mark& m) {
  if (!fp_ || fseeko(fp_, m.offset, SEEK_SET) != 0) return fail(0, "can not seek to byte " + std::to_string(m.offset));
  pos_ = end_ = 0;
  file_offset_ = m.offset;
  zero_offset_ = -1;
  eof_ = false;
  line_no_ = m.line_no;
  return true;
}

bool TextLines::stop_at_zero() {
  // The line with the zero byte has not been counted yet, hence + 1.
  return fail(line_no_ + 1, "byte " + std::to_string(zero_offset_) + " is a zero byte: the file is no text");
}

// Bulk runs of lines are parsed block by block; a block holds whole lines,
// so a longer line makes the buffer grow to hold it, doubling up to what the
// file has left.
bool TextLines::fill() {
  if (eof_ || !fp_) return false;
  if (pos_ > 0) {
    // Moves the unread bytes to the front to make room behind them, which invalidates lines handed
    // out before.
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // All bytes still to come plus those held, and one more: the spare byte lets the final fread
  // return 0 without growing the buffer. A file of 100000 bytes gets 100001.
  const int64_t rest = std::max<int64_t>(size_ - file_offset_, 0) + static_cast<int64_t>(end_) + 1;
  size_t bytes = buf_.size();
  if (bytes < block_bytes_) {  // small files get a buffer of their size
    bytes = std::max(bytes, std::min(block_bytes_, static_cast<size_t>(std::max<int64_t>(rest, 1 << 16))));
  }
  if (end_ == bytes) {  // a line longer than the block
    // A full buffer of 32 MiB with 40 MiB held and to come grows to 40 MiB + 1, not 64 MiB. The
    // step of at least 64 KiB guarantees progress even if the file is larger than its recorded
    // size.
    bytes = std::max(bytes + (size_t{1} << 16), std::min(2 * bytes, static_cast<size_t>(rest)));
  }
  if (bytes != buf_.size() && !buf_.resize(bytes)) {
    eof_ = true;
    return fail(line_no_ + 1, "can not allocate memory(" + std::to_string(bytes) + " bytes for a line)");
  }
  const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, fp_);
  if (got == 0) {
    eof_ = true;
    if (std::ferror(fp_)) fail(0, std::string("read failed (") + std::strerror(errno) + ")");
    return false;
  }
  // Bytes before the zero are kept, so complete lines ahead of it are still delivered; eof_ stops
  // any further reading.
  if (const void* zero = std::memchr(buf_.data() + end_, '\0', got)) {
    const size_t kept = static_cast<size_t>(static_cast<const char*>(zero) - (buf_.data() + end_));
    zero_offset_ = file_offset_ + static_cast<int64_t>(kept);
    file_offset_ = zero_offset_;
    end_ += kept;
    eof_ = true;
    return kept > 0;
  }
  end_ += got;
  file_offset_ += static_cast<int64_t>(got);
  return true;
}

bool TextLines::next_raw(std::string_view& line) {
  for (;;) {
    const char* begin = buf_.data() + pos_;
    const void* nl = pos_ < end_ ? std::memchr(begin, '\n', end_ - pos_) : nullptr;
    if (nl) {
      const size_t len = static_cast<const char*>(nl) - begin;
      line = without_cr(std::string_view(begin, len));
      pos_ += len + 1;
      ++line_no_;
      return true;
    }
    // After more bytes arrive the search starts again from pos_, which fill() may have moved.
    if (fill()) continue;
    if (zero_offset_ >= 0) return stop_at_zero();  // the line that holds it is no line
    if (pos_ == end_) return false;
    line = without_cr(std::string_view(buf_.data() + pos_, end_ - pos_));
    pos_ = end_;
    ++line_no_;
    return true;
  }
}

bool TextLines::next(std::string_view& line) {
  while (next_raw(line)) {
    if (!text_line_skipped(line)) return true;
  }
  return false;
}

bool TextLines::skip(int64_t count, const char* what) { return bulk(count, what, nullptr); }

// `parse` is called from several threads at once and not in line order, so it should store by
// index. It must not throw, since an exception may not leave a parallel region. Each round handles
// one region of whole lines: split, count, then parse.
bool TextLines::bulk(int64_t count, const char* what, const LineParser& parse) {
  int64_t done = 0;
  while (done < count) {
    // A region of whole lines: up to the last line end, or the rest at the end of the file.
    const auto whole_lines_end = [this] {
      if (const void* last = pos_ < end_ ? memrchr(buf_.data() + pos_, '\n', end_ - pos_) : nullptr) {
        return static_cast<size_t>(static_cast<const char*>(last) - buf_.data()) + 1;
      }
      return eof_ && zero_offset_ < 0 ? end_ : pos_;
    };
    size_t cut = whole_lines_end();
    // Small regions are topped up first, so that blocks stay large.
    while (!(cut > pos_ && (end_ - pos_ >= block_bytes_ / 2 || eof_))) {
      const bool more = fill();
      cut = whole_lines_end();
      if (!more) break;
    }
    if (cut <= pos_) {
      if (failed()) return false;
      if (zero_offset_ >= 0) return stop_at_zero();
      return fail(line_no_, "the file ends after " + std::to_string(done) + " of the " + std::to_string(count) +
                                " " + what);
    }
    const char* base = buf_.data();
    const size_t bytes = cut - pos_;
    const int pieces = bytes >= parallel_bytes_ ? std::max(1, omp_get_max_threads()) : 1;
    std::vector<size_t> start(static_cast<size_t>(pieces) + 1);
    start[0] = pos_;
    start[pieces] = cut;
    for (int k = 1; k < pieces; ++k) {
      // Each cut moves on to the next line start. The maximum keeps the cuts ascending, and a line
      // longer than a piece leaves empty pieces behind it.
      size_t at = std::max(start[k - 1], pos_ + bytes * k / pieces);
      const void* nl = at < cut ? std::memchr(base + at, '\n', cut - at) : nullptr;
      start[k] = nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) + 1 : cut;
    }
    // Lines of a piece: visit(line, line_no) for each; lines_before gives the numbers.
    const auto for_lines = [&](int k, int64_t first_line_no, auto&& visit) {
      size_t at = start[k];
      int64_t number = first_line_no;
      while (at < start[k + 1]) {
        const void* nl = std::memchr(base + at, '\n', start[k + 1] - at);
        const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) : start[k + 1];
        if (!visit(without_cr(std::string_view(base + at, end - at)), ++number, std::min(end + 1, start[k + 1]))) {
          return;
        }
        at = end + 1;
      }
    };
    std::vector<int64_t> lines(static_cast<size_t>(pieces) + 1, 0), content(static_cast<size_t>(pieces) + 1, 0);
#pragma omp parallel for schedule(static) if (pieces > 1)
    for (int k = 0; k < pieces; ++k) {
      int64_t n = 0, c = 0;
      for_lines(k, 0, [&](std::string_view line, int64_t, size_t) {
        ++n;
        c += text_line_skipped(line) ? 0 : 1;
        return true;
      });
      lines[k + 1] = n;
      content[k + 1] = c;
    }
    // Running sums give each piece its first line number and index. Pieces with 5, 3 and 4 content
    // lines give 0, 5, 8, 12; if 7 are wanted, the second piece stops after two and the third is
    // passed over.
    for (int k = 0; k < pieces; ++k) {
      lines[k + 1] += lines[k];
      content[k + 1] += content[k];
    }
    const int64_t take = std::min(count - done, content[pieces]);
    std::vector<std::string> errors(static_cast<size_t>(pieces));
    std::vector<int64_t> error_line(static_cast<size_t>(pieces), 0);
    // These defaults hold when the region has only skipped lines and no piece runs. Otherwise the
    // one piece that reaches `take` sets both, so the threads do not collide.
    size_t last_end = cut;
    int64_t last_line_no = line_no_ + lines[pieces];
#pragma omp parallel for schedule(static) if (pieces > 1)
    for (int k = 0; k < pieces; ++k) {
      if (content[k] >= take) continue;
      int64_t index = content[k];
      const bool holds_last = content[k + 1] >= take;
      // Without a parser only the piece with the last wanted line has to be walked, to find where
      // it ends.
      if (!parse && !holds_last) continue;
      for_lines(k, line_no_ + lines[k], [&](std::string_view line, int64_t number, size_t after) {
        if (text_line_skipped(line)) return true;
        // After its first error a piece parses no more but goes on counting.
        if (parse && errors[k].empty()) {
          std::string why = parse(done + index, line, number);
          if (!why.empty()) {
            errors[k] = std::move(why);
            error_line[k] = number;
          }
        }
        if (++index == take) {
          last_end = after;
          last_line_no = number;
          return false;
        }
        return true;
      });
    }
    // Pieces are in file order, so the first error found is that of the lowest line.
    for (int k = 0; k < pieces; ++k) {
      if (!errors[k].empty()) return fail(error_line[k], errors[k]);
    }
    // Lines after the last one taken stay unread in the buffer for the next call.
    pos_ = last_end;
    line_no_ = last_line_no;
    done += take;
  }
  return true;
}
