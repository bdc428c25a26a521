// The routine every writer into the case-file copy goes through, on real temporary
// folders: links on the way refuse (also one put there after the folder was reached),
// one writer at a time per destination, 255-byte names, the old file kept only once
// the new one is in place, and a failed write that leaves the earlier file as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "platform/FilePlacement.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {
std::vector<std::string> names(const fs::path& dir) { return test::entryNames(dir); }

void fill(FilePlacement& p, const std::string& bytes) {
  int fd = p.createTemporary();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

const FilePlacement::Backup kOld{"_旧版本", [](int n) { return "x.旧." + std::to_string(n) + ".docx"; }};

class FilePlacementTest : public ::testing::Test {
 protected:
  TempHome home;
  fs::path root = home.root() / "镜像";
  fs::path decoy = home.root() / "decoy";
  PlacementClaims claims;
  void SetUp() override {
    fs::create_directories(root / "合同");
    fs::create_directories(decoy);
    writeFile(decoy / "x.docx", "outside the copy");
  }
};
}  // namespace

TEST_F(FilePlacementTest, ALinkOrFileOnTheWayRefusesAndTheFileOutsideStays) {
  fs::create_directory_symlink(decoy, root / "合同" / "证据");
  auto begun = FilePlacement::begin(&claims, root, root / "合同" / "证据" / "x.docx");
  ASSERT_FALSE(begun.ok());
  EXPECT_EQ(begun.error().code, ELOOP);
  EXPECT_NE(begun.error().message.find("「证据」是一个链接"), std::string::npos) << begun.error().message;
  writeFile(root / "合同" / "卷一", "a file where a folder should be");
  auto throughFile = FilePlacement::begin(&claims, root, root / "合同" / "卷一" / "x.docx");
  ASSERT_FALSE(throughFile.ok());
  EXPECT_EQ(throughFile.error().code, ENOTDIR);
  // Paths that leave the root get no place.
  EXPECT_FALSE(FilePlacement::begin(&claims, root, root / ".." / "decoy" / "x.docx").ok());
  EXPECT_FALSE(FilePlacement::begin(&claims, root, decoy / "x.docx").ok());

  // A link put in place of a folder after it was reached leads nothing out either: the
  // write goes through the folder that was opened.
  fs::remove(root / "合同" / "证据");
  fs::create_directories(root / "合同" / "证据");
  auto p = FilePlacement::begin(&claims, root, root / "合同" / "证据" / "x.docx");
  ASSERT_TRUE(p.ok()) << p.error().message;
  fs::rename(root / "合同" / "证据", root / "合同" / "证据-移走");
  fs::create_directory_symlink(decoy, root / "合同" / "证据");
  fill(*p.value(), "the service's copy");
  ASSERT_TRUE(p.value()->replace(kOld).ok());
  EXPECT_EQ(readAll(decoy / "x.docx"), "outside the copy");
  EXPECT_EQ(names(decoy), std::vector<std::string>{"x.docx"});
  EXPECT_EQ(readAll(root / "合同" / "证据-移走" / "x.docx"), "the service's copy");
}

TEST_F(FilePlacementTest, OneWriterAtATimeAndTheOldFileKeptOnlyOnceTheNewIsInPlace) {
  const fs::path dest = root / "合同" / "x.docx";
  writeFile(dest, "the user's copy");
  auto first = FilePlacement::begin(&claims, root, dest);
  ASSERT_TRUE(first.ok());
  // The same file reached by another spelling of its folder is the same destination.
  fs::create_directory_symlink(root.parent_path(), home.root() / "别名");
  const fs::path alias = home.root() / "别名" / root.filename();
  auto second = FilePlacement::begin(&claims, alias, alias / "合同" / "x.docx");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, EBUSY);
  EXPECT_NE(second.error().message.find("正在由另一次下载或同步写入"), std::string::npos);

  fill(*first.value(), "new version");
  EXPECT_EQ(readAll(dest), "the user's copy");  // untouched while the new one is written
  EXPECT_FALSE(fs::exists(root / "_旧版本"));
  auto kept = first.value()->replace(kOld);
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(readAll(dest), "new version");
  ASSERT_TRUE(kept.value());
  EXPECT_EQ(*kept.value(), root / "_旧版本" / "合同" / "x.旧.1.docx");
  EXPECT_EQ(readAll(root / "_旧版本" / "合同" / "x.旧.1.docx"), "the user's copy");
  first.value().reset();
  EXPECT_EQ(names(root / "合同"), std::vector<std::string>{"x.docx"});

  // Released: the next writer goes on, and the taken backup name is passed over.
  auto third = FilePlacement::begin(&claims, root, dest);
  ASSERT_TRUE(third.ok());
  fill(*third.value(), "third");
  ASSERT_TRUE(third.value()->replace(kOld).ok());
  EXPECT_EQ(readAll(root / "_旧版本" / "合同" / "x.旧.2.docx"), "new version");

  // A folder at the destination is never replaced.
  fs::create_directories(root / "合同" / "卷");
  auto onFolder = FilePlacement::begin(&claims, root, root / "合同" / "卷");
  ASSERT_TRUE(onFolder.ok());
  fill(*onFolder.value(), "x");
  auto refused = onFolder.value()->replace(kOld);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("一个文件夹"), std::string::npos);
  onFolder.value().reset();
  EXPECT_TRUE(fs::is_directory(root / "合同" / "卷"));
  EXPECT_EQ(names(root / "合同"), (std::vector<std::string>{"x.docx", "卷"}));
}

TEST_F(FilePlacementTest, AFailedWriteLeavesTheEarlierFileAsItWas) {
  const fs::path dest = root / "合同" / "x.docx";
  writeFile(dest, "the user's copy");
  {
    auto p = FilePlacement::begin(&claims, root, dest);
    ASSERT_TRUE(p.ok());
    fill(*p.value(), "half of it");
    // The writer gives up here: nothing placed.
  }
  EXPECT_EQ(readAll(dest), "the user's copy");
  EXPECT_EQ(names(root / "合同"), std::vector<std::string>{"x.docx"});
  EXPECT_FALSE(fs::exists(root / "_旧版本"));
  // A temporary that was never written is no file to place.
  auto empty = FilePlacement::begin(&claims, root, dest);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty.value()->replace(kOld).ok());
  EXPECT_EQ(readAll(dest), "the user's copy");
}

TEST_F(FilePlacementTest, NamesOf255BytesFit) {
  const std::string longName = std::string(251, 'a') + ".pdf";
  ASSERT_EQ(longName.size(), 255u);
  auto p = FilePlacement::begin(&claims, root, root / "合同" / longName);
  ASSERT_TRUE(p.ok());
  fill(*p.value(), "v1");
  ASSERT_TRUE(p.value()->replace(kOld).ok());
  EXPECT_EQ(readAll(root / "合同" / longName), "v1");
}

// Same-named files of two folders, replaced in the same second: each old copy is kept
// below the folders it came from, so neither takes the other's name and the user can
// tell them apart.
TEST_F(FilePlacementTest, SameNamedOldCopiesOfTwoFoldersKeepWhereTheyCameFrom) {
  for (const char* folder : {"合同A", "合同B"}) {
    const fs::path dest = root / folder / "证据" / "x.docx";
    fs::create_directories(dest.parent_path());
    writeFile(dest, std::string("old of ") + folder);
    auto p = FilePlacement::begin(&claims, root, dest);
    ASSERT_TRUE(p.ok()) << p.error().message;
    fill(*p.value(), "new");
    auto kept = p.value()->replace(kOld);
    ASSERT_TRUE(kept.ok()) << folder << " " << kept.error().message;
    ASSERT_TRUE(kept.value()) << folder;
    EXPECT_EQ(*kept.value(), root / "_旧版本" / folder / "证据" / "x.旧.1.docx");
  }
  EXPECT_EQ(readAll(root / "_旧版本" / "合同A" / "证据" / "x.旧.1.docx"), "old of 合同A");
  EXPECT_EQ(readAll(root / "_旧版本" / "合同B" / "证据" / "x.旧.1.docx"), "old of 合同B");
  // A link among the old copies' folders is not followed: the original stays.
  fs::create_directories(root / "_旧版本" / "合同C");
  fs::create_directory_symlink(decoy, root / "_旧版本" / "合同C" / "证据");
  const fs::path dest = root / "合同C" / "证据" / "x.docx";
  fs::create_directories(dest.parent_path());
  writeFile(dest, "the user's copy");
  auto p = FilePlacement::begin(&claims, root, dest);
  ASSERT_TRUE(p.ok());
  fill(*p.value(), "new");
  auto refused = p.value()->replace(kOld);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ELOOP);
  EXPECT_EQ(readAll(dest), "the user's copy");
  EXPECT_EQ(names(decoy), std::vector<std::string>{"x.docx"});
}

// "_旧版本" on a file system of its own (a tmpfs mounted there in a mount namespace of
// a child process): the old copy is kept by copying, and the replace goes on.
TEST_F(FilePlacementTest, AnOldVersionFolderOnAnotherFileSystemStillKeepsTheOldFile) {
  const fs::path dest = root / "合同" / "x.docx";
  writeFile(dest, "the user's copy");
  fs::create_directories(root / "_旧版本");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 2: no namespace to be had here (the test is skipped), 1: failed, 0: passed.
    auto ownNamespace = [] {
      if (::unshare(CLONE_NEWNS) == 0) return true;
      // Without privileges: a user namespace of its own, mapping this user to its root.
      const uid_t uid = ::getuid();
      const gid_t gid = ::getgid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
      return true;
    };
    if (!ownNamespace() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", (root / "_旧版本").c_str(), "tmpfs", 0, nullptr) != 0)
      ::_exit(2);
    PlacementClaims own;
    auto p = FilePlacement::begin(&own, root, dest);
    if (!p.ok()) ::_exit(1);
    int fd = p.value()->createTemporary();
    if (fd < 0 || ::write(fd, "new", 3) != 3) ::_exit(1);
    ::close(fd);
    auto kept = p.value()->replace(kOld);
    const bool ok = kept.ok() && kept.value() && readAll(*kept.value()) == "the user's copy" &&
                    readAll(dest) == "new";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readAll(dest), "new");
}
