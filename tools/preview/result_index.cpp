/*
 * Reads the index of a conversion into a ResultIndex and refuses a file whose size does not match
 * its own counts. The head of nine integers and the domain box is read first, and its counts are
 * checked before they size anything. The per-sub-volume arrays follow, then the value ranges if
 * there are any.
 */
#include "preview/result_index.h"

#include <utility>

#include "binio/binary_reader.h"
#include "output/pfi.h"

namespace {

bool refuse(std::string& error, const std::string& why) {
  error = why;
  return false;
}

}  // namespace

bool read_result_index(const std::string& path, ResultIndex& index, std::string& error) {
  BinaryReader in;
  if (!in.open(path)) return refuse(error, in.error());
  ResultIndex h;
  h.path = path;
  h.bytes = in.size();
  if (in.size() < pfi_geometry_bytes(0)) {
    return refuse(error, path + ": " + std::to_string(in.size()) + " bytes are no index (its head alone takes " +
                             std::to_string(pfi_geometry_bytes(0)) + ")");
  }
  int32_t words[9];
  if (!in.read_i32s(words, 9) || !in.read_f32s(h.domain.data(), 6)) return refuse(error, in.error());
  h.nodes = words[0];
  h.elements = words[1];
  h.element_type = words[2];
  h.file_type = words[3];
  h.out_num = words[4];
  h.kinds = words[5];
  h.first_step = words[6];
  h.last_step = words[7];
  h.nvolumes = words[8];

  const int64_t nsteps = h.steps();
  if (h.nvolumes < 0)
    return refuse(error, path + ": the sub-volume count " + std::to_string(h.nvolumes) + " is negative");
  if (h.kinds < 0)
    return refuse(error, path + ": the kind count " + std::to_string(h.kinds) + " is negative");
  if (nsteps < 0) return refuse(error, path + ": the last step comes before the first");
  // Each sub-volume takes 32 bytes: two 4-byte counts and a box of six floats. This test comes
  // before the resizes, so a wild count in a short file ends in a message, not in a huge
  // allocation.
  if (!in.fits(h.nvolumes, 32)) {
    return refuse(error, path + ": " + std::to_string(in.size()) +
                             " bytes can not hold the counts and boxes of " + std::to_string(h.nvolumes) +
                             " sub-volumes (" + std::to_string(pfi_geometry_bytes(h.nvolumes)) +
                             " bytes needed)");
  }
  const auto nvol = static_cast<size_t>(h.nvolumes);
  h.nodes_per_subvolume.resize(nvol);
  h.elems_per_subvolume.resize(nvol);
  h.boxes.resize(nvol);
  if (!in.read_i32s(h.nodes_per_subvolume.data(), nvol) || !in.read_i32s(h.elems_per_subvolume.data(), nvol) ||
      !in.read_f32s(reinterpret_cast<float*>(h.boxes.data()), 6 * nvol)) {
    return refuse(error, in.error());
  }
  // A minimum and a maximum of 4 bytes each: 3 steps of 2 kinds take 48 bytes, read as 12 floats.
  const int64_t range_bytes = 8 * nsteps * h.kinds;
  if (in.remaining() != 0 && in.remaining() != range_bytes) {
    return refuse(error, path + ": " + std::to_string(in.remaining()) +
                             " bytes follow the sub-volumes, but the value ranges of " +
                             std::to_string(nsteps) + " steps of " + std::to_string(h.kinds) + " kinds take " +
                             std::to_string(range_bytes));
  }
  if (in.remaining() > 0) {
    h.ranges.resize(static_cast<size_t>(range_bytes / 4));
    if (!in.read_f32s(h.ranges.data(), h.ranges.size())) return refuse(error, in.error());
  }
  // The caller's index is replaced only here, so it keeps its old contents when the read fails.
  index = std::move(h);
  return true;
}
