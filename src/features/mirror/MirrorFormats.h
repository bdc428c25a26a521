#pragma once
// The plain data of the local mirror of case folders: its settings, the manifest
// reply of a contract, the folders and differences derived from it, the rules of the
// upload answer and of the download reply, and the old-version upkeep. Pure and
// tested headless; the store (features/mirror) drives them.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Url.h"
#include "features/mirror/MirrorNodes.h"

namespace quorvel {

class UserDefaults;
struct FileStat;

struct MirrorConfig {
  bool enabled = true;
  std::string rootPath;  // the mirror folder
  long long keepOldDays = 30;
  bool autoPruneOld = true;

  static constexpr const char* kKey = "mirror.config";
  static MirrorConfig defaults();
  // The stored record, or the defaults when any key is missing or of another type.
  // A root that is not an absolute path is the default root.
  static MirrorConfig load(const UserDefaults& d);
  static std::optional<MirrorConfig> decode(const nlohmann::json& j);
  nlohmann::json toJson() const;
  void save(UserDefaults& d) const;
  bool operator==(const MirrorConfig&) const = default;
};

struct MirrorFile {
  std::string rel;   // relative to the contract folder
  std::string path;  // full server path
  long long size = 0;
  long long mtime = 0;
  bool operator==(const MirrorFile&) const = default;
};

struct MirrorManifest {
  struct Proc {
    long long id = 0;
    std::string name;
  };
  bool ok = false;
  Proc proc;
  std::string kind;
  std::string folder;
  long long count = 0;
  long long total = 0;
  std::vector<MirrorFile> files;
  // The server paths of entries left out because they do not lie in `folder` at `rel`
  // (MirrorRules::bindToFolder).
  std::vector<std::string> outside;
};

// Whole reply or nothing, every key required with its JSON type.
std::optional<MirrorManifest> decodeMirrorManifest(const std::string& bytes);

struct MirrorFolder {
  std::string name;
  long long count = 0;
  long long bytes = 0;
  bool operator==(const MirrorFolder&) const = default;
};

// localChanged: the local copy was changed since the mirror placed it, the server's
// was not; bothChanged: both were.
enum class MirrorDiffKind { missing, newer, same, localChanged, bothChanged };
std::string rawValue(MirrorDiffKind k);
std::optional<MirrorDiffKind> mirrorDiffKindFrom(std::string_view raw);

struct MirrorDiff {
  std::string id;  // upper-case UUID, fresh for every record
  MirrorFile file;
  MirrorDiffKind kind = MirrorDiffKind::missing;
  long long localSize = 0;
  // Why what stands at the local place is not the case file (reached through a link):
  // it counts as missing.
  std::string refusal;
};

// The local copy of a server file as the check finds it: its size when it is a regular
// file reached through real folders, else nothing, with why when something stands there
// that is not the case file.
struct MirrorLocalFile {
  std::optional<long long> size;
  std::string refusal;
  long long mtimeNs = 0;  // with a size: its modification time
  MirrorLocalFile(std::optional<long long> s = std::nullopt, std::string why = {}, long long mtime = 0)
      : size(s), refusal(std::move(why)), mtimeNs(mtime) {}
};

// A file as the mirror placed it: the server's size and time then, and the local
// copy's size and modification time right after. Kept in the contract's marker.
struct MirrorPlaced {
  long long size = 0;
  long long mtime = 0;
  long long localSize = 0;
  long long localMtimeNs = 0;
  bool operator==(const MirrorPlaced&) const = default;
};
// By the file's `rel`.
using MirrorPlacedFiles = std::map<std::string, MirrorPlaced>;

// Whether the chosen contract's folder list was read: an empty list that could not be
// read is never said to be an empty contract.
struct MirrorFolderList {
  enum class State { reading, read, unreadable };
  State state = State::read;
  std::string reason;  // unreadable: why
  bool operator==(const MirrorFolderList&) const = default;
};

namespace MirrorRules {

inline constexpr const char* kRootFolder = "(根目录)";
inline constexpr const char* kSharedFolder = "00_合同公共材料";
inline constexpr const char* kOldVersions = "_旧版本";
inline constexpr const char* kSnapshot = "_本地镜像.json";

std::string folderKey(std::string_view rel);

// Folders sorted by code points, and the default ticks.
struct FolderDigest {
  std::vector<MirrorFolder> folders;
  std::set<std::string> ticks;
};
FolderDigest buildFolders(const MirrorManifest& m);
long long selectedBytes(const std::vector<MirrorFolder>& folders, const std::set<std::string>& ticks);

// The root a config names (a relative or empty root is the default one).
std::filesystem::path rootOf(const MirrorConfig& c);
// A server file's place under `root`; nothing for a path without a local place or
// one that would leave the root.
std::optional<std::filesystem::path> localPlace(const std::filesystem::path& root, const std::string& serverPath);

// Differences of a manifest against local sizes (`localSize` gives no size for a
// missing or unreadable file, and a refusal for one reached through a link). Files without a local place are skipped, and so are the
// files of folders not in `keptFolders` (given: the folders the user chose to keep; a
// folder not kept has nothing missing).
// `placed`: how the mirror placed the files, which tells a local change from a server's.
std::vector<MirrorDiff> computeDiffs(const MirrorManifest& m, const std::filesystem::path& root,
                                     const std::function<MirrorLocalFile(const std::filesystem::path&)>& localSize,
                                     const std::optional<std::set<std::string>>& keptFolders = std::nullopt,
                                     const MirrorPlacedFiles& placed = {});
// Whether the local copy is the server's file `f`: a regular file of its size and, when
// the mirror recorded how it placed it, with neither the server's size and time nor the
// local copy's size and time changed since (a same-size change is a change). Without a
// record only the size can tell.
bool matchesServer(const MirrorFile& f, const MirrorLocalFile& local, const MirrorPlacedFiles& placed);
// How a local copy that differs from the server's file `f` came to differ.
MirrorDiffKind changedKind(const MirrorFile& f, const MirrorLocalFile& local, const MirrorPlacedFiles& placed);
bool isLocalChange(MirrorDiffKind k);
// A stat's modification time in nanoseconds.
long long mtimeNs(const struct stat& st);
// The manifest's files in the folders `keptFolders`.
long long keptFileCount(const MirrorManifest& m, const std::set<std::string>& keptFolders);
// `comparedCount`: the files compared; `folders`: how many folders they are in, when
// only some were compared (0: all of the manifest).
std::string checkSummary(const std::vector<MirrorDiff>& diffs, long long comparedCount, std::size_t folders = 0);


// Upload: the whole JSON object when "ok" reads true (true or 1); otherwise throws
// AppError("Upload", status, …).
nlohmann::json judgeUploadReply(int status, const std::string& body);

// Download reply checks: nothing when fine, else the AppError ("Mirror", …).
std::optional<std::string> downloadRefusal(int status, const std::string& contentType, int* code);
// home + "download_file?path=…&action=download", the path fully percent-encoded.
std::string downloadAddress(const Url& home, const std::string& serverPath);
std::string percentEncodeAll(std::string_view text);

// The old-version name of a file replaced at `stamp` ("yyyyMMdd-HHmmss").
std::string oldVersionName(std::string_view fileName, std::string_view stamp);
// The stamp in an old-version name as a local time, when the name carries one (the
// latest when it carries several).
std::optional<std::chrono::system_clock::time_point> stampOf(std::string_view name);
// A copy (its path under "_旧版本") is pruned when the later of its modification time
// and the latest stamp on its path lies before the cut-off: a fresh backup of an old
// file is kept, and so is every file of a folder backed up whole. No cut-off: kept.
bool shouldPrune(std::string_view relPath, std::chrono::system_clock::time_point mtime,
                 std::optional<std::chrono::system_clock::time_point> cutoff);
// Old versions kept longer than this are kept for ever.
inline constexpr long long kKeepForeverDays = 300 * 365;
// The time before which old versions go (an age under a day counts as one day);
// nothing when they are kept for ever.
std::optional<std::chrono::system_clock::time_point> pruneCutoff(std::chrono::system_clock::time_point now,
                                                                 long long days);

// A download replaces the local file only when it is not open for editing and is as it
// was when the download began (absent then, absent now; or the same size and time).
bool mayReplaceLocal(const std::optional<FileStat>& atStart, const std::optional<FileStat>& now, bool editing);
// The name the server's copy is kept under beside a local file that stays:
// stem（服务器版本 stamp）.ext, then stem（服务器版本 stamp-2）.ext, …
std::string serverCopyName(std::string_view fileName, std::string_view stamp, int attempt);

std::string snapshotJson(const MirrorManifest& m, std::chrono::system_clock::time_point now);
// The placed files a marker holds (none in a marker of an older client, or one unread).
MirrorPlacedFiles placedFilesOf(const std::string& marker);
// The marker `marker` (empty: none yet) with `placed` entered over its files (key
// "files", by `rel`); its other keys stay.
std::string withPlacedFiles(const std::string& marker, const MirrorPlacedFiles& placed);

// The question before local changes are replaced: its text for the files `rels`.
std::string localChangesQuestion(const std::vector<std::string>& rels);

// Texts of the caching run.
std::string sizeQuestion(const std::string& procName, size_t ticked, size_t folders, size_t files, long long bytes,
                         long long freeBytes);
bool needsSizeQuestion(long long bytes, long long freeBytes);
// What a caching run did with the ticked files: each is in place (downloaded or already
// there, with its bytes), failed, skipped because it is open for editing, or skipped
// because its server path has no local place.
struct CacheTally {
  long long placed = 0;
  long long placedBytes = 0;
  long long failed = 0;
  long long editing = 0;
  long long unplaced = 0;
  long long localKept = 0;  // changed locally, kept as the user chose
  // Not written because of what stands on the way (a link, a file where a folder should
  // be, a folder at the file's place): a retry fails the same way until that changes.
  long long blocked = 0;
  // Refused for its name, which the local file system cannot hold (too long, unsafe):
  // a retry fails the same way.
  long long unfit = 0;
};
// Which of the failures above a download's error is: `blocked` or `unfit` (a retry
// cannot change it), else nullptr (counted as failed, worth a retry).
long long CacheTally::*unretryable(const std::string& domain, int code);
std::string cacheSummary(const CacheTally& tally);

// Keeps only the entries whose server path is the manifest's folder followed by the
// entry's `rel`, piece by piece: an entry elsewhere (another contract, another firm, a
// path that disagrees with its `rel`) would be placed outside the contract's folder.
// The left-out paths go to `outside`.
void bindToFolder(MirrorManifest& m);

}  // namespace MirrorRules
}  // namespace quorvel
