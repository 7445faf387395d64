/*
 * Reads the numbers of field data files into float arrays. FieldDataFile::open selects the binary
 * or the text reader, and read_values checks the reference before handing it to the matching one.
 * The binary path checks the needed span against the file size, reads it in parallel tasks and
 * then moves the file position past the step's block; the text path walks the tokens line by line.
 * Both continue from where the previous call stopped, so the order of calls decides which values
 * are read.
 */
#include "inputs/fld/data.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "log/message.h"
#include "core/parallel_policy.h"

// Elements are copied from the file bytes without swapping, which gives the right numbers only on
// such a host.
static_assert(std::endian::native == std::endian::little,
              "field data files are read in the byte order of a little-endian host");

namespace {

// Span of file bytes one task of a strided read fetches and converts.
constexpr int64_t kTaskBytes = int64_t{1} << 20;

// The copy through memcpy lets an element start at any address. Narrowing to float rounds: the int
// 16777217 becomes 16777216.
template <typename T>
float element_at(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<float>(v);
}

// Bytes are signed, so 0xFF becomes -1.
float convert(FldType type, const unsigned char* p) {
  switch (type) {
    case FldType::kByte: return element_at<int8_t>(p);
    case FldType::kShort: return element_at<int16_t>(p);
    case FldType::kInt: return element_at<int32_t>(p);
    case FldType::kFloat: return element_at<float>(p);
    case FldType::kDouble: return element_at<double>(p);
  }
  return 0.0f;
}

std::string bytes_text(int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

// On an unknown word `type` keeps its old value.
bool fld_data_type(const std::string& word, FldType& type) {
  if (word == "byte") type = FldType::kByte;
  else if (word == "short") type = FldType::kShort;
  else if (word == "int" || word == "integer") type = FldType::kInt;
  else if (word == "float") type = FldType::kFloat;
  else if (word == "double") type = FldType::kDouble;
  else return false;
  return true;
}

bool fld_known_type(const std::string& word, const std::string& source, FldType& type) {
  if (fld_data_type(word, type)) return true;
  filter_log(kErrorFile, "%s: data type \"%s\" is unknown (byte, short, int, integer, float, double).\n",
             source.c_str(), word.c_str());
  return false;
}

int64_t fld_type_size(FldType type) {
  switch (type) {
    case FldType::kByte: return 1;
    case FldType::kShort: return 2;
    case FldType::kInt:
    case FldType::kFloat: return 4;
    case FldType::kDouble: return 8;
  }
  return 1;
}

bool fld_number(std::string_view token, FldNumbers numbers, float& v) {
  // from_chars takes no leading plus, so it is dropped here; in "+-5" it stays, which makes the
  // token fail.
  if (token.size() > 1 && token[0] == '+' && token[1] != '-') token.remove_prefix(1);
  if (token.empty()) return false;
  double d = 0.0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
  // The whole token must be consumed, so "12abc" is refused although it starts with a number.
  if (end != token.data() + token.size()) return false;
  // from_chars leaves d unchanged when out of range, so strtod supplies the limit: infinity for
  // "1e999", 0 for "1e-999".
  if (ec == std::errc::result_out_of_range) {
    d = std::strtod(std::string(token).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return false;
  }
  v = static_cast<float>(d);
  // Finiteness is tested after narrowing, so 1e300, finite as a double, is refused as a
  // coordinate.
  return numbers == FldNumbers::kValues || std::isfinite(v);
}

bool fld_text_file(const std::string& ftype) { return ftype.find("ascii") != std::string::npos; }

bool FieldDataFile::fail(const std::string& why) {
  error_ = path_ + ": " + why;
  return false;
}

bool FieldDataFile::open(const std::string& path, bool text) {
  path_ = path;
  text_ = text;
  // Only open clears the error text, and ended relies on it being empty when no read has failed.
  error_.clear();
  if (!text) {
    if (binary_.open(path)) return true;
    error_ = binary_.error();
    return false;
  }
  if (lines_.open(path)) return true;
  error_ = lines_.error();
  return false;
}

bool FieldDataFile::read_values(const FldFile& ref, FldType type, int64_t count, float* out,
                                int64_t out_stride, FldNumbers numbers) {
  if (ref.skip < 0 || ref.offset < 0 || ref.stride < 1) {
    return fail("skip " + std::to_string(ref.skip) + ", offset " + std::to_string(ref.offset) +
                " and stride " + std::to_string(ref.stride) + " select no values");
  }
  try {
    return text_ ? read_text(ref, count, out, out_stride, numbers) : read_binary(ref, type, count, out, out_stride);
  } catch (const std::bad_alloc&) {  // a line longer than the memory left
    return fail("can not allocate memory(line)");
  }
}

bool FieldDataFile::read_binary(const FldFile& ref, FldType type, int64_t count, float* out,
                                int64_t out_stride) {
  const int64_t size = fld_type_size(type);
  const int64_t stride = ref.stride;
  // The skip counts bytes, but the offset counts values and is scaled by their size.
  const int64_t first = binary_.tell() + ref.skip + int64_t{ref.offset} * size;
  // No gap follows the last value: 3 values of 4 bytes at stride 2 span (2 * 2 + 1) * 4 = 20
  // bytes, not 24.
  const int64_t span = count > 0 ? ((count - 1) * stride + 1) * size : 0;
  // The first test keeps the subtraction in the second from going negative.
  if (first > binary_.size() || span > binary_.size() - first) {
    return fail("the file of " + bytes_text(binary_.size()) + " ends before the " +
                bytes_text(first - binary_.tell() + span) + " that skip " +
                std::to_string(ref.skip) + ", offset " + std::to_string(ref.offset) +
                ", stride " + std::to_string(stride) + " and " + std::to_string(count) +
                " values need from byte " + std::to_string(binary_.tell()));
  }
  // The step's block: count strides from the skip on (the offset picks a
  // column within them), or up to its last value when the offset reaches
  // past them; the end of the file at most.
  const int64_t after_skip = binary_.tell() + ref.skip;
  // With 4 values at stride 3, offset 1 gives max(12, 1 + 10) = 12 elements, so every column of
  // the block ends at the same place; offset 5 gives max(12, 15) = 15.
  const int64_t block = std::max(count * stride, int64_t{ref.offset} + (count > 0 ? (count - 1) * stride + 1 : 0));
  const int64_t block_end = std::min(binary_.size(), after_skip + block * size);
  if (out) {
    // Tasks of consecutive values, each one positioned read and its conversion.
    const int64_t per_task = std::max<int64_t>(1, kTaskBytes / (stride * size));
    // Rounded up: floats at stride 1 go 262144 to a task, so 600000 values make 3 tasks.
    const int64_t tasks = (count + per_task - 1) / per_task;
    // Here the file bytes already have the layout of `out`, so they are read straight into it
    // without staging or conversion.
    const bool direct = type == FldType::kFloat && stride == 1 && out_stride == 1;
    // Starts one past the last task, meaning no failure; the min reduction then leaves the lowest
    // failed task for the message.
    int64_t failed = tasks;
#pragma omp parallel if (tasks > 1 && !omp_in_parallel())
    {
      // One buffer per thread, reused by the tasks that thread runs.
      std::vector<unsigned char> stage;
#pragma omp for schedule(dynamic, 1) reduction(min : failed)
      for (int64_t t = 0; t < tasks; ++t) {
        const int64_t v0 = t * per_task, n = std::min(per_task, count - v0);
        // The gap after a task's last value is left out, so the final task does not ask for bytes
        // beyond the checked span.
        const int64_t at = first + v0 * stride * size, bytes = ((n - 1) * stride + 1) * size;
        if (direct) {
          if (!binary_.read_at(at, out + v0, static_cast<size_t>(bytes))) failed = std::min(failed, t);
          continue;
        }
        stage.resize(static_cast<size_t>(bytes));
        if (!binary_.read_at(at, stage.data(), stage.size())) {
          failed = std::min(failed, t);
          continue;
        }
        for (int64_t i = 0; i < n; ++i) {
          out[(v0 + i) * out_stride] = convert(type, stage.data() + i * stride * size);
        }
      }
    }
    if (failed < tasks) return fail("read failed near byte " + std::to_string(first + failed * per_task * stride * size));
  }
  // Done for a null `out` too, so passed-over values still advance the file.
  if (!binary_.seek(block_end)) return fail(binary_.error());
  return true;
}

// A reader error stored by next_line says more than the general reason, so it is kept.
bool FieldDataFile::ended(const std::string& why) { return error_.empty() ? fail(why) : false; }

bool FieldDataFile::next_line() {
  if (lines_.next()) return true;
  if (lines_.failed()) error_ = lines_.error();
  return false;
}

bool FieldDataFile::read_text(const FldFile& ref, int64_t count, float* out, int64_t out_stride,
                              FldNumbers numbers) {
  for (int32_t i = 0; i < ref.skip; ++i) {
    if (!next_line()) return ended("the file ends within the " + std::to_string(ref.skip) + " lines to skip");
  }
  // The offset counts tokens across line ends. With offset 1 and stride 3, the tokens 10 11 12 13
  // 14 yield 11 and 14.
  int64_t countdown = ref.offset;
  int64_t phase = 0;
  int64_t stored = 0;
  while (stored < count) {
    if (!next_line()) {
      return ended("the file holds " + std::to_string(stored) + " of the " + std::to_string(count) +
                   " numbers needed (skip " + std::to_string(ref.skip) + ", offset " +
                   std::to_string(ref.offset) + ", stride " + std::to_string(ref.stride) + ")");
    }
    const char* p = lines_.line().c_str();
    // Once the last value is stored the rest of its line is dropped, because the next call begins
    // by fetching a new line.
    while (stored < count) {
      while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
      if (*p == '\0') break;
      const char* token = p;
      while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
      if (countdown > 0) {
        --countdown;
        continue;
      }
      // Only tokens that are taken get parsed, so those passed over by offset or stride may be
      // words.
      if (phase == 0) {
        float v;
        if (!fld_number(std::string_view(token, static_cast<size_t>(p - token)), numbers, v)) {
          return fail("line " + std::to_string(lines_.number()) + ": \"" + std::string(token, p) + "\" is " +
                      (numbers == FldNumbers::kCoordinates ? "no finite decimal number, as a coordinate must be"
                                                           : "not a number"));
        }
        if (out) out[stored * out_stride] = v;
        ++stored;
      }
      if (++phase == ref.stride) phase = 0;
    }
  }
  return true;
}
