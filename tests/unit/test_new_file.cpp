// Files the client writes beside the user's (recognition outputs, courier evidence):
// each takes a name of its own, replaces nothing, never writes through a link, and a
// failed write leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "platform/NewFile.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {
// Counts the direct entries of dir without descending; a link counts as one entry and is not
// followed.
int entries(const fs::path& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}
}  // namespace

TEST(NewFile, NumberedNamesKeepTheExtension) {
  // Number 1 gives the name unchanged; higher numbers put " (n)" before the last extension only,
  // so "scan.可搜索.pdf" with 10 gives "scan.可搜索 (10).pdf", and a name with no extension takes the
  // suffix at its end.
  EXPECT_EQ(NewFile::numbered("/a/合同-文字.txt", 1), fs::path("/a/合同-文字.txt"));
  EXPECT_EQ(NewFile::numbered("/a/合同-文字.txt", 2), fs::path("/a/合同-文字 (2).txt"));
  EXPECT_EQ(NewFile::numbered("/a/scan.可搜索.pdf", 10), fs::path("/a/scan.可搜索 (10).pdf"));
  EXPECT_EQ(NewFile::numbered("/a/README", 3), fs::path("/a/README (3)"));
}

TEST(NewFile, TakenNamesAndLinksAreNeverReplaced) {
  TempHome home;
  const fs::path dir = home.root() / "out";
  fs::create_directories(dir);
  auto first = NewFile::write(dir / "a-文字.txt", std::string("one"));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), dir / "a-文字.txt");
  // The second write to a taken name goes to the next free number and leaves the first file's
  // content as it was.
  auto second = NewFile::write(dir / "a-文字.txt", std::string("two"));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), dir / "a-文字 (2).txt");
  EXPECT_EQ(readAll(dir / "a-文字.txt"), "one");
  EXPECT_EQ(readAll(dir / "a-文字 (2).txt"), "two");

  // A link at the name, to a file or to nowhere, counts as taken and is not followed.
  writeFile(home.root() / "victim", "not yours");
  // b.json links to an existing file, c.json to nothing, and d.png is a directory; each must count
  // as taken.
  fs::create_symlink(home.root() / "victim", dir / "b.json");
  fs::create_symlink(home.root() / "absent", dir / "c.json");
  fs::create_directories(dir / "d.png");
  EXPECT_EQ(NewFile::write(dir / "b.json", std::string("x")).value(), dir / "b (2).json");
  EXPECT_EQ(NewFile::write(dir / "c.json", std::string("x")).value(), dir / "c (2).json");
  EXPECT_EQ(NewFile::write(dir / "d.png", std::string("x")).value(), dir / "d (2).png");
  EXPECT_EQ(readAll(home.root() / "victim"), "not yours");
  // The dangling link was not written through, so its target still does not exist.
  EXPECT_FALSE(fs::exists(home.root() / "absent"));
  EXPECT_TRUE(fs::is_symlink(dir / "b.json"));
  // Eight entries: the two a-文字 files, the three taken names and their three " (2)" copies; victim
  // lives outside dir.
  EXPECT_EQ(entries(dir), 8);
}

TEST(NewFile, AFailedWriteLeavesNothingAndSaysWhy) {
  TempHome home;
  const fs::path dir = home.root() / "out";
  fs::create_directories(dir);
  writeFile(dir / "keep.pdf", "good output");
  // The callback writes into the temporary path and then returns an error; keep.pdf must stay
  // untouched and the temporary file must go.
  auto refused = NewFile::write(dir / "keep.pdf", [](const fs::path& tmp) -> Result<void> {
    writeFile(tmp, "half");
    return AppError(errors::kPdf, 3, "页面损坏");
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "页面损坏");
  // An AppError thrown from the callback comes back as an error result keeping its code, here 7.
  auto thrown = NewFile::write(dir / "keep.pdf", [](const fs::path&) -> Result<void> {
    throw AppError(errors::kPdf, 7, "写不下去");
  });
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error().code, 7);
  EXPECT_EQ(readAll(dir / "keep.pdf"), "good output");
  EXPECT_EQ(entries(dir), 1) << "no temporary file left";

  // Every name taken: said, nothing written.
  for (int n = 1; n <= NewFile::kMaxNames; ++n) fs::create_directories(NewFile::numbered(dir / "full.txt", n));
  auto full = NewFile::write(dir / "full.txt", std::string("x"));
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().domain, errors::kFile);
  EXPECT_NE(full.error().message.find("同名文件已有 99 个"), std::string::npos);
  // keep.pdf plus the kMaxNames directories: the refused write created nothing.
  EXPECT_EQ(entries(dir), 1 + NewFile::kMaxNames);

  auto noFolder = NewFile::write(dir / "missing" / "a.txt", std::string("x"));
  ASSERT_FALSE(noFolder.ok());
  // rfind with position 0 checks that the message begins with this prefix.
  EXPECT_EQ(noFolder.error().message.rfind("无法在目标文件夹创建文件：", 0), 0u);
}

TEST(NewFile, NamesOf255BytesFit) {
  // Recognition and courier outputs with the longest names a folder takes.
  TempHome home;
  // The suffix is measured in UTF-8 bytes (11 here: each Chinese character takes 3), so 244 'b's
  // make the name exactly 255 bytes.
  const std::string textName = std::string(255 - std::string("-文字.txt").size(), 'b') + "-文字.txt";
  ASSERT_EQ(textName.size(), 255u);
  auto written = NewFile::write(home.root() / textName, std::string("recognised"));
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(readAll(home.root() / textName), "recognised");
  // 251 'a's plus ".pdf" is again 255 bytes, this time written through a callback.
  const std::string pdfName = std::string(251, 'a') + ".pdf";
  auto pdf = NewFile::write(home.root() / pdfName, [](const fs::path& tmp) -> Result<void> {
    writeFile(tmp, "%PDF");
    return {};
  });
  ASSERT_TRUE(pdf.ok()) << pdf.error().message;
  EXPECT_EQ(readAll(home.root() / pdfName), "%PDF");
}
