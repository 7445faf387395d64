/*
 * Looks for counts and lists in a VTK file that can not be true, and returns the problem in words,
 * or an empty string when it finds none. A file is judged from its bytes: its opening first, then
 * LegacyScan or XmlScan compares what the file declares with what its size can hold. Both scanners
 * move one pointer forward through the bytes and stop at the first problem; what they do not know
 * ends or passes the check without a message and is left to VTK. A data set VTK has already built
 * is judged by the last entry point, which compares its cell offsets, cell types and points with
 * one another.
 */
#include "inputs/vtk/file_check.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkStructuredGrid.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "binio/binary_reader.h"
#include "binio/file_view.h"
#include "core/input_file.h"

namespace {

// The largest count taken for points and cells, 2147483647: one more is refused even when the file
// could hold it.
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
// Also the value times() and plus() stop at, so a count too large to compute is still larger than
// the size of a file.
constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// Marks a file that is itself at fault. The messages about more than a conversion can number go
// without it, since such a file may be well formed.
std::string unreadable(const std::string& why) { return "VTK can not read the file: " + why; }

// Product of two numbers of at least 0, held at kNoLimit instead of overflowing: times(2^62, 4)
// gives kNoLimit, because 2^62 is above kNoLimit / 4. The test for 0 also keeps the division from
// dividing by zero.
int64_t times(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kNoLimit / b ? kNoLimit : a * b;
}

// Sum held at kNoLimit. Neither number may be negative: kNoLimit - b would itself overflow for a
// negative b.
int64_t plus(int64_t a, int64_t b) { return a > kNoLimit - b ? kNoLimit : a + b; }

// A fixed set of six characters, so that the answer depends neither on the locale nor on whether
// char is signed, as it would with std::isspace.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A whole number of at most 18 digits, with an optional sign.
bool whole_number(std::string_view text, int64_t& value) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  // 18 digits stay below 10^18, which int64_t holds, so the loop needs no overflow test. Leading
  // zeros count as digits too.
  if (text.empty() || text.size() > 18) return false;
  // From here on a failure leaves a partial number behind ("12x" leaves 12): callers may use value
  // only after true.
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  return true;
}

// Empty when the first bytes fit the format. A legacy file must begin with its mark at the very
// first byte; XML may have a byte order mark and blanks before it.
std::string opening_problem(const char* begin, const char* end, bool xml) {
  const std::string_view text(begin, static_cast<size_t>(end - begin));
  if (!xml) {
    constexpr std::string_view kLegacy = "# vtk DataFile Version";
    if (text.starts_with(kLegacy)) return "";
    return unreadable("it does not begin with \"# vtk DataFile Version\"");
  }
  // The three bytes are the UTF-8 byte order mark.
  size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < text.size() && is_blank(text[at])) ++at;
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("<?xml") || rest.starts_with("<VTKFile")) return "";
  return unreadable("it is not XML: it does not begin with \"<?xml\" or \"<VTKFile\"");
}

// ---------------------------------------------------------------- legacy files

// Bytes one value of a legacy data type takes in a binary file; 0 for a
// type whose size this check does not know (it then leaves the file to VTK).
int64_t binary_size(std::string_view type) {
  struct Size {
    const char* type;
    int64_t bytes;
  };
  // The names are in lower case because skip() lowers the type before it asks; a name with
  // capitals would find nothing and give 0.
  static constexpr Size kSizes[] = {
      {"unsigned_char", 1}, {"char", 1},         {"signed_char", 1},   {"short", 2},        {"unsigned_short", 2},
      {"int", 4},           {"unsigned_int", 4}, {"float", 4},         {"double", 8},
      {"vtkidtype", 4},  // VTK writes ids as 32-bit integers
      {"vtktypeint32", 4},  {"vtktypeuint32", 4}, {"vtktypeint64", 8}, {"vtktypeuint64", 8}};
  for (const Size& size : kSizes) {
    if (type == size.type) return size.bytes;
  }
  return 0;
}

// Types whose ASCII values are not one word each.
bool words_are_values(std::string_view type) {
  return type != "string" && type != "utf8_string" && type != "variant";
}

// Walks a legacy file keyword by keyword, skipping the data of each block
// (a word per value in ASCII files, the bytes of its type in binary ones).
// Every step returns false when the walk ends: with why_ set when the file
// is at fault, without when the check leaves the rest to VTK (a block cut
// short, which VTK reports, or what the check does not know).
class LegacyScan {
 public:
  LegacyScan(const char* begin, const char* end) : p_(begin), end_(end), size_(end - begin) {}

  // The loop has no body: keyword() consumes the block of the word it is given and says whether to
  // go on. An empty result means that the walk met no fault, not that it reached the end of the
  // file.
  std::string run() {
    if (!header()) return "";
    std::string_view word;
    while (next_word(word) && keyword(lower(word))) {
    }
    return why_;
  }

 private:
  // Keywords and types are compared in lower case, whatever the file uses. The cast to unsigned
  // char is needed because std::tolower is undefined for negative values other than EOF.
  static std::string lower(std::string_view word) {
    std::string text(word);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // For messages, which name keywords in capitals.
  static std::string upper(std::string_view word) {
    std::string text(word);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  // The word is a view into the file, not a copy. p_ stays on the blank that ended the word, so a
  // next_line() after it still finishes the same line; binary blocks depend on this.
  bool next_word(std::string_view& word) {
    while (p_ < end_ && is_blank(*p_)) ++p_;
    const char* start = p_;
    while (p_ < end_ && !is_blank(*p_)) ++p_;
    word = std::string_view(start, static_cast<size_t>(p_ - start));
    return !word.empty();
  }

  // Stops at the end of the file, so a huge count costs no more than one pass over the rest of it.
  // A count of 0 reads nothing and succeeds.
  bool next_words(int64_t count) {
    std::string_view word;
    for (int64_t i = 0; i < count; ++i) {
      if (!next_word(word)) return false;
    }
    return true;
  }

  // The rest of the current line without its newline; p_ then stands on the byte after the
  // newline, where binary data begin. A carriage return stays in the line.
  std::string_view next_line() {
    const char* start = p_;
    while (p_ < end_ && *p_ != '\n') ++p_;
    const std::string_view line(start, static_cast<size_t>(p_ - start));
    if (p_ < end_) ++p_;
    return line;
  }

  bool header() {
    // The version as VTK's reader takes it: a header line it can not read
    // the major and minor number from is a file of the old layout to it.
    const std::string version(next_line());
    int major = 0, minor = 0;
    // "Version 5.1" gives 5; "Version 5" yields one number instead of two and so gives 0, the old
    // layout. The line was copied to a string because sscanf needs a terminating zero, which a
    // view into the file does not have.
    major_ = std::sscanf(version.c_str(), "# vtk DataFile Version %d.%d", &major, &minor) == 2 ? major : 0;
    next_line();  // the title
    const std::string form = lower(next_line());
    binary_ = form.starts_with("binary");
    // Any other third line ends the check without a message.
    return binary_ || form.starts_with("ascii");
  }

  // Returns false so that callers can write return fail(...): the walk then ends with a message,
  // where a bare return false ends it without one.
  bool fail(const std::string& why) {
    why_ = why;
    return false;
  }

  // The next word as a count of at least 0 and at most `limit`.
  bool count(const std::string& what, int64_t& n, int64_t limit = kNoLimit) {
    std::string_view word;
    if (!next_word(word)) return false;
    // A number of more than 18 digits also ends here, as whole_number() refuses it.
    if (!whole_number(word, n) || n < 0) return fail(unreadable(what + " " + std::string(word) + ": not a count"));
    if (n > limit) return fail(what + " " + std::to_string(n) + ": more than a conversion can number");
    return true;
  }

  // Moves past `values` values of `type` from the end of the line on.
  bool skip(const std::string& what, int64_t values, std::string_view type) {
    const std::string kind = lower(type);
    if (!binary_) {
      // An ASCII value takes at least one character and a blank, and the last needs no blank: 3
      // values take 5 bytes, as in "1 2 3". For 0 values this is -1, which passes.
      const int64_t least = times(values, 2) - 1;
      // Compared with the whole file, not with what is left of it: a block that could not fit in
      // any place is a fault, while one that is merely cut short ends the walk quietly below.
      if (least > size_) return too_many(what, values, least);
      // Strings and variants can not be counted in words, so the walk ends at them without a
      // message.
      return words_are_values(kind) && next_words(values);
    }
    if (kind == "string" || kind == "utf8_string") return binary_strings(what, values);
    const int64_t bytes = times(values, binary_size(kind));
    // Tested before the size, since an unknown type makes bytes 0 and the block would seem to take
    // no room.
    if (binary_size(kind) == 0) return false;
    if (bytes > size_) return too_many(what, values, bytes);
    // Finishes the line that names the type; the values start right after its newline.
    next_line();
    if (bytes > end_ - p_) return false;
    p_ += bytes;
    return true;
  }

  // Binary strings follow the line, each its length and then its bytes. The
  // length's first two bits say how it is written: 3 in the first byte's
  // other six bits, 2 in 14 bits, 1 in 30 bits, 0 in 62 bits (big endian:
  // 1, 2, 4 or 8 bytes). VTK sizes a string by its length before it reads it, so a
  // length past the file's end is refused here.
  bool binary_strings(const std::string& what, int64_t values) {
    // A string takes at least one byte, that of its length, so more strings than bytes can not be.
    if (values > size_) return too_many(what, values, values);
    next_line();
    for (int64_t s = 0; s < values; ++s) {
      static constexpr int kHeaderBytes[] = {8, 4, 2, 1};
      if (p_ >= end_) return false;
      const auto* at = reinterpret_cast<const unsigned char*>(p_);
      // The byte 0xC5 has first bits 3: a header of 1 byte and a length of 5. The bytes 0x81 0x00
      // have first bits 2: a header of 2 bytes and a length of 1 * 256 + 0 = 256.
      const int header = kHeaderBytes[at[0] >> 6];
      if (header > end_ - p_) return false;
      uint64_t length = at[0] & 0x3f;
      for (int b = 1; b < header; ++b) length = length << 8 | at[b];
      // The header is known to fit, so the difference is not negative and the cast to unsigned
      // keeps its value. Past this test length is at most what is left, so the sum that moves p_
      // can not overflow.
      if (length > static_cast<uint64_t>(end_ - p_ - header)) {
        return fail(unreadable(what + ": string " + std::to_string(s) + " of " + std::to_string(values) + " takes " +
                               std::to_string(length) + " bytes: the file has " + std::to_string(size_)));
      }
      p_ += header + static_cast<int64_t>(length);
    }
    return true;
  }

  // `bytes` is the least the values can take, not their exact size: in ASCII files a value may be
  // longer than one character.
  bool too_many(const std::string& what, int64_t values, int64_t bytes) {
    return fail(unreadable(what + " declares " + std::to_string(values) + " values, which take at least " +
                           std::to_string(bytes) + " bytes: the file has " + std::to_string(size_)));
  }

  // A block of `per_item` values per item, of the type its next word names.
  bool typed_block(const std::string& what, int64_t items, int64_t per_item) {
    // The type is read before skip() runs, which leaves p_ at the end of its word, as skip()
    // expects.
    std::string_view type;
    return next_word(type) && skip(what, times(items, per_item), type);
  }

  // The cell list of the layout before version 5: per cell its number of
  // points, then the points; `cells` cells in `numbers` numbers.
  bool cell_list(const std::string& what, int64_t cells, int64_t numbers) {
    // Binary numbers are 4 bytes; ASCII ones take at least a digit and a blank, without a blank
    // after the last. Neither form can go below `least`, so a larger value than the file's size is
    // a fault.
    const int64_t least = binary_ ? times(numbers, 4) : times(numbers, 2) - 1;
    if (least > size_) return too_many(what, numbers, least);
    const char* list = nullptr;
    if (binary_) {
      next_line();
      if (least > end_ - p_) return false;
      // A binary list is passed as one block and then read by index through `list`, so p_ is
      // behind it however the cells turn out.
      list = p_;
      p_ += least;
    }
    // In ASCII files the index is ignored and the next word is read, so the caller must pass over
    // the point ids itself to stay in step.
    const auto number = [&](int64_t index, int64_t& value) {
      if (!binary_) {
        std::string_view word;
        return next_word(word) && whole_number(word, value);
      }
      const auto* b = reinterpret_cast<const unsigned char*>(list + 4 * index);
      // Legacy binary numbers are big endian. The cast through int32_t turns a set top bit into a
      // negative number, which the test of npts then refuses.
      value = static_cast<int32_t>(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]);
      return true;
    };
    int64_t at = 0;
    for (int64_t c = 0; c < cells && at < numbers; ++c) {
      int64_t npts = 0;
      if (!number(at, npts)) return false;
      // The count takes a place of its own, so npts must be below what is left: with 4 numbers
      // left a cell of 3 points fits and one of 4 does not.
      if (npts < 0 || npts >= numbers - at) {
        return fail(unreadable(what + ": cell " + std::to_string(c) + " of " + std::to_string(npts) +
                               " points runs past the end of the list"));
      }
      if (!binary_ && !next_words(npts)) return false;
      // The list 3 0 1 2 2 4 5 of "CELLS 2 7" moves `at` from 0 to 4 and then to 7, the length of
      // the list.
      at += 1 + npts;
    }
    // Numbers left over after the last cell: one cell of 3 points in a list of 5 numbers ends at 4
    // and is refused.
    if (at != numbers) {
      return fail(unreadable(what + ": the cells take " + std::to_string(at) + " of the list's " +
                             std::to_string(numbers) + " numbers"));
    }
    return true;
  }

  // Reads the cell blocks in both layouts. Before version 5 the first number counts the cells;
  // from version 5 on it counts the offsets, one more than the cells.
  bool cells(std::string_view key) {
    const std::string what = upper(key);
    int64_t n = 0, numbers = 0;
    if (!count(what, n, kMaxCount) || !count(what, numbers)) return false;
    const std::string declared = what + " " + std::to_string(n) + " " + std::to_string(numbers);
    // Kept for CELL_TYPES. "CELLS 3 7" means 3 cells in the old layout and 2 in the new one; the
    // maximum keeps 0 offsets from giving -1 cells.
    if (key == "cells") cells_ = major_ < 5 ? n : std::max<int64_t>(n - 1, 0);
    if (major_ < 5) return cell_list(declared, n, numbers);
    // n offsets, then `numbers` point ids: VTK's own arrays, checked once read.
    std::string_view word;
    return next_word(word) && lower(word) == "offsets" && typed_block(declared, n, 1) && next_word(word) &&
           lower(word) == "connectivity" && typed_block(declared, numbers, 1);
  }

  // FIELD name k, then k arrays "name components tuples type" with their
  // values, each perhaps followed by its METADATA.
  bool field() {
    std::string_view name;
    int64_t arrays = 0;
    if (!next_word(name) || !count("FIELD", arrays)) return false;
    // The name, components, tuples and type of an array with a blank after each take at least 8
    // bytes.
    if (times(arrays, 8) > size_) {
      return fail(unreadable("FIELD " + std::string(name) + " declares " + std::to_string(arrays) +
                             " arrays, more than the file holds"));
    }
    for (int64_t a = 0; a < arrays; ++a) {
      std::string_view array;
      if (!next_word(array)) return false;
      // Such an entry is its name alone, with no counts or values after it, but it still counts as
      // one of the arrays.
      if (lower(array) == "null_array") continue;
      int64_t components = 0, tuples = 0;
      const std::string what = "FIELD array " + std::string(array);
      if (!count(what, components) || !count(what, tuples) || !typed_block(what, tuples, components)) return false;
      if (next_is_metadata() && !metadata()) return false;
    }
    return true;
  }

  // Looks one word ahead. On true the word METADATA is consumed, as metadata() expects; on false
  // p_ goes back, so that the word can be read again as the name of the next array or as a
  // keyword.
  bool next_is_metadata() {
    const char* at = p_;
    std::string_view word;
    if (next_word(word) && lower(word) == "metadata") return true;
    p_ = at;
    return false;
  }

  // METADATA: lines up to an empty one.
  bool metadata() {
    // Finishes the line of the word METADATA itself; its empty rest would otherwise pass for the
    // empty line that ends the block.
    next_line();
    while (p_ < end_) {
      std::string_view line = next_line();
      while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
      if (line.empty()) return true;
    }
    return false;
  }

  // The attribute blocks of POINT_DATA and CELL_DATA, items_ tuples each.
  bool attribute(const std::string& key) {
    const std::string what = upper(key);
    std::string_view name;
    if (!next_word(name)) return false;
    const std::string named = what + " " + std::string(name);
    // Colours are bytes in binary files and decimal numbers in ASCII ones. For ASCII the type
    // serves only to tell skip() that a value is one word.
    const char* bytes = binary_ ? "unsigned_char" : "float";
    int64_t n = 0;
    // Sized by its own count, not by items_: four values (red, green, blue, alpha) per entry.
    if (key == "lookup_table") return count(named, n) && skip(named, times(n, 4), bytes);
    if (key == "color_scalars") return count(named, n) && skip(named, times(items_, n), bytes);
    if (key == "texture_coordinates") return count(named, n) && typed_block(named, items_, n);
    if (key == "scalars") {
      std::string_view type, word;
      if (!next_word(type) || !next_word(word)) return false;
      int64_t components = 1;
      // The number of components may be left out. "SCALARS t float 3 LOOKUP_TABLE default" for 10
      // items skips 30 values; without the 3 the word is already LOOKUP_TABLE and 10 are skipped.
      if (lower(word) != "lookup_table" && (!whole_number(word, components) || components < 1 || !next_word(word))) {
        return false;
      }
      return lower(word) == "lookup_table" && next_word(word) && skip(named, times(items_, components), type);
    }
    // The ids and edge flags have one value per item.
    const int64_t per_item = key == "vectors" || key == "normals" ? 3 : key == "tensors" ? 9 : key == "tensors6" ? 6 : 1;
    return typed_block(named, items_, per_item);
  }

  // Consumes the block that belongs to one keyword, given in lower case. False ends the walk, and
  // why_ tells whether a fault was the reason.
  bool keyword(const std::string& key) {
    int64_t n = 0;
    std::string_view word;
    if (key == "dataset") return next_word(word);
    if (key == "points") return count("POINTS", n, kMaxCount) && typed_block("POINTS " + std::to_string(n), n, 3);
    if (key == "x_coordinates" || key == "y_coordinates" || key == "z_coordinates") {
      return count(upper(key), n, kMaxCount) && typed_block(upper(key) + " " + std::to_string(n), n, 1);
    }
    // Reads three counts into the same variable: they need to be counts, but their values are not
    // used here.
    if (key == "dimensions") return count("DIMENSIONS", n) && count("DIMENSIONS", n) && count("DIMENSIONS", n);
    if (key == "origin" || key == "spacing" || key == "aspect_ratio") return next_words(3);
    if (key == "cells" || key == "vertices" || key == "lines" || key == "polygons" || key == "triangle_strips") {
      return cells(key);
    }
    if (key == "cell_types") {
      if (!count("CELL_TYPES", n, kMaxCount)) return false;
      // VTK takes a type for every cell of CELLS from this list.
      if (n != cells_) {
        // cells_ comes from the CELLS block read before this one. In the new layout 3 offsets call
        // for 2 types.
        return fail(unreadable("CELL_TYPES " + std::to_string(n) + " for the " + std::to_string(cells_) +
                               " cells of CELLS"));
      }
      return skip("CELL_TYPES " + std::to_string(n), n, "int");
    }
    // Sets the number of tuples for the attribute blocks that follow, until the next POINT_DATA or
    // CELL_DATA replaces it.
    if (key == "point_data" || key == "cell_data") return count(upper(key), items_, kMaxCount);
    if (key == "field") return field();
    if (key == "metadata") return metadata();
    for (const char* name : {"scalars", "color_scalars", "lookup_table", "vectors", "normals", "texture_coordinates",
                             "tensors", "tensors6", "global_ids", "pedigree_ids", "edge_flags"}) {
      if (key == name) return attribute(key);
    }
    return false;  // a keyword this check does not know: VTK reads on
  }

  // The first byte not yet consumed. It moves forward, except where next_is_metadata() puts it
  // back.
  const char* p_;
  const char* end_;
  // Size of the whole file, the measure for declared counts; what is left to read is end_ - p_.
  int64_t size_;
  // 0 also stands for a version line that could not be read.
  int major_ = 0;
  bool binary_ = false;
  int64_t items_ = 0;  // of the attribute blocks
  int64_t cells_ = 0;  // of CELLS
  std::string why_;
};

// ---------------------------------------------------------------- XML files

// A compressed array may stand for many more bytes than it takes; zlib,
// the strongest of VTK's usual compressors on runs of zeros, stays below
// 1:1100, and a larger margin costs nothing.
constexpr int64_t kMaxCompression = 1 << 16;

// One tag, as views into the file's bytes: it must not outlive them.
struct XmlTag {
  std::string_view name;
  bool closing = false;
  std::string_view attributes;
};

// The value of an attribute without its quotes, or an empty view; an attribute set to "" looks the
// same as an absent one. The name must not be empty, as the search moves on by its length.
std::string_view attribute(std::string_view attributes, std::string_view name) {
  size_t at = 0;
  while ((at = attributes.find(name, at)) != std::string_view::npos) {
    // Keeps "Name" from matching the end of "FileName"; the test for '=' keeps it from matching
    // the start of a longer name.
    const bool starts = at == 0 || is_blank(attributes[at - 1]);
    size_t eq = at + name.size();
    while (eq < attributes.size() && is_blank(attributes[eq])) ++eq;
    if (starts && eq < attributes.size() && attributes[eq] == '=') {
      size_t q = eq + 1;
      while (q < attributes.size() && is_blank(attributes[q])) ++q;
      if (q < attributes.size() && (attributes[q] == '"' || attributes[q] == '\'')) {
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside.
        const size_t close = attributes.find(attributes[q], q + 1);
        if (close != std::string_view::npos) return attributes.substr(q + 1, close - q - 1);
      }
    }
    at += name.size();
  }
  return {};
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The counts of one piece and the values its arrays declare.
struct Piece {
  // Counted from 1 in messages: the first piece opened takes 0 + 1.
  int number = 0;
  int64_t points = 0;
  int64_t cells = 0;  // of the cell data
  int64_t kind_cells[4] = {0, 0, 0, 0};  // verts, lines, strips, polys
  int64_t axis_points[3] = {0, 0, 0};
  // The least number of values the piece's own attributes call for, whatever arrays it lists.
  int64_t values = 0;
  // Coordinates arrays met so far, which is also the index of the axis the next one belongs to.
  int coordinates = 0;
};

// The elements that decide how many tuples a DataArray inside them has.
bool is_section(std::string_view name) {
  for (const char* section :
       {"PointData", "CellData", "Points", "Coordinates", "Cells", "Verts", "Lines", "Strips", "Polys"}) {
    if (name == section) return true;
  }
  return false;
}

// Walks the tags of an XML file and adds up, piece by piece, the values the attributes and arrays
// declare. A piece is judged at its closing tag, when its arrays are known. The helpers that
// return nothing report through why_ alone.
class XmlScan {
 public:
  XmlScan(const char* begin, const char* end) : p_(begin), end_(end), size_(end - begin) {}

  std::string run() {
    XmlTag tag;
    // why_ is tested before each tag, so the first problem is the one returned.
    while (why_.empty() && next_tag(tag)) {
      // Appended data may hold any byte, '<' included, and must not be searched for tags.
      if (tag.name == "AppendedData") break;  // raw bytes follow
      if (tag.closing) {
        if (tag.name == "Piece" && in_piece_) {
          close_piece();
          in_piece_ = false;
        }
        // A DataArray after the end of a section must not be sized by it.
        if (tag.name == section_) section_ = {};
        continue;
      }
      if (tag.name == "VTKFile") {
        // Needed before the first piece: its type decides which values a piece must have.
        type_ = attribute(tag.attributes, "type");
        compressed_ = !trimmed(attribute(tag.attributes, "compressor")).empty();
      } else if (tag.name == "Piece") {
        open_piece(tag.attributes);
      } else if (in_piece_ && tag.name == "DataArray") {
        // Arrays outside a piece are not counted, since no piece gives them a size.
        data_array(tag.attributes);
      } else if (in_piece_ && is_section(tag.name)) {
        section_ = tag.name;
      }
    }
    return why_;
  }

 private:
  // Finds the next tag, passing over comments, declarations and processing instructions. False, at
  // the end or at an unclosed tag, carries no message. p_ may then be null, so it must not be
  // called again.
  bool next_tag(XmlTag& tag) {
    for (;;) {
      p_ = static_cast<const char*>(std::memchr(p_, '<', static_cast<size_t>(end_ - p_)));
      if (!p_) return false;
      const std::string_view rest(p_, static_cast<size_t>(end_ - p_));
      if (rest.starts_with("<!--") || rest.starts_with("<?") || rest.starts_with("<!")) {
        // "<!--" is tested before the plain "<!" that it also begins with; a comment would
        // otherwise end at the first '>' inside it.
        const std::string_view close = rest.starts_with("<!--") ? "-->" : rest.starts_with("<?") ? "?>" : ">";
        const size_t at = rest.find(close);
        if (at == std::string_view::npos) return false;
        p_ += at + close.size();
        continue;
      }
      const size_t close = rest.find('>');
      if (close == std::string_view::npos) return false;
      // What stands between the brackets: "</Piece>" gives "/Piece", then closing and the name
      // "Piece". A tag that closes itself loses its last slash and is reported as an opening one.
      std::string_view inside = rest.substr(1, close - 1);
      p_ += close + 1;
      tag.closing = inside.starts_with("/");
      if (tag.closing) inside.remove_prefix(1);
      if (inside.ends_with("/")) inside.remove_suffix(1);
      size_t name_end = 0;
      while (name_end < inside.size() && !is_blank(inside[name_end])) ++name_end;
      tag.name = inside.substr(0, name_end);
      tag.attributes = inside.substr(name_end);
      return true;
    }
  }

  // A count attribute of the piece; absent is 0.
  bool piece_count(std::string_view attributes, std::string_view name, int64_t& n) {
    // False means that why_ is set and the caller must stop.
    const std::string_view text = trimmed(attribute(attributes, name));
    n = 0;
    if (text.empty()) return true;
    if (!whole_number(text, n) || n < 0) {
      why_ = unreadable("piece " + std::to_string(piece_.number) + ": " + std::string(name) + "=\"" +
                        std::string(text) + "\" is not a count");
      return false;
    }
    if (n > kMaxCount) {
      why_ = "piece " + std::to_string(piece_.number) + ": " + std::string(name) + "=\"" + std::string(text) +
             "\", more than a conversion can number";
      return false;
    }
    return true;
  }

  void open_piece(std::string_view attributes) {
    // Taken before the reset, which would set the number back to 0.
    const int number = piece_.number + 1;
    piece_ = {};
    piece_.number = number;
    in_piece_ = true;
    section_ = {};
    // An Extent marks a structured piece, whose points and cells follow from its bounds; without
    // one they come from the counts.
    const std::string_view extent = trimmed(attribute(attributes, "Extent"));
    if (!extent.empty()) {
      structured_extent(extent);
      return;
    }
    static constexpr const char* kKinds[4] = {"NumberOfVerts", "NumberOfLines", "NumberOfStrips", "NumberOfPolys"};
    if (!piece_count(attributes, "NumberOfPoints", piece_.points) ||
        !piece_count(attributes, "NumberOfCells", piece_.cells)) {
      return;
    }
    for (int k = 0; k < 4; ++k) {
      if (!piece_count(attributes, kKinds[k], piece_.kind_cells[k])) return;
      // Polygonal data count their cells by kind: 2 vertices and 5 polygons make 7 cells. The
      // counts by kind are kept as well, to size the arrays of each section.
      piece_.cells = plus(piece_.cells, piece_.kind_cells[k]);
    }
    // Points and the offsets (and types) of the cells, at the least.
    piece_.values = plus(times(piece_.points, 3), times(piece_.cells, type_ == "UnstructuredGrid" ? 2 : 1));
  }

  void structured_extent(std::string_view extent) {
    int64_t bounds[6] = {0, 0, 0, 0, 0, 0};
    for (int64_t& bound : bounds) {
      extent = trimmed(extent);
      size_t end = 0;
      while (end < extent.size() && !is_blank(extent[end])) ++end;
      // A bound that is not there reads as an empty word, which is no number. The limits on the
      // bounds keep the differences taken below far from overflow.
      if (!whole_number(extent.substr(0, end), bound) || bound < -kMaxCount || bound > kMaxCount) {
        why_ = unreadable("piece " + std::to_string(piece_.number) + ": Extent is not six whole numbers");
        return;
      }
      extent.remove_prefix(end);
    }
    piece_.points = 1;
    piece_.cells = 1;
    for (int a = 0; a < 3; ++a) {
      // Bounds include both ends: "0 9 0 4 0 0" gives 10, 5 and 1 points on the axes, 50 in all.
      // An end below its start gives 0 and so an empty piece.
      const int64_t n = std::max<int64_t>(bounds[2 * a + 1] - bounds[2 * a] + 1, 0);
      piece_.axis_points[a] = n;
      piece_.points = times(piece_.points, n);
      // An axis of one point still counts one layer, so that a flat grid has cells: the extent
      // above gives 9 * 4 * 1 = 36.
      piece_.cells = times(piece_.cells, n > 1 ? n - 1 : n);
    }
    if (piece_.points > kMaxCount) {
      why_ = "piece " + std::to_string(piece_.number) + ": an extent of " + std::to_string(piece_.points) +
             " points, more than a conversion can number";
      return;
    }
    // A structured grid stores three coordinates per point, a rectilinear one a value per point of
    // each axis; for other types the extent adds no values.
    if (type_ == "StructuredGrid") piece_.values = times(piece_.points, 3);
    if (type_ == "RectilinearGrid") {
      piece_.values = plus(plus(piece_.axis_points[0], piece_.axis_points[1]), piece_.axis_points[2]);
    }
  }

  // Adds the values of one array to the piece's sum: the tuples its section calls for times its
  // components, 1 when not given. 1000 points with 3 components add 3000.
  void data_array(std::string_view attributes) {
    int64_t components = 1;
    const std::string_view text = trimmed(attribute(attributes, "NumberOfComponents"));
    if (!text.empty() && (!whole_number(text, components) || components < 1)) {
      why_ = unreadable("piece " + std::to_string(piece_.number) + ": NumberOfComponents=\"" + std::string(text) +
                        "\" is not a count");
      return;
    }
    const std::string_view name = attribute(attributes, "Name");
    int64_t tuples = 0;
    if (section_ == "PointData" || section_ == "Points") {
      tuples = piece_.points;
    } else if (section_ == "CellData") {
      tuples = piece_.cells;
    } else if (section_ == "Coordinates") {
      // The arrays are taken in the order x, y, z; one after the third adds nothing.
      tuples = piece_.coordinates < 3 ? piece_.axis_points[piece_.coordinates++] : 0;
    } else if (section_ == "Cells" && name != "connectivity") {
      // Offsets and types have one value per cell. The length of the connectivity does not follow
      // from the piece's counts, so that array adds 0.
      tuples = piece_.cells;
    } else if (name != "connectivity") {
      static constexpr std::string_view kSections[4] = {"Verts", "Lines", "Strips", "Polys"};
      for (int k = 0; k < 4; ++k) {
        if (section_ == kSections[k]) tuples = piece_.kind_cells[k];
      }
    }
    arrays_values_ = plus(arrays_values_, times(tuples, components));
  }

  void close_piece() {
    // The larger of the two, not their sum: the coordinates and offsets the attributes call for
    // are mostly the same values the arrays declare.
    const int64_t values = std::max(piece_.values, arrays_values_);
    // Reset here because the sum lives outside piece_, which open_piece() clears.
    arrays_values_ = 0;
    // Reckoned at one byte per value. A compressed file of 1000 bytes gets room for 65536000
    // values.
    const int64_t room = compressed_ ? times(size_, kMaxCompression) : size_;
    if (values <= room) return;
    why_ = unreadable("piece " + std::to_string(piece_.number) + " declares " + std::to_string(piece_.points) +
                      " points and " + std::to_string(piece_.cells) + " cells, more than the " +
                      std::to_string(size_) + " bytes of the file can hold");
  }

  const char* p_;
  const char* end_;
  int64_t size_;
  // A view into the file's bytes, as section_ is.
  std::string_view type_;
  bool compressed_ = false;
  bool in_piece_ = false;
  std::string_view section_;
  Piece piece_;
  int64_t arrays_values_ = 0;
  std::string why_;
};

// ---------------------------------------------------------------- data sets read

template <typename Id>
std::string offsets_problem(const Id* offsets, int64_t noffsets, int64_t nconnectivity, const char* what) {
  // An array with no offsets at all is fine as long as it has no point ids either.
  if (noffsets == 0) {
    return nconnectivity == 0 ? "" : unreadable(std::string(what) + " without offsets");
  }
  if (offsets[0] != 0) return unreadable(std::string(what) + ": the first cell does not start at 0");
  for (int64_t c = 1; c < noffsets; ++c) {
    // Offsets that never fall and never pass the number of ids keep each cell's range inside the
    // list. With 7 ids, the offsets 0 3 7 are two cells of 3 and 4 points.
    if (offsets[c] < offsets[c - 1] || offsets[c] > nconnectivity) {
      return unreadable(std::string(what) + ": cell " + std::to_string(c - 1) + " runs past the " +
                        std::to_string(nconnectivity) + " point ids");
    }
  }
  // The last offset must be the end of the list: 0 3 6 with 7 ids leaves 1 id of no cell.
  if (offsets[noffsets - 1] != nconnectivity) {
    return unreadable(std::string(what) + ": " + std::to_string(nconnectivity - offsets[noffsets - 1]) +
                      " point ids of no cell");
  }
  return "";
}

// Checks the pair of arrays of the width the cell array stores its numbers in. A null cell array
// is no problem: the data set has no cells of that kind.
std::string cell_array_problem(vtkCellArray* cells, const char* what) {
  if (!cells) return "";
  if (cells->IsStorage64Bit()) {
    auto* offsets = cells->GetOffsetsArray64();
    auto* ids = cells->GetConnectivityArray64();
    if (!offsets || !ids) return unreadable(std::string(what) + " without their arrays");
    return offsets_problem(offsets->GetPointer(0), offsets->GetNumberOfValues(), ids->GetNumberOfValues(), what);
  }
  auto* offsets = cells->GetOffsetsArray32();
  auto* ids = cells->GetConnectivityArray32();
  if (!offsets || !ids) return unreadable(std::string(what) + " without their arrays");
  return offsets_problem(offsets->GetPointer(0), offsets->GetNumberOfValues(), ids->GetNumberOfValues(), what);
}

// Compares the dimensions of a rectilinear or structured grid with the coordinates it holds. Other
// types, such as image data, pass with an empty string.
std::string structured_problem(vtkDataSet* data) {
  if (auto* rect = vtkRectilinearGrid::SafeDownCast(data)) {
    int dims[3];
    rect->GetDimensions(dims);
    vtkDataArray* axes[3] = {rect->GetXCoordinates(), rect->GetYCoordinates(), rect->GetZCoordinates()};
    for (int a = 0; a < 3; ++a) {
      const int64_t n = axes[a] ? axes[a]->GetNumberOfTuples() : 0;
      // An axis of dimension 0 belongs to an empty grid and may hold anything.
      if (n != dims[a] && dims[a] > 0) {
        return unreadable(std::string(1, static_cast<char>('X' + a)) + "_COORDINATES holds " + std::to_string(n) +
                          " values for " + std::to_string(dims[a]) + " points");
      }
    }
  }
  if (auto* grid = vtkStructuredGrid::SafeDownCast(data)) {
    int dims[3];
    grid->GetDimensions(dims);
    // The first factor is widened so that the products are computed in 64 bits; three int
    // dimensions could overflow an int.
    const int64_t expected = int64_t{dims[0]} * dims[1] * dims[2];
    const int64_t held = grid->GetPoints() ? grid->GetPoints()->GetNumberOfPoints() : 0;
    if (held != expected) {
      return unreadable(std::to_string(held) + " points for a grid of " + std::to_string(dims[0]) + " x " +
                        std::to_string(dims[1]) + " x " + std::to_string(dims[2]));
    }
  }
  return "";
}

}  // namespace

// Judges a file by its first 64 bytes alone, without viewing the rest. A shorter file gives fewer
// bytes, and an empty one is refused for its opening.
std::string vtk_opening_problem(const std::string& path, bool xml) {
  InputFile file = open_input_file(path);
  if (!file.fp) return input_open_error(path, file);
  char head[64];
  const size_t n = std::fread(head, 1, sizeof head, file.fp);
  std::fclose(file.fp);
  return opening_problem(head, head + n, xml);
}

// The scanners hold pointers into the view, which lives until the return; the problem they return
// is a string of its own.
std::string vtk_file_problem(const std::string& path, bool xml) {
  BinaryReader in;
  if (!in.open(path)) return in.error();
  FileView view;
  if (!view.open(in, "VTK file")) return in.error();
  if (std::string why = opening_problem(view.begin(), view.end(), xml); !why.empty()) return why;
  return xml ? XmlScan(view.begin(), view.end()).run() : LegacyScan(view.begin(), view.end()).run();
}

// Checks the cell arrays before anything that walks them, then the points the cells need.
std::string vtk_data_set_problem(vtkDataSet* data) {
  if (auto* grid = vtkUnstructuredGrid::SafeDownCast(data)) {
    if (std::string why = cell_array_problem(grid->GetCells(), "the cells"); !why.empty()) return why;
    const int64_t ncells = grid->GetNumberOfCells();
    vtkUnsignedCharArray* types = grid->GetCellTypesArray();
    const int64_t ntypes = types ? types->GetNumberOfValues() : 0;
    // One type per cell; a grid without cells may have any number of types.
    if (ncells > 0 && ntypes != ncells) {
      return unreadable(std::to_string(ntypes) + " cell types for " + std::to_string(ncells) + " cells");
    }
  } else if (auto* poly = vtkPolyData::SafeDownCast(data)) {
    const std::pair<vtkCellArray*, const char*> kinds[] = {
        {poly->GetVerts(), "the vertices"}, {poly->GetLines(), "the lines"},
        {poly->GetPolys(), "the polygons"}, {poly->GetStrips(), "the triangle strips"}};
    for (const auto& [cells, what] : kinds) {
      if (std::string why = cell_array_problem(cells, what); !why.empty()) return why;
    }
    if (poly->GetNumberOfCells() > 0) {
      // Builds the map from cell ids to the four kinds, and so changes the data set it was given.
      // It follows the offsets, hence comes after their check.
      poly->BuildCells();
      if (poly->NeedToBuildCells()) return unreadable("VTK built no cell map of its polygonal data");
    }
  } else {
    // Returns here for the remaining types, so that the cast to vtkPointSet below meets only
    // unstructured grids and polygonal data, which both are point sets.
    return structured_problem(data);
  }
  if (data->GetNumberOfCells() > 0 && !vtkPointSet::SafeDownCast(data)->GetPoints()) {
    return unreadable(std::to_string(data->GetNumberOfCells()) + " cells without points");
  }
  return "";
}
