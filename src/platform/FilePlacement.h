#pragma once
// The one routine that places files in the case-file copy and the mirror (downloads,
// mirror transfers, copies from the volume, recognition and courier outputs). The
// folders are reached from the opened root through real folders only (openat with
// O_NOFOLLOW, never a check on a path string), the content goes into a temporary file
// of the writer's own with a short name (a 255-byte final name still fits), one writer
// at a time reaches a destination, a file standing there is kept in the old-version
// folder only once the new one is whole, and the write is done only after the final
// rename relative to the opened folder. Blocking: call on a worker.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Result.h"

namespace quorvel {

// The destinations being written now, so that one writer at a time reaches each (the
// same file reached from two roots is one destination). Any thread.
class PlacementClaims {
 public:
  PlacementClaims() = default;
  // With a journal folder: each temporary file begun with these claims is recorded
  // there (its folder's device and inode, its name) until it is placed or removed, so
  // that a later run removes only temporary files that are its own.
  explicit PlacementClaims(std::filesystem::path journal) : journal_(std::move(journal)) {}
  bool claim(const std::string& key);
  void release(const std::string& key);
  const std::filesystem::path& journal() const { return journal_; }

  // The recorded temporary files of a run that ended before `before`: each removed from
  // the very folder it was made in (found by its recorded path, taken only when that is
  // still the same folder), then its record. Blocking: call on a worker.
  struct Swept {
    long long removed = 0;
    long long bytes = 0;
  };
  Swept sweepRecorded(std::chrono::system_clock::time_point before) const;

 private:
  std::mutex mutex_;
  std::set<std::string> held_;
  std::filesystem::path journal_;
};

// A folder reached from a root through real folders only; owns its descriptor.
class OpenedFolder {
 public:
  OpenedFolder() = default;
  OpenedFolder(OpenedFolder&& o) noexcept;
  OpenedFolder& operator=(OpenedFolder&& o) noexcept;
  OpenedFolder(const OpenedFolder&) = delete;
  OpenedFolder& operator=(const OpenedFolder&) = delete;
  ~OpenedFolder();

  // What the walk is for: its refusal says what did not happen.
  enum class Purpose { write, read, remove };
  // `root` is opened where it stands: it is a real location (CaseTree::realLocation),
  // and a link standing there refuses like one below it; each of `folders` below it must
  // be a real folder: a link, a file or anything else on the way refuses
  // (errors::kFile, ELOOP or ENOTDIR, said in Chinese with its path). Missing folders
  // are made when `create`, else ENOENT.
  static Result<OpenedFolder> walk(const std::filesystem::path& root, const std::vector<std::string>& folders,
                                   bool create, Purpose purpose = Purpose::write);
  int fd() const { return fd_; }
  // For messages and logs only: nothing is opened by this path.
  const std::filesystem::path& path() const { return path_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// Moves the regular file `name` of the opened folder `from` into the opened folder `to`,
// under the first free name of nameAt(1) … nameAt(maxNames): never replacing anything,
// and never a link or anything else that stands at `name` (refused). Answers the name
// it took. Blocking: call on a worker or for a few files.
Result<std::string> moveFileInto(const OpenedFolder& from, const std::string& name, const OpenedFolder& to,
                                 const std::function<std::string(int)>& nameAt, int maxNames);

class FilePlacement {
 public:
  // How a replaced file is kept: in the folder `folder` under the root, below the
  // same folders as the file itself (so same-named files of two folders keep where they
  // came from), under the first free name of nameFor(1), nameFor(2), … No folder: not
  // kept (a file of our own, such as a marker).
  struct Backup {
    std::string folder;
    std::function<std::string(int attempt)> nameFor;
  };

  // Reaches the folder of `destination` (under `root`, split by its components; a
  // path outside the root or with "." or ".." refuses), claims the destination in
  // `claims` (when given; a destination another writer holds refuses with EBUSY, said
  // in Chinese) and picks the temporary name. Nothing is written yet.
  static Result<std::unique_ptr<FilePlacement>> begin(PlacementClaims* claims, const std::filesystem::path& root,
                                                      const std::filesystem::path& destination,
                                                      bool createFolders = true);
  // The same by the folders below the root and the file's name.
  static Result<std::unique_ptr<FilePlacement>> begin(PlacementClaims* claims, const std::filesystem::path& root,
                                                      const std::vector<std::string>& folders, const std::string& name,
                                                      bool createFolders = true);
  FilePlacement(const FilePlacement&) = delete;
  FilePlacement& operator=(const FilePlacement&) = delete;
  // Removes our own temporary file (only it) unless placed, and gives up the claim.
  ~FilePlacement();

  // The temporary file by a path through the opened folder ("/proc/self/fd/N/.qv-…"),
  // for writers that take a path: they create it exclusively (it does not exist yet).
  std::filesystem::path temporaryPath() const;
  // Creates the temporary file and opens it for writing; -1 and errno on failure.
  int createTemporary();
  // Creates the temporary file with `bytes` as its content.
  Result<void> writeTemporary(const std::string& bytes);
  // The destination's path, for messages and logs.
  std::filesystem::path destination() const { return folder_.path() / name_; }
  const std::string& name() const { return name_; }
  // What stands at the destination now (no link followed), or nothing.
  std::optional<struct stat> standing() const;
  // The temporary file becomes `file` (a finished file of ours elsewhere): moved when
  // on the same file system, else copied with its modification time.
  Result<void> takeFrom(const std::filesystem::path& file);
  // Puts the finished temporary file at the destination. A regular file standing there
  // is first kept under `backup` (a hard link, else a move) and goes back if the
  // rename fails; anything else there refuses. Answers where the old file was kept.
  Result<std::optional<std::filesystem::path>> replace(const Backup& backup);
  // Puts it under the first free name of nameAt(1) … nameAt(maxNames), never replacing
  // anything; answers the path it took.
  Result<std::filesystem::path> placeNew(const std::function<std::string(int)>& nameAt, int maxNames);

 private:
  FilePlacement(PlacementClaims* claims, std::string claimKey, OpenedFolder folder, std::filesystem::path root,
                std::vector<std::string> folders, std::string name, std::string tmp);
  Result<void> finishTemporary();

  // Enters the temporary file in the claims' journal.
  void record();

  PlacementClaims* claims_;
  std::string claimKey_;
  std::string record_;  // its name in the journal, when recorded
  OpenedFolder folder_;
  std::filesystem::path root_;
  std::vector<std::string> folders_;  // the destination's folders below the root
  std::string name_;
  std::string tmp_;
  bool placed_ = false;
};

}  // namespace quorvel
