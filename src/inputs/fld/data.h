#pragma once
// Data files of field input (coordinates and values): binary files of one
// element type, little-endian, and text files of blank-separated numbers.
// A reference (FldFile) says where a step's values lie: `skip` (text: lines,
// binary: bytes) from where the file stands, then `offset` values passed
// over, then every `stride`-th value. A file kept open between steps
// continues where the last read stopped: binary files after the step's
// block of count * stride values from the skip on (interleaved kinds each
// pick their column by offset), or after its last value when the offset
// reaches past that block; the end of the file at most. Text files go on at
// the line after the one holding the last value taken.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "binio/binary_reader.h"
#include "inputs/fld/lines.h"
#include "inputs/fld/step_table.h"

enum class FldType { kByte, kShort, kInt, kFloat, kDouble };

// The element type of a data word: "byte", "short", "int" or "integer",
// "float", "double"; false for any other word.
bool fld_data_type(const std::string& word, FldType& type);
int64_t fld_type_size(FldType type);

// fld_data_type of the field file's `data` word; false after the error-file
// line naming the field file `source` and the word.
bool fld_known_type(const std::string& word, const std::string& source, FldType& type);

// What the numbers read stand for: coordinates must be finite, values keep
// what they hold (nan and inf included).
enum class FldNumbers { kValues, kCoordinates };

// A number of a text file or the field file: decimal (an optional sign,
// digits with an optional point and exponent) or inf / nan, rounded to
// double and then to float; beyond the double range it is infinite (0 below
// it). No hexadecimal. False unless all of `token` is such a number, and,
// for coordinates, unless the float is finite.
bool fld_number(std::string_view token, FldNumbers numbers, float& v);

// True when a file type word selects the text reader.
bool fld_text_file(const std::string& ftype);

class FieldDataFile {
 public:
  FieldDataFile() = default;
  FieldDataFile(const FieldDataFile&) = delete;
  FieldDataFile& operator=(const FieldDataFile&) = delete;

  // Opens `path` as text or binary. False with the reason in error().
  bool open(const std::string& path, bool text);
  const std::string& path() const { return path_; }
  bool text() const { return text_; }

  // The `count` values of one step into out[0], out[out_stride], …, as the
  // reference says; binary files hold elements of `type`. A null `out`
  // passes the values over. False with the reason in error() when the file
  // ends before them, a text token is no number (fld_number) or a read
  // fails. The caller checks binary coordinates for finiteness.
  bool read_values(const FldFile& ref, FldType type, int64_t count, float* out, int64_t out_stride,
                   FldNumbers numbers = FldNumbers::kValues);

  const std::string& error() const { return error_; }

 private:
  bool read_binary(const FldFile& ref, FldType type, int64_t count, float* out, int64_t out_stride);
  bool read_text(const FldFile& ref, int64_t count, float* out, int64_t out_stride, FldNumbers numbers);
  bool next_line();  // false at the end, with error() set after a zero byte or a read error
  bool ended(const std::string& why);  // false, with `why` unless a read already failed
  bool fail(const std::string& why);

  std::string path_;
  bool text_ = false;
  BinaryReader binary_;
  FldLines lines_;
  std::string error_;
};
