/*
 * Opens the EDS store when asked and it connects in time, otherwise the SQLite store in the given
 * folder or the XDG data folder, logging the choice and why EDS was not used.
 */
#include "platform/calendar/CalendarStoreFactory.h"

#include "base/AppError.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "platform/XdgDirs.h"
#include "platform/calendar/EdsCalendarStore.h"
#include "platform/calendar/SqliteCalendarStore.h"

namespace quorvel {

Task<std::unique_ptr<SystemCalendarStore>> openSystemCalendarStore(CalendarStoreOptions options) {
  // Kept only when EDS is not tried; a failed attempt replaces it with the AppError's message,
  // which ends up in brackets in the log line. Other exception types pass through.
  std::string edsProblem = "未尝试";
  if (options.tryEds) {
    try {
      auto opening = EdsCalendarStore::open(options.edsTimeoutMs, options.edsModule);
      std::unique_ptr<SystemCalendarStore> eds = co_await opening;
      logLine(tags::kCal, "日历存储：" + eds->backendDescription());
      co_return eds;
    } catch (const AppError& e) {
      edsProblem = e.message;
    }
  }
  auto folder = options.sqliteFolder.empty() ? xdg::dataHome() / "Quorvel" : options.sqliteFolder;
  std::unique_ptr<SystemCalendarStore> local = std::make_unique<SqliteCalendarStore>(folder);
  logLine(tags::kCal, "日历存储：" + local->backendDescription() + "（" + edsProblem + "）");
  co_return local;
}

}  // namespace quorvel
