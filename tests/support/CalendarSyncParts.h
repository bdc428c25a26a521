#pragma once
// The calendar sync with its parts over the given defaults and workspace model, built
// in the application's order; the store is opened with `options` on first use unless
// a test puts one into the slot.
#include "core/BrowserModel.h"
#include "features/calendar/AppleCalendarSync.h"
#include "features/calendar/CalendarFeedSource.h"
#include "features/calendar/CalendarStoreSlot.h"
#include "features/calendar/CalendarSyncRecords.h"
#include "features/calendar/CalendarWriter.h"
#include "features/calendar/ReminderWriteBack.h"
#include "platform/calendar/SyncRecordDb.h"

namespace quorvel::test {

struct CalendarSyncParts {
  CalendarSyncParts(UserDefaults& defaults, BrowserModel& browser, CalendarStoreOptions options = {})
      : CalendarSyncParts(defaults, browser, SyncRecordDb::standardFile(), std::move(options)) {}
  // With the records (and so the profile) in a folder of their own.
  CalendarSyncParts(UserDefaults& defaults, BrowserModel& browser, std::filesystem::path recordsFile,
                    CalendarStoreOptions options = {})
      : slot(std::move(options)),
        records(defaults, std::move(recordsFile), &browser.accountOwner()),
        feed(browser),
        writer(slot, records),
        writeBack(slot, records, browser),
        sync(defaults, browser, slot, records, feed, writer, writeBack) {
    // The cases read the records at once, as a run does once they are read.
    records.flush();
  }

  CalendarStoreSlot slot;
  CalendarSyncRecords records;
  CalendarFeedSource feed;
  CalendarWriter writer;
  ReminderWriteBack writeBack;
  AppleCalendarSync sync;
};

}  // namespace quorvel::test
