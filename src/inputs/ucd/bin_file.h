#pragma once
// Pieces of the UCD binary format shared by the mesh and the step readers:
// file naming, framing detection, the header records, the node records, the
// component header records and the four data-block layouts. Every reading
// function leaves its failure in the reader's error() (naming the file) and
// returns false; nothing is written outside the destinations given.
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "binio/binary_reader.h"
#include "core/parallel_policy.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "core/fresh_array.h"

// "%s/%s%s%s": in_dir, in_prefix, the step formatted with `format`, in_suffix;
// with in_file, in_dir and in_file for every step.
std::string ucd_step_file_name(const FilterParam& param, int step);

// Step files in a folder and under a prefix of their own (the split's files
// of one element type).
struct UcdFilePlace {
  std::string dir;
  std::string prefix;
};

// The same in place of in_dir and in_prefix.
std::string ucd_step_file_name(const UcdFilePlace& place, const FilterParam& param, int step);

// The first word of a framed file: the length of the 7-byte keyword record.
inline constexpr int32_t kUcdFramedFirstWord = 7;
// Null value of every kind of a datatype 3 or 4 section (those headers carry none).
inline constexpr float kUcdSparseNullData = std::bit_cast<float>(0xCCBEBC20u);
// Upper bound of the scalar kinds of one section. Sparse layouts may list no
// entry at all, so the file size cannot bound a veclen; this keeps a corrupt
// header from sizing the per-kind tables and the step values beyond reason.
inline constexpr int64_t kUcdMaxSectionKinds = int64_t{1} << 20;

// Writes the reader's error() as one line of the error file; returns 255.
int ucd_report(const BinaryReader& in);
// After a failed open: the reader's line "can not open <path> (a FIFO, not a
// regular file)." for a refused path, else `format` with the path; 255.
int ucd_report_open_failure(const BinaryReader& in, const char* format);

// Chunk of the bulk reads: `blocksize` items, the default when not positive.
int64_t ucd_chunk_items(const FilterParam& param);

// Reads the first word, rewinds, and sets the reader's framing from it.
bool ucd_detect_framing(BinaryReader& in, int32_t& first_word);

// Records 1 to 5 into m_title, m_step_no and m_step_time, logged with the
// reader's line prefix ("||||" or "|||+").
bool ucd_read_header_records(BinaryReader& in, ConversionState& st, const char* log_prefix);

// Bytes that the node records of `nnodes` nodes take in this reader's framing.
int64_t ucd_node_records_size(const BinaryReader& in, int32_t desctype, int64_t nnodes);
// Record 8 into ids (nnodes entries) and coords (3 per node), both already sized.
bool ucd_read_nodes(BinaryReader& in, int32_t desctype, int32_t nnodes, int32_t* ids, float* coords);
// First node j whose id is not j+1, or -1 when the ids are 1..n in order.
int64_t ucd_first_unordered_id(const std::vector<int32_t>& ids);
// Box of the first `nnodes` nodes of `coords` (nnodes > 0), as one pass from
// node 0 gives it that lowers (raises) a bound only for a strictly smaller
// (larger) coordinate: a NaN of node 0 stays, later NaN change nothing, and
// of equal values (0.0 and -0.0) the first one stays.
void ucd_bounding_box(const std::vector<float>& coords, int32_t nnodes, float min[3], float max[3]);

// The element and connection counts and the per-type counts of m_types, as
// the mesh readers log them.
void ucd_log_element_counts(const ConversionState& st);

// Record 14 or 18 and, when it is positive, record 15 or 19 and the headers.
struct UcdComponentHeader {
  ComponentName name{};
  ComponentName unit{};
  int32_t veclen = 0;
  int32_t null_flag = 0;
  float null_data = 0.0f;
};
struct UcdSectionHeader {
  const char* section = "node";  // "node" or "element", for messages
  int32_t ncomponents = 0;  // as read; 0 when the section is empty
  int32_t datatype = 0;
  std::vector<UcdComponentHeader> components;
  int32_t nkinds = 0;       // sum of the veclens
};
// `section` ("node" / "element") names the section in messages. A negative
// count and a datatype other than 1..4 are refused (the latter carries no
// headers the tables could be filled from).
bool ucd_read_component_count(BinaryReader& in, const char* section, int32_t& count);
bool ucd_read_datatype(BinaryReader& in, const char* section, int32_t& datatype);
bool ucd_read_component_headers(BinaryReader& in, const char* section, UcdSectionHeader& header);
// Copies the headers into the component tables (already sized): component i
// at first_component + i, its kinds from first_kind on.
void ucd_store_components(ConversionState& st, const UcdSectionHeader& header, int32_t first_component,
                          int32_t first_kind);
// Text of a 16-byte name or unit for the log.
std::string ucd_field_text(const ComponentName& field);

// Seeks past the data block of a section of `nitems` items.
bool ucd_skip_section_data(BinaryReader& in, const UcdSectionHeader& header, int32_t nitems);

// How the numbers listed in datatype 3 and 4 blocks name items.
struct UcdItemNumbering {
  std::function<int64_t(int32_t)> position;     // 0-based item, -1 for an invalid number
  std::function<std::string(int32_t)> why_bad;  // message text for an invalid number
};
// Reads the data block of a section of `nitems` items into `dst`: kind k of
// the section for item i at i*stride + first_kind + k. Kinds of sparse
// components start at the null data; listed numbers go through `numbering`.
bool ucd_read_section_data(BinaryReader& in, const UcdSectionHeader& header, int32_t nitems,
                           float* dst, int64_t stride, int32_t first_kind,
                           const UcdItemNumbering& numbering);
