// File names in natural order: digit runs as numbers, Chinese by its collation,
// letters without regard to case, and a total order for names that collate equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "features/editing/NaturalOrder.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}
}  // namespace

TEST(NaturalOrder, DigitRunsCompareAsNumbersWhateverTheOrderGiven) {
  const std::vector<std::string> expected = {"第1份.pdf", "第2份.pdf", "第9份.pdf", "第10份.pdf", "第11份.pdf",
                                             "第100份.pdf"};
  std::vector<fs::path> paths;
  for (const auto& n : expected) paths.push_back(fs::path("/收件箱") / n);
  std::mt19937 shuffle(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(paths.begin(), paths.end(), shuffle);
    sortByNameNaturally(paths);
    EXPECT_EQ(names(paths), expected);
  }
  NaturalOrder order;
  EXPECT_TRUE(order.less("第1份", "第10份"));
  EXPECT_FALSE(order.less("第10份", "第1份"));
  EXPECT_TRUE(order.less("scan2.pdf", "scan10.pdf"));
  EXPECT_TRUE(order.less("附件9", "附件010")) << "leading zeros do not make a number larger";
}

TEST(NaturalOrder, CaseDoesNotSplitLettersAndEqualNamesStillHaveOneOrder) {
  std::vector<fs::path> paths = {"C.PDF", "b.docx", "a.pdf"};
  sortByNameNaturally(paths);
  EXPECT_EQ(names(paths), (std::vector<std::string>{"a.pdf", "b.docx", "C.PDF"}));
  NaturalOrder order;
  // Names the collation takes as equal are still ordered, one way only.
  EXPECT_NE(order.less("附件1", "附件01"), order.less("附件01", "附件1"));
  EXPECT_FALSE(order.less("同名", "同名"));
  // Bytes that are not UTF-8 are ordered too, never thrown.
  EXPECT_NE(order.less(std::string("\xff\xfe"), "a"), order.less("a", std::string("\xff\xfe")));
}
