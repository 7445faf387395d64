/*
 * Answers lookups into the references by source step, so that with a DO block at step 2 both step
 * 3 and step 7 use step 2's entries. Full descriptor lists are built on first request and kept.
 */
#include <stdexcept>

#include "inputs/fld/step_table.h"

void FldStepTable::assign(int32_t nsteps, int32_t nspace, int32_t veclen, int32_t repeated, Refs coords,
                          Refs values) {
  nsteps_ = nsteps;
  nspace_ = nspace;
  veclen_ = veclen;
  repeated_ = repeated;
  coords_ = std::move(coords);
  values_ = std::move(values);
  // Lists laid out from the former references would otherwise still be returned by at().
  laid_out_.clear();
}

const FldFile& FldStepTable::find(const Refs& refs, int32_t s, int32_t n) const {
  if (s < 0 || s >= nsteps_) return blank_;
  const auto it = refs.find({source(s), n});
  return it == refs.end() ? blank_ : it->second;
}

const FldStep& FldStepTable::at(size_t s) const {
  if (s >= size()) throw std::out_of_range("field file step " + std::to_string(s) + " of " + std::to_string(size()));
  const int32_t step = static_cast<int32_t>(s);
  auto [it, fresh] = laid_out_.try_emplace(source(step));
  FldStep& laid = it->second;
  if (fresh) {
    for (int32_t c = 0; c < nspace_; ++c) laid.coord.push_back(coord(step, c));
    for (int32_t e = 0; e < veclen_; ++e) laid.value.push_back(value(step, e));
  }
  return laid;
}
