#pragma once
// HTML of the test service's pages. Element ids are fixed so tests can find and click
// them from page scripts.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test::pages {

// The sidebar shared by the signed-in pages: six visible entries with paths, one
// hidden ("d-none"), one whose href is not a path.
std::string sidebar(const std::string& activePath);

std::string login(const std::string& error = "");
// The counters are "{{overdue}}", "{{today}}", "{{soon}}", "{{verify}}" and
// "{{hearings}}": the service fills them from its badge counts.
std::string dashboard();
// The dashboard of the day the badge reply's "ts" names (its case table's next steps
// moved to that day), its lists those of `listsJson` (an "/api/my_deadlines" reply).
std::string dashboard(const std::string& badgeJson, const std::string& listsJson);
// The firm's cases; `query` (the "q" query) narrows them to those whose number, name or
// parties hold it, round brackets of either width alike, and stands in the search box.
// The pages are written for 2026-03-02: `shiftDays` moves the dates ahead of that day
// on them (next steps, hearings, the month shown) by that many days.
std::string cases(const std::string& query = "", int shiftDays = 0);
// The firm's shipments; `number` (the "no" query) narrows them to one.
std::string logistics(const std::string& number = "", int shiftDays = 0);
std::string calendar(int shiftDays = 0);
std::string proceeding(const std::string& id, const std::string& rest, int shiftDays = 0);
std::string forbidden();
std::string navGarbage();
std::string newWindow();
std::string serverError();
std::string notFound(const std::string& path);
// Any page of the signed-in service: its sidebar, top bar and style around `main`.
std::string servicePage(const std::string& title, const std::string& activePath, const std::string& main);

// The server paths of the case files the proceeding pages list, on the pages' day
// moved by `shiftDays` (a file may name a day).
std::vector<std::string> proceedingFilePaths(int shiftDays = 0);
// Days from the pages' own day (2026-03-02) to the local day of `now`: the demo's shift.
int pageDayShiftOn(std::chrono::system_clock::time_point now);
// The folder of a proceeding of the demo firm on the case share ("案件/2026/<案号>");
// nothing for an id the firm has no proceeding of.
std::optional<std::string> proceedingFolder(const std::string& id);
// A proceeding of the demo firm as the service names it: its case number and client.
struct ProceedingNames {
  std::string number, client;
};
std::optional<ProceedingNames> proceedingNames(const std::string& id);

// Text the forbidden page's body starts with.
inline constexpr const char* kForbiddenText = "⛔ 无权访问该页面";

}  // namespace quorvel::test::pages
