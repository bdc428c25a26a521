/*
 * Turns iCalendar text into ICSEvent values. parse splits the text at CR, LF or CRLF, joins folded
 * lines, and hands each logical line to Reader. Reader gathers one VEVENT's properties in Pending
 * and, at END:VEVENT, builds the event through parseDate, parseDuration and decodeText, counting
 * each block it drops in Skipped by cause. The feedtext helpers do the UTF-8 work (code point
 * decoding, blank trimming, grapheme counting, case mapping), with ASCII fast paths and ICU for
 * the rest. All-day dates become local midnight under the process's TZ, Z times are UTC, and
 * floating times use ServiceClock's offset.
 */
#include "features/calendar/ICSParser.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <unordered_map>

#include "features/calendar/FeedText.h"
#include "features/calendar/ServiceClock.h"

namespace quorvel {

namespace feedtext {

namespace {
// True for space, tab and the Unicode space-separator code points; other ASCII controls such as CR
// or LF are not blanks.
bool isBlankCodePoint(char32_t cp) {
  if (cp == 0x20 || cp == 0x09) return true;
  if (cp < 0x80) return false;
  return cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}
}  // namespace

// Decodes one UTF-8 code point at s[i] and advances i past it. A stray continuation byte, a
// truncated sequence or a bad continuation byte yields U+FFFD and advances i by exactly one byte,
// so callers always make progress. The caller must ensure i < s.size().
char32_t decodeAt(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // The lead byte gives the sequence length; 0x80..0xBF cannot start a sequence and gets 0.
  int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte: for bytes C3 A9, len 2 masks C3 with 1F to 03, then
  // (03 << 6) | 29 gives U+00E9.
  char32_t cp = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Trims blanks from both ends of s as a view into s, so the result lives only as long as s's
// storage.
std::string_view trimBlanksView(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t next = b;
    if (!isBlankCodePoint(decodeAt(s, next))) break;
    b = next;
  }
  size_t e = s.size();
  while (e > b) {
    // Start of the last code point before e.
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
    size_t probe = start;
    char32_t cp = decodeAt(s, probe);
    // Trimming stops if the bytes before e do not decode as exactly one code point ending at e, so
    // a broken tail is kept rather than cut mid-sequence.
    if (probe != e || !isBlankCodePoint(cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

// Counts user-perceived characters. In ASCII this is the byte count minus one per CR LF pair, so
// "ab\r\n" counts 3.
size_t graphemeCount(std::string_view s) {
  if (isAscii(s)) {
    // CR LF is one user-perceived character.
    size_t n = s.size();
    for (size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i] == '\r' && s[i + 1] == '\n') --n;
    return n;
  }
  // One iterator per thread, created on first use and reused; setText below resets it to the new
  // text.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode st = U_ZERO_ERROR;
    return std::unique_ptr<icu::BreakIterator>(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), st));
  }();
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // Without an iterator the count falls back to code points.
  if (!it) return static_cast<size_t>(u.countChar32());
  it->setText(u);
  size_t n = 0;
  // Each boundary after the start ends one grapheme: "e" followed by a combining acute accent
  // gives one boundary and a count of 1.
  for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
  return n;
}

// Returns a byte prefix of s holding at most count graphemes; asking for more than s has returns
// all of s.
std::string_view prefixGraphemes(std::string_view s, size_t count) {
  if (isAscii(s)) return s.substr(0, std::min(count, s.size()));
  // Rare: walk graphemes in UTF-16, then map the offset back to UTF-8.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), st));
  if (!it) return s;
  it->setText(u);
  int32_t end = 0;
  for (size_t k = 0; k < count; ++k) {
    int32_t p = it->next();
    if (p == icu::BreakIterator::DONE) break;
    end = p;
  }
  std::string out;
  u.tempSubString(0, end).toUTF8String(out);
  // Valid UTF-8 input maps back to a byte prefix; otherwise use the converted text.
  if (s.substr(0, out.size()) == out) return s.substr(0, out.size());
  return s;
}

// Full Unicode uppercasing under the root locale for non-ASCII text, so the result may differ in
// length from s.
std::string upperCased(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // Root locale: no language-specific mappings apply.
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// ASCII digits, plus any code point ICU classes as a decimal digit, letter number or other number.
bool isNumericCodePoint(char32_t cp) {
  if (cp >= '0' && cp <= '9') return true;
  if (cp < 0x80) return false;
  int8_t t = u_charType(static_cast<UChar32>(cp));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Parses plain ASCII digits with no sign or blanks. Nineteen digits always fit in 64 unsigned
// bits, so the loop cannot overflow; the range check below then rejects values above INT64_MAX.
std::optional<std::int64_t> toInt64(std::string_view digits) {
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace feedtext

namespace ICSParser {

using namespace feedtext;

std::string trimBlanks(std::string_view text) { return std::string(trimBlanksView(text)); }

std::string decodeText(std::string_view s) {
  if (s.find('\\') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      if (n == 'n' || n == 'N') {
        out += '\n';
        ++i;
        continue;
      }
      if (n == ',' || n == ';' || n == '\\') {
        out += n;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

namespace {

// Days since 1970-01-01 in the proleptic Gregorian calendar, counting from March so the leap day
// falls at the end of each year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
// 135080; 4 * 146097 + 135080 - 719468 gives 0.
constexpr long long daysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Reads exactly n ASCII digits at s[at]; out is left untouched on failure.
bool readDigits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    char c = s[at + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Gregorian leap rule: 2024-02-29 passes, 2023-02-29 and 1900-02-29 fail, and year 0 or below
// fails.
bool validDay(int y, int m, int d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// "yyyyMMdd" at the start of s; the whole of s must be consumed by the caller's format.
bool readDay(std::string_view s, int& y, int& m, int& d) {
  return readDigits(s, 0, 4, y) && readDigits(s, 4, 2, m) && readDigits(s, 6, 2, d) && validDay(y, m, d);
}

// Expects "yyyyMMddTHHmmss", with 'T' at index 8; a leap second (ss 60) is rejected.
bool readTime(std::string_view s, int& hh, int& mm, int& ss) {
  return s.size() >= 15 && s[8] == 'T' && readDigits(s, 9, 2, hh) && readDigits(s, 11, 2, mm) &&
         readDigits(s, 13, 2, ss) && hh <= 23 && mm <= 59 && ss <= 59;
}

// The clock counts nanoseconds in 64 bits (about 1678 to 2262): a time outside that
// is no date rather than an overflow.
std::optional<ICSEvent::Date> fromSeconds(long long seconds) {
  using std::chrono::duration_cast;
  // Both bounds are whole seconds inside the tick range, so the conversion on the return line
  // cannot overflow.
  constexpr long long kMax = duration_cast<std::chrono::seconds>(ICSEvent::Date::duration::max()).count();
  constexpr long long kMin = duration_cast<std::chrono::seconds>(ICSEvent::Date::duration::min()).count();
  if (seconds > kMax || seconds < kMin) return std::nullopt;
  return ICSEvent::Date(std::chrono::seconds(seconds));
}

// `date` moved by `by`; nothing when the clock cannot hold the result.
std::optional<ICSEvent::Date> shifted(ICSEvent::Date date, std::chrono::seconds by) {
  using Ticks = ICSEvent::Date::duration;
  Ticks::rep moved = 0;
  // GCC/Clang builtin: true when the tick sum does not fit the clock's count type.
  if (__builtin_add_overflow(date.time_since_epoch().count(), std::chrono::duration_cast<Ticks>(by).count(), &moved))
    return std::nullopt;
  return ICSEvent::Date(Ticks(moved));
}

// Midnight of a day in the process's current zone (TZ), as the system sees it. mktime
// looks at the zone file on every call, so results are kept per day while TZ stays.
std::optional<ICSEvent::Date> localMidnight(int y, int m, int d) {
  // The map is keyed by date as y*10000+m*100+d, so 2024-03-15 is 20240315; it holds mktime
  // results for the TZ value in cachedTZ.
  thread_local std::unordered_map<int, std::time_t> cache;
  thread_local std::string cachedTZ = "\x01unset";
  const char* tzEnv = std::getenv("TZ");
  std::string_view tz = tzEnv ? std::string_view(tzEnv) : std::string_view("\x02none");
  // A change of TZ, or a cache grown past 100000 days, starts the cache over.
  if (tz != cachedTZ || cache.size() > 100000) {
    cache.clear();
    cachedTZ = tz;
  }
  int key = y * 10000 + m * 100 + d;
  if (auto it = cache.find(key); it != cache.end()) return fromSeconds(it->second);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  // -1 lets mktime decide whether daylight time applies at that midnight.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // -1 is both mktime's failure value and a real instant one second before the epoch; it counts as
  // a result only when the normalised tm reads 31 December 1969.
  if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) {
    return std::nullopt;
  }
  cache.emplace(key, t);
  return fromSeconds(t);
}

}  // namespace

// Returns nothing for empty, malformed or out-of-range text.
std::optional<ICSEvent::Date> parseDate(std::string_view text, bool allDay) {
  std::string_view s = trimBlanksView(text);
  if (s.empty()) return std::nullopt;
  int y, m, d, hh, mm, ss;
  // A VALUE=DATE flag or exactly eight graphemes selects a date-only value: "20240315" becomes
  // local midnight on 2024-03-15.
  if (allDay || graphemeCount(s) == 8) {
    std::string_view day = prefixGraphemes(s, 8);
    // Eight graphemes must also be eight bytes, so any non-ASCII character fails here.
    if (day.size() != 8 || !readDay(day, y, m, d)) return std::nullopt;
    return localMidnight(y, m, d);
  }
  // "20240315T093000Z" is UTC: 19797 days times 86400, plus 34200 seconds.
  if (s.back() == 'Z') {
    if (s.size() != 16 || !readDay(s, y, m, d) || !readTime(s, hh, mm, ss)) return std::nullopt;
    return fromSeconds(daysFromCivil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss);
  }
  // Floating time: the wall-clock seconds are read as if UTC, then the offset ServiceClock gives
  // for that wall time is subtracted. This differs from all-day dates, which use TZ through
  // mktime.
  if (s.size() != 15 || !readDay(s, y, m, d) || !readTime(s, hh, mm, ss)) return std::nullopt;
  const long long wall = daysFromCivil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
  return fromSeconds(wall - ServiceClock::offsetAtWallSeconds(wall));
}

// Seconds in an ISO 8601 style duration, signed. "-PT15M" gives -900 and "P1W" gives 604800. Text
// without a leading P, after an optional sign, gives nothing.
std::optional<double> parseDuration(std::string_view text) {
  std::string s = upperCased(trimBlanksView(text));
  std::string_view v = s;
  double sign = 1;
  if (!v.empty() && v.front() == '-') {
    sign = -1;
    v.remove_prefix(1);
  } else if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
  }
  if (v.empty() || v.front() != 'P') return std::nullopt;
  v.remove_prefix(1);
  double total = 0;
  std::string buffer;
  bool bufferAscii = true;
  bool timePart = false;
  for (size_t i = 0; i < v.size();) {
    size_t at = i;
    char32_t cp = decodeAt(v, i);
    // T switches M from months to minutes and drops any digits collected before it.
    if (cp == 'T') {
      timePart = true;
      buffer.clear();
      bufferAscii = true;
      continue;
    }
    // Digits accumulate until a non-digit code point closes the number.
    if (isNumericCodePoint(cp)) {
      buffer.append(v.substr(at, i - at));
      if (cp > 0x7F) bufferAscii = false;
      continue;
    }
    double n = 0;
    // A number holding any non-ASCII numeric code point counts as 0.
    if (!buffer.empty() && bufferAscii) n = std::strtod(buffer.c_str(), nullptr);
    buffer.clear();
    bufferAscii = true;
    switch (cp) {
      case 'W': total += n * 7 * 86400; break;
      case 'D': total += n * 86400; break;
      case 'H': total += n * 3600; break;
      // In the date part a month counts as 30 days: "P1M" gives 2592000 and "PT1M" gives 60.
      case 'M': total += timePart ? n * 60 : n * 30 * 86400; break;
      case 'S': total += n; break;
      default: break;
    }
  }
  return sign * total;
}

namespace {

// The first ':' outside double quotes; the first ':' at all when quotes never close.
size_t propertyColon(std::string_view line) {
  // In `DTSTART;TZID="A:B":20240315`, the colon inside the quotes is skipped and the one before
  // the value is found.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') quoted = !quoted;
    else if (c == ':' && !quoted) return i;
  }
  return quoted ? line.find(':') : std::string_view::npos;
}

// Splits the name part at ';' outside quotes, dropping empty pieces.
void splitNamePart(std::string_view namePart, std::vector<std::string_view>& pieces) {
  pieces.clear();
  bool quoted = false;
  size_t start = 0;
  // The loop runs to one past the end so the last piece is pushed too; ";;" yields no empty piece,
  // and quotes stay in the pieces.
  for (size_t i = 0; i <= namePart.size(); ++i) {
    if (i < namePart.size()) {
      char c = namePart[i];
      if (c == '"') quoted = !quoted;
      if (c != ';' || quoted) continue;
    }
    if (i > start) pieces.push_back(namePart.substr(start, i - start));
    start = i + 1;
  }
}

bool isValueDate(std::string_view param) {
  auto eq = param.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view name = param.substr(0, eq), value = param.substr(eq + 1);
  // Surrounding quotes are dropped, so VALUE="DATE" also matches.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return name == "VALUE" && value == "DATE";
}

// Raw property values of the event being read, kept until END:VEVENT; only UID, DTSTART and DTEND
// are trimmed on the way in.
struct Pending {
  std::string uid, summary, description, location, url, dtstart, dtend;
  bool allDay = false;
  std::vector<double> alarms;
  void reset() {
    uid.clear(), summary.clear(), description.clear(), location.clear(), url.clear();
    dtstart.clear(), dtend.clear();
    allDay = false;
    alarms.clear();
  }
};

// A line-by-line state machine over logical lines: inside VEVENT, optionally inside VALARM. It
// appends finished events to events and bumps the caller's Skipped counters.
class Reader {
 public:
  explicit Reader(Skipped& skipped) : skipped_(skipped) {}
  std::vector<ICSEvent> events;

  void line(std::string_view l) {
    // Begin and end markers are matched exactly, so case or trailing blanks keep a line from
    // matching.
    if (l == "BEGIN:VEVENT") {
      if (inEvent_) ++skipped_.unterminated;
      p_.reset();
      inEvent_ = true;
      inAlarm_ = false;
      return;
    }
    if (l == "END:VEVENT") {
      // An event without UID is counted and dropped.
      if (inEvent_ && p_.uid.empty()) ++skipped_.noUID;
      if (inEvent_ && !p_.uid.empty()) finish();
      inEvent_ = inAlarm_ = false;
      return;
    }
    // Properties outside a VEVENT are ignored.
    if (!inEvent_) return;
    if (l == "BEGIN:VALARM") {
      inAlarm_ = true;
      return;
    }
    if (l == "END:VALARM") {
      inAlarm_ = false;
      return;
    }
    size_t colon = propertyColon(l);
    if (colon == std::string_view::npos) return;
    std::string_view rawName = l.substr(0, colon);
    if (isAscii(rawName)) {
      // The name part is uppercased, so property and parameter names match case-insensitively.
      namePart_.assign(rawName);
      for (char& c : namePart_)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    } else {
      namePart_ = upperCased(rawName);
    }
    const std::string& namePart = namePart_;
    std::string_view value = l.substr(colon + 1);
    // pieces_ holds views into namePart_, so they are only valid until namePart_ changes on the
    // next line.
    splitNamePart(namePart, pieces_);
    // With no pieces (an empty name or only semicolons) the name is the empty name part, which
    // matches no property.
    std::string_view name = pieces_.empty() ? std::string_view(namePart) : pieces_.front();
    if (inAlarm_) {
      // Inside an alarm only TRIGGER is read; a value that is not a duration is dropped.
      if (name == "TRIGGER") {
        if (auto d = parseDuration(value)) p_.alarms.push_back(*d);
      }
      return;
    }
    if (name == "UID") {
      p_.uid = trimBlanksView(value);
    } else if (name == "SUMMARY") {
      // A repeated property overwrites the earlier value; escapes are decoded only in finish.
      p_.summary = value;
    } else if (name == "DESCRIPTION") {
      p_.description = value;
    } else if (name == "LOCATION") {
      p_.location = value;
    } else if (name == "URL") {
      p_.url = value;
    } else if (name == "DTSTART") {
      p_.dtstart = trimBlanksView(value);
      bool dateParam = false;
      for (size_t k = 1; k < pieces_.size(); ++k) dateParam = dateParam || isValueDate(pieces_[k]);
      // The flag is only ever set: a later timed DTSTART does not clear it.
      if (dateParam || graphemeCount(p_.dtstart) == 8) p_.allDay = true;
    } else if (name == "DTEND") {
      p_.dtend = trimBlanksView(value);
    }
  }

 private:
  // Builds the event from p_. A start that fails to parse drops the event as badDate, while a
  // DTEND that fails to parse counts as no DTEND.
  void finish() {
    auto start = parseDate(p_.dtstart, p_.allDay);
    if (!start) {
      ++skipped_.badDate;
      return;
    }
    auto end = parseDate(p_.dtend, p_.allDay);
    std::optional<ICSEvent::Date> e;
    using std::chrono::seconds;
    // With no DTEND, an all-day event ends at its start and a timed event lasts one hour.
    if (!end) {
      e = p_.allDay ? start : shifted(*start, seconds(3600));
    } else if (p_.allDay) {
      // DTEND of an all-day event is exclusive: start 20240315 with end 20240316 ends at 23:59:59
      // local on the 15th, and never before the start.
      auto lastSecond = shifted(*end, seconds(-1));
      e = lastSecond ? std::max(*lastSecond, *start) : *start;
    } else if (auto shortest = shifted(*start, seconds(900))) {
      e = std::max(*end, *shortest);
    }
    // An end past the clock's range is no date either.
    if (!e) {
      ++skipped_.badDate;
      return;
    }
    ICSEvent ev;
    ev.uid = std::move(p_.uid);
    ev.summary = decodeText(p_.summary);
    ev.description = decodeText(p_.description);
    ev.location = decodeText(p_.location);
    ev.urlString = trimBlanksView(p_.url);
    ev.startDate = *start;
    ev.endDate = *e;
    ev.isAllDay = p_.allDay;
    ev.alarmOffsets = std::move(p_.alarms);
    events.push_back(std::move(ev));
    p_.reset();
  }

  // An event block still open when the text ends was left out too.
 public:
  // Must follow the last line so an open block is counted.
  void end() {
    if (inEvent_) ++skipped_.unterminated;
    inEvent_ = false;
  }

 private:
  Skipped& skipped_;
  Pending p_;
  bool inEvent_ = false;
  bool inAlarm_ = false;
  std::vector<std::string_view> pieces_;
  std::string namePart_;
};

}  // namespace

// For callers that do not need the skip counts.
std::vector<ICSEvent> parse(std::string_view text) {
  Skipped ignored;
  return parse(text, ignored);
}

// The returned events are in the order their END:VEVENT lines appear.
std::vector<ICSEvent> parse(std::string_view text, Skipped& skipped) {
  Reader reader(skipped);
  // One logical line is pending: a view into the text, or an owned copy once a
  // continuation line was appended to it.
  std::string_view pending;
  std::string owned;
  bool hasPending = false, isOwned = false;
  // Hands the pending logical line to the reader. The view passed is only valid during that call,
  // which is why Pending copies what it keeps.
  auto flush = [&] {
    if (hasPending) reader.line(isOwned ? std::string_view(owned) : pending);
    hasPending = isOwned = false;
  };
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    size_t e = i;
    while (e < n && text[e] != '\r' && text[e] != '\n') ++e;
    std::string_view raw = text.substr(i, e - i);
    // A line starting with a space or tab continues the previous one without that first character:
    // "SUMMARY:Lo" then " ng" gives "SUMMARY:Long". A continuation with nothing pending becomes a
    // line of its own.
    bool continuation = !raw.empty() && (raw[0] == ' ' || raw[0] == '\t');
    if (continuation && hasPending) {
      if (!isOwned) {
        owned.assign(pending);
        isOwned = true;
      }
      // Only the first continuation copies the line; unfolded lines stay views into text.
      owned.append(raw.substr(1));
    } else {
      flush();
      pending = raw;
      hasPending = true;
    }
    if (e >= n) break;
    // CRLF counts as one break; a lone CR or LF each ends a line.
    i = e + ((text[e] == '\r' && e + 1 < n && text[e + 1] == '\n') ? 2 : 1);
    if (i >= n) {
      // A final line break is followed by one empty line, which matches nothing.
      break;
    }
  }
  flush();
  reader.end();
  return std::move(reader.events);
}

}  // namespace ICSParser
}  // namespace quorvel
