/*
 * Queues item writes on the main thread and sends them to the backend as one batch. The save
 * methods settle each item's identifier before queueing it, and commit swaps the queue out, awaits
 * the backend's apply, frees the returned batch on the main loop and then announces the change.
 */
#include "platform/calendar/SystemCalendarStore.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/GLibPtr.h"
#include "base/ProcessHeap.h"

namespace quorvel {

std::string SystemCalendarStore::freshUID() {
  return randomUUID();
}

std::string SystemCalendarStore::saveEvent(const CalendarEventItem& item) {
  Change c;
  c.kind = Change::saveEvent;
  c.event = item;
  auto parts = splitItemID(item.id);
  if (!parts || parts->first != item.calendarId) {
    if (parts) c.previousID = item.id;
    // If the id has no calendar part, or names another calendar, the item gets a new id in its own
    // calendar. The old uid is kept when there is one, so "a/x" saved into calendar "b" becomes
    // "b/x", with "a/x" kept for removal. An empty id gets a fresh UID.
    c.event.id = itemID(item.calendarId, parts ? parts->second : freshUID());
    c.isNew = true;
  }
  pending_.push_back(std::move(c));
  return pending_.back().event.id;
}

void SystemCalendarStore::removeEvent(const std::string& eventID) {
  Change c;
  c.kind = Change::removeEvent;
  c.id = eventID;
  pending_.push_back(std::move(c));
}

std::string SystemCalendarStore::saveReminder(const ReminderItem& item) {
  Change c;
  c.kind = Change::saveReminder;
  c.reminder = item;
  auto parts = splitItemID(item.id);
  if (!parts || parts->first != item.calendarId) {
    if (parts) c.previousID = item.id;
    c.reminder.id = itemID(item.calendarId, parts ? parts->second : freshUID());
    c.isNew = true;
  }
  // The completion date follows the flag: it is stamped with the current time when missing, and
  // cleared when the reminder is not completed.
  if (c.reminder.completed && !c.reminder.completionDate) c.reminder.completionDate = std::chrono::system_clock::now();
  if (!c.reminder.completed) c.reminder.completionDate.reset();
  pending_.push_back(std::move(c));
  return pending_.back().reminder.id;
}

Task<void> SystemCalendarStore::commit() {
  ChangeBatch batch;
  // Swapping empties the queue before the await, so a failed apply leaves nothing queued, and
  // saves made meanwhile start a new batch.
  batch.swap(pending_);
  if (batch.empty()) co_return;
  auto applying = apply(std::move(batch));
  releaseOnMainLoop(co_await applying);
  emitChanged();
}

std::string colorHex(double red, double green, double blue) {
  // Each component is clamped to 0…1 and rounded, so 0.5 gives 128, written as 80.
  auto c = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c(red), c(green), c(blue));
  return buf;
}

}  // namespace quorvel
