/*
 * Matches the parameters against a table of input forms, top to bottom, and returns the family of
 * the first row whose test passes. The tests look at input_format, then at struct_grid and, for
 * the format shared by UCD and field input, at whether ucd_inp is empty. Callers have to test the
 * returned pointer, since an unsupported format gives nullptr.
 */
#include "input_family.h"

#include "fld/fld_input.h"
#include "stl/stl_input.h"
#include "ucd/ucd_files.h"
#include "ucd/ucd_inp.h"
#include "vtk_module.h"

namespace {

struct FamilyRow {
  bool (*accepts)(const FilterParam& param);
  const InputFamily* (*family)();
  const char* form;  // named in the message of an unsupported input
};

bool is_ucd_files(const FilterParam& p) {
  return p.input_format == kInputUcdOrField && !p.struct_grid && p.ucd_inp.empty();
}
bool is_ucd_ascii(const FilterParam& p) {
  return p.input_format == kInputUcdOrField && !p.struct_grid && !p.ucd_inp.empty();
}
bool is_field(const FilterParam& p) { return p.input_format == kInputUcdOrField && p.struct_grid; }
bool is_stl_ascii(const FilterParam& p) { return p.input_format == kInputStlAscii; }
bool is_stl_binary(const FilterParam& p) { return p.input_format == kInputStlBinary; }
bool is_vtk_unstructured(const FilterParam& p) { return p.input_format == kInputVtk && !p.struct_grid; }
bool is_vtk_structured(const FilterParam& p) { return p.input_format == kInputVtk && p.struct_grid; }
bool is_other(const FilterParam&) { return true; }

const InputFamily* none() { return nullptr; }

// The is_other row accepts whatever reaches it, so it has to stay last: a row placed below it
// would never be tried.
constexpr FamilyRow kFamilies[] = {
    {is_ucd_files, ucd_files_family, "AVS UCD"},
    {is_ucd_ascii, ucd_text_family, "AVS UCD text control file (ucd_inp)"},
    {is_field, field_family, "AVS field"},
    {is_stl_ascii, stl_ascii_family, "STL ASCII"},
    {is_stl_binary, stl_binary_family, "STL binary"},
    {is_vtk_unstructured, vtk_input_unstructured_family, "VTK polygonal data or unstructured grid"},
    {is_vtk_structured, vtk_input_structured_family, "VTK structured points, rectilinear or structured grid"},
    {is_other, none, "this input format"},
};

}  // namespace

const InputFamily* select_input_family(const FilterParam& param, const char** why) {
  for (const auto& row : kFamilies) {
    if (!row.accepts(param)) continue;
    // The form is stored on success as well, so the returned pointer tells the two cases apart,
    // not why.
    if (why) *why = row.form;
    return row.family();
  }
  return nullptr;
}
