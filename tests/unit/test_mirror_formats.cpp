// The mirror's plain formats: settings, the manifest reply, folders and ticks,
// differences, the byte-count text, the upload answer, download checks and the
// old-version rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <unordered_map>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/AppError.h"
#include "base/ByteCount.h"
#include "base/ErrorDomains.h"
#include "core/AppConfig.h"
#include "features/mirror/MirrorFormats.h"
#include "features/volume/CaseFileCache.h"
#include "platform/UserDefaults.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Builds a full manifest reply around the given entries; the outer fields are fixed and well
// formed, so when a decode case is rejected, the entries are the only possible cause.
std::string manifestWith(const std::string& files) {
  return R"({"ok":true,"proc":{"id":301,"name":"张三诉李四"},"kind":"contract","folder":"user_data/FIRM_a/案件",)"
         R"("count":2,"total":30,"files":[)" + files + "]}";
}

// The path is always the contract folder followed by rel, and mtime is 0. The difference cases
// expect such an entry under a root like "/m" at "/m/案件/<rel>"; for example, "a.pdf" is looked up
// at "/m/案件/a.pdf".
MirrorFile file(const std::string& rel, long long size) {
  return {rel, "user_data/FIRM_a/案件/" + rel, size, 0};
}

// The count is taken from the vector before it is moved into the manifest; reading files.size()
// after the move would read a moved-from vector. The folder and total fields keep their default
// values.
MirrorManifest manifestOf(std::vector<MirrorFile> files) {
  MirrorManifest m;
  m.count = static_cast<long long>(files.size());
  m.files = std::move(files);
  return m;
}

}  // namespace

// With an empty defaults file, load gives the defaults. The default root is the app's mirror
// folder, so the test depends on AppConfig::mirrorDir, not on a fixed path.
TEST(MirrorConfig, DefaultsRoundTripAndFallbacks) {
  TempHome home;
  UserDefaults d(home.root() / "defaults.json");
  MirrorConfig def = MirrorConfig::load(d);
  EXPECT_TRUE(def.enabled);
  EXPECT_EQ(def.rootPath, AppConfig::mirrorDir().string());
  EXPECT_EQ(fs::path(def.rootPath).filename(), "墨衡台卷宗");
  EXPECT_EQ(def.keepOldDays, 30);
  EXPECT_TRUE(def.autoPruneOld);

  MirrorConfig c{false, "/srv/镜像", 7, false};
  c.save(d);
  EXPECT_EQ(MirrorConfig::load(d), c);
  // The saved record has exactly the four fields, so saving any extra key would fail here.
  EXPECT_EQ(d.object(MirrorConfig::kKey)->size(), 4u);

  // One key missing: every field falls back, the custom root too.
  d.set(MirrorConfig::kKey, {{"enabled", false}, {"rootPath", "/srv/x"}, {"keepOldDays", 3}});
  // autoPruneOld is missing, so load drops the whole record, including the usable rootPath,
  // instead of mixing stored values with defaults.
  EXPECT_EQ(MirrorConfig::load(d), MirrorConfig::defaults());
  // A string that only looks like the record is not parsed as JSON; load treats it the same as a
  // missing record.
  d.set(MirrorConfig::kKey, "{\"enabled\":true}");  // a string, not the record
  EXPECT_EQ(MirrorConfig::load(d), MirrorConfig::defaults());
  // keepOldDays must be an integer; 3.5 makes every field fall back, not just that one.
  d.set(MirrorConfig::kKey, {{"enabled", true}, {"rootPath", "/x"}, {"keepOldDays", 3.5}, {"autoPruneOld", true}});
  EXPECT_EQ(MirrorConfig::load(d), MirrorConfig::defaults());
  // Extra keys are ignored; a non-positive age is kept as it comes.
  d.set(MirrorConfig::kKey,
        {{"enabled", true}, {"rootPath", "/x"}, {"keepOldDays", 0}, {"autoPruneOld", true}, {"v", 2}});
  // An extra key such as "v" does not reject the record. An age of 0 is stored unchanged;
  // pruneCutoff later reads 0 or a negative age as one day.
  EXPECT_EQ(MirrorConfig::load(d).keepOldDays, 0);
  // A relative or empty root would land in the working folder.
  d.set(MirrorConfig::kKey, {{"enabled", true}, {"rootPath", ""}, {"keepOldDays", 30}, {"autoPruneOld", true}});
  // An empty root is replaced by the default mirror folder. Only rootPath is checked here, so it
  // stays unproven whether the other fields are kept.
  EXPECT_EQ(MirrorConfig::load(d).rootPath, AppConfig::mirrorDir().string());
  d.set(MirrorConfig::kKey, {{"enabled", true}, {"rootPath", "docs/m"}, {"keepOldDays", 30}, {"autoPruneOld", true}});
  EXPECT_EQ(MirrorConfig::load(d).rootPath, AppConfig::mirrorDir().string());
}

// An entry is the contract's only when its path is the contract's folder followed by
// its rel: one elsewhere would be placed outside that folder.
TEST(MirrorManifestDecode, EntriesAreBoundToTheContractsFolder) {
  // bindToFolder keeps an entry only when its path is the manifest's folder, then "/", then its
  // rel. Every other entry leaves files, and its path is added to outside in manifest order, which
  // is why c.pdf comes first there.
  MirrorManifest m;
  m.folder = "user_data/FIRM_a/案件/2026";
  auto entry = [](std::string rel, std::string path) { return MirrorFile{std::move(rel), std::move(path), 1, 0}; };
  // b.pdf's path starts with a slash and is still kept. c, d, e, f and the empty rel are the five
  // that go to outside.
  m.files = {entry("01_证据/a.pdf", "user_data/FIRM_a/案件/2026/01_证据/a.pdf"),
             entry("b.pdf", "/user_data/FIRM_a/案件/2026/b.pdf"),
             entry("c.pdf", "user_data/FIRM_a/案件/2027/c.pdf"),        // another contract
             entry("d.pdf", "user_data/FIRM_b/案件/2026/d.pdf"),        // another firm
             entry("01_证据/e.pdf", "user_data/FIRM_a/案件/2026/e.pdf"),  // rel and path disagree
             entry("f.pdf", "user_data/FIRM_a/案件/2026/../2027/f.pdf"),
             entry("", "user_data/FIRM_a/案件/2026")};
  MirrorRules::bindToFolder(m);
  ASSERT_EQ(m.files.size(), 2u);
  EXPECT_EQ(m.files[0].rel, "01_证据/a.pdf");
  EXPECT_EQ(m.files[1].rel, "b.pdf");
  EXPECT_EQ(m.outside.size(), 5u);
  EXPECT_EQ(m.outside.front(), "user_data/FIRM_a/案件/2027/c.pdf");

  // With no folder set, no entry can match, so every file is dropped rather than all of them being
  // accepted.
  MirrorManifest noFolder;
  noFolder.files = {entry("a.pdf", "user_data/FIRM_a/a.pdf")};
  MirrorRules::bindToFolder(noFolder);
  EXPECT_TRUE(noFolder.files.empty());
}

// Unknown keys inside an entry, such as "x", are ignored. mtime is read as a plain integer, and 0
// is accepted.
TEST(MirrorManifestDecode, AcceptsTheShapeAndRejectsAnyDeviation) {
  auto ok = decodeMirrorManifest(manifestWith(
      R"({"rel":"01_证据/a.pdf","path":"user_data/FIRM_a/案件/01_证据/a.pdf","size":10,"mtime":1772438400,"x":1},)"
      R"({"rel":"b.pdf","path":"user_data/FIRM_a/案件/b.pdf","size":20,"mtime":0})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->proc.id, 301);
  EXPECT_EQ(ok->proc.name, "张三诉李四");
  ASSERT_EQ(ok->files.size(), 2u);
  EXPECT_EQ(ok->files[0].rel, "01_证据/a.pdf");
  EXPECT_EQ(ok->files[1].size, 20);

  // Each bad entry differs from a good one in exactly one way. One bad entry makes the whole reply
  // fail, so no partial manifest is ever returned.
  const char* bad[] = {
      R"({"rel":"a","path":"p","size":"10","mtime":0})",   // digits in a string
      R"({"rel":"a","path":"p","size":10.5,"mtime":0})",   // a fraction
      R"({"rel":"a","path":"p","size":10})",               // missing key
      R"({"rel":null,"path":"p","size":10,"mtime":0})",    // null
      R"({"rel":"a","path":"p","size":true,"mtime":0})",   // boolean for integer
  };
  for (const char* f : bad) EXPECT_FALSE(decodeMirrorManifest(manifestWith(f))) << f;
  // ok must be the boolean true here; 1 is refused. judgeUploadReply, by contrast, accepts 1.
  EXPECT_FALSE(decodeMirrorManifest(R"({"ok":1,"proc":{"id":1,"name":""},"kind":"","folder":"","count":0,"total":0,"files":[]})"));
  EXPECT_FALSE(decodeMirrorManifest(R"({"ok":true,"proc":{"id":1},"kind":"","folder":"","count":0,"total":0,"files":[]})"));
  // An HTML page and a top-level array make the decode return empty instead of throwing; a throw
  // would fail the test.
  EXPECT_FALSE(decodeMirrorManifest("<html>登录</html>"));
  EXPECT_FALSE(decodeMirrorManifest("[]"));
}

// Extra keys at the top and inside entries are ignored. A missing "no", a null procs or a string
// ok refuses the whole reply, not just the one contract.
TEST(MirrorNodesDecode, OneBadContractFailsTheWholeReply) {
  EXPECT_TRUE(decodeMirrorNodes(
      R"({"ok":true,"x":0,"contracts":[{"id":7,"no":"HT","clients":1,"procs":2,"y":1}],"clients":[{"id":1,"name":"张三","contract":"HT","procs":1,"z":[]}]})"));
  EXPECT_FALSE(decodeMirrorNodes(R"({"ok":true,"contracts":[{"id":7,"clients":1,"procs":2}],"clients":[]})"));
  EXPECT_FALSE(decodeMirrorNodes(R"({"ok":true,"contracts":[{"id":7,"no":"HT","clients":1,"procs":null}],"clients":[]})"));
  EXPECT_FALSE(decodeMirrorNodes(R"({"ok":"true","contracts":[],"clients":[]})"));
}

TEST(MirrorDiffKind, RawValues) {
  // Only the Chinese raw labels convert. An English name gives an empty result, and it does not
  // fall back to any kind.
  EXPECT_EQ(mirrorDiffKindFrom("有更新"), MirrorDiffKind::newer);
  EXPECT_EQ(mirrorDiffKindFrom("缺失"), MirrorDiffKind::missing);
  EXPECT_EQ(rawValue(MirrorDiffKind::same), "一致");
  EXPECT_FALSE(mirrorDiffKindFrom("newer"));
}

// The marker keeps how each file was placed; an older client's marker, or an entry not
// whole, leaves the file's change unattributed ("有更新" as before).
TEST(MirrorMarker, PlacedFilesTellALocalChangeFromTheServers) {
  const std::string older = R"({"contract_id": 301, "count": 3, "name": "张三诉李四", "synced_at": "2026-12-09T02:30:00Z", "total": 9})";
  // A marker written without a "files" object yields an empty placed set, so every change falls
  // back to newer.
  EXPECT_TRUE(MirrorRules::placedFilesOf(older).empty());
  // Each record holds a's server size and time (10, 100), and the local size and time that a later
  // case repeats (10, 5'000'000'007).
  const MirrorPlacedFiles placed{{"a.pdf", {10, 100, 10, 5'000'000'007}}, {"b.pdf", {20, 200, 20, 6}}};
  // withPlacedFiles keeps the marker's existing keys, such as contract_id and synced_at, and adds
  // the files beside them.
  const std::string marker = MirrorRules::withPlacedFiles(older, placed);
  auto j = nlohmann::json::parse(marker);
  EXPECT_EQ(j["contract_id"], 301);
  EXPECT_EQ(j["synced_at"], "2026-12-09T02:30:00Z");
  EXPECT_EQ(MirrorRules::placedFilesOf(marker), placed);
  // Entered over what was there; a broken entry is dropped.
  j["files"]["c.pdf"] = {{"size", 1}};
  const std::string merged = MirrorRules::withPlacedFiles(j.dump(), {{"b.pdf", {21, 201, 21, 7}}});
  EXPECT_EQ(MirrorRules::placedFilesOf(merged),
            (MirrorPlacedFiles{{"a.pdf", {10, 100, 10, 5'000'000'007}}, {"b.pdf", {21, 201, 21, 7}}}));

  MirrorFile a = file("a.pdf", 10);
  a.mtime = 100;
  using MirrorRules::changedKind;
  // The server's a still matches its record (10, 100), but the local size 12 does not, so the
  // change is local.
  EXPECT_EQ(changedKind(a, MirrorLocalFile(12, {}, 9), placed), MirrorDiffKind::localChanged);
  EXPECT_EQ(changedKind(a, MirrorLocalFile(10, {}, 9), placed), MirrorDiffKind::localChanged);  // same size, new time
  // The local copy matches its record exactly, so whatever changed is put on the server: newer.
  EXPECT_EQ(changedKind(a, MirrorLocalFile(10, {}, 5'000'000'007), placed), MirrorDiffKind::newer);
  MirrorFile moved = a;
  moved.mtime = 101;
  // The server time 101 and the local size 12 both differ from the record, so bothChanged is
  // returned.
  EXPECT_EQ(changedKind(moved, MirrorLocalFile(12, {}, 9), placed), MirrorDiffKind::bothChanged);
  // new.pdf has no record, and neither does anything under the older marker, so neither change can
  // be attributed and newer is kept.
  EXPECT_EQ(changedKind(file("new.pdf", 3), MirrorLocalFile(12, {}, 9), placed), MirrorDiffKind::newer);
  EXPECT_EQ(changedKind(a, MirrorLocalFile(12, {}, 9), MirrorRules::placedFilesOf(older)), MirrorDiffKind::newer);
  EXPECT_EQ(mirrorDiffKindFrom("本地有改动"), MirrorDiffKind::localChanged);
  EXPECT_EQ(rawValue(MirrorDiffKind::bothChanged), "本地和服务器都有改动");
}

// A change that keeps the size is a change: the server's time, or the local copy's,
// against how the mirror placed the file. Without a record only the size can tell.
TEST(MirrorDiffs, ASameSizeChangeIsADifference) {
  MirrorFile a = file("a.pdf", 10);
  a.mtime = 100;
  MirrorManifest m = manifestOf({a});
  const fs::path place = "/m/案件/a.pdf";
  const MirrorPlacedFiles placed{{"a.pdf", {10, 100, 10, 555}}};
  // The lookup gives a 10-byte file with the requested time at a's place, and an empty
  // MirrorLocalFile anywhere else. nullopt for the kept folders means that every folder is
  // compared.
  auto diffsWith = [&](const MirrorManifest& manifest, long long localMtimeNs, const MirrorPlacedFiles& record) {
    return MirrorRules::computeDiffs(manifest, "/m", [&](const fs::path& p) {
      return p == place ? MirrorLocalFile(10, {}, localMtimeNs) : MirrorLocalFile();
    }, std::nullopt, record);
  };
  // The server time (100) and the local time (555) both match the record, so no difference is
  // reported even though nothing is compared by content.
  EXPECT_TRUE(diffsWith(m, 555, placed).empty()) << "as placed";
  MirrorManifest replaced = m;
  replaced.files[0].mtime = 200;  // other bytes of the same length on the server
  auto server = diffsWith(replaced, 555, placed);
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(server[0].kind, MirrorDiffKind::newer);
  EXPECT_NE(MirrorRules::checkSummary(server, 1).find("更新 1"), std::string::npos);
  auto local = diffsWith(m, 777, placed);  // edited here, same length
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].kind, MirrorDiffKind::localChanged);
  EXPECT_EQ(diffsWith(replaced, 777, placed).at(0).kind, MirrorDiffKind::bothChanged);
  // Without a record, only sizes are compared. Server and local sizes are both 10, so changed
  // times alone report nothing.
  EXPECT_TRUE(diffsWith(replaced, 777, {}).empty()) << "no record: the size alone";
  // A local copy that matches its record counts as matching the server. An empty MirrorLocalFile,
  // meaning nothing is at the place, does not.
  EXPECT_TRUE(MirrorRules::matchesServer(a, MirrorLocalFile(10, {}, 555), placed));
  EXPECT_FALSE(MirrorRules::matchesServer(a, MirrorLocalFile(), placed));
}

TEST(MirrorFolders, KeysOrderAndDefaultTicks) {
  using MirrorRules::folderKey;
  // The key is the first non-empty segment, but only when a non-empty segment follows it. A lone
  // name, or a name with only trailing slashes, goes to the root key.
  EXPECT_EQ(folderKey("01_一审诉状与证据/补充证据清单_v2.pdf"), "01_一审诉状与证据");
  EXPECT_EQ(folderKey("a/b/c.pdf"), "a");
  EXPECT_EQ(folderKey("/a/b.pdf"), "a");
  EXPECT_EQ(folderKey("a//b.pdf"), "a");
  for (const char* root : {"x.pdf", "/x.pdf", "a/", "", "a//"}) EXPECT_EQ(folderKey(root), "(根目录)") << root;

  // Names are ordered by their bytes, so "10_a" sorts before "2_b", and the root key's "(" sorts
  // before any digit. 10_a gathers y (5) and w (1): count 2, 6 bytes.
  auto d = MirrorRules::buildFolders(manifestOf({file("2_b/x", 5), file("10_a/y", 5), file("00_合同公共材料/z", 900),
                                                 file("top.pdf", 800), file("10_a/w", 1)}));
  std::vector<std::string> names;
  for (auto& f : d.folders) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"(根目录)", "00_合同公共材料", "10_a", "2_b"}));
  EXPECT_EQ(d.folders[2].count, 2);
  EXPECT_EQ(d.folders[2].bytes, 6);
  // By default the root and the shared folder are ticked, so the selected bytes are 800 + 900 =
  // 1700.
  EXPECT_EQ(d.ticks, (std::set<std::string>{"(根目录)", "00_合同公共材料"}));
  EXPECT_EQ(MirrorRules::selectedBytes(d.folders, d.ticks), 1700);

  // Without the shared folder: the smallest, the earlier name on a tie.
  d = MirrorRules::buildFolders(manifestOf({file("b/x", 5), file("a/y", 5), file("c/z", 9)}));
  EXPECT_EQ(d.ticks, (std::set<std::string>{"a"}));
  d = MirrorRules::buildFolders(manifestOf({file("x.pdf", 5), file("y.pdf", 5)}));
  EXPECT_EQ(d.ticks, (std::set<std::string>{"(根目录)"}));
  // An empty manifest has no folders, so it has no ticks.
  EXPECT_TRUE(MirrorRules::buildFolders(manifestOf({})).ticks.empty());
}

TEST(MirrorDiffs, MissingNewerSameAndUnsafePaths) {
  fs::path root = "/m";
  MirrorManifest m = manifestOf({file("same.pdf", 10), file("gone.pdf", 10), file("bigger.pdf", 10),
                                 file("unreadable.pdf", 10)});
  // Both extra entries are left out of the differences rather than reported: x's path names no
  // file place, and y's climbs out of the root. m.count is set to 99 only for the summary.
  m.files.push_back({"x", "user_data/FIRM_a", 3, 0});                         // no local place
  m.files.push_back({"y", "user_data/FIRM_a/../../.bashrc", 3, 0});           // would leave the root
  m.count = 99;
  std::map<fs::path, long long> sizes{{"/m/案件/same.pdf", 10}, {"/m/案件/bigger.pdf", 12}, {"/m/案件/unreadable.pdf", -1}};
  // The lookup returns a local size, or nullopt for no file. -1 marks a file that could not be
  // read, and it is reported as missing with localSize 0.
  auto diffs = MirrorRules::computeDiffs(m, root, [&](const fs::path& p) -> std::optional<long long> {
    auto it = sizes.find(p);
    if (it == sizes.end()) return std::nullopt;
    return it->second;
  });
  // Differences follow manifest order: gone (missing), bigger (newer, local 12), unreadable
  // (missing). same.pdf matches, so it is not listed.
  ASSERT_EQ(diffs.size(), 3u);
  EXPECT_EQ(diffs[0].file.rel, "gone.pdf");
  EXPECT_EQ(diffs[0].kind, MirrorDiffKind::missing);
  EXPECT_EQ(diffs[1].kind, MirrorDiffKind::newer);
  EXPECT_EQ(diffs[1].localSize, 12);
  EXPECT_EQ(diffs[2].kind, MirrorDiffKind::missing);
  EXPECT_EQ(diffs[2].localSize, 0);
  EXPECT_NE(diffs[0].id, diffs[1].id);
  // Each id is fresh per difference, 36 characters long, and has no lowercase a–f.
  EXPECT_EQ(diffs[0].id.size(), 36u);
  for (char c : diffs[0].id) EXPECT_FALSE(c >= 'a' && c <= 'f');
  // The summary counts missing (2) and newer (1) separately. The total it prints comes from the
  // argument, not from the number of files.
  EXPECT_EQ(MirrorRules::checkSummary(diffs, 99), "发现 3 个差异（缺 2 / 更新 1）");
  EXPECT_EQ(MirrorRules::checkSummary({}, 99), "本地与服务器一致（99 个文件）");
}

// Only the folders the user chose to keep are compared: the others have nothing missing.
TEST(MirrorDiffs, OnlyTheKeptFoldersAreCompared) {
  MirrorManifest m = manifestOf({file("00_合同公共材料/合同.pdf", 10), file("01_证据/a.pdf", 10), file("01_证据/b.pdf", 10),
                                 file("02_庭审材料/笔录.pdf", 10), file("03_文书/判决.pdf", 10), file("根目录.pdf", 10)});
  auto nothingLocal = [](const fs::path&) -> std::optional<long long> { return std::nullopt; };
  // The root key must be in the set for top-level files to be compared; here that brings in
  // 根目录.pdf beside 01_证据's two files.
  const std::set<std::string> kept{"01_证据", "(根目录)"};
  auto diffs = MirrorRules::computeDiffs(m, "/m", nothingLocal, kept);
  std::vector<std::string> rels;
  for (const auto& d : diffs) rels.push_back(d.file.rel);
  EXPECT_EQ(rels, (std::vector<std::string>{"01_证据/a.pdf", "01_证据/b.pdf", "根目录.pdf"}));
  EXPECT_EQ(MirrorRules::keptFileCount(m, kept), 3);
  // nullopt means no choice was made, so all six files are compared. An empty set means nothing
  // was kept, so nothing is compared.
  EXPECT_EQ(MirrorRules::computeDiffs(m, "/m", nothingLocal).size(), 6u) << "without a choice, all of it";
  EXPECT_TRUE(MirrorRules::computeDiffs(m, "/m", nothingLocal, std::set<std::string>{}).empty());
  // When it is given a folder count, the all-clear summary names the chosen folders and the kept
  // file count.
  EXPECT_EQ(MirrorRules::checkSummary({}, 3, 2), "本地与服务器一致（所选 2 个目录，3 个文件）");
}

TEST(MirrorBytes, FileStyleText) {
  
  EXPECT_EQ(byteCountText(0), "0 字节");
  EXPECT_EQ(byteCountText(999), "999 字节");
  // Units step by 1000, not 1024: 1000 bytes is exactly 1 KB.
  EXPECT_EQ(byteCountText(1000), "1 KB");
  EXPECT_EQ(byteCountText(12'345), "12 KB");
  // 999'600 bytes would round to 1000 KB, so it is shown as 1 MB instead. 3'450'000 shows one
  // decimal (3.5 MB), while 1'254'000'000 keeps two (1.25 GB); whole values drop the decimal.
  EXPECT_EQ(byteCountText(999'600), "1 MB");
  EXPECT_EQ(byteCountText(3'450'000), "3.5 MB");
  EXPECT_EQ(byteCountText(3'000'000), "3 MB");
  EXPECT_EQ(byteCountText(2'000'000'000), "2 GB");
  EXPECT_EQ(byteCountText(1'254'000'000), "1.25 GB");
}

TEST(MirrorUpload, AnswerJudgement) {
  // The helper returns the AppError's message when the reply is refused, or "(accepted)" when
  // nothing is thrown. Every refusal must carry the Upload domain and the HTTP status as its code.
  auto fails = [](int status, const std::string& body) {
    try {
      MirrorRules::judgeUploadReply(status, body);
    } catch (const AppError& e) {
      EXPECT_EQ(e.domain, "Upload");
      EXPECT_EQ(e.code, status);
      return e.message;
    }
    return std::string("(accepted)");
  };
  EXPECT_EQ(MirrorRules::judgeUploadReply(200, R"({"ok":true,"replaced":true,"size":5})")["size"], 5);
  // The reply's ok decides rather than the status: a 500 carrying ok true is accepted. ok:1 passes
  // too, but the string "true" does not.
  EXPECT_EQ(MirrorRules::judgeUploadReply(500, R"({"ok":true})")["ok"], true);  // the service's word wins
  EXPECT_EQ(MirrorRules::judgeUploadReply(200, R"({"ok":1})")["ok"], 1);
  // A string error from the service becomes the message itself. A non-string error falls back to
  // the generic refusal.
  EXPECT_EQ(fails(200, R"({"ok":false,"error":"目录不存在"})"), "目录不存在");
  EXPECT_EQ(fails(200, R"({"ok":false,"error":3})"), "上传被拒绝");
  EXPECT_EQ(fails(200, R"({"ok":"true"})"), "上传被拒绝");
  // Not a JSON object: said, never shown.
  EXPECT_EQ(fails(200, R"([1,2])"), "服务器的回复无法识别");
  std::string page = "<html>" + std::string(200, 'x') + "</html>";
  // The page body is never quoted; a non-JSON reply is described from its status alone, here 502
  // and 413.
  EXPECT_EQ(fails(502, page), "服务器出错（HTTP 502）");
  EXPECT_EQ(fails(413, "too large"), "内容太大，服务器不接收（HTTP 413）");
}

TEST(MirrorDownload, AddressAndReplyChecks) {
  // The base address keeps its trailing slash. The file path is percent-encoded as one query
  // value, so '/', '+', '&', '=', '#' and space cannot break the query.
  auto home = *Url::parse("https://h.cn/base/");
  EXPECT_EQ(MirrorRules::downloadAddress(home, "user_data/F/a+b&c=d#e 1.pdf"),
            "https://h.cn/base/download_file?path=user_data%2FF%2Fa%2Bb%26c%3Dd%23e%201.pdf&action=download");
  int code = 0;
  // A 200 reply with a file type, or with no type at all, is no refusal. The other cases set code
  // to the status, except the HTML page at 200, which sets 5.
  EXPECT_FALSE(MirrorRules::downloadRefusal(200, "application/pdf", &code));
  EXPECT_FALSE(MirrorRules::downloadRefusal(200, "", &code));
  EXPECT_EQ(MirrorRules::downloadRefusal(204, "", &code), "服务器的回复无法识别（HTTP 204）");
  EXPECT_EQ(code, 204);
  // A 404 is refused by its status first, even though its type is HTML.
  EXPECT_EQ(MirrorRules::downloadRefusal(404, "text/html", &code), "服务器上没有这个地址（HTTP 404）");
  // The type check ignores case and any parameters after ';'.
  EXPECT_EQ(MirrorRules::downloadRefusal(200, "Text/HTML; charset=utf-8", &code), "返回了网页而不是文件（可能登录失效）");
  EXPECT_EQ(code, 5);
}

TEST(MirrorOldVersions, NamesStampsAndPruneAge) {
  // Stamps are read as local time, so the zone is pinned to make the expected seconds fixed.
  ScopedTimeZone tz("Asia/Shanghai");
  // The stamp goes before the last extension, or at the end when there is none.
  EXPECT_EQ(MirrorRules::oldVersionName("报告.pdf", "20261209-103000"), "报告.20261209-103000.pdf");
  EXPECT_EQ(MirrorRules::oldVersionName("README", "20261209-103000"), "README.20261209-103000");
  auto stamp = MirrorRules::stampOf("报告.20261209-103000.pdf");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(system_clock::to_time_t(*stamp), 1796783400);  // 10:30 in Shanghai
  EXPECT_TRUE(MirrorRules::stampOf("README.20261209-103000"));
  // A "-2" suffix after the stamp, as serverCopyName makes for repeats, still parses. Stamps with
  // the wrong digit counts, such as 7 and 7, do not.
  EXPECT_TRUE(MirrorRules::stampOf("a.b.20261209-103000-2.pdf"));
  EXPECT_FALSE(MirrorRules::stampOf("报告.pdf"));
  EXPECT_FALSE(MirrorRules::stampOf("x.2026120-1030000.pdf"));

  auto now = system_clock::from_time_t(1796783400);
  auto cutoff = MirrorRules::pruneCutoff(now, 30);
  auto old = now - hours(24 * 40);
  // An old file backed up today is kept; backed up 40 days ago it goes.
  EXPECT_FALSE(MirrorRules::shouldPrune("报告.20261209-103000.pdf", old, cutoff));
  EXPECT_TRUE(MirrorRules::shouldPrune("报告.20261030-103000.pdf", old, cutoff));
  EXPECT_TRUE(MirrorRules::shouldPrune("no-stamp.pdf", old, cutoff));
  EXPECT_FALSE(MirrorRules::shouldPrune("no-stamp.pdf", now - hours(24 * 29), cutoff));
  // An age of 0 or a negative age becomes one day, so a zero setting never prunes everything at
  // once.
  EXPECT_EQ(MirrorRules::pruneCutoff(now, 0), now - hours(24));
  EXPECT_EQ(MirrorRules::pruneCutoff(now, -5), now - hours(24));
}

TEST(MirrorOldVersions, ABackupIsAsOldAsItsBackupAndHugeAgesKeepForEver) {
  ScopedTimeZone tz("Asia/Shanghai");
  auto now = system_clock::from_time_t(1796783400);  // 2026-12-09 10:30 local
  auto old = now - hours(24 * 400);
  auto cutoff = MirrorRules::pruneCutoff(now, 30);
  // A name that carried a stamp of its own before it was backed up today.
  EXPECT_EQ(MirrorRules::stampOf("扫描.20200101-120000.20261209-101500.pdf"),
            system_clock::from_time_t(1796783400 - 15 * 60));
  EXPECT_FALSE(MirrorRules::shouldPrune("扫描.20200101-120000.20261209-101500.pdf", old, cutoff));
  EXPECT_FALSE(MirrorRules::shouldPrune("x.20261209-101500.20200101-120000", old, cutoff));
  // The files of a folder backed up whole (as older clients did) are as old as the folder's backup.
  EXPECT_FALSE(MirrorRules::shouldPrune("证据材料.20261209-101500/卷一/证据一.pdf", old, cutoff));
  EXPECT_TRUE(MirrorRules::shouldPrune("证据材料.20261001-101500/卷一/证据一.pdf", old, cutoff));
  EXPECT_TRUE(MirrorRules::shouldPrune("证据材料/证据一.pdf", old, cutoff));

  // Ages past three centuries keep for ever, however large; nothing overflows below that.
  for (long long days : {999999LL, MirrorRules::kKeepForeverDays + 1, std::numeric_limits<long long>::max()}) {
    // Above kKeepForeverDays there is no cutoff at all, and with no cutoff even a file stamped at
    // the clock's epoch is kept. This includes the largest long long, so no days-to-seconds
    // product is formed that could overflow.
    EXPECT_FALSE(MirrorRules::pruneCutoff(now, days)) << days;
    EXPECT_FALSE(MirrorRules::shouldPrune("a.19000101-000000.pdf", system_clock::time_point{},
                                          MirrorRules::pruneCutoff(now, days)));
  }
  auto longest = MirrorRules::pruneCutoff(now, MirrorRules::kKeepForeverDays);
  ASSERT_TRUE(longest);
  // At exactly kKeepForeverDays the cutoff is that many whole days of seconds before now, with no
  // clamping, and it still lies before now.
  EXPECT_EQ(system_clock::to_time_t(*longest), 1796783400 - MirrorRules::kKeepForeverDays * 86400);
  EXPECT_LT(*longest, now);
  EXPECT_FALSE(MirrorRules::shouldPrune("a.20261209-101500.pdf", old, longest));
  EXPECT_EQ(MirrorRules::pruneCutoff(now, 36500), now - hours(24 * 36500));
}

TEST(MirrorDownloads, TheLocalFileStaysWhenEditedOrChangedMeanwhile) {
  auto t = system_clock::from_time_t(1796783400);
  FileStat before{100, t};
  // The local file may be replaced only if its stat (size, time) before the download equals its
  // stat now and it is not open for editing. Both being absent counts as equal.
  EXPECT_TRUE(MirrorRules::mayReplaceLocal(before, before, false));
  EXPECT_TRUE(MirrorRules::mayReplaceLocal(std::nullopt, std::nullopt, false));
  EXPECT_FALSE(MirrorRules::mayReplaceLocal(before, before, true));          // opened for editing
  EXPECT_FALSE(MirrorRules::mayReplaceLocal(before, FileStat{101, t}, false));  // grew
  // A one-millisecond change in time is enough to keep the local file.
  EXPECT_FALSE(MirrorRules::mayReplaceLocal(before, FileStat{100, t + milliseconds(1)}, false));  // saved again
  EXPECT_FALSE(MirrorRules::mayReplaceLocal(std::nullopt, before, false));   // made meanwhile
  EXPECT_FALSE(MirrorRules::mayReplaceLocal(before, std::nullopt, false));   // moved away meanwhile

  // The server copy's label and stamp go before the extension. A repeat number of 1 adds nothing,
  // and 2 adds "-2" to the stamp.
  EXPECT_EQ(MirrorRules::serverCopyName("答辩状.docx", "20261209-103000", 1), "答辩状（服务器版本 20261209-103000）.docx");
  EXPECT_EQ(MirrorRules::serverCopyName("答辩状.docx", "20261209-103000", 2), "答辩状（服务器版本 20261209-103000-2）.docx");
  EXPECT_EQ(MirrorRules::serverCopyName("README", "20261209-103000", 1), "README（服务器版本 20261209-103000）");
}

TEST(MirrorCaching, SizeQuestionAndSnapshot) {
  // With 0 free, only a fixed line of 2'000'000'000 bytes decides, and exactly that amount does
  // not ask.
  EXPECT_FALSE(MirrorRules::needsSizeQuestion(2'000'000'000, 0));
  EXPECT_TRUE(MirrorRules::needsSizeQuestion(2'000'000'001, 0));
  EXPECT_FALSE(MirrorRules::needsSizeQuestion(2'000'000'000, 100'000'000'000));
  // With 100 free, 51 bytes asks and 50 does not, so the question comes only above half the free
  // space.
  EXPECT_TRUE(MirrorRules::needsSizeQuestion(51, 100));
  EXPECT_FALSE(MirrorRules::needsSizeQuestion(50, 100));
  // Both sizes are shown through byteCountText: 3'400'000 as 3.4 MB and 9'000'000 as 9 MB.
  EXPECT_EQ(MirrorRules::sizeQuestion("张三案", 2, 5, 12, 3'400'000, 9'000'000),
            "《张三案》已勾选 2/5 个目录，12 个文件，共 3.4 MB。\n本地磁盘剩余 9 MB。\n\n要继续吗？");

  MirrorManifest m;
  m.proc = {301, "张三诉李四"};
  m.count = 3;
  m.total = 1234;
  // The snapshot has exactly these five keys, and synced_at is written in UTC with a Z suffix.
  auto j = nlohmann::json::parse(MirrorRules::snapshotJson(m, system_clock::from_time_t(1796783400)));
  EXPECT_EQ(j, (nlohmann::json{{"contract_id", 301}, {"name", "张三诉李四"}, {"count", 3}, {"total", 1234},
                               {"synced_at", "2026-12-09T02:30:00Z"}}));
}

// Not a timed test: the figures go to the output. The comparison of a 100,000-entry
// manifest against a local tree of the same size, the tree's sizes read beforehand.
TEST(MirrorBenchmark, DifferencesOfAHundredThousandEntries) {
  constexpr int kFiles = 100'000;
  MirrorManifest m;
  std::unordered_map<std::string, long long> sizes;
  sizes.reserve(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    // Rels spread over 9 top folders and 97 subfolders, so folder keys and paths repeat the way a
    // real tree would.
    std::string rel = "0" + std::to_string(i % 9) + "_目录/子目录" + std::to_string(i % 97) + "/文件" + std::to_string(i) + ".pdf";
    m.files.push_back({rel, "user_data/FIRM_a/案件/" + rel, 1000 + i, 0});
    // Every 100th file differs, every 250th is missing.
    if (i % 250 != 0) sizes["/m/案件/" + rel] = 1000 + i + (i % 100 == 0 ? 1 : 0);
  }
  m.count = kFiles;
  auto start = steady_clock::now();
  // The map is keyed by the native path string, so each lookup converts with p.native(). No record
  // or kept set is passed, so sizes alone decide.
  auto diffs = MirrorRules::computeDiffs(m, "/m", [&](const fs::path& p) -> std::optional<long long> {
    auto it = sizes.find(p.native());
    if (it == sizes.end()) return std::nullopt;
    return it->second;
  });
  // Only computeDiffs is timed; building the manifest and the map comes before the start time.
  auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
  // 400 missing; 1000 multiples of 100, minus the 200 that are also multiples of 250 (missing already).
  EXPECT_EQ(diffs.size(), 400u + 800u);
  std::printf("[ MIRROR   ] differences of %d entries: %lld ms\n", kFiles, static_cast<long long>(ms));
}

TEST(MirrorNodesDecode, ReadsWhatAParsedObjectWouldGiveOnTrickyReplies) {
  // Escapes and a surrogate pair in the texts; ignored keys of any shape, nested too.
  auto nodes = decodeMirrorNodes(
      R"({"x":{"contracts":5,"ok":"no"},"ok":false,"contracts":[{"id":-3,"no":"HT\"\\\/\u5f20\ud83d\ude00\u0000","y":[{"id":"?"}],"clients":0,"procs":18446744073709551615}],)"
      R"( "clients" : [ {"procs":1,"contract":"","name":"a\nb","id":9007199254740993,"z":null} ] })");
  ASSERT_TRUE(nodes);
  EXPECT_FALSE(nodes->ok);
  ASSERT_EQ(nodes->contracts.size(), 1u);
  EXPECT_EQ(nodes->contracts[0], (MirrorNode{-3, std::string("HT\"\\/张😀") + '\0', 0, -1}));
  ASSERT_EQ(nodes->clients.size(), 1u);
  // 9007199254740993 is kept exactly, so ids are read as integers, not through a double, which
  // would round it.
  EXPECT_EQ(nodes->clients[0], (MirrorClientNode{9007199254740993LL, "a\nb", "", 1}));

  // A repeated key counts with its last value: in the reply and in an entry.
  auto repeated = decodeMirrorNodes(
      R"({"ok":1,"ok":true,"contracts":[{"id":1}],"contracts":[{"id":"x","no":"A","clients":1,"procs":1,"id":2}],)"
      R"("clients":[],"clients":[]})");
  ASSERT_TRUE(repeated);
  EXPECT_TRUE(repeated->ok);
  EXPECT_EQ(repeated->contracts, (std::vector<MirrorNode>{{2, "A", 1, 1}}));
  EXPECT_TRUE(repeated->clients.empty());

  // Each of these fails the whole reply: a good value later replaced by a bad one, a non-object
  // element, a wrong type, a fractional id, trailing text, a cut-off reply, a missing clients
  // list, or null.
  for (const char* bad : {
           R"({"ok":true,"contracts":[],"clients":[],"ok":"true"})",                        // a good value replaced
           R"({"ok":true,"contracts":[{"id":1,"no":"A","clients":1,"procs":1,"no":5}],"clients":[]})",
           R"({"ok":true,"contracts":[[1]],"clients":[]})",                                   // an element that is no object
           R"({"ok":true,"contracts":[1],"clients":[]})",
           R"({"ok":true,"contracts":{"0":{}},"clients":[]})",
           R"({"ok":true,"contracts":[{"id":1,"no":{"a":1},"clients":1,"procs":1}],"clients":[]})",
           R"({"ok":true,"contracts":[],"clients":[{"id":1,"name":"a","contract":null,"procs":1}]})",
           R"({"ok":true,"contracts":[],"clients":[{"id":1.0,"name":"a","contract":"","procs":1}]})",
           R"({"ok":true,"contracts":[],"clients":[]} x)",                                    // trailing text
           R"({"ok":true,"contracts":[],"clients":[)",                                        // cut short
           R"({"ok":true,"contracts":[]})",
           "null",
       })
    EXPECT_FALSE(decodeMirrorNodes(bad)) << bad;
}

// Only files in place count as cached; skips and failures are said beside them.
TEST(MirrorCaching, SummaryCountsOnlyFilesInPlace) {
  // The tally fields are filled in order: cached files, their bytes, retryable failures, files
  // skipped while being edited, and paths that cannot be placed. 2048 bytes shows as 2 KB.
  EXPECT_EQ(MirrorRules::cacheSummary({3, 2048, 0, 0, 0}), "已缓存 3 个文件（2 KB）");
  EXPECT_EQ(MirrorRules::cacheSummary({0, 0, 0, 1, 0}), "已缓存 0 个文件（0 字节），1 个正在编辑，已跳过");
  // Once a retryable failure is present, the cached count is left out. Every skip and failure kind
  // is appended after it in a fixed order.
  EXPECT_EQ(MirrorRules::cacheSummary({2, 10, 1, 1, 2}),
            "完成，1 个失败（可重试），1 个正在编辑，已跳过，2 个路径无法放到本地，已跳过");
  // What a retry cannot change is not offered as one.
  MirrorRules::CacheTally blocked{4, 40};
  blocked.blocked = 2;
  // With only failures that cannot be retried, the cached count stays and the cause is named, so
  // no retry is offered.
  EXPECT_EQ(MirrorRules::cacheSummary(blocked), "完成，已缓存 4 个文件，2 个失败（位置上有链接或别的内容，重试也不会成功）");
  blocked.failed = 1;
  EXPECT_EQ(MirrorRules::cacheSummary(blocked),
            "完成，1 个失败（可重试），2 个失败（位置上有链接或别的内容，重试也不会成功）");
  MirrorRules::CacheTally unfit{1, 10};
  unfit.unfit = 1;
  EXPECT_EQ(MirrorRules::cacheSummary(unfit), "完成，已缓存 1 个文件，1 个失败（文件名无法在本地使用，重试也不会成功）");
  // Which errors a retry cannot change.
  using T = MirrorRules::CacheTally;
  // unretryable returns the tally field to increment. A link loop or a directory in the file's
  // place counts as blocked, and a name too long counts as unfit.
  EXPECT_EQ(MirrorRules::unretryable(errors::kFile, ELOOP), &T::blocked);
  EXPECT_EQ(MirrorRules::unretryable(errors::kFile, EISDIR), &T::blocked);
  EXPECT_EQ(MirrorRules::unretryable(errors::kFile, ENAMETOOLONG), &T::unfit);
  // No space and busy return nullptr, so they count as retryable. The same errno in the mirror
  // domain is also nullptr, which shows the domain is checked along with the code.
  EXPECT_EQ(MirrorRules::unretryable(errors::kFile, ENOSPC), nullptr);
  EXPECT_EQ(MirrorRules::unretryable(errors::kFile, EBUSY), nullptr);
  EXPECT_EQ(MirrorRules::unretryable(errors::kMirror, ENAMETOOLONG), nullptr);
}
