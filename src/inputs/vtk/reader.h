#pragma once
// Checked reads of VTK files: legacy files, the XML formats (.vtu .vts .vtr
// .vti .vtp) and .pvd collections of them. VTK reports reading problems and
// carries on with partial data; every problem it reports during a read makes
// the read fail here, with one line naming the file in the error file. The
// file's declared counts are checked before VTK reads it, the read runs in a
// child process (child_read.h), and what VTK hands back is checked
// before anything walks it (file_check.h).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <vtkDataSet.h>
#include <vtkSmartPointer.h>

#include "inputs/reader.h"
#include "inputs/vtk/values.h"
#include "config/filter_param.h"

// datasettype: the kinds of data set VTK input converts.
enum VtkDataSetType : int32_t {
  kVtkUnknownType = -1,
  kVtkStructuredPoints = 0,  // image data of the XML form too
  kVtkRectilinearGrid = 1,
  kVtkStructuredGrid = 2,
  kVtkPolyData = 3,
  kVtkUnstructuredGrid = 4,
};

// What the VTK input of one run holds between its reads: one data set, the
// last one read (reading the same path again returns it without touching
// the file), the .pvd collection whose members the steps are, and the point
// means of the data set's cell arrays, which every pass of one element type
// takes its values from.
class VtkInput {
 public:
  // The file of `step`: in_dir/vtk_file for every step (for a .pvd
  // collection the step's data set file, the s-th counted from 0), else
  // in_dir/<vtk_in_prefix><step as %06d>.<vtk_in_suffix>. 0, or 255 after
  // "no input filename.\n" (or the collection's problem) in the error file.
  int file_name(const FilterParam& param, int step, std::string& path) const;

  // The file of `step` added to `files`, as file_name gives it.
  int step_files(const FilterParam& param, int step, std::vector<StepFile>& files) const;

  // The file of start_step, for messages about the geometry.
  std::string geometry_source(const FilterParam& param) const;

  // The data set of `path`, read with every attribute array, or the data set
  // already held when the path is the last one read. nullptr after a line in
  // the error file naming the file and what VTK reported.
  vtkDataSet* read_data_set(const std::string& path);

  // The data set of the file of `step` (read_data_set of file_name), its
  // path in `path`; nullptr after the message.
  vtkDataSet* read_step_data_set(const FilterParam& param, int step, std::string& path);

  // Tells the reads apart: a number of its own for every data set read from
  // its file (a data set returned again keeps its number).
  uint64_t serial() const { return held_.serial; }

  VtkPointMeans& point_means() { return point_means_; }

 private:
  // The data set files of a .pvd collection in their order, relative names
  // taken from the collection's folder.
  struct Collection {
    std::string path;
    std::vector<std::string> files;
  };
  struct HeldDataSet {
    std::string path;
    vtkSmartPointer<vtkDataSet> data;
    uint64_t serial = 0;
  };

  int collection_member(const std::string& path, int index, std::string& member) const;

  // Read once and asked for by the file names of every step.
  mutable Collection collection_;
  HeldDataSet held_;
  uint64_t reads_done_ = 0;
  VtkPointMeans point_means_;
};

// What both VTK readers share: the input of the run, which names every
// step's file, and the reads, where an exception of VTK's ends as a failed
// read (inputs/vtk/exceptions.h).
class VtkReader : public InputReader {
 public:
  VtkReader(const InputFamily& family, VtkInput input) : InputReader(family), input_(std::move(input)) {}

  int read_geometry(ConversionState& st, const FilterParam& param) final;
  int read_step(ConversionState& st, const FilterParam& param, int step) final;
  std::string geometry_source(const FilterParam& param) const final { return input_.geometry_source(param); }
  int step_files(const FilterParam& param, int step, std::vector<StepFile>& files) const final {
    return input_.step_files(param, step, files);
  }

 protected:
  virtual int read_data_set_geometry(ConversionState& st, const FilterParam& param) = 0;
  virtual int read_data_set_step(ConversionState& st, const FilterParam& param, int step) = 0;

  VtkInput input_;
};

// The kind of the data set in `path` without reading its data: the legacy
// header or the XML file's type; kVtkUnknownType when it is none of the five
// (a missing or unreadable file included).
int vtk_file_kind(const std::string& path);

// True when the points and cells of `data` are within what a conversion
// numbers (32-bit counts), else false after a line naming `path`.
bool vtk_counts_fit(vtkDataSet* data, const std::string& path);

// The kind of a data set read.
int vtk_data_set_type(vtkDataSet* data);

