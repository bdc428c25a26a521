#pragma once
// The system calendar's connector (Evolution Data Server, libical, camel, NSS) lives in
// a module of its own, loaded when the calendar sync first opens its store: linked into
// the program, those libraries would be relocated at every start. This is the table of
// entry points the module hands over; both sides are built together, so standard types
// cross it. EdsCalendarStore is its only caller, and calls every entry on its store
// thread (whose main context receives the registry's and the views' signals). An entry
// that fails throws AppError.
#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/calendar/SystemCalendarStore.h"

namespace quorvel::eds {

struct EdsApi {
  // The module's warnings go through the program's log.
  void (*setLogger)(void (*log)(const std::string& line));

  // A connection to the source registry. When it cannot be had, the AppError thrown
  // (domain errors::kCalendarService) carries the service's own words, which the caller
  // logs before it says in Chinese what failed.
  void* (*connect)(GCancellable* cancellable);
  void (*disconnect)(void* backend);
  // `changed` runs (on the store thread) when a calendar or task list comes, goes or
  // changes, or when another client changes an item of a calendar read or written here.
  void (*watch)(void* backend, std::function<void()> changed);

  bool (*requestAccess)(void* backend, CalendarEntityType type);
  std::vector<CalendarSource> (*sources)(void* backend);
  std::optional<std::string> (*defaultSourceID)(void* backend, CalendarEntityType type);
  std::vector<SystemCalendar> (*calendars)(void* backend, CalendarEntityType type);
  // `uid` is the new calendar's fresh identifier.
  SystemCalendar (*createCalendar)(void* backend, const std::string& uid, const std::string& title,
                                   const std::string& colorHex, CalendarEntityType type, const std::string& sourceID,
                                   const std::string& owner);
  void (*removeCalendar)(void* backend, const std::string& calendarID);
  std::vector<CalendarEventItem> (*events)(void* backend, const std::string& calendarID);
  std::optional<CalendarEventItem> (*event)(void* backend, const std::string& eventID);
  std::vector<ReminderItem> (*reminders)(void* backend, const std::vector<std::string>& calendarIDs);
  void (*apply)(void* backend, const SystemCalendarStore::ChangeBatch& batch);
};

// The module's only export.
extern "C" const EdsApi* quorvel_eds_api();
using EdsApiEntry = const EdsApi* (*)();

}  // namespace quorvel::eds
