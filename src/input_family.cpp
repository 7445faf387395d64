#include "input_family.h"

#include "fld/fld_input.h"
#include "stl/stl_input.h"
#include "ucd/ucdbin_input.h"

namespace {

struct FamilyRow {
  bool (*accepts)(const FilterParam& param);
  const InputFamily* (*family)();
  const char* form;  // named in the message of an unsupported input
  // For rows whose family depends on the parameters: used instead of family().
  const InputFamily* (*family_of)(const FilterParam& param) = nullptr;
};

bool is_ucd_binary(const FilterParam& p) {
  return p.input_format == kInputUcdOrField && !p.struct_grid && p.ucd_inp.empty();
}
bool is_ucd_ascii(const FilterParam& p) {
  return p.input_format == kInputUcdOrField && !p.struct_grid && !p.ucd_inp.empty();
}
bool is_field(const FilterParam& p) { return p.input_format == kInputUcdOrField && p.struct_grid; }
bool is_stl(const FilterParam& p) {
  return p.input_format == kInputStlAscii || p.input_format == kInputStlBinary;
}
bool is_other(const FilterParam&) { return true; }

const InputFamily* none() { return nullptr; }

constexpr FamilyRow kFamilies[] = {
    {is_ucd_binary, ucd_binary_family, "AVS UCD binary"},
    {is_ucd_ascii, none, "AVS UCD text control file (ucd_inp)"},
    {is_field, field_family, "AVS field"},
    {is_stl, none, "STL", stl_family},
    {is_other, none, "this input format"},
};

}  // namespace

const InputFamily* select_input_family(const FilterParam& param, const char** why) {
  for (const auto& row : kFamilies) {
    if (!row.accepts(param)) continue;
    if (why) *why = row.form;
    return row.family_of ? row.family_of(param) : row.family();
  }
  return nullptr;
}
