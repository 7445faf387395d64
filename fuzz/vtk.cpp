// VTK seeds: the test fixtures' data sets of every kind, with values,
// written by VTK's own writers in the legacy forms and as XML (appended
// and compressed as VTK writes it by default, and as ASCII).
#include <vtkNew.h>
#include <vtkXMLDataSetWriter.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "forms.h"
#include "inputs/vtk/fixture.h"

namespace qfuzz {

namespace {

// Holds a function instead of a finished data set, so that every seed file is written from a fresh
// object and no file sees changes made for another.
struct DataSet {
  const char* name;
  std::function<vtkSmartPointer<vtkDataSet>()> make;
};

// Changes the data set it is given and returns the same object, so it should get one that nobody
// else uses.
vtkSmartPointer<vtkDataSet> with_values(vtkSmartPointer<vtkDataSet> data, bool every_attribute = false) {
  vtkfix::add_values(data, 1.0f);
  if (every_attribute) vtkfix::add_every_attribute(data);
  return data;
}

// The list is built once, on the first call; it keeps only the makers, and no VTK object exists
// until one of them is called.
const std::vector<DataSet>& data_sets() {
  static const std::vector<DataSet> sets = {
      {"tetra-pair", [] { return with_values(vtkfix::tetra_pair()); }},
      {"hexa-wedge", [] { return with_values(vtkfix::hexa_wedge(), true); }},
      {"structured-points", [] { return with_values(vtkfix::structured_points(3, 2, 2)); }},
      {"rectilinear", [] { return with_values(vtkfix::rectilinear_grid(3, 2, 2)); }},
      {"structured-grid", [] { return with_values(vtkfix::structured_grid(3, 2, 2)); }},
      {"triangles", [] { return with_values(vtkfix::triangle_pair()); }},
  };
  return sets;
}

// "ascii 4.2" as a file name.
std::string name_of(vtkfix::Form form) {
  std::string name = vtkfix::form_name(form);
  // Seed names are file names, so the spaces are replaced: tetra-pair in the form "ascii 4.2"
  // becomes tetra-pair-ascii-4.2.
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// Writes every data set in every form given: two forms and six sets make twelve files, told apart
// by set and form in their names.
void legacy(const Seeds& seeds, std::initializer_list<vtkfix::Form> forms) {
  for (const vtkfix::Form form : forms) {
    for (const DataSet& set : data_sets()) {
      seeds.written(std::string(set.name) + "-" + name_of(form),
                    [&](const std::string& path) { return vtkfix::write(set.make(), path, form); });
    }
  }
}

// Success is a return of 1 from Write, turned into the bool that Seeds::written expects.
bool write_ascii_xml(vtkDataSet* data, const std::string& path) {
  vtkNew<vtkXMLDataSetWriter> writer;
  writer->SetInputData(data);
  writer->SetFileName(path.c_str());
  // Has to be set before Write, since the default is appended data, which the other XML seeds
  // already cover.
  writer->SetDataModeToAscii();
  return writer->Write() == 1;
}

}  // namespace

void vtk_ascii_seeds(const Seeds& seeds) {
  legacy(seeds, {vtkfix::Form::Ascii51, vtkfix::Form::Ascii42});
  seeds.sample("vtk/uGridEx.vtk");
  seeds.sample("vtk/matrix.vtk");
}

void vtk_binary_seeds(const Seeds& seeds) { legacy(seeds, {vtkfix::Form::Binary51, vtkfix::Form::Binary42}); }

void vtk_xml_seeds(const Seeds& seeds) {
  for (const DataSet& set : data_sets()) {
    seeds.written(std::string(set.name) + "-appended",
                  [&](const std::string& path) { return vtkfix::write(set.make(), path, vtkfix::Form::Xml); });
    // The smart pointer from make lives until the whole call has ended, so the plain pointer
    // passed on stays valid while the file is written.
    seeds.written(std::string(set.name) + "-ascii", [&](const std::string& path) { return write_ascii_xml(set.make(), path); });
  }
}

}  // namespace qfuzz
