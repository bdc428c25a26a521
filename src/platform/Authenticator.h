#pragma once
// Proving that the person at the machine is its signed-in user: the login password
// checked through PAM.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "base/Result.h"
#include "base/Task.h"

namespace quorvel {

// The check's answer: no error when the password was right; otherwise why not, in
// Chinese for the user (errors::kAuth with PAM's code).
using AuthOutcome = Result<void>;

// Why the system cannot check any password of the account.
enum class AuthBlock { accountLocked, noPassword, noService };

// The Chinese sentence for `block` (errors::kAuth), with what the user can do.
AppError authBlockError(AuthBlock block, const std::string& account);
// What `passwd -S` says of the account: its password locked ("L", "LK"), none ("NP"),
// or nothing against a check (a usable password, or an answer not understood).
std::optional<AuthBlock> passwordStatusBlock(const std::string& passwdStatusLine);

class Authenticator {
 public:
  virtual ~Authenticator() = default;
  // Whether a check can be made at all here.
  virtual bool available() const = 0;
  // The account whose password is asked for, as the cover names it (empty: unknown).
  virtual std::string accountName() const = 0;
  // Checks the password off the main thread; a wrong one takes as long as the
  // system's fail delay (it slows guessing).
  virtual Task<AuthOutcome> verify(std::string password) = 0;
  // Asks the system, without a password, whether a check can succeed at all: an error
  // (authBlockError) when the account's password is locked or missing or no
  // authentication service is set up; none otherwise.
  virtual Task<std::optional<AppError>> readiness() = 0;
};

// PAM with the "login" service for the user running the client.
class PamAuthenticator : public Authenticator {
 public:
  // The checks run on `workers`, which must outlive them. `confdir`: a folder of PAM
  // service files of our own (tests); none: the system's. `statusCommand` (the user's
  // name is added) reports the account's password status as `passwd -S` does.
  explicit PamAuthenticator(WorkerPool& workers, std::string service = "login",
                            std::optional<std::string> user = std::nullopt,
                            std::optional<std::filesystem::path> confdir = std::nullopt,
                            std::vector<std::string> statusCommand = {"passwd", "-S"});
  bool available() const override;
  std::string accountName() const override { return user_; }
  Task<AuthOutcome> verify(std::string password) override;
  Task<std::optional<AppError>> readiness() override;

  // Blocking; what verify() and readiness() run on a worker.
  AuthOutcome verifyNow(const std::string& password) const;
  std::optional<AppError> readinessNow() const;

 private:
  WorkerPool* workers_;
  std::string service_;
  std::string user_;
  std::optional<std::filesystem::path> confdir_;
  std::vector<std::string> statusCommand_;
};

}  // namespace quorvel
