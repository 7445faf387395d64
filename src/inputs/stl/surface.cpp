#include "inputs/stl/surface.h"

#include "binio/binary_reader.h"
#include "log/message.h"
#include "inputs/stl/ascii.h"
#include "inputs/stl/binary.h"
#include "inputs/stl/file.h"

namespace {

// What the key that named the file decides: the form read when the bytes
// hold neither, and the lines of its failures and of a file of the other form.
struct NamedForm {
  StlForm form;
  StlForm when_neither;    // Binary: its reader names the fault; Neither: refused here
  const char* not_opened;  // "%s": the path
  const char* other_form;  // "%s": the path
  bool closing_line;       // a refusal here ends with the ASCII reader's closing line
};

constexpr NamedForm kAsciiKey = {
    .form = StlForm::Ascii,
    .when_neither = StlForm::Neither,
    .not_opened = "ERROR: Can't open the STL ASCII input file: %s\n",
    .other_form = "STL file %s, named by stl_ascii_file, holds a binary surface: it is read as binary STL.\n",
    .closing_line = true,
};

constexpr NamedForm kBinaryKey = {
    .form = StlForm::Binary,
    .when_neither = StlForm::Binary,
    .not_opened = "Can't STL Binary input: %s\n",
    .other_form = "STL file %s, named by stl_bin_file, holds ASCII text: it is read as ASCII STL.\n",
    .closing_line = false,
};

int refuse(const NamedForm& key) { return key.closing_line ? stl_ascii_read_error(0) : 255; }

int read_surface(ConversionState& st, const FilterParam& param, const NamedForm& key, int32_t& facets) {
  const std::string path = stl_file_name(param);
  BinaryReader in;
  if (!in.open(path)) {
    filter_log(kErrorFile, "%s\n", in.error().c_str());
    filter_log(kErrorFile, key.not_opened, path.c_str());
    return refuse(key);
  }
  const StlSniff sniff = stl_sniff(in);
  const StlForm form = sniff.form == StlForm::Neither ? key.when_neither : sniff.form;
  if (form == StlForm::Neither) {
    if (in.size() == 0) {
      filter_log(kErrorFile, "STL file %s is empty.\n", path.c_str());
    } else {
      filter_log(kErrorFile, "STL file %s is neither ASCII STL (byte %lld is no text) nor binary STL (%s).\n",
                 path.c_str(), static_cast<long long>(sniff.first_non_text), sniff.binary_fault.c_str());
    }
    return refuse(key);
  }
  if (form != key.form) filter_log(kLogFile, key.other_form, path.c_str());
  return form == StlForm::Ascii ? stl_read_ascii_surface(st, in, facets) : stl_read_binary_surface(st, in, facets);
}

}  // namespace

int stl_ascii_read_geom(ConversionState& st, const FilterParam& param, int32_t& facets) {
  return read_surface(st, param, kAsciiKey, facets);
}

int stl_bin_read_geom(ConversionState& st, const FilterParam& param, int32_t& facets) {
  return read_surface(st, param, kBinaryKey, facets);
}
