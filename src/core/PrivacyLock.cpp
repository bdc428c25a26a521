#include "core/PrivacyLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "core/MainWindowHook.h"
#include "platform/Authenticator.h"
#include "platform/FileOps.h"
#include "platform/IdleTime.h"
#include "platform/UserDefaults.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
enum class StoredState { absent, locked, unlocked, undecidable };

StoredState readState(const fs::path& file) {
  std::error_code ec;
  auto status = fs::status(file, ec);
  if (status.type() == fs::file_type::not_found) return StoredState::absent;
  if (ec || !fs::is_regular_file(status)) return StoredState::undecidable;
  std::ifstream in(file, std::ios::binary);
  if (!in) return StoredState::undecidable;
  std::stringstream text;
  text << in.rdbuf();
  std::string word = text.str();
  while (!word.empty() && (word.back() == '\n' || word.back() == '\r' || word.back() == ' ')) word.pop_back();
  if (word == PrivacyLock::kLockedText) return StoredState::locked;
  if (word == PrivacyLock::kUnlockedText) return StoredState::unlocked;
  return StoredState::undecidable;
}

// Where no new file can be made (a full disk), the old one is overwritten in place:
// emptied, it no longer says "unlocked" even when the word itself does not fit.
// Returns 0 when the word was written, else the errno; `kept` tells whether a file
// that does not say "unlocked" stands there afterwards.
int overwriteInPlace(const fs::path& file, const std::string& bytes, bool& kept) {
  kept = false;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  kept = true;
  int err = 0;
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  if (n != static_cast<ssize_t>(bytes.size())) err = n < 0 ? errno : ENOSPC;
  if (::fsync(fd) != 0 && err == 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

// Runs its work however the scope ends, a coroutine destroyed by its owner included.
class AtExit {
 public:
  explicit AtExit(std::function<void()> work) : work_(std::move(work)) {}
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;
  ~AtExit() { work_(); }

 private:
  std::function<void()> work_;
};
}  // namespace

fs::path PrivacyLock::stateFile(const UserDefaults& defaults) {
  return defaults.file().parent_path() / kStateFileName;
}

PrivacyLock::PrivacyLock(IdleTime& idle, Authenticator& auth, UserDefaults& defaults, AppMode mode,
                         MainWindowHook* mainWindow)
    : idle_(idle), auth_(auth), defaults_(defaults), mode_(mode), mainWindow_(mainWindow) {
  autoLockMinutes.set(static_cast<int>(defaults_.integer(kAutoLockKey).value_or(0)));
  auto stored = readState(stateFile(defaults_));
  if (stored == StoredState::undecidable)
    logLine(tags::kLock, "锁定状态文件无法判读，按锁定处理：" + stateFile(defaults_).string(), LogLevel::warning);
  // The settings key too: it was the only record before the file, and an older client
  // may have locked since.
  bool locked = stored == StoredState::locked || stored == StoredState::undecidable ||
                defaults_.boolean(kLockedKey).value_or(false);
  if (locked) {
    isLocked.set(true);
    startedLocked_ = true;
    logLine(tags::kLock, "上次退出时工作区处于锁定状态，验证身份后才显示内容");
    scope_.spawn(keepStartLockIfOpenable());
  }
}

PrivacyLock::~PrivacyLock() = default;

void PrivacyLock::setAutoLockMinutes(int minutes) {
  autoLockMinutes.set(minutes);
  defaults_.set(kAutoLockKey, minutes);
  armIdleCheck();
}

void PrivacyLock::startMonitoring() {
  if (mode_ == AppMode::diagnostic) return;
  monitoring_ = true;
  armIdleCheck();
}

void PrivacyLock::armIdleCheck() {
  idleTimer_.reset();
  if (!monitoring_ || autoLockMinutes.get() < 1) return;
  idleTimer_ = SourceId(startRepeatingTimer(checkIntervalMs_, scope_.guard([this] {
    checkIdle();
    return true;
  })));
}

void PrivacyLock::lock() {
  authError.set(std::nullopt);
  persistLocked(true);
  isLocked.set(true);
  logLine(tags::kLock, "已开启隐私锁屏");
  scope_.spawn(explainBlock());
}

Task<void> PrivacyLock::explainBlock() {
  if (!auth_.available()) co_return;
  auto probe = auth_.readiness();
  std::optional<AppError> block = co_await probe;
  if (block && isLocked.get() && !isChecking.get() && !authError.get()) authError.set(std::move(block));
}

Task<void> PrivacyLock::keepStartLockIfOpenable() {
  auto probe = blocker();
  std::optional<AppError> block = co_await probe;
  if (!block || !isLocked.get()) co_return;
  // Kept, this lock could never be opened: the user would be shut out for good.
  open("已解除启动时的隐私锁屏：" + block->message);
  refuse(AppError(errors::kAuth, block->code, "上次退出时工作区处于锁定状态，但" + block->message + "。已解除锁定。"));
}

void PrivacyLock::requestLock() {
  if (isLocked.get()) return lock();
  scope_.spawn(lockIfOpenable(false));
}

Task<void> PrivacyLock::lockIfOpenable(bool onIdle) {
  if (asking_) co_return;
  asking_ = true;
  AtExit done([this] { asking_ = false; });
  auto probe = blocker();
  std::optional<AppError> block = co_await probe;
  if (isLocked.get()) co_return;
  if (!block) {
    lock();
    co_return;
  }
  if (onIdle) {
    // Left on, it would be refused again every check.
    setAutoLockMinutes(0);
    refuse(AppError(errors::kAuth, block->code, "闲置自动锁屏已关闭：" + block->message));
  } else {
    refuse(AppError(errors::kAuth, block->code, "隐私锁屏未开启：" + block->message));
  }
}

void PrivacyLock::refuse(AppError why) {
  logLine(tags::kLock, why.message, LogLevel::warning);
  refusal.set(std::move(why));
}

Task<std::optional<AppError>> PrivacyLock::blocker() {
  if (!auth_.available())
    co_return AppError(errors::kAuth, errors::kAuthUnavailable, "本机未启用密码验证，无法解锁");
  auto probe = auth_.readiness();
  co_return co_await probe;
}

Task<std::optional<AppError>> PrivacyLock::confirm(std::string password) {
  if (isChecking.get()) co_return AppError(errors::kAuth, 0, "正在验证，请稍候");
  auto probe = blocker();
  std::optional<AppError> block = co_await probe;
  if (block) {
    logLine(tags::kLock, "未开启隐私锁屏：" + block->message, LogLevel::warning);
    co_return block;
  }
  if (password.empty()) co_return AppError(errors::kAuth, errors::kAuthNoPassword, "请输入登录密码");
  auto check = checkPassword(std::move(password));
  std::optional<AppError> refused = co_await check;
  if (refused) {
    logLine(tags::kLock, "未开启隐私锁屏：" + refused->message, LogLevel::warning);
    co_return refused;
  }
  logLine(tags::kLock, "已确认登录密码可以解锁隐私锁屏");
  co_return std::nullopt;
}

bool PrivacyLock::admits(const std::string& what) {
  if (!isLocked.get()) return true;
  logLine(tags::kLock, "工作区已锁定，已拒绝：" + what);
  // The cover says why nothing opened and takes the password.
  if (mainWindow_) mainWindow_->showMainWindow();
  else logLine(tags::kWindow, "没有可显示的主窗口");
  return false;
}

bool PrivacyLock::openAfterDiagnosticLock() {
  if (!isLocked.get()) return true;
  if (mode_ != AppMode::diagnostic || startedLocked_ || isChecking.get()) {
    logLine(tags::kLock, "未经验证不能解除隐私锁屏", LogLevel::warning);
    return false;
  }
  open("已解除隐私锁屏（实测）");
  return true;
}

void PrivacyLock::open(const std::string& logText) {
  startedLocked_ = false;
  persistLocked(false);
  isLocked.set(false);
  authError.set(std::nullopt);
  logLine(tags::kLock, logText);
}

void PrivacyLock::persistLocked(bool locked) {
  // The state file is written through at once, before the cover shows: a process
  // killed a moment later still starts locked. The older settings key follows on the
  // settings' own writer (a stale "locked" there only asks for the password once more).
  storeError.set(storeState(locked));
  if (locked) defaults_.set(kLockedKey, true);
  else defaults_.remove(kLockedKey);
  defaults_.save();
}

std::string PrivacyLock::storeState(bool locked) {
  const fs::path file = stateFile(defaults_);
  const std::string bytes = std::string(locked ? kLockedText : kUnlockedText) + "\n";
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (writeFileAtomically(file, bytes)) return {};
  if (!locked) {
    // The file still says locked: the next start asks for the password once more.
    logLine(tags::kLock, "解锁状态写入失败，下次启动仍需验证：" + file.string(), LogLevel::warning);
    return {};
  }
  bool kept = false;
  int err = overwriteInPlace(file, bytes, kept);
  if (err == 0) {
    logLine(tags::kLock, "锁定状态已就地写入：" + file.string(), LogLevel::warning);
    return {};
  }
  const std::string reason = FileOps::errorText(err);
  logLine(tags::kLock, "锁定状态写入失败（" + reason + "）：" + file.string(), LogLevel::warning);
  if (kept) return "锁定状态未能完整保存（" + reason + "），下次启动时仍会锁定";
  return "锁定状态无法保存（" + reason + "）：客户端意外退出后，下次启动可能不会锁定";
}

void PrivacyLock::checkIdle() {
  if (autoLockMinutes.get() < 1 || isLocked.get()) return;
  auto idle = idle_.secondsSinceInput();
  if (!idle) return;
  if (autoLockMinutes.get() * 60.0 <= *idle) scope_.spawn(lockIfOpenable(true));
}

void PrivacyLock::unlock(const std::string& password) {
  if (!isLocked.get() || isChecking.get()) return;
  if (!auth_.available()) {
    // Without a way to check, the cover stays: nothing opens unverified.
    authError.set(AppError(errors::kAuth, errors::kAuthUnavailable, "本机未启用密码验证，无法解锁"));
    return;
  }
  if (password.empty()) {
    authError.set(AppError(errors::kAuth, errors::kAuthNoPassword, "请输入登录密码"));
    return;
  }
  authError.set(std::nullopt);
  scope_.spawn(verify(password));
}

Task<std::optional<AppError>> PrivacyLock::checkPassword(std::string password) {
  isChecking.set(true);
  std::optional<AtExit> flag;
  flag.emplace([this] { isChecking.set(false); });
  auto check = auth_.verify(std::move(password));
  AuthOutcome outcome = co_await check;
  flag.reset();
  if (outcome.ok()) {
    // A password that passed was checked once: turning the lock on asks no more.
    confirmed_ = true;
    co_return std::nullopt;
  }
  AppError refused = outcome.error();
  if (refused.message.empty()) refused.message = "密码不正确";
  co_return refused;
}

Task<void> PrivacyLock::verify(std::string password) {
  auto check = checkPassword(std::move(password));
  std::optional<AppError> refused = co_await check;
  if (!refused) open("已解除隐私锁屏");
  else authError.set(std::move(refused));
}

std::string PrivacyLock::passwordPrompt() const {
  const std::string account = auth_.accountName();
  return account.empty() ? "本机账户的登录密码" : "本机账户 " + account + " 的登录密码";
}

}  // namespace quorvel
