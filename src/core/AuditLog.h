#pragma once
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/Task.h"

namespace quorvel {

class Clock;
class Desktop;
class WorkerPool;
struct OpenFailure;

// The local, append-only record of what the client did: one JSON object per line
// in "upload-audit.jsonl" in the data folder.
class AuditLog {
 public:
  // Who is signed in, for the "user" and "firm" keys.
  struct Identity {
    std::string user;
    std::string firm;
  };

  // Appends to `file` (its folder is made when missing); records are stamped with
  // `clock`'s time. The clock must outlive the log.
  AuditLog(std::filesystem::path file, const Clock& clock);
  AuditLog(const AuditLog&) = delete;
  AuditLog& operator=(const AuditLog&) = delete;

  // "upload-audit.jsonl" in the data folder.
  static std::filesystem::path defaultFile();

  // Where the signed-in user comes from (the workspace); set once by the owner.
  void setIdentitySource(std::function<Identity()> source) { identity_ = std::move(source); }

  void record(const std::string& action, const std::string& rel,
              const nlohmann::json& extra = nlohmann::json::object()) const;
  // The same for `who`: work that ends after the account changed is recorded as its own.
  void recordFor(const Identity& who, const std::string& action, const std::string& rel,
                 const nlohmann::json& extra = nlohmann::json::object()) const;

  const std::filesystem::path& file() const { return file_; }

  // What opening the log shows: the records of `who` alone, copied into
  // "upload-audit.jsonl" of a folder of `who`'s own under `under`, made afresh each
  // time. Another account's records and lines that do not parse stay out. Blocking file
  // work; throws AppError with the reason.
  static std::filesystem::path writeViewFor(const std::filesystem::path& log, const Identity& who,
                                            const std::filesystem::path& under);
  // writeViewFor the account signed in now, on `workers`, under the cache's "audit".
  Task<std::filesystem::path> viewForSignedIn(WorkerPool& workers) const;
  // Shows that view in the file manager: every way of opening the log goes here. Why it
  // could not, when it could not.
  Task<std::optional<OpenFailure>> reveal(Desktop& desktop, WorkerPool& workers) const;

  // The record line without its line feed (exposed for tests).
  static std::string recordLine(const std::string& action, const std::string& rel, const nlohmann::json& extra,
                                const Identity& who, const std::string& at);

 private:
  std::string isoNow() const;

  std::filesystem::path file_;
  const Clock& clock_;
  std::function<Identity()> identity_;
};

}  // namespace quorvel
