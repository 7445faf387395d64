#include "inputs/stl/surface.h"

#include "binio/binary_reader.h"
#include "log/message.h"
#include "inputs/stl/ascii.h"
#include "inputs/stl/binary.h"
#include "inputs/stl/file.h"

int stl_ascii_read_geom(ConversionState& st, FilterParam& param) {
  const std::string path = stl_file_name(param);
  BinaryReader in;
  if (!in.open(path)) {
    filter_log(kErrorFile, "%s\n", in.error().c_str());
    filter_log(kErrorFile, "ERROR: Can't open the STL ASCII input file: %s\n", path.c_str());
    return stl_ascii_read_error(0);
  }
  const StlSniff sniff = stl_sniff(in);
  if (sniff.form == StlForm::Binary) {
    filter_log(kLogFile, "STL file %s, named by stl_ascii_file, holds a binary surface: it is read as binary STL.\n",
               path.c_str());
    return stl_read_binary_surface(st, in);
  }
  if (sniff.form == StlForm::Neither) {
    if (in.size() == 0) {
      filter_log(kErrorFile, "STL file %s is empty.\n", path.c_str());
    } else {
      filter_log(kErrorFile, "STL file %s is neither ASCII STL (byte %lld is no text) nor binary STL (%s).\n",
                 path.c_str(), static_cast<long long>(sniff.first_non_text), sniff.binary_fault.c_str());
    }
    return stl_ascii_read_error(0);
  }
  return stl_read_ascii_surface(st, in);
}

int stl_bin_read_geom(ConversionState& st, FilterParam& param) {
  const std::string path = stl_file_name(param);
  BinaryReader in;
  if (!in.open(path)) {
    filter_log(kErrorFile, "%s\n", in.error().c_str());
    filter_log(kErrorFile, "Can't STL Binary input: %s\n", path.c_str());
    return 255;
  }
  if (stl_sniff(in).form == StlForm::Ascii) {
    filter_log(kLogFile, "STL file %s, named by stl_bin_file, holds ASCII text: it is read as ASCII STL.\n",
               path.c_str());
    return stl_read_ascii_surface(st, in);
  }
  return stl_read_binary_surface(st, in);
}
