/*
 * Reads a due date and a clock time out of one line of Chinese text, and turns the quick to-do
 * form's state into the values and texts it opens with, posts and shows. detectDate builds a fresh
 * lenient ICU Gregorian calendar in the given zone or the host's current one. detectDay then tries
 * relative words, full dates, month-days and next-week weekdays in that order, and any time found
 * by detectTime is set on the day it returns. detectTime tries a clock-word pattern before a colon
 * pattern, both through firstMatch and the shared number readers. civilDay, withDay, addingDays
 * and dayText each build their own calendar per call, so a zone change counts from the next call.
 */
#include "ui/model/QuickCapture.h"

#include <unicode/calendar.h>
#include <unicode/regex.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ui/model/UnicodeText.h"

namespace quorvel::QuickCapture {
namespace {

UDate toUDate(TimePoint t) {
  // UDate holds milliseconds since the epoch as a double, so anything finer than a millisecond is
  // dropped here.
  return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

TimePoint fromUDate(UDate d) {
  // The cast to long long truncates any fraction of a millisecond before the value is widened back
  // to the clock's duration.
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(static_cast<long long>(d))));
}

// The zone of an Olson name, or of a zone file path ("/usr/share/zoneinfo/Asia/Shanghai");
// null for anything else.
icu::TimeZone* namedZone(std::string name) {
  // A leading ':', as in TZ=":Asia/Shanghai", is dropped before the name is read.
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  // For "/usr/share/zoneinfo/Asia/Shanghai", rfind finds "zoneinfo/" at 11, and erasing through 11
  // + 9 = 20 leaves "Asia/Shanghai".
  if (auto at = name.rfind("zoneinfo/"); at != std::string::npos) name.erase(0, at + 9);
  // An absolute path that runs through no zoneinfo folder cannot be an Olson name.
  if (name.empty() || name[0] == '/') return nullptr;
  icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name));
  // createTimeZone answers an unrecognised ID with the unknown zone rather than null, so that zone
  // is refused here too; the caller owns a returned zone.
  if (zone && *zone != icu::TimeZone::getUnknown()) return zone;
  delete zone;
  return nullptr;
}

// The host's zone as it is at this moment. ICU's default zone is fixed at its first
// use, and its host detection keeps the first /etc/localtime it read, so TZ and the
// link are read here on every call.
icu::TimeZone* hostTimeZone() {
  const char* tz = std::getenv("TZ");
  // An empty TZ means UTC to the C library, so the host zone is taken as UTC here as well.
  if (tz && !*tz) return icu::TimeZone::createTimeZone("Etc/UTC");  // as the C library reads it
  if (tz) {
    // A TZ that names no zone falls through to ICU's detection below, and so does an unreadable
    // /etc/localtime link.
    if (auto* zone = namedZone(tz)) return zone;
  } else {
    std::error_code ec;
    // The error_code overload never throws; a regular file or a missing link only sets ec.
    auto link = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec)
      if (auto* zone = namedZone(link.string())) return zone;
  }
  // A POSIX rule in TZ, or a copied zone file: ICU's own detection.
  static std::mutex mutex;  // detectHostTimeZone() is not thread-safe
  std::lock_guard lock(mutex);
  // The lock is held only around detection; the caller owns the zone it returns.
  icu::TimeZone* zone = icu::TimeZone::detectHostTimeZone();
  if (zone && *zone != icu::TimeZone::getUnknown()) return zone;
  delete zone;
  // When detection finds nothing usable, ICU's default zone is the last resort.
  return icu::TimeZone::createDefault();
}

// A Gregorian calendar in the zone, taken afresh per call (the user may change zones).
std::unique_ptr<icu::Calendar> makeCalendar(const std::string& zoneID) {
  UErrorCode status = U_ZERO_ERROR;
  // The Calendar::createInstance overload that takes a TimeZone pointer adopts it, so this zone is
  // not deleted here.
  icu::TimeZone* zone =
      zoneID.empty() ? hostTimeZone() : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID));
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(zone, icu::Locale::getRoot(), status));
  // Callers treat a null calendar as failure: they give nothing, or they return the date they were
  // handed.
  if (U_FAILURE(status)) return nullptr;
  // Leniency lets month 13 or day 32 carry into the next year or month instead of failing;
  // startOfDay and withDay rely on it.
  cal->setLenient(true);
  return cal;
}

std::optional<TimePoint> plusDays(icu::Calendar& cal, TimePoint reference, int days) {
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(toUDate(reference), status);
  // Adding to UCAL_DATE moves by calendar days and keeps the wall-clock time, even across a
  // daylight-saving change.
  cal.add(UCAL_DATE, days, status);
  UDate d = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(d);
}

// Midnight at the start of year-month-day; an overflowing month or day carries over.
std::optional<TimePoint> startOfDay(icu::Calendar& cal, int year, int month, int day) {
  UErrorCode status = U_ZERO_ERROR;
  // clear() resets every field, so the hour, minute, second and millisecond all start from zero.
  cal.clear();
  // ICU months count from 0. With leniency, (2026, 13, 1) gives 2027-01-01 and (2026, 2, 30) gives
  // 2026-03-02.
  cal.set(year, month - 1, day, 0, 0, 0);
  UDate d = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(d);
}

// A group's value with every decimal digit read by its value, whatever its script
// ("１２" is 12); 0 when the group holds anything else.
int groupValue(const icu::RegexMatcher& m, int group) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString g = m.group(group, status);
  if (U_FAILURE(status) || g.isEmpty()) return 0;
  int value = 0;
  // moveIndex32 steps by code points, so a digit outside the BMP counts once rather than as two
  // halves.
  for (int32_t i = 0; i < g.length(); i = g.moveIndex32(i, 1)) {
    int digit = u_charDigitValue(g.char32At(i));
    // One non-digit turns the whole group to 0.
    if (digit < 0) return 0;
    // The patterns allow at most four digits, so the value stays small.
    value = value * 10 + digit;
  }
  return value;
}

// The first match of `pattern` in `text`; nothing when the pattern cannot be built.
std::unique_ptr<icu::RegexMatcher> firstMatch(const char* pattern, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  auto m = std::make_unique<icu::RegexMatcher>(icu::UnicodeString::fromUTF8(pattern), 0, status);
  if (U_FAILURE(status)) return nullptr;
  m->reset(text);
  // No match, or an error while searching, gives null, just as a pattern that cannot be built
  // does.
  if (!m->find(status) || U_FAILURE(status)) return nullptr;
  return m;
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

std::string groupText(const icu::RegexMatcher& m, int group) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString g = m.group(group, status);
  std::string out;
  // On failure the text stays empty, which callers read as no period or no minute part.
  if (U_SUCCESS(status)) g.toUTF8String(out);
  return out;
}

// A number of 0 to 99 in digits of any script or in Chinese numerals ("十", "二十三",
// "两", "零五"); -1 for anything else.
int numberValue(const icu::RegexMatcher& m, int group) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString g = m.group(group, status);
  if (U_FAILURE(status) || g.isEmpty()) return -1;
  // A group that starts with a digit of any script is read digit by digit by groupValue.
  if (u_charDigitValue(g.char32At(0)) >= 0) return groupValue(m, group);
  static const std::u16string kDigits = u"零一二三四五六七八九";
  int tens = 0, units = 0;
  bool sawTen = false;
  // Every numeral here is one UTF-16 unit, so the loop steps by units.
  for (int32_t i = 0; i < g.length(); ++i) {
    const char16_t c = g.charAt(i);
    if (c == u'十') {
      if (sawTen) return -1;
      sawTen = true;
      // For "二十三": 二 sets units to 2, 十 moves it to tens = 2 and resets units, and 三 gives units
      // 3, for 23. A bare "十" gives tens 1, that is 10.
      tens = units == 0 ? 1 : units;
      units = 0;
      continue;
    }
    // The index in kDigits is the digit's value, with 零 at 0, and 两 counts as 2.
    const auto at = c == u'两' ? 2 : kDigits.find(c);
    if (at == std::u16string::npos) return -1;
    // For "零五", units goes 0 then 5, giving 5.
    units = units * 10 + static_cast<int>(at);
  }
  const int value = tens * 10 + units;
  // Three numerals without 十, such as "九九九", give 999 and are refused.
  return value <= 99 ? value : -1;
}

// The hour on a 24-hour dial after a period word; -1 when it names no such hour.
int dialHour(const std::string& period, int hour) {
  // A numberValue failure of -1 is passed on as -1.
  if (hour < 0 || hour > 23) return -1;
  if (period == "下午" || period == "傍晚" || period == "晚上" || period == "今晚" || period == "夜里")
    return hour < 12 ? hour + 12 : hour;
  // "中午1点" gives 13, while "中午12点" stays 12.
  if (period == "中午") return hour <= 3 ? hour + 12 : hour;
  // "凌晨12点" is midnight, 0.
  if (period == "凌晨") return hour == 12 ? 0 : hour;
  // 上午, 早上, 早晨 and no period word all keep the hour as written.
  return hour;
}

// The day of `date` at `time`, in the zone.
std::optional<TimePoint> atTimeOfDay(icu::Calendar& cal, TimePoint date, TimeOfDay time) {
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(toUDate(date), status);
  // setTime fixes the day in the calendar's zone first; only the clock fields are replaced, and
  // the seconds are zeroed.
  cal.set(UCAL_HOUR_OF_DAY, time.hour);
  cal.set(UCAL_MINUTE, time.minute);
  cal.set(UCAL_SECOND, 0);
  cal.set(UCAL_MILLISECOND, 0);
  UDate d = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(d);
}

// detectDate calls this before its definition, which sits further down.
std::optional<TimePoint> detectDay(const std::string& text, TimePoint reference, icu::Calendar& calendar);

}  // namespace

std::optional<TimeOfDay> detectTime(const std::string& text) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  constexpr const char* kPeriod = "(上午|早上|早晨|中午|下午|傍晚|晚上|今晚|夜里|凌晨)?";
  constexpr const char* kNumeral = "[零一二两三四五六七八九十]{1,3}";
  // "下午3点半", "晚上八点一刻", "9点30分", "3點": not "第3点" (a point of a list).
  const std::string clock = std::string(kPeriod) + R"(\s*(?<!第)(\d{1,2}|)" + kNumeral +
                            R"()\s*[点點时時](?:钟|鐘)?(?:\s*(半|一刻|三刻|(\d{1,2}|)" + kNumeral + R"()\s*分?))?)";
  // Groups: 1 is the period word, 2 the hour, 3 the whole minute part (with any 分), 4 the numeric
  // minute inside it.
  if (auto m = firstMatch(clock.c_str(), u)) {
    const std::string period = groupText(*m, 1);
    const bool digits = u_charDigitValue(icu::UnicodeString::fromUTF8(groupText(*m, 2)).char32At(0)) >= 0;
    // An hour in Chinese numerals counts only after a period word. Without one the clock pattern
    // is dropped and the colon pattern is tried.
    if (digits || !period.empty()) {
      const int hour = dialHour(period, numberValue(*m, 2));
      const std::string part = groupText(*m, 3);
      // "下午3点半" gives hour 15 with part "半", so minute 30. "上午10点一刻" gives 10:15.
      int minute = part.empty() ? 0 : part == "半" ? 30 : part == "一刻" ? 15 : part == "三刻" ? 45 : numberValue(*m, 4);
      // Minutes in Chinese numerals count only with 分: "3点两个案子" is three o'clock.
      const bool digitMinutes = !part.empty() && u_charDigitValue(icu::UnicodeString::fromUTF8(part).char32At(0)) >= 0;
      UErrorCode status = U_ZERO_ERROR;
      // Group 4 starting at 0 or later means a numeric minute matched. If it is in Chinese
      // numerals with no 分, as in "3点两个", the minute falls back to 0.
      if (m->start(4, status) >= 0 && !digitMinutes && part.find("分") == std::string::npos) minute = 0;
      // An hour or minute out of range skips to the colon pattern rather than failing outright.
      if (hour >= 0 && minute >= 0 && minute <= 59) return TimeOfDay{hour, minute};
    }
  }
  // "15:30", "下午3：30".
  const std::string colon = std::string(kPeriod) + R"(\s*(?<!\d)(\d{1,2})[:：](\d{2})(?!\d))";
  if (auto m = firstMatch(colon.c_str(), u)) {
    const int hour = dialHour(groupText(*m, 1), groupValue(*m, 2));
    const int minute = groupValue(*m, 3);
    // Two digits can never be negative, so only the upper bound needs a check. An hour over 23, as
    // in "25:00", comes back from dialHour as -1.
    if (hour >= 0 && minute <= 59) return TimeOfDay{hour, minute};
  }
  return std::nullopt;
}

std::optional<TimePoint> detectDate(const std::string& text, TimePoint reference, const std::string& timeZoneID) {
  auto cal = makeCalendar(timeZoneID);
  if (!cal) return std::nullopt;
  // A time alone sets no date; the day has to be found first.
  auto day = detectDay(text, reference, *cal);
  if (!day) return std::nullopt;
  // The calendar from the day search is reused, so the time is set in the same zone.
  if (auto time = detectTime(text)) return atTimeOfDay(*cal, *day, *time);
  return day;
}

namespace {
std::optional<TimePoint> detectDay(const std::string& text, TimePoint reference, icu::Calendar& calendar) {
  icu::Calendar* cal = &calendar;

  // 1. Relative words; "大后天" before "后天", which it contains.
  if (contains(text, "大后天")) return plusDays(*cal, reference, 3);
  if (contains(text, "后天")) return plusDays(*cal, reference, 2);
  if (contains(text, "明天")) return plusDays(*cal, reference, 1);
  // Today keeps the reference's own time of day, as the other relative words do.
  if (contains(text, "今天") || contains(text, "今日")) return reference;

  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);

  // 2. A full date, taken as it stands: the conversion carries an overflow.
  if (auto m = firstMatch(R"((20\d{2})[年\-/.](\d{1,2})[月\-/.](\d{1,2}))", u))
    if (auto d = startOfDay(*cal, groupValue(*m, 1), groupValue(*m, 2), groupValue(*m, 3))) return d;

  // 3. Month and day in the reference's year, or next year once that day is past.
  if (auto m = firstMatch(R"((\d{1,2})月(\d{1,2})[日号]?)", u)) {
    // Any failure while reading the reference's fields skips this rule, and the weekday rule is
    // tried next.
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(reference), status);
    const int year = cal->get(UCAL_YEAR, status);
    const int refMonth = cal->get(UCAL_MONTH, status) + 1;
    const int refDay = cal->get(UCAL_DATE, status);
    if (U_SUCCESS(status)) {
      const int month = groupValue(*m, 1), day = groupValue(*m, 2);
      // Today is taken at midnight, so a month-day that equals today stays this year.
      auto today = startOfDay(*cal, year, refMonth, refDay);
      if (auto candidate = startOfDay(*cal, year, month, day); candidate && today) {
        // With a reference of 2026-12-20, "12月5日" gives 2026-12-05, which is already past, so
        // 2027-12-05 is used.
        if (*candidate < *today) return startOfDay(*cal, year + 1, month, day);
        return candidate;
      }
    }
  }

  // 4. A weekday of next week (Monday to Sunday, after the reference's day), or of the
  // week after it: "下下周一" holds "下周一", so it is looked for first.
  static const std::pair<const char*, int> kWeekdays[] = {{"下周一", 2}, {"下周二", 3}, {"下周三", 4}, {"下周四", 5},
                                                          {"下周五", 6}, {"下周六", 7}, {"下周日", 1}, {"下周天", 1}};
  // The week after next (weeksLater 1, key prefixed with 下) is tried first, so "下下周一" is not taken
  // as "下周一".
  for (int weeksLater : {1, 0}) {
    for (const auto& [key, target] : kWeekdays) {
      if (!contains(text, ((weeksLater ? std::string("下") : std::string()) + key).c_str())) continue;
      UErrorCode status = U_ZERO_ERROR;
      cal->setTime(toUDate(reference), status);
      // ICU numbers the weekdays from Sunday = 1 to Saturday = 7; the targets in kWeekdays use the
      // same numbering.
      const int w = cal->get(UCAL_DAY_OF_WEEK, status);
      if (U_FAILURE(status)) return std::nullopt;
      // Days to the next Monday: Wednesday (4) gives (8 - 4) % 7 + 1 = 5, Sunday (1) gives 1 and
      // Monday (2) gives 7.
      const int daysToNextMonday = ((8 - w) % 7) + 1;
      // Offset from that Monday: Sunday (1) is 6 days on, and Tuesday (3) is 1.
      const int offset = target == 1 ? 6 : target - 2;
      // From a Wednesday, "下周五" adds 5 + 4 = 9 days and "下下周五" adds 16, both keeping the
      // reference's time of day.
      return plusDays(*cal, reference, daysToNextMonday + offset + 7 * weeksLater);
    }
  }
  return std::nullopt;
}
}  // namespace

std::string dayText(TimePoint date, const std::string& timeZoneID) {
  CivilDay c = civilDay(date, timeZoneID);
  // A year of 0 is civilDay's failure value, and it yields an empty text.
  if (c.year == 0) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

CivilDay civilDay(TimePoint date, const std::string& timeZoneID) {
  auto cal = makeCalendar(timeZoneID);
  if (!cal) return {};
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(toUDate(date), status);
  // ICU's 0-based month becomes 1-based for CivilDay.
  CivilDay out{cal->get(UCAL_YEAR, status), cal->get(UCAL_MONTH, status) + 1, cal->get(UCAL_DATE, status)};
  // On failure every field is 0; dayText checks this through the year.
  return U_SUCCESS(status) ? out : CivilDay{};
}

TimePoint withDay(TimePoint date, CivilDay day, const std::string& timeZoneID) {
  auto cal = makeCalendar(timeZoneID);
  if (!cal) return date;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(toUDate(date), status);
  // set(year, month, day) leaves the clock fields from setTime, so the time of day stays. Leniency
  // carries over a day that overflows.
  cal->set(day.year, day.month - 1, day.day);
  UDate d = cal->getTime(status);
  // If the calendar fails, the date handed in comes back unchanged.
  return U_SUCCESS(status) ? fromUDate(d) : date;
}

TimePoint addingDays(TimePoint date, int days, const std::string& timeZoneID) {
  auto cal = makeCalendar(timeZoneID);
  if (!cal) return date;
  // If the calendar cannot be built or the addition fails, the date handed in comes back.
  return plusDays(*cal, date, days).value_or(date);
}

std::string rawValue(TodoTypeOption option) {
  switch (option) {
    case TodoTypeOption::routine: return "routine_deadline";
    case TodoTypeOption::fatal: return "fatal_deadline";
    case TodoTypeOption::hearing: return "hearing";
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

std::optional<TodoTypeOption> todoTypeFromRawValue(const std::string& raw) {
  // Each option's raw value is compared in turn, so only the exact strings that rawValue produces
  // match.
  for (auto option : kAllTodoTypeOptions)
    if (rawValue(option) == raw) return option;
  return std::nullopt;
}

std::string chipTitle(TodoTypeOption option) {
  switch (option) {
    case TodoTypeOption::routine: return "日常跟进";
    case TodoTypeOption::fatal: return "法定期限";
    case TodoTypeOption::hearing: return "开庭提醒";
  }
  return {};
}

LawColor chipColor(TodoTypeOption option) {
  switch (option) {
    case TodoTypeOption::routine: return LawTheme::primary;
    case TodoTypeOption::fatal: return LawTheme::warning;
    case TodoTypeOption::hearing: return LawTheme::danger;
  }
  return LawTheme::primary;
}

std::string trimmedText(const std::string& text) { return trimmedWhitespace(text); }

bool canSubmit(const std::string& content, bool submitting) { return !submitting && !trimmedText(content).empty(); }

TimePoint initialDueDate(const std::optional<TimePoint>& initialDate, const std::string& prefill, TimePoint now,
                         const std::string& timeZoneID) {
  // Order: an explicit date wins, then a date found in the prefill, then tomorrow at now's time of
  // day.
  if (initialDate) return *initialDate;
  if (auto found = detectDate(prefill, now, timeZoneID)) return *found;
  return addingDays(now, 1, timeZoneID);
}

// The first recent is preselected; with no recents, 0 selects the default entry.
long long initialProcID(const std::vector<RecentItem>& recents) { return recents.empty() ? 0 : recents.front().procID; }

std::vector<ProceedingChoice> proceedingChoices(const std::vector<RecentItem>& recents) {
  // The default entry is always first, at id 0, so the picker is never empty.
  std::vector<ProceedingChoice> out{{0, "默认（名下常用程序）"}};
  for (const auto& r : recents) out.push_back({r.procID, r.title});
  return out;
}

std::map<std::string, std::string> formFields(const std::string& content, TimePoint dueDate, TodoTypeOption type,
                                              long long procID, const std::string& timeZoneID) {
  std::map<std::string, std::string> fields{
      {"content", trimmedText(content)}, {"date", dayText(dueDate, timeZoneID)}, {"todo_type", rawValue(type)}};
  // proc_id is left out for 0 (the default entry) or a negative id, so the service chooses the
  // proceeding.
  if (procID > 0) fields["proc_id"] = std::to_string(procID);
  return fields;
}

std::string dateHint(TimePoint date, const std::string& timeZoneID) { return "已识别日期：" + dayText(date, timeZoneID); }

namespace {
std::string clockText(TimeOfDay time) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", time.hour, time.minute);
  return buf;
}
}  // namespace

std::string dateHint(TimePoint date, const std::optional<TimeOfDay>& time, const std::string& timeZoneID) {
  std::string hint = dateHint(date, timeZoneID);
  // The time is shown only in the hint; the date stays day-only, as formFields posts it.
  if (time) hint += " · " + clockText(*time) + " 记在内容里";
  return hint;
}

std::string timeHelp(const std::optional<TimeOfDay>& time) {
  if (!time) return {};
  return "待办按日期保存；识别到的时间 " + clockText(*time) + " 不单独保存，留在待办内容的文字里";
}

Feedback savedFeedback() { return {"已保存到墨衡台", true}; }

Feedback failureFeedback(const std::string& reason) { return {"保存失败：" + reason, false}; }

bool isFailureFeedback(const Feedback& feedback) {
  // rfind from position 0 checks only the prefix, and both the flag and the prefix must agree.
  return !feedback.success && feedback.text.rfind("保存失败：", 0) == 0;
}

}  // namespace quorvel::QuickCapture
