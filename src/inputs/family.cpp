#include "inputs/family.h"

#include "inputs/fld/input.h"
#include "inputs/stl/input.h"
#include "inputs/ucd/files.h"
#include "inputs/ucd/inp.h"
#include "inputs/vtk_module.h"

namespace {

struct FamilyRow {
  bool (*accepts)(const FilterParam& param);
  std::unique_ptr<InputReader> (*reader)();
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

std::unique_ptr<InputReader> none() { return nullptr; }

constexpr FamilyRow kFamilies[] = {
    {is_ucd_files, make_ucd_files_reader, "AVS UCD"},
    {is_ucd_ascii, make_ucd_text_reader, "AVS UCD text control file (ucd_inp)"},
    {is_field, make_field_reader, "AVS field"},
    {is_stl_ascii, make_stl_ascii_reader, "STL ASCII"},
    {is_stl_binary, make_stl_binary_reader, "STL binary"},
    {is_vtk_unstructured, make_vtk_input_unstructured_reader, "VTK polygonal data or unstructured grid"},
    {is_vtk_structured, make_vtk_input_structured_reader, "VTK structured points, rectilinear or structured grid"},
    {is_other, none, "this input format"},
};

}  // namespace

std::unique_ptr<InputReader> select_input_reader(const FilterParam& param, const char** why) {
  for (const auto& row : kFamilies) {
    if (!row.accepts(param)) continue;
    if (why) *why = row.form;
    return row.reader();
  }
  return nullptr;
}
