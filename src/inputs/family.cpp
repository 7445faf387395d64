/*
 * Chooses how an input is read from the parameters alone. input_form walks a constant table whose
 * rows pair a test with a form, and returns the form of the first row that accepts. The form
 * carries the name and the function that opens the reader.
 */
#include "inputs/family.h"

#include "inputs/fld/input.h"
#include "inputs/plot3d/input.h"
#include "inputs/stl/input.h"
#include "inputs/ucd/files.h"
#include "inputs/ucd/inp.h"
#include "inputs/vtk_module.h"

namespace {

// The first row whose test takes the parameters names the form.
struct FormRow {
  bool (*accepts)(const FilterParam& param);
  InputForm form;
};

// This test and the next two divide kInputUcdOrField among them: struct_grid selects the field
// form, otherwise an empty or filled ucd_inp decides.
bool is_ucd_files(const FilterParam& p) {
  return p.input_format == kInputUcdOrField && !p.struct_grid && p.ucd_inp.empty();
}
bool is_ucd_ascii(const FilterParam& p) {
  return p.input_format == kInputUcdOrField && !p.struct_grid && !p.ucd_inp.empty();
}
bool is_field(const FilterParam& p) { return p.input_format == kInputUcdOrField && p.struct_grid; }
bool is_stl_ascii(const FilterParam& p) { return p.input_format == kInputStlAscii; }
bool is_stl_binary(const FilterParam& p) { return p.input_format == kInputStlBinary; }
bool is_vtk(const FilterParam& p) { return p.input_format == kInputVtk; }
bool is_plot3d(const FilterParam& p) { return p.input_format == kInputPlot3d; }
bool is_other(const FilterParam&) { return true; }

// Gives a maker without parameters the signature that `open` expects.
template <std::unique_ptr<InputReader> (*Make)()>
std::unique_ptr<InputReader> made(const FilterParam&) {
  return Make();
}

// The catch-all row must stay last, since rows after it would never be reached. It sets no `open`.
const FormRow kForms[] = {
    {is_ucd_files, {.name = "AVS UCD", .open = made<make_ucd_files_reader>}},
    {is_ucd_ascii, {.name = "AVS UCD text control file (ucd_inp)", .open = made<make_ucd_text_reader>}},
    {is_field, {.name = "AVS field", .open = made<make_field_reader>}},
    {is_stl_ascii, {.name = "STL ASCII", .open = made<make_stl_ascii_reader>}},
    {is_stl_binary, {.name = "STL binary", .open = made<make_stl_binary_reader>}},
    {is_vtk, {.name = "VTK", .open = vtk_input_open_read, .nodes = kVtkNodeCount}},
    {is_plot3d, {.name = "PLOT3D", .open = open_plot3d}},
    {is_other, {.name = "this input format"}},
};

}  // namespace

// The reference points into the constant table and stays valid for the whole run.
const InputForm& input_form(const FilterParam& param) {
  for (const FormRow& row : kForms) {
    if (row.accepts(param)) return row.form;
  }
  return kForms[std::size(kForms) - 1].form;
}
