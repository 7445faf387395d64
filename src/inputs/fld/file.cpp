/*
 * Turns an AVS field file into a grid description and a table of file references per step. The
 * file is read twice: count_steps finds the number of steps, then, after a rewind, key lines fill
 * the description while EOT and DO lines move the current step. The parse state Parse gathers
 * references and the first fault. Only when the whole description has been checked is it logged,
 * moved into the step table and copied to the conversion state. Faults go to the error file and
 * come back as 255.
 */
#include "inputs/fld/file.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "core/decimal_value.h"
#include "log/message.h"
#include "inputs/fld/data.h"
#include "inputs/fld/lines.h"
#include "core/fresh_array.h"
#include "structured/grid.h"
#include "core/input_path.h"

namespace {

// Keeps the log short for long series; the table itself holds the steps beyond these as well.
constexpr int kLoggedSteps = 4;

// The text is held by reference, so a Line must not be used after the next call of next() on its
// file.
struct Line {
  int64_t number;
  const std::string& text;  // without its line end, tabs made blanks
};

// A '#' counts only in the first column. A line of blanks is no comment, but it matches no keyword
// later and has no effect.
bool is_comment(const std::string& text) { return text.empty() || text[0] == '#'; }

// Matches anywhere in the text, so where one word contains another, as ENDDO contains DO, the
// order of the tests matters.
bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Runs of separators count as one, so no token is empty. After the last token `at` is npos, and
// the next search ends the loop.
std::vector<std::string> split(const std::string& text, const char* separators) {
  std::vector<std::string> tokens;
  size_t at = 0;
  while ((at = text.find_first_not_of(separators, at)) != std::string::npos) {
    const size_t end = text.find_first_of(separators, at);
    tokens.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return tokens;
}

// Key and value of a key line.
struct KeyValue {
  std::string key, value;
};

// Blanks and '=' separate alike: "dim1 = 64" gives dim1 and 64, and "coord 1 file=a.bin" gives
// coord and 1. Further tokens are ignored here, and a missing value stays empty.
KeyValue key_value(const std::string& text) {
  const auto tokens = split(text, " =");
  KeyValue kv;
  if (!tokens.empty()) kv.key = tokens[0];
  if (tokens.size() > 1) kv.value = tokens[1];
  return kv;
}

// The step count as the file states it before its first DO: an nstep line,
// else the EOT lines; 1 without either.
int32_t count_steps(FldLines& file) {
  int32_t eots = 0, nstep = 1;
  while (file.next()) {
    const Line line{file.number(), file.line()};
    if (is_comment(line.text)) continue;
    if (contains(line.text, "=")) {
      // The first nstep line decides at once, whatever number of EOT lines came before it.
      if (contains(key_value(line.text).key, "nstep")) return decimal_value(key_value(line.text).value);
      continue;
    }
    // ENDDO has to be tested before DO, which it contains. Two EOT lines ahead of a DO line give
    // 2.
    if (contains(line.text, "ENDDO")) break;
    if (contains(line.text, "EOT")) {
      nstep = ++eots;
    } else if (contains(line.text, "DO")) {
      break;
    }
  }
  return nstep;
}

// State of the second pass over the file. It refers to the description and the path, so both must
// outlive it.
struct Parse {
  Parse(FldDescription& description, const std::string& file) : fld(description), path(file) {}
  FldDescription& fld;
  const std::string& path;
  // The 0-based step described by the DO block, or -1 while no DO line has been met.
  int32_t do_step = -1;
  int64_t do_line = 0;
  bool eot_after_do = false;
  // The step to which coordinate and variable lines are filed; read_step_line raises it at an EOT.
  int32_t current = 0;
  int32_t eots = 0;
  bool ndim_seen = false;
  int64_t last_line = 0;              // the number of the last line read
  FldStepTable::Refs coords, values;  // by step and 0-based number
  std::string error;                     // the first fault met

  // Later faults do not replace the first one. The constant false lets callers return the call
  // directly.
  bool fault(int64_t line, const std::string& why) {
    if (error.empty()) error = path + ": line " + std::to_string(line) + ": " + why;
    return false;
  }
};

// Up to three finite decimals after the '=', a '#' starting a comment.
bool read_extents(Parse& ps, const Line& line, const std::string& key, float ext[3]) {
  // Callers pass only lines that contain '='. Fewer than three numbers leave the remaining axes as
  // they were, 0 after set_defaults.
  const std::string numbers = line.text.substr(line.text.find('=') + 1);
  const auto tokens = split(numbers.substr(0, numbers.find('#')), " ");
  for (size_t a = 0; a < 3 && a < tokens.size(); ++a) {
    if (!fld_number(tokens[a], FldNumbers::kCoordinates, ext[a])) {
      return ps.fault(line.number, key + ": \"" + tokens[a] + "\" is no finite decimal number");
    }
  }
  return true;
}

// A whole decimal number (an optional sign, digits) within 32 bits.
bool read_whole(Parse& ps, const Line& line, const std::string& what, const std::string& token, int32_t& v) {
  std::string_view digits = token;
  // As in fld_number, from_chars would refuse a leading plus, and "+-3" is left to fail.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Both tests are needed: "12.5" converts without an error code but stops at the point, and
  // 3000000000 is consumed whole but exceeds 32 bits.
  if (ec == std::errc() && end == digits.data() + digits.size()) return true;
  return ps.fault(line.number, what + ": \"" + token + "\" is no whole decimal number within 32 bits");
}

// The attributes of a coordinate or variable line into its reference; the
// last attributes of coordinate lines also into the coordfile… fields, of
// variable lines into valuefile, valuetype and valueskip.
bool read_reference(Parse& ps, const Line& line, const std::string& number, bool is_value) {
  int32_t n;
  if (!read_whole(ps, line, is_value ? "variable" : "coord", number, n)) return false;
  // Lines giving nspace and veclen may still follow, so only the fixed limits are tested here;
  // references_fit compares with the final counts.
  if (n < 1 || (!is_value && n > 3)) {
    return ps.fault(line.number, std::string(is_value ? "variable" : "coordinate") + " number " +
                                     std::to_string(n) + " is outside 1.." +
                                     (is_value ? "veclen" : "nspace (at most 3)"));
  }
  // A second line for the same step and number continues the same reference, so attributes it does
  // not name keep their values.
  FldFile& ref = (is_value ? ps.values : ps.coords)[{ps.current, n - 1}];
  // Clamped because the reference stores the line number in 32 bits.
  ref.line = static_cast<int32_t>(std::min<int64_t>(line.number, INT32_MAX));
  FldDescription& p = ps.fld;
  // read_whole needs a 32-bit target, while the field itself is stored as int8_t.
  int32_t close = ref.close;
  bool sound = true;
  // Tokens are split at blanks only, so an attribute must be written without them: "skip=5" is
  // recognised, "skip = 5" is not.
  for (const std::string& token : split(line.text, " ")) {
    const size_t eq = token.find('=');
    const std::string value = eq == std::string::npos ? std::string() : token.substr(eq + 1);
    const std::string name = token.substr(0, eq);
    // The '=' is part of the word searched for, so "filetype=" does not match here.
    if (contains(token, "file=")) {
      ref.fname = value;
      (is_value ? p.valuefile : p.coordfile[n - 1]) = value;
    } else if (contains(token, "filetype=")) {
      ref.ftype = value;
      (is_value ? p.valuetype : p.coordtype[n - 1]) = value;
    } else if (contains(token, "skip=")) {
      // After the first bad number `sound` stays false and later numbers are no longer parsed; the
      // fault is already recorded.
      sound = sound && read_whole(ps, line, name, value, ref.skip);
      (is_value ? p.valueskip : p.coordskip[n - 1]) = ref.skip;
    } else if (contains(token, "offset=")) {
      sound = sound && read_whole(ps, line, name, value, ref.offset);
    } else if (contains(token, "stride=")) {
      sound = sound && read_whole(ps, line, name, value, ref.stride);
      if (!is_value) p.coordstride[n - 1] = ref.stride;
    } else if (contains(token, "close=")) {
      sound = sound && read_whole(ps, line, name, value, close);
      ref.close = static_cast<int8_t>(close);
    }
  }
  if (!sound) return false;
  // read_values refuses the same ranges, but here the message can name the line at fault.
  if (ref.skip < 0 || ref.offset < 0 || ref.stride < 1) {
    return ps.fault(line.number, "skip " + std::to_string(ref.skip) + " and offset " +
                                     std::to_string(ref.offset) +
                                     " must be 0 or more, stride " + std::to_string(ref.stride) +
                                     " 1 or more");
  }
  return true;
}

// The key is matched by substring and the first match wins. An unknown key is passed over without
// a fault.
bool read_key_line(Parse& ps, const Line& line) {
  const KeyValue kv = key_value(line.text);
  FldDescription& p = ps.fld;
  const std::string& key = kv.key;
  const auto whole = [&](int32_t& field) { return read_whole(ps, line, key, kv.value, field); };
  if (contains(key, "nstep")) return whole(p.nstep);
  if (contains(key, "ndim")) {
    // Remembered only for the message, which tells a wrong ndim from a missing one.
    ps.ndim_seen = true;
    return whole(p.grid.ndim);
  }
  if (contains(key, "dim1")) return whole(p.grid.dim1);
  if (contains(key, "dim2")) return whole(p.grid.dim2);
  if (contains(key, "dim3")) return whole(p.grid.dim3);
  if (contains(key, "nspace")) return whole(p.grid.nspace);
  if (contains(key, "veclen")) return whole(p.grid.veclen);
  if (contains(key, "data")) p.data = kv.value;
  else if (contains(key, "field")) p.grid.field = kv.value;
  else if (contains(key, "min_ext")) return read_extents(ps, line, key, p.grid.min_ext);
  else if (contains(key, "max_ext")) return read_extents(ps, line, key, p.grid.max_ext);
  else if (contains(key, "coord")) return read_reference(ps, line, kv.value, false);
  else if (contains(key, "variable")) return read_reference(ps, line, kv.value, true);
  return true;
}

// False at the EOT that ends the description of the last step.
bool read_step_line(Parse& ps, const Line& line) {
  // ENDDO comes first because it also contains DO; it changes no state.
  if (contains(line.text, "ENDDO")) return true;
  if (contains(line.text, "EOT")) {
    // header_sound requires an EOT line after the DO line, and this records it.
    if (ps.do_step >= 0) ps.eot_after_do = true;
    // With nstep 3 and no DO, the steps 0, 1 and 2 are filled in turn and the third EOT ends the
    // reading. With nstep 10 and a single EOT inside a DO block, reading goes on to the end of the
    // file.
    if (++ps.eots >= ps.fld.nstep) return false;
    ps.current = ps.eots;
  } else if (contains(line.text, "DO")) {
    // The number of EOT lines so far is also the 0-based index of the step the block describes:
    // after one EOT, the block is step 1.
    ps.do_step = ps.eots;
    ps.do_line = line.number;
  }
  return true;
}

// Leaves nstep alone, because the caller has already stored the counted steps there.
void set_defaults(FldDescription& p) {
  p.grid.ndim = 1;
  p.grid.dim1 = p.grid.dim2 = p.grid.dim3 = 1;
  p.grid.nspace = 1;
  p.grid.veclen = 1;
  p.data.clear();
  p.grid.field.clear();
  for (int c = 0; c < 3; ++c) {
    p.coordfile[c].clear();
    p.coordtype[c].clear();
    p.coordskip[c] = 0;
    p.coordstride[c] = 1;
    p.grid.min_ext[c] = p.grid.max_ext[c] = 0.0f;
  }
  p.valuefile.clear();
  p.valuetype.clear();
  p.valueskip = 0;
  p.stepf.clear();
}

// References numbered beyond the final nspace or veclen name no descriptor.
bool references_fit(Parse& ps) {
  const auto check = [&](const FldStepTable::Refs& refs, int32_t limit, const char* what) {
    for (const auto& [at, ref] : refs) {
      // The numbers in the table are 0-based, so with veclen 2 the keys 0 and 1 fit, while
      // variable 3, stored as 2, is reported at its own line.
      if (at.second >= limit) {
        return ps.fault(ref.line, std::string(what) + " number " + std::to_string(at.second + 1) +
                                      " is outside 1.." + std::to_string(limit));
      }
    }
    return true;
  };
  return check(ps.coords, ps.fld.grid.nspace, "coordinate (nspace)") &&
         check(ps.values, ps.fld.grid.veclen, "variable (veclen)");
}

// Runs after the last line is read, since the header keys may come in any order. The counts are
// checked before build_table sizes the step table with them.
bool header_sound(Parse& ps) {
  const FldDescription& p = ps.fld;
  if (p.grid.nspace < 1 || p.grid.nspace > 3) {
    ps.error = ps.path + ": nspace is " + std::to_string(p.grid.nspace) + "; a grid has 1 to 3 coordinates";
    return false;
  }
  if (p.grid.veclen < 1) {
    ps.error = ps.path + ": veclen is " + std::to_string(p.grid.veclen) + "; a grid needs 1 value kind or more";
    return false;
  }
  // Each kind needs a line of its own; this also bounds what the table and
  // the value arrays are asked to hold.
  if (p.grid.veclen > std::max<int64_t>(1, ps.last_line)) {
    ps.error = ps.path + ": veclen is " + std::to_string(p.grid.veclen) + ", more value kinds than its " +
               std::to_string(ps.last_line) + " lines can describe (each kind needs a variable line)";
    return false;
  }
  if (p.nstep < 1) {
    ps.error = ps.path + ": nstep is " + std::to_string(p.nstep) + "; the file must describe 1 step or more";
    return false;
  }
  if (ps.do_step >= 0 && !ps.eot_after_do) {
    // Without an EOT the block describes no complete step that could be repeated.
    return ps.fault(ps.do_line, "the DO block has no EOT line");
  }
  return references_fit(ps);
}

void build_table(Parse& ps) {
  // The references are moved out of the parse state, so references_fit has to run before this and
  // nothing may read them from it afterwards.
  FldDescription& p = ps.fld;
  p.stepf.assign(p.nstep, p.grid.nspace, p.grid.veclen, ps.do_step, std::move(ps.coords), std::move(ps.values));
}

void log_header(const FldDescription& p, int32_t do_step) {
  filter_log(kLogFile, "param->nstep    : %d\n", p.nstep);
  filter_log(kLogFile, "param->ndim     : %d\n", p.grid.ndim);
  filter_log(kLogFile, "param->dim1     : %d\n", p.grid.dim1);
  filter_log(kLogFile, "param->dim2     : %d\n", p.grid.dim2);
  filter_log(kLogFile, "param->dim3     : %d\n", p.grid.dim3);
  filter_log(kLogFile, "param->nspace   : %d\n", p.grid.nspace);
  filter_log(kLogFile, "param->veclen   : %d\n", p.grid.veclen);
  filter_log(kLogFile, "param->data     : %s\n", p.data.c_str());
  filter_log(kLogFile, "param->field    : %s\n", p.grid.field.c_str());
  for (int c = 0; c < 3; ++c) {
    filter_log(kLogFile, "param->coordfile   : %s\n", p.coordfile[c].c_str());
    filter_log(kLogFile, "param->coordtype   : %s\n", p.coordtype[c].c_str());
    filter_log(kLogFile, "param->coordskip   : %d\n", p.coordskip[c]);
    filter_log(kLogFile, "param->coordstride : %d\n", p.coordstride[c]);
  }
  filter_log(kLogFile, "param->valuefile   : %s\n", p.valuefile.c_str());
  filter_log(kLogFile, "param->valuetype   : %s\n", p.valuetype.c_str());
  filter_log(kLogFile, "param->valueskip   : %d\n", p.valueskip);
  filter_log(kLogFile, "do_step            : %d\n", do_step);
  for (int a = 0; a < 3; ++a) filter_log(kLogFile, "param->min_ext[%d]  : %f\n", a, double(p.grid.min_ext[a]));
  for (int a = 0; a < 3; ++a) filter_log(kLogFile, "param->max_ext[%d]  : %f\n", a, double(p.grid.max_ext[a]));
}

void log_reference(int step, int n, const char* what, const FldFile& f) {
  filter_log(kLogFile, "param->stepf[%3d].%s[%2d].fname : %s\n", step, what, n, f.fname.c_str());
  filter_log(kLogFile, "param->stepf[%3d].%s[%2d].ftype : %s\n", step, what, n, f.ftype.c_str());
  filter_log(kLogFile, "param->stepf[%3d].%s[%2d].skip  : %d\n", step, what, n, f.skip);
  filter_log(kLogFile, "param->stepf[%3d].%s[%2d].offset: %d\n", step, what, n, f.offset);
  filter_log(kLogFile, "param->stepf[%3d].%s[%2d].stride: %d\n", step, what, n, f.stride);
  filter_log(kLogFile, "param->stepf[%3d].%s[%2d].close : %d\n", step, what, n, f.close);
}

void log_table(const FldDescription& p) {
  // With fewer than four steps the size of the table is the limit, so no missing step is touched.
  const int steps = std::min<int>(kLoggedSteps, static_cast<int>(p.stepf.size()));
  for (int s = 0; s < steps; ++s) {
    for (size_t c = 0; c < p.stepf[s].coord.size(); ++c) log_reference(s, static_cast<int>(c), "coord", p.stepf[s].coord[c]);
    for (size_t v = 0; v < p.stepf[s].value.size(); ++v) log_reference(s, static_cast<int>(v), "value", p.stepf[s].value[v]);
  }
}

}  // namespace

int fld_refuse(const std::string& why) {
  // The reason is passed as an argument and not as the format, so a percent sign in a file name is
  // printed as it stands.
  filter_log(kErrorFile, "%s.\n", why.c_str());
  return 255;
}

std::string fld_path(const FilterParam& param, const std::string& name) {
  return input_path(param.in_dir, name);
}

namespace {

int read_field_file(ConversionState& st, const FilterParam& param, FldDescription& fld) {
  const std::string path = fld_path(param, param.field_file);
  if (param.field_file.empty()) {
    return fld_refuse("a structured grid needs a field_file line naming its AVS field file (geom_file "
                      "alone describes no grid)");
  }
  FldLines file;
  if (!file.open(path)) {
    std::printf("Can't open file : %s\n", path.c_str());
    return fld_refuse(file.error());
  }
  // Needed before the second pass, where read_step_line compares the EOT lines with nstep to find
  // the end.
  fld.nstep = count_steps(file);
  // A read failure also ends count_steps, so it is told apart from the normal end here. The rewind
  // lets the second pass start at the first line again.
  if (file.failed() || !file.rewind()) return fld_refuse(file.error());
  set_defaults(fld);
  Parse ps{fld, path};
  bool nstep_given = false;
  while (file.next()) {
    const Line line{file.number(), file.line()};
    // Comment lines count too; the number becomes the limit for veclen in header_sound.
    ps.last_line = line.number;
    if (is_comment(line.text)) continue;
    if (contains(line.text, "filetype=unformatted")) {
      filter_log(kErrorFile, "%s: line %lld: Not support file_type=unformatted .\n", path.c_str(),
                 static_cast<long long>(line.number));
      return 255;
    }
    bool go_on = true;
    if (contains(line.text, "=")) {
      // Noted apart from fld.nstep, which holds a counted value even when the file has no nstep
      // line.
      nstep_given = nstep_given || contains(key_value(line.text).key, "nstep");
      go_on = read_key_line(ps, line);
      // Leaves the loop with the fault in ps.error, whereas the break below, at the last EOT,
      // leaves it empty.
      if (!go_on) break;
    } else if (!read_step_line(ps, line)) {
      break;
    }
  }
  if (file.failed()) return fld_refuse(file.error());
  // Without an nstep line the step count comes only from EOT lines ahead of the DO, which does not
  // say how often the block repeats.
  if (ps.error.empty() && ps.do_step >= 0 && !nstep_given) {
    ps.fault(ps.do_line, "a DO block repeats its step up to nstep, but the file gives no nstep line");
  }
  // header_sound runs only when the lines themselves gave no fault; either way ps.error holds the
  // text to report.
  if (!ps.error.empty() || !header_sound(ps)) return fld_refuse(ps.error);
  log_header(fld, ps.do_step);
  build_table(ps);
  // Reads the step table, so it has to follow build_table.
  log_table(fld);

  if (fld.grid.ndim != 2 && fld.grid.ndim != 3) {
    filter_log(kErrorFile, "%s: %s; a field grid has ndim 2 or 3.\n", path.c_str(),
               ps.ndim_seen ? ("ndim is " + std::to_string(fld.grid.ndim)).c_str() : "no ndim line");
  }
  // Both counts are veclen, as each value of a node is a kind of its own.
  st.components.m_ncomponents = fld.grid.veclen;
  st.components.m_nkinds = fld.grid.veclen;
  // The grid must be in the state before the next call, which is given only the state and the
  // path.
  st.mesh.grid = fld.grid;
  return set_structured_sizes(st, path);
}

}  // namespace

// The counts are bounded before anything is sized by them; should memory
// still run out, the run ends with its line instead of an abort.
int read_filter_fld(ConversionState& st, const FilterParam& param, FldDescription& fld) {
  try {
    return read_field_file(st, param, fld);
  } catch (const std::bad_alloc&) {
    report_allocation_failure("sf");
    return 255;
  }
}
