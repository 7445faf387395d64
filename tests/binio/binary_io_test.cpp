// Binary reader and writer: framing, byte order, chunked and bulk reads,
// files that end early, and checked writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "binio/binary_reader.h"
#include "binio/binary_writer.h"
#include "binio/file_view.h"
#include "support/test_support.h"

namespace {

// Little-endian bytes of 32-bit words, for fixtures.
void put_word(std::vector<unsigned char>& out, uint32_t w) {
  // Lowest byte first, whatever the host order: 0x01020304 becomes 04 03 02 01.
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(w >> (8 * b)));
}
void put_word_big(std::vector<unsigned char>& out, uint32_t w) {
  // Highest byte first: 0x01020304 becomes 01 02 03 04.
  for (int b = 3; b >= 0; --b) out.push_back(static_cast<unsigned char>(w >> (8 * b)));
}
uint32_t float_bits(float f) {
  uint32_t w;
  // Copying the bytes is the defined way to get at the bits; reading the float through a uint32_t
  // pointer would break the aliasing rules.
  std::memcpy(&w, &f, 4);
  return w;
}
// A framed record: its byte length before and after the payload words.
void put_record(std::vector<unsigned char>& out, const std::vector<uint32_t>& words) {
  // The words {1, 2, 3} become 12, 1, 2, 3, 12: 20 bytes for 12 of payload.
  put_word(out, static_cast<uint32_t>(4 * words.size()));
  for (uint32_t w : words) put_word(out, w);
  put_word(out, static_cast<uint32_t>(4 * words.size()));
}

// GoogleTest builds a new fixture object for every test, so each test has a directory of its own
// and the fixed file names do not collide between tests.
class BinaryIo : public ::testing::Test {
 protected:
  // Within one test a second call with the same name writes to the same path, so files needed side
  // by side must be given different names.
  std::string file(const std::vector<unsigned char>& bytes, const char* name = "in.bin") {
    const std::string path = dir.file(name);
    qtest::write_text(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }
  qtest::TempDir dir;
};

// The same five words once as 20 plain bytes and once as three records of 12, 12 and 20 bytes. The
// calls are identical in both passes, and only set_framed differs.
TEST_F(BinaryIo, PlainAndFramedRecordsGiveTheSameValues) {
  std::vector<unsigned char> plain, framed;
  for (uint32_t w : {7u, float_bits(2.5f), 1u, 2u, 3u}) put_word(plain, w);
  put_record(framed, {7});
  put_record(framed, {float_bits(2.5f)});
  put_record(framed, {1, 2, 3});

  for (bool is_framed : {false, true}) {
    SCOPED_TRACE(is_framed ? "framed" : "plain");
    BinaryReader r;
    ASSERT_TRUE(r.open(file(is_framed ? framed : plain)));
    r.set_framed(is_framed);
    int32_t n = 0;
    float f = 0;
    int32_t v[3] = {};
    EXPECT_TRUE(r.read_record_i32(n));
    EXPECT_TRUE(r.read_record_f32(f));
    EXPECT_TRUE(r.read_record_i32s(v, 3));
    EXPECT_EQ(n, 7);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(v[2], 3);
    // Nothing left means that the closing marker of the last record was consumed too.
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_FALSE(r.failed());
  }
}

TEST_F(BinaryIo, FramedBulkRecordsDropTheMarkers) {
  // More records than one staging batch holds.
  constexpr size_t kRecords = 400000;
  std::vector<unsigned char> bytes;
  bytes.reserve(kRecords * 16);
  // Each record takes 16 bytes, 8 of them payload. A marker left in the output would show up as an
  // 8 and shift all pairs after it, which the check of i against ~i notices.
  for (uint32_t i = 0; i < kRecords; ++i) put_record(bytes, {i, ~i});
  BinaryReader r;
  ASSERT_TRUE(r.open(file(bytes)));
  r.set_framed(true);
  EXPECT_EQ(r.records_size(kRecords, 8), static_cast<int64_t>(bytes.size()));
  std::vector<uint32_t> out(2 * kRecords);
  ASSERT_TRUE(r.read_records(out.data(), 8, kRecords));
  for (uint32_t i = 0; i < kRecords; ++i) {
    ASSERT_EQ(out[2 * i], i);
    ASSERT_EQ(out[2 * i + 1], ~i);
  }
  EXPECT_EQ(r.remaining(), 0);

  // Skipping all records but the last must land exactly on record 399999. After that one is read
  // the file is used up, so one more skip has to fail.
  ASSERT_TRUE(r.rewind());
  EXPECT_TRUE(r.skip_records(kRecords - 1, 8));
  EXPECT_TRUE(r.read_records(out.data(), 8, 1));
  EXPECT_EQ(out[0], kRecords - 1);
  EXPECT_FALSE(r.skip_records(1, 8));
}

// The file has 8 bytes and every attempt starts after the first word, with 4 bytes left. Each
// attempt asks for more than that, for a position outside the file, or for a move backwards
// through skip.
TEST_F(BinaryIo, ShortFilesFailWithTheFileName) {
  std::vector<unsigned char> bytes;
  put_word(bytes, 1);
  put_word(bytes, 2);
  const std::string path = file(bytes, "short.bin");

  struct Attempt {
    const char* what;
    bool (*read)(BinaryReader&);
  };
  // The lambdas capture nothing, so they convert to the plain function pointers of Attempt. The
  // huge counts are chosen by their size: 2^62 items of 4 bytes and 2^61 records of 8 bytes both
  // come to 2^64, which is 0 in 64 bits.
  const Attempt attempts[] = {
      {"three words of two", [](BinaryReader& r) { int32_t v[3]; return r.read_i32s(v, 3); }},
      {"framed record", [](BinaryReader& r) { r.set_framed(true); int32_t v; return r.read_record_i32(v); }},
      {"bulk records", [](BinaryReader& r) { float v[4]; return r.read_records(v, 4, 3); }},
      {"framed bulk records", [](BinaryReader& r) { r.set_framed(true); float v[4]; return r.read_records(v, 4, 1); }},
      {"skip", [](BinaryReader& r) { return r.skip(9); }},
      {"seek", [](BinaryReader& r) { return r.seek(9); }},
      {"negative skip", [](BinaryReader& r) { return r.skip(-1); }},
      // Counts whose byte size wraps around to 0 must not pass as empty reads.
      {"huge count", [](BinaryReader& r) { int32_t v; return r.read_i32s(&v, size_t{1} << 62); }},
      {"huge record count", [](BinaryReader& r) { int32_t v; return r.read_records(&v, 8, size_t{1} << 61); }},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.what);
    // A new reader per attempt, so a failure left by one attempt can not make the next one pass.
    BinaryReader r;
    ASSERT_TRUE(r.open(path));
    int32_t first = 0;
    ASSERT_TRUE(r.read_i32(first));
    EXPECT_FALSE(a.read(r));
    EXPECT_TRUE(r.failed());
    EXPECT_NE(r.error().find(path), std::string::npos) << r.error();
  }

  BinaryReader missing;
  EXPECT_FALSE(missing.open(dir.file("absent.bin")));
  EXPECT_NE(missing.error().find(dir.file("absent.bin")), std::string::npos);
}

TEST_F(BinaryIo, FitsRefusesNegativeAndHugeCounts) {
  std::vector<unsigned char> bytes(40, 0);
  BinaryReader r;
  ASSERT_TRUE(r.open(file(bytes)));
  ASSERT_TRUE(r.skip(8));
  // After the skip 32 bytes are left: 8 items of 4 bytes fill them exactly, 9 would need 36.
  EXPECT_TRUE(r.fits(8, 4));
  EXPECT_FALSE(r.fits(9, 4));
  EXPECT_FALSE(r.fits(-1, 4));
  EXPECT_FALSE(r.fits(4, -1));
  // These products do not fit in 64 bits, so the answer must not rest on a wrapped multiplication.
  EXPECT_FALSE(r.fits(INT64_MAX, 4));
  EXPECT_FALSE(r.fits(INT64_MAX / 2, INT64_MAX / 2));
  EXPECT_TRUE(r.fits(0, 4));
  // Items of size 0 need no bytes, so even the largest count fits.
  EXPECT_TRUE(r.fits(INT64_MAX, 0));
}

TEST_F(BinaryIo, TinyChunksReadTheSameData) {
  // 5003 is a multiple of neither 3 nor 1024, so those chunk sizes end in a partial chunk (2 and
  // 907 items). A chunk of 1 gives the most pieces, and 1024000 takes the whole array at once.
  std::vector<uint32_t> words(5003);
  std::iota(words.begin(), words.end(), 100u);
  std::vector<unsigned char> bytes;
  for (uint32_t w : words) put_word(bytes, w);
  const std::string path = file(bytes);
  for (int64_t chunk : {1, 3, 1024, 1024000}) {
    BinaryReader r;
    ASSERT_TRUE(r.open(path));
    r.set_chunk_items(chunk);
    std::vector<uint32_t> out(words.size());
    ASSERT_TRUE(r.read_i32s(reinterpret_cast<int32_t*>(out.data()), out.size())) << chunk;
    EXPECT_EQ(out, words) << chunk;
  }
}

TEST_F(BinaryIo, BigEndianFiles) {
  std::vector<unsigned char> bytes;
  // The four bytes all differ, so a read in the wrong order would give 0x04030201 and not pass by
  // chance.
  put_word_big(bytes, 0x01020304u);
  put_word_big(bytes, float_bits(-3.25f));
  put_word_big(bytes, static_cast<uint32_t>(-5));
  BinaryReader r;
  ASSERT_TRUE(r.open(file(bytes)));
  r.set_byte_order(BinaryReader::ByteOrder::Big);
  int32_t a = 0, c = 0;
  float b = 0;
  EXPECT_TRUE(r.read_i32(a));
  EXPECT_TRUE(r.read_f32(b));
  EXPECT_TRUE(r.read_i32(c));
  EXPECT_EQ(a, 0x01020304);
  EXPECT_EQ(b, -3.25f);
  EXPECT_EQ(c, -5);
}

// Items of 12 bytes (a 2-byte tag, two words, 2 bytes of 0xEE) with words
// 2i+1 and 2i+2; the words are kept, the rest is skipped.
TEST_F(BinaryIo, StridedWordsKeepTheirFieldOfEveryItem) {
  for (const int64_t count : {int64_t{3}, int64_t{1000000}}) {  // one piece; pieces for the team
    for (const auto order : {BinaryReader::ByteOrder::Little, BinaryReader::ByteOrder::Big}) {
      std::vector<unsigned char> bytes = {'h', 'd'};
      for (int64_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), {0xAB, 0xCD});
        for (uint32_t w : {uint32_t(2 * i + 1), uint32_t(2 * i + 2)}) {
          order == BinaryReader::ByteOrder::Big ? put_word_big(bytes, w) : put_word(bytes, w);
        }
        bytes.insert(bytes.end(), {0xEE, 0xEE});
      }
      // One stray byte after the last item: the file is longer than count items but still too
      // short for count + 1.
      bytes.push_back(0x77);
      BinaryReader r;
      ASSERT_TRUE(r.open(file(bytes)));
      r.set_byte_order(order);
      ASSERT_TRUE(r.skip(2));
      std::vector<int32_t> words(2 * count);
      // Items of 12 bytes, with 2 words taken from offset 2 in each. For a count of 3 the output
      // is 1 to 6, the last item giving 5 and 6.
      ASSERT_TRUE(r.read_strided_words(words.data(), count, 12, 2, 2)) << r.error();
      std::vector<int32_t> expected(2 * count);
      std::iota(expected.begin(), expected.end(), 1);
      EXPECT_TRUE(words == expected) << count;
      // The position moves over whole items, including the 2 bytes after the last words: 2 + 36 =
      // 38 for a count of 3.
      EXPECT_EQ(r.tell(), 2 + 12 * count);
      // One item more than the file holds: nothing is read, the file is named.
      ASSERT_TRUE(r.seek(2));
      EXPECT_FALSE(r.read_strided_words(words.data(), count + 1, 12, 2, 2));
      EXPECT_NE(r.error().find("in.bin: file ends early"), std::string::npos) << r.error();
    }
  }
}

TEST_F(BinaryIo, WriterCreatesAndAppends) {
  const std::string path = dir.file("out.bin");
  {
    BinaryWriter w;
    ASSERT_TRUE(w.open(path));
    const int32_t ints[] = {1, -2};
    EXPECT_TRUE(w.write_i32s(ints, 2));
    EXPECT_TRUE(w.write_f32(0.5f));
    EXPECT_TRUE(w.close());
  }
  {
    BinaryWriter w;
    ASSERT_TRUE(w.open(path, BinaryWriter::Mode::Append));
    const uint32_t u[] = {0xFFFFFFFFu};
    EXPECT_TRUE(w.write_u32s(u, 1));
    EXPECT_TRUE(w.write_text("ab"));
    EXPECT_TRUE(w.close());
  }
  const auto bytes = qtest::read_bytes(path);
  // Three words from the first writer, one appended word and two characters: 12 + 4 + 2 = 18
  // bytes. The word comparison below covers the first 16, with 0xFFFFFFFF read back as -1.
  ASSERT_EQ(bytes.size(), 18u);
  EXPECT_EQ(qtest::read_i32s(path), (std::vector<int32_t>{1, -2, static_cast<int32_t>(float_bits(0.5f)), -1}));
  EXPECT_EQ(bytes[16], 'a');

  BinaryWriter w;
  ASSERT_TRUE(w.open(path));  // Create replaces the file
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(qtest::read_bytes(path).empty());
}

TEST_F(BinaryIo, WriteFailuresAreErrors) {
  BinaryWriter full;
  // /dev/full is a Linux device that opens normally and refuses written data with "No space left
  // on device", so it exercises failures after a successful open.
  ASSERT_TRUE(full.open("/dev/full"));
  const std::vector<float> data(1000, 1.0f);
  full.write_f32s(data.data(), data.size());  // may still sit in the buffer
  // The result of close has to be checked: buffered data may reach the device only here, after the
  // write call itself has returned success.
  EXPECT_FALSE(full.close());
  EXPECT_TRUE(full.failed());
  EXPECT_NE(full.error().find("/dev/full"), std::string::npos) << full.error();

  BinaryWriter nowhere;
  EXPECT_FALSE(nowhere.open(dir.file("missing/out.bin")));
  EXPECT_NE(nowhere.error().find("missing/out.bin"), std::string::npos);
  EXPECT_FALSE(nowhere.write_i32(1));

  BinaryWriter placed;
  ASSERT_TRUE(placed.open("/dev/full"));
  // Succeeds because nothing has been written yet, so the failure below comes from place_words
  // alone. That call reports through its own string.
  ASSERT_TRUE(placed.flush());
  std::string why;
  EXPECT_FALSE(placed.place_words(0, data.data(), data.size(), why));
  EXPECT_NE(why.find("/dev/full"), std::string::npos) << why;
  EXPECT_NE(why.find("No space left"), std::string::npos) << why;
}

// Parts placed side by side, in any order, make the file the parts in order.
// Placed parts give the file's words whether or not the file was reserved
// at its final size first; a reservation larger than the disk fails before
// any byte is written, naming the file. Writes of more than 1 MiB go out in
// pieces, placed or in sequence: the pieces make the same file.
// A file written in place (the parts several processes write into one
// file) keeps its size and its other bytes; the writer counts only its own.
TEST_F(BinaryIo, UpdateWritesInPlaceAndCountsItsOwnBytes) {
  const std::string path = dir.file("shared.bin");
  qtest::write_bytes(path, std::vector<unsigned char>(40, 0));
  std::vector<int32_t> words(10, 0);
  BinaryWriter w;
  ASSERT_TRUE(w.open(path, BinaryWriter::Mode::Update));
  const int32_t in_turn[] = {1, 2};
  ASSERT_TRUE(w.seek(8) && w.write_i32s(in_turn, 2) && w.flush());
  std::string why;
  const int32_t placed[] = {3, 4};
  ASSERT_TRUE(w.place_words(24, placed, 2, why)) << why;
  EXPECT_EQ(w.bytes_written(), 16);
  EXPECT_TRUE(w.close());
  words[2] = 1, words[3] = 2, words[6] = 3, words[7] = 4;
  EXPECT_EQ(qtest::read_i32s(path), words);

  BinaryWriter created;  // a file of its own counts up to its last placed byte
  ASSERT_TRUE(created.open(dir.file("own.bin")) && created.flush());
  ASSERT_TRUE(created.place_words(24, placed, 2, why)) << why;
  EXPECT_EQ(created.bytes_written(), 32);
}

// Parts placed side by side, in any order, make the file the parts in order.
// Placed parts give the file's words whether or not the file was reserved
// at its final size first; a reservation larger than the disk fails before
// any byte is written, naming the file. Writes of more than 1 MiB go out in
// pieces, placed or in sequence: the pieces make the same file.
TEST_F(BinaryIo, PlacedWordsLandAtTheirOffsets) {
  std::vector<int32_t> words(700000);
  std::iota(words.begin(), words.end(), -5);
  {
    const std::string path = dir.file("sequential.bin");
    BinaryWriter w;
    ASSERT_TRUE(w.open(path));
    ASSERT_TRUE(w.write_i32s(words.data(), 1));
    // Starts one word into the file, so the pieces of the large write do not begin at offset 0.
    ASSERT_TRUE(w.write_i32s(words.data() + 1, words.size() - 1));  // 2.8 MB in one call
    EXPECT_TRUE(w.close());
    EXPECT_EQ(qtest::read_i32s(path), words);
  }
  for (const bool reserved : {false, true}) {
    const std::string path = dir.file(reserved ? "reserved.bin" : "placed.bin");
    BinaryWriter w;
    ASSERT_TRUE(w.open(path));
    ASSERT_TRUE(reserved ? w.reserve(4 * static_cast<int64_t>(words.size())) : w.flush());
    // The parts hold 1, 6, 399993, 1 and 299999 words; the two large ones come to about 1.6 and
    // 1.2 million bytes.
    const size_t cuts[] = {0, 1, 7, 400000, 400001, 700000};  // two parts above 1 MiB
    std::string why;
#pragma omp parallel for schedule(static, 1)
    for (int part = 4; part >= 0; --part) {
      // Each part has its own message string, as the threads run at the same time; only the copy
      // into the shared `why` needs the critical section.
      std::string own;
      if (!w.place_words(4 * static_cast<int64_t>(cuts[part]), words.data() + cuts[part], cuts[part + 1] - cuts[part], own)) {
#pragma omp critical
        why = own;
      }
    }
    EXPECT_EQ(why, "");
    EXPECT_TRUE(w.close());
    EXPECT_EQ(qtest::read_i32s(path), words) << reserved;
  }
  // The file system holds 256 KiB and the reservation asks for 1 MiB. Where no tmpfs can be
  // mounted the test is marked as skipped, after the checks above have already run.
  qtest::TinyTmpfs disk("size=256k");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
  BinaryWriter w;
  ASSERT_TRUE(w.open(disk.path() + "/big.bin"));
  EXPECT_FALSE(w.reserve(int64_t{1} << 20));
  EXPECT_NE(w.error().find(disk.path() + "/big.bin (No space left on device)"), std::string::npos) << w.error();
}

// A viewed file holds the file's bytes; one cut short by another program
// while it is viewed stops the run with a message naming it, exit status 1.
TEST_F(BinaryIo, FileViewsHoldTheBytesAndStopOnAFileCutShort) {
  // Three pages of 4096 bytes and 5 more, so the last byte sits on a page of its own. The values
  // wrap after 255, as the elements are bytes.
  std::vector<unsigned char> bytes(3 * 4096 + 5);
  std::iota(bytes.begin(), bytes.end(), 0);
  const std::string path = file(bytes);
  qtest::LogCapture logs;
  BinaryReader in;
  ASSERT_TRUE(in.open(path));
  FileView view;
  ASSERT_TRUE(view.open(in, "text"));
  EXPECT_EQ(std::vector<unsigned char>(view.begin(), view.end()), bytes);

  // The statement runs in a child process. Cut to 10 bytes, the file no longer reaches the page of
  // the last byte, so the volatile read touches memory without a file behind it. If that read
  // returned, abort would end the child by a signal and the expected exit code 1 would be missed.
  EXPECT_EXIT(
      {
        if (::truncate(path.c_str(), 10) != 0) std::abort();
        volatile char last = *(view.end() - 1);
        (void)last;
        std::abort();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(logs.errors().find("The input file " + path + " became shorter while it was read"), std::string::npos)
      << logs.errors();
}

}  // namespace
