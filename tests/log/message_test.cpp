// The message function: file names, entry format, appending, the length cut
// and whole entries from many threads at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/message.h"
#include "support/test_support.h"

namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied because the pointer from getenv may not survive the next setenv. Only
  // the pointer to the name is kept, so the name must outlive the object, as a literal does. A
  // null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old, had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // The flag tells a variable that was unset from one that was set to an empty string.
    if (had_) setenv(name_, saved_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

TEST(FilterLog, FileNamesComeFromTheEnvironmentOnEveryCall) {
  {
    ScopedEnv log("FILTER_LOGFILE", nullptr), err("FILTER_ERRFILE", nullptr);
    EXPECT_EQ(filter_log_path(kLogFile), "./quor_filter.log.0000");
    EXPECT_EQ(filter_log_path(kErrorFile), "./quor_filter.err.0000");
  }
  ScopedEnv log("FILTER_LOGFILE", "/tmp/run"), err("FILTER_ERRFILE", "/tmp/fail");
  EXPECT_EQ(filter_log_path(kLogFile), "/tmp/run.0000");
  EXPECT_EQ(filter_log_path(kErrorFile), "/tmp/fail.0000");
  // Changes the variable behind the guard's back, which is harmless: the destructor restores what
  // it saved at the start, not "/tmp/run".
  setenv("FILTER_LOGFILE", "/tmp/other", 1);
  EXPECT_EQ(filter_log_path(kLogFile), "/tmp/other.0000");
}

TEST(FilterLog, EntriesBeginWithABlankAndAreAppended) {
  qtest::LogCapture logs;
  EXPECT_EQ(filter_log(kLogFile, "abc\n"), 0);
  filter_log(kLogFile, "step %d of %s", 3, "run");
  filter_log(kErrorFile, "read_filter_param error.\n");
  // The step entry before it has no line feed, so this one continues the same line with its own
  // leading blank, giving "run \n".
  filter_log(kLogFile, "\n");
  EXPECT_EQ(logs.log(), " abc\n step 3 of run \n");
  EXPECT_EQ(logs.errors(), " read_filter_param error.\n");
}

TEST(FilterLog, EarlierEntriesStay) {
  qtest::LogCapture logs;
  qtest::write_text(logs.log_path(), " from an earlier run\n");
  filter_log(kLogFile, "new\n");
  EXPECT_EQ(logs.log(), " from an earlier run\n new\n");
}

// A cut entry keeps its line feed, so the next entry starts its own line.
TEST(FilterLog, LongMessagesAreCutTo255CharactersKeepingTheLineFeed) {
  qtest::LogCapture logs;
  const std::string text(300, 'x');
  // The limit of 255 leaves out the leading blank. 300 x and a line feed become 254 x and the line
  // feed; without one, 255 x remain. The y and z entries are exactly 255 long and stay whole.
  filter_log(kLogFile, "%s\n", text.c_str());
  filter_log(kLogFile, "%s", text.c_str());
  filter_log(kLogFile, "%s\n", std::string(254, 'y').c_str());
  filter_log(kLogFile, "%s", std::string(255, 'z').c_str());
  EXPECT_EQ(logs.log(), " " + std::string(254, 'x') + "\n " + std::string(255, 'x') + " " +
                            std::string(254, 'y') + "\n " + std::string(255, 'z'));
}

TEST(FilterLog, LongFileNamesAreUsedWhole) {
  qtest::TempDir dir;
  std::string folder = dir.path();
  for (int i = 0; i < 3; ++i) {
    // Three levels of 101 characters and "/run" make 307 beyond the temporary folder, while each
    // single name stays short enough for common file systems.
    folder += "/" + std::string(100, 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  const std::string base = folder + "/run";
  ASSERT_GT(base.size(), 300u);
  ScopedEnv log("FILTER_LOGFILE", base.c_str());
  filter_log(kLogFile, "deep\n");
  EXPECT_EQ(qtest::read_text(base + ".0000"), " deep\n");
}

TEST(FilterLog, UnwritableFolderDropsTheEntry) {
  qtest::TempDir dir;
  // The temporary path may end with this statement, since setenv copies the value and the guard
  // keeps only the name.
  ScopedEnv log("FILTER_LOGFILE", dir.file("missing/folder/run").c_str());
  EXPECT_NE(filter_log(kLogFile, "lost\n"), 0);
  // The missing parent folders must not be created on the way.
  EXPECT_FALSE(qtest::file_exists(dir.file("missing")));
}

TEST(FilterLog, ConcurrentEntriesNeverMix) {
  qtest::LogCapture logs;
  constexpr int kThreads = 16, kEntries = 200;
  // Makes an entry 171 characters long with its line feed, below the cut at 255, so every line
  // must arrive whole.
  const std::string filler(150, '-');
  std::vector<std::thread> team;
  for (int t = 0; t < kThreads; ++t) {
    team.emplace_back([t, &filler] {
      for (int e = 0; e < kEntries; ++e) filter_log(kLogFile, "thread %02d entry %03d %s\n", t, e, filler.c_str());
    });
  }
  for (auto& th : team) th.join();

  std::istringstream lines(logs.log());
  std::set<std::string> seen;
  std::string line;
  while (std::getline(lines, line)) {
    int t = -1, e = -1;
    char tail[200] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), " thread %2d entry %3d %199s", &t, &e, tail), 3) << line;
    char whole[256];
    // Builds the line again from the two numbers read; text of another thread anywhere in it would
    // make the comparison fail.
    std::snprintf(whole, sizeof whole, " thread %02d entry %03d %s", t, e, filler.c_str());
    ASSERT_EQ(line, whole);
    EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
  }
  // Together with the check for repeats, 3200 distinct lines mean that no entry was lost.
  EXPECT_EQ(seen.size(), size_t{kThreads} * kEntries);
}

}  // namespace
