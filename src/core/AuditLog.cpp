/*
 * Keeps an append-only JSON-lines log of what the client did and builds per-account copies of it
 * for viewing. `record` and `recordFor` turn one action into a line through `recordLine`, stamped
 * with `isoNow`'s UTC time, and append it. `viewForSignedIn` runs `writeViewFor` on a worker pool,
 * and `reveal` shows the result in the file manager, turning any exception into an `OpenFailure`.
 * Without an identity source, user and firm are empty and the user is written as `kNoOne`.
 */
#include "core/AuditLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <glib.h>

#include <ctime>
#include <fstream>

#include "core/AppConfig.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/WorkerPool.h"
#include "platform/Desktop.h"
#include "platform/XdgDirs.h"

namespace quorvel {
namespace {
// Stands in for an empty user in records and in views alike, so a view for no one matches the
// records made while signed out.
constexpr const char* kNoOne = "(未登录)";

[[noreturn]] void failView(const std::string& why) {
  throw AppError(errors::kFile, 0, "无法打开审计日志：" + why);
}
}  // namespace

AuditLog::AuditLog(std::filesystem::path file, const Clock& clock) : file_(std::move(file)), clock_(clock) {}

std::filesystem::path AuditLog::defaultFile() { return AppConfig::dataDir() / "upload-audit.jsonl"; }

std::string AuditLog::isoNow() const {
  // Second precision only; `gmtime_r` gives UTC, and the format yields 20 characters, well within
  // the 32-byte buffer.
  std::time_t t = std::chrono::system_clock::to_time_t(clock_.now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string AuditLog::recordLine(const std::string& action, const std::string& rel, const nlohmann::json& extra,
                       const Identity& who, const std::string& at) {
  // nlohmann's object keeps keys sorted and never escapes "/".
  nlohmann::json record = {{"at", at},
                           {"user", who.user.empty() ? std::string(kNoOne) : who.user},
                           {"firm", who.firm},
                           {"action", action},
                           {"path", rel}};
  // Extra keys are copied after the fixed ones, so an extra "user" or "path" replaces the fixed
  // value; a non-object `extra` adds nothing.
  if (extra.is_object())
    for (auto it = extra.begin(); it != extra.end(); ++it) record[it.key()] = it.value();
  return record.dump();
}

std::filesystem::path AuditLog::writeViewFor(const std::filesystem::path& log, const Identity& who,
                                             const std::filesystem::path& under) {
  const std::string user = who.user.empty() ? kNoOne : who.user;
  // Named by the account without a word of it.
  const std::string key = who.firm + ":" + user;
  // The folder name is the first 24 hex digits of the SHA-256 of "firm:user", so one account
  // always gets the same folder.
  char* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), -1);
  const std::string folderName = std::string(sum).substr(0, 24);
  g_free(sum);
  const std::filesystem::path folder = under / folderName;
  const std::filesystem::path view = folder / "upload-audit.jsonl";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) failView(ec.message());
  // Writing to a hidden part file and renaming it over the view means a failed write leaves the
  // previous view in place.
  const std::filesystem::path partial = folder / ".upload-audit.jsonl.part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) failView("无法写入 " + partial.string());
    std::ifstream in(log, std::ios::binary);  // no log yet: an empty view
    std::string line;
    while (std::getline(in, line)) {
      // A line that does not parse gives a discarded value instead of throwing, and fails the
      // object check below.
      auto record = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (!record.is_object()) continue;
      auto field = [&record](const char* name) {
        auto it = record.find(name);
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      // The matching line is copied as read, not re-serialised.
      if (field("user") == user && field("firm") == who.firm) out << line << '\n';
    }
    out.flush();
    // Flushing before the check makes a late write error fail here, before the rename.
    if (!out) failView("无法写入 " + partial.string());
  }
  std::filesystem::rename(partial, view, ec);
  if (ec) failView(ec.message());
  return view;
}

Task<std::filesystem::path> AuditLog::viewForSignedIn(WorkerPool& workers) const {
  // The identity is taken on the calling thread; the worker receives copies of it and of the log
  // path.
  const Identity who = identity_ ? identity_() : Identity{};
  auto writing = onWorker(workers, [log = file_, who] {
    return writeViewFor(log, who, xdg::cacheHome() / "Quorvel" / "audit");
  });
  co_return co_await writing;
}

Task<std::optional<OpenFailure>> AuditLog::reveal(Desktop& desktop, WorkerPool& workers) const {
  std::optional<OpenFailure> failure;
  try {
    auto writing = viewForSignedIn(workers);
    desktop.revealFile(co_await writing);
  } catch (...) {
    failure = OpenFailure{file_.string(), describe(std::current_exception()), {}};
    logLine(tags::kAudit, failure->reason, LogLevel::warning);
  }
  co_return failure;
}

void AuditLog::record(const std::string& action, const std::string& rel, const nlohmann::json& extra) const {
  recordFor(identity_ ? identity_() : Identity{}, action, rel, extra);
}

void AuditLog::recordFor(const Identity& who, const std::string& action, const std::string& rel,
                         const nlohmann::json& extra) const {
  std::string line;
  try {
    line = recordLine(action, rel, extra, who, isoNow());
  } catch (const std::exception&) {
    return;  // not serialisable (invalid UTF-8): the record is dropped
  }
  line += "\n";
  const auto& file = file_;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);  // a failure shows when opening
  // Append only: the history is never truncated, whatever state the file is in.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
    // A short write counts as a failure: it is logged, not retried.
    if (n != static_cast<ssize_t>(line.size()))
      logLine(tags::kAudit, "写入审计日志失败：" + file.string(), LogLevel::warning);
  } else {
    logLine(tags::kAudit, "无法打开审计日志：" + file.string(), LogLevel::warning);
  }
  // The action is echoed to the program log whether or not the append succeeded.
  logLine(tags::kAudit, action + " " + rel + " " + (extra.is_object() ? extra.dump() : std::string("{}")));
}

}  // namespace quorvel
