// Entries collected by LogBuffer reach the log exactly as filter_log writes
// them, in order, around entries written directly.
#include <gtest/gtest.h>

#include <string>

#include "filter_log.h"
#include "log_buffer.h"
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
