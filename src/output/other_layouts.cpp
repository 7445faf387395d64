/*
 * Counts the files in a folder that carry a run's prefix, sorted into the three layouts by name
 * alone; no file is opened. files_by_layout strips the prefix and its '_' and hands the rest to
 * layout_of, which splits it at each '_' and decides by the number of parts and their form. The
 * layout number it returns is also the index into the counts.
 */
#include "output/other_layouts.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

bool all_digits(std::string_view part) {
  if (part.empty()) return false;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A step number as "%05d" writes it: digits, or '-' and digits.
bool step_number(std::string_view part) { return all_digits(part.substr(!part.empty() && part[0] == '-')); }

// "-1" for a name of no layout.
int layout_of(std::string_view rest) {
  // The loop pushes at least one part, so parts.back() below is valid even for an empty rest.
  // "0000003_0000008_coord.dat" gives three parts and layout 0, "0000001_0000003.dat" two parts
  // and layout 1.
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    const size_t end = rest.find('_', at);
    parts.push_back(rest.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  const auto ends_as = [&](std::string_view suffix) {
    const std::string_view last = parts.back();
    return last.size() > suffix.size() && last.substr(last.size() - suffix.size()) == suffix &&
           all_digits(last.substr(0, last.size() - suffix.size()));
  };
  const std::string_view last = parts.back();
  switch (parts.size()) {
    case 1:
      return last == "coord.dat" || last == "connect.dat" ? 2 : -1;
    case 2:
      if (last == "value.dat" && step_number(parts[0])) return 2;
      return all_digits(parts[0]) && ends_as(".dat") ? 1 : -1;
    case 3:
      if ((last == "coord.dat" || last == "connect.dat") && all_digits(parts[0]) && all_digits(parts[1])) return 0;
      return step_number(parts[0]) && all_digits(parts[1]) && ends_as(".kvsml") ? 0 : -1;
    case 4:
      return last == "value.dat" && step_number(parts[0]) && all_digits(parts[1]) && all_digits(parts[2]) ? 0 : -1;
    default:
      return -1;
  }
}

}  // namespace

LayoutFileCounts files_by_layout(const OutputNames& names) {
  LayoutFileCounts counts{};
  const std::string stem = names.prefix + "_";
  std::error_code ec;
  // With the error_code overloads a folder that can not be opened does not throw: the loop ends at
  // once and the counts stay zero.
  for (std::filesystem::directory_iterator it(names.dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
    const int layout = layout_of(std::string_view(name).substr(stem.size()));
    if (layout >= 0) ++counts[static_cast<size_t>(layout)];
  }
  return counts;
}
