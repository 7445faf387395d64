/*
 * Turns the text of the PLOT3D configuration into three sections of file names and encoding
 * settings. read_plot3d_config loads the whole file and hands it to parse_plot3d_config, which
 * splits each line, picks the section from the word before the first underscore, checks the flags
 * and then applies the keys. The split parts are views into the loaded text, so that text must
 * outlive the parsing; the values kept are copied into the configuration. Failure to open, read or
 * parse ends in config_abort, and the sections are logged only after success.
 */
#include "inputs/plot3d/config.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "core/input_file.h"
#include "core/decimal_value.h"
#include "log/message.h"
#include "core/input_path.h"
#include "core/fresh_array.h"

namespace {

// The cast is needed because isalpha is undefined for negative arguments, which a plain char above
// 127 can be.
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
// Carriage return counts as a blank, so the value of a line ending in CR LF stops before it.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

struct ConfigLine {
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

// "<letters>_<letters and underscores>=<value>", the value being the first
// word after the '=' (blanks before it are passed over). False for any
// other line.
bool split_line(std::string_view line, ConfigLine& out) {
  // The line coordinate_file_prefix=grid gives section "coordinate", key "file_prefix" and value
  // "grid". A digit in the section or key stops the scan, and the line is then passed over.
  size_t at = 0;
  while (at < line.size() && is_letter(line[at])) ++at;
  if (at == 0 || at >= line.size() || line[at] != '_') return false;
  out.section = line.substr(0, at);
  const size_t key_begin = ++at;
  while (at < line.size() && (is_letter(line[at]) || line[at] == '_')) ++at;
  if (at == key_begin || at >= line.size() || line[at] != '=') return false;
  out.key = line.substr(key_begin, at - key_begin);
  ++at;
  while (at < line.size() && is_blank(line[at])) ++at;
  const size_t value_begin = at;
  while (at < line.size() && !is_blank(line[at])) ++at;
  // Refusing an empty value here is what lets apply and begins_with_either look at value[0]
  // without a length test.
  if (at == value_begin) return false;
  out.value = line.substr(value_begin, at - value_begin);
  return true;
}

// The names are searched for inside the word, in this order, so a word holding two of them goes to
// the first one tested.
Plot3dSection* section_of(Plot3dConfig& config, std::string_view word) {
  if (word.find("coordinate") != std::string_view::npos) return &config.coordinate;
  if (word.find("solution") != std::string_view::npos) return &config.solution;
  if (word.find("function") != std::string_view::npos) return &config.function;
  return nullptr;
}

bool has(std::string_view key, const char* name) { return key.find(name) != std::string_view::npos; }
bool begins_with_either(std::string_view value, char a, char b) { return value[0] == a || value[0] == b; }

constexpr const char* kFlagKeys[] = {"mode_iblanks", "mode_usebytecount", "mode_useblockcount"};

// A flag is 0 or 1: any other value (1e999, -1, yes) would silently keep
// the default of some flags and set others.
bool check_flags(const ConfigLine& line, int line_no, std::string& why) {
  if (line.value == "0" || line.value == "1") return true;
  // Other values are an error only when the key holds a flag name; read_mode=binary finds no match
  // here and passes.
  for (const char* flag : kFlagKeys) {
    if (!has(line.key, flag)) continue;
    why = "line " + std::to_string(line_no) + ": " + std::string(line.section.substr(0, 40)) + "_" +
          std::string(line.key.substr(0, 40)) + "=" + std::string(line.value.substr(0, 40)) + " is no flag value; " +
          flag + " takes 0 or 1";
    return false;
  }
  return true;
}

// Every key test that matches takes effect.
void apply(Plot3dConfig& config, Plot3dSection& s, const ConfigLine& line) {
  // Apart from the names, field_type and num_vars, each test only moves a setting away from its
  // default: mode_precision=double matches nothing and leaves the precision as it stands.
  const std::string_view key = line.key, value = line.value;
  if (has(key, "field_type")) config.field_type = value;
  if (has(key, "file_prefix")) {
    s.file_prefix = value;
    s.file_given = 1;
  }
  if (has(key, "file_suffix")) {
    s.file_suffix = value;
    s.file_given = 1;
  }
  if (has(key, "mode_iblanks") && value[0] == '1') s.mode_iblanks = 1;
  if (has(key, "mode_endian") && begins_with_either(value, 'B', 'b')) s.mode_endian = 1;
  if (has(key, "read_mode") && begins_with_either(value, 'B', 'b')) s.read_mode = 1;
  if (has(key, "mode_precision") && begins_with_either(value, 'F', 'f')) s.mode_precision = 2;
  if (has(key, "mode_usebytecount") && value[0] == '0') s.mode_usebytecount = 0;
  if (has(key, "mode_useblockcount") && value[0] == '0') s.mode_useblockcount = 0;
  if (has(key, "num_vars")) s.num_vars = decimal_value(std::string(value));
}

void log_section(const char* title, const Plot3dSection& s) {
  filter_log(kLogFile, "%s", title);
  filter_log(kLogFile, "##\t grid_file_prefix:%s \n", s.file_prefix.c_str());
  filter_log(kLogFile, "##\t grid_file_suffix:%s \n", s.file_suffix.c_str());
  filter_log(kLogFile, "##\t  has_iblanks: %i \n", s.mode_iblanks);
  filter_log(kLogFile, "##\t  readmode: %i \n", s.read_mode);
  filter_log(kLogFile, "##\t  precision: %i \n", s.mode_precision);
  filter_log(kLogFile, "##\t  use bytecount: %i \n", s.mode_usebytecount);
  filter_log(kLogFile, "##\t  num vars: %i \n", s.num_vars);
  filter_log(kLogFile, "##\t  read grid: %i \n", s.num_vars);
}

int config_abort() {
  return plot3d_abort("Cannot open config file.", 82, "filter_io_plot3d\\filter_io_plot3d_config");
}

// The whole file, up to its first zero byte, which ends it with an error: a
// file of zero bytes is no configuration, and is not held in memory. False
// after the message.
bool read_config_text(std::FILE* fp, const std::string& path, std::string& text) {
  off_t size = -1;
  if (fseeko(fp, 0, SEEK_END) == 0) size = ftello(fp);
  if (size < 0 || fseeko(fp, 0, SEEK_SET) != 0) {
    filter_log(kErrorFile, "%s: can not determine the file size.\n", path.c_str());
    return false;
  }
  try {
    // Reserving the measured size makes a file too large for memory end in a message here; the
    // appends below then need no further memory unless the file grows meanwhile.
    text.reserve(static_cast<size_t>(size));
  } catch (const std::exception&) {
    report_allocation_failure("PLOT3D config");
    return false;
  }
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, fp)) > 0;) {
    if (const void* zero = std::memchr(buffer, 0, got)) {
      // The text so far holds just the earlier blocks, since a block is appended after its check:
      // index 10 of a second block, after a full first one, is byte 4096 + 10 = 4106.
      const size_t at = text.size() + static_cast<size_t>(static_cast<const char*>(zero) - buffer);
      filter_log(kErrorFile, "%s: a zero byte at byte %zu, which no text holds.\n", path.c_str(), at);
      return false;
    }
    text.append(buffer, got);
  }
  // fread gives 0 both at the end of the file and on an error; only ferror tells them apart.
  if (!std::ferror(fp)) return true;
  filter_log(kErrorFile, "%s: the file can not be read.\n", path.c_str());
  return false;
}

}  // namespace

int plot3d_abort(const char* text, int line, const char* source) {
  filter_log(kErrorFile, " ##!! Error: %s. !!## | Aborting at line %d in %s.\n", text, line, source);
  return 255;
}

bool parse_plot3d_config(std::string_view text, Plot3dConfig& config, std::string& why) {
  // Starting from the defaults keeps settings of an earlier parse out of the result; the variable
  // counts are set afterwards because they differ by section.
  config = Plot3dConfig{};
  config.coordinate.num_vars = 3;
  config.solution.num_vars = 5;
  config.function.num_vars = 0;
  std::string_view rest = text;
  for (int line_no = 1; !rest.empty(); ++line_no) {
    const size_t end = rest.find('\n');
    // On a last line without a newline `end` is npos, and substr then takes all that is left.
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    ConfigLine parts;
    if (line.empty() || line[0] == '#' || !split_line(line, parts)) continue;
    Plot3dSection* section = section_of(config, parts.section);
    if (!section) continue;
    // Flags are checked before the line is applied, so on failure the configuration holds the
    // settings of the lines before the bad one.
    if (!check_flags(parts, line_no, why)) return false;
    apply(config, *section, parts);
  }
  return true;
}

std::string plot3d_config_path(const FilterParam& param) { return input_path(param.in_dir, param.plot3d_config_file); }

int read_plot3d_config(const FilterParam& param, Plot3dConfig& config) {
  const std::string path = plot3d_config_path(param);
  const InputFile in = open_input_file(path, "rb");
  if (!in.fp) {
    filter_log(kErrorFile, "can not open PLOT3D config: %s .\n", path.c_str());
    return config_abort();
  }
  filter_log(kLogFile, "Reading PLOT3D config file:%s\n", path.c_str());
  std::string text, why;
  const bool read = read_config_text(in.fp, path, text);
  // Closing before the result is looked at releases the file on both paths.
  std::fclose(in.fp);
  if (!read) return config_abort();
  if (!parse_plot3d_config(text, config, why)) {
    filter_log(kErrorFile, "%s, %s.\n", path.c_str(), why.c_str());
    return config_abort();
  }
  log_section("## PLOT3D Coordinate params:\n", config.coordinate);
  log_section("## PLOT3D Solution params:\n", config.solution);
  log_section("## PLOT3D Function params:\n", config.function);
  return 0;
}
