// The fixture writer is checked against hand-counted sizes, so that reader
// tests built on it start from a known file layout.
#include <gtest/gtest.h>

#include "support/ucd_fixture.h"

namespace {

uint32_t word_at(const std::vector<unsigned char>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(UcdFixture, PlainAndFramedSizesOfOneHexa) {
  qtest::UcdFile f = qtest::ucd_hexa_mesh();
  f.node.components = {{"p", "Pa", 1, 1, -9.0f}};
  f.node.values.assign(8, 1.0f);
  // header 7+4+70+4+4, mesh 4+4+8*16+4+4+4+1+32, node section 4+4+44+8*4, element count 4
  const size_t plain = 89 + 181 + 84 + 4;
  EXPECT_EQ(qtest::ucd_bytes(f).size(), plain);
  f.framed = true;
  std::vector<size_t> ends;
  const auto bytes = qtest::ucd_bytes(f, &ends);
  // records: 5 header, 2 + 8 node, 5 element, 1 + 1 + 1 + 8 node section, 1
  ASSERT_EQ(ends.size(), 32u);
  EXPECT_EQ(bytes.size(), plain + 8 * ends.size());
  EXPECT_EQ(ends.back(), bytes.size());
  EXPECT_EQ(word_at(bytes, 0), 7u);
  EXPECT_EQ(word_at(bytes, 11), 7u);
}

TEST(UcdFixture, SparseLayoutsCarryEveryListedEntry) {
  qtest::UcdSection dense;
  dense.components = {{"a", "", 1}, {"v", "", 3}};
  dense.values = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto s3 = qtest::ucd_section_as(dense, 3, {4, 9});
  ASSERT_EQ(s3.numbers.size(), 2u);
  EXPECT_EQ(s3.numbers[1], (std::vector<int32_t>{4, 9}));
  EXPECT_EQ(s3.sparse[1], (std::vector<float>{2, 3, 4, 6, 7, 8}));
  qtest::UcdFile f;
  f.with_mesh = false;
  f.node = s3;
  // 89 header, count 4, datatype 4, 2 headers of 36, per component a count
  // and two records of (4 + 4*veclen)
  EXPECT_EQ(qtest::ucd_bytes(f).size(), 89u + 8 + 72 + (4 + 2 * 8) + (4 + 2 * 16) + 4);
  f.node.datatype = 4;
  EXPECT_EQ(qtest::ucd_bytes(f).size(), 89u + 8 + 72 + (4 + 8 + 8) + (4 + 8 + 3 * 8) + 4);
}

}  // namespace
