// Entries collected by LogBuffer reach the log exactly as filter_log writes
// them, in order, around entries written directly.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "log/message.h"
#include "log/buffer.h"
#include "support/test_support.h"

TEST(LogBuffer, WritesTheSameEntriesAsTheMessageFunction) {
  const std::string long_text(300, 'x');
  std::string direct, buffered;
  {
    qtest::LogCapture capture;
    filter_log(kLogFile, "first %d\n", 1);
    filter_log(kLogFile, "%s\n", long_text.c_str());
    filter_log(kLogFile, "last\n");
    direct = capture.log();
  }
  {
    qtest::LogCapture capture;
    filter_log(kLogFile, "first %d\n", 1);
    {
      LogBuffer log(kLogFile);
      log.add("%s\n", long_text.c_str());
      EXPECT_EQ(capture.log(), " first 1\n");  // nothing before the flush
    }
    filter_log(kLogFile, "last\n");
    buffered = capture.log();
  }
  EXPECT_EQ(buffered, direct);
  EXPECT_EQ(direct.size(), std::string(" first 1\n").size() + 256 + std::string(" last\n").size());
}

TEST(LogBuffer, FlushesLargeBatchesWhole) {
  qtest::LogCapture capture;
  {
    LogBuffer log(kLogFile);
    for (int i = 0; i < 20000; ++i) log.add("min-max %04d:\n", i);
  }
  const std::string text = capture.log();
  EXPECT_EQ(text.find(" min-max 0000:\n"), 0u);
  EXPECT_NE(text.find(" min-max 19999:\n"), std::string::npos);
  EXPECT_EQ(text.size(), 20000u * 15 + 10000u);  // 15 bytes each below 10000, 16 from 10000
}

// Entries built from pieces hold the text printf gives the same conversions.
TEST(LogBuffer, PiecesGiveThePrintfText) {
  const auto built = [](auto&& fill) {
    qtest::LogCapture capture;
    {
      LogBuffer log(kLogFile);
      LogEntries& entry = log.entry();
      fill(entry);
      entry.end();
    }
    return capture.log();
  };
  const auto printed = [](const char* format, auto... args) {
    qtest::LogCapture capture;
    filter_log(kLogFile, format, args...);
    return capture.log();
  };
  for (const int64_t v : {int64_t{0}, int64_t{7}, int64_t{-7}, int64_t{12345}, int64_t{-123456}, int64_t{INT32_MIN}}) {
    SCOPED_TRACE(v);
    const int i = static_cast<int>(v);
    EXPECT_EQ(built([&](LogEntries& l) { l.text("n: ").integer(v).text("\n"); }), printed("n: %d\n", i));
    EXPECT_EQ(built([&](LogEntries& l) { l.integer(v, 4, true).text(":\n"); }), printed("%04d:\n", i));
    EXPECT_EQ(built([&](LogEntries& l) { l.integer(v, 6).text("\n"); }), printed("%6d\n", i));
  }
  // Ties of the last decimal (2^-9 and 2^-30 end in a 5), signed zeros,
  // the float range, subnormals, and the words of infinities and NaN.
  const double cases[] = {0.0, -0.0, 0.001953125, -0.001953125, 9.313225746154785e-10, 0.5, 1.0 / 3,
                          -2.5e-9, 123456789.123456789, 3.4028234663852886e38, -3.4028234663852886e38,
                          1.401298464324817e-45, std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN()};
  for (const double v : cases) {
    SCOPED_TRACE(v);
    EXPECT_EQ(built([&](LogEntries& l) { l.fixed(v, 20, 8).text(",").fixed(v, 20, 12).text("\n"); }),
              printed("%20.8f,%20.12f\n", v, v));
  }
  // Any float, as the corners of the index log are.
  std::mt19937 rng(23);
  std::string want, got;
  {
    qtest::LogCapture capture;
    LogBuffer log(kLogFile);
      // Any bits, then coordinates of every scale up to 2^31 and beyond it.
    std::uniform_int_distribution<int> scale(-40, 33);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 120000; ++i) {
      const float f = i < 20000 ? std::bit_cast<float>(static_cast<uint32_t>(rng())) : std::ldexp(unit(rng), scale(rng));
      log.entry().fixed(f, 20, 8).text("\n").end();
      char text[400];
      std::snprintf(text, sizeof text, " %20.8f\n", double(f));
      want += text;
    }
    log.flush();
    got = capture.log();
  }
  EXPECT_EQ(got, want);
  // Cut to the length of a message entry.
  const std::string long_text(300, 'x');
  EXPECT_EQ(built([&](LogEntries& l) { l.text(long_text).integer(5).text("\n"); }),
            printed("%s%d\n", long_text.c_str(), 5));
}
