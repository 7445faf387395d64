// The line reader: bulk runs split over the thread team hand out the same
// lines with the same numbers as reading line by line, across block ends,
// skipped lines, CR LF and lines longer than a block.
#include <gtest/gtest.h>
#include <omp.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "inputs/ucd/text_lines.h"

namespace {

struct Line {
  std::string text;
  int64_t number;
  bool operator==(const Line&) const = default;
};

std::string random_text(std::mt19937& rng, int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    switch (rng() % 8) {
      case 0: out += "# comment " + std::to_string(i); break;
      case 1: out += " \t "; break;
      case 2: out += std::string(300 + rng() % 900, 'x'); break;  // longer than a block
      default: out += std::to_string(i) + " " + std::to_string(rng() % 1000) + "\t1.5e3"; break;
    }
    out += rng() % 3 == 0 ? "\r\n" : "\n";
  }
  return out + "last 1 2";  // no line end
}

TEST(TextLines, BulkRunsGiveTheLinesOfASequentialRead) {
  std::mt19937 rng(7);
  qtest::TempDir dir;
  const std::string path = dir.file("t.txt");
  qtest::write_text(path, random_text(rng, 5000));

  std::vector<Line> sequential;
  TextLines one;
  ASSERT_TRUE(one.open(path));
  for (std::string_view line; one.next(line);) sequential.push_back({std::string(line), one.line_no()});

  const int team = omp_get_max_threads();
  for (const int threads : {1, 4}) {
    omp_set_num_threads(threads);
    TextLines in;
    ASSERT_TRUE(in.open(path));
    in.set_block_bytes(512, 64);
    std::vector<Line> got(sequential.size());
    size_t at = 0;
    while (at < sequential.size()) {
      const int64_t n = std::min<int64_t>(1 + rng() % 300, static_cast<int64_t>(sequential.size() - at));
      if (rng() % 4 == 0) {  // one line by itself between the runs
        std::string_view line;
        ASSERT_TRUE(in.next(line));
        got[at++] = {std::string(line), in.line_no()};
        continue;
      }
      ASSERT_TRUE(in.bulk(n, "lines", [&](int64_t i, std::string_view line, int64_t number) {
        got[at + i] = {std::string(line), number};
        return std::string();
      })) << in.error();
      at += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].text, sequential[i].text) << threads << " threads, line " << i;
      ASSERT_EQ(got[i].number, sequential[i].number) << threads << " threads, line " << i;
    }
    std::string_view rest;
    EXPECT_FALSE(in.next(rest));
  }
  omp_set_num_threads(team);
}

TEST(TextLines, TheLowestFailingLineIsReported) {
  qtest::TempDir dir;
  std::string text;
  for (int i = 1; i <= 2000; ++i) text += (i == 1500 || i == 1900 ? "bad\n" : "1 2 3\n");
  qtest::write_text(dir.file("t.txt"), text);
  TextLines in;
  ASSERT_TRUE(in.open(dir.file("t.txt")));
  in.set_block_bytes(1024, 64);
  const int team = omp_get_max_threads();
  omp_set_num_threads(4);
  EXPECT_FALSE(in.bulk(2000, "lines", [](int64_t, std::string_view line, int64_t) {
    return line == "bad" ? std::string("not a number") : std::string();
  }));
  omp_set_num_threads(team);
  EXPECT_EQ(in.error(), dir.file("t.txt") + ": line 1500: not a number");

  TextLines short_file;
  ASSERT_TRUE(short_file.open(dir.file("t.txt")));
  EXPECT_FALSE(short_file.skip(2001, "node lines"));
  EXPECT_EQ(short_file.error(), dir.file("t.txt") + ": line 2000: the file ends after 2000 of the 2001 node lines");
}

// A zero byte ends the text: the lines before it are read, the line that
// holds it is an error naming its offset, line by line and in bulk alike;
// and the buffer stays near the file's size.
TEST(TextLines, AZeroByteStopsTheReadingWithItsOffset) {
  const std::string zeros(4096, '\0');
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // read before the stop
    const char* error;
  };
  const Row rows[] = {
      {"zeros only", zeros, {}, "line 1: byte 0 is a zero byte: the file is no text"},
      {"zeros after two lines", "a 1\nb 2\n" + zeros, {"a 1", "b 2"}, "line 3: byte 8 is a zero byte: the file is no text"},
      {"a zero inside a line", "a 1\n# note\nb 2" + zeros + "\nc 3\n", {"a 1"},
       "line 3: byte 14 is a zero byte: the file is no text"},
  };
  qtest::TempDir dir;
  const std::string path = dir.file("t.txt");
  for (const Row& row : rows) {
    qtest::write_text(path, row.text);
    for (const bool in_bulk : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (in_bulk ? ", in bulk" : ", line by line"));
      TextLines in;
      ASSERT_TRUE(in.open(path));
      std::vector<std::string> got;
      if (in_bulk) {
        EXPECT_FALSE(in.bulk(3, "lines", [&](int64_t i, std::string_view line, int64_t) {
          if (i < static_cast<int64_t>(row.lines.size())) got.emplace_back(line);
          return std::string();
        }));
      } else {
        for (std::string_view line; in.next(line);) got.emplace_back(line);
      }
      EXPECT_EQ(got, row.lines);
      EXPECT_EQ(in.error(), path + ": " + row.error);
      EXPECT_LE(in.buffer_bytes(), size_t{1} << 16);
    }
  }

  // A line without end, longer than the block, grows the buffer to about its size.
  const std::string long_line(1 << 20, 'x');
  qtest::write_text(path, long_line);
  TextLines in;
  ASSERT_TRUE(in.open(path));
  in.set_block_bytes(4096, 1024);
  std::string_view line;
  ASSERT_TRUE(in.next(line));
  EXPECT_EQ(line.size(), long_line.size());
  EXPECT_LE(in.buffer_bytes(), long_line.size() + (size_t{1} << 16));
}

TEST(TextLines, NumbersOfTheFields) {
  struct Row {
    const char* text;
    bool ok;
    float value;
  };
  const Row reals[] = {{"1.5", true, 1.5f}, {"+2", true, 2.0f}, {"-1e-3", true, -1e-3f}, {"3.0E+02", true, 300.0f},
                       {"1e400", true, INFINITY}, {"abc", false, 0}, {"1.0x", false, 0}, {"", false, 0}, {"1,5", false, 0}};
  for (const Row& r : reals) {
    float v = 0;
    EXPECT_EQ(parse_text_real(r.text, v), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.text;
    }
  }
  // 0.1 is rounded to double first, then to float, as a strtod reader gives it.
  float v = 0;
  ASSERT_TRUE(parse_text_real("0.10000000149011611938", v));
  EXPECT_EQ(v, static_cast<float>(0.10000000149011611938));
  int32_t n = 0;
  EXPECT_TRUE(parse_text_int("+12", n));
  EXPECT_EQ(n, 12);
  EXPECT_FALSE(parse_text_int("12abc", n));
  EXPECT_FALSE(parse_text_int("3000000000", n));
  TextFields f("7 2.9 x");
  EXPECT_TRUE(f.node_number(n));
  EXPECT_EQ(n, 7);
  EXPECT_TRUE(f.node_number(n));
  EXPECT_EQ(n, 2);  // reals are truncated
  EXPECT_FALSE(f.node_number(n));
}

}  // namespace
