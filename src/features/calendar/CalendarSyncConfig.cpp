/*
 * Reads and writes the calendar sync settings as JSON in the user defaults, and derives the small
 * account and calendar-mark strings the sync compares. fromJson reads each key through readBool
 * and readInt, which throw a private WrongType that fromJson catches to return the whole default.
 * load hands the stored object to fromJson, and save stores what toJson builds. Marks are built
 * with one of two prefixes, and markedProfile parses the profile back out of them.
 */
#include "features/calendar/CalendarSyncConfig.h"

#include <cmath>
#include <ctime>
#include <optional>

#include "core/BadgeCounts.h"
#include "platform/UserDefaults.h"

namespace quorvel {

namespace {
// A key of the wrong type spoils the whole configuration, as a strict decoder does.
struct WrongType {};

// A missing key leaves the default already in out; a present key that is not a boolean throws.
void readBool(const nlohmann::json& o, const char* key, bool& out) {
  auto it = o.find(key);
  if (it == o.end()) return;
  if (!it->is_boolean()) throw WrongType{};
  out = it->get<bool>();
}

void readInt(const nlohmann::json& o, const char* key, int& out) {
  auto it = o.find(key);
  if (it == o.end()) return;
  if (it->is_number_integer()) {
    auto v = it->get<long long>();
    // Out-of-range integers throw rather than wrap, e.g. 3000000000 fails here.
    if (v < INT32_MIN || v > INT32_MAX) throw WrongType{};
    out = static_cast<int>(v);
    return;
  }
  // 3.0 is a whole number; 3.5 is not an integer.
  if (it->is_number_float()) {
    double d = it->get<double>();
    // 3.0 becomes 3 and 1e10 fails the range test; NaN fails too, since trunc(NaN) never equals
    // NaN.
    if (std::trunc(d) != d || d < INT32_MIN || d > INT32_MAX) throw WrongType{};
    out = static_cast<int>(d);
    return;
  }
  throw WrongType{};
}
}  // namespace

CalendarSyncConfig CalendarSyncConfig::fromJson(const nlohmann::json& value) {
  // A non-object such as an array or null gives all defaults without throwing.
  if (!value.is_object()) return {};
  CalendarSyncConfig c;
  try {
    readBool(value, "enabled", c.enabled);
    readBool(value, "syncReminders", c.syncReminders);
    readBool(value, "twoWayWriteBack", c.twoWayWriteBack);
    readBool(value, "foldBusyDeadlines", c.foldBusyDeadlines);
    readBool(value, "hearingsOnlyInCalendar", c.hearingsOnlyInCalendar);
    readBool(value, "includeRoutinesInCalendar", c.includeRoutinesInCalendar);
    readInt(value, "intervalMinutes", c.intervalMinutes);
  } catch (const WrongType&) {
    // Keys already read are discarded too: {"enabled":true,"intervalMinutes":"5"} yields enabled
    // false.
    return {};
  }
  return c;
}

nlohmann::ordered_json CalendarSyncConfig::toJson() const {
  nlohmann::ordered_json j;
  j["enabled"] = enabled;
  j["syncReminders"] = syncReminders;
  j["twoWayWriteBack"] = twoWayWriteBack;
  j["foldBusyDeadlines"] = foldBusyDeadlines;
  j["hearingsOnlyInCalendar"] = hearingsOnlyInCalendar;
  j["includeRoutinesInCalendar"] = includeRoutinesInCalendar;
  j["intervalMinutes"] = intervalMinutes;
  return j;
}

CalendarSyncConfig CalendarSyncConfig::load(const UserDefaults& defaults) {
  auto stored = defaults.object(kDefaultsKey);
  if (!stored) return {};
  return fromJson(*stored);
}

// Dumping and reparsing turns the ordered_json into the plain json type that set takes.
void CalendarSyncConfig::save(UserDefaults& defaults) const {
  // The defaults file keeps JSON values as they are (sorted keys), not as data bytes.
  defaults.set(kDefaultsKey, nlohmann::json::parse(toJson().dump()));
}

// 0 or -5 minutes give 60 seconds; the default 3 gives 180.
int CalendarSyncConfig::timerSeconds() const { return std::max(intervalMinutes, 1) * 60; }

namespace CalendarSyncState {

std::string accountKey(const BadgeCounts& badges) {
  // Signed out, the counts still name the last account: it is no longer the one signed in.
  if (badges.loginRequired) return {};
  // With firm and user both empty this is ":", which isAccount treats as no account.
  return badges.firm + ":" + badges.user;
}

bool isAccount(const std::string& key) { return !key.empty() && key != ":"; }

bool isAccountChange(const std::string& from, const std::string& to) {
  // From "" to "f:u" is no change, so a first sign-in does not count as switching accounts.
  return isAccount(from) && isAccount(to) && from != to;
}

std::string calendarMark(const std::string& profileId, const std::string& accountKey) {
  return kProfileMarkPrefix + profileId + ":" + accountKey;
}

std::string legacyCalendarMark(const std::string& accountKey) { return kCalendarMarkPrefix + accountKey; }

bool isClientMark(const std::string& owner) {
  // rfind at position 0 is a starts-with test.
  return owner.rfind(kCalendarMarkPrefix, 0) == 0 || markedProfile(owner).has_value();
}

std::optional<std::string> markedProfile(const std::string& owner) {
  const std::string prefix = kProfileMarkPrefix;
  if (owner.rfind(prefix, 0) != 0) return std::nullopt;
  auto colon = owner.find(':', prefix.size());
  // No colon, or an empty profile as in "quorvel-calendar-sync@:f:u", gives none;
  // "quorvel-calendar-sync@p1:f:u" gives "p1".
  if (colon == std::string::npos || colon == prefix.size()) return std::nullopt;
  return owner.substr(prefix.size(), colon - prefix.size());
}

std::string initialStatus(bool enabled) {
  return enabled ? "已开启，等待同步…" : "未开启（开启后自动写入本机日历，再随该日历所属的账户同步到其他设备）";
}

Stamp stamp(const std::string& note, std::chrono::system_clock::time_point at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  // localtime_r fills tm in the current time zone; buf fits "HH:MM:SS" plus its terminator.
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return {buf, note + " · " + buf};
}

}  // namespace CalendarSyncState

}  // namespace quorvel
