/*
 * Reads integers and reals from either a binary file, optionally framed in records, or a text of
 * blank-separated tokens, behind the same calls. Binary reads go through binary_; text goes
 * through a sliding window that fill_text() refills, next_token() cuts into tokens and scan_into()
 * converts. In a binary file with markers, begin_record() and end_record() must bracket the reads
 * of each record, and they check both markers against what was consumed; in the other layouts they
 * do nothing. The first failure is the one kept in error_ until the next open().
 */
#include "binio/record_reader.h"

#include "core/input_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

constexpr size_t kTextWindow = size_t{1} << 20;
// The largest length an unsigned 4-byte marker holds, 4294967295.
constexpr int64_t kMaxMarkerPayload = int64_t{0xFFFFFFFF};

// A zero byte is not blank, so it stops the blank skipping in next_token() and is caught there.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A whole token as a number of type T. Fortran's D exponent (1.5D+02) is
// read as E; a leading '+' is accepted.
template <typename T>
bool parse_number(std::string_view token, T& v) {
  const char* begin = token.data();
  const char* end = begin + token.size();
  // from_chars takes a minus sign but no plus, so the plus is stepped over.
  if (begin != end && *begin == '+' && end - begin > 1 && end[-1] != '+') ++begin;
  auto parsed = std::from_chars(begin, end, v);
  if constexpr (std::is_floating_point_v<T>) {
    // For 1.5D+02 the first pass yields 1.5 and stops at the D; with an E in that place the second
    // pass reads the whole token as 150. Both passes must end exactly at the token's end, so 12abc
    // is refused.
    if (parsed.ec == std::errc() && parsed.ptr != end && (*parsed.ptr == 'D' || *parsed.ptr == 'd')) {
      std::string with_e(begin, end);
      with_e[static_cast<size_t>(parsed.ptr - begin)] = 'E';
      parsed = std::from_chars(with_e.data(), with_e.data() + with_e.size(), v);
      return parsed.ec == std::errc() && parsed.ptr == with_e.data() + with_e.size();
    }
  }
  return parsed.ec == std::errc() && parsed.ptr == end;
}

}  // namespace

RecordReader::~RecordReader() { close(); }

bool RecordReader::open(const std::string& path, const Layout& layout) {
  close();
  path_ = path;
  layout_ = layout;
  error_.clear();
  record_end_ = -1;
  if (layout.real_bytes != 4 && layout.real_bytes != 8) return fail("reals of " + std::to_string(layout.real_bytes) + " bytes");
  if (!layout.text) {
    if (!binary_.open(path)) {
      error_ = binary_.error();
      return false;
    }
    binary_.set_byte_order(layout.big_endian ? BinaryReader::ByteOrder::Big : BinaryReader::ByteOrder::Little);
    return true;
  }
  const InputFile file = open_input_file(path, "rb");
  if (!file.fp) {
    error_ = input_open_error(path, file);
    return false;
  }
  text_ = file.fp;
  // The size is found by going to the end and back; it bounds seek() and the growth of the window.
  if (fseeko(text_, 0, SEEK_END) != 0 || (text_size_ = ftello(text_)) < 0 || fseeko(text_, 0, SEEK_SET) != 0) {
    close();
    return fail("can not determine the file size");
  }
  // Also brings a window that grew for an earlier file back to its starting size.
  if (!resize_text_window(kTextWindow)) {
    close();
    return fail("can not allocate memory(text window)");
  }
  text_at_ = text_end_ = 0;
  text_base_ = 0;
  text_eof_ = false;
  return true;
}

void RecordReader::close() {
  binary_.close();
  if (text_) std::fclose(text_);
  text_ = nullptr;
  record_end_ = -1;
}

bool RecordReader::fail(const std::string& what) {
  // Later failures are mostly consequences of the first, so they do not replace its message. The
  // constant false lets callers return the call directly.
  if (error_.empty()) error_ = path_ + ": " + what;
  return false;
}

// The binary reader's message already names the file.
bool RecordReader::take_binary_error() {
  if (error_.empty()) error_ = binary_.error();
  return false;
}

int64_t RecordReader::size() const { return layout_.text ? text_size_ : binary_.size(); }

// For text this is the place of the next unread character, not that of the stream, which is ahead
// by whatever the window still holds: text_base_ is the file offset of the window's first byte.
int64_t RecordReader::tell() const {
  return layout_.text ? text_base_ + static_cast<int64_t>(text_at_) : binary_.tell();
}

bool RecordReader::seek(int64_t offset) {
  if (!layout_.text) return binary_.seek(offset) || take_binary_error();
  if (!text_ || offset < 0 || offset > text_size_ || fseeko(text_, offset, SEEK_SET) != 0) {
    return fail("can not move to byte " + std::to_string(offset));
  }
  // Empties the window, since its content belongs to the old place, and clears the end mark so
  // that text can be read again after the end was reached.
  text_at_ = text_end_ = 0;
  text_base_ = offset;
  text_eof_ = false;
  return true;
}

// ---------------------------------------------------------------- records

bool RecordReader::begin_record(int64_t payload) {
  if (layout_.text || !layout_.markers) return true;
  // Records do not nest. The start named in the message is worked back from the end: end 116 less
  // length 12 less the 4-byte marker gives byte 100.
  if (record_open()) return fail("a record is opened at byte " + std::to_string(tell()) + " before the one at byte " + std::to_string(record_end_ - record_length_ - 4) + " was closed");
  if (payload > kMaxMarkerPayload) {
    return fail("a record of " + std::to_string(payload) + " bytes at byte " + std::to_string(tell()) +
                " is longer than a 4-byte record marker can state");
  }
  const int64_t at = tell();
  int32_t marker = 0;
  if (!binary_.read_i32(marker)) return fail("file ends early (record marker at byte " + std::to_string(at) + ")");
  // Read as unsigned, so lengths from 2 GiB up do not turn negative.
  const int64_t length = static_cast<uint32_t>(marker);
  if (length != payload) {
    return fail("the record at byte " + std::to_string(at) + " states " + std::to_string(length) +
                " bytes, but its content takes " + std::to_string(payload) + " bytes");
  }
  record_length_ = length;
  // Where the payload must stop: a record at byte 100 with 12 bytes of payload has its content at
  // 104-116, so 116 is kept and the trailing marker is expected there.
  record_end_ = at + 4 + length;
  return true;
}

bool RecordReader::end_record() {
  if (layout_.text || !layout_.markers) return true;
  if (!record_open()) return fail("no record is open at byte " + std::to_string(tell()));
  const int64_t at = tell(), expected = record_end_;
  // Cleared before the checks, so the record counts as closed even when one of them fails.
  record_end_ = -1;
  // Content left unread is an error too, not skipped: the caller must consume exactly the payload
  // it announced.
  if (at != expected) {
    return fail("the record ends at byte " + std::to_string(at) + ", but its marker says byte " + std::to_string(expected));
  }
  int32_t marker = 0;
  if (!binary_.read_i32(marker)) return fail("file ends early (trailing record marker at byte " + std::to_string(at) + ")");
  if (static_cast<uint32_t>(marker) != record_length_) {
    return fail("the trailing record marker at byte " + std::to_string(at) + " states " +
                std::to_string(static_cast<uint32_t>(marker)) + " bytes, the leading one " +
                std::to_string(record_length_));
  }
  return true;
}

// ---------------------------------------------------------------- binary and text values

bool RecordReader::read_ints(int32_t* dst, size_t count) {
  if (layout_.text) return scan_into<int32_t>(dst, count, false);
  // Checked before reading, so that the trailing marker and the next record are never taken for
  // values. Without an open record only the file's end limits the read.
  if (record_open() && int64_t(count) * 4 > record_end_ - tell()) return fail("read past the end of the record at byte " + std::to_string(tell()));
  return binary_.read_i32s(dst, count) || take_binary_error();
}

bool RecordReader::read_reals(float* dst, size_t count, Spelling text) {
  if (layout_.text) {
    const bool finite = text == Spelling::finite_decimal;
    // Text written for 8-byte reals is parsed as double and then narrowed to float, as the binary
    // path does with its 8-byte values.
    return layout_.real_bytes == 4 ? scan_into<float>(dst, count, finite) : scan_into<double>(dst, count, finite);
  }
  if (record_open() && int64_t(count) * layout_.real_bytes > record_end_ - tell()) {
    return fail("read past the end of the record at byte " + std::to_string(tell()));
  }
  const bool ok = layout_.real_bytes == 4 ? binary_.read_f32s(dst, count) : binary_.read_f64s_as_f32(dst, count);
  return ok || take_binary_error();
}

bool RecordReader::skip_reals(int64_t count) {
  if (layout_.text) {
    std::string_view token;
    for (int64_t i = 0; i < count; ++i) {
      // Tokens are only counted here, not parsed, so one that is no number passes unnoticed.
      if (!next_token(token)) return fail("the text ends after " + std::to_string(i) + " of " + std::to_string(count) + " reals");
    }
    return true;
  }
  return binary_.skip(count * layout_.real_bytes) || fail("file ends early (" + std::to_string(count) + " reals at byte " + std::to_string(tell()) + ")");
}

bool RecordReader::skip_ints(int64_t count) {
  if (layout_.text) {
    // Unlike skipped reals, skipped integers are parsed, and a bad token fails. They go through a
    // small buffer: 10000 of them take rounds of 4096, 4096 and 1808.
    std::vector<int32_t> sink(static_cast<size_t>(std::min<int64_t>(count, 4096)));
    for (int64_t done = 0; done < count;) {
      const int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(sink.size()));
      if (!read_ints(sink.data(), static_cast<size_t>(n))) return false;
      done += n;
    }
    return true;
  }
  return binary_.skip(count * 4) || fail("file ends early (" + std::to_string(count) + " integers at byte " + std::to_string(tell()) + ")");
}

bool RecordReader::resize_text_window(size_t bytes) {
  char* moved = static_cast<char*>(std::realloc(text_buf_.get(), bytes));
  // On failure realloc leaves the old block alone, and text_buf_ still owns it.
  if (!moved) return false;
  // realloc has already dealt with the old block, so ownership is given up first; otherwise
  // reset() would free it a second time.
  static_cast<void>(text_buf_.release());
  text_buf_.reset(moved);
  text_cap_ = bytes;
  return true;
}

// Moves what is left of the window to its start and reads more behind it.
// The window grows only while one token fills it, and never past the rest of
// the file. False at the end of the file, or when the memory can not be had
// (then with the error set).
bool RecordReader::fill_text() {
  if (text_eof_) return false;
  if (text_at_ > 0) {
    std::memmove(text_buf_.get(), text_buf_.get() + text_at_, text_end_ - text_at_);
    text_base_ += static_cast<int64_t>(text_at_);
    text_end_ -= text_at_;
    text_at_ = 0;
  }
  // After the move above, a full window means that the token starts at its first byte and has not
  // ended yet.
  if (text_end_ == text_cap_) {
    const int64_t rest = text_size_ - text_base_;
    // If the rest of the file fits the window, all of it is already there, and the token simply
    // ends with the file.
    text_eof_ = rest <= static_cast<int64_t>(text_cap_);
    if (text_eof_) return false;
    // Doubles up to the rest of the file: a token filling a 3 MiB file takes the window from 1 to
    // 2 and then to 3 MiB, not 4.
    if (!resize_text_window(static_cast<size_t>(std::min<int64_t>(2 * static_cast<int64_t>(text_cap_), rest)))) {
      text_eof_ = true;
      return fail("can not allocate memory(a text token of more than " + std::to_string(text_end_) + " bytes at byte " +
                  std::to_string(text_base_) + ")");
    }
  }
  const size_t got = std::fread(text_buf_.get() + text_end_, 1, text_cap_ - text_end_, text_);
  text_end_ += got;
  // A short read alone is not taken as the end; only a read that brings nothing is.
  if (got == 0) text_eof_ = true;
  return got > 0;
}

// A zero byte ends the reading: it is no text, and a file of them would
// otherwise be one endless token.
bool RecordReader::zero_byte(size_t at) {
  return fail("a zero byte at byte " + std::to_string(text_base_ + static_cast<int64_t>(at)) + ", which no text holds");
}

// The next blank-separated token, as a view into the window that holds until
// the next read. False at the end of the text, or at a zero byte (then with
// the error set).
bool RecordReader::next_token(std::string_view& token) {
  for (;;) {
    while (text_at_ < text_end_ && is_blank(text_buf_[text_at_])) ++text_at_;
    if (text_at_ < text_end_) break;
    if (!fill_text()) return false;
  }
  size_t end = text_at_;
  for (;;) {
    while (end < text_end_ && !is_blank(text_buf_[end]) && text_buf_[end] != '\0') ++end;
    if (end < text_end_ || text_eof_) break;
    // The token's length so far is kept rather than its index, because the refill shifts the
    // characters to the window's start.
    const size_t consumed = end - text_at_;
    const bool more = fill_text();  // moves the window: the token now starts at text_at_
    end = text_at_ + consumed;
    // Separates a window that could not grow from the plain end of the text, where the characters
    // gathered so far are the last token.
    if (!more && failed()) return false;
    if (!more) break;
  }
  if (end < text_end_ && text_buf_[end] == '\0') return zero_byte(end);
  token = std::string_view(text_buf_.get() + text_at_, end - text_at_);
  // The blank after the token stays unread, so tell() is then the byte just behind the token.
  text_at_ = end;
  return true;
}

template <typename T, typename Out>
bool RecordReader::scan_into(Out* dst, size_t count, [[maybe_unused]] bool finite) {
  std::string_view token;
  for (size_t i = 0; i < count; ++i) {
    if (!next_token(token)) {
      // When next_token() has already recorded a zero byte or a lack of memory, that message
      // stays, as fail() keeps the first.
      return fail("the text ends after " + std::to_string(i) + " of " + std::to_string(count) + " values");
    }
    T v{};
    // Worked back from the token's end: a 2-character token that leaves tell() at 42 began at byte
    // 40.
    const int64_t at = tell() - static_cast<int64_t>(token.size());
    const bool number = parse_number(token, v);
    if constexpr (std::is_floating_point_v<T>) {
      // from_chars also accepts inf and nan, hence the extra test. It looks at the value after
      // narrowing: 1e39 is finite as a double but not as a float, and is refused.
      if (finite && !(number && std::isfinite(static_cast<Out>(v)))) {
        return refuse_token(token, at, "a finite decimal number");
      }
    }
    if (!number) return refuse_token(token, at, std::is_floating_point_v<T> ? "a number" : "an integer");
    dst[i] = static_cast<Out>(v);
  }
  return true;
}

bool RecordReader::refuse_token(std::string_view token, int64_t at, const char* what) {
  // Only the first 40 characters are quoted, since a token can be as long as the file.
  return fail("the token " + std::string(token.substr(0, 40)) + " at byte " + std::to_string(at) + " is not " + what);
}
