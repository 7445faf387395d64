#pragma once
// Checks around VTK's readers, which trust what a file declares: before a
// read, the file's opening and the counts it declares; after it, what VTK
// handed back, before anything walks it.
//
// Each returns "" when nothing is wrong, else the clause for the line
// "<file>: <clause>.\n".
#include <string>

#include <vtkDataSet.h>

// The first bytes of `path` only: an XML file (`xml`) begins with "<?xml" or
// "<VTKFile" after blanks, a legacy file with "# vtk DataFile Version".
std::string vtk_opening_problem(const std::string& path, bool xml);

// The opening, then every count the file declares that its bytes can not
// hold (legacy POINTS, CELLS, POLYGONS, ..., CELL_TYPES, the attribute
// blocks of POINT_DATA and CELL_DATA; the NumberOf... and Extent of every
// XML piece), that is negative, or that is more than a conversion can
// number, and cell lists of the legacy layout whose cells run past the list.
// What the check does not know (a keyword, a data type) ends it: VTK reads
// the rest.
std::string vtk_file_problem(const std::string& path, bool xml);

// The data set VTK read: cell arrays whose offsets and connectivity hold
// together, one cell type per cell, points for cells, coordinates and points
// of structured kinds as many as their dimensions ask.
std::string vtk_data_set_problem(vtkDataSet* data);
