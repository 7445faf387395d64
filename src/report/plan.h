#pragma once
// The plan of a dry run (quor_filter --check): what the run reads (every
// input file, whether it is there, its size), the mesh and its element
// types, the division, what the layout would write (computed from the
// division), the room in out_dir, the warnings, and whether the run can go
// ahead: not when an input file is missing or can not be read, when out_dir
// lacks room or inodes, or when anything else failed on the way.
#include <string>
#include <vector>

#include "config/filter_param.h"
#include "output/space.h"
#include "report/facts.h"

class PlanReport : public FactsReport {
 public:
  void division_done(const ConversionState& st, const FilterParam& param) override;

  // No input file is missing.
  bool can_go_ahead() const;

  const OutputNeed& need() const { return need_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  // A division was made: the layout's files could be counted.
  bool sized() const { return !facts_.sets.empty(); }

 protected:
  void show_warning(const std::string& text) override { warnings_.push_back(text); }

 private:
  OutputNeed need_;
  std::vector<std::string> warnings_;
};

// The plan as the standard output shows it; `reasons` are the error lines
// of the dry run (the failures that stop it).
std::string plan_text(const PlanReport& plan, const std::string& param_path, const FilterParam& param,
                      const std::vector<std::string>& reasons);
