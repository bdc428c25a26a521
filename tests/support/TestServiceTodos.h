#pragma once
// A fuller to-do picture than the service's default: the deadline lists of a busy
// week and the badge counters that go with them, for the to-do sheet, the menu-bar
// panel and their renders. The lists are written for a day: the demo's is today,
// the tests' a fixed one, so that what they check does not move with the calendar.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

class TestService;

using DemoTime = std::chrono::system_clock::time_point;

// 2026-03-02 09:00 in the local zone: the day the tests' lists are written for.
DemoTime fixedDemoDay();
// Whole calendar days from the day of `today` to the day `date` names ("yyyy-MM-dd",
// a time may follow), both in the local zone; nothing for a date that is none.
std::optional<int> calendarDaysFrom(DemoTime today, const std::string& date);

// A to-do filed through "/api/quick_add_todo", as the service keeps it.
struct FiledTodo {
  long long id = 0;
  std::string content, date, type;  // type: the client's "todo_type"
  std::optional<long long> procId;
  bool done = false;
};

// The lists on `today`, with the to-dos filed meanwhile: a hearing ("todo_type"
// "hearing") is listed under "hearings" from its day to seven calendar days ahead;
// any other to-do under "overdue", "today" or "soon" (up to three days ahead).
std::string todoDemoDeadlinesJson(DemoTime today = fixedDemoDay(), const std::vector<FiledTodo>& filed = {});
// The counters of those lists, stamped with `today`'s time.
std::string todoDemoBadgeJson(DemoTime today = fixedDemoDay(), const std::vector<FiledTodo>& filed = {});
// The service answers "/api/my_deadlines", "/api/desktop/badges" and its dashboard
// with them, and dates its case pages and month page, for the day `clock` says at
// each request and with the to-dos filed on it
// (the defaults stay as they are: other tests count on them).
void useTodoDemoData(TestService& service, std::function<DemoTime()> clock = fixedDemoDay);

}  // namespace quorvel::test
