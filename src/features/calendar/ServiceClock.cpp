/*
 * Converts instants to and from the wall clock of one ICU time zone, and formats them. Each thread
 * resolves the zone once. offsetOf asks ICU for the zone's total offset and caches it per hour.
 * wallTime adds that offset to the epoch seconds, then splits the result with floor division into
 * a day, an hour and a minute. midnight goes the other way: it subtracts the offset looked up for
 * a wall time. machineZoneDiffers compares the C library's local offset with the zone's.
 */
#include "features/calendar/ServiceClock.h"

#include <unicode/timezone.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <unordered_map>

namespace quorvel::ServiceClock {

using namespace std::chrono;

namespace {

const icu::TimeZone& serviceZone() {
  // Built on the first call in each thread. An ID ICU does not know comes back as the unknown
  // zone, so the process default zone is used instead.
  thread_local std::unique_ptr<icu::TimeZone> zone = [] {
    std::unique_ptr<icu::TimeZone> z(icu::TimeZone::createTimeZone("Asia/Shanghai"));
    if (!z || *z == icu::TimeZone::getUnknown()) z.reset(icu::TimeZone::createDefault());
    return z;
  }();
  return *zone;
}

// Rounds toward negative infinity, where `/` truncates. floorDiv(-1, 3600) gives 0 - 1 = -1, so
// the second before the epoch falls in hour -1 and, with 86400, in day -1.
long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The zone's offset in seconds for a time given in seconds, read as UTC (`local`
// false) or as the zone's wall clock. Offsets change only on whole hours: one lookup
// per hour of each kind.
int offsetOf(long long seconds, bool local) {
  thread_local std::unordered_map<long long, int> cache[2];
  auto& offsets = cache[local ? 1 : 0];
  const long long hour = floorDiv(seconds, 3600);
  if (auto it = offsets.find(hour); it != offsets.end()) return it->second;
  // Past 100000 hours cached, the map is emptied rather than grown further.
  if (offsets.size() > 100000) offsets.clear();
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  serviceZone().getOffset(static_cast<UDate>(seconds) * 1000.0, local, raw, dst, status);
  // When ICU reports failure, a fixed +8 h offset is used, and it is cached like a real answer.
  if (U_FAILURE(status)) raw = 8 * 3600 * 1000, dst = 0;
  const int offset = (raw + dst) / 1000;
  offsets.emplace(hour, offset);
  return offset;
}

long long secondsOf(Instant at) { return duration_cast<seconds>(at.time_since_epoch()).count(); }

}  // namespace

int offsetSeconds(Instant at) { return offsetOf(secondsOf(at), false); }

int offsetAtWallSeconds(long long wall) { return offsetOf(wall, true); }

WallTime wallTime(Instant at) {
  // At epoch 0 with offset 28800, wall is 28800: day 0 (1970-01-01), inDay 28800, so 08:00.
  const long long wall = secondsOf(at) + offsetSeconds(at);
  const long long dayNumber = floorDiv(wall, 86400);
  const long long inDay = wall - dayNumber * 86400;
  return WallTime{CivilDay{sys_days{days{dayNumber}}}, static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay % 3600 / 60)};
}

CivilDay day(Instant at) { return wallTime(at).day; }

Instant midnight(CivilDay d) {
  // 1970-01-02 gives wall 86400. Subtracting the 28800 offset yields instant 57600, which is 16:00
  // UTC the day before.
  const long long wall = sys_days{d}.time_since_epoch().count() * 86400LL;
  return Instant{seconds{wall - offsetAtWallSeconds(wall)}};
}

std::string hourMinute(Instant at) {
  const WallTime w = wallTime(at);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", w.hour, w.minute);
  return buf;
}

bool machineZoneDiffers(Instant at) {
  std::time_t t = system_clock::to_time_t(at);
  std::tm tm{};
  // If the machine offset cannot be read, it counts as differing, so the note is shown.
  if (!localtime_r(&t, &tm)) return true;
  return tm.tm_gmtoff != offsetSeconds(at);
}

std::string zoneNote(Instant at) { return machineZoneDiffers(at) ? kZoneNote : ""; }

}  // namespace quorvel::ServiceClock
