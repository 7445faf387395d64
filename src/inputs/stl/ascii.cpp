// ASCII STL reader.
//
// Leaves in the state m_coords (9 floats per facet, its three vertices in
// file order), the facets of every solid of the file; the facet count goes
// to the caller.
//
// The file is viewed whole (binio/file_view.h) and cut into pieces at
// "facet" lines; the team counts the facets of every piece, then parses
// every piece into its place in m_coords. A piece whose text does not parse
// as whole facets makes the reader parse the whole text again on one
// thread, which finds the first fault as a reading from the top does and
// names its line. A zero byte is no text: the text ends before the line that
// holds the first, where a reading that gets there fails, unless that line
// follows an endsolid (then it is text after the surface, which is not read).
#include "inputs/stl/ascii.h"

#include <omp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "binio/file_view.h"
#include "log/message.h"
#include "core/fresh_array.h"
#include "inputs/stl/file.h"
#include "core/text_float.h"

namespace {

// Lines are cut at '\n'; a CR before it, tabs and the other white space
// count as blanks.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

const char* skip_blanks(const char* p, const char* end) {
  while (p < end && is_blank(*p)) ++p;
  return p;
}

const char* skip_word(const char* p, const char* end) {
  while (p < end && !is_blank(*p)) ++p;
  return p;
}

struct Line {
  const char* begin;  // first character
  const char* text;   // first character after the leading blanks
  const char* end;    // the '\n' or the end of the text
  const char* next;   // start of the following line
};

Line line_at(const char* p, const char* end) {
  const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
  const char* stop = nl ? nl : end;
  return {p, skip_blanks(p, stop), stop, nl ? nl + 1 : end};
}

// The start of the line after the one that holds p: short lines are
// stepped through rather than searched.
const char* next_line(const char* p, const char* end) {
  while (p < end && *p != '\n') ++p;
  return p < end ? p + 1 : end;
}

enum class Keyword { None, Empty, Comment, Vertex, FacetNormal, EndLoop, EndFacet, OuterLoop, Solid, EndSolid };

bool starts_with(const char* p, const char* end, std::string_view word) {
  return static_cast<size_t>(end - p) >= word.size() && std::memcmp(p, word.data(), word.size()) == 0;
}

// "facet normal", "outer loop": the two words apart by blanks.
bool starts_with_words(const char* p, const char* end, std::string_view first, std::string_view second) {
  if (!starts_with(p, end, first)) return false;
  p += first.size();
  const char* after = skip_blanks(p, end);
  return after > p && starts_with(after, end, second);
}

// The keyword a line begins with (after its blanks). Keywords are matched as
// prefixes, case-sensitive; no two of them share a first letter and a prefix.
Keyword keyword_of(const Line& line) {
  const char* p = line.text;
  const char* end = line.end;
  if (p == end) return Keyword::Empty;
  switch (*p) {
    case '#': return Keyword::Comment;
    case 'v': return starts_with(p, end, "vertex") ? Keyword::Vertex : Keyword::None;
    case 'f': return starts_with_words(p, end, "facet", "normal") ? Keyword::FacetNormal : Keyword::None;
    case 'o': return starts_with_words(p, end, "outer", "loop") ? Keyword::OuterLoop : Keyword::None;
    case 's': return starts_with(p, end, "solid") ? Keyword::Solid : Keyword::None;
    case 'e':
      if (starts_with(p, end, "endloop")) return Keyword::EndLoop;
      if (starts_with(p, end, "endfacet")) return Keyword::EndFacet;
      if (starts_with(p, end, "endsolid")) return Keyword::EndSolid;
      return Keyword::None;
    default: return Keyword::None;
  }
}

std::string quoted(const char* begin, const char* end) {
  const char* stop = begin;
  while (stop < end && stop - begin < 40 && *stop != '\r') ++stop;
  std::string text(1, '"');
  text.append(begin, stop);
  text.append(stop < end && *stop != '\r' ? "...\"" : "\"");
  return text;
}

int fault(StlTextCursor& text, const char* line, std::string what, const char* own_message = nullptr) {
  text.fault_line = line;
  text.fault = std::move(what);
  text.own_message = own_message;
  return 255;
}

// x, y, z of a vertex line into xyz.
int read_vertex(StlTextCursor& text, const Line& line, float* xyz) {
  const char* p = skip_word(line.text, line.end);  // "vertex"
  for (int axis = 0; axis < 3; ++axis) {
    p = skip_blanks(p, line.end);
    const char* token_end = skip_word(p, line.end);
    if (p == token_end) {
      return fault(text, line.begin,
                   "the vertex has " + std::to_string(axis) + " of its three coordinates");
    }
    if (!stl_parse_float(p, token_end, xyz[axis])) {
      return fault(text, line.begin, quoted(p, token_end) + " is not a number");
    }
    if (!std::isfinite(xyz[axis])) {  // it would make the domain box and the octree meaningless
      return fault(text, line.begin, quoted(p, token_end) + " is no finite coordinate");
    }
    p = token_end;
  }
  return 0;
}

// Where the parse of a stretch of text ended.
enum class Outcome { Done, StoppedAfterEnd, Failed };

struct Parsed {
  Outcome outcome = Outcome::Done;
  int64_t facets = 0;
  const char* facet_line = nullptr;  // Failed inside a facet: its "facet normal" line
  const char* stop = nullptr;        // StoppedAfterEnd: the first line not read
  bool after_endsolid = false;       // Done: the last keyword was an "endsolid"
};

// The facets of [begin, end) into coords (at most `capacity` facets), read
// from the top level (outside any facet). Every solid is read; text that is
// no STL after an "endsolid" ends the reading there.
Parsed parse_facets(const char* begin, const char* end, float* coords, int64_t capacity, StlTextCursor& text) {
  Parsed parsed;
  text.p = begin;
  text.end = end;
  bool after_endsolid = false;
  while (text.p < end) {
    const Line line = line_at(text.p, end);
    switch (keyword_of(line)) {
      case Keyword::FacetNormal:
        if (parsed.facets == capacity) {
          fault(text, line.begin, "more facets than were counted");
          parsed.outcome = Outcome::Failed;
          return parsed;
        }
        text.p = line.next;
        if (stl_ascii_read(text, coords + 9 * parsed.facets) != 0) {
          parsed.outcome = Outcome::Failed;
          parsed.facet_line = line.begin;
          return parsed;
        }
        ++parsed.facets;
        after_endsolid = false;
        continue;
      case Keyword::EndSolid: after_endsolid = true; break;
      case Keyword::Solid: after_endsolid = false; break;
      case Keyword::None:
        if (after_endsolid) {
          parsed.outcome = Outcome::StoppedAfterEnd;
          parsed.stop = line.begin;
          return parsed;
        }
        fault(text, line.begin, quoted(line.text, line.end) + " is no STL keyword");
        parsed.outcome = Outcome::Failed;
        return parsed;
      default: break;  // blank lines, comments and stray keywords between facets
    }
    text.p = line.next;
  }
  parsed.after_endsolid = after_endsolid;
  return parsed;
}

// Lines that are "facet normal" lines (keyword_of), found by their 'f': a
// line is one when its first character after the blanks is an 'f' that
// begins the two words. The text begins at a line start.
int64_t count_facet_lines(const char* begin, const char* end) {
  int64_t count = 0;
  for (const char* p = begin; p < end;) {
    const auto* f = static_cast<const char*>(std::memchr(p, 'f', static_cast<size_t>(end - p)));
    if (!f) break;
    const char* line_start = f;
    while (line_start > begin && is_blank(line_start[-1])) --line_start;
    if ((line_start == begin || line_start[-1] == '\n') && keyword_of(line_at(line_start, end)) == Keyword::FacetNormal) {
      ++count;
    }
    p = f + 1;
  }
  return count;
}

// The start of the first "facet normal" line at or after the line that
// holds p (the end when there is none).
const char* facet_line_from(const char* begin, const char* p, const char* end) {
  if (p > begin) {
    const auto* nl = static_cast<const char*>(std::memchr(p - 1, '\n', static_cast<size_t>(end - p + 1)));
    p = nl ? nl + 1 : end;
  }
  while (p < end) {
    const Line line = line_at(p, end);
    if (keyword_of(line) == Keyword::FacetNormal) return p;
    p = line.next;
  }
  return end;
}

int64_t line_number(const char* begin, const char* at) {
  return 1 + std::count(begin, at, '\n');
}

class AsciiSurface {
 public:
  AsciiSurface(ConversionState& st, const BinaryReader& in, const char* begin, const char* end, int32_t& facets)
      : st_(st), in_(in), begin_(begin), end_(end), facets_(facets) {}

  int read() {
    const std::vector<const char*> cuts = pieces();
    const size_t npieces = cuts.size() - 1;
    std::vector<int64_t> first(npieces + 1, 0);
    std::vector<const char*> zeros(npieces, nullptr);
#pragma omp parallel for schedule(dynamic, 1) if (npieces > 1)
    for (size_t i = 0; i < npieces; ++i) {
      first[i + 1] = count_facet_lines(cuts[i], cuts[i + 1]);
      if (cuts[i] < cuts[i + 1]) zeros[i] = static_cast<const char*>(std::memchr(cuts[i], '\0', cuts[i + 1] - cuts[i]));
    }
    for (size_t i = 0; i < npieces; ++i) first[i + 1] += first[i];
    // A zero byte is no text: the text ends before the line that holds the first.
    if (const auto z = std::find_if(zeros.begin(), zeros.end(), [](const char* p) { return p != nullptr; });
        z != zeros.end()) {
      zero_ = *z;
      end_ = zero_;
      while (end_ > begin_ && end_[-1] != '\n') --end_;
    }
    const int64_t counted = first[npieces];
    if (counted > kStlMaxFacets) {
      return fail_whole("the file has " + std::to_string(counted) + " facets, more than the " +
                        std::to_string(kStlMaxFacets) + " whose nodes an int32 can count");
    }
    if (!allocate_array(st_.mesh.m_coords, 9 * counted, "coords")) {
      filter_log(kErrorFile, "ERROR: Allocating memory for the coordinates array size in function stl_ascii_read_geom %lld\n",
                 static_cast<long long>(counted) * 52);
      return stl_ascii_read_error(0);
    }
    filter_log(kLogFile, "Preliminary facet Count :%i   .\n", static_cast<int>(counted));

    bool clean = false;  // every piece parsed as the whole facets it counted
    if (npieces > 1 && !zero_) {
      clean = true;
#pragma omp parallel for schedule(dynamic, 1) reduction(&& : clean)
      for (size_t i = 0; i < npieces; ++i) {
        StlTextCursor text{};
        const int64_t capacity = first[i + 1] - first[i];
        const Parsed parsed =
            parse_facets(cuts[i], cuts[i + 1], st_.mesh.m_coords.data() + 9 * first[i], capacity, text);
        clean = clean && parsed.outcome == Outcome::Done && parsed.facets == capacity;
      }
    }
    int64_t facets = counted;
    if (!clean) {
      // One reading from the top: the first fault as it comes, or the end.
      StlTextCursor text{};
      Parsed parsed = parse_facets(begin_, end_, st_.mesh.m_coords.data(), counted, text);
      const bool at_zero = zero_ && (parsed.outcome == Outcome::Failed ? text.fault_line == nullptr
                                                                       : parsed.outcome == Outcome::Done);
      if (at_zero && parsed.after_endsolid) {  // the zero byte is what follows the last endsolid
        parsed.outcome = Outcome::StoppedAfterEnd;
        parsed.stop = end_;
      } else if (at_zero) {
        fault(text, end_, "byte " + std::to_string(zero_ - begin_) + " is a zero byte: the file is no text");
        return fail_at(text, parsed);
      }
      if (parsed.outcome == Outcome::Failed) return fail_at(text, parsed);
      if (parsed.outcome == Outcome::StoppedAfterEnd) {
        filter_log(kLogFile, "STL ASCII file %s: the text from line %lld on follows the last endsolid and is no STL: not read.\n",
                   in_.path().c_str(), static_cast<long long>(line_number(begin_, parsed.stop)));
      }
      facets = parsed.facets;
    }
    if (facets < counted) {
      st_.mesh.m_coords.resize(static_cast<size_t>(9 * facets));
      st_.mesh.m_coords.shrink_to_fit();
    }
    facets_ = static_cast<int32_t>(facets);
    if (facets == 0) return fail_whole("the file holds no facets");
    filter_log(kLogFile, "Extracted %i facets %i .\n", facets_, facets_);
    return 0;
  }

 private:
  // Cuts of the text for the team: every piece but the first starts at a
  // "facet normal" line; a piece may be empty.
  std::vector<const char*> pieces() const {
    const int64_t size = end_ - begin_;
    const int64_t wanted = std::min<int64_t>(int64_t{8} * omp_get_max_threads(), size / (int64_t{1} << 18));
    const int64_t n = std::max<int64_t>(1, wanted);
    std::vector<const char*> cuts(static_cast<size_t>(n + 1));
    cuts[0] = begin_;
    cuts[n] = end_;
#pragma omp parallel for schedule(static) if (n > 1)
    for (int64_t i = 1; i < n; ++i) cuts[i] = facet_line_from(begin_, begin_ + size * i / n, end_);
    return cuts;
  }

  int fail_whole(const std::string& what) {
    filter_log(kErrorFile, "STL ASCII file %s: %s.\n", in_.path().c_str(), what.c_str());
    return stl_ascii_read_error(0);
  }

  int fail_at(const StlTextCursor& text, const Parsed& parsed) {
    std::string what = text.fault;
    if (parsed.facet_line) what += " in the facet of line " + std::to_string(line_number(begin_, parsed.facet_line));
    if (text.fault_line) {
      filter_log(kErrorFile, "STL ASCII file %s, line %lld: %s.\n", in_.path().c_str(),
                 static_cast<long long>(line_number(begin_, text.fault_line)), what.c_str());
    } else {
      filter_log(kErrorFile, "STL ASCII file %s: %s.\n", in_.path().c_str(), what.c_str());
    }
    if (text.own_message) filter_log(kErrorFile, "%s", text.own_message);
    return stl_ascii_read_error(9 * parsed.facets);
  }

  ConversionState& st_;
  const BinaryReader& in_;
  const char* begin_;
  const char* end_;             // of the text: before the line of the first zero byte, if any
  const char* zero_ = nullptr;  // the first zero byte
  int32_t& facets_;             // the caller's count of the facets read
};

}  // namespace

bool stl_parse_float(const char* begin, const char* end, float& value) {
  const char* p = begin;
  if (end - p > 1 && *p == '+' && p[1] != '-' && p[1] != '+') ++p;  // from_chars takes no sign '+'
  const auto [stop, ec] = read_text_float(p, end, value);
  if (p == end || stop != end) return false;  // hexadecimal stops at its 'x'
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // Beyond the float range: the C library's infinity, or its tiny float or zero.
  const std::string token(begin, end);
  value = std::strtof(token.c_str(), nullptr);
  return true;
}

namespace {
// A vertex line of the usual form ("vertex" and three numbers apart by
// blanks, each a whole token from_chars reads): its coordinates into xyz and
// the start of the next line. nullptr for any other line, which the general
// reading then takes, with its faults and its other number forms.
const char* read_plain_vertex_line(const char* p, const char* end, float* xyz) {
  if (end - p < 6 || std::memcmp(p, "vertex", 6) != 0) return nullptr;
  p += 6;
  while (p < end && !is_blank(*p) && *p != '\n') ++p;
  for (int axis = 0; axis < 3; ++axis) {
    p = skip_blanks(p, end);
    const auto [stop, ec] = read_text_float(p, end, xyz[axis]);
    if (ec != std::errc() || stop == p || (stop < end && !is_blank(*stop) && *stop != '\n')) return nullptr;
    if (!std::isfinite(xyz[axis])) return nullptr;
    p = stop;
  }
  return next_line(p, end);
}

// Lines of a facet body that the reading passes over: those beginning with
// 'o' ("outer loop") and "endloop". Others go to keyword_of.
bool is_passed_over(const char* text, const char* end) {
  return text < end && (*text == 'o' || starts_with(text, end, "endloop"));
}

}  // namespace

int stl_ascii_read_error(int64_t floats) {
  filter_log(kErrorFile, "ERROR: The stl_ascii_read function did not execute correctly:%i   .\n",
             static_cast<int>(floats));
  return 255;
}

int stl_ascii_read(StlTextCursor& text, float* slot) {
  int vertices = 0;
  while (text.p < text.end) {
    // The lines of the usual facet first, without the general line split.
    const char* first = skip_blanks(text.p, text.end);
    if (vertices < 3) {
      if (const char* next = read_plain_vertex_line(first, text.end, slot + 3 * vertices)) {
        ++vertices;
        text.p = next;
        continue;
      }
    }
    if (is_passed_over(first, text.end)) {
      text.p = next_line(first, text.end);
      continue;
    }
    const Line line = line_at(text.p, text.end);
    switch (keyword_of(line)) {
      case Keyword::Vertex:
        if (vertices == 3) return fault(text, line.begin, "a fourth vertex");
        if (read_vertex(text, line, slot + 3 * vertices) != 0) return 255;
        ++vertices;
        break;
      case Keyword::EndFacet:
        if (vertices != 3) {
          return fault(text, line.begin, "endfacet after " + std::to_string(vertices) + " vertex lines, not three");
        }
        text.p = line.next;
        return 0;
      case Keyword::EndSolid:
        return fault(text, line.begin, "endsolid before endfacet", "Unexpected 'endsolid'\n");
      case Keyword::FacetNormal:
        return fault(text, line.begin, "a new facet begins before endfacet");
      default: break;  // blank lines and other text
    }
    text.p = line.next;
  }
  return fault(text, nullptr, "the file ends before endfacet", "Unexpected end of file\n");
}

int stl_read_ascii_surface(ConversionState& st, BinaryReader& in, int32_t& facets) {
  FileView text;
  if (!text.open(in, "STL text")) {
    if (in.failed()) filter_log(kErrorFile, "STL ASCII file %s\n", in.error().c_str());
    return 255;
  }
  return AsciiSurface(st, in, text.begin(), text.end(), facets).read();
}
