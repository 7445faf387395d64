/*
 * Builds the XML descriptor of one sub-volume and step as a single string and writes it in one go.
 * write_kvsml_xmls collects the cell word, vector length and base names, kvsml_descriptor_text
 * lays them out, and open_output and close_output report failures. The descriptor only names the
 * data files; it neither opens them nor checks that they exist.
 */
#include "output/kvsml.h"

#include <array>

#include "binio/binary_writer.h"
#include "output/data_files.h"
#include "output/files.h"

namespace {

// By element type 0..14. A quadrilateral is "quadratic" (and its quadratic
// form "quadratic2"): readers of the descriptors know them by these words.
constexpr std::array<const char*, kUcdTypeCount> kCellTypeWords = {
    "unknown",               // 0 point
    "unknown",               // 1 line
    "triangle",              // 2
    "quadratic",             // 3 quadrilateral
    "tetrahedra",            // 4
    "pyramid",               // 5
    "prism",                 // 6
    "hexahedra",             // 7
    "unknown",               // 8 quadratic line
    "triangle2",             // 9
    "quadratic2",            // 10 quadratic quadrilateral
    "quadratic tetrahedra",  // 11
    "unknown",               // 12 quadratic pyramid
    "unknown",               // 13 quadratic prism
    "quadratic hexahedra",   // 14
};

// The array names come from out_prefix, which may hold any character: in an
// attribute value the five XML characters are written as their entities.
std::string attribute_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an entity just added is not escaped again: a&b
  // becomes a&amp;b. The result can outgrow the reserved size, which is only a starting capacity.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace

const char* kvsml_cell_type_word(int element_type) {
  // Guards the table index, so -1 gives "unknown". If kUcdTypeCount grows without a new word in
  // the table, the added entries are null pointers, not "unknown".
  if (element_type < 0 || element_type >= kUcdTypeCount) return "unknown";
  return kCellTypeWords[static_cast<size_t>(element_type)];
}

std::string kvsml_file_name(const OutputNames& names, int step, int volume, int nvolumes) {
  // Uses the prefix as it is; only the names inside the descriptor are escaped.
  return names.dir + "/" + value_base_name(names.prefix, step, volume, nvolumes) + ".kvsml";
}

std::string kvsml_descriptor_text(const char* cell_type_word, int32_t veclen,
                                  const std::string& value_base, const std::string& geom_base,
                                  int64_t nnodes, int64_t ncells) {
  // The two strings must live until the last output_format below, since value and geom point into
  // them. They are passed as arguments, not as part of a format, so a percent sign in a prefix is
  // copied unchanged.
  const std::string value_attribute = attribute_text(value_base), geom_attribute = attribute_text(geom_base);
  const char* value = value_attribute.c_str();
  const char* geom = geom_attribute.c_str();
  std::string text;
  text += "<?xml version=\"1.0\" ?>\n";
  text += "<KVSML>\n";
  text += "    <Object type=\"UnstructuredVolumeObject\">\n";
  text += output_format("        <UnstructuredVolumeObject cell_type=\"%s\">\n", cell_type_word);
  // int64_t is not long long on every platform, so the cast keeps the argument matched to %lld.
  text += output_format("            <Node nnodes=\"%lld\">\n", static_cast<long long>(nnodes));
  text += output_format("                <Value veclen=\"%d\">\n", veclen);
  text += output_format(
      "                    <DataArray type=\"float\" file=\"%s_value.dat\" format=\"binary\" />\n",
      value);
  text += "                </Value>\n";
  text += "                <Coord>\n";
  text += output_format(
      "                    <DataArray type=\"float\" file=\"%s_coord.dat\" format=\"binary\" />\n",
      geom);
  text += "                </Coord>\n";
  text += "            </Node>\n";
  text += output_format("            <Cell ncells=\"%lld\">\n", static_cast<long long>(ncells));
  text += "                <Connection>\n";
  text += output_format(
      "                    <DataArray type=\"uint\"  file=\"%s_connect.dat\" format=\"binary\" "
      "/>\n",
      geom);
  text += "                </Connection>\n";
  text += "            </Cell>\n";
  text += "        </UnstructuredVolumeObject>\n";
  text += "    </Object>\n";
  text += "</KVSML>\n";
  return text;
}

int write_kvsml_xmls(const ConversionState& st, const FilterParam& param, int step, int volume,
                     int nvolumes, int32_t ncells, int32_t nnodes) {
  // A negative component puts all kinds into the value array: with m_nkinds 5 the veclen is 5,
  // while component 2 gives 1.
  const int32_t veclen = param.component < 0 ? st.components.m_nkinds : 1;
  const OutputNames names = output_names(st, param);
  // Only the value name carries the step, so the descriptors of all steps of a sub-volume refer to
  // the same coordinate and connection files.
  const std::string text =
      kvsml_descriptor_text(kvsml_cell_type_word(st.mesh.m_element_type), veclen,
                            value_base_name(names.prefix, step, volume, nvolumes),
                            geom_base_name(names.prefix, volume, nvolumes), nnodes, ncells);
  BinaryWriter file;
  if (!open_output(file, kvsml_file_name(names, step, volume, nvolumes))) return 255;
  // No check is needed here: close_output asks the file for a failure after closing it and turns
  // that into 255.
  file.write_text(text);
  return close_output(file);
}
