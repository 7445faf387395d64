#pragma once
// Reads of VTK files in a child process. VTK's readers trust the counts and
// lists of the files they read: some broken files make them write through
// wild pointers or abort. A read in a child process can not harm the
// program: the child reads the file and describes the data set; the program
// copies its arrays straight out of the child's memory (one copy, side by
// side over the thread team) and builds the same data set, or, when the
// child failed or died, says why. Where no child can be started, or one
// process may not read another's memory, the read runs in this process.
#include <functional>
#include <string>

#include <vtkDataSet.h>
#include <vtkSmartPointer.h>

struct VtkRead {
  enum class Outcome { Read, Refused, Failed };
  Outcome outcome = Outcome::Failed;
  vtkSmartPointer<vtkDataSet> data;  // when Read
  // Refused: the problem VTK reported; Failed: what stopped the read (an
  // exception, the signal that ended the child).
  std::string why;
};

// The outcome of `read`, run in a child process. `read` uses VTK only
// (no thread team: the child has none of the program's threads).
VtkRead vtk_read_in_child(const std::function<VtkRead()>& read);
