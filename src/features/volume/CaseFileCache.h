#pragma once
// Local copies of single case files: the copy from the case volume into the cache
// root at the mapped place, the reuse of a current copy, and the backup of a copy
// that is replaced into the flat old-version folder "_旧版本". Every write goes through
// the one placement routine (FilePlacement): nothing here ever loses a local copy nor
// writes through a link. Blocking; called off the main thread.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/PageActions.h"
#include "platform/FilePlacement.h"

namespace quorvel {

struct FileStat {
  std::int64_t size = 0;
  std::chrono::system_clock::time_point mtime;
  // Equal sizes and modification times at most 2.0 s apart.
  bool sameVersion(const FileStat& o) const;
  bool operator==(const FileStat&) const = default;
};
// Size and modification time of a regular file; nothing for anything else.
std::optional<FileStat> statRegularFile(const std::filesystem::path& p);
// The same from a stat already read (FilePlacement::standing).
std::optional<FileStat> regularFileStat(const std::optional<struct stat>& st);

// Where the server's copies come from.
class CaseSource {
 public:
  virtual ~CaseSource() = default;
  // The stat of a regular file at `tail`; nothing when absent, a folder or unreadable.
  virtual std::optional<FileStat> statRegular(const std::vector<std::string>& tail) = 0;
  // Copies the file into the new file `dest` with the source's modification time.
  // Empty on success, else the reason.
  virtual std::string copyTo(const std::vector<std::string>& tail, const std::filesystem::path& dest) = 0;
  // How the file is named there (a path or an address), for logs and callers.
  virtual std::string locate(const std::vector<std::string>& tail) const = 0;
  // Why the last statRegular() answered nothing when the share could not be read (a
  // dropped or stale mount, a refusal); empty when the file is simply not there.
  const std::string& failure() const { return failure_; }

 protected:
  std::string failure_;
};

// A mounted folder (the share's FUSE path). Right after a remount the FUSE path
// answers EIO for a moment: reads are retried for up to `eioRetryMs`.
class FolderSource : public CaseSource {
 public:
  explicit FolderSource(std::filesystem::path root, unsigned eioRetryMs = 2500);
  std::optional<FileStat> statRegular(const std::vector<std::string>& tail) override;
  std::string copyTo(const std::vector<std::string>& tail, const std::filesystem::path& dest) override;
  std::string locate(const std::vector<std::string>& tail) const override;
  std::filesystem::path pathOf(const std::vector<std::string>& tail) const;

 private:
  std::filesystem::path root_;
  unsigned eioRetryMs_;
};

// The share through GIO streams, where no FUSE path is available.
class GioSource : public CaseSource {
 public:
  explicit GioSource(std::string rootURI);
  std::optional<FileStat> statRegular(const std::vector<std::string>& tail) override;
  std::string copyTo(const std::vector<std::string>& tail, const std::filesystem::path& dest) override;
  std::string locate(const std::vector<std::string>& tail) const override;

 private:
  std::string root_;
};

class CaseFileCache {
 public:
  using EditingTest = std::function<bool(const std::string& tail)>;
  using Stamp = std::function<std::string()>;  // "yyyyMMdd-HHmmss", local time

  // `source` may be null (no volume); `claims` lets one writer at a time reach a file.
  CaseFileCache(std::filesystem::path root, CaseSource* source, EditingTest isEditing, Stamp stamp = {},
                PlacementClaims* claims = nullptr);

  std::optional<std::filesystem::path> cachePath(const std::string& serverPath) const;
  // A current local copy, or the best one there is; `why` (when given) learns why the
  // copy could not be brought up to date or made (a refusal, a failed copy or backup).
  std::optional<std::filesystem::path> ensureLocal(const std::string& serverPath, std::string* why = nullptr);
  // The cache place of a download, claimed, its folders reached through real folders
  // only; the file standing there stays until the download is whole. The download
  // folder when the path has no place there or the copy is open in an edit session;
  // refused (and left as it is) when a link or file stands on the way, anything but a
  // file at the place, or another writer holds it.
  DownloadPlace prepareDestination(const std::string& serverPath);
  // How a replaced copy of `name` is kept: in "_旧版本" under a free stamped name.
  FilePlacement::Backup keepOld(const std::string& name) const;

  static std::string localStamp();
  static constexpr const char* kOldVersions = "_旧版本";

 private:
  std::filesystem::path root_;
  CaseSource* source_;
  EditingTest isEditing_;
  Stamp stamp_;
  PlacementClaims* claims_;
};

}  // namespace quorvel
