// The record reader over every layout: markers on and off, both byte
// orders, both precisions, text; and the record checks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "binio/record_reader.h"
#include "support/plot3d_fixture.h"
#include "support/test_support.h"

namespace {

// Carries the fixture's writing options over to the reader's own layout type, so one description
// drives both the file that is written and the way it is read. The precision turns from a flag
// into a width, 8 or 4 bytes per real. The fixture's fifth value is not passed on.
RecordReader::Layout reader_layout(const p3test::Layout& l) {
  RecordReader::Layout r;
  r.text = l.text;
  r.big_endian = l.big_endian;
  r.markers = l.markers;
  r.real_bytes = l.doubles ? 8 : 4;
  return r;
}

class RecordReading : public ::testing::Test {
 protected:
  // Each call writes the same f.bin, so a later save in a test replaces the file of an earlier
  // one. The bytes travel in a std::string with its length, so zero bytes in binary records count
  // as content.
  std::string save(const std::string& bytes) {
    const std::string path = dir.file("f.bin");
    qtest::write_text(path, bytes);
    return path;
  }
  qtest::TempDir dir;
};

TEST_F(RecordReading, EveryLayoutGivesTheSameNumbers) {
  for (bool text : {false, true})
    for (bool big : {false, true})
      for (bool markers : {false, true})
        for (bool doubles : {false, true}) {
          // Text therefore runs only with big false and markers true, once per precision: 8 binary
          // layouts and 2 text ones.
          if (text && (big || !markers)) continue;  // text has neither
          const p3test::Layout l{text, big, markers, doubles, true};
          SCOPED_TRACE(testing::Message() << "text " << text << " big " << big << " markers " << markers
                                          << " doubles " << doubles);
          p3test::RecordFile f(l);
          // The values show up a wrong byte order or a lost sign: 1 << 20, read with its four
          // bytes reversed, would be 4096.
          f.ints({3, -7, 1 << 20}).end().reals({0.1, -2.5, 1e30}).end();
          RecordReader r;
          ASSERT_TRUE(r.open(save(f.bytes()), reader_layout(l)));
          int32_t ints[3];
          float reals[3];
          // begin_record takes the payload size in bytes, 3 * 4 = 12 here. The && chain stops at
          // the first call that fails, so the printed error belongs to that call.
          ASSERT_TRUE(r.begin_record(12) && r.read_ints(ints, 3) && r.end_record()) << r.error();
          // The payload is 24 or 12 bytes by precision, yet read_reals fills floats in both cases.
          ASSERT_TRUE(r.begin_record(3 * (doubles ? 8 : 4)) && r.read_reals(reals, 3) && r.end_record()) << r.error();
          EXPECT_EQ(ints[0], 3);
          EXPECT_EQ(ints[1], -7);
          EXPECT_EQ(ints[2], 1 << 20);
          // Exact equality holds in both precisions, because the double 0.1 rounds to the same
          // float as the literal 0.1f.
          EXPECT_EQ(reals[0], 0.1f);
          EXPECT_EQ(reals[1], -2.5f);
          EXPECT_EQ(reals[2], 1e30f);
        }
}

TEST_F(RecordReading, LargeBigEndianDoublesAreReversedAndNarrowed) {
  const p3test::Layout l{false, true, true, true, true};
  std::vector<double> v(3'000'000);
  // The values run from -7 to 1499992.5 in steps of a half, and a float holds each of them
  // exactly. Narrowing loses nothing, so a mismatch means misplaced or wrongly ordered bytes.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) * 0.5 - 7.0;
  p3test::RecordFile f(l);
  f.reals(v).end();
  RecordReader r;
  ASSERT_TRUE(r.open(save(f.bytes()), reader_layout(l)));
  std::vector<float> out(v.size());
  ASSERT_TRUE(r.begin_record(8 * int64_t(v.size())) && r.read_reals(out.data(), out.size()) && r.end_record()) << r.error();
  // The odd stride lands on varying offsets within any power-of-two block. Its last sample is
  // element 2,999,730, hence the separate check of the final element.
  for (size_t i = 0; i < v.size(); i += 99'991) EXPECT_EQ(out[i], static_cast<float>(v[i])) << i;
  EXPECT_EQ(out.back(), static_cast<float>(v.back()));
}

TEST_F(RecordReading, MarkersMustAgreeWithTheContentAndEachOther) {
  const p3test::Layout l{false, false, true, false, true};
  // In the first case both markers agree with each other but not with the expected payload. In the
  // second the leading marker is right and the trailing one, at byte 4 + 12 = 16, is not.
  struct Case {
    int64_t stated, trailing, expected;  // markers written, payload the reader expects
    const char* message;
  } cases[] = {
      {16, 16, 12, "states 16 bytes, but its content takes 12 bytes"},
      {12, 13, 12, "trailing record marker at byte 16 states 13 bytes, the leading one 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    p3test::RecordFile f(l);
    // Only the markers are altered; the payload stays three ints, 12 bytes.
    f.ints({1, 2, 3}).end(c.stated, c.trailing);
    RecordReader r;
    ASSERT_TRUE(r.open(save(f.bytes()), reader_layout(l)));
    int32_t v[3];
    EXPECT_FALSE(r.begin_record(c.expected) && r.read_ints(v, 3) && r.end_record());
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    // rfind with position 0 is a prefix test: the message must open with the path of the file.
    EXPECT_EQ(r.error().rfind(dir.file("f.bin"), 0), 0u) << r.error();
  }

  // A record left short of its end, and one opened inside another.
  p3test::RecordFile f(l);
  f.ints({1, 2, 3}).end();
  RecordReader r;
  ASSERT_TRUE(r.open(save(f.bytes()), reader_layout(l)));
  int32_t v[2];
  // Two of three ints leave the position at 4 + 8 = 12, while the payload ends at 4 + 12 = 16.
  // end_record must report this and not skip the rest.
  ASSERT_TRUE(r.begin_record(12) && r.read_ints(v, 2));
  EXPECT_FALSE(r.end_record());
  EXPECT_NE(r.error().find("ends at byte 12, but its marker says byte 16"), std::string::npos) << r.error();
  RecordReader twice;
  ASSERT_TRUE(twice.open(save(f.bytes()), reader_layout(l)));
  EXPECT_TRUE(twice.begin_record(12));
  EXPECT_FALSE(twice.begin_record(12));
  EXPECT_NE(twice.error().find("before the one at byte 0 was closed"), std::string::npos) << twice.error();
}

TEST_F(RecordReading, RecordsBeyondFourGibibytes) {
  // A sparse file: a record at byte 4 GiB + 12, after a hole.
  const int64_t at = (int64_t{1} << 32) + 12;
  p3test::RecordFile f({});
  f.ints({7, 8, 9}).end();
  const std::string path = dir.file("big.bin");
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  // Writing after a seek past the end leaves a gap that reads as zeros, so the 4 GiB need not be
  // written. An offset cut to 32 bits would become 12 and land in that gap.
  ASSERT_EQ(fseeko(fp, at, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(f.bytes().data(), 1, f.bytes().size(), fp), f.bytes().size());
  ASSERT_EQ(std::fclose(fp), 0);
  RecordReader r;
  ASSERT_TRUE(r.open(path, {}));
  // The record takes 20 bytes: two 4-byte markers around 12 bytes of ints.
  EXPECT_EQ(r.size(), at + 20);
  ASSERT_TRUE(r.seek(at));
  int32_t v[3];
  ASSERT_TRUE(r.begin_record(12) && r.read_ints(v, 3) && r.end_record()) << r.error();
  EXPECT_EQ(v[2], 9);
  EXPECT_EQ(r.tell(), at + 20);
  // The position is now the end of the file, so even the leading marker can not be read. Its
  // offset in the message, 4294967296 + 32, must be printed in full width.
  EXPECT_FALSE(r.begin_record(4));
  EXPECT_NE(r.error().find("file ends early (record marker at byte 4294967328)"), std::string::npos) << r.error();
}

TEST_F(RecordReading, ARecordTooLongForItsMarkerIsRefused) {
  p3test::RecordFile f({});
  f.ints({1}).end();
  RecordReader r;
  ASSERT_TRUE(r.open(save(f.bytes()), {}));
  // The largest length four bytes can state is 4294967295. One more, cut to 32 bits, would turn
  // into 0, so the length must be checked before it is compared with a marker.
  EXPECT_FALSE(r.begin_record(int64_t{1} << 32));
  EXPECT_NE(r.error().find("longer than a 4-byte record marker can state"), std::string::npos) << r.error();
}

TEST_F(RecordReading, TextOfAnyLineLengthWithFortranExponents) {
  std::string text = "  3\t4\r\n";
  for (int i = 0; i < 100000; ++i) text += std::to_string(i % 10) + " ";  // one line of 200 kB
  // D and d stand for e in Fortran output, so 1.5D+02 is 150 and -2.0d-1 is -0.2. C's own number
  // parsing does not know these exponents.
  text += "\r\n1.5D+02 -2.0d-1 +7 1e-3\n";
  RecordReader::Layout l;
  l.text = true;
  RecordReader r;
  ASSERT_TRUE(r.open(save(text), l));
  int32_t two[2];
  // Text values are read here without begin_record; tabs, blanks and line ends all just separate
  // tokens.
  ASSERT_TRUE(r.read_ints(two, 2));
  EXPECT_EQ(two[0], 3);
  EXPECT_EQ(two[1], 4);
  std::vector<float> line(100000);
  ASSERT_TRUE(r.read_reals(line.data(), line.size())) << r.error();
  EXPECT_EQ(line[99999], 9.0f);
  float tail[4];
  ASSERT_TRUE(r.read_reals(tail, 4)) << r.error();
  EXPECT_EQ(tail[0], 150.0f);
  EXPECT_EQ(tail[1], -0.2f);
  EXPECT_EQ(tail[2], 7.0f);
  EXPECT_EQ(tail[3], 1e-3f);
}

TEST_F(RecordReading, TokensLongerThanTheWindow) {
  const std::string zeros(3'000'000, '0');  // longer than the reader's first window
  RecordReader::Layout l;
  l.text = true;
  for (const std::string& text : {"7 " + zeros + "5 9", "7 9 " + zeros + "5"}) {  // the last token ends the file
    RecordReader r;
    ASSERT_TRUE(r.open(save(text), l));
    int32_t v[3];
    ASSERT_TRUE(r.read_ints(v, 3)) << r.error();
    // The long token is worth 5, and the sum is 21 wherever it stands. Cut in two at a window's
    // edge, it would give an extra value: 7, 0, 5 sums to 12.
    EXPECT_EQ(v[0] + v[1] + v[2], 21);
    // The position must count the bytes of the tokens taken, up to the very end, with no line feed
    // there to close the last one.
    EXPECT_EQ(r.tell(), static_cast<int64_t>(text.size()));
    EXPECT_FALSE(r.read_ints(v, 1));
  }
}

TEST_F(RecordReading, TextThatEndsEarlyOrIsNoNumberIsRefused) {
  RecordReader::Layout l;
  l.text = true;
  // The text is a std::string because some cases hold zero bytes: given with an explicit length,
  // "1 2\0 3" keeps all 6 characters, where a plain C string would end after "1 2". The zero byte
  // is tried at the start, right after a digit and after a blank.
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {{"1 2", "the text ends after 2 of 3 values"},
               {"1 x 3", "the token x at byte 2 is not a number"},
               {std::string(4096, '\0'), "a zero byte at byte 0, which no text holds"},
               {std::string("1 2\0 3", 6), "a zero byte at byte 3, which no text holds"},
               {std::string("1 2 \0", 5), "a zero byte at byte 4, which no text holds"}};
  for (const auto& c : cases) {
    // Shortened so that the case of 4096 zero bytes does not flood the trace.
    SCOPED_TRACE(c.text.substr(0, 8));
    RecordReader r;
    ASSERT_TRUE(r.open(save(c.text), l));
    float v[3];
    EXPECT_FALSE(r.read_reals(v, 3));
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
  }
}

TEST_F(RecordReading, OnlyRegularFilesAreOpenedInEitherForm) {
  const std::string fifo = dir.file("fifo"), folder = dir.file("folder");
  // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here. The
  // reader must refuse it without waiting, or the test hangs.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  for (bool text : {false, true}) {
    RecordReader::Layout l;
    l.text = text;
    // std::pair turns the literals, which differ in length, into const char*, so both entries have
    // one type and can share the list.
    for (const auto& [path, what] : {std::pair{fifo, "(a FIFO, not a regular file)"},
                                     std::pair{folder, "(a folder, not a regular file)"}}) {
      SCOPED_TRACE(path + (text ? " as text" : " as binary"));
      RecordReader r;
      EXPECT_FALSE(r.open(path, l));
      EXPECT_EQ(r.error(), "can not open " + path + " " + what);
    }
  }
}

}  // namespace
