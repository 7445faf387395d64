#pragma once
// The sub-volume meshes of a conversion read back from its output files, as
// the renderer finds them: the index "<out_dir>/<prefix>.pfi" names the
// arrangement (file_type 0: a descriptor and arrays per sub-volume, 1: the
// merged files, 2: arrays for the whole domain) and the counts that split
// the files. Every size is checked against those counts before anything is
// read, and every connection entry against its sub-volume's nodes, so a
// fault in the outputs is an error naming the file, never a wrong mesh.
//
// One index describes one set of outputs: a run of one element type per
// pass writes a set, with an index "TT-<prefix>.pfi", per type. A set that
// holds several element types (converted in one pass) has connection
// entries of varying counts that no index tells apart: it is refused.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "preview/result_index.h"
#include "output/names.h"

// How a value array holds its floats: `arrays` arrays of `components`
// floats per node, value c of array a at node i being
// values[(a * nnodes + i) * components + c]. The default output (every kind,
// one plane each) is K arrays of one component; a single selected component
// is one array of its veclen components.
struct ValueLayout {
  int32_t arrays = 0;
  int32_t components = 1;
  bool operator==(const ValueLayout&) const = default;
};

// One sub-volume of one step.
struct SubVolumeMesh {
  int32_t subvolume = 0;             // 0-based; its files carry subvolume + 1
  int32_t element_type = 0;          // numbered as in AVS UCD
  int32_t nodes_per_element = 0;
  std::vector<float> coords;         // x, y, z per local node
  std::vector<int32_t> connections;  // 0-based local node numbers, element after element
  ValueLayout layout;
  std::vector<float> values;

  int64_t nnodes() const { return static_cast<int64_t>(coords.size() / 3); }
  int64_t nelements() const {
    return nodes_per_element > 0 ? static_cast<int64_t>(connections.size()) / nodes_per_element : 0;
  }
};

class ResultReader {
 public:
  // Reads the index; its outputs lie beside it and carry its name without
  // ".pfi" (or ".pfi.part") as their prefix.
  bool open(const std::string& index_path);
  const ResultIndex& index() const { return index_; }

  // Every sub-volume of `step`, in ascending order, handed to `visit`; the
  // mesh passed is reused for the next sub-volume. False with error() on
  // the first fault (or when `visit` returns false).
  using Visit = std::function<bool(const SubVolumeMesh&)>;
  bool read_step(int32_t step, const Visit& visit);

  const std::string& error() const { return error_; }

 private:
  bool check_counts();
  OutputNames output_names() const;
  bool read_per_subvolume(int32_t step, const Visit& visit);
  bool read_merged(int32_t step, const Visit& visit);
  bool read_whole_domain(int32_t step, const Visit& visit);
  bool fail(const std::string& why);

  ResultIndex index_;
  std::string dir_, prefix_;
  int32_t nodes_per_element_ = 0;
  SubVolumeMesh mesh_;
  std::string error_;
};
