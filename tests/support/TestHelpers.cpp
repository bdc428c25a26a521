#include "TestHelpers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "fakes/SettableClock.h"

namespace quorvel::test {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<std::string> entryNames(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  // The error_code overloads stop iteration quietly, so a missing folder yields an empty list.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

int countContaining(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) ++n;
  return n;
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  const char* old = std::getenv("TZ");
  if (old) saved_ = old;
  setenv("TZ", tz, 1);
  tzset();
}

// In a POSIX TZ string the offset counts west of UTC, so local time is the UTC hour minus it: at
// 15 UTC "QTZ3" reads 12, and at 02 UTC "QTZ-10" reads 12.
std::string zoneAtNoonNow() {
  const auto utcHour =
      std::chrono::duration_cast<std::chrono::hours>(std::chrono::system_clock::now().time_since_epoch()).count() % 24;
  return "QTZ" + std::to_string(utcHour - 12);
}

ScopedTimeZone::~ScopedTimeZone() {
  // Restores the saved value or unsets TZ, then calls tzset again so the C library rereads it.
  if (saved_) setenv("TZ", saved_->c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// timegm reads the fields as UTC, and subtracting the offset turns the zone's wall time into the
// instant: 09:00 at +2 becomes 07:00 UTC.
void setClockTo(SettableClock& clock, int year, int month, int day, int hour, int minute, int utcOffsetHours) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  clock.set(std::chrono::system_clock::from_time_t(timegm(&tm) - utcOffsetHours * 3600));
}

}  // namespace quorvel::test
