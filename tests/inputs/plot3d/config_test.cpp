// The configuration grammar: section word, key, first word of the value.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "inputs/plot3d/config.h"
#include "support/plot3d_fixture.h"
#include "support/test_support.h"

namespace {

// Checks how configuration text becomes the coordinate, solution and function sections of a
// Plot3dConfig. Most tests parse strings, through p3test::parsed_config or parse_plot3d_config,
// which gives its reason for a refusal in a string. The others write a file and call
// read_plot3d_config, which adds the path to the message, logs the outcome and returns 0 or 255.
// Keys that are not given keep their defaults, so many expectations here are really checks of
// those defaults.
TEST(Plot3dConfig, DefaultsOfAGridOnlyFile) {
  const Plot3dConfig c = p3test::parsed_config("coordinate_file_prefix=grid\ncoordinate_file_suffix=xyz\n");
  EXPECT_EQ(c.coordinate.file_prefix, "grid");
  EXPECT_EQ(c.coordinate.file_suffix, "xyz");
  EXPECT_EQ(c.coordinate.file_given, 1);
  EXPECT_EQ(c.coordinate.read_mode, 0);
  // Precision 3 is what the word double gives and 2 is what float gives, so files are taken as
  // double unless the configuration says otherwise.
  EXPECT_EQ(c.coordinate.mode_precision, 3);
  EXPECT_EQ(c.coordinate.mode_usebytecount, 1);
  EXPECT_EQ(c.coordinate.mode_useblockcount, 1);
  EXPECT_EQ(c.coordinate.num_vars, 3);
  EXPECT_EQ(c.solution.file_given, 0);
  // The default number of variables differs by section: 3 for coordinates, 5 for the solution and
  // 0 for the function file.
  EXPECT_EQ(c.solution.num_vars, 5);
  EXPECT_EQ(c.function.file_given, 0);
  EXPECT_EQ(c.function.num_vars, 0);
  EXPECT_EQ(c.field_type, "irregular");
}

// The pointer to member lets one table name any int setting of a section; settings of other types,
// such as the prefixes, need tests of their own.
struct LineCase {
  const char* line;
  int Plot3dSection::*field;
  const char* section;  // which section the field is read from
  int expected;
};

TEST(Plot3dConfig, OneLineAtATime) {
  // A line that is not understood is passed over without an error, so its row expects the default.
  // That is why blanks around the equals sign give read mode 0 even though the value says binary.
  // Words are matched without regard to case, and a carriage return after the value is ignored.
  const LineCase cases[] = {
      {"solution_read_mode=binary", &Plot3dSection::read_mode, "solution", 1},
      {"solution_read_mode=Binary\r", &Plot3dSection::read_mode, "solution", 1},
      {"solution_read_mode=ascii", &Plot3dSection::read_mode, "solution", 0},
      {"solution_mode_precision=float", &Plot3dSection::mode_precision, "solution", 2},
      {"solution_mode_precision=double", &Plot3dSection::mode_precision, "solution", 3},
      {"function_mode_endian=big", &Plot3dSection::mode_endian, "function", 1},
      {"function_mode_endian=L", &Plot3dSection::mode_endian, "function", 0},
      {"coordinate_mode_iblanks=1", &Plot3dSection::mode_iblanks, "coordinate", 1},
      {"coordinate_mode_iblanks=0", &Plot3dSection::mode_iblanks, "coordinate", 0},
      {"coordinate_mode_usebytecount=1", &Plot3dSection::mode_usebytecount, "coordinate", 1},
      {"coordinate_mode_usebytecount=0", &Plot3dSection::mode_usebytecount, "coordinate", 0},
      {"coordinate_mode_useblockcount=0", &Plot3dSection::mode_useblockcount, "coordinate", 0},
      {"solution_num_vars=\t7", &Plot3dSection::num_vars, "solution", 7},
      {"mysolutions_read_mode=binary", &Plot3dSection::read_mode, "solution", 1},  // word contains the section
      {"coordinate_read_mode = binary", &Plot3dSection::read_mode, "coordinate", 0},  // blanks around '='
      {"#coordinate_read_mode=binary", &Plot3dSection::read_mode, "coordinate", 0},
      {"grid_read_mode=binary", &Plot3dSection::read_mode, "coordinate", 0},  // no such section
      {"coordinate_read_mode=", &Plot3dSection::read_mode, "coordinate", 0},
      {"coordinate_read2mode=binary", &Plot3dSection::read_mode, "coordinate", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Plot3dConfig cfg = p3test::parsed_config(std::string(c.line) + "\n");
    // Any name other than solution or function selects the coordinate section, so a new row must
    // spell those two exactly.
    const Plot3dSection& s = std::string(c.section) == "solution" ? cfg.solution
                             : std::string(c.section) == "function" ? cfg.function
                                                                     : cfg.coordinate;
    EXPECT_EQ(s.*c.field, c.expected);
  }
}

TEST(Plot3dConfig, FlagsOtherThanZeroOrOneAreRefusedNamingTheLine) {
  // The long value checks that the message quotes just the beginning of it; the size limit below
  // would fail if all 5000 digits were repeated.
  const std::string long_value(5000, '1');
  struct Case {
    std::string line;
    // A flag must be exactly the text 0 or 1. Equal numbers in another spelling, such as 1.0 or
    // 01, are refused too.
    const char* why;
  } cases[] = {
      {"coordinate_mode_usebytecount=1e999", "coordinate_mode_usebytecount=1e999 is no flag value; mode_usebytecount takes 0 or 1"},
      {"coordinate_mode_useblockcount=nan", "coordinate_mode_useblockcount=nan is no flag value; mode_useblockcount takes 0 or 1"},
      {"solution_mode_usebytecount=-1", "solution_mode_usebytecount=-1 is no flag value"},
      {"function_mode_usebytecount=2147483647", "function_mode_usebytecount=2147483647 is no flag value"},
      {"coordinate_mode_iblanks=yes", "coordinate_mode_iblanks=yes is no flag value; mode_iblanks takes 0 or 1"},
      {"coordinate_mode_iblanks=1.0", "coordinate_mode_iblanks=1.0 is no flag value"},
      {"coordinate_mode_usebytecount=01", "coordinate_mode_usebytecount=01 is no flag value"},  // began with 0: no markers
      {"coordinate_mode_iblanks=" + long_value, "coordinate_mode_iblanks=1111111111111111111111111111111111111111 is no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Plot3dConfig config;
    std::string why;
    // The tested line is the third, which shows that comment lines are counted. It ends in CR LF,
    // and the carriage return must not appear in the quoted value.
    EXPECT_FALSE(parse_plot3d_config("# flags\ncoordinate_file_prefix=g\n" + c.line + "\r\n", config, why));
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the expected text. Some rows give just the first part of it.
    EXPECT_EQ(why.rfind(std::string("line 3: ") + c.why, 0), 0u) << why;
    EXPECT_LT(why.size(), 200u);
  }
}

TEST(Plot3dConfig, ValuesOfAnyLengthAndTheSharedFieldType) {
  const std::string long_prefix(3000, 'p');
  // Only the first word of a value is kept, so the two trailing words are dropped from the prefix.
  const Plot3dConfig c = p3test::parsed_config("solution_file_prefix=" + long_prefix +
                                             " trailing words\r\nfunction_field_type=uniform_but_longer_than_fifteen\n"
                                             "solution_file_suffix=qqqqqqqqqqqqqqqqqqqqqqqq");
  EXPECT_EQ(c.solution.file_prefix, long_prefix);
  EXPECT_EQ(c.solution.file_suffix, std::string(24, 'q'));  // last line without a line end
  EXPECT_EQ(c.solution.file_given, 1);
  // The field type belongs to the whole configuration, whichever section word the line carries.
  // Setting it through the function section does not mark a function file as given, as the next
  // check shows.
  EXPECT_EQ(c.field_type, "uniform_but_longer_than_fifteen");
  EXPECT_EQ(c.function.file_given, 0);
}

TEST(Plot3dConfig, FileIsLoggedAndAMissingOneAborts) {
  qtest::TempDir dir;
  qtest::LogCapture logs;
  qtest::write_text(dir.file("p3d.cfg"), "coordinate_file_prefix=g\ncoordinate_file_suffix=x\n");
  FilterParam param;
  param.in_dir = dir.path();
  param.plot3d_config_file = "p3d.cfg";
  Plot3dConfig c;
  ASSERT_EQ(read_plot3d_config(param, c), 0);
  EXPECT_EQ(c.coordinate.file_prefix, "g");
  // This copy holds the log of the successful read alone, before the failing reads below add to
  // the capture.
  const std::string log = logs.log();
  EXPECT_NE(log.find(" Reading PLOT3D config file:" + dir.file("p3d.cfg") + "\n"), std::string::npos);
  EXPECT_NE(log.find(" ## PLOT3D Coordinate params:\n ##\t grid_file_prefix:g \n ##\t grid_file_suffix:x \n"
                     " ##\t  has_iblanks: 0 \n ##\t  readmode: 0 \n ##\t  precision: 3 \n ##\t  use bytecount: 1 \n"
                     " ##\t  num vars: 3 \n ##\t  read grid: 3 \n ## PLOT3D Solution params:\n"),
            std::string::npos);

  param.plot3d_config_file = "missing.cfg";
  EXPECT_EQ(read_plot3d_config(param, c), 255);
  // The whole error text is compared, so the successful read before must not have logged any
  // error. The number 82 and the backslashes are fixed parts of the message and do not follow the
  // source.
  EXPECT_EQ(logs.errors(), " can not open PLOT3D config: " + dir.file("missing.cfg") +
                               " .\n  ##!! Error: Cannot open config file.. !!## | Aborting at line 82 in "
                               "filter_io_plot3d\\filter_io_plot3d_config.\n");

  // A folder is refused as a missing file is, not read as an empty configuration.
  std::filesystem::create_directory(dir.file("folder.cfg"));
  param.plot3d_config_file = "folder.cfg";
  EXPECT_EQ(read_plot3d_config(param, c), 255);
  // The capture still holds the errors for the missing file, so the new message is searched for
  // and not compared as a whole.
  EXPECT_NE(logs.errors().find(" can not open PLOT3D config: " + dir.file("folder.cfg") + " .\n"), std::string::npos);
}

TEST(Plot3dConfig, FilesThatAreNoConfigurationAreRefused) {
  qtest::TempDir dir;
  FilterParam param;
  param.in_dir = dir.path();
  param.plot3d_config_file = "p3d.cfg";
  const std::string path = dir.file("p3d.cfg");
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // the line before the abort line
  } cases[] = {
      {"zero bytes", std::string(4096, '\0'), path + ": a zero byte at byte 0, which no text holds.\n"},
      {"zero bytes after a line", "coordinate_file_prefix=g\n" + std::string(4096, '\0'),
       path + ": a zero byte at byte 25, which no text holds.\n"},
      {"a flag that is no number", "coordinate_file_prefix=g\ncoordinate_mode_usebytecount=1e999\n",
       path + ", line 2: coordinate_mode_usebytecount=1e999 is no flag value; mode_usebytecount takes 0 or 1.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A capture for each row makes the exact comparison below possible. Whatever the reason, the
    // refusal must consist of one line with the path and the cause, followed by the same abort
    // line as for a file that can not be opened.
    qtest::LogCapture logs;
    qtest::write_text(path, c.text);
    Plot3dConfig config;
    EXPECT_EQ(read_plot3d_config(param, config), 255);
    EXPECT_EQ(logs.errors(), " " + c.error +
                                 "  ##!! Error: Cannot open config file.. !!## | Aborting at line 82 in "
                                 "filter_io_plot3d\\filter_io_plot3d_config.\n");
  }
}

}  // namespace
