/*
 * Checks the signed-in user's login password through PAM, and separately asks the system whether
 * any such check could succeed. verify() and readiness() hand a copy of the authenticator to a
 * worker. There, verifyNow() runs the PAM conversation, with converse() supplying the password,
 * and readinessNow() looks for the PAM service file and runs the password-status command. PAM
 * codes are split into failures where no service could check, which become the noService block,
 * and refusals, which get a sentence. A refusal that a locked or missing password can also cause
 * is checked again against the status command.
 */
#include "platform/Authenticator.h"

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <glib.h>

#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include "base/ErrorDomains.h"
#include "platform/ChildEnvironment.h"
#include "base/Log.h"
#include "base/LogTags.h"

namespace quorvel {
namespace {
// Asks the password database for the real user id's name and falls back to $USER. With neither,
// the name is empty, which makes available() false.
std::string currentUser() {
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_name) return result->pw_name;
  const char* env = std::getenv("USER");
  return env ? env : "";
}

// Answers every hidden prompt with the password; other messages need no answer.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
  // Any count outside 1..PAM_MAX_NUM_MSG is refused before anything is allocated.
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  // calloc zeroes every reply, so informational and error messages keep a null resp.
  auto* replies = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  const auto* password = static_cast<const std::string*>(data);
  for (int i = 0; i < count; ++i) {
    int style = messages[i]->msg_style;
    // Each prompt, echoed or not, gets its own strdup'd copy of the password. The array and its
    // strings are handed to PAM through `responses`.
    if (style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON) replies[i].resp = strdup(password->c_str());
  }
  *responses = replies;
  return PAM_SUCCESS;
}

// PAM's answers that mean no service could check anything: a missing or broken
// module, an unreachable source of accounts.
bool serviceFailure(int code) {
  switch (code) {
    case PAM_AUTHINFO_UNAVAIL:
    case PAM_SERVICE_ERR:
    case PAM_SYSTEM_ERR:
    case PAM_ABORT:
    case PAM_OPEN_ERR:
    case PAM_SYMBOL_ERR:
    case PAM_MODULE_UNKNOWN:
      return true;
    default:
      return false;
  }
}

std::string sentence(int code) {
  // Refusals the user can act on get their own sentence. Any other code gets a generic prefix
  // followed by PAM's own text for that code.
  switch (code) {
    case PAM_AUTH_ERR: return "密码不正确";
    case PAM_MAXTRIES: return "尝试次数过多，请稍后再试";
    case PAM_USER_UNKNOWN: return "找不到当前系统用户";
    case PAM_ACCT_EXPIRED: return "系统账户已过期";
    case PAM_NEW_AUTHTOK_REQD: return "系统要求先更改登录密码";
    case PAM_PERM_DENIED: return "系统不允许此账户解锁";
    default: return std::string("无法验证密码：") + pam_strerror(nullptr, code);
  }
}

// The error keeps PAM's code in the errors::kAuth domain, so callers can tell refusals apart.
AuthOutcome refused(int code) { return {AppError(errors::kAuth, code, sentence(code))}; }

}  // namespace

AppError authBlockError(AuthBlock block, const std::string& account) {
  const std::string who = account.empty() ? "本机账户" : "本机账户 " + account + " ";
  switch (block) {
    case AuthBlock::accountLocked:
      return AppError(errors::kAuth, errors::kAuthAccountLocked,
                      "系统报告" + who + "的密码已被锁定，任何密码都无法通过验证。请系统管理员解除锁定后再试");
    case AuthBlock::noPassword:
      return AppError(errors::kAuth, errors::kAuthAccountWithoutPassword,
                      "系统报告" + who + "没有设置登录密码，无法用密码验证身份。请先在系统中为该账户设置密码");
    case AuthBlock::noService:
      // noService, and any value outside the enum, fall through to the shared sentence after the
      // switch.
      break;
  }
  return AppError(errors::kAuth, errors::kAuthNoService,
                  "本机没有可用的身份验证服务，无法验证密码。请系统管理员检查系统的登录验证设置（PAM）");
}

std::optional<AuthBlock> passwordStatusBlock(const std::string& line) {
  std::istringstream fields(line);
  std::string name, status;
  // A line with fewer than two whitespace-separated fields blocks nothing. Only the second field
  // is compared: "root LK ..." gives accountLocked, and "root P ..." gives nothing.
  if (!(fields >> name >> status)) return std::nullopt;
  if (status == "L" || status == "LK") return AuthBlock::accountLocked;
  if (status == "NP") return AuthBlock::noPassword;
  return std::nullopt;
}

PamAuthenticator::PamAuthenticator(WorkerPool& workers, std::string service, std::optional<std::string> user,
                                   std::optional<std::filesystem::path> confdir, std::vector<std::string> statusCommand)
    : workers_(&workers),
      service_(std::move(service)), user_(user.value_or(currentUser())), confdir_(std::move(confdir)),
      statusCommand_(std::move(statusCommand)) {}

std::optional<AppError> PamAuthenticator::readinessNow() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Without its service file PAM falls back to "other", which refuses everyone.
  bool service = false;
  // With a confdir, only that folder counts. Otherwise, when /etc/pam.d exists, both it and
  // /usr/lib/pam.d are searched; without it, /etc/pam.conf must exist. A filesystem error leaves
  // `service` false.
  if (confdir_) {
    service = fs::exists(*confdir_ / service_, ec);
  } else if (fs::is_directory("/etc/pam.d", ec)) {
    service = fs::exists(fs::path("/etc/pam.d") / service_, ec) || fs::exists(fs::path("/usr/lib/pam.d") / service_, ec);
  } else {
    service = fs::exists("/etc/pam.conf", ec);
  }
  if (!service) {
    logLine(tags::kLock, "找不到身份验证服务：" + service_, LogLevel::warning);
    return authBlockError(AuthBlock::noService, user_);
  }
  // With no status command or no known user, the service check alone decides.
  if (statusCommand_.empty() || user_.empty()) return std::nullopt;
  std::vector<std::string> args = statusCommand_;
  args.push_back(user_);
  GError* error = nullptr;
  // LC_ALL=C keeps the status letters in the untranslated form passwordStatusBlock compares. The
  // command gets 10000 ms, and a failure or non-zero exit leaves `answer` empty.
  std::optional<std::string> answer = runForOutputNow(args, {{"LC_ALL", "C"}}, 10000, &error);
  if (!answer) {
    // No way to ask: PAM's own answer decides.
    logLine(tags::kLock, std::string("无法查询账户密码状态：") + (error ? error->message : "没有结果"), LogLevel::warning);
    g_clear_error(&error);
    return std::nullopt;
  }
  auto block = passwordStatusBlock(*answer);
  if (!block) return std::nullopt;
  return authBlockError(*block, user_);
}

Task<std::optional<AppError>> PamAuthenticator::readiness() {
  // The lambda holds its own copy of the authenticator, so the probe does not rely on this object
  // staying alive.
  auto probe = onWorker(*workers_, [self = *this] { return self.readinessNow(); });
  std::optional<AppError> block = co_await probe;
  if (block) logLine(tags::kLock, "无法用密码验证身份：" + block->message, LogLevel::warning);
  co_return block;
}

bool PamAuthenticator::available() const { return !user_.empty(); }

AuthOutcome PamAuthenticator::verifyNow(const std::string& password) const {
  // The conversation reads this mutable copy through appdata_ptr, and only this copy is zeroed
  // afterwards.
  std::string secret = password;
  struct pam_conv conv = {converse, &secret};
  pam_handle_t* handle = nullptr;
  int rc = confdir_ ? pam_start_confdir(service_.c_str(), user_.c_str(), &conv, confdir_->c_str(), &handle)
                    : pam_start(service_.c_str(), user_.c_str(), &conv, &handle);
  if (rc != PAM_SUCCESS) {
    // pam_start can fail after creating a handle, so the handle is ended with the failing code.
    if (handle) pam_end(handle, rc);
    return serviceFailure(rc) ? AuthOutcome{authBlockError(AuthBlock::noService, user_)} : refused(rc);
  }
  rc = pam_authenticate(handle, 0);
  // Account checks run only once the password is accepted, so an expired account is reported only
  // to someone who knew the password.
  if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(handle, 0);
  pam_end(handle, rc);
  // The copy that travelled through the conversation is wiped before it is freed.
  std::fill(secret.begin(), secret.end(), '\0');
  if (rc == PAM_SUCCESS) return {};
  if (serviceFailure(rc)) return {authBlockError(AuthBlock::noService, user_)};
  // A locked password or none fails like a wrong one: the system's status says which.
  if (rc == PAM_AUTH_ERR || rc == PAM_PERM_DENIED || rc == PAM_USER_UNKNOWN) {
    // A locked account, for example, makes pam_authenticate return PAM_AUTH_ERR. readinessNow()
    // then reads "LK" and the user gets the locked-account sentence instead of "wrong password".
    // The status command runs on this same worker.
    if (auto block = readinessNow()) return {*block};
  }
  return refused(rc);
}

Task<AuthOutcome> PamAuthenticator::verify(std::string password) {
  // With no known user, nothing goes to a worker and the error returns at once.
  if (!available()) co_return AuthOutcome{AppError(errors::kAuth, errors::kAuthUnavailable, "本机未启用密码验证")};
  // The worker holds a copy: the check may outlast this object.
  auto check = onWorker(*workers_, [self = *this, password = std::move(password)] { return self.verifyNow(password); });
  AuthOutcome outcome = co_await check;
  if (!outcome.ok()) logLine(tags::kLock, "解锁失败：" + outcome.error().message, LogLevel::warning);
  co_return outcome;
}

}  // namespace quorvel
