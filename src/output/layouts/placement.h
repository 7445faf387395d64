#pragma once
// Whole-domain files written by blocks of consecutive sub-volumes, each block
// at its own place in the files.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "binio/binary_writer.h"
#include "log/message.h"
#include "output/files.h"
#include "output/layouts/interface.h"
#include "output/layouts/writers.h"
#include "state/conversion_state.h"

// The consecutive sub-volumes of `range` cut into blocks of about equal
// work, a few per thread: the starts of the blocks, then range.end.
std::vector<int32_t> subvolume_blocks(const ConversionState& st, SubvolumeRange range);

// Where each block of sub-volumes goes in the whole-domain files: the
// starts of its coordinates (3 floats a node), connection entries and values
// (m_nkinds floats a node), in 4-byte words, then the end of the last block
// (for blocks from sub-volume 0 to the last, the totals).
struct BlockPlaces {
  std::vector<int64_t> coords, entries, values;
};

BlockPlaces place_blocks(const ConversionState& st, const std::vector<int32_t>& blocks);

// A block's words placed in parts as they are built, each right after the
// one before, so that the scratch arrays stay a part long and in cache. A
// part that would run past the block's end is not placed; the block fails
// there, or at its end when it built fewer words than its counts give it.
class BlockPlacer {
 public:
  BlockPlacer(const BinaryWriter& file, const std::vector<int64_t>& starts, int32_t b)
      : file_(file), block_(b), begin_(starts[static_cast<size_t>(b)]),
        end_(starts[static_cast<size_t>(b) + 1]), at_(begin_) {}

  // Places `words` and empties them once they hold a part's worth.
  template <typename Vec>
  const char* place_part(Vec& words) {
    return words.size() < kPartWords ? nullptr : place(words);
  }
  // Places what is left and checks the block's total.
  template <typename Vec>
  const char* finish(Vec& words) {
    if (const char* message = place(words)) return message;
    return at_ == end_ ? nullptr : miscount(0);
  }

 private:
  static constexpr size_t kPartWords = size_t{1} << 18;  // 1 MiB

  template <typename Vec>
  const char* place(Vec& words) {
    const auto count = static_cast<int64_t>(words.size());
    if (count > end_ - at_) return miscount(count);
    std::string why;
    if (!file_.place_words(4 * at_, words.data(), words.size(), why)) return failure(why);
    at_ += count;
    words.clear();
    return nullptr;
  }
  const char* miscount(int64_t unplaced) const {
    return failure(output_format("%s: block %d of the sub-volumes built %lld words where their counts give %lld",
                                 file_.path().c_str(), block_, static_cast<long long>(at_ - begin_ + unplaced),
                                 static_cast<long long>(end_ - begin_)));
  }
  static const char* failure(const std::string& why) {
    filter_log(kErrorFile, "%s\n", why.c_str());
    return "";  // the line above is the message
  }

  const BinaryWriter& file_;
  int32_t block_;
  int64_t begin_, end_, at_;
};

// Blocks of sub-volumes built side by side by the whole team, each written
// into the whole-domain files at its own place by the thread that built it;
// the result is that of the ascending loop stopping at the first failure.
template <typename BuildAndPlace>
FirstFailure place_side_by_side(int32_t nblocks, BuildAndPlace&& build_and_place) {
  return write_side_by_side(nblocks, build_and_place, std::min(omp_get_max_threads(), nblocks));
}
