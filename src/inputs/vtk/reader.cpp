/*
 * Turns a step number into a file path and that path into a checked VTK data set, keeping the last
 * one for repeated requests. A path comes from file_name, which goes through the cached .pvd list
 * when the input is a collection. read_data_set then tests that the file can be opened, and
 * guarded_read checks its declared counts, reads it through the child process and checks the
 * result. VTK's own messages are taken over by a ProblemCapture around each use of its readers and
 * parser, and a single one is enough to fail a read. Failures are logged where they are found, so
 * callers only pass on 255 or nullptr.
 */
#include "inputs/vtk/reader.h"

#include <vtkDataReader.h>
#include <vtkDataSetReader.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkSmartPointer.h>
#include <vtkXMLDataElement.h>
#include <vtkXMLDataParser.h>
#include <vtkXMLGenericDataObjectReader.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/input_file.h"
#include "inputs/vtk/child_read.h"
#include "inputs/vtk/exceptions.h"
#include "inputs/vtk/file_check.h"
#include "log/message.h"
#include "core/input_path.h"

namespace {

// ---------------------------------------------------------------- VTK's reports

// Takes every error and warning VTK prints while it is installed, so that a
// read can tell whether VTK met a problem (VTK reports many of them from
// objects inside the readers, not through the reader itself).
class ProblemWindow : public vtkOutputWindow {
 public:
  static ProblemWindow* New();
  vtkTypeMacro(ProblemWindow, vtkOutputWindow);
  void DisplayText(const char*) override {}
  void DisplayErrorText(const char* text) override { keep(text); }
  void DisplayWarningText(const char* text) override { keep(text); }
  void DisplayGenericWarningText(const char* text) override { keep(text); }
  void DisplayDebugText(const char*) override {}
  const std::string& first() const { return first_; }
  bool any() const { return seen_; }

 private:
  // Only the first report is kept, as later ones often follow from it. The flag is separate from
  // the text, so a report with null or empty text still counts as a problem.
  void keep(const char* text) {
    if (seen_) return;
    seen_ = true;
    first_ = text ? text : "";
  }
  std::string first_;
  bool seen_ = false;
};
vtkStandardNewMacro(ProblemWindow);

// VTK's problems for the lifetime of the object.
class ProblemCapture {
 public:
  // VTK has one output window for the whole process, so the previous one is held by a counted
  // reference here; otherwise SetInstance could drop its last reference and leave the destructor
  // nothing to restore. Captures must end in reverse order of their start, which scoped objects
  // ensure.
  ProblemCapture() : saved_(vtkOutputWindow::GetInstance()) {
    vtkOutputWindow::SetInstance(window_);
  }
  ~ProblemCapture() { vtkOutputWindow::SetInstance(saved_); }
  ProblemCapture(const ProblemCapture&) = delete;
  ProblemCapture& operator=(const ProblemCapture&) = delete;
  bool any() const { return window_->any(); }
  // VTK's first report as one line: without its source position, the
  // addresses of its objects and the file name it repeats.
  std::string first_line() const {
    std::string text = window_->first();
    for (const char* head : {"ERROR: In ", "Warning: In ", "Generic Warning: In "}) {
      if (text.rfind(head, 0) == 0) {
        const size_t eol = text.find('\n');
        text = eol == std::string::npos ? "" : text.substr(eol + 1);
      }
    }
    // Each round removes one "(0x...)" with the blank before it. An address without a closing
    // bracket ends the loop, since nothing would be erased and the same match would come up
    // forever.
    for (size_t at = text.find("(0x"); at != std::string::npos; at = text.find("(0x", at)) {
      const size_t end = text.find(')', at);
      if (end == std::string::npos) break;
      size_t from = at;
      if (from > 0 && text[from - 1] == ' ') --from;
      text.erase(from, end + 1 - from);
      // When ": " follows the erased address, everything before it is the reporting object's class
      // name and is dropped too. An address in mid-sentence loses only itself.
      if (text.compare(from, 2, ": ") == 0) text.erase(0, from + 2);  // "vtkReader (0x..): text"
      // The erasures shifted the text, so the old position no longer means anything and the search
      // starts over.
      at = 0;
    }
    const size_t repeated = text.find(" for file: ");
    if (repeated != std::string::npos) text.erase(repeated);
    std::replace(text.begin(), text.end(), '\n', ' ');
    // The trailing stop must go because report_unreadable adds its own. The cast to unsigned char
    // is needed since isspace is undefined for negative values.
    while (!text.empty() && (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == '.')) {
      text.pop_back();
    }
    return text.empty() ? "VTK reported a problem" : text;
  }
 private:
  vtkSmartPointer<vtkOutputWindow> saved_;
  vtkNew<ProblemWindow> window_;
};

int report_unreadable(const std::string& path, const std::string& why) {
  filter_log(kErrorFile, "%s: VTK can not read the file: %s.\n", path.c_str(), why.c_str());
  return 255;
}

// VTK opens the files itself: only regular files are handed to it (a FIFO
// would block it, a folder read as empty). "" or the line saying why not.
std::string unopenable(const std::string& path) { return check_input_file(path); }

// "<file>: <clause>." for the clauses of vtk_file_check.h.
int report_problem(const std::string& path, const std::string& clause) {
  filter_log(kErrorFile, "%s: %s.\n", path.c_str(), clause.c_str());
  return 255;
}

int report_unopenable(const std::string& why) {
  filter_log(kErrorFile, "%s.\n", why.c_str());
  return 255;
}

// ---------------------------------------------------------------- file forms

enum class FileForm { Legacy, Xml, Collection };

std::string lower_extension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder: "run.1/data" has no extension, while
  // "run.1/data.VTU" gives "vtu".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Decided by the name alone, so any other extension, or none, counts as legacy; the content is
// compared with this choice later by the opening check.
FileForm file_form(const std::string& path) {
  const std::string ext = lower_extension(path);
  if (ext == "pvd") return FileForm::Collection;
  for (const char* xml : {"vtu", "vts", "vtr", "vti", "vtp"}) {
    if (ext == xml) return FileForm::Xml;
  }
  return FileForm::Legacy;
}

int kind_of_object_type(int type) {
  switch (type) {
    case VTK_STRUCTURED_POINTS:
    case VTK_IMAGE_DATA:
    case VTK_UNIFORM_GRID: return kVtkStructuredPoints;
    case VTK_RECTILINEAR_GRID: return kVtkRectilinearGrid;
    case VTK_STRUCTURED_GRID: return kVtkStructuredGrid;
    case VTK_POLY_DATA: return kVtkPolyData;
    case VTK_UNSTRUCTURED_GRID: return kVtkUnstructuredGrid;
    default: return kVtkUnknownType;
  }
}

// ---------------------------------------------------------------- collections

int read_collection(const std::string& path, std::string& read_path, std::vector<std::string>& files) {
  if (const std::string why = unopenable(path); !why.empty()) return report_unopenable(why);
  if (const std::string why = vtk_opening_problem(path, true); !why.empty()) return report_problem(path, why);
  ProblemCapture problems;
  vtkNew<vtkXMLDataParser> parser;
  parser->SetFileName(path.c_str());
  const int parsed = parser->Parse();
  vtkXMLDataElement* root = parser->GetRootElement();
  if (!parsed || problems.any() || !root) {
    return report_unreadable(path, problems.any() ? problems.first_line() : "not an XML file");
  }
  const char* type = root->GetAttribute("type");
  vtkXMLDataElement* list = root->FindNestedElementWithName("Collection");
  if (std::string(root->GetName()) != "VTKFile" || !type || std::string(type) != "Collection" ||
      !list) {
    return report_unreadable(path, "not a VTK collection (VTKFile of type Collection)");
  }
  // The folder keeps its slash so that names can be appended directly: "runs/a.pvd" gives "runs/",
  // and its entry "s0.vtu" becomes "runs/s0.vtu". Without a slash the folder is empty and entries
  // stay as written.
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  // The outputs are filled before the entries are checked, so a bad entry leaves a partial list
  // behind; the caller has to discard both on failure.
  read_path = path;
  files.clear();
  for (int i = 0; i < list->GetNumberOfNestedElements(); ++i) {
    vtkXMLDataElement* entry = list->GetNestedElement(i);
    // Other elements are skipped without taking a number, so a step's index counts DataSet entries
    // only, in file order; their other attributes play no part.
    if (std::string(entry->GetName()) != "DataSet") continue;
    const char* file = entry->GetAttribute("file");
    if (!file || !*file) return report_unreadable(path, "a DataSet entry names no file");
    files.push_back(file[0] == '/' ? std::string(file) : folder + file);
  }
  return 0;
}

// ---------------------------------------------------------------- data sets

// The reads, run in a child process (child_read.h).
VtkRead read_legacy(const std::string& path) {
  ProblemCapture problems;
  vtkNew<vtkDataSetReader> reader;
  reader->SetFileName(path.c_str());
  // By default the legacy reader loads only one array of a kind; these switches make it load every
  // vector, scalar and field array.
  reader->ReadAllVectorsOn();
  reader->ReadAllScalarsOn();
  reader->ReadAllFieldsOn();
  reader->Update();
  // The smart pointer takes its own reference, which keeps the data set alive after the reader is
  // destroyed on return.
  vtkSmartPointer<vtkDataSet> data = reader->GetOutput();
  if (problems.any() || reader->GetErrorCode() != 0 || !data) {
    return {VtkRead::Outcome::Refused, nullptr, problems.any() ? problems.first_line() : "no data set in the file"};
  }
  return {VtkRead::Outcome::Read, data, ""};
}

VtkRead read_xml(const std::string& path) {
  ProblemCapture problems;
  vtkNew<vtkXMLGenericDataObjectReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  // The cast gives null for an object that is not a data set, such as a table, and the read is
  // then refused even if VTK reported nothing.
  vtkSmartPointer<vtkDataSet> data = vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
  if (problems.any() || reader->GetErrorCode() != 0 || !data) {
    return {VtkRead::Outcome::Refused, nullptr, problems.any() ? problems.first_line() : "no data set in the file"};
  }
  return {VtkRead::Outcome::Read, data, ""};
}

// The data set of `path`: its declared counts checked before VTK reads it,
// the read in a child process, what it handed back checked before anything
// walks it. nullptr after the line naming the file.
vtkSmartPointer<vtkDataSet> guarded_read(const std::string& path) {
  const bool xml = file_form(path) == FileForm::Xml;
  if (const std::string why = vtk_file_problem(path, xml); !why.empty()) {
    report_problem(path, why);
    return nullptr;
  }
  const VtkRead read = vtk_read_in_child([&] { return xml ? read_xml(path) : read_legacy(path); });
  switch (read.outcome) {
    case VtkRead::Outcome::Refused: report_unreadable(path, read.why); return nullptr;
    case VtkRead::Outcome::Failed: report_problem(path, "VTK could not read it: " + read.why); return nullptr;
    case VtkRead::Outcome::Read: break;
  }
  if (const std::string why = vtk_data_set_problem(read.data); !why.empty()) {
    report_problem(path, why);
    return nullptr;
  }
  return read.data;
}

}  // namespace

int VtkInput::collection_member(const std::string& path, int index, std::string& member) const {
  // A path equal to the cached one skips parsing. After a failure the cache is emptied, otherwise
  // the next call would find the path already set and serve a partial list.
  if (collection_.path != path && read_collection(path, collection_.path, collection_.files) != 0) {
    collection_ = {};
    return 255;
  }
  // The sign is tested first, as a negative index would turn into a huge size_t. With three files,
  // 0 to 2 are valid and 3 is refused.
  if (index < 0 || static_cast<size_t>(index) >= collection_.files.size()) {
    filter_log(kErrorFile, "%s: the collection holds no data set %d (it holds %zu).\n",
               path.c_str(), index, collection_.files.size());
    return 255;
  }
  member = collection_.files[static_cast<size_t>(index)];
  return 0;
}

int VtkInput::file_name(const FilterParam& param, int step, std::string& path) const {
  if (!param.field_file.empty()) {
    path = input_path(param.in_dir, param.field_file);
    if (file_form(path) == FileForm::Collection) {
      // The copy keeps the collection's name apart from `path`, which collection_member overwrites
      // with the member's file.
      const std::string collection = path;
      return collection_member(collection, step, path);
    }
    return 0;
  }
  if (!param.in_prefix.empty()) {
    // Sixteen bytes hold any 32-bit int, at most 11 characters and the terminator. Six digits is a
    // minimum: 12 gives "000012", 1234567 keeps all seven.
    char number[16];
    std::snprintf(number, sizeof number, "%06d", step);
    path = input_path(param.in_dir, param.in_prefix + number + "." + param.in_suffix);
    return 0;
  }
  filter_log(kErrorFile, "no input filename.\n");
  return 255;
}

int VtkInput::step_files(const FilterParam& param, int step, std::vector<StepFile>& files) const {
  std::string path;
  if (file_name(param, step, path) != 0) return 255;
  files.push_back({path, {}});
  return 0;
}

std::string VtkInput::geometry_source(const FilterParam& param) const {
  std::string path;
  return file_name(param, param.start_step, path) == 0 ? path : std::string();
}

int vtk_file_kind(const std::string& path) {
  // This check and the next answer with the unknown kind and log nothing; a caller wanting the
  // reason gets it from read_data_set.
  if (!unopenable(path).empty()) return kVtkUnknownType;
  // VTK's tests would parse a file of another kind whole.
  if (!vtk_opening_problem(path, file_form(path) == FileForm::Xml).empty()) return kVtkUnknownType;
  ProblemCapture problems;  // a file of no kind is answered, not reported
  if (file_form(path) == FileForm::Xml) {
    vtkNew<vtkXMLGenericDataObjectReader> reader;
    bool parallel = false;
    return kind_of_object_type(reader->ReadOutputType(path.c_str(), parallel));
  }
  vtkNew<vtkDataReader> reader;
  reader->SetFileName(path.c_str());
  if (reader->IsFileStructuredPoints()) return kVtkStructuredPoints;
  if (reader->IsFileStructuredGrid()) return kVtkStructuredGrid;
  if (reader->IsFileRectilinearGrid()) return kVtkRectilinearGrid;
  if (reader->IsFilePolyData()) return kVtkPolyData;
  if (reader->IsFileUnstructuredGrid()) return kVtkUnstructuredGrid;
  return kVtkUnknownType;
}

vtkDataSet* VtkInput::read_step_data_set(const FilterParam& param, int step, std::string& path) {
  return file_name(param, step, path) == 0 ? read_data_set(path) : nullptr;
}

// The derived reader does the work in read_data_set_geometry; the wrapper turns an exception from
// VTK into the same 255 as any other failure.
int VtkReader::read_geometry(ConversionState& st, const FilterParam& param) {
  return vtk_caught(255, [&] { return read_data_set_geometry(st, param); });
}

int VtkReader::read_step(ConversionState& st, const FilterParam& param, int step) {
  return vtk_caught(255, [&] { return read_data_set_step(st, param, step); });
}

// The returned pointer is borrowed: held_ owns the data set, and reading a different path releases
// it.
vtkDataSet* VtkInput::read_data_set(const std::string& path) {
  if (held_.data && held_.path == path) return held_.data;
  // Dropping the old data set first avoids holding two at once, and makes a failed read leave
  // nothing held, with serial 0.
  held_ = {};
  if (const std::string why = unopenable(path); !why.empty()) {
    report_unopenable(why);
    return nullptr;
  }
  vtkSmartPointer<vtkDataSet> data = guarded_read(path);
  // Serials start at 1, so 0 can stand for no read. Reading A, B and A again gives 1, 2 and 3,
  // because only the last path is held.
  if (data) held_ = {path, data, ++reads_done_};
  return data;
}

bool vtk_counts_fit(vtkDataSet* data, const std::string& path) {
  constexpr vtkIdType kMaxCount = std::numeric_limits<int32_t>::max();
  const vtkIdType points = data->GetNumberOfPoints(), cells = data->GetNumberOfCells();
  if (points <= kMaxCount && cells <= kMaxCount) return true;
  // When both counts are too large, the message names the points. The limit itself, 2147483647, is
  // still accepted.
  const bool many_points = points > kMaxCount;
  filter_log(kErrorFile, "%s: %lld %s are more than a conversion can number.\n", path.c_str(),
             static_cast<long long>(many_points ? points : cells), many_points ? "points" : "cells");
  return false;
}

int vtk_data_set_type(vtkDataSet* data) {
  return data ? kind_of_object_type(data->GetDataObjectType()) : kVtkUnknownType;
}

