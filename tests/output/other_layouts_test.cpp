// The layout a file of out_dir belongs to, told by its name alone.
#include <gtest/gtest.h>

#include <string>

#include "output/other_layouts.h"
#include "support/test_support.h"

namespace {

TEST(OtherLayouts, FilesAreToldByTheirNames) {
  qtest::TempDir dir;
  const char* const names[] = {
      // file_type 0
      "case_0000003_0000008_coord.dat", "case_0000003_0000008_connect.dat", "case_00002_0000003_0000008.kvsml",
      "case_00002_0000003_0000008_value.dat", "case_-0001_0000001_0000001_value.dat",
      // file_type 1
      "case_0000001_0000003.dat",
      // file_type 2
      "case_coord.dat", "case_connect.dat", "case_00002_value.dat", "case_-0002_value.dat",
      // none: the index, other prefixes, other words and shapes
      "case.pfi", "case.pfi.part", "case2_coord.dat", "04-case_coord.dat", "case_x_coord.dat", "case_0000001.dat",
      "case_00002_0000003_0000008_value.tmp", "case_0000003_0000008_coord.dat.tmp", "case__coord.dat", "case_",
      "notes.txt"};
  for (const char* name : names) qtest::write_text(dir.file(name), "");
  const LayoutFileCounts counts = files_by_layout({dir.path(), "case", 0});
  EXPECT_EQ(counts[0], 5);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[2], 4);
  EXPECT_EQ(files_by_layout({dir.file("absent"), "case", 0}), LayoutFileCounts{});
}

}  // namespace
