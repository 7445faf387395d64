/*
 * Decodes the pieces of UCD binary files that step and mesh readers share, from the framing test
 * through header records, nodes and component headers to the section values. Framing has to be
 * settled first, because the expected record sizes depend on whether markers surround the payload.
 * A section is then read in file order: count, datatype, component headers, values; the headers
 * fill the UcdSectionHeader that selects one of four value layouts. Sizes are compared with the
 * bytes left before large buffers are allocated. Failures return false with the message kept in
 * the reader, which ucd_report writes to the error file.
 */
#include "inputs/ucd/bin_file.h"

#include <omp.h>

#include <algorithm>
#include <cstring>

#include "log/message.h"
#include "config/step_format.h"
#include "core/input_path.h"

namespace {

// Records and values are moved through staging buffers of this many items,
// so that reading a block never needs a second copy of the whole block.
constexpr int64_t kBatchItems = int64_t{1} << 16;

// Built from shifts, so the result does not depend on the host's byte order or on the alignment of
// p: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
uint32_t le_word(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t le_i32(const unsigned char* p) { return std::bit_cast<int32_t>(le_word(p)); }
float le_f32(const unsigned char* p) { return std::bit_cast<float>(le_word(p)); }

// `count` little-endian floats into dst.
void le_f32s(float* dst, const unsigned char* p, int64_t count) {
  // On a little-endian host the file bytes already are the floats, so one copy does; memcpy also
  // accepts the unaligned positions that occur inside a record.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, p, static_cast<size_t>(count) * 4);
  } else {
    for (int64_t i = 0; i < count; ++i) dst[i] = le_f32(p + 4 * i);
  }
}

// A framed record has 4 bytes before and 4 after its payload. read_items_parallel takes half of
// this to step over the leading marker.
int64_t marker_bytes(const BinaryReader& in) { return in.framed() ? 8 : 0; }

// Without framing this consumes nothing and succeeds, so callers need not tell the two forms
// apart. The marker's value is dropped here.
bool skip_marker(BinaryReader& in) {
  int32_t marker;
  return !in.framed() || in.read_marker(marker);
}

// Called before any of the record is consumed, so tell() in the message is the byte where the
// missing data should begin.
bool ends_early(BinaryReader& in, const std::string& what, int64_t bytes) {
  return in.fail("file ends early (" + what + " need " + std::to_string(bytes) + " bytes at byte " +
                 std::to_string(in.tell()) + ", " + std::to_string(in.remaining()) + " left)");
}

// One record of `count` floats, handed to take(first, values, n) batch by batch.
template <typename Take>
bool read_f32_record(BinaryReader& in, int64_t count, Take&& take) {
  // Tested before the buffer is sized and before the leading marker is read, so a short file fails
  // with a clear message and no partial batch.
  if (count * 4 + marker_bytes(in) > in.remaining()) {
    return ends_early(in, "a record of " + std::to_string(count) + " values", count * 4 + marker_bytes(in));
  }
  if (!skip_marker(in)) return false;
  std::vector<float> batch(static_cast<size_t>(std::min(count, kBatchItems)));
  // 100000 floats arrive as batches of 65536 and 34464, with first 0 and 65536.
  for (int64_t first = 0; first < count; first += kBatchItems) {
    const int64_t n = std::min(kBatchItems, count - first);
    if (!in.read_f32s(batch.data(), static_cast<size_t>(n))) return false;
    take(first, batch.data(), n);
  }
  return skip_marker(in);
}

// `count` records of `record_bytes` each, handed to take(first, bytes, n)
// batch by batch; a take that returns false stops the reading.
template <typename Take>
bool read_record_batches(BinaryReader& in, int64_t count, int64_t record_bytes, Take&& take) {
  if (!in.fits(count, record_bytes + marker_bytes(in))) {
    return ends_early(in, std::to_string(count) + " records of " + std::to_string(record_bytes) + " bytes",
                      count * (record_bytes + marker_bytes(in)));
  }
  // A batch is about 1 MiB (65536 * 16 bytes), which is 87381 records of 12 bytes. The outer max
  // still takes one record when it is larger than that, the inner one avoids dividing by 0.
  const int64_t per_batch = std::max<int64_t>(1, kBatchItems * 16 / std::max<int64_t>(record_bytes, 1));
  std::vector<unsigned char> stage(static_cast<size_t>(std::min(count, per_batch) * record_bytes));
  for (int64_t first = 0; first < count; first += per_batch) {
    const int64_t n = std::min(per_batch, count - first);
    if (!in.read_records(stage.data(), static_cast<size_t>(record_bytes), static_cast<size_t>(n))) return false;
    // The take has already put its reason into the reader, so only false is passed on.
    if (!take(first, stage.data(), n)) return false;
  }
  return true;
}

// Items of `item_bytes` in the file, item i at byte start + i * stride (the
// gaps hold framing markers), handed batch by batch to take(first, bytes, n)
// packed. Large blocks are read by the thread team, every thread through its
// own staging buffer: take runs concurrently and must write only what belongs
// to its items. The stream is left `count * stride + tail` bytes further on.
template <typename Take>
bool read_items_parallel(BinaryReader& in, int64_t count, int64_t item_bytes, int64_t stride, int64_t tail,
                         Take&& take) {
  // Byte of item 0's payload, past the leading marker if there is one.
  const int64_t start = in.tell() + marker_bytes(in) / 2;
  const bool parallel = count * item_bytes / 4 >= kParallelMinItems;
  const int64_t threads = parallel ? omp_get_max_threads() : 1;
  // Divides by stride, so callers must not pass items of 0 bytes without framing;
  // read_dense_by_item turns that case away beforehand.
  const int64_t per_stage = std::max<int64_t>(1, kBatchItems * 16 / stride);
  int64_t batches = std::max<int64_t>(threads, (count + per_stage - 1) / per_stage);
  // Rounded up to a multiple of the team size so that the static schedule gives every thread the
  // same number of batches.
  batches = (batches + threads - 1) / threads * threads;
  // The first `extra` batches get one item more. With 10 items in 4 batches base is 2 and extra 2,
  // so the batches begin at 0, 3, 6 and 8 and the last ends at 10.
  const int64_t base = count / batches, extra = count % batches;
  const auto batch_begin = [&](int64_t b) { return b * base + std::min(b, extra); };
  // The value `batches` means that no batch failed; real failures are smaller and win the min
  // reduction.
  int64_t first_failed = batches;
  bool out_of_memory = false;
#pragma omp parallel num_threads(static_cast<int>(threads)) if (parallel) reduction(min : first_failed) \
    reduction(|| : out_of_memory)
  {
    std::vector<unsigned char> stage;
    try {
      // base + 1 is the largest batch. The room is counted in strides because the markers are read
      // along with the items and squeezed out afterwards.
      stage.resize(static_cast<size_t>(std::min(count, base + 1) * stride));
    } catch (const std::bad_alloc&) {
      // An exception must not leave the parallel region. The thread still enters the loop below,
      // as the whole team has to, and passes over its own batches.
      out_of_memory = true;
    }
#pragma omp for schedule(static)
    for (int64_t b = 0; b < batches; ++b) {
      const int64_t first = batch_begin(b), n = batch_begin(b + 1) - first;
      if (out_of_memory || n == 0) continue;
      // Reads by absolute offset, so the threads do not depend on the stream position. The length
      // stops at the last item's payload, without the gap behind it.
      if (!in.read_at(start + first * stride, stage.data(), static_cast<size_t>((n - 1) * stride + item_bytes))) {
        // Keeping the lowest failed batch makes the reported byte independent of thread timing.
        if (b < first_failed) first_failed = b;
        continue;
      }
      // Closes the gaps in place. With 16-byte items and a stride of 24, item 1 moves from byte 24
      // to 16; source and target overlap, hence memmove. Going upwards, a move ends before the
      // next item's source begins, so nothing unread is overwritten.
      for (int64_t r = 1; stride != item_bytes && r < n; ++r) {
        std::memmove(stage.data() + r * item_bytes, stage.data() + r * stride, static_cast<size_t>(item_bytes));
      }
      take(first, stage.data(), n);
    }
  }
  // Errors are put into the reader only here, after the team has joined.
  if (out_of_memory) return in.fail("no memory for the read buffers");
  if (first_failed < batches) {
    return in.fail("read failed at byte " + std::to_string(start + batch_begin(first_failed) * stride));
  }
  // The reads above went by offset, so the stream still stands where the block began and is moved
  // past it in one step.
  return in.skip(count * stride + tail);
}

// `count` records of `record_bytes` each, unpacked as read_items_parallel does.
template <typename Take>
bool read_records_parallel(BinaryReader& in, int64_t count, int64_t record_bytes, Take&& take) {
  if (!in.fits(count, record_bytes + marker_bytes(in))) {
    return ends_early(in, std::to_string(count) + " records of " + std::to_string(record_bytes) + " bytes",
                      count * (record_bytes + marker_bytes(in)));
  }
  // The stride already includes both markers of a record, so nothing is left over for the tail.
  return read_items_parallel(in, count, record_bytes, record_bytes + marker_bytes(in), 0, take);
}

// One record of `count` floats, unpacked as read_items_parallel does.
template <typename Take>
bool read_f32_record_parallel(BinaryReader& in, int64_t count, Take&& take) {
  if (count * 4 + marker_bytes(in) > in.remaining()) {
    return ends_early(in, "a record of " + std::to_string(count) + " values", count * 4 + marker_bytes(in));
  }
  // Here the items are single floats inside one record, so they are contiguous and the two markers
  // lie outside them; the tail accounts for both.
  return read_items_parallel(in, count, 4, 4, marker_bytes(in), take);
}

// A count of 0 is valid and leaves the component at its null data. A negative one is refused
// because buffer sizes are computed from it. The component index is 0-based, the message counts
// from 1.
bool read_sparse_count(BinaryReader& in, const char* section, size_t component, int32_t& count) {
  if (!in.read_record_i32(count)) return false;
  if (count < 0) {
    return in.fail(std::string("entry count of ") + section + " component " + std::to_string(component + 1) +
                   " is " + std::to_string(count) + ".");
  }
  return true;
}

// Presets nkinds neighbouring kinds of all items, since a sparse block lists only some items and
// the others would keep whatever dst held before.
void fill_null(float* dst, int32_t nitems, int64_t stride, int64_t kind, int32_t nkinds) {
#pragma omp parallel for schedule(static) if (int64_t{nitems} * nkinds >= kParallelMinItems)
  for (int32_t i = 0; i < nitems; ++i) {
    float* item = dst + i * stride + kind;
    for (int32_t k = 0; k < nkinds; ++k) item[k] = kUcdSparseNullData;
  }
}

bool read_dense_by_item(BinaryReader& in, const UcdSectionHeader& h, int32_t nitems, float* dst,
                        int64_t stride, int32_t first_kind) {
  const int32_t nk = h.nkinds;
  // Records without payload still have markers in a framed file and must be stepped over; unframed
  // they would give read_items_parallel a stride of 0.
  if (nk == 0) return in.skip_records(nitems, 0);
  return read_records_parallel(in, nitems, int64_t{4} * nk, [&](int64_t first, const unsigned char* b, int64_t n) {
    // When the section's kinds make up the whole row, n records form one run in dst and are copied
    // at once. Otherwise the row holds other kinds too, and each record goes to its own place.
    if (stride == nk) {
      le_f32s(dst + first * stride + first_kind, b, n * nk);
      return;
    }
    for (int64_t r = 0; r < n; ++r) le_f32s(dst + (first + r) * stride + first_kind, b + 4 * r * nk, nk);
  });
}

bool read_dense_by_kind(BinaryReader& in, const UcdSectionHeader& h, int32_t nitems, float* dst,
                        int64_t stride, int32_t first_kind) {
  for (int32_t k = 0; k < h.nkinds; ++k) {
    const bool ok = read_f32_record_parallel(in, nitems, [&](int64_t first, const unsigned char* b, int64_t n) {
      // Spreads one kind over the rows: with stride 5, first_kind 3 and k 1, item 2 lands at 2 * 5
      // + 3 + 1 = 14. Threads handle different items, so their writes do not meet.
      for (int64_t i = 0; i < n; ++i) dst[(first + i) * stride + first_kind + k] = le_f32(b + 4 * i);
    });
    if (!ok) return false;
  }
  return true;
}

bool read_sparse_records(BinaryReader& in, const UcdSectionHeader& h, int32_t nitems, float* dst,
                         int64_t stride, int32_t first_kind, const UcdItemNumbering& numbering) {
  // Kinds of the components already read: veclens 3, 1, 2 begin at offsets 0, 3 and 4.
  int32_t offset = 0;
  for (size_t c = 0; c < h.components.size(); ++c) {
    const int32_t v = h.components[c].veclen;
    int32_t count;
    if (!read_sparse_count(in, h.section, c, count)) return false;
    const int64_t kind = first_kind + offset;
    // Must come before the records, which overwrite the null data of the listed items.
    fill_null(dst, nitems, stride, kind, v);
    const bool ok = read_record_batches(in, count, 4 + int64_t{4} * v, [&](int64_t, const unsigned char* b, int64_t n) {
      for (int64_t r = 0; r < n; ++r) {
        // A record is the item number followed by v floats; with v = 3 it has 16 bytes and the
        // values start at bytes 4, 8 and 12.
        const unsigned char* rec = b + r * (4 + 4 * int64_t{v});
        const int32_t number = le_i32(rec);
        const int64_t pos = numbering.position(number);
        if (pos < 0) {
          return in.fail(numbering.why_bad(number) + " (" + h.section + " component " + std::to_string(c + 1) + ")");
        }
        // Records are applied in file order, so when an item is listed twice the later one stands.
        for (int32_t j = 0; j < v; ++j) dst[pos * stride + kind + j] = le_f32(rec + 4 + 4 * j);
      }
      return true;
    });
    if (!ok) return false;
    offset += v;
  }
  return true;
}

// Positions of the c listed numbers, each looked up on its own.
bool map_numbers(BinaryReader& in, const std::vector<int32_t>& numbers, const UcdItemNumbering& numbering,
                 const char* section, size_t component, std::vector<int64_t>& positions) {
  const auto count = static_cast<int64_t>(numbers.size());
  positions.resize(numbers.size());
#pragma omp parallel for schedule(static) if (count >= kParallelMinItems)
  // position is called by several threads at once, so a numbering must not change shared state in
  // it.
  for (int64_t q = 0; q < count; ++q) positions[q] = numbering.position(numbers[q]);
  // An unknown number has to map to exactly -1, the value searched for here. The search runs in
  // file order, so the first bad entry is the one reported, however the threads ran.
  const auto bad = std::find(positions.begin(), positions.end(), int64_t{-1});
  if (bad == positions.end()) return true;
  return in.fail(numbering.why_bad(numbers[bad - positions.begin()]) + " (" + section + " component " +
                 std::to_string(component + 1) + ")");
}

bool read_sparse_by_kind(BinaryReader& in, const UcdSectionHeader& h, int32_t nitems, float* dst,
                         int64_t stride, int32_t first_kind, const UcdItemNumbering& numbering) {
  int32_t offset = 0;
  std::vector<int32_t> numbers;
  std::vector<int64_t> positions;
  for (size_t c = 0; c < h.components.size(); ++c) {
    const int32_t v = h.components[c].veclen;
    int32_t count;
    if (!read_sparse_count(in, h.section, c, count)) return false;
    // One record of numbers and v records of values, all of `count` 4-byte items: 100 entries with
    // v = 3 in a framed file need 408 * 4 = 1632 bytes. Checked before numbers is sized from the
    // count.
    const int64_t need = (int64_t{4} * count + marker_bytes(in)) * (1 + int64_t{v});
    if (need > in.remaining()) {
      return ends_early(in, std::to_string(count) + " entries of " + h.section + " component " + std::to_string(c + 1), need);
    }
    numbers.resize(static_cast<size_t>(count));
    if (!in.read_record_i32s(numbers.data(), numbers.size())) return false;
    if (!map_numbers(in, numbers, numbering, h.section, c, positions)) return false;
    for (int32_t j = 0; j < v; ++j) {
      const int64_t kind = first_kind + offset + j;
      fill_null(dst, nitems, stride, kind, 1);
      const bool ok = read_f32_record(in, count, [&](int64_t first, const float* vals, int64_t n) {
        // Value q belongs to the q-th listed number, so the positions found once serve all v
        // records of the component.
        for (int64_t q = 0; q < n; ++q) dst[positions[first + q] * stride + kind] = vals[q];
      });
      if (!ok) return false;
    }
    offset += v;
  }
  return true;
}

}  // namespace

int ucd_report(const BinaryReader& in) {
  filter_log(kErrorFile, "%s\n", in.error().c_str());
  return 255;
}

// The format is used only when the path is a regular file or could not be judged by the reader; it
// must hold a single %s, for the path.
int ucd_report_open_failure(const BinaryReader& in, const char* format) {
  if (in.not_regular()) {
    filter_log(kErrorFile, "%s.\n", in.error().c_str());
  } else {
    filter_log(kErrorFile, format, in.path().c_str());
  }
  return 255;
}

// A named single file takes precedence, and step is then ignored.
std::string ucd_step_file_name(const FilterParam& param, int step) {
  // A single file names no step: it is the file of the one step of the run.
  if (!param.in_file.empty()) return input_path(param.in_dir, param.in_file);
  return ucd_step_file_name({param.in_dir, param.in_prefix}, param, step);
}

std::string ucd_step_file_name(const UcdFilePlace& place, const FilterParam& param, int step) {
  return input_path(place.dir, place.prefix + format_step(param.format, step) + param.in_suffix);
}

// A block size of 0 or less falls back to the default of a freshly constructed FilterParam.
int64_t ucd_chunk_items(const FilterParam& param) {
  return param.blocksize > 0 ? param.blocksize : FilterParam{}.blocksize;
}

// Has to run before any record is read. Framing is switched off for the test so that the first
// word is the file's plain first 4 bytes, and the rewind lets the keyword record be read from the
// start. The word is handed back for the caller's log.
bool ucd_detect_framing(BinaryReader& in, int32_t& first_word) {
  in.set_framed(false);
  if (!in.read_i32(first_word) || !in.rewind()) return false;
  in.set_framed(first_word == kUcdFramedFirstWord);
  return true;
}

bool ucd_read_header_records(BinaryReader& in, ConversionState& st, const char* log_prefix) {
  char keyword[8] = {};  // 7 bytes and a terminating zero
  float version = 0.0f;
  // Title, step number and step time go straight into the state, so a failure part way leaves the
  // earlier ones already replaced. Keyword and version are only logged.
  if (!in.read_record_bytes(keyword, 7) || !in.read_record_f32(version) ||
      !in.read_record_bytes(st.mesh.m_title.data(), st.mesh.m_title.size()) || !in.read_record_i32(st.step.m_step_no) ||
      !in.read_record_f32(st.step.m_step_time)) {
    return false;
  }
  filter_log(kLogFile, "%s keyword           : %s\n", log_prefix, keyword);
  filter_log(kLogFile, "%s version           : %10.3f\n", log_prefix, version);
  filter_log(kLogFile, "%s step_no           : %10d\n", log_prefix, st.step.m_step_no);
  filter_log(kLogFile, "%s step_time         : %10.3f\n", log_prefix, st.step.m_step_time);
  return true;
}

// Layout 1 has one 16-byte record per node, any other layout four records of nnodes items (ids, x,
// y, z). For 100 nodes in a framed file that is 100 * 24 = 2400 bytes against 4 * 408 = 1632.
int64_t ucd_node_records_size(const BinaryReader& in, int32_t desctype, int64_t nnodes) {
  if (desctype == 1) return in.records_size(nnodes, 16);
  return in.records_size(1, 4 * nnodes) * 4;
}

// Both layouts end in the same arrays, with coords interleaved as x, y, z per node: y of the third
// node is coords[7]. The caller provides room for nnodes ids and 3 * nnodes coords.
bool ucd_read_nodes(BinaryReader& in, int32_t desctype, int32_t nnodes, int32_t* ids, float* coords) {
  const int64_t need = ucd_node_records_size(in, desctype, nnodes);
  if (need > in.remaining()) return ends_early(in, "the records of " + std::to_string(nnodes) + " nodes", need);
  if (desctype == 1) {
    return read_records_parallel(in, nnodes, 16, [&](int64_t first, const unsigned char* b, int64_t n) {
      for (int64_t r = 0; r < n; ++r) {
        ids[first + r] = le_i32(b + 16 * r);
        for (int axis = 0; axis < 3; ++axis) coords[3 * (first + r) + axis] = le_f32(b + 16 * r + 4 + 4 * axis);
      }
    });
  }
  if (!in.read_record_i32s(ids, static_cast<size_t>(nnodes))) return false;
  for (int axis = 0; axis < 3; ++axis) {
    const bool ok = read_f32_record_parallel(in, nnodes, [&](int64_t first, const unsigned char* b, int64_t n) {
      for (int64_t i = 0; i < n; ++i) coords[3 * (first + i) + axis] = le_f32(b + 4 * i);
    });
    if (!ok) return false;
  }
  return true;
}

// Returns the 0-based place of the first id that is not its own 1-based position, or -1 when the
// ids run 1..n: 1, 2, 5, 4 gives 2. An empty list gives -1. The parallel loop cannot stop early,
// so the smallest place is found by reduction.
int64_t ucd_first_unordered_id(const std::vector<int32_t>& ids) {
  const auto n = static_cast<int64_t>(ids.size());
  int64_t first = n;
#pragma omp parallel for schedule(static) reduction(min : first) if (n >= kParallelMinItems)
  for (int64_t j = 0; j < n; ++j) {
    if (int64_t{ids[j]} != j + 1 && j < first) first = j;
  }
  return first == n ? -1 : first;
}

namespace {

// Bounds of one block of nodes after node 0 per axis, NaN left out; any[axis]
// is false while the block has shown no number on that axis.
struct BoxPart {
  float min[3] = {}, max[3] = {};
  bool any[3] = {false, false, false};
};

BoxPart box_of_block(const float* coords, int64_t begin, int64_t end) {
  BoxPart part;
  for (int64_t i = begin; i < end; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      const float c = coords[3 * i + axis];
      if (!part.any[axis]) {
        // NaN is the only value unequal to itself. It must not start a bound, because later
        // comparisons against it would all be false.
        if (c != c) continue;
        part.min[axis] = part.max[axis] = c;
        part.any[axis] = true;
      }
      // Once a bound holds a number, a NaN compares false like in the single pass.
      if (c < part.min[axis]) part.min[axis] = c;
      if (c > part.max[axis]) part.max[axis] = c;
    }
  }
  return part;
}

}  // namespace

// Blocks of nodes are scanned by the team and merged in node order with the
// same strict comparisons, which gives the single pass's bounds exactly.
void ucd_bounding_box(const std::vector<float>& coords, int32_t nnodes, float min[3], float max[3]) {
  // Node 0 sets the starting bounds, so at least one node is required. It is kept out of the
  // blocks because a NaN in it stays as that axis's bound, which a block scan would have skipped.
  for (int axis = 0; axis < 3; ++axis) min[axis] = max[axis] = coords[axis];
  const int64_t n = nnodes;
  const int64_t blocks = 3 * n >= kParallelMinItems ? std::min<int64_t>(omp_get_max_threads(), n) : 1;
  std::vector<BoxPart> parts(static_cast<size_t>(blocks));
#pragma omp parallel for schedule(static) if (blocks > 1)
  for (int64_t b = 0; b < blocks; ++b) {
    // Splits nodes 1..n-1 evenly: 11 nodes in 4 blocks begin at 1, 3, 6 and 8, and the last ends
    // at 11.
    parts[b] = box_of_block(coords.data(), 1 + (n - 1) * b / blocks, 1 + (n - 1) * (b + 1) / blocks);
  }
  for (const BoxPart& part : parts) {
    for (int axis = 0; axis < 3; ++axis) {
      // A block without a number on this axis still holds the initial 0, which would otherwise
      // pull the box towards the origin.
      if (!part.any[axis]) continue;
      if (part.min[axis] < min[axis]) min[axis] = part.min[axis];
      if (part.max[axis] > max[axis]) max[axis] = part.max[axis];
    }
  }
}

void ucd_log_element_counts(const ConversionState& st) {
  filter_log(kLogFile, "|||| m_nelements       : %10d\n", st.mesh.m_nelements);
  filter_log(kLogFile, "|||| m_connectsize     : %10d\n", st.mesh.m_connectsize);
  // m_types is indexed by the type number itself, so it needs entries up to 14. Types 1 and 8 are
  // not logged.
  for (const int t : {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) {
    char label[16];
    std::snprintf(label, sizeof label, t < 10 ? "(type %d)" : "(type%d)", t);
    filter_log(kLogFile, "|||| %-8s%-10s: %10d\n", ucd_type_log_name(t), label, st.run.m_types[t]);
  }
}

bool ucd_read_component_count(BinaryReader& in, const char* section, int32_t& count) {
  if (!in.read_record_i32(count)) return false;
  if (count < 0) return in.fail(std::string(section) + " component count is " + std::to_string(count) + ".");
  return true;
}

// 1 and 2 are the dense layouts, by item and by kind; 3 and 4 the sparse ones. The range check
// keeps the default branches of the switches below from being reached with a datatype read here.
bool ucd_read_datatype(BinaryReader& in, const char* section, int32_t& datatype) {
  if (!in.read_record_i32(datatype)) return false;
  if (datatype < 1 || datatype > 4) {
    return in.fail(std::string(section) + " datatype is " + std::to_string(datatype) + " (1 to 4 expected).");
  }
  return true;
}

// Needs h.ncomponents and h.datatype set by the two preceding reads. A dense header has 44 bytes:
// name, unit, veclen, null flag and null data. A sparse one ends after veclen at 36 bytes and gets
// flag 1 and the fixed null value that fill_null writes.
bool ucd_read_component_headers(BinaryReader& in, const char* section, UcdSectionHeader& h) {
  const bool dense = h.datatype == 1 || h.datatype == 2;
  const int64_t record_bytes = dense ? 44 : 36;
  if (!in.fits(h.ncomponents, record_bytes + marker_bytes(in))) {
    return ends_early(in, std::to_string(h.ncomponents) + " " + section + " component headers",
                      h.ncomponents * (record_bytes + marker_bytes(in)));
  }
  h.section = section;
  h.components.assign(static_cast<size_t>(h.ncomponents), UcdComponentHeader{});
  int64_t kinds = 0;
  unsigned char rec[44];
  for (int32_t i = 0; i < h.ncomponents; ++i) {
    if (!in.read_record_bytes(rec, static_cast<size_t>(record_bytes))) return false;
    UcdComponentHeader& c = h.components[i];
    std::memcpy(c.name.data(), rec, 16);
    std::memcpy(c.unit.data(), rec + 16, 16);
    c.veclen = le_i32(rec + 32);
    c.null_flag = dense ? le_i32(rec + 36) : 1;
    c.null_data = dense ? le_f32(rec + 40) : kUcdSparseNullData;
    if (c.veclen < 0) {
      return in.fail("veclen of " + std::string(section) + " component " + std::to_string(i + 1) + " is " +
                     std::to_string(c.veclen) + ".");
    }
    kinds += c.veclen;
    // Checked after every addition to a 64-bit sum, so large veclens cannot wrap it before they
    // are refused.
    if (kinds > kUcdMaxSectionKinds) {
      return in.fail(std::string(section) + " components have more than " + std::to_string(kUcdMaxSectionKinds) +
                     " kinds.");
    }
  }
  h.nkinds = static_cast<int32_t>(kinds);
  return true;
}

// The tables must already be large enough, as no index is checked here. The null flag and value of
// a component are repeated for its kinds: with first_kind 4 and veclens 3 and 1, kinds 4 to 6 take
// the first component's and kind 7 the second's.
void ucd_store_components(ConversionState& st, const UcdSectionHeader& h, int32_t first_component,
                          int32_t first_kind) {
  int32_t kind = first_kind;
  for (size_t i = 0; i < h.components.size(); ++i) {
    const UcdComponentHeader& c = h.components[i];
    const size_t at = static_cast<size_t>(first_component) + i;
    st.components.m_pname[at] = c.name;
    st.components.m_punit[at] = c.unit;
    st.components.m_veclen[at] = c.veclen;
    for (int32_t j = 0; j < c.veclen; ++j, ++kind) {
      st.components.m_nullflag[kind] = c.null_flag;
      st.components.m_nulldata[kind] = c.null_data;
    }
  }
}

// A text that fills the whole field has no terminating zero, so the length is bounded by the field
// size.
std::string ucd_field_text(const ComponentName& field) {
  return std::string(field.data(), strnlen(field.data(), field.size()));
}

// Must step over exactly the bytes that ucd_read_section_data would consume, so a change to a
// layout belongs in both. Sparse counts are still read, because the block sizes depend on them;
// item numbers are not looked at.
bool ucd_skip_section_data(BinaryReader& in, const UcdSectionHeader& h, int32_t nitems) {
  switch (h.datatype) {
    case 1:
      return in.skip_records(nitems, int64_t{4} * h.nkinds);
    case 2:
      return in.skip_records(h.nkinds, int64_t{4} * nitems);
    case 3:
    case 4:
      for (size_t c = 0; c < h.components.size(); ++c) {
        const int64_t v = h.components[c].veclen;
        int32_t count;
        if (!read_sparse_count(in, h.section, c, count)) return false;
        const bool ok = h.datatype == 3 ? in.skip_records(count, 4 + 4 * v)
                                        : in.skip_records(1, int64_t{4} * count) && in.skip_records(v, int64_t{4} * count);
        if (!ok) return false;
      }
      return true;
    default:
      return true;
  }
}

// Kind k of item i goes to dst[i * stride + first_kind + k], so a section can be read into rows
// that also hold other kinds. numbering is used by the sparse layouts only. After a failure dst
// may be partly overwritten.
bool ucd_read_section_data(BinaryReader& in, const UcdSectionHeader& h, int32_t nitems, float* dst,
                           int64_t stride, int32_t first_kind, const UcdItemNumbering& numbering) {
  switch (h.datatype) {
    case 1:
      return read_dense_by_item(in, h, nitems, dst, stride, first_kind);
    case 2:
      return read_dense_by_kind(in, h, nitems, dst, stride, first_kind);
    case 3:
      return read_sparse_records(in, h, nitems, dst, stride, first_kind, numbering);
    case 4:
      return read_sparse_by_kind(in, h, nitems, dst, stride, first_kind, numbering);
    default:
      return true;
  }
}
