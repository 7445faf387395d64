#pragma once
#include <cstdint>
#include <string>

#include "binio/binary_reader.h"
#include "state/conversion_state.h"

// The ASCII surface of an open file into m_coords (9 floats per facet: its
// three vertices in file order) and `facets`. Every solid of the file is
// read. 0, or 255 after its message.
int stl_read_ascii_surface(ConversionState& st, BinaryReader& in, int32_t& facets);

// The ASCII reader's closing line of a failed read, with the floats stored;
// 255.
int stl_ascii_read_error(int64_t floats);

// One number of a vertex line, as the C library's strtof reads a decimal
// (inf and nan included), but the whole token must be the number ("1,5" is
// none) and hexadecimal is none. A leading '+' is taken.
bool stl_parse_float(const char* begin, const char* end, float& value);

// Where the text of a facet body stands, and what went wrong in it.
struct StlTextCursor {
  const char* p;    // start of the next line
  const char* end;  // end of the text
  // Set by a failing read: the line at fault (nullptr: the end of the text),
  // what is wrong with it, and the reader's own line for it when it has one.
  const char* fault_line = nullptr;
  std::string fault;
  const char* own_message = nullptr;
};

// Reads the body of one facet (the lines after its "facet normal" line)
// from the cursor up to its "endfacet", storing the three vertices at slot.
// 0, or 255 with the fault in the cursor.
int stl_ascii_read(StlTextCursor& text, float* slot);
