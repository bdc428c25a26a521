#include "core/Notifier.h"

#include "core/BadgeCounts.h"

#include <algorithm>
#include <ctime>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "core/AccountOwner.h"
#include "core/Dialogs.h"
#include "platform/UserDefaults.h"

namespace quorvel {
namespace {
constexpr const char* kLastDailyKey = "notify.lastDaily";
constexpr const char* kDailyAccountsKey = "notify.lastDaily.accounts.v1";

std::optional<std::vector<std::string>> storedDailyAccounts(const UserDefaults& defaults) {
  auto stored = defaults.object(kDailyAccountsKey);
  if (!stored || !stored->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& a : *stored)
    if (a.is_string()) out.push_back(a.get<std::string>());
  return out;
}
constexpr int kDailyHour = 9;

void onMain(std::function<void()> fn) {
  if (isMainThread()) fn();
  else postToMain(std::move(fn));
}
}  // namespace

void notifyOrAlert(DesktopNotifications& desktop, Dialogs& dialogs, const TaskScope& scope, const char* tag,
                   const std::string& title, const std::string& body,
                   std::function<void(const std::optional<std::string>& failure)> shown) {
  desktop.deliver(title, body,
                  // Answered on the main loop, as the desktop's deliveries are.
                  scope.guard([&dialogs, tag = std::string(tag), title, body,
                               shown = std::move(shown)](std::optional<std::string> error) {
                    if (error) {
                      logLine(tag, "无法发出系统通知（" + *error + "），改在窗口中提示：" + title, LogLevel::warning);
                      dialogs.alert(title, body);
                    }
                    if (shown) shown(error);
                  }));
}

Notifier::Notifier(DesktopNotifications& desktop, UserDefaults& defaults, const Clock& clock, Dialogs* dialogs)
    : desktop_(desktop),
      defaults_(defaults),
      clock_(clock),
      dialogs_(dialogs),
      lastDaily_(defaults.string(kLastDailyKey).value_or("")),
      dailyAccounts_(storedDailyAccounts(defaults)) {}

void Notifier::setup() {
  onMain(scope_.guard([this] {
    setUp_ = true;
    ask(false, {});
  }));
}

void Notifier::ask(bool again, std::function<void()> then) {
  // Bound here: the answer may come from any thread, after the notifier is gone.
  auto store = scope_.guard([this, again, then = std::move(then)](bool granted, const std::optional<std::string>& error) {
    // Asked again, only a changed answer is news.
    if (!again || granted != authorized_ || !answered_) storeAuthorization(granted, error);
    else answered_ = true;
    if (then) then();
  });
  desktop_.requestAuthorization([store](bool granted, std::optional<std::string> error) {
    // The flag is only touched on the main loop.
    onMain([store, granted, error] { store(granted, error); });
  });
}

void Notifier::storeAuthorization(bool granted, const std::optional<std::string>& error) {
  authorized_ = granted;
  answered_ = true;
  logLine(tags::kNotify, std::string("通知服务=") + (granted ? "可用" : "不可用") + " 错误=" + error.value_or("nil"), LogLevel::warning);
  if (!granted) logLine(tags::kNotify, "系统通知不可用（桌面通知服务未运行），改用启动器角标与系统托盘计数");
}

void Notifier::update(const BadgeCounts& counts) {
  BadgeCounts copy = counts;
  postToMain(scope_.guard([this, copy] { apply(copy); }));
}

void Notifier::clearBadge() {
  onMain(scope_.guard([this] {
    desktop_.setBadge(0);
    // The next account's first counts set a new baseline: a rise is never measured
    // against another account's.
    lastOverdue_ = -1;
  }));
}

void Notifier::apply(const BadgeCounts& c) {
  desktop_.setBadge(shownCount(c.overdue));

  // Another account's counts set a new baseline: a rise is never measured against
  // (nor tells) another account's count.
  const std::string account = accountKey(c).value_or("");
  if (account != baselineAccount_) {
    baselineAccount_ = account;
    lastOverdue_ = -1;
  }

  if (lastOverdue_ >= 0 && c.overdue > lastOverdue_) {
    if (authorized_) {
      post("新增 " + std::to_string(c.overdue - lastOverdue_) + " 条超期",
           "超期共 " + std::to_string(c.overdue) + " 条 · 今日到期 " + std::to_string(c.today) + " 条");
    } else {
      desktop_.requestAttention();
    }
  }
  lastOverdue_ = c.overdue;

  std::time_t t = std::chrono::system_clock::to_time_t(clock_.now());
  std::tm local{};
  localtime_r(&t, &local);
  if (local.tm_hour < kDailyHour) return;
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  const bool sameDay = lastDaily_ == date;
  if (sameDay && (!dailyAccounts_ || std::ranges::count(*dailyAccounts_, account) > 0)) return;
  if (c.overdue < 1 && c.today < 1) return;
  // Not set up (a quiet diagnostic run): no reminder, no question.
  if (authorized_ || (dialogs_ && setUp_)) {
    // Without a notification server, post() asks again and else says it in the window.
    if (!sameDay || !dailyAccounts_) dailyAccounts_.emplace();
    dailyAccounts_->push_back(account);
    lastDaily_ = date;
    defaults_.set(kLastDailyKey, lastDaily_);
    defaults_.set(kDailyAccountsKey, *dailyAccounts_);
    post("今日待办", "超期 " + std::to_string(c.overdue) + " · 今日到期 " + std::to_string(c.today) + " · 待核实 " +
                         std::to_string(c.verify));
  } else {
    logLine(tags::kNotify, "桌面通知服务未应答，下次刷新重试");
    // A server that starts after the client serves the next refresh.
    if (setUp_) ask(true, {});
  }
}

void Notifier::post(const std::string& title, const std::string& body) {
  if (dialogs_) {
    const unsigned long epoch = accountEpoch_;
    auto notify = [this, epoch, title, body] {
      notifyOrAlert(desktop_, *dialogs_, scope_, tags::kNotify, title, body,
                    [this, epoch, title, body](const std::optional<std::string>& failure) {
                      if (failure) saidInWindow(epoch, title, body);
                    });
    };
    if (authorized_) return notify();
    // The server is asked again before the window says it: it may have started since.
    ask(true, [this, epoch, title, body, notify] {
      if (epoch != accountEpoch_) return;
      if (authorized_) return notify();
      logLine(tags::kNotify, "没有通知服务，改在窗口中提示：" + title);
      dialogs_->alert(title, body);
      saidInWindow(epoch, title, body);
    });
    return;
  }
  if (!authorized_) {
    if (!warned_) {
      warned_ = true;
      logLine(tags::kNotify, "通知不可用，跳过（后续不再重复记录）：" + title);
    }
    return;
  }
  desktop_.deliver(title, body, [](std::optional<std::string> error) {
    if (error) logLine(tags::kNotify, "发送失败 " + *error, LogLevel::warning);
  });
}

void Notifier::saidInWindow(unsigned long postedIn, const std::string& title, const std::string& body) {
  if (postedIn != accountEpoch_) return dialogs_->withdraw(title, body);
  inWindow_.emplace_back(title, body);
}

void Notifier::leaveAccount() {
  ++accountEpoch_;
  desktop_.withdrawDelivered();
  if (dialogs_)
    for (const auto& [title, body] : std::exchange(inWindow_, {})) dialogs_->withdraw(title, body);
}

}  // namespace quorvel
