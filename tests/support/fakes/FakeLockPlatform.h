#pragma once
// Idle time and password checks a test sets.
#include <optional>
#include <string>

#include "base/ErrorDomains.h"
#include "platform/Authenticator.h"
#include "platform/IdleTime.h"

namespace quorvel::test {

class FakeIdleTime : public IdleTime {
 public:
  std::optional<double> seconds = 0;
  std::optional<double> secondsSinceInput() override { return seconds; }
};

class FakeAuthenticator : public Authenticator {
 public:
  bool isAvailable = true;
  std::string rightPassword = "secret";
  std::string account = "zhang";
  // What the system reports against every check (a locked password, none, no service).
  std::optional<AuthBlock> systemSays;
  // While set, a check stays under way until it is cleared.
  bool holdChecks = false;
  int checks = 0;
  int probes = 0;
  bool available() const override { return isAvailable; }
  std::string accountName() const override { return account; }
  Task<AuthOutcome> verify(std::string password) override {
    ++checks;
    co_await nextTurn();  // answers later, as the real check does
    while (holdChecks) co_await nextTurn();
    if (systemSays) co_return AuthOutcome{authBlockError(*systemSays, account)};
    if (password == rightPassword) co_return AuthOutcome{};
    co_return AuthOutcome{AppError(errors::kAuth, 7, "密码不正确")};
  }
  Task<std::optional<AppError>> readiness() override {
    ++probes;
    co_await nextTurn();
    if (systemSays) co_return authBlockError(*systemSays, account);
    co_return std::nullopt;
  }
};

}  // namespace quorvel::test
