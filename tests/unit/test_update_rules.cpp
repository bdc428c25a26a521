// The update check's pure rules, the exported page's file name and the autostart
// entry's text.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "web/rules/PdfNames.h"
#include "web/rules/TabRules.h"
#include "features/workspace/UpdateRules.h"
#include "platform/Autostart.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;
namespace UR = quorvel::UpdateRules;

TEST(UpdateVersions, ParseCompareAndTheLaunchGate) {
  EXPECT_EQ(UR::parse("2.10.3-beta"), (std::vector<long long>{2, 10, 3}));
  EXPECT_EQ(UR::parse("v2..1."), (std::vector<long long>{0, 1}));
  EXPECT_EQ(UR::parse("99999999999999999999.1"), (std::vector<long long>{0, 1}));
  EXPECT_TRUE(UR::isNewer("2.10.0", "2.2.0"));
  EXPECT_TRUE(UR::isNewer("3", "2.2.0"));
  EXPECT_TRUE(UR::isNewer("2.2.0.1", "2.2.0"));
  EXPECT_FALSE(UR::isNewer("2.2", "2.2.0"));
  EXPECT_FALSE(UR::isNewer("2.2.0.0", "2.2.0"));
  EXPECT_FALSE(UR::isNewer("2.1.9", "2.2.0"));
  EXPECT_FALSE(UR::isNewer(UR::kDownloadOnlyLabel, "2.2.0"));
  // The launch check is due only when the gap exceeds 43200: at 43000 and at exactly 43200 it is
  // not due; at 43201 it is.
  EXPECT_FALSE(UR::isLaunchCheckDue(100000, 100000 - 43000));
  EXPECT_FALSE(UR::isLaunchCheckDue(100000, 100000 - 43200));
  EXPECT_TRUE(UR::isLaunchCheckDue(100000, 100000 - 43201));
}

// With a "linux" object, its version and url win over the top-level ones. Its empty notes fall
// back to the top-level notes. The top-level url becomes the page address and the top-level
// version becomes windowsVersion. The Mac object is ignored.
TEST(UpdateReply, LinuxKeysWinAndMacKeysAreTheFallback) {
  auto both = nlohmann::json::parse(R"({"version":"3.4.2","url":"/download","notes":"top",
    "mac":{"version":"9.9.9","url":"/m.dmg","notes":"mac notes"},
    "linux":{"version":"2.3.0","url":"/l.deb","notes":""}})");
  auto r = UR::derive(both);
  EXPECT_EQ(r.version, "2.3.0");
  EXPECT_EQ(r.packageURL, "/l.deb");
  EXPECT_EQ(r.notes, "top");  // the Linux notes are empty
  EXPECT_EQ(r.pageURL, "/download");
  EXPECT_EQ(r.windowsVersion, "3.4.2");

  // linux_version alone also selects the Linux keys: the Mac package is not offered.
  r = UR::derive(nlohmann::json::parse(R"({"linux_version":"2.4","mac":"/m.dmg","mac_version":"5"})"));
  EXPECT_EQ(r.version, "2.4");
  EXPECT_EQ(r.packageURL, "");

  // With no Linux keys the Mac object is used, and its empty version falls back to mac_version.
  r = UR::derive(nlohmann::json::parse(R"({"mac":{"version":"","url":"/m.zip","notes":"n"},"mac_version":"2.5"})"));
  EXPECT_EQ(r.version, "2.5");
  EXPECT_EQ(r.packageURL, "/m.zip");
  EXPECT_EQ(r.notes, "n");

  // A package URL with no version is still offered, labelled with the download-only text.
  r = UR::derive(nlohmann::json::parse(R"({"linux":"https://cdn.example.cn/q.deb","linux_version":null})"));
  EXPECT_EQ(r.version, "");
  EXPECT_EQ(r.label(), "(仅提供下载)");
  EXPECT_TRUE(r.offered());

  // Values of another type count as empty text.
  r = UR::derive(nlohmann::json::parse(R"({"version":3,"linux":{"version":2,"url":["x"]},"notes":false})"));
  // A numeric version and an array URL leave nothing usable, so no update is offered.
  EXPECT_FALSE(r.offered());
  EXPECT_EQ(r.windowsVersion, "");

}

// Addresses are trimmed, and relative ones resolve against the home address. Only web schemes are
// kept; blank input and other schemes give an empty result.
TEST(UpdateAddresses, ResolveAgainstTheHomeAddressAndOnlyWebSchemes) {
  Url home = *Url::parse("https://law.example.cn/");
  EXPECT_EQ(UR::resolveURL("  /download/q.deb \n", home)->toString(), "https://law.example.cn/download/q.deb");
  EXPECT_EQ(UR::resolveURL("pkg/q.deb", home)->toString(), "https://law.example.cn/pkg/q.deb");
  EXPECT_EQ(UR::resolveURL("http://cdn.example.cn/q.deb", home)->host, "cdn.example.cn");
  EXPECT_FALSE(UR::resolveURL("", home));
  EXPECT_FALSE(UR::resolveURL(" \n", home));
  EXPECT_FALSE(UR::resolveURL("file:///etc/passwd", home));
  EXPECT_FALSE(UR::resolveURL("javascript:alert(1)", home));

  // A stored server address with a trailing slash gives one slash before "api".
  EXPECT_EQ(UR::versionEndpoint(*Url::parse("https://law.example.cn/"))->toString(),
            "https://law.example.cn/api/desktop/version");
  // Without a trailing slash the path is still joined with one slash, and the port is kept.
  EXPECT_EQ(UR::versionEndpoint(*Url::parse("http://127.0.0.1:8080"))->toString(),
            "http://127.0.0.1:8080/api/desktop/version");
}

// Known extensions are kept and the query is ignored. No extension, a name that is only an
// extension, an overlong extension, or one that decodes to a slash all fall back to "deb". A
// decoded '$' becomes '_'.
TEST(UpdateAddresses, InstallerNamesStayInsideTheDownloadFolder) {
  auto ext = [](const std::string& u) { return UR::packageExtension(*Url::parse(u)); };
  EXPECT_EQ(ext("https://h/d/quorvel_2.3.0_amd64.deb"), "deb");
  EXPECT_EQ(ext("https://h/d/Quorvel-2.3.0.AppImage"), "AppImage");
  EXPECT_EQ(ext("https://h/d/quorvel-2.3.0.tar.gz?x=1"), "tar.gz");
  EXPECT_EQ(ext("https://h/d/download"), "deb");
  EXPECT_EQ(ext("https://h/d/.deb"), "deb");
  EXPECT_EQ(ext("https://h/d/q.averyverylongext"), "deb");
  EXPECT_EQ(ext("https://h/d/q.d%2Fb"), "deb");  // decodes to a path: no extension left
  EXPECT_EQ(ext("https://h/d/q.r%24m"), "r_m");

  // The name is the prefix, a hyphen, the version, a dot and the extension.
  EXPECT_EQ(UR::installerFileName("2.3.0", "deb"), "墨衡台-2.3.0.deb");
  // Hostile versions and extensions must still give a bare file name: no slash, equal to its own
  // filename part, starting with the prefix and not ending in a dot.
  for (auto [version, e] : std::vector<std::pair<std::string, std::string>>{
           {"../../../etc/x", "deb"}, {"2.3/..", ".."}, {"..", "."}, {"2.3.0", "../sh"}, {"版本 2", "deb"}}) {
    std::string name = UR::installerFileName(version, e);
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_EQ(fs::path(name).filename().string(), name);
    EXPECT_EQ(name.rfind("墨衡台-", 0), 0u) << name;
    EXPECT_NE(name.back(), '.') << name;
  }
  EXPECT_EQ(UR::installerFileName("2.3.0", ".."), "墨衡台-2.3.0.deb");
  // The install command quotes a path a shell would expand.
  EXPECT_NE(UR::installInstructions("deb", "/tmp/a$b\"c.deb").find("\"/tmp/a\\$b\\\"c.deb\""), std::string::npos);
}

namespace {
// file() writes `head` padded with 'x' to `total` bytes, or keeps a longer head whole, under a
// temporary home that each test gets fresh.
class InstallerSniff : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& head, size_t total = 2'000'000) {
    std::string bytes = head;
    bytes.resize(std::max(total, head.size()), 'x');
    fs::path p = home.root() / name;
    writeFile(p, bytes);
    return p;
  }
  TempHome home;
};
}  // namespace

// The AppImage header is an ELF header followed by "AI" and 2; the plain ELF in the next test
// differs only in those bytes and is rejected. Extension names match case-insensitively ("TGZ",
// "ZIP").
TEST_F(InstallerSniff, EachLinuxPackageFormatIsRecognisedByItsMagic) {
  std::string elf = std::string("\x7f" "ELF\x02\x01\x01\x00", 8) + std::string("AI\x02", 3);
  EXPECT_TRUE(UR::looksLikeInstaller(file("a.deb", "!<arch>\ndebian-binary"), "deb"));
  EXPECT_TRUE(UR::looksLikeInstaller(file("a.AppImage", elf), "AppImage"));
  EXPECT_TRUE(UR::looksLikeInstaller(file("a.tar.gz", "\x1f\x8b\x08"), "tar.gz"));
  EXPECT_TRUE(UR::looksLikeInstaller(file("a.tgz", "\x1f\x8b\x08"), "TGZ"));
  EXPECT_TRUE(UR::looksLikeInstaller(file("a.zip", "PK\x03\x04"), "ZIP"));
  EXPECT_TRUE(UR::looksLikeInstaller(file("a.rpm", "\xed\xab\xee\xdb"), "rpm"));
  // An unknown extension passes when the content is any of them.
  EXPECT_TRUE(UR::looksLikeInstaller(file("a.bin", "!<arch>\n"), "bin"));
}

// A missing file yields false rather than an error, and so does a dmg here.
TEST_F(InstallerSniff, WrongMagicShortFilesAndMissingFilesAreRejected) {
  std::string plainElf = std::string("\x7f" "ELF\x02\x01\x01\x00", 8) + std::string("\0\0\0", 3);
  EXPECT_FALSE(UR::looksLikeInstaller(file("b.deb", "<html>"), "deb"));
  EXPECT_FALSE(UR::looksLikeInstaller(file("b.deb", "\x1f\x8b\x08"), "deb"));  // magic of another format
  EXPECT_FALSE(UR::looksLikeInstaller(file("b.AppImage", plainElf), "AppImage"));
  EXPECT_FALSE(UR::looksLikeInstaller(file("b.zip", "PK", 3), "zip"));  // fewer than 4 bytes
  EXPECT_FALSE(UR::looksLikeInstaller(file("b.dmg", std::string(600, '\0') + "koly"), "dmg"));
  EXPECT_FALSE(UR::looksLikeInstaller(home.root() / "missing.deb", "deb"));
}

// Slashes become hyphens, an empty title gets the default name, and surrounding spaces stay.
TEST(PdfNames, SlashesBecomeHyphensAndEmptyTitlesAreNamed) {
  EXPECT_EQ(suggestedPDFName("开庭 2026/03/02"), "开庭 2026-03-02.pdf");
  EXPECT_EQ(suggestedPDFName(""), "页面.pdf");
  EXPECT_EQ(suggestedPDFName("  个人工作台  "), "  个人工作台  .pdf");
  // From the tab's title, which is kept whole: two case numbers get two names.
  EXPECT_EQ(suggestedPDFName(TabRules::shortTitle("（2026）京0105民初1234号 华盛诉远航买卖合同纠纷 · 墨衡台")),
            "（2026）京0105民初1234号 华盛诉远航买卖合同纠纷.pdf");
  EXPECT_NE(suggestedPDFName(TabRules::shortTitle("（2026）京0105民初1234号 · 墨衡台")),
            suggestedPDFName(TabRules::shortTitle("（2026）京0105民初1235号 · 墨衡台")));
  // The ".pdf" check is case-insensitive and looks only at the last extension, so ".pdf.txt" still
  // gets ".pdf" appended.
  EXPECT_EQ(withPDFExtension("/tmp/a"), fs::path("/tmp/a.pdf"));
  EXPECT_EQ(withPDFExtension("/tmp/a.PDF"), fs::path("/tmp/a.PDF"));
  EXPECT_EQ(withPDFExtension("/tmp/a.pdf.txt"), fs::path("/tmp/a.pdf.txt.pdf"));
}

// A plain path is written bare. A '$' forces quotes with the '$' backslash-escaped, '%' is doubled
// as the Exec key requires, and a path with a space is quoted in the entry.
TEST(AutostartEntry, QuotedExecAndTheStatusOfTheEntryOnDisk) {
  EXPECT_EQ(Autostart::execValue("/opt/quorvel/quorvel"), "/opt/quorvel/quorvel");
  EXPECT_EQ(Autostart::execValue("/opt/a$b/q"), "\"/opt/a\\$b/q\"");
  EXPECT_EQ(Autostart::execValue("/opt/100%/q"), "/opt/100%%/q");
  EXPECT_NE(Autostart::entryText("/home/u/my apps/q").find("Exec=\"/home/u/my apps/q\"\n"), std::string::npos);

  // XDG_CONFIG_DIRS points into the temporary home, so no system-wide autostart entry affects the
  // status.
  TempHome home;
  ::setenv("XDG_CONFIG_DIRS", (home.root() / "etc-xdg").c_str(), 1);
  EXPECT_EQ(Autostart::status(), LoginItemStatus::notRegistered);
  Autostart::enable("/bin/sh");
  EXPECT_EQ(Autostart::status(), LoginItemStatus::enabled);
  // An entry whose program does not exist reads as notFound. One marked Hidden reads as
  // notRegistered, and an unparseable file reads as unknown.
  Autostart::enable(home.root() / "gone" / "quorvel");
  EXPECT_EQ(Autostart::status(), LoginItemStatus::notFound);
  writeFile(Autostart::entryPath(), "[Desktop Entry]\nType=Application\nName=墨衡台\nExec=/bin/sh\nHidden=true\n");
  EXPECT_EQ(Autostart::status(), LoginItemStatus::notRegistered);
  writeFile(Autostart::entryPath(), "not a key file");
  EXPECT_EQ(Autostart::status(), LoginItemStatus::unknown);
  EXPECT_THROW(Autostart::enable("quorvel"), AppError);  // not an absolute path
  ::unsetenv("XDG_CONFIG_DIRS");
}
