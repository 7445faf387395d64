// STL surfaces converted by the real program: ASCII and binary files made by
// the STL writer, hand-written text for the faults, and the sample files
// written by other software.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "inputs/stl/ascii.h"
#include "inputs/stl/writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using qtest::read_f32s;
using qtest::read_i32s;

// For a float, min() is the smallest positive normal number, not the lowest value, so a value or
// range left at 0 would not match it.
constexpr float kSurfaceValue = std::numeric_limits<float>::min();  // bits 0x00800000

std::string samples_dir() { return qtest::samples_dir("stl"); }

// The normal is (0, 0, 1) whichever way the triangle faces. The tests compare vertices, so its
// direction has no bearing on what they expect.
StlFacet facet(std::array<float, 9> v) { return {{0, 0, 1}, v}; }

// A box from (-1, 0, 2) to (3, 1, 5): 12 facets over its 8 corners.
std::vector<StlFacet> box_surface() {
  const float x[2] = {-1, 3}, y[2] = {0, 1}, z[2] = {2, 5};
  const auto c = [&](int i, int j, int k) { return std::array<float, 3>{x[i], y[j], z[k]}; };
  // Splits the face a, b, q, d along its diagonal a-q into the triangles a b q and a q d. The
  // corners must be given in order around the face, or the two triangles would overlap.
  const auto quad = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> q,
                        std::array<float, 3> d, std::vector<StlFacet>& out) {
    out.push_back(facet({a[0], a[1], a[2], b[0], b[1], b[2], q[0], q[1], q[2]}));
    out.push_back(facet({a[0], a[1], a[2], q[0], q[1], q[2], d[0], d[1], d[2]}));
  };
  std::vector<StlFacet> f;
  quad(c(0, 0, 0), c(1, 0, 0), c(1, 1, 0), c(0, 1, 0), f);
  quad(c(0, 0, 1), c(0, 1, 1), c(1, 1, 1), c(1, 0, 1), f);
  quad(c(0, 0, 0), c(0, 0, 1), c(1, 0, 1), c(1, 0, 0), f);
  quad(c(0, 1, 0), c(1, 1, 0), c(1, 1, 1), c(0, 1, 1), f);
  quad(c(0, 0, 0), c(0, 1, 0), c(0, 1, 1), c(0, 0, 1), f);
  quad(c(1, 0, 0), c(1, 0, 1), c(1, 1, 1), c(1, 1, 0), f);
  return f;
}

// A wavy sheet of 2 n^2 facets whose coordinates need all their digits.
std::vector<StlFacet> sheet(int n) {
  const auto point = [n](int i, int j) {
    // The casts come before the division, as i / n in integers would be 0 for each i below n. With
    // n = 40, i = 10 gives u = 0.25.
    const float u = static_cast<float>(i) / n, v = static_cast<float>(j) / n;
    return std::array<float, 3>{u * 3.14159f, v * 2.71828f, 0.1f * std::sin(7.3f * u) * std::cos(5.1f * v)};
  };
  std::vector<StlFacet> f;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const auto a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
      f.push_back(facet({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]}));
      f.push_back(facet({a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]}));
    }
  return f;
}

std::vector<float> vertices_of(const std::vector<StlFacet>& facets) {
  std::vector<float> v;
  for (const auto& f : facets) v.insert(v.end(), f.vertices.begin(), f.vertices.end());
  return v;
}

// A failed ASSERT returns from this helper alone. The test that called it goes on, and its later
// checks then meet a missing or short file; the same holds for write_binary.
void write_ascii(const std::string& path, const std::vector<StlFacet>& facets, const StlAsciiStyle& style = {}) {
  StlAsciiWriter out;
  ASSERT_TRUE(out.open(path, style));
  for (const auto& f : facets) ASSERT_TRUE(out.add(f));
  ASSERT_TRUE(out.close());
}

// The facet count goes to open() because it stands in the file ahead of the facets, at byte 80.
// ASCII STL carries no count, so write_ascii passes none.
void write_binary(const std::string& path, const std::vector<StlFacet>& facets,
                  const std::string& header = "made by the tests") {
  StlBinaryWriter out;
  ASSERT_TRUE(out.open(path, header, static_cast<int32_t>(facets.size())));
  for (const auto& f : facets) ASSERT_TRUE(out.add(f));
  ASSERT_TRUE(out.close());
}

// Every file of a folder, name -> bytes.
std::map<std::string, std::vector<unsigned char>> folder_files(const std::string& dir) {
  // The map sorts by name, so two folders can be compared whatever order directory_iterator lists
  // them in.
  std::map<std::string, std::vector<unsigned char>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = qtest::read_bytes(entry.path().string());
  }
  return files;
}

class StlConversion : public ::testing::Test {
 protected:
  // Converts `file` (in in_dir) named by `key` into the folder `out`.
  qtest::ProcessResult run(const std::string& key, const std::string& file, const std::string& extra = "",
                           const std::string& out = "out", const std::vector<std::string>& env = {},
                           const std::string& in_dir = "") {
    // A folder that exists keeps its files, so the output of a second run may lie beside that of
    // the first. Tests that look at a whole folder remove it before the run.
    fs::create_directories(dir.file(out));
    // Each setting needs its own line and `extra` comes last, so callers end their settings with a
    // newline. Steps 1 to 2 are fixed here, hence the two steps the tests look for.
    const std::string param = "in_dir=" + (in_dir.empty() ? dir.path() : in_dir) + "\n" + key + "=" + file +
                              "\nout_dir=" + dir.file(out) + "\nout_prefix=surf\nstart_step=1\nend_step=2\n" +
                              extra;
    qtest::write_text(dir.file("run.param"), param);
    // The logs of an earlier run are removed so that errors() and log() speak of the latest run
    // alone. fs::remove just returns false when there is no such file.
    fs::remove(dir.file("log.0000"));
    fs::remove(dir.file("err.0000"));
    // The program is given the names log and err, and the tests read them back with .0000 added.
    // Variables from `env` follow these two in the list.
    std::vector<std::string> vars = {"FILTER_LOGFILE=" + dir.file("log"), "FILTER_ERRFILE=" + dir.file("err")};
    vars.insert(vars.end(), env.begin(), env.end());
    return qtest::run_process(QUOR_FILTER_EXE, {dir.file("run.param")}, dir.path(), vars);
  }

  // The node coordinates of a run at n_layer 0: the surface's vertices in facet order.
  std::vector<float> coords(const std::string& out = "out") const {
    // The folder is not emptied between runs, so after a failed run this could return coordinates
    // of an earlier one. Check the exit code first.
    return read_f32s(dir.file(out + "/surf_0000001_0000001_coord.dat"));
  }

  std::string errors() const { return qtest::read_text(dir.file("err.0000")); }
  std::string log() const { return qtest::read_text(dir.file("log.0000")); }

  // GoogleTest builds a new fixture for each test, so tests do not share this folder, but several
  // runs within one test do.
  qtest::TempDir dir;
};

// Equal corners are not merged: the box has 8 corners, yet 12 facets of 3 vertices give 36 nodes.
// STL holds no values, so the nodes carry a constant.
TEST_F(StlConversion, EveryFacetIsATriangleOfThreeNodesWithTheConstantValue) {
  const auto box = box_surface();
  write_ascii(dir.file("box.stl"), box);
  ASSERT_EQ(run("stl_ascii_file", "box.stl", "n_layer=0\n").exit_code, 0) << errors();

  EXPECT_EQ(coords(), vertices_of(box));
  // With no node shared, facet f uses the nodes 3f, 3f + 1 and 3f + 2, so the whole list is 0 to
  // 35 in order; facet 2 has 6, 7 and 8.
  std::vector<int32_t> connect(36);
  for (int i = 0; i < 36; ++i) connect[i] = i;
  EXPECT_EQ(read_i32s(dir.file("out/surf_0000001_0000001_connect.dat")), connect);
  for (const char* step : {"00001", "00002"}) {
    const std::string values = dir.file("out/surf_" + std::string(step) + "_0000001_0000001_value.dat");
    EXPECT_EQ(read_f32s(values), std::vector<float>(36, kSurfaceValue)) << step;
  }
  EXPECT_NE(qtest::read_text(dir.file("out/surf_00001_0000001_0000001.kvsml")).find("cell_type=\"triangle\""),
            std::string::npos);

  // Index: 36 nodes, 12 triangles (type 2), one kind; the box of the corners;
  // the range of every step is that of the value written.
  const auto words = read_i32s(dir.file("out/surf.pfi"));
  EXPECT_EQ(std::vector<int32_t>(words.begin(), words.begin() + 9), (std::vector<int32_t>{36, 12, 2, 0, 1, 1, 1, 2, 1}));
  // The same index file is read once as integers and once as floats, so positions count 4-byte
  // words in both. The box starts at word 9, byte 36, with the low corner before the high one.
  const auto floats = read_f32s(dir.file("out/surf.pfi"));
  EXPECT_EQ(std::vector<float>(floats.begin() + 9, floats.begin() + 15), (std::vector<float>{-1, 0, 2, 3, 1, 5}));
  // Two steps with a minimum and a maximum each make four words, all equal because the value files
  // hold one constant.
  EXPECT_EQ(std::vector<float>(floats.end() - 4, floats.end()), std::vector<float>(4, kSurfaceValue));

  const std::string text = log();
  for (const char* line : {" INPUT IS STL ASCII.\n", " Preliminary facet Count :12   .\n", " Extracted 12 facets 12 .\n",
                           " INPUT IS STL.\n", " Try to allocate 36 (m_ids).\n", " NUMBER OF FACETS: 12\n",
                           " |||| Trai    (type 2)  :         12\n", " ENTER STL BRANCH.\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// Both files hold the same 2 * 40 * 40 = 3200 facets. The outputs can agree only if the decimal
// text gives back the floats that the binary file stores directly.
TEST_F(StlConversion, AsciiAndBinaryOfOneSurfaceWriteTheSameFiles) {
  const auto surface = sheet(40);
  write_ascii(dir.file("sheet.stl"), surface);
  write_binary(dir.file("sheet.bin"), surface);
  for (const char* layout : {"file_type=0\n", "file_type=1\nfile_number=3\n", "file_type=2\n"}) {
    for (const char* layers : {"n_layer=0\n", "n_layer=2\n"}) {
      const std::string extra = std::string(layout) + layers;
      // The files written may differ between layouts and depths, so those of the previous round
      // would be compared along with the new ones if they stayed.
      fs::remove_all(dir.file("a"));
      fs::remove_all(dir.file("b"));
      ASSERT_EQ(run("stl_ascii_file", "sheet.stl", extra, "a").exit_code, 0) << errors();
      ASSERT_EQ(run("stl_bin_file", "sheet.bin", extra, "b").exit_code, 0) << errors();
      const auto a = folder_files(dir.file("a"));
      // Two empty folders would be equal as well, so a minimum number of files is asked for before
      // the comparison.
      EXPECT_GT(a.size(), 2u) << extra;
      EXPECT_TRUE(a == folder_files(dir.file("b"))) << extra;
    }
  }
}

// The text is parsed in pieces by the team; a file whose last line is no STL
// is read from the top on one thread. Both give the binary's floats exactly.
TEST_F(StlConversion, TheTeamParsesTextAsOneReadingFromTheTopDoes) {
  const auto surface = sheet(100);  // 20000 facets, about 4 MB of text
  StlAsciiStyle style;
  style.indent = "\t";
  style.line_end = "\r\n";
  write_ascii(dir.file("sheet.stl"), surface, style);
  const std::vector<float> expected = vertices_of(surface);
  // OMP_NUM_THREADS sets the size of the OpenMP team, so one thread and then five parse the same
  // text. No facet may be lost, doubled or out of order where two pieces meet.
  for (const char* threads : {"OMP_NUM_THREADS=1", "OMP_NUM_THREADS=5"}) {
    ASSERT_EQ(run("stl_ascii_file", "sheet.stl", "n_layer=0\n", "out", {threads}).exit_code, 0) << errors();
    EXPECT_TRUE(coords() == expected) << threads;
  }
  std::string text = qtest::read_text(dir.file("sheet.stl"));
  qtest::write_text(dir.file("tail.stl"), text + "written by a test\r\n");
  ASSERT_EQ(run("stl_ascii_file", "tail.stl", "n_layer=0\n").exit_code, 0) << errors();
  EXPECT_TRUE(coords() == expected);
  EXPECT_NE(log().find("the text from line 140003 on follows the last endsolid and is no STL: not read."),
            std::string::npos);
  // Zero bytes after the last endsolid are such text.
  qtest::write_text(dir.file("tail.stl"), text + std::string(4096, '\0'));
  ASSERT_EQ(run("stl_ascii_file", "tail.stl", "n_layer=0\n").exit_code, 0) << errors();
  EXPECT_TRUE(coords() == expected);
  EXPECT_NE(log().find("the text from line 140003 on follows the last endsolid and is no STL: not read."),
            std::string::npos);

  // A fault deep in the text is named by its line, as a reading from the top finds it.
  const size_t at = text.find("vertex", text.size() / 2);
  const size_t line = 1 + std::count(text.begin(), text.begin() + at, '\n');
  // Replacing 0 characters inserts: the bad word lands before the first coordinate of that vertex
  // line. It adds no newline, so the line number counted above stays right.
  text.replace(text.find(' ', at) + 1, 0, "1,5 ");
  qtest::write_text(dir.file("bad.stl"), text);
  EXPECT_EQ(run("stl_ascii_file", "bad.stl", "n_layer=0\n").exit_code, 1);
  EXPECT_NE(errors().find("bad.stl, line " + std::to_string(line) + ": \"1,5\" is not a number"), std::string::npos)
      << errors();
}

// Comparing bits tells -0 from 0. Numbers out of range are accepted with the result of strtof,
// 1e39 as infinity and 1e-50 as 0; refusing a coordinate that is not finite is left to the reading
// of a file, as the table of faults further down shows.
TEST(StlNumbers, AreTheFloatsOfTheCLibraryAndWholeTokens) {
  for (const char* token : {"1", "-0", "0.1", "+1.5", "-25.799", "1.62313", "1e-45", "1e-50", "1.17549435e-38",
                            "3.4028235e38", "3.4028236e38", "1e39", "-1e39", ".5", "5.", "+.5", "2.5E+01", "inf",
                            "-Infinity", "0.1000000000000000055511151231257827021181583404541015625",
                            "123456789012345678901234567890"}) {
    float value = -7.0f;
    ASSERT_TRUE(stl_parse_float(token, token + std::strlen(token), value)) << token;
    EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(std::strtof(token, nullptr))) << token;
  }
  // A token must be used up to its last character. strtof would read "1,5" as 1 by stopping at the
  // comma, and "0x10" as 16; both are refused here, as is an empty token.
  for (const char* token : {"1,5", "1.5.2", "", "+", "+-1", "--1", "abc", "1e", "1x", "0,0", "0x1p3", "0x10", "-0x10"}) {
    float value = 0.0f;
    EXPECT_FALSE(stl_parse_float(token, token + std::strlen(token), value)) << token;
  }
  float nan_value = 0.0f;
  EXPECT_TRUE(stl_parse_float("nan", std::strchr("nan", '\0'), nan_value) && std::isnan(nan_value));
}

// The quick decimal path must give the C library's float for every decimal:
// those halfway between two floats (the integers 2^24 + odd), and those
// whose nearest double is such a halfway point while they are not (the
// double's own rounding to even would go the wrong way), included.
TEST(StlNumbers, DecimalsOfEveryShapeReadAsTheCLibraryReadsThem) {
  // A fixed seed gives the same tokens in each run, so a failure can be repeated.
  std::mt19937_64 random(20261225);
  // 16777217 lies halfway between the floats 16777216 and 16777218 and goes down to the first,
  // whose last mantissa bit is 0. For the same reason 16777219 goes up to 16777220. From 2^25 on
  // floats are 4 apart, so 33554434 is a midpoint too.
  std::vector<std::string> tokens = {"16777217", "16777219", "-16777217", "33554434", "33554438", "1.6777217e7",
                                     "167772170e-1", "9007199254740993", "0.000000000000000000001", "1e22", "1e-22",
                                     "4.5e22", "12345678901234567890", "2.00000536441803", "4.00000262260437",
                                     "-8.00000524520874", "1801439958322381e1", "72057624102699e3"};
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 19);
    std::string token = random() % 4 == 0 ? "-" : "";
    // The point is written after that many digits: 5 digits with a point at 2 look like 12.345. At
    // 0 or at the full count none is written, and the token has no fraction.
    const int point = static_cast<int>(random() % static_cast<uint64_t>(digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point && d > 0) token += '.';
      token += static_cast<char>('0' + random() % 10);
    }
    // Half of the tokens, roughly, get an exponent from -29 to 29. A 19-digit integer with e29
    // reaches about 1e47, past the largest float near 3.4e38, so infinite results can occur too.
    if (random() % 2 == 0) {
      token += random() % 2 ? "e" : "E-";
      token += std::to_string(random() % 30);
    }
    tokens.push_back(token);
  }
  for (const std::string& token : tokens) {
    float value = -7.0f;
    ASSERT_TRUE(stl_parse_float(token.data(), token.data() + token.size(), value)) << token;
    ASSERT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(std::strtof(token.c_str(), nullptr))) << token;
  }
}

// Vertices of an ASCII file as an independent reading sees them: the three
// words after every "vertex" word.
std::vector<float> vertex_words(const std::string& path) {
  // Extraction with >> splits at blanks, tabs, CR and LF alike, so indent and line ends play no
  // part in this reading.
  std::istringstream in(qtest::read_text(path));
  std::vector<float> v;
  for (std::string word; in >> word;) {
    if (word != "vertex") continue;
    for (int axis = 0; axis < 3 && in >> word; ++axis) v.push_back(std::strtof(word.c_str(), nullptr));
  }
  return v;
}

TEST_F(StlConversion, SampleFilesOfOtherSoftware) {
  const std::string kSamples = samples_dir();
  if (kSamples.empty()) GTEST_SKIP() << "no shared/samples/stl beside " << QUOR_SOURCE_DIR;
  // Indented keyword lines and CR LF line ends.
  const std::string gears = kSamples + "/gears.stl";
  ASSERT_EQ(run("stl_ascii_file", "gears.stl", "n_layer=0\n", "out", {}, kSamples).exit_code, 0) << errors();
  const std::vector<float> expected = vertex_words(gears);
  // The size is asserted first, so that two equally short lists cannot pass for a match.
  ASSERT_EQ(expected.size(), 19426u * 9);
  EXPECT_TRUE(coords() == expected);
  EXPECT_NE(log().find(" Extracted 19426 facets 19426 .\n"), std::string::npos);

  // Binary with a text header: the vertices at bytes 96 + 50 f of the file.
  const std::string idgh = kSamples + "/42400-IDGH.stl";
  ASSERT_EQ(run("stl_bin_file", "42400-IDGH.stl", "n_layer=0\n", "out", {}, kSamples).exit_code, 0) << errors();
  const auto bytes = qtest::read_bytes(idgh);
  std::vector<float> vertices;
  // Takes whole records only: facet f counts if its end, 84 + 50 (f + 1), still lies within the
  // file. The 96 is 80 header bytes, 4 of the count and 12 of the normal.
  for (size_t f = 0; 84 + 50 * (f + 1) <= bytes.size(); ++f) {
    for (size_t k = 0; k < 9; ++k) {
      uint32_t word = 0;
      // Binary STL is little-endian. Going from byte 3 down to byte 0 puts the last byte on top,
      // so 00 00 80 3f becomes 0x3f800000, which is 1.0, whatever the byte order of the machine.
      for (int b = 3; b >= 0; --b) word = word << 8 | bytes[96 + 50 * f + 4 * k + b];
      vertices.push_back(std::bit_cast<float>(word));
    }
  }
  ASSERT_EQ(vertices.size(), 11036u * 9);
  EXPECT_TRUE(coords() == vertices);
  EXPECT_NE(log().find(" Header : LYMB generated SLA File"), std::string::npos);

  // Both again at a depth that spreads them over the sub-volumes.
  for (const auto& [key, file] : {std::pair{"stl_ascii_file", "gears.stl"}, {"stl_bin_file", "42400-IDGH.stl"}}) {
    fs::remove_all(dir.file("deep"));
    ASSERT_EQ(run(key, file, "n_layer=2\nfile_type=1\nfile_number=5\n", "deep", {}, kSamples).exit_code, 0) << errors();
    EXPECT_EQ(folder_files(dir.file("deep")).size(), 6u) << file;  // 5 merged files and the index
  }
}

// Text as real files are written: the same facets give the same output.
TEST_F(StlConversion, AsciiLayoutsOfOtherWritersReadTheSame) {
  const auto box = box_surface();
  struct Layout {
    const char* name;
    const char* indent;
    const char* line_end;
  };
  for (const Layout& layout : {Layout{"plain", "", "\n"}, Layout{"blanks, CR LF", "  ", "\r\n"},
                               Layout{"tabs", "\t", "\n"}, Layout{"mixed", " \t", "\r\n"}}) {
    StlAsciiStyle style;
    style.indent = layout.indent;
    style.line_end = layout.line_end;
    write_ascii(dir.file("box.stl"), box, style);
    ASSERT_EQ(run("stl_ascii_file", "box.stl", "n_layer=0\n").exit_code, 0) << layout.name << errors();
    EXPECT_EQ(coords(), vertices_of(box)) << layout.name;
  }
  // Blank lines, lines of blanks and CR, comments; numbers with a '+'; no endsolid.
  qtest::write_text(dir.file("loose.stl"),
                    "solid loose\r\n\r\n   \t\r\n# a comment\n  facet normal 0 0 1\n    outer loop\n"
                    "      vertex +1 +2.5 -3\n\n      vertex 4 5 6\n      vertex 7 8 +9e0\n    endloop\n"
                    "  endfacet\n \r\n");
  ASSERT_EQ(run("stl_ascii_file", "loose.stl", "n_layer=0\n").exit_code, 0) << errors();
  EXPECT_EQ(coords(), (std::vector<float>{1, 2.5f, -3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(StlConversion, EverySolidOfAFileIsRead) {
  const auto box = box_surface();
  StlAsciiWriter out;
  ASSERT_TRUE(out.open(dir.file("two.stl")));
  for (const auto& f : box) ASSERT_TRUE(out.add(f));
  // Begins another solid in the same file. Its facets follow those of the first in the output, as
  // one surface of 24 facets.
  ASSERT_TRUE(out.next_solid("second"));
  for (const auto& f : box) ASSERT_TRUE(out.add(f));
  ASSERT_TRUE(out.close());
  ASSERT_EQ(run("stl_ascii_file", "two.stl", "n_layer=0\n").exit_code, 0) << errors();
  std::vector<float> twice = vertices_of(box);
  // The copy is needed because a vector must not be given a range of its own elements to insert:
  // growing may move them while they are read.
  const std::vector<float> once = twice;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(coords(), twice);
  EXPECT_NE(log().find(" Extracted 24 facets 24 .\n"), std::string::npos);
  EXPECT_EQ(read_i32s(dir.file("out/surf.pfi"))[1], 24);
}

TEST_F(StlConversion, BytesAfterTheLastBinaryFacetAreNotedAndLeftUnread) {
  const auto box = box_surface();
  write_binary(dir.file("box.bin"), box);
  std::string bytes = qtest::read_text(dir.file("box.bin"));
  // The header, the count and 12 facets take 80 + 4 + 12 * 50 = 684 bytes, so the added ones begin
  // at byte 684. Bytes beyond what the count needs are noted in the log, while too few are an
  // error.
  qtest::write_text(dir.file("long.bin"), bytes + std::string(7, '\x55'));
  ASSERT_EQ(run("stl_bin_file", "long.bin", "n_layer=0\n").exit_code, 0) << errors();
  EXPECT_EQ(coords(), vertices_of(box));
  EXPECT_NE(log().find("long.bin: the 7 bytes after the last facet (from byte 684) are not read."), std::string::npos);
}

TEST_F(StlConversion, MultiElementTypeIsIgnoredForASurface) {
  write_binary(dir.file("box.bin"), box_surface());
  ASSERT_EQ(run("stl_bin_file", "box.bin", "n_layer=1\nmulti_element_type=1\n").exit_code, 0) << errors();
  EXPECT_EQ(errors(), "");
  EXPECT_NE(log().find(" multi_element_type 1 is ignored: STL binary input holds one element type.\n"),
            std::string::npos);
  EXPECT_EQ(read_i32s(dir.file("out/surf.pfi"))[1], 12);
}

// A file is read as what its bytes hold, whichever key names it.
TEST_F(StlConversion, TheContentDecidesTheReader) {
  const auto box = box_surface();
  write_ascii(dir.file("text.stl"), box);
  write_binary(dir.file("plain.bin"), box);
  // This header begins like ASCII STL, so the first word alone cannot decide. Under either key the
  // file is expected to be read as binary.
  write_binary(dir.file("solid.bin"), box, "solid box, as some writers begin a binary header");
  struct Row {
    const char* key;
    const char* file;
    const char* note;  // in the log; nullptr: none
  };
  for (const Row& row : {Row{"stl_ascii_file", "text.stl", nullptr},
                         Row{"stl_bin_file", "text.stl", "named by stl_bin_file, holds ASCII text: it is read as ASCII STL."},
                         Row{"stl_bin_file", "plain.bin", nullptr},
                         Row{"stl_ascii_file", "plain.bin", "named by stl_ascii_file, holds a binary surface: it is read as binary STL."},
                         Row{"stl_bin_file", "solid.bin", nullptr},
                         Row{"stl_ascii_file", "solid.bin", "named by stl_ascii_file, holds a binary surface: it is read as binary STL."}}) {
    const std::string what = std::string(row.key) + " " + row.file;
    ASSERT_EQ(run(row.key, row.file, "n_layer=0\n").exit_code, 0) << what << errors();
    EXPECT_EQ(coords(), vertices_of(box)) << what;
    // Checked in both directions: a row with a note must find the remark in the log, and a row
    // without one must not.
    EXPECT_EQ(log().find("it is read as") != std::string::npos, row.note != nullptr) << what;
    if (row.note) {
      EXPECT_NE(log().find(std::string(row.file) + ", " + row.note), std::string::npos) << what;
    }
  }
}

// The count is written as given and need not match the zeroed records that follow.
// binary_with_count(12, 5) has 84 + 250 = 334 bytes where its count calls for 684.
std::string binary_with_count(int32_t count, int facets) {
  std::string bytes(80, 'h');
  // The cast lets the shifts work on the plain bits of a negative count too: -3 is 0xfffffffd and
  // is written as fd ff ff ff, lowest byte first.
  for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((static_cast<uint32_t>(count) >> (8 * b)) & 0xff));
  return bytes + std::string(50 * static_cast<size_t>(facets), '\0');
}

const std::string kFacetHead = "solid s\nfacet normal 0 0 1\nouter loop\n";
// Lines 1 and 2: more than the bytes whose text tells ASCII from binary.
const std::string kLongHead = "solid s\n# " + std::string(5000, 'x') + "\n";
const std::string kZeros(4096, '\0');
const std::string kFacetTail = "endloop\nendfacet\nendsolid s\n";

TEST_F(StlConversion, BadInputStopsWithOneLineNamingFileAndPlace) {
  struct Row {
    const char* name;
    const char* key;
    std::function<void(const std::string& path)> make;
    std::vector<std::string> errors;  // each in the error file, in this order
  };
  // The maker it returns holds its own copy of the text, because it runs in the loop below, after
  // the argument is gone.
  const auto text = [](std::string body) { return [body](const std::string& p) { qtest::write_text(p, body); }; };
  const std::string ascii_error = "stl_ascii_read_geom error in filter_convert .\n";
  const std::string bin_error = "stl_bin_read_geom error in filter_convert .\n";
  const std::string ascii_close = "ERROR: The stl_ascii_read function did not execute correctly:";
  const std::vector<Row> rows = {
      {"binary shorter than its count", "stl_bin_file", text(binary_with_count(12, 5)),
       {"STL binary file ", "bad: the facet count at byte 80 is 12, whose facets need 684 bytes, but the file "
                            "ends at byte 334 (inside facet 6).", bin_error}},
      {"binary count 0", "stl_bin_file", text(binary_with_count(0, 2)),
       {"bad: the facet count at byte 80 is 0: no facets.", bin_error}},
      {"binary count below 0", "stl_bin_file", text(binary_with_count(-3, 2)),
       {"bad: the facet count at byte 80 is -3: no facets.", bin_error}},
      {"binary shorter than its header", "stl_bin_file", text(std::string(50, '\0')),
       {"bad: the file has 50 bytes, fewer than the 84 of a binary header.", bin_error}},
      {"two vertex lines", "stl_ascii_file", text(kFacetHead + "vertex 0 0 0\nvertex 1 0 0\n" + kFacetTail),
       {"bad, line 7: endfacet after 2 vertex lines, not three in the facet of line 2.", ascii_close + "0   .",
        ascii_error}},
      {"four vertex lines", "stl_ascii_file",
       text(kFacetHead + "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 1 1 0\n" + kFacetTail),
       {"bad, line 7: a fourth vertex in the facet of line 2.", ascii_error}},
      {"trailing junk in a number", "stl_ascii_file", text(kFacetHead + "vertex 0 1,5 0\n"),
       {"bad, line 4: \"1,5\" is not a number in the facet of line 2.", ascii_error}},
      {"a word for a number", "stl_ascii_file", text(kFacetHead + "vertex 0 zero 0\n"),
       {"bad, line 4: \"zero\" is not a number", ascii_error}},
      {"a coordinate beyond the float range", "stl_ascii_file", text(kFacetHead + "vertex 0 1e999 0\n"),
       {"bad, line 4: \"1e999\" is no finite coordinate in the facet of line 2.", ascii_error}},
      {"an infinite coordinate", "stl_ascii_file", text(kFacetHead + "vertex -inf 0 0\n"),
       {"bad, line 4: \"-inf\" is no finite coordinate", ascii_error}},
      {"a coordinate that is no number", "stl_ascii_file", text(kFacetHead + "vertex 0 0 nan\n"),
       {"bad, line 4: \"nan\" is no finite coordinate", ascii_error}},
      {"a hexadecimal coordinate", "stl_ascii_file", text(kFacetHead + "vertex 0x10 0 0\n"),
       {"bad, line 4: \"0x10\" is not a number", ascii_error}},
      {"zero bytes inside a facet", "stl_ascii_file",
       text(kLongHead + kFacetHead.substr(8) + "vertex 0 0 0\nvertex 1 0 0\n" + kZeros),
       {"bad, line 7: byte " + std::to_string(kLongHead.size() + kFacetHead.size() - 8 + 26) +
            " is a zero byte: the file is no text in the facet of line 3.",
        ascii_close + "0   .", ascii_error}},
      {"zero bytes between facets", "stl_ascii_file",
       text(kLongHead + "  " + kZeros + "\nfacet normal 0 0 1\n"),
       {"bad, line 3: byte " + std::to_string(kLongHead.size() + 2) + " is a zero byte: the file is no text.",
        ascii_error}},
      {"zero bytes only", "stl_ascii_file", text(kZeros),
       {"bad is neither ASCII STL (byte 0 is no text) nor binary STL (the facet count at byte 80 is 0: no facets)",
        ascii_error}},
      {"a vertex of two numbers", "stl_ascii_file", text(kFacetHead + "vertex 0 1\n"),
       {"bad, line 4: the vertex has 2 of its three coordinates", ascii_error}},
      {"no endfacet before the end", "stl_ascii_file", text(kFacetHead + "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"),
       {"bad: the file ends before endfacet in the facet of line 2.", "Unexpected end of file\n", ascii_error}},
      {"endsolid inside a facet", "stl_ascii_file", text(kFacetHead + "vertex 0 0 0\nendsolid s\n"),
       {"bad, line 5: endsolid before endfacet in the facet of line 2.", "Unexpected 'endsolid'\n", ascii_error}},
      {"a facet inside a facet", "stl_ascii_file", text(kFacetHead + kFacetHead.substr(8)),
       {"bad, line 4: a new facet begins before endfacet in the facet of line 2.", ascii_error}},
      {"a line that is no keyword", "stl_ascii_file", text("solid s\n  hello there\n"),
       {"bad, line 2: \"hello there\" is no STL keyword.", ascii_close + "0   .", ascii_error}},
      {"no facets", "stl_ascii_file", text("solid s\nendsolid s\n"), {"bad: the file holds no facets.", ascii_error}},
      {"neither ASCII nor binary", "stl_ascii_file", text(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x')),
       {"bad is neither ASCII STL (byte 6 is no text) nor binary STL (the facet count at byte 80 is 2021161080",
        ascii_error}},
      {"empty file", "stl_ascii_file", text(""), {"bad is empty.", ascii_error}},
      {"missing file", "stl_ascii_file", [](const std::string&) {},
       {"can not open ", "bad (No such file or directory)", "ERROR: Can't open the STL ASCII input file: ", ascii_error}},
      {"missing binary file", "stl_bin_file", [](const std::string&) {},
       {"bad (No such file or directory)", "Can't STL Binary input: ", bin_error}},
      {"a directory", "stl_ascii_file", [](const std::string& p) { fs::create_directory(p); },
       {"bad (a folder, not a regular file)", ascii_error}},
      {"a directory for binary", "stl_bin_file", [](const std::string& p) { fs::create_directory(p); },
       {"bad (a folder, not a regular file)", bin_error}},
  };
  for (const Row& row : rows) {
    // All rows use one name and may leave a file or a folder there. The rows for a missing file
    // rely on nothing being left.
    fs::remove_all(dir.file("bad"));
    row.make(dir.file("bad"));
    const auto result = run(row.key, "bad", "n_layer=0\n");
    EXPECT_EQ(result.exit_code, 1) << row.name;
    const std::string err = errors();
    size_t at = 0;
    for (const std::string& piece : row.errors) {
      // The search starts at the previous match, so the pieces must come in the listed order. Once
      // one is missing there is no place to go on from, and the loop ends.
      at = err.find(piece, at);
      EXPECT_NE(at, std::string::npos) << row.name << ": \"" << piece << "\" not in\n" << err;
      if (at == std::string::npos) break;
    }
    EXPECT_NE(err.find(dir.file("bad")), std::string::npos) << row.name << ": the file is not named\n" << err;
  }
}

}  // namespace
