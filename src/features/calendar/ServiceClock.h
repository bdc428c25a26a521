#pragma once
// The service's clock. The service keeps its times on Beijing time (Asia/Shanghai,
// UTC+8): its to-do lists say "2026-12-16 09:30", and the feed's floating and zoned
// times are read as that wall clock. The client shows them on that clock too, whatever
// the machine's zone, and says so where the machine's zone reads them otherwise.
// Pure values: callable from any thread.
#include <chrono>
#include <string>

namespace quorvel::ServiceClock {

using Instant = std::chrono::system_clock::time_point;
using CivilDay = std::chrono::year_month_day;

// Shown beside times of the service on a machine whose zone is another.
inline constexpr const char* kZoneNote = "时间均为北京时间（UTC+8）";

// The service zone's offset from UTC at an instant, in seconds.
int offsetSeconds(Instant at);
// The offset for a wall-clock time of the service, given as seconds since 1970-01-01
// 00:00 of that clock: the instant is `wall` minus it.
int offsetAtWallSeconds(long long wall);

struct WallTime {
  CivilDay day;
  int hour = 0;
  int minute = 0;
};
// What the service's clock reads at an instant.
WallTime wallTime(Instant at);
CivilDay day(Instant at);
// The first instant of a day of the service's clock.
Instant midnight(CivilDay day);
// "HH:mm" on the service's clock.
std::string hourMinute(Instant at);

// Whether the machine's zone (TZ) is offset from UTC otherwise than the service's at `at`.
bool machineZoneDiffers(Instant at);
// kZoneNote where the machine's zone differs at `at`, else empty.
std::string zoneNote(Instant at);

}  // namespace quorvel::ServiceClock
