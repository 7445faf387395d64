#pragma once
// Where an input file named by the parameter file (or by a file it names)
// lies: a relative name is looked up in `dir` (in_dir), an absolute one is
// used as it stands, so that a key may point anywhere on the machine.
#include <string>

inline std::string input_path(const std::string& dir, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return dir + "/" + name;
}
