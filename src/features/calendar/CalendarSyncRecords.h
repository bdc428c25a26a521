#pragma once
// What the calendar sync keeps besides its settings: the system event written for
// each feed UID with its content fingerprint, the calendars it created, the settled
// log ids of the reminders, the account last synced, and the profile the calendars it
// makes are marked with. Shared by the calendar writer and the reminder write-back.
//
// They live in a SQLite file of their own in the data folder, not in the settings
// file: read once (on the records' own thread, from construction on) and held here;
// each change is written on that thread. The main thread never waits for that read:
// whoever needs the records awaits whenLoaded(); a change made before it ends is
// applied once it has, in order; a read before it fails (kNotLoaded). Records an older client left in the settings
// file move into the store at the first start and leave the settings file once they
// are stored. Where the store cannot be opened or written the failure is logged and
// the records stay in the settings file, as older clients kept them. A store that
// opens but cannot be read whole is set aside beside itself (never deleted) and a new
// one started: the records are then found again by the next run (rebuilding*), which
// removes nothing and posts nothing on their account.
//
// What was written for an account (its items, settled ids and key) lives in the account's
// session: at a change it goes with the last session, and the next one starts with none.
// The calendars it created stay on record whoever is signed in: they are what the
// clean-up of the last account removes.
#include <sigc++/sigc++.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/GLibPtr.h"
#include "base/Task.h"
#include "core/AccountSlot.h"
#include "features/calendar/CalendarItems.h"
#include "platform/calendar/SystemCalendarStore.h"

namespace quorvel {

class StoreThread;
struct SyncRecordSet;
class UserDefaults;

class CalendarSyncRecords {
 public:
  using StringMap = std::map<std::string, std::string>;
  // The code (domain errors::kAppleCal) of a read before the store was read.
  static constexpr int kNotLoaded = 4;

  // The store at SyncRecordDb::standardFile(), or at `storeFile`. With `owner`, in the
  // sessions of its accounts; without, in one of no account.
  explicit CalendarSyncRecords(UserDefaults& defaults, AccountOwner* owner = nullptr);
  CalendarSyncRecords(UserDefaults& defaults, std::filesystem::path storeFile, AccountOwner* owner = nullptr);
  // Waits for the read and the writes still queued.
  ~CalendarSyncRecords();
  CalendarSyncRecords(const CalendarSyncRecords&) = delete;
  CalendarSyncRecords& operator=(const CalendarSyncRecords&) = delete;

  // Feed UID → event id, and feed UID → fingerprint.
  const StringMap& eventIDs() const;
  const StringMap& eventFingerprints() const;
  void storeEvents(StringMap ids, StringMap fingerprints);
  // The same maps, held for a run that awaits meanwhile (a change replaces them).
  std::shared_ptr<const StringMap> heldEventIDs() const;
  std::shared_ptr<const StringMap> heldEventFingerprints() const;

  // The calendars the sync created. Clearing removes these and no calendar of the user.
  const std::vector<std::string>& ownCalendars() const;
  void setOwnCalendars(const std::vector<std::string>& ids);
  // The same, finished once the store holds them: throws AppError (said in the log)
  // when it could not take them, so the sync does not go on as if they were on record.
  Task<void> storeOwnCalendars(std::vector<std::string> ids);

  // Written back, or completed by the client itself.
  CalendarItems::SettledIDs settledIDs() const;
  // Stores the settled ids (at most 500, never dropping a completed reminder still
  // present among `reminders`).
  void storeSettled(const CalendarItems::SettledIDs& settled, const std::vector<ReminderItem>& reminders);

  // The account whose schedule was last synced (empty: none).
  std::string lastSyncedAccount() const;
  // Stores a real account key; "" and ":" (badges not loaded) are ignored.
  void rememberSyncedAccount(const std::string& key);

  // Clearing: the item maps and the settled ids go.
  void forgetWrittenItems();
  // The last account's calendars are gone: its items, settled ids and key go with them,
  // from the store's file too.
  void forgetAccount();

  // This profile (a data folder of its own): an id made once and kept in a file beside
  // the store, so that two profiles writing into one desktop calendar tell their
  // calendars apart; and whether it is the demonstration's profile.
  std::string profileId() const;
  bool demoProfile() const { return demo_; }
  void setDemoProfile(bool demo) { demo_ = demo; }
  static std::filesystem::path profileFile(const std::filesystem::path& storeFile);

  // After a store that could not be read: the item maps are to be found again in the
  // calendars (until storeEvents), the settled ids among the reminders already completed
  // (until storeSettled). Kept across restarts.
  bool rebuildingEvents() const;
  bool rebuildingSettled() const;
  // Once a load set the store aside, on the main thread: what to tell the user.
  sigc::signal<void(const std::string&)>& signalSetAside() { return *setAside_; }

  // Once the store has been read (or found unusable: storeFailure() then says why),
  // without holding the main loop meanwhile; the waiters go on in the order they came.
  Task<void> whenLoaded() const;
  bool loaded() const { return loaded_; }
  // Finishes once every change so far has reached the store; throws AppError (the
  // reason in Chinese) when one since the last call could not be written.
  Task<void> confirmWritten();
  // Blocks until the store was read and every change so far is in it (tests, the end
  // of the process).
  void flush();
  // Why the store is not used (the records stay in the settings file); none when it is.
  std::optional<std::string> storeFailure() const;

  // The settings keys older clients kept the records under.
  static const std::vector<const char*>& settingsKeys();

 private:
  struct State;
  struct Sink;
  // What was written for one account.
  struct Written {
    std::shared_ptr<const StringMap> ids = std::make_shared<StringMap>();
    std::shared_ptr<const StringMap> fingerprints = std::make_shared<StringMap>();
    CalendarItems::SettledIDs settled;
    std::string lastAccount;
    std::string legacyReminderMap;
    bool rebuildEvents = false;
    bool rebuildSettled = false;
  };
  // The records once read; before that throws AppError (kNotLoaded).
  State& ready() const;
  // Those of the account signed in, once read.
  Written& written() const;
  SyncRecordSet snapshot() const;
  // Before the read ends: keeps `change` for then and says true.
  bool deferUntilLoaded(std::function<void()> change);
  // On the main thread, once the thread has read the store.
  void finishLoad();
  // The change to the store, or to the settings file when there is none.
  void write(std::function<void(Sink&)> job);
  void writeSettings() const;
  static void dropItems(Written& w);

  UserDefaults& defaults_;
  std::unique_ptr<StoreThread> thread_;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<State> state_;
  std::shared_ptr<sigc::signal<void(const std::string&)>> setAside_;
  bool loaded_ = false;
  std::vector<std::function<void()>> deferred_;
  // What came in under no account passes to the first account's session.
  AccountSlot<Written> written_;
  ScopedConnection accountLeaving_;
  mutable std::vector<std::function<void()>> waiters_;
  bool demo_ = false;
  TaskScope scope_;
};

}  // namespace quorvel
