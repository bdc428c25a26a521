/*
 * Implements the mirror's pure rules: reading and writing its settings, strict decoding of a
 * contract's manifest reply, grouping manifest files into top-level folders with default ticks,
 * comparing manifest entries with local files, judging upload and download replies, naming and
 * pruning old versions, and the texts shown for checks and caching runs. A manifest is decoded
 * whole, narrowed by bindToFolder, digested into folders, then compared by computeDiffs, which
 * maps each server path through localPlace and judges it with matchesServer and changedKind
 * against the placement records kept in a contract's marker JSON. Those records are read by
 * placedFilesOf and merged back by withPlacedFiles. No state is shared between calls; bindToFolder
 * edits its manifest in place, and load and save go through user defaults.
 */
#include "base/StrictJson.h"
#include "features/mirror/MirrorFormats.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "base/AppError.h"
#include "base/ByteCount.h"
#include "base/ErrorDomains.h"
#include "base/FailureText.h"
#include "base/GLibPtr.h"
#include "core/AppConfig.h"
#include "features/volume/CaseFileCache.h"
#include "features/volume/CasePaths.h"
#include "core/NativeRequests.h"
#include "platform/UserDefaults.h"

namespace quorvel {

namespace {
using nlohmann::json;
using StrictJson::boolean;
using StrictJson::integer;
using StrictJson::text;

// Gives each difference record a fresh id.
std::string upperUuid() {
  return randomUpperUUID();
}
}  // namespace

// ---- settings

MirrorConfig MirrorConfig::defaults() {
  MirrorConfig c;
  c.rootPath = AppConfig::mirrorDir().string();
  return c;
}

// Every key must be present with its JSON type; one bad key rejects the whole record, so load
// falls back to the defaults as a whole rather than key by key.
std::optional<MirrorConfig> MirrorConfig::decode(const json& j) {
  if (!j.is_object()) return std::nullopt;
  MirrorConfig c;
  if (!boolean(j, "enabled", c.enabled) || !text(j, "rootPath", c.rootPath) ||
      !integer(j, "keepOldDays", c.keepOldDays) || !boolean(j, "autoPruneOld", c.autoPruneOld))
    return std::nullopt;
  // A hand-edited empty or relative root would resolve against the working folder.
  if (!std::filesystem::path(c.rootPath).is_absolute()) c.rootPath = defaults().rootPath;
  return c;
}

// Both a missing record and one that fails to decode yield the defaults.
MirrorConfig MirrorConfig::load(const UserDefaults& d) {
  auto stored = d.object(kKey);
  if (!stored) return defaults();
  return decode(*stored).value_or(defaults());
}

json MirrorConfig::toJson() const {
  return json{{"enabled", enabled}, {"rootPath", rootPath}, {"keepOldDays", keepOldDays}, {"autoPruneOld", autoPruneOld}};
}
void MirrorConfig::save(UserDefaults& d) const { d.set(kKey, toJson()); }

// ---- manifest

std::optional<MirrorManifest> decodeMirrorManifest(const std::string& bytes) {
  // Parsing with exceptions off turns malformed bytes into a discarded value, which is not an
  // object, so bad input gives nothing instead of throwing.
  json root = json::parse(bytes, nullptr, false);
  if (!root.is_object()) return std::nullopt;
  MirrorManifest m;
  auto proc = root.find("proc");
  auto files = root.find("files");
  if (!boolean(root, "ok", m.ok) || proc == root.end() || !proc->is_object() || !text(root, "kind", m.kind) ||
      !text(root, "folder", m.folder) || !integer(root, "count", m.count) || !integer(root, "total", m.total) ||
      files == root.end() || !files->is_array())
    return std::nullopt;
  if (!integer(*proc, "id", m.proc.id) || !text(*proc, "name", m.proc.name)) return std::nullopt;
  m.files.reserve(files->size());
  // A single malformed entry rejects the whole manifest, not just that entry.
  for (const auto& f : *files) {
    MirrorFile file;
    if (!f.is_object() || !text(f, "rel", file.rel) || !text(f, "path", file.path) || !integer(f, "size", file.size) ||
        !integer(f, "mtime", file.mtime))
      return std::nullopt;
    m.files.push_back(std::move(file));
  }
  return m;
}

// These strings are the raw values; mirrorDiffKindFrom finds a kind by comparing against each of
// them, so they must stay distinct. An out-of-range enum value falls through to an empty string.
std::string rawValue(MirrorDiffKind k) {
  switch (k) {
    case MirrorDiffKind::missing: return "缺失";
    case MirrorDiffKind::newer: return "有更新";
    case MirrorDiffKind::same: return "一致";
    case MirrorDiffKind::localChanged: return "本地有改动";
    case MirrorDiffKind::bothChanged: return "本地和服务器都有改动";
  }
  return {};
}
std::optional<MirrorDiffKind> mirrorDiffKindFrom(std::string_view raw) {
  for (auto k : {MirrorDiffKind::missing, MirrorDiffKind::newer, MirrorDiffKind::same, MirrorDiffKind::localChanged,
                 MirrorDiffKind::bothChanged})
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

namespace MirrorRules {

// Leading slashes are skipped and the first piece names the folder only when something other than
// slashes follows it. For example "合同/a.pdf" gives "合同", while "a.pdf", "合同/" and "" give the root
// folder.
std::string folderKey(std::string_view rel) {
  size_t start = rel.find_first_not_of('/');
  if (start == std::string_view::npos) return kRootFolder;
  size_t slash = rel.find('/', start);
  if (slash == std::string_view::npos) return kRootFolder;
  // The second piece is everything after the slash, kept only when it has more than slashes.
  std::string_view rest = rel.substr(slash + 1);
  if (rest.find_first_not_of('/') == std::string_view::npos) return kRootFolder;
  return std::string(rel.substr(start, slash - start));
}

// The map orders folders by name. When the shared folder exists, it and the root folder (if
// present) are ticked. Otherwise the folder with the fewest bytes is ticked, and the strict
// comparison gives a tie to the earlier name: A 10, B 5, C 5 ticks B.
FolderDigest buildFolders(const MirrorManifest& m) {
  std::map<std::string, MirrorFolder> byName;  // std::string compares bytes: UTF-8 keeps code-point order
  for (const auto& f : m.files) {
    auto key = folderKey(f.rel);
    auto& folder = byName[key];
    folder.name = key;
    folder.count += 1;
    folder.bytes += f.size;
  }
  FolderDigest d;
  for (auto& [_, f] : byName) d.folders.push_back(f);
  if (byName.count(kSharedFolder)) {
    d.ticks.insert(kSharedFolder);
    if (byName.count(kRootFolder)) d.ticks.insert(kRootFolder);
  } else if (!d.folders.empty()) {
    const MirrorFolder* smallest = &d.folders.front();
    for (const auto& f : d.folders)
      if (f.bytes < smallest->bytes) smallest = &f;
    d.ticks.insert(smallest->name);
  }
  return d;
}

// Ticks naming folders that are not in the list add nothing.
long long selectedBytes(const std::vector<MirrorFolder>& folders, const std::set<std::string>& ticks) {
  long long sum = 0;
  for (const auto& f : folders)
    if (ticks.count(f.name)) sum += f.bytes;
  return sum;
}

std::filesystem::path rootOf(const MirrorConfig& c) {
  std::filesystem::path p(c.rootPath);
  return p.is_absolute() ? p : AppConfig::mirrorDir();
}

// Joins by text, adding '/' only when the text so far does not end in one, so roots "/m" and "/m/"
// both give "/m/a/b" for pieces a and b. The reserve covers one separator per piece.
std::optional<std::filesystem::path> localPlace(const std::filesystem::path& root, const std::string& serverPath) {
  // The pieces hold no "/", ".", "..", NUL or backslash, so joining them under the
  // root cannot leave it; plain text joining keeps large comparisons fast.
  auto pieces = CasePaths::tailPieces(serverPath);
  if (!pieces) return std::nullopt;
  std::string out = root.native();
  size_t len = out.size();
  for (const auto& p : *pieces) len += p.size() + 1;
  out.reserve(len);
  for (const auto& p : *pieces) {
    if (out.empty() || out.back() != '/') out += '/';
    out += p;
  }
  return std::filesystem::path(std::move(out));
}

// Whole seconds scaled to nanoseconds plus the nanosecond part: 2 s and 5 ns give 2000000005.
long long mtimeNs(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

bool isLocalChange(MirrorDiffKind k) {
  return k == MirrorDiffKind::localChanged || k == MirrorDiffKind::bothChanged;
}

// An absent or negative size never matches. Without a record, equal size is enough. With a record,
// all four recorded values must still hold, so a same-size local edit with a new mtime counts as a
// difference.
bool matchesServer(const MirrorFile& f, const MirrorLocalFile& local, const MirrorPlacedFiles& placed) {
  if (!local.size || *local.size < 0 || *local.size != f.size) return false;
  auto it = placed.find(f.rel);
  if (it == placed.end()) return true;
  const MirrorPlaced& p = it->second;
  return f.size == p.size && f.mtime == p.mtime && *local.size == p.localSize && local.mtimeNs == p.localMtimeNs;
}

// Reached in computeDiffs only after matchesServer has failed and a size exists. If the local copy
// is unchanged since placement, the server must have changed: recorded local size 10 and an
// unchanged mtime with the server now at 12 gives newer.
MirrorDiffKind changedKind(const MirrorFile& f, const MirrorLocalFile& local, const MirrorPlacedFiles& placed) {
  auto it = placed.find(f.rel);
  // Placed by an older client, or never: whose change it is cannot be told.
  if (it == placed.end() || !local.size) return MirrorDiffKind::newer;
  const MirrorPlaced& p = it->second;
  const bool localChanged = *local.size != p.localSize || local.mtimeNs != p.localMtimeNs;
  const bool serverChanged = f.size != p.size || f.mtime != p.mtime;
  if (!localChanged) return MirrorDiffKind::newer;
  return serverChanged ? MirrorDiffKind::bothChanged : MirrorDiffKind::localChanged;
}

// Output keeps the manifest's order, and localSize is called once for each file that is kept and
// placeable.
std::vector<MirrorDiff> computeDiffs(
    const MirrorManifest& m, const std::filesystem::path& root,
    const std::function<MirrorLocalFile(const std::filesystem::path&)>& localSize,
    const std::optional<std::set<std::string>>& keptFolders, const MirrorPlacedFiles& placed) {
  std::vector<MirrorDiff> out;
  for (const auto& f : m.files) {
    // Folders that are not kept are dropped before any local lookup, so they never report missing
    // files.
    if (keptFolders && !keptFolders->count(folderKey(f.rel))) continue;
    auto place = localPlace(root, f.path);
    if (!place) continue;
    MirrorLocalFile local = localSize(*place);
    const auto& size = local.size;
    if (matchesServer(f, local, placed)) continue;
    MirrorDiff d;
    d.id = upperUuid();
    d.file = f;
    // `size` refers to local.size, which moving the refusal leaves untouched.
    d.refusal = std::move(local.refusal);
    // An absent or negative size is missing, and localSize stays 0 then.
    if (!size || *size < 0) {
      d.kind = MirrorDiffKind::missing;
    } else {
      d.kind = changedKind(f, local, placed);
      d.localSize = *size;
    }
    out.push_back(std::move(d));
  }
  return out;
}

long long keptFileCount(const MirrorManifest& m, const std::set<std::string>& keptFolders) {
  return std::count_if(m.files.begin(), m.files.end(),
                       [&](const MirrorFile& f) { return keptFolders.count(folderKey(f.rel)) > 0; });
}

// With 3 differences (one missing, one newer, one localChanged) in 2 folders, the text reads "发现 3
// 个差异（缺 1 / 更新 1 / 本地改动 1）". bothChanged counts under local changes, and the local clause is left
// out when that count is zero.
std::string checkSummary(const std::vector<MirrorDiff>& diffs, long long comparedCount, std::size_t folders) {
  const std::string within = folders ? "所选 " + std::to_string(folders) + " 个目录，" : "";
  if (diffs.empty()) return "本地与服务器一致（" + within + std::to_string(comparedCount) + " 个文件）";
  size_t missing = std::count_if(diffs.begin(), diffs.end(), [](auto& d) { return d.kind == MirrorDiffKind::missing; });
  size_t newer = std::count_if(diffs.begin(), diffs.end(), [](auto& d) { return d.kind == MirrorDiffKind::newer; });
  size_t local = std::count_if(diffs.begin(), diffs.end(), [](auto& d) { return isLocalChange(d.kind); });
  std::string out = "发现 " + std::to_string(diffs.size()) + " 个差异（缺 " + std::to_string(missing) + " / 更新 " +
                    std::to_string(newer) + (local ? " / 本地改动 " + std::to_string(local) : "") + "）";
  auto linked = std::find_if(diffs.begin(), diffs.end(), [](auto& d) { return !d.refusal.empty(); });
  if (linked != diffs.end()) {
    size_t count = std::count_if(diffs.begin(), diffs.end(), [](auto& d) { return !d.refusal.empty(); });
    // Only the first line of the first refusal found is quoted.
    const std::string why = linked->refusal.substr(0, linked->refusal.find('\n'));
    out += "；其中 " + std::to_string(count) + " 个经过链接，不算本地文件：" + why;
  }
  return out;
}

// A body that is not a JSON object is reported with the unreadable-reply sentence for 2xx
// statuses, or with the status sentence otherwise.
json judgeUploadReply(int status, const std::string& body) {
  json j = json::parse(body, nullptr, false);
  // Never the body itself: the caller logs its head.
  if (j.is_discarded() || !j.is_object())
    throw AppError(errors::kUpload, status,
                   status >= 200 && status <= 299 ? failure::kUnreadableReply : failure::statusSentence(status));
  auto ok = j.find("ok");
  // Accepted values are true, integer 1 and float 1.0; a string such as "1" is rejected. A
  // rejection uses the reply's "error" string when it has one.
  bool accepted = ok != j.end() && ((ok->is_boolean() && ok->get<bool>()) ||
                                    (ok->is_number_integer() && ok->get<long long>() == 1) ||
                                    (ok->is_number_float() && ok->get<double>() == 1.0));
  if (accepted) return j;
  auto err = j.find("error");
  throw AppError(errors::kUpload, status, err != j.end() && err->is_string() ? err->get<std::string>() : "上传被拒绝");
}

// `code` is written only when a refusal is returned, so it must point somewhere valid. Any status
// other than 200 is refused, including other 2xx statuses, and an HTML content type is matched
// without regard to ASCII case.
std::optional<std::string> downloadRefusal(int status, const std::string& contentType, int* code) {
  if (status != 200) {
    *code = status;
    return failure::statusSentence(status);
  }
  if (toLowerAscii(contentType).find("text/html") != std::string::npos) {
    *code = errors::kMirrorWebPage;
    return "返回了网页而不是文件（可能登录失效）";
  }
  return std::nullopt;
}

// Only "-._~" stay unescaped, so '/' is encoded too and the whole server path becomes a single
// query value.
std::string percentEncodeAll(std::string_view text) { return percentEncode(std::string(text), "-._~"); }

std::string downloadAddress(const Url& home, const std::string& serverPath) {
  Url u = appendingPathComponent(home, "download_file");
  u.query = "path=" + percentEncodeAll(serverPath) + "&action=download";
  return u.toString();
}

std::string oldVersionName(std::string_view fileName, std::string_view stamp) {
  return CasePaths::backupName(fileName, stamp, 1);
}

// Each dot starts a candidate. The scan stops once fewer than 15 characters remain, because later
// dots leave even fewer. A match needs digits at every position except 8, which must be '-', and
// the character after the stamp must be the end, '.' or '-'.
std::optional<std::chrono::system_clock::time_point> stampOf(std::string_view name) {
  // stem.yyyyMMdd-HHmmss[-N][.ext]: look for 15-character stamps after a dot. The
  // latest one counts: a name may carry a stamp of its own before the backup's.
  std::optional<std::chrono::system_clock::time_point> latest;
  for (size_t pos = name.find('.'); pos != std::string_view::npos; pos = name.find('.', pos + 1)) {
    std::string_view s = name.substr(pos + 1);
    if (s.size() < 15) break;
    bool shape = s[8] == '-';
    for (size_t i = 0; i < 15 && shape; ++i)
      if (i != 8 && !g_ascii_isdigit(s[i])) shape = false;
    if (!shape || (s.size() > 15 && s[15] != '.' && s[15] != '-')) continue;
    std::tm tm{};
    auto num = [&](size_t at, size_t len) { return std::stoi(std::string(s.substr(at, len))); };
    tm.tm_year = num(0, 4) - 1900;
    tm.tm_mon = num(4, 2) - 1;
    tm.tm_mday = num(6, 2);
    tm.tm_hour = num(9, 2);
    tm.tm_min = num(11, 2);
    tm.tm_sec = num(13, 2);
    // -1 lets mktime decide daylight saving for the local time; mktime also normalises
    // out-of-range fields rather than rejecting them.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == -1) continue;
    auto at = std::chrono::system_clock::from_time_t(t);
    if (!latest || at > *latest) latest = at;
  }
  return latest;
}

// Each '/' piece of the path is checked for a stamp, and the latest stamp raises the age. An old
// file under a recently stamped folder therefore stays until the folder's stamp passes the
// cut-off.
bool shouldPrune(std::string_view relPath, std::chrono::system_clock::time_point mtime,
                 std::optional<std::chrono::system_clock::time_point> cutoff) {
  if (!cutoff) return false;
  auto age = mtime;
  // A file inside a folder kept aside whole carries the folder's stamp.
  for (size_t start = 0; start <= relPath.size();) {
    size_t slash = relPath.find('/', start);
    if (slash == std::string_view::npos) slash = relPath.size();
    if (auto stamp = stampOf(relPath.substr(start, slash - start))) age = std::max(age, *stamp);
    start = slash + 1;
  }
  return age < *cutoff;
}

std::optional<std::chrono::system_clock::time_point> pruneCutoff(std::chrono::system_clock::time_point now,
                                                                 long long days) {
  using namespace std::chrono;
  using Clock = system_clock;
  // Zero or negative days count as one day.
  days = std::max(days, 1LL);
  if (days > kKeepForeverDays) return std::nullopt;
  // Counted in seconds: centuries overflow the clock's nanoseconds.
  seconds nowSeconds = duration_cast<seconds>(now.time_since_epoch());
  // For 30 days this subtracts 2,592,000 seconds; a cut at or next to the clock's minimum gives
  // nothing, so nothing is pruned.
  seconds cut = nowSeconds - seconds(days * 86400);
  if (cut <= duration_cast<seconds>(Clock::duration::min()) + seconds(1)) return std::nullopt;
  // Adds back now's sub-second remainder that the cast to seconds dropped.
  return Clock::time_point(duration_cast<Clock::duration>(cut)) +
         (now.time_since_epoch() - duration_cast<Clock::duration>(nowSeconds));
}

bool mayReplaceLocal(const std::optional<FileStat>& atStart, const std::optional<FileStat>& now, bool editing) {
  // Optionals compare equal when both are absent; when one is absent and the other present, they
  // differ.
  return !editing && atStart == now;
}

// Attempt 1 has no suffix; attempt 3 gives the mark "（服务器版本 stamp-3）".
std::string serverCopyName(std::string_view fileName, std::string_view stamp, int attempt) {
  std::string mark = "（服务器版本 " + std::string(stamp);
  if (attempt > 1) mark += "-" + std::to_string(attempt);
  return CasePaths::fittedName(fileName, mark + "）");
}

// Unparseable text or a missing "files" object gives an empty map, so changedKind reports every
// difference as newer.
MirrorPlacedFiles placedFilesOf(const std::string& marker) {
  MirrorPlacedFiles out;
  json j = json::parse(marker, nullptr, false);
  if (!j.is_object()) return out;
  auto files = j.find("files");
  if (files == j.end() || !files->is_object()) return out;
  for (const auto& [rel, e] : files->items()) {
    MirrorPlaced p;
    // An entry not whole is left out: its file counts as placed by an older client.
    if (e.is_object() && integer(e, "size", p.size) && integer(e, "mtime", p.mtime) &&
        integer(e, "local_size", p.localSize) && integer(e, "local_mtime_ns", p.localMtimeNs))
      out.emplace(rel, p);
  }
  return out;
}

// An empty or unreadable marker starts as an empty object. Old entries pass through placedFilesOf,
// so incomplete ones are dropped on rewrite, and `placed` overwrites entries with the same rel.
std::string withPlacedFiles(const std::string& marker, const MirrorPlacedFiles& placed) {
  json j = json::parse(marker, nullptr, false);
  if (!j.is_object()) j = json::object();
  MirrorPlacedFiles files = placedFilesOf(marker);
  for (const auto& [rel, p] : placed) files[rel] = p;
  json entries = json::object();
  for (const auto& [rel, p] : files)
    entries[rel] = json{{"size", p.size}, {"mtime", p.mtime}, {"local_size", p.localSize}, {"local_mtime_ns", p.localMtimeNs}};
  j["files"] = std::move(entries);
  return j.dump(2);
}

// Only the first 8 paths are listed; with 11 the text ends "… 还有 3 个".
std::string localChangesQuestion(const std::vector<std::string>& rels) {
  constexpr std::size_t kShown = 8;
  std::string text = "这些文件在本地改过，补齐会用服务器的版本替换它们（本地的改动放进「_旧版本」）：\n";
  for (std::size_t i = 0; i < rels.size() && i < kShown; ++i) text += "\n" + rels[i];
  if (rels.size() > kShown) text += "\n… 还有 " + std::to_string(rels.size() - kShown) + " 个";
  return text + "\n\n保留本地文件：这些文件不下载，其余照常补齐。";
}

std::string snapshotJson(const MirrorManifest& m, std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  // The time is written as UTC with a trailing Z; 32 bytes hold the 20-character result.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  // nlohmann's object keeps its keys sorted.
  json j{{"contract_id", m.proc.id}, {"name", m.proc.name}, {"count", m.count}, {"total", m.total}, {"synced_at", buf}};
  return j.dump(2);
}

// Asks above the fixed threshold, or when the transfer exceeds half the free space: 100 free and
// 51 wanted asks, since 50 < 51. Free space below 1 skips the second test.
bool needsSizeQuestion(long long bytes, long long freeBytes) {
  return bytes > kLargeTransferBytes || (freeBytes >= 1 && freeBytes / 2 < bytes);
}

std::string sizeQuestion(const std::string& procName, size_t ticked, size_t folders, size_t files, long long bytes,
                         long long freeBytes) {
  return "《" + procName + "》已勾选 " + std::to_string(ticked) + "/" + std::to_string(folders) + " 个目录，" +
         std::to_string(files) + " 个文件，共 " + byteCountText(bytes) + "。\n本地磁盘剩余 " + byteCountText(freeBytes) +
         "。\n\n要继续吗？";
}

// Returns the tally field to increment; only file-domain errors can be unretryable.
long long CacheTally::*unretryable(const std::string& domain, int code) {
  if (domain != errors::kFile) return nullptr;
  if (code == ELOOP || code == ENOTDIR || code == EISDIR) return &CacheTally::blocked;
  if (code == ENAMETOOLONG || code == EINVAL) return &CacheTally::unfit;
  return nullptr;
}

namespace {
// Empty pieces are dropped, so "a//b/" gives a and b.
std::vector<std::string_view> piecesOf(std::string_view path) {
  std::vector<std::string_view> out;
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}
}  // namespace

// With folder "/x/c" and rel "d/e", the path "/x/c/d/e" is kept and "/x/o/d/e" goes to `outside`.
// An empty folder or rel sends every entry outside.
void bindToFolder(MirrorManifest& m) {
  const auto folder = piecesOf(m.folder);
  std::vector<MirrorFile> kept;
  kept.reserve(m.files.size());
  for (auto& f : m.files) {
    const auto path = piecesOf(f.path);
    const auto rel = piecesOf(f.rel);
    const bool inside = !folder.empty() && !rel.empty() && path.size() == folder.size() + rel.size() &&
                        std::equal(folder.begin(), folder.end(), path.begin()) &&
                        std::equal(rel.begin(), rel.end(), path.begin() + static_cast<long>(folder.size()));
    if (inside) kept.push_back(std::move(f));
    else m.outside.push_back(f.path);
  }
  m.files = std::move(kept);
}

// The head depends on the outcome: failures first, then blocked or unfit counts (without a byte
// total), and otherwise the plain count with bytes. Each nonzero count then appends its own
// clause.
std::string cacheSummary(const CacheTally& t) {
  std::string text = t.failed > 0 ? "完成，" + std::to_string(t.failed) + " 个失败（可重试）"
                   : t.blocked + t.unfit > 0 ? "完成，已缓存 " + std::to_string(t.placed) + " 个文件"
                                   : "已缓存 " + std::to_string(t.placed) + " 个文件（" + byteCountText(t.placedBytes) + "）";
  if (t.blocked > 0) text += "，" + std::to_string(t.blocked) + " 个失败（位置上有链接或别的内容，重试也不会成功）";
  if (t.unfit > 0) text += "，" + std::to_string(t.unfit) + " 个失败（文件名无法在本地使用，重试也不会成功）";
  if (t.editing > 0) text += "，" + std::to_string(t.editing) + " 个正在编辑，已跳过";
  if (t.unplaced > 0) text += "，" + std::to_string(t.unplaced) + " 个路径无法放到本地，已跳过";
  if (t.localKept > 0) text += "，" + std::to_string(t.localKept) + " 个本地有改动，已保留";
  return text;
}

}  // namespace MirrorRules
}  // namespace quorvel
