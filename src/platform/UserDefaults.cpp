/*
 * Keeps the settings as one JSON object, read from the file on first use and written back whole,
 * in numbered snapshots, through writer_. Each setter marks the data dirty and posts at most one
 * save per turn of the main loop; save dumps the object under the mutex, numbers it in handed_ and
 * hands the bytes to the writer. The writer's completion posts noteWritten to the main queue,
 * which answers saveNow's waiters, counts failures in a row and arms a retry timer. A file that
 * does not parse is moved aside before anything is written; if it cannot be moved, nothing is
 * written for the run.
 */
#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <algorithm>
#include <utility>

#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "base/LogTags.h"
#include "platform/FileOps.h"
#include "platform/XdgDirs.h"

namespace quorvel {
namespace fs = std::filesystem;

fs::path UserDefaults::standardFile() { return xdg::configHome() / "Quorvel" / "defaults.json"; }

// writer_ takes two callbacks: the first performs the write and records its result, the second
// reports that result.
UserDefaults::UserDefaults(fs::path file, FileWrite write, unsigned retryMs)
    : file_(std::move(file)),
      retryMs_(retryMs),
      writer_(
          [this, write = std::move(write)](const fs::path& target, const std::string& bytes) {
            // Which snapshot this is: the newest handed over, or an older one a newer
            // one follows (whose result then counts).
            std::uint64_t snapshot = 0, changes = 0;
            {
              std::lock_guard lock(mutex_);
              // Only bytes equal to the newest handed snapshot get its number. An older snapshot
              // still queued keeps 0, so noteWritten ignores it. For example, if snapshots 3 and 4
              // are queued, snapshot 3's bytes differ from handedBytes_ and it reports 0.
              if (bytes == handedBytes_) {
                snapshot = handed_;
                changes = handedChanges_;
              }
            }
            // Cleared so that a write function failing without setting errno is reported as EIO,
            // not as a stale errno.
            errno = 0;
            const bool ok = write(target, bytes);
            lastWriteErrno_ = ok ? 0 : (errno != 0 ? errno : EIO);
            if (ok) {
              std::lock_guard lock(mutex_);
              fileBytes_ = bytes;
            }
            // Passes the snapshot number and change count on to the completion callback, which
            // captures them.
            writing_ = {snapshot, changes};
            return ok;
          },
          [this](const fs::path& target, bool, bool written, const std::string&) {
            const int err = written ? 0 : lastWriteErrno_.load();
            if (err != 0)
              logLine(tags::kSettings, "设置写入失败：" + target.string() + "（" + writeFailureCause(err) + "）",
                      LogLevel::warning);
            // Results arrive in the order the snapshots were written: the last one stands.
            postToMain(scope_.guard([this, err, w = writing_] { noteWritten(err, w.first, w.second); }));
          }) {}

UserDefaults::~UserDefaults() {
  scope_.end();
  // Cancelled before the final save, so retrySave cannot fire after destruction.
  if (retryTimer_ != 0) cancelTimer(retryTimer_);
  finalSave();
}

void UserDefaults::finalSave() {
  {
    std::lock_guard lock(mutex_);
    // After a failed write the file lacks data_, so one more write is forced even with no new
    // changes.
    if (lastWriteErrno_ != 0) dirty_ = true;
  }
  flush();
  const int err = lastWriteErrno_;
  if (err == 0) return;
  std::string lost;
  {
    std::lock_guard lock(mutex_);
    // Compares data_ with the last bytes known to be on disk, in both directions. For example, a
    // file {"a":1} against data_ {"a":2,"b":3} lists "a、b".
    auto saved = nlohmann::json::parse(fileBytes_, nullptr, false);
    if (!saved.is_object()) saved = nlohmann::json::object();
    std::set<std::string> keys;
    for (const auto& [key, value] : data_.items())
      if (!saved.contains(key) || saved[key] != value) keys.insert(key);
    for (const auto& [key, value] : saved.items())
      if (!data_.contains(key)) keys.insert(key);
    for (const auto& key : keys) lost += (lost.empty() ? "" : "、") + key;
  }
  logLine(tags::kSettings,
          "退出时设置仍未能保存（" + writeFailureCause(err) + "），本次运行中的这些更改已丢失：" + lost,
          LogLevel::warning);
}

std::string UserDefaults::writeFailureCause(int err) {
  switch (err) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return "磁盘已满";
    case EACCES:
    case EPERM:
    case EROFS:
      return "没有写入权限";
    default:
      return FileOps::errorText(err);
  }
}

void UserDefaults::noteWritten(int err, std::uint64_t snapshot, std::uint64_t changes) {
  // An older snapshot: the newer one's result follows.
  if (snapshot == 0) return;
  // Answered once the state says the result: a caller reads the failure's cause.
  std::vector<std::function<void(bool)>> answered;
  // Each waiter for this snapshot or an earlier one is answered; a waiter for snapshot 5 stays
  // when snapshot 4's result arrives.
  std::erase_if(waiters_, [&](auto& waiter) {
    if (waiter.first > snapshot) return false;
    answered.push_back(std::move(waiter.second));
    return true;
  });
  if (err == 0) {
    // max keeps written_ from going backwards.
    written_ = std::max(written_, snapshot);
    // failedInRow_ counts consecutive failures; any success resets it.
    failedInRow_ = 0;
    if (retryTimer_ != 0) cancelTimer(retryTimer_);
    retryTimer_ = 0;
    saveFailure_.setIfChanged(std::nullopt);
    for (auto& answer : answered) answer(true);
    return;
  }
  saveFailure_.set(SaveFailure{err, writeFailureCause(err), ++failedInRow_, changes});
  // The cause may go without any change of a setting (space freed): try again later.
  if (retryTimer_ == 0)
    retryTimer_ = postToMainAfter(retryMs_, scope_.guard([this] {
                                    retryTimer_ = 0;
                                    retrySave();
                                  }));
  for (auto& answer : answered) answer(false);
}

void UserDefaults::retrySave() {
  {
    std::lock_guard lock(mutex_);
    // save returns early unless the data is dirty, so a retry has to mark it.
    dirty_ = true;
  }
  save();
}

Task<bool> UserDefaults::saveNow() {
  std::uint64_t snapshot = 0;
  {
    std::lock_guard lock(mutex_);
    loadLocked();
    // A damaged file that could not be moved aside is never written over.
    if (damage_ && !damage_->keptAs) co_return false;
    // Nothing is pending and the last snapshot was written without failure, so true is answered
    // without a write.
    const bool known = !dirty_ && !saveScheduled_ && written_ == handed_ && !saveFailure_.get();
    if (known) co_return true;
    dirty_ = true;
  }
  save();
  {
    std::lock_guard lock(mutex_);
    // Read after save, so this is the snapshot that includes the caller's state.
    snapshot = handed_;
  }
  // Resolved from noteWritten once a result for this snapshot or a later one arrives.
  co_return co_await CallbackAwaiter<bool>(
      [this, snapshot](CallbackAwaiter<bool>::Resolver answer) { waiters_.emplace_back(snapshot, std::move(answer)); });
}

void UserDefaults::scheduleSaveLocked() {
  ++changes_;
  dirty_ = true;
  if (saveScheduled_) return;
  saveScheduled_ = true;
  // A burst of writes in one turn of the main loop becomes one write of the file.
  postToMain(scope_.guard([this] { save(); }));
}

void UserDefaults::save() {
  std::lock_guard lock(mutex_);
  saveScheduled_ = false;
  if (!dirty_) return;
  dirty_ = false;
  // A damaged file that could not be moved aside stays as it is.
  if (damage_ && !damage_->keptAs) return;
  // Handed over under the lock: snapshots reach the writer in the order they were taken.
  handedBytes_ = data_.dump(2);
  ++handed_;
  handedChanges_ = changes_;
  writer_.write(file_, handedBytes_);
}

void UserDefaults::flush() {
  save();
  writer_.wait();
}

void UserDefaults::loadLocked() const {
  if (loaded_) return;
  loaded_ = true;
  data_ = nlohmann::json::object();
  std::error_code ec;
  // A missing file leaves an empty object and no damage.
  if (!fs::exists(file_, ec)) return;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto parsed = nlohmann::json::parse(ss.str(), nullptr, false);
  // Parsing does not throw; valid JSON that is not an object, such as an array, counts as damaged
  // too.
  if (!parsed.is_discarded() && parsed.is_object()) {
    data_ = std::move(parsed);
    fileBytes_ = ss.str();
    return;
  }
  // Keep the damaged file for the user instead of overwriting it, under a name no
  // earlier damaged file has.
  const std::string stamp = FileOps::localStamp();
  Damage damage{file_, std::nullopt, std::nullopt};
  int err = EEXIST;
  // Tries stamp, stamp-2 and so on up to stamp-100; only EEXIST moves on to the next name, and any
  // other error stops the loop.
  for (int n = 1; err == EEXIST && n <= 100; ++n) {
    fs::path aside = file_;
    aside += std::string(".damaged-") + stamp + (n > 1 ? "-" + std::to_string(n) : "");
    err = FileOps::moveNoReplace(file_, aside);
    if (err == 0) damage.keptAs = aside;
  }
  if (damage.keptAs) {
    logLine(tags::kSettings, "设置文件无法解析，已另存为 " + damage.keptAs->string(), LogLevel::warning);
  } else {
    damage.error = AppError(errors::kFile, err, FileOps::errorText(err));
    logLine(tags::kSettings, "设置文件无法解析，另存失败（" + damage.error->message + "），本次不写入设置文件",
            LogLevel::warning);
  }
  damage_ = std::move(damage);
}

std::optional<UserDefaults::Damage> UserDefaults::damage() const {
  std::lock_guard lock(mutex_);
  loadLocked();
  return damage_;
}

std::optional<nlohmann::json> UserDefaults::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  auto v = object(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<long long> UserDefaults::integer(const std::string& key) const {
  auto v = object(key);
  if (!v || !(v->is_number_integer() || v->is_number_unsigned())) return std::nullopt;
  return v->get<long long>();
}

std::optional<double> UserDefaults::number(const std::string& key) const {
  auto v = object(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
  auto v = object(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

bool UserDefaults::firstWarning(const std::string& key) const {
  std::lock_guard lock(mutex_);
  // insert's second member is true only the first time a key is seen in this run.
  return warned_.insert(key).second;
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  loadLocked();
  data_[key] = std::move(value);
  scheduleSaveLocked();
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  loadLocked();
  // Removing a key that is absent schedules no save.
  if (data_.erase(key) > 0) scheduleSaveLocked();
}

// Writes to a temporary file named after the pid and a steady-clock count, syncs it, then renames
// it over the target, so the target holds either the old bytes or all of the new ones.
bool writeFileAtomically(const fs::path& target, const std::string& bytes) {
  fs::path tmp = target;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  int err = 0;  // the first failure's errno, kept for the caller
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    // A write that returns 0 makes no progress, so it is reported as ENOSPC instead of looping
    // forever.
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // An error from close also counts as a failure.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err == 0) return true;
  ::unlink(tmp.c_str());
  // Set again after unlink, which may itself change errno.
  errno = err;
  return false;
}

}  // namespace quorvel
