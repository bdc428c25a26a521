/*
 * Builds the demo's to-do lists and badge counters for a given day. The sources are a fixed
 * schedule written as day offsets and the to-dos filed through the service, and each item is
 * sorted into one of five lists by its kind and its distance in days. Schedule dates are formed at
 * local noon. Distances of filed to-dos are counted on calendar day numbers, so neither depends on
 * the hour or on DST. useTodoDemoData wires the service's sources to these builders, which read
 * the clock and the filed to-dos anew on each request.
 */
#include "TestServiceTodos.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>

#include "TestPages.h"
#include "TestService.h"
#include "TestServiceLive.h"

namespace quorvel::test {
namespace {

// The time broken into local-zone fields; localtime_r writes into the caller's struct instead of a
// shared static one.
std::tm localDay(DemoTime t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm;
}

// Noon of the day, so that a change of the clocks (DST) moves no day.
DemoTime dayPlus(DemoTime today, int days) {
  std::tm tm = localDay(today);
  // mktime normalizes an out-of-range day: 2 March plus -3 gives tm_mday -1, which becomes 27
  // February.
  tm.tm_mday += days;
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  // -1 lets mktime work out whether DST applies on the target day.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::string dayText(DemoTime t) {
  std::tm tm = localDay(t);
  // "yyyy-mm-dd" takes 10 characters plus the terminator, well inside 16 for four-digit years.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

enum class Kind { deadline, verify, hearing };

// One entry of the demo schedule; proc may also be nullptr, and client and proc then go out as
// JSON null.
struct DemoTodo {
  int days;           // from the demo's day
  const char* time;   // "HH:mm", or empty
  const char* content;
  const char* client;  // nullptr: none
  const char* proc;
  std::optional<long long> procId;
  Kind kind;
};

// The firm's own proceedings (the case pages), as the dashboard lists them; the
// hearings are the calendar feed's.
const std::vector<DemoTodo>& schedule() {
  // Built once. The order of entries is the order within each list, and an entry that no list
  // takes (the day-9 hearing) never appears.
  static const std::vector<DemoTodo> list = {
      {-3, "", "提交补充证据材料", "张三", "（2026）京0105民初1234号", 88, Kind::deadline},
      {-2, "", "回复委托人咨询函", "鹿鸣湾餐饮管理有限公司", "（2025）沪0104民初5678号", 102, Kind::deadline},
      {-1, "", "整理并寄送原件证据", "李四", nullptr, std::nullopt, Kind::deadline},
      {0, "", "缴纳诉讼费", "李四", "（2026）京0105民初2871号", 91, Kind::deadline},
      {0, "", "整理庭审提纲并发送委托人确认", "张三", "（2026）京0105民初1234号", 88, Kind::deadline},
      {1, "", "提交财产线索", "张三", "（2026）京0105执517号", 113, Kind::deadline},
      {2, "", "证据交换", "周九", "（2026）京0108民初3145号", 118, Kind::deadline},
      {3, "", "答辩期届满", "青禾数码科技有限公司", "（2026）京0108民初2210号", 95, Kind::deadline},
      {3, "", "与当事人确认和解条款", nullptr, nullptr, std::nullopt, Kind::deadline},
      {14, "", "核实开庭时间（法院短信通知）", "鹿鸣湾餐饮管理有限公司", "（2025）沪0104民初5678号", 102, Kind::verify},
      {2, "09:30", "开庭（第三法庭）", "张三", "（2026）京0105民初1234号", 88, Kind::hearing},
      {6, "14:00", "二审开庭（第十二法庭）", "云栖禾木文化传媒有限公司", "（2025）京03民终1876号", 107, Kind::hearing},
      // Beyond the seven days: in the calendar feed, not in the list.
      {9, "09:00", "庭前会议（线上）", "青禾数码科技有限公司", "（2026）京0108民初2210号", 95, Kind::hearing},
  };
  return list;
}

// The list a to-do `days` ahead is in, if any.
const char* listOf(Kind kind, int days) {
  // A verify item always lands in "verify", whatever its days. A hearing lands in "hearings" from
  // day 0 to day 7 inclusive. A deadline goes to "overdue" when negative, "today" at 0, "soon" for
  // 1–3, and nowhere beyond that.
  switch (kind) {
    case Kind::verify: return "verify";
    case Kind::hearing: return days >= 0 && days <= 7 ? "hearings" : nullptr;
    case Kind::deadline: break;
  }
  if (days < 0) return "overdue";
  if (days == 0) return "today";
  return days <= 3 ? "soon" : nullptr;
}

nlohmann::ordered_json lists(DemoTime today, const std::vector<FiledTodo>& filed) {
  nlohmann::ordered_json out;
  // All five keys are created first as empty arrays, so an empty list still appears, and
  // ordered_json keeps this key order in the dump and in the badge counts.
  for (const char* key : {"overdue", "today", "soon", "verify", "hearings"}) out[key] = nlohmann::ordered_json::array();
  auto add = [&](const char* list, const std::string& content, const std::string& date, int days,
                 const nlohmann::ordered_json& client, const nlohmann::ordered_json& proc,
                 const std::optional<long long>& procId) {
    if (!list) return;
    out[list].push_back({{"content", content},
                         {"date", date},
                         {"days", days},
                         {"client", client},
                         {"proc", proc},
                         {"proc_id", procId ? nlohmann::ordered_json(*procId) : nlohmann::ordered_json()}});
  };
  for (const auto& t : schedule()) {
    // On the fixed day, an offset of 2 with "09:30" gives "2026-03-04 09:30".
    std::string date = dayText(dayPlus(today, t.days));
    if (*t.time) date += std::string(" ") + t.time;
    add(listOf(t.kind, t.days), t.content, date, t.days, t.client ? nlohmann::ordered_json(t.client) : nullptr,
        t.proc ? nlohmann::ordered_json(t.proc) : nullptr, t.procId);
  }
  // Filed to-dos that are done, or whose date does not parse, are skipped. The date is kept as it
  // was filed. When proceedingNames knows no such proceeding, client, proc and proc_id all go out
  // as null even though procId was set.
  for (const auto& t : filed) {
    auto days = calendarDaysFrom(today, t.date);
    if (t.done || !days) continue;
    auto names = t.procId ? pages::proceedingNames(std::to_string(*t.procId)) : std::nullopt;
    add(listOf(t.type == "hearing" ? Kind::hearing : Kind::deadline, *days), t.content, t.date, *days,
        names ? nlohmann::ordered_json(names->client) : nullptr, names ? nlohmann::ordered_json(names->number) : nullptr,
        names ? t.procId : std::nullopt);
  }
  return out;
}

}  // namespace

DemoTime fixedDemoDay() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 2 is March; tm_year counts from 1900.
  tm.tm_mon = 2;
  tm.tm_mday = 2;
  tm.tm_hour = 9;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::optional<int> calendarDaysFrom(DemoTime today, const std::string& date) {
  int y = 0, m = 0, d = 0;
  // The field widths read only the first ten characters, so a time after the date is ignored.
  // Months outside 1–12 and days outside 1–31 give nullopt.
  if (date.size() < 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 ||
      d > 31)
    return std::nullopt;
  // Both days as day numbers of the proleptic calendar: no zone or clock change counts.
  auto number = [](int year, int month, int day) {
    // sys_days counts days since 1970-01-01, so the difference is in whole days: with today
    // 2026-03-02, "2026-02-27" gives -3.
    return std::chrono::sys_days(std::chrono::year(year) / month / day).time_since_epoch().count();
  };
  std::tm now = localDay(today);
  return static_cast<int>(number(y, m, d) - number(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday));
}

std::string todoDemoDeadlinesJson(DemoTime today, const std::vector<FiledTodo>& filed) {
  return lists(today, filed).dump();
}

std::string todoDemoBadgeJson(DemoTime today, const std::vector<FiledTodo>& filed) {
  auto all = lists(today, filed);
  std::tm tm = localDay(today);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &tm);
  nlohmann::ordered_json counts;
  // Each list's size goes under its own key; the user fields are fixed, and "ts" is today's local
  // minute, "2026-03-02 09:00" on the fixed day.
  for (const auto& [key, items] : all.items()) counts[key] = items.size();
  counts["user"] = "张律师";
  counts["role"] = "lawyer";
  counts["firm"] = "墨衡律师事务所";
  counts["ts"] = stamp;
  return counts.dump();
}

void useTodoDemoData(TestService& service, std::function<DemoTime()> clock) {
  // The lambdas hold service by reference and clock by copy; the service must outlive them.
  service.setDeadlinesSource([&service, clock] { return todoDemoDeadlinesJson(clock(), filedTodos(service)); });
  service.setBadgeSource([&service, clock] { return todoDemoBadgeJson(clock(), filedTodos(service)); });
  // The day shift is the number of days from the fixed day to the clock's day, for example 3 when
  // the clock says 2026-03-05.
  service.setPageDayShift([clock] { return calendarDaysFrom(fixedDemoDay(), dayText(clock())).value_or(0); });
}

}  // namespace quorvel::test
