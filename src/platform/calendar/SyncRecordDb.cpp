/*
 * Stores calendar-sync bookkeeping in its own SQLite file: per-uid event id and fingerprint, the
 * ordered lists of own calendars and settled log ids, and meta entries for the last account, the
 * legacy reminder map and two rebuild flags. load reads all four tables completely and treats a
 * row of unexpected type like a corrupt file. Each public writer wraps its statements in a
 * Transaction, so a failure leaves the previous contents. setAside renames a damaged file together
 * with its journals. eventRows and eventChanges turn in-memory maps into the row lists that
 * replaceEvents, replaceAll and writeEvents write.
 */
#include "platform/calendar/SyncRecordDb.h"

#include <sqlite3.h>

#include <ctime>
#include <set>
#include <utility>
#include <vector>

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "platform/XdgDirs.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {
using StringMap = SyncRecordSet::StringMap;

// pos keeps list order, since load reads both lists back ORDER BY pos.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events(uid TEXT PRIMARY KEY, event_id TEXT, fingerprint TEXT);"
    "CREATE TABLE IF NOT EXISTS own_calendars(pos INTEGER PRIMARY KEY, id TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS settled(pos INTEGER PRIMARY KEY, log_id INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);";

// Absence is nullopt, so a missing entry never compares equal to an empty string.
std::optional<std::string> lookup(const StringMap& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    // A prepare failure leaves a null statement; callers test it through operator bool before use.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  void text(int at, const std::optional<std::string>& v) {
    if (v) sqlite3_bind_text(stmt_, at, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(stmt_, at);
  }
  // One execution; false on failure. Resets for the next one.
  bool step() {
    // Reset runs even on failure, so the statement is always ready for the next binding; only
    // SQLITE_DONE counts as success.
    int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return rc == SQLITE_DONE;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string columnText(sqlite3_stmt* s, int at) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
  return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s, at))) : std::string();
}
}  // namespace

// Rolled back unless committed.
class SyncRecordDb::Transaction {
 public:
  // BEGIN IMMEDIATE takes the write lock at the start, so waiting for another writer happens here
  // and not midway.
  explicit Transaction(const SyncRecordDb& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }
  ~Transaction() {
    // Also runs during exception unwinding; if COMMIT itself throws, done_ stays false and this
    // rolls back.
    if (!done_) sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    db_.exec("COMMIT");
    done_ = true;
  }

 private:
  const SyncRecordDb& db_;
  bool done_ = false;
};

fs::path SyncRecordDb::standardFile() { return xdg::dataHome() / "Quorvel" / "calendar-sync.sqlite"; }

SyncRecordDb::SyncRecordDb(fs::path file) : file_(std::move(file)) {
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  // READWRITE|CREATE makes a missing file a new empty store; sqlite3_close on a null handle does
  // nothing.
  if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : "无法打开";
    sqlite3_close(db_);
    db_ = nullptr;
    throw AppError(errors::kFile, -1, "同步记录库无法打开（" + file_.string() + "）：" + why);
  }
  // Waits up to 3000 ms for locks held by other connections.
  sqlite3_busy_timeout(db_, 3000);
  try {
    // A damaged file fails here: its first read of the schema.
    exec("PRAGMA journal_mode=WAL");
    // Deleted rows are overwritten: an account's titles and places leave the file with it.
    exec("PRAGMA secure_delete=ON");
    exec(kSchema);
  } catch (const AppError& e) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw AppError(errors::kFile, -1, "同步记录库无法打开（" + file_.string() + "）：" + e.message);
  }
}

SyncRecordDb::~SyncRecordDb() {
  if (db_) sqlite3_close(db_);
}

void SyncRecordDb::exec(const char* sql) const {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // Falls back to the connection's message when sqlite3_exec gave no text.
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw AppError(errors::kFile, -1, msg);
  }
}

void SyncRecordDb::fail(const std::string& what) const {
  throw AppError(errors::kFile, -1, "同步记录" + what + "失败：" + sqlite3_errmsg(db_));
}

namespace {
// -1 is not a SQLite result code, so a rejected row can travel through failRead like a failed
// step.
constexpr int kBadRow = -1;  // a row the store never writes
}  // namespace

void SyncRecordDb::failRead(int rc) const {
  // Masking drops the extended part: SQLITE_CORRUPT_INDEX (779) becomes 11, SQLITE_CORRUPT.
  int primary = rc & 0xff;
  // Corruption, a non-database file or a rejected row get kDamaged; other errors, such as busy or
  // I/O, get -1.
  bool damaged = rc == kBadRow || primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
  throw AppError(errors::kFile, damaged ? kDamaged : -1,
                 std::string("同步记录读取失败：") + (rc == kBadRow ? "有一行内容不是记录" : sqlite3_errmsg(db_)));
}

namespace {
// Every row of `sql`, each handed to `row`, which says whether the row is one the store
// writes; a row that is not, or a step that fails, ends the read through `failed`
// (which throws).
template <class Row, class Failed>
void readAll(sqlite3* db, const char* sql, Row row, Failed failed) {
  Statement s(db, sql);
  // The failed handler throws, so the loop never runs with a null statement.
  if (!s) failed(sqlite3_errcode(db));
  for (int rc; (rc = sqlite3_step(s.get())) != SQLITE_DONE;) {
    if (rc != SQLITE_ROW) failed(rc);
    if (!row(s.get())) failed(kBadRow);
  }
}

bool hasType(sqlite3_stmt* s, int at, int type) { return sqlite3_column_type(s, at) == type; }
// Columns that may hold NULL must still not hold an integer, real or blob.
bool textOrNull(sqlite3_stmt* s, int at) { return hasType(s, at, SQLITE_TEXT) || hasType(s, at, SQLITE_NULL); }
}  // namespace

SyncRecordSet SyncRecordDb::load() const {
  // Read whole or not at all: a part taken for the whole would drop ids, calendars or
  // the account the clean-up after a switch of account goes by.
  SyncRecordSet out;
  auto failed = [this](int rc) { failRead(rc); };
  readAll(
      db_, "SELECT uid, event_id, fingerprint FROM events",
      [&](sqlite3_stmt* s) {
        // uid must be text; a row with both other columns NULL is valid and adds nothing.
        if (!hasType(s, 0, SQLITE_TEXT) || !textOrNull(s, 1) || !textOrNull(s, 2)) return false;
        std::string uid = columnText(s, 0);
        if (hasType(s, 1, SQLITE_TEXT)) out.eventIDs.emplace(uid, columnText(s, 1));
        if (hasType(s, 2, SQLITE_TEXT)) out.fingerprints.emplace(uid, columnText(s, 2));
        return true;
      },
      failed);
  readAll(
      db_, "SELECT id FROM own_calendars ORDER BY pos",
      [&](sqlite3_stmt* s) {
        if (!hasType(s, 0, SQLITE_TEXT)) return false;
        out.ownCalendars.push_back(columnText(s, 0));
        return true;
      },
      failed);
  readAll(
      db_, "SELECT log_id FROM settled ORDER BY pos",
      [&](sqlite3_stmt* s) {
        if (!hasType(s, 0, SQLITE_INTEGER)) return false;
        out.settled.push_back(sqlite3_column_int64(s, 0));
        return true;
      },
      failed);
  readAll(
      db_, "SELECT key, value FROM meta",
      [&](sqlite3_stmt* s) {
        if (!hasType(s, 0, SQLITE_TEXT) || !hasType(s, 1, SQLITE_TEXT)) return false;
        std::string key = columnText(s, 0);
        // Unknown keys are ignored. The rebuild flags count as set by their key's presence alone,
        // matching setFlag, which deletes the key to clear them.
        if (key == "lastAccount") out.lastAccount = columnText(s, 1);
        else if (key == "legacyReminderMap") out.legacyReminderMap = columnText(s, 1);
        else if (key == "rebuildEvents") out.rebuildEvents = true;
        else if (key == "rebuildSettled") out.rebuildSettled = true;
        return true;
      },
      failed);
  return out;
}

fs::path SyncRecordDb::setAside(const fs::path& file) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The stamp uses local time to the second, so two set-asides within one second need the numbered
  // suffix below.
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = file.string() + ".damaged-" + stamp;
  auto taken = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) || fs::exists(p.string() + "-wal", ec);
  };
  fs::path kept = base;
  // Tries base, then base-2, base-3 and so on until neither the name nor its -wal is in use.
  for (int n = 2; taken(kept); ++n) kept = base + "-" + std::to_string(n);
  // The journal goes first: one left behind would be read into the new store.
  std::vector<std::pair<fs::path, fs::path>> moved;
  auto moveBack = [&] {
    std::error_code ignored;
    // Undoes the renames done so far, newest name back to the original, ignoring errors.
    for (const auto& [from, to] : moved) fs::rename(to, from, ignored);
  };
  std::error_code ec;
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path journal = file.string() + suffix;
    if (!fs::exists(journal, ec)) continue;
    fs::path to = kept.string() + suffix;
    fs::rename(journal, to, ec);
    if (ec) {
      moveBack();
      throw AppError(errors::kFile, ec.value(), "同步记录库的日志文件无法移到一旁（" + journal.string() + "）：" + ec.message());
    }
    moved.emplace_back(journal, to);
  }
  // The database file moves last, after its journals, so a failed journal move leaves the file in
  // place.
  fs::rename(file, kept, ec);
  if (ec) {
    moveBack();
    throw AppError(errors::kFile, ec.value(), "同步记录库无法移到一旁（" + file.string() + "）：" + ec.message());
  }
  return kept;
}

void SyncRecordDb::writeEvents(const std::vector<EventRow>& upserts, const std::vector<std::string>& removals) {
  // Nothing to write means no transaction is opened.
  if (upserts.empty() && removals.empty()) return;
  Transaction t(*this);
  Statement set(db_, "INSERT OR REPLACE INTO events(uid, event_id, fingerprint) VALUES(?1, ?2, ?3)");
  Statement drop(db_, "DELETE FROM events WHERE uid = ?1");
  if (!set || !drop) fail("写入");
  for (const auto& r : upserts) {
    set.text(1, r.uid);
    set.text(2, r.eventID);
    set.text(3, r.fingerprint);
    if (!set.step()) fail("写入");
  }
  for (const auto& uid : removals) {
    drop.text(1, uid);
    if (!drop.step()) fail("写入");
  }
  t.commit();
}

void SyncRecordDb::replaceEvents(const StringMap& ids, const StringMap& fingerprints) {
  Transaction t(*this);
  // Clearing and refilling happen in one transaction, so readers see either the old table or the
  // new one.
  exec("DELETE FROM events");
  Statement set(db_, "INSERT INTO events(uid, event_id, fingerprint) VALUES(?1, ?2, ?3)");
  if (!set) fail("写入");
  for (const auto& r : eventRows(ids, fingerprints)) {
    set.text(1, r.uid);
    set.text(2, r.eventID);
    set.text(3, r.fingerprint);
    if (!set.step()) fail("写入");
  }
  t.commit();
}

void SyncRecordDb::writeList(const char* table, const std::vector<std::string>& values) {
  // Has no transaction of its own; callers wrap it. table is spliced into SQL, so it receives only
  // fixed table names.
  exec((std::string("DELETE FROM ") + table).c_str());
  std::string sql = std::string("INSERT INTO ") + table + " VALUES(?1, ?2)";
  Statement add(db_, sql.c_str());
  if (!add) fail("写入");
  for (size_t i = 0; i < values.size(); ++i) {
    // Positions start at 0 and follow the vector's order.
    sqlite3_bind_int64(add.get(), 1, static_cast<sqlite3_int64>(i));
    add.text(2, values[i]);
    if (!add.step()) fail("写入");
  }
}

void SyncRecordDb::setOwnCalendars(const std::vector<std::string>& ids) {
  Transaction t(*this);
  writeList("own_calendars", ids);
  t.commit();
}

void SyncRecordDb::setSettled(const std::vector<std::int64_t>& ids) {
  Transaction t(*this);
  exec("DELETE FROM settled");
  Statement add(db_, "INSERT INTO settled VALUES(?1, ?2)");
  if (!add) fail("写入");
  for (size_t i = 0; i < ids.size(); ++i) {
    sqlite3_bind_int64(add.get(), 1, static_cast<sqlite3_int64>(i));
    sqlite3_bind_int64(add.get(), 2, ids[i]);
    if (!add.step()) fail("写入");
  }
  t.commit();
}

void SyncRecordDb::setMeta(const char* key, const std::string& value) {
  // Has no transaction of its own; callers wrap it. REPLACE overwrites an existing key.
  Statement set(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
  if (!set) fail("写入");
  set.text(1, std::string(key));
  set.text(2, value);
  if (!set.step()) fail("写入");
}

void SyncRecordDb::setFlag(const char* key, bool on) {
  // On writes "1"; off deletes the key, since load treats mere presence as set.
  if (on) {
    setMeta(key, "1");
    return;
  }
  Statement drop(db_, "DELETE FROM meta WHERE key = ?1");
  if (!drop) fail("写入");
  drop.text(1, std::string(key));
  if (!drop.step()) fail("写入");
}

void SyncRecordDb::setRebuild(bool events, bool settled) {
  Transaction t(*this);
  setFlag("rebuildEvents", events);
  setFlag("rebuildSettled", settled);
  t.commit();
}

void SyncRecordDb::setLastAccount(const std::string& key) {
  Transaction t(*this);
  setMeta("lastAccount", key);
  t.commit();
}

bool SyncRecordDb::forgetAccount() {
  Transaction t(*this);
  // own_calendars is kept.
  exec("DELETE FROM events; DELETE FROM settled; DELETE FROM meta;");
  t.commit();
  // Checkpointing pushes the deletions out of the journal; false reports only that step, because
  // the clearing is already committed.
  return checkpoint();
}

bool SyncRecordDb::checkpoint() {
  // TRUNCATE copies the WAL into the database and empties it; any result other than SQLITE_OK,
  // such as busy, yields false.
  return sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

void SyncRecordDb::setLegacyReminderMap(const std::string& json) {
  Transaction t(*this);
  // An empty string removes the entry instead of storing it.
  if (json.empty()) exec("DELETE FROM meta WHERE key = 'legacyReminderMap'");
  else setMeta("legacyReminderMap", json);
  t.commit();
}

void SyncRecordDb::replaceAll(const SyncRecordSet& set) {
  Transaction t(*this);
  // own_calendars is cleared separately by writeList below; everything is replaced in one
  // transaction.
  exec("DELETE FROM events; DELETE FROM settled; DELETE FROM meta;");
  Statement add(db_, "INSERT INTO events(uid, event_id, fingerprint) VALUES(?1, ?2, ?3)");
  if (!add) fail("写入");
  for (const auto& r : eventRows(set.eventIDs, set.fingerprints)) {
    add.text(1, r.uid);
    add.text(2, r.eventID);
    add.text(3, r.fingerprint);
    if (!add.step()) fail("写入");
  }
  writeList("own_calendars", set.ownCalendars);
  Statement settle(db_, "INSERT INTO settled VALUES(?1, ?2)");
  if (!settle) fail("写入");
  for (size_t i = 0; i < set.settled.size(); ++i) {
    sqlite3_bind_int64(settle.get(), 1, static_cast<sqlite3_int64>(i));
    sqlite3_bind_int64(settle.get(), 2, set.settled[i]);
    if (!settle.step()) fail("写入");
  }
  // Empty strings are not stored, which load reads back the same as absent.
  if (!set.lastAccount.empty()) setMeta("lastAccount", set.lastAccount);
  if (!set.legacyReminderMap.empty()) setMeta("legacyReminderMap", set.legacyReminderMap);
  setFlag("rebuildEvents", set.rebuildEvents);
  setFlag("rebuildSettled", set.rebuildSettled);
  t.commit();
}

// One row per uid found in either map: ids{a:1} with fingerprints{a:x, b:y} gives (a,1,x) and
// (b,none,y).
std::vector<SyncRecordDb::EventRow> eventRows(const StringMap& ids, const StringMap& fingerprints) {
  std::vector<SyncRecordDb::EventRow> rows;
  rows.reserve(std::max(ids.size(), fingerprints.size()));
  for (const auto& [uid, id] : ids) rows.push_back({uid, id, lookup(fingerprints, uid)});
  for (const auto& [uid, fp] : fingerprints)
    if (!ids.count(uid)) rows.push_back({uid, std::nullopt, fp});
  return rows;
}

void eventChanges(const StringMap& idsBefore, const StringMap& fpsBefore, const StringMap& idsAfter,
                  const StringMap& fpsAfter, std::vector<SyncRecordDb::EventRow>& upserts,
                  std::vector<std::string>& removals) {
  // seen stops a uid present in several maps from being judged twice.
  std::set<std::string> seen;
  auto consider = [&](const std::string& uid) {
    if (!seen.insert(uid).second) return;
    auto id = lookup(idsAfter, uid);
    auto fp = lookup(fpsAfter, uid);
    // Absent from both new maps means removal. Otherwise a change in either value means an upsert
    // with the new values: ids{a:1} becoming fingerprints{a:x} gives upsert (a,none,x). An
    // unchanged uid yields nothing.
    if (!id && !fp) removals.push_back(uid);
    else if (id != lookup(idsBefore, uid) || fp != lookup(fpsBefore, uid)) upserts.push_back({uid, id, fp});
  };
  for (const auto& kv : idsAfter) consider(kv.first);
  for (const auto& kv : fpsAfter) consider(kv.first);
  for (const auto& kv : idsBefore) consider(kv.first);
  for (const auto& kv : fpsBefore) consider(kv.first);
}

}  // namespace quorvel
