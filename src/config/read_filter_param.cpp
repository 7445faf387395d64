#include "config/read_filter_param.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/input_file.h"
#include "core/decimal_value.h"
#include "log/message.h"
#include "config/step_format.h"
#include "ranks/ranks.h"
#include "ranks/shares.h"

namespace {

// fgets with this buffer hands over at most 511 characters at a time, so a
// longer line is read as several lines.
constexpr int kLineBuffer = 512;
constexpr int kMaxLayers = 8;

// Ranks: the division of a run among its ranks, read when it has several; a
// run of one rank ignores it (the log says so).
enum class KeyKind { Text, Integer, Byte, Ranks };

// What a text row does with its value besides storing it.
enum class TextRule {
  Plain,
  DropTrailingDot,  // out_prefix: "case." names the same files as "case"
  DropLeadingDot,   // out_suffix: ".kvsml" and "kvsml" mean the same
  NonEmptyOnly,     // in_dir, out_dir: an empty value keeps "."
};

// Lines that decide struct_grid after the whole file is read.
enum class SeenMark { None, FieldFile, GeomFile, LayerGiven };

struct KeyRow {
  std::string_view name;
  std::string_view alias;  // second name of the row, empty when none
  KeyKind kind;
  std::string FilterParam::*text = nullptr;
  int32_t FilterParam::*integer = nullptr;
  int8_t FilterParam::*byte = nullptr;
  TextRule rule = TextRule::Plain;
  int32_t input_format = -1;  // set by the row when >= 0
  SeenMark mark = SeenMark::None;
};

constexpr KeyRow text_row(std::string_view name, std::string FilterParam::*field,
                          TextRule rule = TextRule::Plain, int32_t input_format = -1,
                          SeenMark mark = SeenMark::None) {
  return {name, {}, KeyKind::Text, field, nullptr, nullptr, rule, input_format, mark};
}
constexpr KeyRow format_row(std::string_view name, std::string FilterParam::*field,
                            int32_t input_format) {
  return text_row(name, field, TextRule::Plain, input_format);
}
constexpr KeyRow int_row(std::string_view name, std::string_view alias,
                         int32_t FilterParam::*field, SeenMark mark = SeenMark::None) {
  return {name, alias, KeyKind::Integer, nullptr, field, nullptr, TextRule::Plain, -1, mark};
}
constexpr KeyRow byte_row(std::string_view name, std::string_view alias,
                          int8_t FilterParam::*field) {
  return {name, alias, KeyKind::Byte, nullptr, nullptr, field};
}
constexpr KeyRow ranks_row(std::string_view name, int32_t FilterParam::*integer, int8_t FilterParam::*byte = nullptr) {
  return {name, {}, KeyKind::Ranks, nullptr, integer, byte};
}

// Matching order matters: the first row whose name occurs anywhere in the
// key (the text before the first '=') takes the line, so "vtk_in_prefix"
// must come before "in_prefix" (and "stl_bin_file" before "in_file").
constexpr std::array<KeyRow, 33> kKeyTable = {{
    format_row("stl_ascii_file", &FilterParam::geom_file, kInputStlAscii),
    format_row("stl_bin_file", &FilterParam::geom_file, kInputStlBinary),
    format_row("plot3d_config_file", &FilterParam::plot3d_config_file, kInputPlot3d),
    format_row("vtk_file", &FilterParam::field_file, kInputVtk),
    format_row("vtk_in_prefix", &FilterParam::in_prefix, kInputVtk),
    format_row("vtk_in_suffix", &FilterParam::in_suffix, kInputVtk),
    text_row("in_prefix", &FilterParam::in_prefix),
    text_row("in_suffix", &FilterParam::in_suffix),
    text_row("out_prefix", &FilterParam::out_prefix, TextRule::DropTrailingDot),
    text_row("out_suffix", &FilterParam::out_suffix, TextRule::DropLeadingDot),
    text_row("format", &FilterParam::format),
    text_row("in_dir", &FilterParam::in_dir, TextRule::NonEmptyOnly),
    text_row("out_dir", &FilterParam::out_dir, TextRule::NonEmptyOnly),
    text_row("field_file", &FilterParam::field_file, TextRule::Plain, -1, SeenMark::FieldFile),
    text_row("geom_file", &FilterParam::geom_file, TextRule::Plain, -1, SeenMark::GeomFile),
    text_row("ucd_inp", &FilterParam::ucd_inp),
    text_row("in_file", &FilterParam::in_file),
    int_row("start_step", {}, &FilterParam::start_step),
    int_row("end_step", {}, &FilterParam::end_step),
    int_row("n_layer", "layer_number", &FilterParam::n_layer, SeenMark::LayerGiven),
    int_row("element_average", "ave_element", &FilterParam::elem_ave),
    int_row("file_number", "output_number", &FilterParam::out_num),
    byte_row("file_type", "output_type", &FilterParam::file_type),
    int_row("component", {}, &FilterParam::component),
    byte_row("nodesearch", {}, &FilterParam::nodesearch),
    byte_row("headfoot", {}, &FilterParam::headfoot),
    byte_row("avsucd", {}, &FilterParam::avsucd),
    ranks_row("mpi_volume_div", &FilterParam::mpi_volume_div),
    ranks_row("mpi_step_div", &FilterParam::mpi_step_div),
    ranks_row("mpi_div", nullptr, &FilterParam::mpi_div),
    byte_row("multi_element_type", {}, &FilterParam::mult_element_type),
    byte_row("temp_delete", {}, &FilterParam::temp_delete),
    int_row("blocksize", {}, &FilterParam::blocksize),
}};

struct SeenLines {
  bool field_file = false;
  bool geom_file = false;
};

bool key_holds(std::string_view key, std::string_view name) {
  return !name.empty() && key.find(name) != std::string_view::npos;
}

// Only the key is searched: a value may name anything, key names included.
const KeyRow* find_row(std::string_view key) {
  for (const KeyRow& row : kKeyTable) {
    if (key_holds(key, row.name) || key_holds(key, row.alias)) return &row;
  }
  return nullptr;
}

std::string_view without_blanks_at_ends(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The text after '=' up to the line end, without the blanks and tabs at its
// ends: "in_dir = in" is "in", "/data/my run" keeps its blank.
std::string trimmed_value(const char* raw) {
  return std::string(without_blanks_at_ends(std::string_view(raw, std::strcspn(raw, "\n\r"))));
}

void apply_text(const KeyRow& row, std::string value, FilterParam& param) {
  switch (row.rule) {
    case TextRule::DropTrailingDot:
      if (!value.empty() && value.back() == '.') value.pop_back();
      break;
    case TextRule::DropLeadingDot:
      if (!value.empty() && value.front() == '.') value.erase(0, 1);
      break;
    case TextRule::NonEmptyOnly:
      if (value.empty()) return;
      break;
    case TextRule::Plain:
      break;
  }
  param.*row.text = std::move(value);
}

void apply_row(const KeyRow& row, const char* raw, FilterParam& param, SeenLines& seen) {
  switch (row.kind) {
    case KeyKind::Text:
      apply_text(row, trimmed_value(raw), param);
      break;
    case KeyKind::Integer:
      param.*row.integer = decimal_value(raw);
      break;
    case KeyKind::Byte:
      param.*row.byte = static_cast<int8_t>(decimal_value(raw));
      break;
    case KeyKind::Ranks:
      if (ranks::count() == 1) {
        filter_log(kLogFile, "paramter (%s) is ignored.\n", std::string(row.name).c_str());
      } else if (row.integer) {
        param.*row.integer = decimal_value(raw);
      } else {
        param.*row.byte = static_cast<int8_t>(decimal_value(raw));
      }
      break;
  }
  if (row.input_format >= 0) param.input_format = row.input_format;
  switch (row.mark) {
    case SeenMark::FieldFile: seen.field_file = true; break;
    case SeenMark::GeomFile: seen.geom_file = true; break;
    case SeenMark::LayerGiven: param.n_layer_given = 1; break;
    case SeenMark::None: break;
  }
}

// The number of single-character edits that turn `a` into `b`.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The key name closest to `key` when it is close enough to be a slip of the
// keyboard; empty otherwise.
std::string_view nearest_key(std::string_view key) {
  std::string_view best;
  size_t best_distance = SIZE_MAX;
  for (const KeyRow& row : kKeyTable) {
    // The keys of runs over MPI, which a run alone ignores, are no suggestion for it.
    if (row.kind == KeyKind::Ranks && ranks::count() == 1) continue;
    for (const std::string_view name : {row.name, row.alias}) {
      if (name.empty()) continue;
      const size_t d = edit_distance(key, name);
      if (d < best_distance) best = name, best_distance = d;
    }
  }
  return best_distance <= std::max<size_t>(2, best.size() / 3) ? best : std::string_view{};
}

// A line the reader takes nothing from, although it is no comment: a
// misspelt key would otherwise leave its field at the default unseen. A
// line of blanks and '#' is read as any other line (it sets a key it holds)
// but is meant as a comment: it is not warned of.
std::string unused_line_warning(std::string_view line, int64_t line_no) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    return "line " + std::to_string(line_no) + " holds no \"=\" and is ignored: \"" +
           std::string(without_blanks_at_ends(line).substr(0, 60)) + "\"";
  }
  const std::string_view key = without_blanks_at_ends(line.substr(0, eq));
  if (key.empty()) return "line " + std::to_string(line_no) + " holds no key before its \"=\"";
  std::string warning = "unknown key \"" + std::string(key.substr(0, 60)) + "\" on line " + std::to_string(line_no);
  std::string lower(key);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (const std::string_view near = nearest_key(lower); !near.empty()) {
    warning += " (did you mean " + std::string(near) + "?)";
  }
  return warning;
}

struct LineReader {
  FilterParam& param;
  SeenLines seen;
  std::vector<std::string>* warnings;
  int64_t line_no = 1;
  bool continued = false;  // the piece read before ended inside its line
};

// One piece of at most 511 characters as fgets hands it over; the pieces
// after the first of a longer line are read as lines too.
void parse_line(const char* line, LineReader& in) {
  const bool first_piece = !in.continued;
  const size_t length = std::strlen(line);
  in.continued = length > 0 && line[length - 1] != '\n';
  const int64_t line_no = in.line_no;
  if (!in.continued) ++in.line_no;
  if (line[0] == '\n' || line[0] == '#') return;
  const char* eq = std::strchr(line, '=');
  const KeyRow* row = eq ? find_row(std::string_view(line, static_cast<size_t>(eq - line))) : nullptr;
  if (row) {
    apply_row(*row, eq + 1, in.param, in.seen);
  } else if (const std::string_view text = without_blanks_at_ends(line);
             in.warnings && first_piece && !text.empty() && text[0] != '#') {  // an indented comment is one too
    in.warnings->push_back(unused_line_warning(line, line_no));
  }
}

void log_parameters(const FilterParam& p) {
  filter_log(kLogFile, "NEW:param->input_format     : %i\n", p.input_format);
  filter_log(kLogFile, "param->in_dir     : %s\n", p.in_dir.c_str());
  filter_log(kLogFile, "param->in_prefix  : %s\n", p.in_prefix.c_str());
  filter_log(kLogFile, "param->in_suffix  : %s\n", p.in_suffix.c_str());
  filter_log(kLogFile, "param->out_dir    : %s\n", p.out_dir.c_str());
  filter_log(kLogFile, "param->out_prefix : %s\n", p.out_prefix.c_str());
  filter_log(kLogFile, "param->out_suffix : %s\n", p.out_suffix.c_str());
  filter_log(kLogFile, "param->tmp_dir    : %s\n", p.tmp_dir.c_str());
  filter_log(kLogFile, "param->format     : %s\n", p.format.c_str());
  filter_log(kLogFile, "param->start_step : %d\n", p.start_step);
  filter_log(kLogFile, "param->end_step   : %d\n", p.end_step);
  filter_log(kLogFile, "param->n_layer    : %d\n", p.n_layer);
  filter_log(kLogFile, "param->elem_ave   : %d\n", p.elem_ave);
  filter_log(kLogFile, "param->file_type  : %d\n", p.file_type);
  filter_log(kLogFile, "param->out_num    : %d\n", p.out_num);
  filter_log(kLogFile, "param->field_file : %s\n", p.field_file.c_str());
  filter_log(kLogFile, "param->ucd_inp    : %s\n", p.ucd_inp.c_str());
  filter_log(kLogFile, "param->geom_file  : %s\n", p.geom_file.c_str());
  filter_log(kLogFile, "param->avsucd     : %d\n", p.avsucd);
  filter_log(kLogFile, "param->mpi_div          : %d\n", p.mpi_div);
  filter_log(kLogFile, "param->mpi_volume_div   : %d\n", p.mpi_volume_div);
  filter_log(kLogFile, "param->mpi_step_div     : %d\n", p.mpi_step_div);
  filter_log(kLogFile, "param->mult_element_type: %d\n", p.mult_element_type);
  filter_log(kLogFile, "param->temp_delete      : %d\n", p.temp_delete);
  filter_log(kLogFile, "param->blocksize        : %d\n", p.blocksize);
  if (!p.in_file.empty()) filter_log(kLogFile, "param->in_file    : %s\n", p.in_file.c_str());
}

// The key of the other input that the parameters name, or nullptr.
const char* other_input_key(const FilterParam& p) {
  switch (p.input_format) {
    case kInputStlAscii: return "stl_ascii_file";
    case kInputStlBinary: return "stl_bin_file";
    case kInputPlot3d: return "plot3d_config_file";
    case kInputVtk: return "VTK input";
    default: break;
  }
  if (p.struct_grid) return "field_file or geom_file";
  if (!p.ucd_inp.empty()) return "ucd_inp";
  return nullptr;
}

// in_file is one UCD file of one step: 0, or 255 after the message.
int check_in_file(const FilterParam& p) {
  if (p.in_file.empty()) return 0;
  if (const char* other = other_input_key(p)) {
    filter_log(kErrorFile, "in_file %s names a UCD file and can not be given with %s.\n", p.in_file.c_str(), other);
    return 255;
  }
  if (p.end_step != p.start_step) {
    filter_log(kErrorFile,
               "in_file %s is one file, read as step start_step: start_step %d to end_step %d are %lld steps.\n",
               p.in_file.c_str(), p.start_step, p.end_step,
               static_cast<long long>(int64_t{p.end_step} - p.start_step + 1));
    return 255;
  }
  return 0;
}

// Everything that follows the last line: derived fields, their log lines
// and the checks that can still refuse the file.
int finish_parameters(FilterParam& param, const SeenLines& seen) {
  param.tmp_dir = param.out_dir;
  log_parameters(param);
  if (param.n_layer > kMaxLayers) {
    param.n_layer = kMaxLayers;
    filter_log(kLogFile, "The value of specified n_layer exceeded the limit value.\n");
  }
  param.struct_grid = (seen.field_file || seen.geom_file) ? 1 : 0;
  filter_log(kLogFile, "param->struct_grid      : %d\n", param.struct_grid);
  param.nstep = static_cast<int32_t>(int64_t{param.end_step} - param.start_step + 1);
  if (param.end_step < param.start_step) {
    filter_log(kErrorFile, "The laege and small relation is wrong.\n");
    return 255;
  }
  // The step count is a 32-bit field of the index.
  if (int64_t{param.end_step} - param.start_step + 1 > INT32_MAX) {
    filter_log(kErrorFile, "start_step %d to end_step %d are more steps than an index can count.\n",
               param.start_step, param.end_step);
    return 255;
  }
  // Any other layout would convert the input and write only an index.
  if (param.file_type < 0 || param.file_type > 2) {
    filter_log(kErrorFile,
               "file_type %d is refused: it must be 0 (files per sub-volume), 1 (file_number merged files) "
               "or 2 (one set of files for the whole domain).\n",
               param.file_type);
    return 255;
  }
  if (check_in_file(param) != 0) return 255;
  // The format later builds every input file name from a step number.
  std::string why;
  if (!step_format_valid(param.format, &why)) {
    filter_log(kErrorFile, "format \"%s\" is refused: %s.\n", param.format.c_str(), why.c_str());
    return 255;
  }
  // The run's ranks must be divided as the mpi_ keys say (the driver
  // divides them the same way).
  if (ranks::count() > 1) {
    RankSplit split;
    why = choose_rank_split(ranks::count(), param.mpi_step_div, param.mpi_volume_div, param.mpi_div, param.nstep,
                            split);
    if (!why.empty()) {
      filter_log(kErrorFile, "%s.\n", why.c_str());
      return 255;
    }
  }
  return 0;
}

}  // namespace

int read_filter_param(const std::string& path, FilterParam& param, std::vector<std::string>* warnings) {
  param = FilterParam{};
  // A folder would read as an empty file (all defaults), a FIFO would block.
  const InputFile file = open_input_file(path, "r");
  if (!file.fp) {
    std::printf("can not open %s .\n", path.c_str());
    std::fflush(stdout);
    filter_log(kErrorFile, "%s.\n", input_open_error(path, file).c_str());
    return 255;
  }
  LineReader in{param, {}, warnings};
  char line[kLineBuffer];
  while (std::fgets(line, sizeof line, file.fp)) parse_line(line, in);
  const bool read_failed = std::ferror(file.fp) != 0;
  std::fclose(file.fp);
  if (read_failed) {
    filter_log(kErrorFile, "%s: the parameter file can not be read to its end.\n", path.c_str());
    return 255;
  }
  return finish_parameters(param, in.seen);
}
