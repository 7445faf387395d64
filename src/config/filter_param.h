#pragma once
// The parameter record of a run: filled once from the parameter file and read
// by every operation. Strings hold at most 511 characters, as the file lines do.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One data file reference of a field file's coordinate or variable line.
struct FldFile {
  std::string fname;  // relative to in_dir
  std::string ftype;  // a word holding "ascii" selects the text reader
  int32_t skip = 0;    // text: lines; binary: bytes
  int32_t offset = 0;  // values passed over after the skip
  int32_t stride = 1;  // every stride-th value is taken
  int8_t close = 1;    // 1: closed after the step; else the next step continues the file
  int32_t line = 0;    // the field-file line that named it, 0 for none
};

// The files of one step: nspace coordinate and veclen value descriptors.
struct FldStep {
  std::vector<FldFile> coord;
  std::vector<FldFile> value;
};

// The step table of a field file: nstep steps of nspace coordinate and veclen
// value references. It holds only the references the file's lines give, so
// that its memory follows the file, not nstep or veclen: a DO block's step
// stands for every later step, and a reference no line gives is blank.
class FldStepTable {
 public:
  using Refs = std::map<std::pair<int32_t, int32_t>, FldFile>;  // by step and 0-based number

  // `repeated`: the DO block's step, -1 for none.
  void assign(int32_t nsteps, int32_t nspace, int32_t veclen, int32_t repeated, Refs coords, Refs values);
  void clear() { *this = FldStepTable{}; }
  size_t size() const { return static_cast<size_t>(nsteps_); }
  bool empty() const { return nsteps_ == 0; }
  // The step whose references step s takes: s, or the DO block's step after it.
  int32_t source(int32_t s) const { return repeated_ >= 0 && s > repeated_ ? repeated_ : s; }
  const FldFile& coord(int32_t s, int32_t c) const { return find(coords_, s, c); }
  const FldFile& value(int32_t s, int32_t e) const { return find(values_, s, e); }
  // Step s with all its references, laid out when first asked for; throws
  // std::out_of_range beyond the last step.
  const FldStep& at(size_t s) const;
  const FldStep& operator[](size_t s) const { return at(s); }

 private:
  const FldFile& find(const Refs& refs, int32_t s, int32_t n) const;

  int32_t nsteps_ = 0, nspace_ = 0, veclen_ = 0, repeated_ = -1;
  Refs coords_, values_;
  FldFile blank_;
  mutable std::map<int32_t, FldStep> laid_out_;  // by source step
};

struct FilterParam {
  std::string in_dir = ".";
  std::string in_prefix;
  std::string in_suffix;
  std::string out_dir = ".";
  std::string out_prefix;
  std::string out_suffix;
  std::string field_file;
  std::string geom_file;
  std::string format = "%05d";
  std::string ucd_inp;
  std::string tmp_dir;
  int32_t start_step = 0;
  int32_t end_step = 0;
  int32_t n_layer = 0;
  int32_t elem_ave = 0;
  int32_t component = -1;
  int32_t out_num = 0;
  int8_t file_type = 0;
  int32_t nstep = 1;

  // Grid description of field, VTK and PLOT3D input (filled by those readers).
  int32_t ndim = 0;
  int32_t dim1 = 0;
  int32_t dim2 = 0;
  int32_t dim3 = 0;
  int32_t nspace = 0;
  int32_t veclen = 0;
  std::string data;   // element data type word of the data files
  std::string field;  // grid kind: "uniform", "rectilinear", "irregular"

  // Field file: the last attributes of every coordinate and variable line,
  // and the files of every step (index 0 is start_step).
  std::string coordfile[3];
  std::string coordtype[3];
  int32_t coordskip[3] = {0, 0, 0};
  int32_t coordstride[3] = {1, 1, 1};
  std::string valuefile;
  std::string valuetype;
  int32_t valueskip = 0;
  FldStepTable stepf;

  int8_t avsucd = 0;
  int8_t struct_grid = 0;
  int8_t n_layer_given = 0;
  int8_t nodesearch = 0;
  int8_t headfoot = 0;
  int8_t mult_element_type = 0;
  int8_t temp_delete = 1;
  int32_t mpi_volume_div = -1;
  int32_t mpi_step_div = -1;
  int8_t mpi_div = 2;
  int32_t blocksize = 1024000;
  float min_ext[3] = {0.0f, 0.0f, 0.0f};
  float max_ext[3] = {0.0f, 0.0f, 0.0f};
  int32_t input_format = 0;
  std::string plot3d_config_file;
  // VTK input: the kind of data set the opening read found (-1 unknown).
  int32_t datasettype = -1;
};

// Input formats selected by the parameter keys.
enum InputFormat : int32_t {
  kInputUcdOrField = 0,
  kInputStlAscii = 2,
  kInputStlBinary = 3,
  kInputPlot3d = 4,
  kInputVtk = 5,
};
