#pragma once
// The step table of a field file and the data file references it holds.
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
