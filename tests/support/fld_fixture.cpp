/*
 * Builds field input in memory: the binary builders append numbers byte by byte through put, so
 * the result is little-endian on any host, and the text builder formats through a stream. Nothing
 * reaches disk until write_binary is given the finished bytes.
 */
#include "support/fld_fixture.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qtest {

namespace {

void put(std::vector<unsigned char>& out, uint64_t bits, int bytes) {
  // The lowest byte goes first: 0x0102 in 2 bytes becomes 02 01.
  for (int b = 0; b < bytes; ++b) out.push_back(static_cast<unsigned char>(bits >> (8 * b)));
}

void put_float(std::vector<unsigned char>& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  put(out, bits, 4);
}

void put_record(std::vector<unsigned char>& out, const std::string& text) {
  std::string record = text;
  // Pads with NUL bytes or cuts, so a record takes 80 bytes for any text length.
  record.resize(80, '\0');
  out.insert(out.end(), record.begin(), record.end());
}

}  // namespace

std::vector<unsigned char> fld_binary(const std::string& type, const std::vector<double>& values,
                                      size_t lead) {
  std::vector<unsigned char> out(lead, 0xEE);
  for (const double v : values) {
    // Integer types drop the fraction: -1.7 as byte becomes -1, stored as FF. Values have to fit
    // the signed type, as an out-of-range conversion from double is undefined.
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
    // The default stream precision keeps six significant digits, so 1234567 is written as
    // 1.23457e+06.
    out << values[i];
    // The last value ends its line even when the line is short: five values at two per line give
    // lines of 2, 2 and 1.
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
  // The header before the values takes 80 + 80 + 4 + 80 = 244 bytes.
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
  // The counts sit at byte 644, after eight records and an int32, so x starts at 656.
  for (const int32_t n : {i, j, k}) put(out, static_cast<uint32_t>(n), 4);
  for (const auto* axis : {&x, &y, &z})
    for (const float v : *axis) put_float(out, v);
  return out;
}

void write_binary(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qtest
