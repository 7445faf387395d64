// Data files of field input read directly: element types, skip, offset,
// stride, files kept open between steps, and files that hold too little.
#include "inputs/fld/data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "support/fld_fixture.h"
#include "support/test_support.h"

namespace {

// Checks how numbers are parsed and read from binary and text data files. The tests write a small
// file into a temporary folder, open it with a FieldDataFile and ask read_values for a count of
// numbers at the place an FldFile gives as skip, offset and stride. The reader keeps its place
// between calls, so the order of reads on one object matters. A failed call returns false and
// leaves its reason in error(), which is searched for key phrases.
FldFile ref(int32_t skip, int32_t offset, int32_t stride) {
  FldFile r;
  r.skip = skip;
  r.offset = offset;
  r.stride = stride;
  return r;
}

TEST(FieldData, EveryTypeWordConvertsWithSkipOffsetAndStride) {
  qtest::TempDir dir;
  const std::vector<double> in = {9, -3, 9, 0, 9, 7, 9, 100, 9};
  for (const char* word : {"byte", "short", "int", "integer", "float", "double"}) {
    SCOPED_TRACE(word);
    FldType type;
    ASSERT_TRUE(fld_data_type(word, type));
    const std::string path = dir.file(std::string(word) + ".bin");
    // Five bytes come first, then nine values. Skip 5 passes the bytes, offset 1 the first 9, and
    // stride 2 takes indexes 1, 3, 5 and 7: -3, 0, 7 and 100. A wrong position would pick up a 9,
    // and -3 requires bytes to be read as signed.
    qtest::write_bytes(path, qtest::fld_binary(word, in, 5));
    FieldDataFile file;
    ASSERT_TRUE(file.open(path, false)) << file.error();
    // The -1 filling shows that the slots between the written ones stay untouched.
    std::vector<float> out(8, -1.0f);
    // Every second value after one passed over, into every second slot.
    ASSERT_TRUE(file.read_values(ref(5, 1, 2), type, 4, out.data(), 2)) << file.error();
    EXPECT_EQ(out, (std::vector<float>{-3, -1, 0, -1, 7, -1, 100, -1}));
  }
  FldType type;
  // Type words match in exact case only.
  EXPECT_FALSE(fld_data_type("long", type));
  EXPECT_FALSE(fld_data_type("Float", type));
}

// Text numbers are decimals; coordinates must be finite, values keep nan and inf.
TEST(FieldData, TextNumbers) {
  struct Case {
    const char* token;
    bool value_ok, coordinate_ok;
    float value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // A number too small for a float becomes 0 and passes even as a coordinate. 3.4e39, above the
  // float maximum of about 3.4e38, becomes infinity and passes only as a value.
  const std::vector<Case> cases = {
      {"1.5", true, true, 1.5f},   {"+2", true, true, 2.0f},     {"-.25e1", true, true, -2.5f},
      {"1e-999", true, true, 0.0f}, {"3.4e39", true, false, inf}, {"1e999", true, false, inf},
      {"inf", true, false, inf},   {"-Infinity", true, false, -inf}, {"nan", true, false, 0.0f},
      {"0x10", false, false, 0.0f}, {"0x1p3", false, false, 0.0f}, {"1e", false, false, 0.0f},
      {"+-1", false, false, 0.0f},  {"1,5", false, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    float v = -7.0f;
    EXPECT_EQ(fld_number(c.token, FldNumbers::kValues, v), c.value_ok);
    if (c.value_ok) {
      // NaN does not equal itself, so it is recognised by its token and the 0.0f in its row is
      // never compared.
      if (std::isnan(v)) EXPECT_EQ(std::string(c.token), "nan");
      else EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(fld_number(c.token, FldNumbers::kCoordinates, v), c.coordinate_ok);
  }
}

TEST(FieldData, DoublesAreRoundedToFloats) {
  qtest::TempDir dir;
  qtest::write_bytes(dir.file("d"), qtest::fld_binary("double", {0.1, 1e300}));
  FieldDataFile file;
  ASSERT_TRUE(file.open(dir.file("d"), false));
  float out[2];
  ASSERT_TRUE(file.read_values(ref(0, 0, 1), FldType::kDouble, 2, out, 1));
  EXPECT_EQ(out[0], 0.1f);
  // 1e300 does not fit a float, yet the read succeeds and stores infinity.
  EXPECT_TRUE(std::isinf(out[1]));
}

TEST(FieldData, TextSkipsLinesThenOffsetThenStride) {
  qtest::TempDir dir;
  qtest::write_text(dir.file("t"), "first header\nsecond header\n9 1 9 2\t9 3\n");
  FieldDataFile file;
  ASSERT_TRUE(file.open(dir.file("t"), true));
  std::vector<float> out(3);
  // In text, skip counts lines, not bytes. The numbers left are 9 1 9 2 9 3, of which offset 1 and
  // stride 2 take 1, 2 and 3.
  ASSERT_TRUE(file.read_values(ref(2, 1, 2), FldType::kFloat, 3, out.data(), 1)) << file.error();
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3}));
}

// Lines and zero bytes past the reader's blocks of 64 KiB.
TEST(FieldData, TextLinesLongerThanTheReadersBlocks) {
  qtest::TempDir dir;
  std::vector<double> numbers;
  for (int i = 0; i < 30000; ++i) numbers.push_back(i % 1000);
  std::string text = "header\r\n" + qtest::fld_text(numbers, 20000, 0, "\r\n");
  qtest::write_text(dir.file("long"), text);
  // The intact text is already written, so this changes the second file alone.
  text[100000] = '\0';
  qtest::write_text(dir.file("zero"), text);
  FieldDataFile file, broken;
  ASSERT_TRUE(file.open(dir.file("long"), true));
  ASSERT_TRUE(broken.open(dir.file("zero"), true));
  std::vector<float> out(30000);
  ASSERT_TRUE(file.read_values(ref(1, 0, 1), FldType::kFloat, 30000, out.data(), 1)) << file.error();
  EXPECT_EQ(out[19999], 999.0f);
  EXPECT_EQ(out[29999], 999.0f);
  EXPECT_FALSE(broken.read_values(ref(1, 0, 1), FldType::kFloat, 30000, out.data(), 1));
  // Lines count from 1, so the expected number is one more than the line ends before the zero
  // byte.
  const auto line = 1 + std::count(text.begin(), text.begin() + 100000, '\n');
  EXPECT_NE(broken.error().find("line " + std::to_string(line) + ": a zero byte at offset 100000"), std::string::npos)
      << broken.error();
}

// A file left open continues: binary after the step's whole block, text at
// the line after the one that held the last value taken.
TEST(FieldData, KeptOpenFilesContinueWhereTheStepStopped) {
  qtest::TempDir dir;
  // Two steps of two kinds interleaved: a0 b0 a1 b1 | a0 b0 a1 b1 (after 4 bytes each).
  std::vector<unsigned char> bytes = qtest::fld_binary("float", {1, 10, 2, 20}, 4);
  const auto second = qtest::fld_binary("float", {3, 30, 4, 40}, 4);
  bytes.insert(bytes.end(), second.begin(), second.end());
  qtest::write_bytes(dir.file("b"), bytes);
  FieldDataFile a, b;
  ASSERT_TRUE(a.open(dir.file("b"), false));
  ASSERT_TRUE(b.open(dir.file("b"), false));
  float va[2], vb[2];
  // A step is 4 skipped bytes plus 2 values * stride 2 * 4 bytes, 20 in all. Both readers must
  // resume at byte 20 whatever their offset; there skip 4 applies again, and a gets 3 and 4, b 30
  // and 40.
  for (const float step : {0.0f, 2.0f}) {
    ASSERT_TRUE(a.read_values(ref(4, 0, 2), FldType::kFloat, 2, va, 1)) << a.error();
    ASSERT_TRUE(b.read_values(ref(4, 1, 2), FldType::kFloat, 2, vb, 1)) << b.error();
    EXPECT_EQ(va[0], 1 + step);
    EXPECT_EQ(va[1], 2 + step);
    EXPECT_EQ(vb[0], 10 * (1 + step));
    EXPECT_EQ(vb[1], 10 * (2 + step));
  }

  qtest::write_text(dir.file("t"), "1 2 3 99\n4 5 6\n");
  FieldDataFile t;
  ASSERT_TRUE(t.open(dir.file("t"), true));
  float v[3];
  ASSERT_TRUE(t.read_values(ref(0, 0, 1), FldType::kFloat, 3, v, 1));
  // The 99 left over on the first line is dropped, so this read starts at 4.
  ASSERT_TRUE(t.read_values(ref(0, 0, 1), FldType::kFloat, 3, v, 1));
  EXPECT_EQ(v[0], 4);
  EXPECT_EQ(v[2], 6);
}

TEST(FieldData, FilesThatHoldTooLittleAreRefused) {
  qtest::TempDir dir;
  // Two bytes and five shorts make 12 bytes. The strided read needs 2 + (1 + 2 * 2 + 1) * 2 = 14,
  // as nothing after the last value is counted.
  qtest::write_bytes(dir.file("short"), qtest::fld_binary("short", {1, 2, 3, 4, 5}, 2));
  qtest::write_text(dir.file("few"), "h\n1 2\n3\n");
  qtest::write_text(dir.file("word"), "1 2 x3 4\n");
  qtest::write_text(dir.file("zeros"), std::string(4096, '\0'));
  // The zero byte is added as a string of length one, because a literal converted to std::string
  // would end at it. Both numbers asked for stand before it, yet the read must fail.
  qtest::write_text(dir.file("zero later"), "h\n1 2" + std::string(1, '\0') + "\n");
  std::filesystem::create_directory(dir.file("dir"));
  struct Case {
    const char* what;
    std::string name;
    bool text;
    FldFile r;
    int64_t count;
    const char* message;
  };
  const std::vector<Case> cases = {
      // Values 1, 3, 5 after 2 bytes need bytes 2 .. 13 of 12.
      {"binary short of the strided values", "short", false, ref(2, 1, 2), 3, "ends before the 14 bytes that skip 2, offset 1, stride 2 and 3 values need"},
      {"binary skip past the end", "short", false, ref(40, 0, 1), 3, "ends before"},
      {"text with fewer numbers", "few", true, ref(1, 0, 1), 4, "holds 3 of the 4 numbers"},
      {"text skip past the end", "few", true, ref(5, 0, 1), 1, "ends within the 5 lines to skip"},
      {"text token that is no number", "word", true, ref(0, 0, 1), 3, "line 1: \"x3\" is not a number"},
      {"text of zero bytes, skipped", "zeros", true, ref(2, 0, 1), 1, "line 1: a zero byte at offset 0; this is no text file"},
      {"text with a zero byte among the numbers", "zero later", true, ref(1, 0, 1), 2, "line 2: a zero byte at offset 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FieldDataFile file;
    ASSERT_TRUE(file.open(dir.file(c.name), c.text));
    std::vector<float> out(4);
    EXPECT_FALSE(file.read_values(c.r, FldType::kShort, c.count, out.data(), 1));
    EXPECT_NE(file.error().find(dir.file(c.name) + ": "), std::string::npos) << file.error();
    EXPECT_NE(file.error().find(c.message), std::string::npos) << file.error();
  }
  for (const bool text : {false, true}) {
    FieldDataFile file;
    // One object is opened twice here: after a failed open it must still report the reason of the
    // next one.
    EXPECT_FALSE(file.open(dir.file("dir"), text));
    EXPECT_NE(file.error().find("a folder, not a regular file"), std::string::npos) << file.error();
    EXPECT_FALSE(file.open(dir.file("missing"), text));
    EXPECT_NE(file.error().find("can not open " + dir.file("missing")), std::string::npos);
  }
}

}  // namespace
