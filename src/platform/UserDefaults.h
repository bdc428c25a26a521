#pragma once
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/AppError.h"
#include "base/Published.h"
#include "base/Task.h"
#include "platform/SnapshotWriter.h"

namespace quorvel {

// Writes bytes to `target` through a temporary file in the same folder and a rename.
// Returns false (and leaves any old file in place, errno saying why) on failure.
bool writeFileAtomically(const std::filesystem::path& target, const std::string& bytes);

// The user defaults: one JSON object in $XDG_CONFIG_HOME/Quorvel/defaults.json.
// Reads are typed and treat a value of the wrong type as absent. Writes change the
// values at once; on the next turn of the main loop a burst of them goes to the
// store's own writing thread as one snapshot, which replaces the file atomically and
// flushes it to disk, so the main thread never waits for the disk (flush() waits).
// Safe from any thread.
class UserDefaults {
 public:
  // A settings file that could not be read as a JSON object. It is moved aside, never
  // overwritten; the defaults stand in for it.
  struct Damage {
    std::filesystem::path file;
    // Where it was kept; absent when it could not be moved, and then nothing is
    // written over it while this process runs.
    std::optional<std::filesystem::path> keptAs;
    // Why it could not be moved (errors::kFile with errno); none when it was kept.
    std::optional<AppError> error;
  };

  // $XDG_CONFIG_HOME/Quorvel/defaults.json
  static std::filesystem::path standardFile();

  // A snapshot that did not reach the file: the values stay in memory and are written
  // again at the next change, at `retryMs` and on retrySave(). Each failed write is
  // published anew.
  struct SaveFailure {
    int err = 0;        // errno of the failed write
    std::string cause;  // in words for the user: "磁盘已满", "没有写入权限", ...
    int attempt = 1;    // failed writes in a row, this one included
    // The changes (set/remove calls of this store, counted from its start) the failed
    // snapshot held: more than an earlier failure's when it held newer ones.
    std::uint64_t changes = 0;
    bool operator==(const SaveFailure&) const = default;
  };

  // How a snapshot reaches the file (tests slow it down or make it fail); on false,
  // errno says why.
  using FileWrite = std::function<bool(const std::filesystem::path&, const std::string&)>;

  static constexpr unsigned kRetryMs = 30000;

  explicit UserDefaults(std::filesystem::path file, FileWrite write = writeFileAtomically,
                        unsigned retryMs = kRetryMs);
  ~UserDefaults();

  std::optional<nlohmann::json> object(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  // Integral JSON numbers only; booleans and fractions are not integers.
  std::optional<long long> integer(const std::string& key) const;
  std::optional<double> number(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;

  void set(const std::string& key, nlohmann::json value);
  void remove(const std::string& key);
  // Hands pending changes to the writing thread now, without waiting for the disk.
  void save();
  // Writes pending changes and waits until the file holds them (at exit, before
  // handing the file to another process).
  void flush();

  // Writes the values again now (the "重试" of a failed save).
  void retrySave();
  // Writes the values now when the file may not hold them (again after a failure) and
  // answers, on the main loop, whether it does. Main thread only.
  Task<bool> saveNow();
  // Set, on the main loop, while the newest snapshot could not be written; cleared once
  // one is.
  const Published<std::optional<SaveFailure>, UserDefaults>& saveFailure() const { return saveFailure_; }
  // The cause of a failed write in the user's words.
  static std::string writeFailureCause(int err);

  const std::filesystem::path& file() const { return file_; }
  // What the first read of the file found damaged, if anything.
  std::optional<Damage> damage() const;

  // True only the first time it is asked for `key` on this store: a warning about an
  // unusable stored value is logged once, not at every read.
  bool firstWarning(const std::string& key) const;

 private:
  void loadLocked() const;
  void scheduleSaveLocked();
  void noteWritten(int err, std::uint64_t snapshot, std::uint64_t changes);
  // At the store's end: one last write of what a failed one left, and the loss logged
  // when that fails too.
  void finalSave();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable nlohmann::json data_ = nlohmann::json::object();
  mutable std::optional<Damage> damage_;
  bool dirty_ = false;
  bool saveScheduled_ = false;
  std::uint64_t changes_ = 0;
  // The newest snapshot handed to the writer: its number, bytes and changes.
  std::uint64_t handed_ = 0;
  std::string handedBytes_;
  std::uint64_t handedChanges_ = 0;
  // What the file held last as far as this store knows (read or written).
  mutable std::string fileBytes_;
  // Main thread: the newest snapshot known written, failed writes in a row, and the
  // callers of saveNow() waiting for a snapshot's result.
  std::uint64_t written_ = 0;
  int failedInRow_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void(bool)>>> waiters_;
  mutable std::set<std::string> warned_;
  Published<std::optional<SaveFailure>, UserDefaults> saveFailure_;
  unsigned retryMs_;
  unsigned retryTimer_ = 0;
  std::atomic<int> lastWriteErrno_ = 0;  // written by the writing thread
  std::pair<std::uint64_t, std::uint64_t> writing_;  // the writing thread's only
  SnapshotWriter writer_;
  TaskScope scope_;
};

}  // namespace quorvel
