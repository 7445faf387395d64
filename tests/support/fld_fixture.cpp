/*
 * Builds field input files in memory, as byte vectors or strings, and writes one complete set of
 * grid maps to disk. The binary writers append to a growing vector through put, which fixes the
 * byte order by shifting, so the bytes do not depend on the host. Variable and geometry files mix
 * 80-byte text records with bare numbers and no separators, so each part is found by its offset
 * alone. write_grid_maps composes text instead and passes each finished file to write_file, which
 * throws when it can not write.
 */
#include "support/fld_fixture.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qtest {

namespace {

// Lowest byte first: put(out, 0x0102, 2) appends 02, then 01. `bytes` must not exceed 8, as a
// shift by 64 or more is undefined.
void put(std::vector<unsigned char>& out, uint64_t bits, int bytes) {
  for (int b = 0; b < bytes; ++b) out.push_back(static_cast<unsigned char>(bits >> (8 * b)));
}

// Copies the bit pattern, since a cast would convert the value: 1.0f is 0x3F800000 and is appended
// as 00 00 80 3F.
void put_float(std::vector<unsigned char>& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  put(out, bits, 4);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  // A failed open leaves the stream in a failed state, so this one test after the insertion
  // catches that case too.
  if (!(out << text)) throw std::runtime_error("can not write " + path);
}

void put_record(std::vector<unsigned char>& out, const std::string& text) {
  std::string record = text;
  // Pads with zero bytes and cuts longer text, so a record takes 80 bytes whatever its text and
  // the offsets after it hold.
  record.resize(80, '\0');
  out.insert(out.end(), record.begin(), record.end());
}

}  // namespace

std::vector<unsigned char> fld_binary(const std::string& type, const std::vector<double>& values,
                                      size_t lead) {
  std::vector<unsigned char> out(lead, 0xEE);
  for (const double v : values) {
    // Going through the signed type gives negative values their two's complement form: -1 as a
    // short is appended as FF FF. A value must fit its type once the fraction is dropped, because
    // converting an out-of-range double to an integer is undefined.
    if (type == "byte") put(out, static_cast<uint8_t>(static_cast<int8_t>(v)), 1);
    else if (type == "short") put(out, static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
    else if (type == "int" || type == "integer") put(out, static_cast<uint32_t>(static_cast<int32_t>(v)), 4);
    else if (type == "float") put_float(out, static_cast<float>(v));
    else if (type == "double") {
      uint64_t bits;
      std::memcpy(&bits, &v, 8);
      put(out, bits, 8);
    } else {
      throw std::invalid_argument("fld_binary: unknown type " + type);
    }
  }
  return out;
}

std::string fld_text(const std::vector<double>& values, int per_line, int header,
                     const std::string& line_end) {
  std::ostringstream out;
  for (int h = 0; h < header; ++h) out << "header line " << h << line_end;
  for (size_t i = 0; i < values.size(); ++i) {
    out << values[i];
    // Ends the line after every per_line-th value and after the last one: 5 values at 2 per line
    // give lines of 2, 2 and 1. per_line must not be 0, as it is a divisor.
    out << ((i + 1) % per_line == 0 || i + 1 == values.size() ? line_end : std::string("\t "));
  }
  return out.str();
}

std::vector<unsigned char> variable_file(const std::vector<float>& values) {
  std::vector<unsigned char> out;
  put_record(out, "variable file");
  put_record(out, "");
  put(out, 1, 4);
  put_record(out, "");
  // The values start at byte 244, after 80 + 80 + 4 + 80.
  for (const float v : values) put_float(out, v);
  return out;
}

std::vector<unsigned char> geometry_file(const std::string& title, int32_t i, int32_t j, int32_t k,
                                         const std::vector<float>& x, const std::vector<float>& y,
                                         const std::vector<float>& z) {
  std::vector<unsigned char> out;
  put_record(out, "geometry");
  put_record(out, "");
  put_record(out, title);
  for (int r = 0; r < 3; ++r) put_record(out, "");
  put(out, 0, 4);
  put_record(out, "");
  put_record(out, "");
  // The counts lie at byte 644 (six records, 4 bytes, two records) and the coordinates start at
  // 656. The counts are not compared with the lengths of x, y and z, which are written whole.
  for (const int32_t n : {i, j, k}) put(out, static_cast<uint32_t>(n), 4);
  for (const auto* axis : {&x, &y, &z})
    for (const float v : *axis) put_float(out, v);
  return out;
}

std::string write_grid_maps(const std::string& dir, const GridMaps& maps) {
  const std::string fld = maps.name + ".maps.fld", xyz = maps.name + ".maps.xyz";
  std::ostringstream f;
  f << "# AVS field file\n#\n# Atomic affinity and electrostatic grids\n#\n#SPACING 0.375\n"
    << "#NELEMENTS " << maps.points[0] - 1 << " " << maps.points[1] - 1 << " " << maps.points[2] - 1 << "\n#\n"
    << "ndim=3\t\t\t# number of dimensions in the field\n";
  for (int a = 0; a < 3; ++a) {
    f << "dim" << a + 1 << "=" << maps.points[a] << "\t\t\t# number of " << "xyz"[a] << "-elements\n";
  }
  f << "nspace=3\t\t# number of physical coordinates per point\n"
    << "veclen=" << maps.variables.size() << "\t\t# number of affinity values at each point\n"
    << "data=float\t\t# data type (byte, integer, float, double)\n"
    << "field=uniform\t\t# field type (uniform, rectilinear, irregular)\n";
  // The xyz file holds a minimum and a maximum per axis, so the pair of axis a starts at value 2a.
  for (int a = 0; a < 3; ++a) f << "coord " << a + 1 << " file=" << xyz << " filetype=ascii offset=" << 2 * a << "\n";
  for (size_t v = 0; v < maps.variables.size(); ++v) {
    f << "label=" << maps.variables[v] << "-affinity\t# component label for variable " << v + 1 << "\n";
  }
  f << "#\n# location of affinity grid files and how to read them\n#\n";
  for (size_t v = 0; v < maps.variables.size(); ++v) {
    const std::string map = maps.name + "." + maps.variables[v] + ".map";
    f << "variable " << v + 1 << " file=" << map << " filetype=ascii skip=6\n";
    std::ostringstream m;
    // This header must stay six lines long, the number that skip=6 in the field file tells the
    // reader to pass over.
    m << "GRID_PARAMETER_FILE " << maps.name << ".gpf\nGRID_DATA_FILE " << fld << "\nMACROMOLECULE "
      << maps.name << ".pdbqt\nSPACING 0.375\nNELEMENTS " << maps.points[0] - 1 << " "
      << maps.points[1] - 1 << " " << maps.points[2] - 1 << "\nCENTER 0 0 0\n";
    // A variable with no entry in maps.values still gets its file, holding the header alone.
    if (v < maps.values.size()) {
      for (const double value : maps.values[v]) m << value << "\n";
    }
    write_file(dir + "/" + map, m.str());
  }
  write_file(dir + "/" + fld, f.str());
  std::ostringstream x;
  for (int a = 0; a < 3; ++a) x << maps.min[a] << " " << maps.max[a] << "\n";
  write_file(dir + "/" + xyz, x.str());
  return fld;
}

}  // namespace qtest
