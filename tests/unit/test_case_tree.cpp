// Reads and removals in the case-file copy by the walk from its root: on real temporary
// folders with linked decoys, nothing outside the copy is read as a case file or
// removed, and what was refused or kept is named.
#include <glib.h>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "features/mirror/MirrorFormats.h"
#include "features/volume/CaseFileCache.h"
#include "features/volume/CasePaths.h"
#include "platform/CaseTree.h"
#include "platform/FileOps.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {
class CaseTreeTest : public ::testing::Test {
 protected:
  TempHome home;
  fs::path root = home.root() / "卷宗";
  fs::path decoy = home.root() / "decoy";
  void SetUp() override {
    fs::create_directories(root / "合同A");
    fs::create_directories(decoy / "2025年归档");
    writeFile(decoy / "重要合同.pdf", "the user's contract");
    writeFile(decoy / "2025年归档" / "判决书原件.pdf", "the user's judgment");
  }
  void expectDecoyWhole() {
    EXPECT_EQ(readAll(decoy / "重要合同.pdf"), "the user's contract");
    EXPECT_EQ(readAll(decoy / "2025年归档" / "判决书原件.pdf"), "the user's judgment");
  }
  static auto all() {
    return [](const std::string&, const struct stat&) { return true; };
  }
};
}  // namespace

TEST_F(CaseTreeTest, AFileReachedThroughALinkIsNoCaseFile) {
  fs::create_directory_symlink(decoy, root / "合同A" / "00_合同公共材料");
  auto through = CaseTree::look(root, root / "合同A" / "00_合同公共材料" / "重要合同.pdf");
  EXPECT_EQ(through.kind, CaseTree::Look::Kind::refused);
  EXPECT_NE(through.reason.find("「00_合同公共材料」是一个链接"), std::string::npos) << through.reason;
  fs::create_symlink(decoy / "重要合同.pdf", root / "合同A" / "链接.pdf");
  EXPECT_EQ(CaseTree::look(root, root / "合同A" / "链接.pdf").kind, CaseTree::Look::Kind::refused);
  writeFile(root / "合同A" / "起诉状.pdf", "12345");
  auto real = CaseTree::look(root, root / "合同A" / "起诉状.pdf");
  ASSERT_EQ(real.kind, CaseTree::Look::Kind::file);
  EXPECT_EQ(real.st.st_size, 5);
  EXPECT_EQ(CaseTree::look(root, root / "合同A" / "没有.pdf").kind, CaseTree::Look::Kind::missing);
  EXPECT_EQ(CaseTree::look(root, root / ".." / "decoy" / "重要合同.pdf").kind, CaseTree::Look::Kind::refused);
}

TEST_F(CaseTreeTest, APathIsInsideTheCopyByWhereItReallyIs) {
  fs::create_directories(root / "合同A" / "证据");
  fs::create_directory_symlink(decoy, root / "合同A" / "lnk");
  const fs::path docs = home.root() / "docs-link";
  fs::create_directory_symlink(home.root(), docs);
  const fs::path evidence = home.root() / "证据-link";
  fs::create_directory_symlink(root / "合同A" / "证据", evidence);

  // Spelled through a link above the copy: the names below it are kept, link and all.
  auto throughDocs = CaseTree::locate(docs / "卷宗" / "合同A" / "lnk" / "scan.png", {decoy / "x", root});
  ASSERT_TRUE(throughDocs);
  EXPECT_EQ(throughDocs->root, root);
  EXPECT_EQ(throughDocs->place, root / "合同A" / "lnk" / "scan.png");
  EXPECT_EQ(CaseTree::look(throughDocs->root, throughDocs->place).kind, CaseTree::Look::Kind::refused);

  // Through a link to a folder inside the copy: where that folder really is.
  auto intoCopy = CaseTree::locate(evidence / "scan.png", {root});
  ASSERT_TRUE(intoCopy);
  EXPECT_EQ(intoCopy->place, root / "合同A" / "证据" / "scan.png");

  // Through a link to a folder inside the copy and on through a link of the copy: the
  // copy's link is met (and refused), not taken for the place it leads to.
  const fs::path contract = home.root() / "合同A-link";
  fs::create_directory_symlink(root / "合同A", contract);
  auto onThrough = CaseTree::locate(contract / "lnk" / "scan.png", {root});
  ASSERT_TRUE(onThrough);
  EXPECT_EQ(onThrough->root, root);
  EXPECT_EQ(onThrough->place, root / "合同A" / "lnk" / "scan.png");
  EXPECT_EQ(CaseTree::look(onThrough->root, onThrough->place).kind, CaseTree::Look::Kind::refused);
  auto twoLinks = CaseTree::locate(docs / "合同A-link" / "lnk" / "scan.png", {root});
  ASSERT_TRUE(twoLinks);
  EXPECT_EQ(twoLinks->place, root / "合同A" / "lnk" / "scan.png");

  EXPECT_EQ(CaseTree::locate(root / "合同A" / "scan.png", {root})->place, root / "合同A" / "scan.png");
  EXPECT_FALSE(CaseTree::locate(decoy / "重要合同.pdf", {root}));
  EXPECT_FALSE(CaseTree::locate(home.root() / "卷宗2" / "a.png", {root}));
}

TEST_F(CaseTreeTest, RemovalsNeverGoThroughALink) {
  // The folder itself a link: nothing removed, and said.
  fs::create_directory_symlink(decoy, root / "_旧版本");
  auto refused = CaseTree::removeFiles(root, {"_旧版本"}, all());
  ASSERT_TRUE(refused.refused);
  EXPECT_NE(refused.refused->find("「_旧版本」是一个链接"), std::string::npos) << *refused.refused;
  EXPECT_EQ(refused.removed, 0);
  auto notCleared = CaseTree::removeFolder(root, {"_旧版本"});
  EXPECT_TRUE(notCleared.refused);
  EXPECT_TRUE(CaseTree::countFiles(root, {"_旧版本"}).refused);
  expectDecoyWhole();
  EXPECT_TRUE(fs::is_symlink(root / "_旧版本"));

  // A link inside a real folder is kept and named, never followed.
  fs::remove(root / "_旧版本");
  fs::create_directories(root / "_旧版本");
  writeFile(root / "_旧版本" / "合同.20250101-090000.pdf", "old");
  fs::create_directory_symlink(decoy, root / "_旧版本" / "归档");
  auto kept = CaseTree::removeFiles(root, {"_旧版本"}, all());
  EXPECT_FALSE(kept.refused);
  EXPECT_EQ(kept.removed, 1);
  EXPECT_EQ(kept.skipped, std::vector<std::string>{"归档（链接，没有跟随）"});
  expectDecoyWhole();

  // Clearing the folder takes the link as a link.
  auto cleared = CaseTree::removeFolder(root, {"_旧版本"});
  EXPECT_FALSE(cleared.refused);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "_旧版本")));
  expectDecoyWhole();
}

TEST(OldVersionNames, AlwaysFitAFolderKeepingTheStampAndExtension) {
  // 80 three-byte characters: 240 bytes, the stamp would take it past 255.
  std::string stem;
  for (int i = 0; i < 80; ++i) stem += "卷";
  const std::string name = stem + ".docx";
  for (int attempt : {1, 12}) {
    std::string kept = CasePaths::backupName(name, "20261209-101500", attempt);
    EXPECT_LE(kept.size(), 255u) << attempt;
    EXPECT_EQ(kept.substr(kept.size() - 5), ".docx");
    EXPECT_NE(kept.find(".20261209-101500"), std::string::npos);
    EXPECT_EQ(kept.rfind(stem.substr(0, 150), 0), 0u);  // cut at a character boundary
    EXPECT_TRUE(g_utf8_validate(kept.data(), static_cast<gssize>(kept.size()), nullptr)) << kept;
  }
  std::string beside = MirrorRules::serverCopyName(name, "20261209-101500", 1);
  EXPECT_LE(beside.size(), 255u);
  EXPECT_TRUE(g_utf8_validate(beside.data(), static_cast<gssize>(beside.size()), nullptr));
  EXPECT_NE(beside.find("（服务器版本 20261209-101500）.docx"), std::string::npos);
}

TEST_F(CaseTreeTest, ACaseFileWithALongNameIsStillUpdated) {
  std::string stem;
  for (int i = 0; i < 80; ++i) stem += "卷";
  const std::string name = stem + ".docx";
  const fs::path volume = home.root() / "volume";
  const auto t0 = system_clock::time_point(seconds(1770000000));
  writeFile(root / "合同A" / name, "old local copy");
  FileOps::setModificationTime(root / "合同A" / name, t0);
  fs::create_directories(volume / "合同A");
  writeFile(volume / "合同A" / name, "newer server copy");
  FileOps::setModificationTime(volume / "合同A" / name, t0 + hours(1));
  FolderSource source(volume);
  CaseFileCache cache(root, &source, {}, [] { return std::string("20261209-101500"); });
  auto local = cache.ensureLocal("user_data/FIRM_a/合同A/" + name);
  ASSERT_EQ(local, root / "合同A" / name);
  EXPECT_EQ(readAll(*local), "newer server copy");
  auto kept = entryNames(root / "_旧版本" / "合同A");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_LE(kept[0].size(), 255u);
  EXPECT_EQ(readAll(root / "_旧版本" / "合同A" / kept[0]), "old local copy");
}

TEST_F(CaseTreeTest, AShareReadThroughItsAddressIsStreamedIntoANewFileOfOurs) {
  const fs::path volume = home.root() / "volume";
  fs::create_directories(volume / "合同A");
  writeFile(volume / "合同A" / "起诉状.pdf", "server bytes");
  const auto t0 = system_clock::time_point(seconds(1770000000));
  FileOps::setModificationTime(volume / "合同A" / "起诉状.pdf", t0);
  gchar* uri = g_filename_to_uri(volume.c_str(), nullptr, nullptr);
  GioSource source(uri);
  g_free(uri);
  EXPECT_EQ(source.copyTo({"合同A", "起诉状.pdf"}, root / "合同A" / "起诉状.pdf"), "");
  EXPECT_EQ(readAll(root / "合同A" / "起诉状.pdf"), "server bytes");
  EXPECT_EQ(statRegularFile(root / "合同A" / "起诉状.pdf")->mtime, t0);
  // A link planted at the new file's name is not written through.
  fs::create_symlink(decoy / "重要合同.pdf", root / "合同A" / "链接.pdf");
  EXPECT_NE(source.copyTo({"合同A", "起诉状.pdf"}, root / "合同A" / "链接.pdf"), "");
  expectDecoyWhole();
}
