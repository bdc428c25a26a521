/*
 * Rules of the desktop calendar that need no toolkit: display order, fallback events built from
 * the deadline lists, the three window placements and their traits, where the panel opens, and the
 * view model behind the month grid, the filters and the event cards. Two clocks meet here. All-day
 * events are read on the machine's zone, through localDay and localMidnight. Timed events are read
 * on the service's clock, through ServiceClock. DayBounds sorts events into days by comparing
 * their start instants with each day's midnight on the matching clock, so no event's start is
 * turned into a date.
 */
#include "features/calendar/DesktopCalendarRules.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "features/calendar/ServiceClock.h"
#include "platform/WindowFrameRules.h"

namespace quorvel {

using namespace std::chrono;

// The last return only serves values outside the enumeration.
int desktopKindPriority(ICSEvent::Kind kind) {
  switch (kind) {
    case ICSEvent::Kind::hearing: return 0;
    case ICSEvent::Kind::overdue: return 1;
    case ICSEvent::Kind::deadline: return 2;
    case ICSEvent::Kind::routine: return 3;
    case ICSEvent::Kind::other: return 4;
  }
  return 4;
}

namespace {
// The instant the calendar's clock reads what the machine's reads at `local`.
ICSEvent::Date onTheCalendarsClock(ICSEvent::Date local) {
  // The shift is the machine's offset minus the service's at that instant. Example: machine +3600,
  // service +28800, so the shift is −7 h. Local midnight, 23:00 UTC the day before, becomes 16:00
  // UTC, which reads 00:00 on the service's clock. If localtime_r fails, the instant stays
  // unchanged.
  std::time_t t = system_clock::to_time_t(local);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return local;
  const auto shift = duration_cast<ICSEvent::Date::duration>(seconds{tm.tm_gmtoff - ServiceClock::offsetSeconds(local)});
  // At the clock's ends the reading stays as it is rather than overflow.
  if ((shift.count() > 0 && local > ICSEvent::Date::max() - shift) ||
      (shift.count() < 0 && local < ICSEvent::Date::min() - shift))
    return local;
  return local + shift;
}
}  // namespace

// Each event's key is worked out once, the events are moved into the keyed list, and after sorting
// they are moved back by index. Example: a hearing and a deadline both at 09:00 come out hearing
// first (priority 0 before 2); equal keys keep the feed's order.
void sortForDesktopDisplay(std::vector<ICSEvent>& events) {
  // An all-day event is placed by its local reading taken on the calendar's clock
  // (local midnight: the start of its date there); on a machine of another zone its
  // instant would fall among another day's times.
  struct Keyed {
    ICSEvent::Date start;
    int priority;
    ICSEvent event;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(events.size());
  for (auto& e : events) {
    const auto start = e.isAllDay ? onTheCalendarsClock(e.startDate) : e.startDate;
    const int priority = desktopKindPriority(e.kind());
    keyed.push_back({start, priority, std::move(e)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.priority < b.priority;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) events[i] = std::move(keyed[i].event);
}

namespace {

// Reads the first ten characters as yyyy-mm-dd. "2024-03-05T09:00" gives 5 March 2024. A one-digit
// field such as "2024-3-05x" leaves a character for %c, so sscanf returns 4 and the text is
// rejected. The separator check rejects other characters at positions 4 and 7, and day.ok()
// rejects "2024-02-30". Text shorter than ten characters gives none.
std::optional<CivilDay> parseDayPrefix(const std::string& text) {
  if (text.size() < 10) return std::nullopt;
  int y = 0, m = 0, d = 0;
  char tail = 0;
  std::string head = text.substr(0, 10);
  if (std::sscanf(head.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  if (head[4] != '-' || head[7] != '-') return std::nullopt;
  CivilDay day{year{y}, month{static_cast<unsigned>(m)}, std::chrono::day{static_cast<unsigned>(d)}};
  if (!day.ok()) return std::nullopt;
  return day;
}

}  // namespace

// The lists are taken in order: hearings, overdue, today, soon, with today and soon both as
// deadline. n runs across all of them, so each uid is unique within one call but depends on the
// item's position. Each event is all-day with end equal to start. A date that does not parse dates
// the event at `now` itself, not at midnight.
std::vector<ICSEvent> desktopFallbackEvents(const Deadlines& deadlines, const std::string& serverURL,
                                            ICSEvent::Date now) {
  std::vector<std::pair<const TodoItem*, ICSEvent::Kind>> pairs;
  for (auto& i : deadlines.hearings) pairs.emplace_back(&i, ICSEvent::Kind::hearing);
  for (auto& i : deadlines.overdue) pairs.emplace_back(&i, ICSEvent::Kind::overdue);
  for (auto& i : deadlines.today) pairs.emplace_back(&i, ICSEvent::Kind::deadline);
  for (auto& i : deadlines.soon) pairs.emplace_back(&i, ICSEvent::Kind::deadline);
  std::vector<ICSEvent> out;
  out.reserve(pairs.size());
  for (size_t n = 0; n < pairs.size(); ++n) {
    const TodoItem& item = *pairs[n].first;
    ICSEvent e;
    e.uid = std::string(kindRawValue(pairs[n].second)) + "-fallback-" + std::to_string(n);
    // A missing content becomes "待办事项"; client and proc are joined with " · ", and either may be
    // absent.
    e.summary = item.content.value_or("待办事项");
    std::vector<std::string> parts;
    if (item.client) parts.push_back(*item.client);
    if (item.proc) parts.push_back(*item.proc);
    for (size_t k = 0; k < parts.size(); ++k) e.description += (k ? " · " : "") + parts[k];
    // A link is set only when the item has a proceeding id.
    if (item.procId) e.urlString = serverURL + "/proceeding/" + std::to_string(*item.procId);
    auto day = item.date ? parseDayPrefix(*item.date) : std::nullopt;
    e.startDate = day ? localMidnight(*day) : now;
    e.endDate = e.startDate;
    e.isAllDay = true;
    out.push_back(std::move(e));
  }
  return out;
}

const char* placementRawValue(DesktopCalendarPlacement p) {
  switch (p) {
    case DesktopCalendarPlacement::desktop: return "desktop";
    case DesktopCalendarPlacement::normal: return "normal";
    case DesktopCalendarPlacement::floating: return "floating";
  }
  return "desktop";
}

// Comparing an optional with a literal is false when it is empty, so a missing value also gives
// desktop.
DesktopCalendarPlacement placementFromRaw(const std::optional<std::string>& raw) {
  if (raw == "normal") return DesktopCalendarPlacement::normal;
  if (raw == "floating") return DesktopCalendarPlacement::floating;
  return DesktopCalendarPlacement::desktop;
}

const char* placementLabel(DesktopCalendarPlacement p) {
  switch (p) {
    case DesktopCalendarPlacement::desktop: return "贴桌面";
    case DesktopCalendarPlacement::normal: return "普通";
    case DesktopCalendarPlacement::floating: return "置顶";
  }
  return "";
}

const char* placementTooltip(DesktopCalendarPlacement p) {
  switch (p) {
    case DesktopCalendarPlacement::desktop: return "安静贴在桌面壁纸上，不遮挡工作窗口";
    case DesktopCalendarPlacement::normal: return "普通可拖动窗口，适合放副屏或侧边对照";
    case DesktopCalendarPlacement::floating: return "始终浮在最前面，方便电话或开会核对排期";
  }
  return "";
}

// normal keeps every default: no layering, its own workspace, listed in the taskbar, and it takes
// focus. desktop sits below other windows on all workspaces without taking focus; floating stays
// above on all workspaces.
DesktopPlacementTraits placementTraits(DesktopCalendarPlacement p) {
  DesktopPlacementTraits t;
  switch (p) {
    case DesktopCalendarPlacement::desktop:
      t.keepBelow = true;
      t.allWorkspaces = true;
      t.skipTaskbarAndSwitcher = true;
      t.takesFocusWhenShown = false;
      break;
    case DesktopCalendarPlacement::normal: break;
    case DesktopCalendarPlacement::floating:
      t.keepAbove = true;
      t.allWorkspaces = true;
      break;
  }
  return t;
}

std::optional<Rect> restorableDesktopCalendarFrame(const std::optional<std::string>& stored,
                                                   const std::vector<Rect>& screens) {
  // Nothing stored, text that rectFromText cannot read, or a frame under 340 × 480 means no saved
  // frame.
  if (!stored) return std::nullopt;
  auto r = rectFromText(*stored);
  if (!r || r->width < 340 || r->height < 480) return std::nullopt;
  if (!isFrameVisibleOnAnyScreen(*r, screens)) return std::nullopt;
  return fitOnScreens(*r, screens);
}

// Example: V = {0, 0, 1440, 900}, w 392, h 650, minimum 500. x = 1440 − 392 − 20 = 1028, bottomY =
// 230, height 650, top = 900 − 230 − 650 = 20. With V's height 450, height becomes 500 and top
// −66; the first branch sets top to 0, and the second shrinks height to 450. The width is never
// changed, so on a narrow V only x is clamped, to 16 from the left.
std::optional<Rect> desktopCalendarRightEdgeFrame(const std::optional<Rect>& visible, double w, double h,
                                                  double minHeight) {
  if (!visible) return std::nullopt;
  const Rect& v = *visible;
  // The rule reads bottom-up (origin at the bottom left); these are top-left coordinates.
  double x = std::max(v.x + v.width - w - 20, v.x + 16);
  double bottomY = std::max(v.height - h - 20, 16.0);  // distance of the panel's bottom from V's bottom
  double height = std::max(std::min(h, v.height - 40), minHeight);
  double top = v.y + v.height - bottomY - height;
  if (height > v.height - 40 || top < v.y) {
    // Too short for the specified rule: keep the whole panel inside V.
    top = std::max(v.y, v.y + v.height - height - 16);
  }
  if (height > v.height) {
    // Shorter than the panel's minimum: the visible area wins.
    height = v.height;
    top = v.y;
  }
  return Rect{x, top, w, height};
}

// These raw values are the Chinese labels themselves.
const char* filterRawValue(DesktopFilterKind f) {
  switch (f) {
    case DesktopFilterKind::all: return "全部";
    case DesktopFilterKind::hearing: return "开庭";
    case DesktopFilterKind::deadline: return "法定期限";
    case DesktopFilterKind::overdue: return "超期";
  }
  return "";
}

const char* scopeRawValue(DesktopListScope s) {
  return s == DesktopListScope::selectedDay ? "当日" : "近期全部";
}

// all keeps every kind, routine and other included; each other filter keeps exactly one kind.
bool filterKeeps(DesktopFilterKind f, ICSEvent::Kind kind) {
  switch (f) {
    case DesktopFilterKind::all: return true;
    case DesktopFilterKind::hearing: return kind == ICSEvent::Kind::hearing;
    case DesktopFilterKind::deadline: return kind == ICSEvent::Kind::deadline;
    case DesktopFilterKind::overdue: return kind == ICSEvent::Kind::overdue;
  }
  return false;
}

CivilDay localDay(ICSEvent::Date date) {
  std::time_t t = system_clock::to_time_t(date);
  std::tm tm{};
  localtime_r(&t, &tm);
  return CivilDay{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                  day{static_cast<unsigned>(tm.tm_mday)}};
}

// tm_isdst −1 lets mktime work out daylight saving for that date; the fields are read in the
// machine's zone.
ICSEvent::Date localMidnight(CivilDay d) {
  std::tm tm{};
  tm.tm_year = int(d.year()) - 1900;
  tm.tm_mon = int(unsigned(d.month())) - 1;
  tm.tm_mday = int(unsigned(d.day()));
  tm.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&tm));
}

CivilDay calendarDay(ICSEvent::Date date) { return ServiceClock::day(date); }

// An all-day event is its local day; a timed one is its day on the service's clock.
CivilDay calendarDay(const ICSEvent& event) {
  return event.isAllDay ? localDay(event.startDate) : calendarDay(event.startDate);
}

// E.g. 5 March 2024 gives "2024-03-05".
std::string dayKey(CivilDay d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
  return buf;
}

// The instant's day on the machine's clock, not the service's.
std::string dayKey(ICSEvent::Date date) { return dayKey(localDay(date)); }

// c_encoding counts from Sunday = 0, matching names; 2024-03-05 gives "3月5日 星期二".
std::string selectedDateTitle(CivilDay d) {
  static const char* names[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  weekday wd{sys_days{d}};
  return std::to_string(unsigned(d.month())) + "月" + std::to_string(unsigned(d.day())) + "日 " +
         names[wd.c_encoding()];
}

// E.g. "2024年 3月".
std::string monthTitle(year_month m) {
  return std::to_string(int(m.year())) + "年 " + std::to_string(unsigned(m.month())) + "月";
}

DesktopCalendarViewModel DesktopCalendarViewModel::startingOn(CivilDay today) {
  DesktopCalendarViewModel m;
  m.displayedMonth = today.year() / today.month();
  m.selectedDate = today;
  return m;
}

namespace {
// The midnights that bound consecutive days, on the machine's clock for all-day events
// and on the service's for timed ones: an event belongs to day i when its start lies in
// [bounds[i], bounds[i + 1]). Bounding by instants spares converting every event's
// start to a date.
struct DayBounds {
  std::vector<ICSEvent::Date> local, service;

  // n consecutive ascending days give n + 1 bounds; the last is the midnight after the final day.
  // Given no days, both lists stay empty and slot finds nothing.
  explicit DayBounds(const std::vector<CivilDay>& days) {
    if (days.empty()) return;
    local.reserve(days.size() + 1);
    service.reserve(days.size() + 1);
    auto add = [this](CivilDay d) {
      local.push_back(localMidnight(d));
      service.push_back(ServiceClock::midnight(d));
    };
    for (const auto& d : days) add(d);
    add(CivilDay{sys_days{days.back()} + std::chrono::days{1}});
  }
  // The event's day, or none outside the days.
  std::optional<std::size_t> slot(const ICSEvent& e) const {
    // upper_bound finds the first bound after the start, and one less is the day. Example: bounds
    // [m0, m1, m2], start equal to m1 or between m1 and m2, gives index 2 and then slot 1.
    const auto& b = e.isAllDay ? local : service;
    if (b.empty() || e.startDate < b.front() || e.startDate >= b.back()) return std::nullopt;
    return static_cast<std::size_t>(std::upper_bound(b.begin(), b.end(), e.startDate) - b.begin() - 1);
  }
};
}  // namespace

std::vector<ICSEvent> DesktopCalendarViewModel::displayedListEvents(const std::vector<ICSEvent>& events,
                                                                    CivilDay today) const {
  std::vector<ICSEvent> out;
  // Upcoming has no upper limit: overdue events are kept whatever their date, and the rest from
  // today's midnight on their own clock.
  if (scope == DesktopListScope::upcoming) {
    const auto localStart = localMidnight(today), serviceStart = ServiceClock::midnight(today);
    for (const auto& e : events) {
      const auto k = e.kind();
      if (filterKeeps(filter, k) &&
          (k == ICSEvent::Kind::overdue || e.startDate >= (e.isAllDay ? localStart : serviceStart)))
        out.push_back(e);
    }
    return out;
  }
  // The selected day alone, with its own two bounds.
  const DayBounds bounds({selectedDate});
  for (const auto& e : events)
    if (bounds.slot(e) && filterKeeps(filter, e.kind())) out.push_back(e);
  return out;
}

std::vector<CivilDay> DesktopCalendarViewModel::monthGridDates() const {
  // An invalid month gives an empty grid, and cells then returns no cells.
  if (!displayedMonth.ok()) return {};
  sys_days first{displayedMonth / 1};
  unsigned count = unsigned((displayedMonth / last).day());
  // Example: March 2024 starts on a Friday (c_encoding 5), so leading = 4 and the grid starts
  // Monday 26 February; 4 + 31 = 35 cells. A month with leading + count above 35 takes six rows,
  // 42 cells.
  unsigned leading = (weekday{first}.c_encoding() + 6) % 7;  // Monday 0 … Sunday 6
  sys_days start = first - days{leading};
  unsigned cellsCount = leading + count <= 35 ? 35 : 42;
  std::vector<CivilDay> out;
  out.reserve(cellsCount);
  for (unsigned i = 0; i < cellsCount; ++i) out.emplace_back(start + days{i});
  return out;
}

std::vector<DesktopDayCellModel> DesktopCalendarViewModel::cells(const std::vector<ICSEvent>& events,
                                                                 CivilDay today) const {
  const auto dates = monthGridDates();
  std::vector<DesktopDayCellModel> out;
  out.reserve(dates.size());
  for (const auto& d : dates) {
    DesktopDayCellModel c;
    c.date = d;
    c.dayNumber = int(unsigned(d.day()));
    c.inMonth = d.year() / d.month() == displayedMonth;
    c.isToday = d == today;
    // A day shows as selected only while the list shows the selected day.
    c.isSelected = d == selectedDate && scope == DesktopListScope::selectedDay;
    out.push_back(c);
  }
  const DayBounds bounds(dates);
  for (const auto& e : events) {
    const auto at = bounds.slot(e);
    if (!at) continue;
    const auto k = e.kind();
    if (!filterKeeps(filter, k)) continue;
    auto& c = out[*at];
    c.hearingCount += k == ICSEvent::Kind::hearing;
    c.deadlineCount += k == ICSEvent::Kind::deadline;
    c.overdueCount += k == ICSEvent::Kind::overdue;
    // totalCount counts every event the filter keeps; under all that includes routine and other
    // events, which have no count of their own.
    ++c.totalCount;
  }
  return out;
}

void DesktopCalendarViewModel::shiftMonth(int months) {
  // Adding months carries the year, e.g. 2024/12 + 1 gives 2025/1; ok() fails only for a year out
  // of range, and the month then stays.
  auto next = displayedMonth + std::chrono::months{months};
  if (next.ok()) displayedMonth = next;
}

void DesktopCalendarViewModel::jumpToToday(CivilDay today) {
  selectedDate = today;
  displayedMonth = today.year() / today.month();
  scope = DesktopListScope::selectedDay;
}

// Choosing a day always switches the list to that day, and the grid follows to its month.
void DesktopCalendarViewModel::selectDay(CivilDay d) {
  selectedDate = d;
  scope = DesktopListScope::selectedDay;
  if (d.year() / d.month() != displayedMonth) displayedMonth = d.year() / d.month();
}

const char* desktopKindLabel(ICSEvent::Kind kind) {
  switch (kind) {
    case ICSEvent::Kind::hearing: return "开庭";
    case ICSEvent::Kind::deadline: return "期限";
    case ICSEvent::Kind::routine: return "日常";
    case ICSEvent::Kind::overdue: return "超期";
    case ICSEvent::Kind::other: return "日程";
  }
  return "日程";
}

// Example: a timed event on 5 March gives "3/5 " and the service's HH:mm with showDate, or just
// the time without; an all-day event gives "3/5 全天" or "全天".
std::string desktopTimeText(const ICSEvent& event, bool showDate) {
  if (event.isAllDay && !showDate) return "全天";
  const CivilDay day = calendarDay(event);
  const std::string date = std::to_string(unsigned(day.month())) + "/" + std::to_string(unsigned(day.day()));
  if (event.isAllDay) return date + " 全天";
  const std::string time = ServiceClock::hourMinute(event.startDate);
  return showDate ? date + " " + time : time;
}

std::string strippedSummary(const std::string& summary) {
  std::string s = summary;
  for (const char* tag : {"【开庭】", "【法定期限】", "【日常】"}) {
    std::string t = tag;
    // Every occurrence is removed, not only a leading one; afterwards only spaces and tabs at both
    // ends are trimmed, other whitespace stays.
    for (auto pos = s.find(t); pos != std::string::npos; pos = s.find(t)) s.erase(pos, t.size());
  }
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string desktopDisplayTitle(const std::string& summary) {
  auto s = strippedSummary(summary);
  // A summary made only of tags, such as "【日常】", keeps its full text.
  return s.empty() ? summary : s;
}

// Always three lines, even when location or description is empty.
std::string desktopCopyText(const ICSEvent& e) { return e.summary + "\n" + e.location + "\n" + e.description; }

DesktopEventTarget desktopEventTarget(const ICSEvent& event) {
  auto id = event.proceedingID();
  // Without a proceeding id the event opens the calendar page.
  if (!id) return {"/calendar", "日历与待办"};
  return {"/proceeding/" + std::to_string(*id), strippedSummary(event.summary)};
}

}  // namespace quorvel
