// The case volume's pure rules: server path to local place (with the traversal
// refusals), the mounted-root search over a GVfs folder listing, the status line, the
// reveal and open-folder decisions, file-name pieces and mount-error outcomes.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <set>

#include "features/volume/CasePaths.h"
#include "platform/Mounts.h"

using namespace quorvel;
using namespace quorvel::CasePaths;
namespace fs = std::filesystem;

namespace {
// Fixed local root that every mapping expectation below is built under; the tests only compare
// paths with it, nothing is created on disk here.
const fs::path kRoot = "/work/root";

// Shorthand for mapUnder without the unsafe out-flag, so a refusal and a missing tail both read as
// nullopt.
std::optional<fs::path> map(const std::string& s) { return mapUnder(kRoot, s); }

// Only a leading "user_data" piece and then a leading "FIRM_" piece are dropped, and empty pieces
// from doubled or trailing slashes are skipped: "a/FIRM_x/b" keeps FIRM_x because it is not first,
// while "FIRM_x/a/b" drops it even without user_data.
TEST(CaseMapping, DropsUserDataAndFirmAndIgnoresSlashes) {
  EXPECT_EQ(map("/user_data/FIRM_ab12/合同A/程序1/起诉状.pdf"), kRoot / "合同A" / "程序1" / "起诉状.pdf");
  EXPECT_EQ(map("//user_data//FIRM_ab12/合同A//程序1/起诉状.pdf/"), kRoot / "合同A" / "程序1" / "起诉状.pdf");
  EXPECT_EQ(map("FIRM_x/a/b"), kRoot / "a" / "b");
  EXPECT_EQ(map("a/FIRM_x/b"), kRoot / "a" / "FIRM_x" / "b");
  EXPECT_EQ(map("user_data/folder/x.txt"), kRoot / "folder" / "x.txt");
  EXPECT_EQ(map("a/user_data/b"), kRoot / "a" / "user_data" / "b");
  // Letter case matters.
  EXPECT_EQ(map("User_data/x"), kRoot / "User_data" / "x");
  // The firm prefix is matched case-sensitively too: "firm_x" survives, and only "user_data" goes.
  EXPECT_EQ(map("user_data/firm_x/y"), kRoot / "firm_x" / "y");
  // relTail gives the kept pieces joined by single slashes, with no root and no leading or
  // trailing slash.
  EXPECT_EQ(relTail("/user_data/FIRM_1//案件/2026/"), "案件/2026");
}

TEST(CaseMapping, NoPlaceWithoutTail) {
  // Each input is left with no pieces once the prefixes and empty pieces are gone; a bare "FIRM_"
  // counts as a firm piece.
  for (const char* s : {"user_data", "user_data/FIRM_x", "FIRM_", "/", "", "///"}) {
    // Starts true so the expectation below proves a tail-less input clears the flag, telling
    // "nothing to map" apart from "refused".
    bool unsafe = true;
    EXPECT_FALSE(map(s)) << s;
    EXPECT_FALSE(relTail(s, &unsafe)) << s;
    EXPECT_FALSE(unsafe) << s;
  }
}

TEST(CaseMapping, RefusesPiecesThatLeaveTheRoot) {
  // Covers "..", ".", a climb spelled with backslashes and an embedded NUL byte.
  for (std::string s : std::vector<std::string>{"user_data/FIRM_x/../../.bashrc", "a/../../etc/passwd", "a/./b", "..", ".", "a\\..\\b",
                        std::string("a/b\0c", 5)}) {
    // Starts false so EXPECT_TRUE shows that every refusal sets the flag.
    bool unsafe = false;
    EXPECT_FALSE(mapUnder(kRoot, s, &unsafe)) << s;
    EXPECT_TRUE(unsafe) << s;
  }
  // Dots inside a name are ordinary.
  EXPECT_EQ(map("a/..b/c..d/.hidden"), kRoot / "a" / "..b" / "c..d" / ".hidden");
}

TEST(ShareAddress, FromSettingText) {
  // Surrounding spaces are trimmed, https becomes davs and http becomes dav, the scheme and host
  // are lowercased and the trailing slash is dropped; other schemes, bare names, user:password
  // parts and non-numeric ports give nullopt.
  EXPECT_EQ(shareURIFrom(" https://dav.example.cn/zm/ "), "davs://dav.example.cn/zm");
  EXPECT_EQ(shareURIFrom("http://127.0.0.1:18931/zm"), "dav://127.0.0.1:18931/zm");
  EXPECT_EQ(shareURIFrom("DAVS://Dav.Example.cn/zm"), "davs://dav.example.cn/zm");
  EXPECT_FALSE(shareURIFrom("ftp://x/zm"));
  EXPECT_FALSE(shareURIFrom("zm"));
  EXPECT_FALSE(shareURIFrom("https://user:pw@host/zm"));
  EXPECT_FALSE(shareURIFrom("http://host:abc/zm"));
  // splitShareURI keeps the host, port and path as separate strings, with the port still as text.
  auto p = splitShareURI("dav://127.0.0.1:18931/zm");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->host, "127.0.0.1");
  EXPECT_EQ(p->port, "18931");
  EXPECT_EQ(p->path, "/zm");
}

// The existence check is a lookup in `present`, and the lambda captures this, so each test's later
// edits to the set decide what "exists".
class RootSearchTest : public ::testing::Test {
 protected:
  std::set<fs::path> present;
  RootSearch in;
  void SetUp() override {
    in.gvfsDir = "/run/user/1/gvfs";
    in.share = *splitShareURI("davs://dav.quorvel.cn/zm");
    in.exists = [this](const fs::path& p) { return present.count(p) > 0; };
  }
};

// Order of search: an absolute, existing override first, then the share's own local path if it
// exists, then the GVfs listing.
TEST_F(RootSearchTest, OverrideThenShareLocalPathThenListing) {
  in.overridePath = "/mnt/cases";
  in.shareLocalPath = fs::path("/run/user/1/gvfs/dav:host=dav.quorvel.cn,ssl=true/zm");
  in.gvfsEntries = {"dav:host=dav.quorvel.cn,ssl=true"};
  present = {"/mnt/cases", *in.shareLocalPath};
  EXPECT_EQ(findMountedRoot(in), fs::path("/mnt/cases"));
  // A missing override is passed over.
  present.erase("/mnt/cases");
  EXPECT_EQ(findMountedRoot(in), in.shareLocalPath);
  in.overridePath = "";
  EXPECT_EQ(findMountedRoot(in), in.shareLocalPath);
  // A relative override is skipped even when the check would report it present.
  in.overridePath = "cases";  // relative: ignored, even when it exists here
  present.insert("cases");
  EXPECT_EQ(findMountedRoot(in), in.shareLocalPath);
  present.clear();
  EXPECT_FALSE(findMountedRoot(in));
}

// Entries are tried in listing order, and a candidate also has to exist: the sftp entry and the
// other host are passed over.
TEST_F(RootSearchTest, ListingFindsTheServiceHostInOrder) {
  in.gvfsEntries = {"sftp:host=quorvel.cn,user=a", "dav:host=other.example,ssl=false",
                    "davs:host=files.quorvel.cn,ssl=true,prefix=%2Fzm", "dav:host=dav.quorvel.cn,ssl=true"};
  fs::path other = in.gvfsDir / "dav:host=other.example,ssl=false" / "zm";
  fs::path prefixed = in.gvfsDir / "davs:host=files.quorvel.cn,ssl=true,prefix=%2Fzm";
  fs::path plain = in.gvfsDir / "dav:host=dav.quorvel.cn,ssl=true" / "zm";
  present = {other, prefixed, plain, in.gvfsDir / "sftp:host=quorvel.cn,user=a" / "zm"};
  // A mount made with the share as its prefix is the share itself.
  EXPECT_EQ(findMountedRoot(in), prefixed);
  present.erase(prefixed);
  EXPECT_EQ(findMountedRoot(in), plain);
  present.erase(plain);
  // What remains present belongs to another host or protocol, so nothing is found.
  EXPECT_FALSE(findMountedRoot(in));  // another host, another protocol
}

TEST_F(RootSearchTest, LoopbackShareByHost) {
  in.share = *splitShareURI("dav://127.0.0.1:18931/zm");
  // A loopback share matches an entry that spells the same host, the explicit port and ssl=false;
  // the share path is appended below it.
  in.gvfsEntries = {"dav:host=127.0.0.1,port=18931,ssl=false"};
  present = {in.gvfsDir / in.gvfsEntries[0] / "zm"};
  EXPECT_EQ(findMountedRoot(in), in.gvfsDir / in.gvfsEntries[0] / "zm");
}

// A demo share restarted on another port leaves the last port's mount behind: that
// mount, of the same host, is not the share; neither is one of the other protocol.
TEST_F(RootSearchTest, AMountOnAnotherPortOrProtocolIsNotTheShare) {
  in.share = *splitShareURI("dav://127.0.0.1:18931/zm");
  const std::string stale = "dav:host=127.0.0.1,port=40517,ssl=false";
  const std::string secure = "dav:host=127.0.0.1,port=18931,ssl=true";
  const std::string current = "dav:host=127.0.0.1,port=18931,ssl=false";
  // The current mount's folder is present but not listed, so presence alone is not enough; the
  // stale port and the ssl=true entry are refused though present.
  in.gvfsEntries = {stale, secure};
  present = {in.gvfsDir / stale / "zm", in.gvfsDir / secure / "zm", in.gvfsDir / current / "zm"};
  EXPECT_FALSE(findMountedRoot(in));
  in.gvfsEntries = {stale, secure, current};
  EXPECT_EQ(findMountedRoot(in), in.gvfsDir / current / "zm");

  // The protocol's own port is the same as none written.
  in.share = *splitShareURI("davs://dav.quorvel.cn:443/zm");
  // davs on 443 equals davs with no port, so the 8443 entry is refused and the portless one
  // matches; a dav share then matches neither ssl=true entry.
  in.gvfsEntries = {"dav:host=dav.quorvel.cn,port=8443,ssl=true", "dav:host=dav.quorvel.cn,ssl=true"};
  present = {in.gvfsDir / in.gvfsEntries[0] / "zm", in.gvfsDir / in.gvfsEntries[1] / "zm"};
  EXPECT_EQ(findMountedRoot(in), in.gvfsDir / in.gvfsEntries[1] / "zm");
  in.share = *splitShareURI("davs://dav.quorvel.cn/zm");
  EXPECT_EQ(findMountedRoot(in), in.gvfsDir / in.gvfsEntries[1] / "zm");
  in.share = *splitShareURI("dav://dav.quorvel.cn/zm");
  EXPECT_FALSE(findMountedRoot(in));
}

// GVfs's enclosing mount counts only when it is of the share's own server.
TEST(VolumeDecisions, AMountIsTheSharesOnlyOnItsSchemeHostAndPort) {
  // Scheme, host (compared without case) and port are compared, with the protocol's default port
  // filled in (80 for dav, 443 for davs); the path is ignored and an unparseable address never
  // matches.
  EXPECT_TRUE(Mounts::sameServer("dav://127.0.0.1:18931/", "dav://127.0.0.1:18931/zm"));
  EXPECT_FALSE(Mounts::sameServer("dav://127.0.0.1:40517/", "dav://127.0.0.1:18931/zm"));
  EXPECT_FALSE(Mounts::sameServer("davs://127.0.0.1:18931/", "dav://127.0.0.1:18931/zm"));
  EXPECT_FALSE(Mounts::sameServer("dav://127.0.0.2:18931/", "dav://127.0.0.1:18931/zm"));
  EXPECT_TRUE(Mounts::sameServer("davs://DAV.quorvel.cn/", "davs://dav.quorvel.cn:443/zm"));
  EXPECT_TRUE(Mounts::sameServer("dav://h/", "dav://h:80/a"));
  EXPECT_FALSE(Mounts::sameServer("dav://h/", "davs://h/a"));
  EXPECT_FALSE(Mounts::sameServer("not a uri", "dav://h/a"));
}

TEST(VolumeDecisions, StatusRevealAndFolder) {
  // A mounted path wins over the local mirror; with neither one the text is "未连接".
  EXPECT_EQ(statusText("/run/x/zm", fs::path("/m")), "已连接：/run/x/zm");
  EXPECT_EQ(statusText(std::nullopt, fs::path("/home/a/文档/墨衡台卷宗")), "未连卷宗盘，使用本地镜像：/home/a/文档/墨衡台卷宗");
  EXPECT_EQ(statusText(std::nullopt, std::nullopt), "未连接");
  // The mounted share by its name and server, never GVfs's mount folder.
  EXPECT_EQ(volumeLabel(*splitShareURI("dav://127.0.0.1:18931/zm")), "zm（127.0.0.1:18931）");
  EXPECT_EQ(volumeLabel(*splitShareURI("davs://dav.quorvel.cn/firm/%E5%8D%B7%E5%AE%97/")), "卷宗（dav.quorvel.cn）");
  EXPECT_EQ(volumeLabel(*splitShareURI("davs://dav.quorvel.cn")), "dav.quorvel.cn");
  // A decoded newline is shown as the two characters backslash and n, keeping the label on one
  // line.
  EXPECT_EQ(volumeLabel(*splitShareURI("dav://h/a%0Ab")), "a\\nb（h）");

  // /r/a holds f.pdf; /r/b exists but is empty; /r/c is absent.
  std::set<fs::path> present = {"/r/a", "/r/a/f.pdf", "/r/b"};
  auto exists = [&](const fs::path& p) { return present.count(p) > 0; };
  // No path gives notConnected; an existing file is selected; a missing file whose parent exists
  // opens the parent; otherwise missing.
  EXPECT_EQ(revealStep(std::nullopt, exists), RevealStep::notConnected);
  EXPECT_EQ(revealStep(fs::path("/r/a/f.pdf"), exists), RevealStep::selectFile);
  EXPECT_EQ(revealStep(fs::path("/r/b/g.pdf"), exists), RevealStep::openParent);
  EXPECT_EQ(revealStep(fs::path("/r/c/g.pdf"), exists), RevealStep::missing);

  // An absent or empty folder path, or a true second argument, gives noFolderPath before
  // connection is looked at; only then does a missing location give notConnected, and existence
  // chooses open or missing.
  EXPECT_EQ(folderStep(std::nullopt, false, fs::path("/r/a"), exists), FolderStep::noFolderPath);
  EXPECT_EQ(folderStep(std::string(""), false, fs::path("/r/a"), exists), FolderStep::noFolderPath);
  EXPECT_EQ(folderStep(std::string("a"), true, fs::path("/r/a"), exists), FolderStep::noFolderPath);
  EXPECT_EQ(folderStep(std::string("a"), false, std::nullopt, exists), FolderStep::notConnected);
  EXPECT_EQ(folderStep(std::string("a"), false, fs::path("/r/a"), exists), FolderStep::open);
  EXPECT_EQ(folderStep(std::string("z"), false, fs::path("/r/z"), exists), FolderStep::missing);
}

TEST(FileNames, SplitAndBackupNames) {
  // The extension follows the last dot; a leading-dot name is all stem, a trailing slash and the
  // folders are dropped, and a final dot gives an empty extension.
  EXPECT_EQ(splitName(".bashrc").stem, ".bashrc");
  EXPECT_EQ(splitName(".bashrc").ext, "");
  EXPECT_EQ(splitName("a.tar.gz").stem, "a.tar");
  EXPECT_EQ(splitName("a.tar.gz").ext, "gz");
  EXPECT_EQ(splitName("dir/合同.docx/").stem, "合同");
  EXPECT_EQ(splitName("trailing.").ext, "");
  // The stamp goes between stem and extension; attempt 1 adds nothing, a later attempt n adds
  // "-n"; a name without an extension gets no trailing dot.
  EXPECT_EQ(backupName("合同.docx", "20260309-101500", 1), "合同.20260309-101500.docx");
  EXPECT_EQ(backupName("合同.docx", "20260309-101500", 3), "合同.20260309-101500-3.docx");
  EXPECT_EQ(backupName("README", "20260309-101500", 1), "README.20260309-101500");
  EXPECT_EQ(backupName(".env", "20260309-101500", 2), ".env.20260309-101500-2");
}

TEST(MountErrors, ClassifiedFromTheGioError) {
  // Builds an error in GIO's error domain with the given code and message.
  auto gio = [](int code, std::string msg = "x") { return MountErrorInfo{true, code, "g-io-error-quark", msg}; };
  EXPECT_EQ(classifyMountError(gio(G_IO_ERROR_CANCELLED)), MountFailure::cancelled);
  EXPECT_EQ(classifyMountError(gio(G_IO_ERROR_FAILED_HANDLED, "Password dialog cancelled")), MountFailure::cancelled);
  EXPECT_EQ(classifyMountError(gio(G_IO_ERROR_ALREADY_MOUNTED)), MountFailure::alreadyMounted);
  EXPECT_EQ(classifyMountError(gio(G_IO_ERROR_NOT_SUPPORTED)), MountFailure::noGvfs);
  // The D-Bus ServiceUnknown error for the GVfs daemon is read as GVfs not being installed,
  // whatever the code.
  EXPECT_EQ(classifyMountError({false, 2, "g-dbus-error-quark",
                                "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: org.gtk.vfs.Daemon"}),
            MountFailure::noGvfs);
  EXPECT_EQ(classifyMountError(gio(G_IO_ERROR_FAILED, "HTTP Error: Could not connect")), MountFailure::other);
  MountErrorInfo wrong = gio(G_IO_ERROR_FAILED_HANDLED);
  // The wrong-password flag turns FAILED_HANDLED into an authentication failure rather than a
  // cancel.
  wrong.gaveUpAfterWrongPassword = true;
  EXPECT_EQ(classifyMountError(wrong), MountFailure::authFailed);
  // GVfs reports a cancelled password dialog as the server's refusal.
  MountErrorInfo refused = gio(G_IO_ERROR_FAILED, "HTTP Error: Unauthorized");
  // The user's-cancel flag wins over the Unauthorized message.
  refused.cancelledByUser = true;
  EXPECT_EQ(classifyMountError(refused), MountFailure::cancelled);

  const std::string addr = "davs://dav.quorvel.cn/zm";
  // A cancel has no alert title and a fixed message, and the error text is ignored; a general
  // failure shows the raw error text followed by a manual-connect hint that names the address.
  auto cancelled = connectOutcome(MountFailure::cancelled, "ignored", addr);
  EXPECT_TRUE(cancelled.alertTitle.empty());
  EXPECT_EQ(cancelled.message, "已取消登录");
  auto other = connectOutcome(MountFailure::other, "HTTP Error: Could not connect", addr);
  EXPECT_EQ(other.alertTitle, "没能自动连接卷宗盘");
  EXPECT_EQ(other.message, "HTTP Error: Could not connect");
  EXPECT_NE(other.alertText.find("HTTP Error: Could not connect\n\n也可以手动连接：文件管理器"), std::string::npos);
  EXPECT_NE(other.alertText.find(addr), std::string::npos);
  EXPECT_EQ(connectOutcome(MountFailure::authFailed, "", addr).message, "用户名或密码不正确");
  EXPECT_EQ(connectOutcome(MountFailure::noGvfs, "", addr).message, "未安装 GVfs");
}
}  // namespace
