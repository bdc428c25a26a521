/*
 * Tracks files opened from the server for local editing, polls their local copies, and asks
 * whether to upload each change. Uploads are held back when they would go to another account or
 * over a newer server version. Backend gathers every outside effect (copying, stat, upload,
 * account reads, the timer), and Impl acts only through it. openForEdit spawns runOpen, which
 * makes a local copy, opens it and records a Session. The repeating timer calls tick, which spawns
 * runFlow for a settled change. runFlow goes through ownerAllows, then uploadWithServerCheck, then
 * either doUpload/afterUpload or askConflict. Sessions are saved as JSON through a SnapshotWriter
 * and reloaded by restoreSessions.
 */
#include "features/editing/EditSession.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "base/AppError.h"
#include "base/ByteCount.h"
#include "base/Clock.h"
#include "base/ErrorDomains.h"
#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "core/AccountOwner.h"
#include "core/AppConfig.h"
#include "core/AuditLog.h"
#include "core/BadgeCounts.h"
#include "core/BrowserModel.h"
#include "core/ServiceReads.h"
#include "core/Dialogs.h"
#include "features/mirror/MirrorFormats.h"
#include "features/editing/ConflictChoice.h"
#include "features/mirror/MirrorStore.h"
#include "features/volume/LocalVolume.h"
#include "features/volume/PreviewCache.h"
#include "features/volume/PreviewPresenter.h"
#include "platform/Desktop.h"
#include "platform/FilePlacement.h"
#include "platform/FileTypes.h"
#include "platform/SnapshotWriter.h"
#include "platform/UserDefaults.h"

namespace quorvel {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono;

namespace {
// With kHeldRecheckPolls at 5, a held change is looked at again about every 10 s.
constexpr unsigned kPollMs = 2000;
// The progress panel appears only if preparing the copy takes longer than this.
constexpr unsigned kProgressDelayMs = 350;
// A held change is looked at again every this many polls (the account may be back).
constexpr unsigned kHeldRecheckPolls = 5;

// Reads the time in UTC or in the machine's zone, depending on `utc`.
std::string formatTime(system_clock::time_point t, const char* format, bool utc) {
  std::time_t secs = system_clock::to_time_t(t);
  std::tm tm{};
  if (utc) {
    gmtime_r(&secs, &tm);
  } else {
    localtime_r(&secs, &tm);
  }
  char buf[48];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}
std::string isoTime(system_clock::time_point t) { return formatTime(t, "%Y-%m-%dT%H:%M:%SZ", true); }

// The poll's own test: equal size and at most one second apart.
bool sameWithinASecond(const FileStat& a, const FileStat& b) {
  // The absolute gap between the mtimes. For example, 10.2 s and 11.0 s with equal sizes differ by
  // 0.8 s and count as the same state.
  auto d = a.mtime > b.mtime ? a.mtime - b.mtime : b.mtime - a.mtime;
  return a.size == b.size && d <= seconds(1);
}

std::string lastComponent(const std::string& rel) {
  auto pos = rel.find_last_of('/');
  return pos == std::string::npos ? rel : rel.substr(pos + 1);
}

Task<ConflictChoice> compare(ConflictPresenter& conflicts, std::string rel, fs::path local) {
  // The completion copies the resolver, so it can answer after this frame has suspended. The
  // presenter calls it once.
  CallbackAwaiter<ConflictChoice> choice([&](CallbackAwaiter<ConflictChoice>::Resolver resolve) {
    conflicts.open(rel, local, [resolve](ConflictChoice c) { resolve(c); });
  });
  ConflictChoice chosen = co_await choice;
  co_return chosen;
}

// A state as the sessions file keeps it: bytes and milliseconds since the epoch.
json statJson(const FileStat& st) {
  // Stored as whole milliseconds. The sub-millisecond loss on reload stays well within
  // sameWithinASecond's tolerance.
  return {{"size", st.size}, {"mtime_ms", duration_cast<milliseconds>(st.mtime.time_since_epoch()).count()}};
}

std::optional<FileStat> statFrom(const json& j) {
  // A record whose size or mtime is missing or not an integer yields no state, and restore then
  // skips the entry.
  if (!j.is_object() || !j.contains("size") || !j.contains("mtime_ms") || !j["size"].is_number_integer() ||
      !j["mtime_ms"].is_number_integer())
    return std::nullopt;
  FileStat st;
  st.size = j["size"].get<std::int64_t>();
  st.mtime = system_clock::time_point(milliseconds(j["mtime_ms"].get<std::int64_t>()));
  return st;
}

// A lexical test only; links are not resolved. Every component of root must prefix the file, and
// at least one more component must follow. Root /c contains /c/a/../b, which normalises to /c/b.
// It does not contain /c/../x, /c itself, or any relative path.
bool isInside(const fs::path& file, const fs::path& root) {
  if (root.empty() || !file.is_absolute()) return false;
  auto f = file.lexically_normal(), r = root.lexically_normal();
  auto [rootEnd, fileAt] = std::mismatch(r.begin(), r.end(), f.begin(), f.end());
  return rootEnd == r.end() && fileAt != f.end();
}

// The account the service names for the cookies the uploads carry: read fresh through a
// page of the service; where no such page is open, the account the last read gave.
Task<std::optional<std::string>> currentAccount(std::weak_ptr<BrowserModel> weak) {
  // The fallback: the account owner's last known signed-in account, or none once the model is
  // gone.
  auto lastRead = [&weak]() -> std::optional<std::string> {
    auto m = weak.lock();
    return m ? m->accountOwner().signedIn() : std::nullopt;
  };
  auto m = weak.lock();
  if (!m) co_return std::nullopt;
  // Tasks start at once: the read takes its page now and needs the model no longer.
  auto reading = m->reads().fetchJSON("/api/desktop/badges");
  // Dropping the strong reference before the await lets the model go away while the read is
  // pending. It is locked again afterwards.
  m.reset();
  std::string text;
  try {
    text = co_await reading;
  } catch (const AppError& e) {
    // Only "no page" falls back to the last read. Any other error, like an unparseable reply
    // below, yields no account, which judge turns into unknownNow.
    if (e.code == errors::kNoPage) co_return lastRead();
    logLine(tags::kEdit, "无法确认当前登录的账户：" + e.message, LogLevel::warning);
    co_return std::nullopt;
  }
  auto counts = parseBadgeReply(text);
  if (!counts) co_return std::nullopt;
  // A reply naming another account than the known one is an account change.
  if (auto now = weak.lock()) now->account().publishBadges(*counts);
  co_return accountKey(*counts);
}

Task<EditSession::LocalCopy> realEnsureLocal(LocalVolume& volume, WorkerPool& workers, std::string rel) {
  // Runs on the main thread before the copy. The worker lambda captures the cache by reference, so
  // the volume must outlive the copy.
  volume.snapshot();  // the copy off the main thread reads what this saw
  PreviewCache& cache = volume.cache();
  auto copying = onWorker(workers, [rel, &cache] {
    EditSession::LocalCopy copy;
    copy.path = cache.ensureLocal(rel, &copy.failure);
    return copy;
  });
  EditSession::LocalCopy local = co_await copying;
  co_return local;
}

}  // namespace

// The lambdas capture volume, desktop, workers, mirror and defaults by reference, so these must
// outlive every copy of the backend.
EditSession::Backend EditSession::Backend::real(LocalVolume& volume, Desktop& desktop, WorkerPool& workers,
                                                MirrorTransfers& mirror,
                                                std::shared_ptr<const EditWorkspace> workspace,
                                                const UserDefaults& defaults) {
  Backend b;
  b.ensureLocal = [&volume, &workers](std::string rel) { return realEnsureLocal(volume, workers, std::move(rel)); };
  b.stat = [](const fs::path& p) { return PreviewCache::stat(p); };
  b.serverStat = [&volume](std::string rel) { return volume.cache().freshSourceStat(std::move(rel)); };
  b.copyFromServer = [&volume](std::string rel, fs::path dest) {
    return volume.cache().copyFreshSource(std::move(rel), std::move(dest));
  };
  b.openInApp = [&desktop](const fs::path& p) {
    GCharPtr uri(g_filename_to_uri(p.c_str(), nullptr, nullptr));
    // A failure either to build the URI or to launch is only logged; the session still starts.
    if (!uri || !desktop.openURI(uri.get()))
      logLine(tags::kEdit, "无法用默认应用打开 " + p.string(), LogLevel::warning);
  };
  b.fileFacts = [](const fs::path& p) { return fileTypeFacts(p); };
  b.reveal = [&desktop](const fs::path& p) { desktop.revealFile(p); };
  b.service = [&defaults] { return EditOwnerRules::serviceKey(AppConfig::homeURL(defaults)); };
  b.account = [workspace] { return currentAccount(workspace->model); };
  b.upload = [&mirror](std::string serverPath, fs::path local) {
    return mirror.uploadFile(serverPath, local);
  };
  b.userName = [workspace] {
    auto m = workspace->model.lock();
    // The name placed in suffixed uploads. It is empty once the model is gone, and suffixed then
    // puts its fallback word in.
    return m ? m->account().badges->user : std::string();
  };
  b.backupRoot = [&volume] { return volume.cache().cacheRoot(); };
  b.claims = &volume.cache().claims();
  // One handle shared by the two lambdas, so stopTimer reaches the source that startTimer last
  // stored.
  auto timer = std::make_shared<SourceId>();
  b.startTimer = [timer](std::function<void()> tick) {
    *timer = SourceId(startRepeatingTimer(kPollMs, [tick] {
      tick();
      return true;
    }));
  };
  b.stopTimer = [timer] { timer->reset(); };
  return b;
}

// Owned through shared_ptr. Flows hold it strongly via shared_from_this, while the timer, alerts
// and writer callbacks hold only weak references.
struct EditSession::Impl : std::enable_shared_from_this<Impl> {
  struct Session {
    std::string rel;
    fs::path localURL;
    Stat base;       // the local state at the start, or as last uploaded
    Stat lastLocal;  // as the poll last saw it
    // The local state last asked about. tick skips a state within a second of it, so one save is
    // asked about once.
    std::optional<Stat> promptedAt;
    // The server copy as it stood after our own upload: what a later check compares
    // with (its time is the upload's, not the local copy's).
    std::optional<Stat> serverRef;
    bool settling = false;  // a change seen whose size was still moving
    EditOwner owner;        // the service and account it was opened under
    // A change not offered for upload: the account cannot be told now, or it is not
    // the edit's own (said once; looked at again every few polls).
    enum class Hold { none, unknownAccount, paused } hold = Hold::none;
    EditOwner pausedUnder;  // the service and account the pause was said for
  };

  Impl(Backend b, Dialogs& d, ConflictPresenter& c, PreviewPresenter& p, EditingFiles& e, WorkerPool& w, AuditLog& a,
       const Clock& k)
      : backend(std::move(b)), dialogs(d), conflicts(c), previews(p), editing(e), workers(w), audit(a), clock(k) {}

  Backend backend;
  Dialogs& dialogs;
  ConflictPresenter& conflicts;
  PreviewPresenter& previews;
  EditingFiles& editing;
  WorkerPool& workers;
  AuditLog& audit;
  const Clock& clock;
  // Keyed by server path. Pointers from find stay valid only until that entry is erased, so flows
  // look the session up again after each await.
  std::map<std::string, Session> sessions;
  // Paths whose runOpen is still running; a second openForEdit for one of them returns at once.
  std::set<std::string> opening;
  // Set by tick when it spawns a flow and cleared by runFlow's guard. While set, tick polls
  // nothing.
  bool prompting = false;
  bool timerRunning = false;
  // Counts only ticks that polled; a held recheck happens when it is a multiple of
  // kHeldRecheckPolls.
  unsigned polls = 0;
  bool saveFailureShown = false;
  // The flows (an open, a change asked about): they hold this state, and end with the
  // editing service whose dialogs and workers they use.
  TaskScope work;

  // The sessions as the next start needs them: what a change is measured against.
  // Handed to the records' own writer, in order: the main loop never waits for the disk.
  void saveSessions() {
    const fs::path& file = backend.sessionsFile;
    // No file path means nothing is saved. With no sessions left, the file is removed rather than
    // written empty.
    if (file.empty()) return;
    if (sessions.empty()) {
      records.remove(file);
      return;
    }
    json list = json::array();
    for (const auto& [rel, s] : sessions) {
      json entry = {{"rel", rel}, {"local", s.localURL.string()}, {"base", statJson(s.base)}};
      if (s.serverRef) entry["server_ref"] = statJson(*s.serverRef);
      if (!s.owner.service.empty()) entry["service"] = s.owner.service;
      if (!s.owner.account.empty()) entry["account"] = s.owner.account;
      list.push_back(std::move(entry));
    }
    records.write(file, json{{"version", 1}, {"sessions", list}}.dump(2));
  }

  // On the records' writer.
  void recordsDone(const fs::path& file, bool removal, bool ok, const std::string& error) {
    // A failed removal is only logged. A failed write is also shown once per process; the flag is
    // read and set on the main thread.
    if (ok) return;
    if (removal) {
      logLine(tags::kEdit, "编辑记录无法删除：" + file.string() + "（" + error + "）", LogLevel::warning);
      return;
    }
    logLine(tags::kEdit, "编辑记录写入失败：" + file.string(), LogLevel::warning);
    // This callback runs on the writer, so the alert is posted to the main thread with a weak
    // reference.
    postToMain([weak = weak_from_this(), file] {
      auto self = weak.lock();
      // Said once: a restart would no longer offer these edits for upload.
      if (!self || self->saveFailureShown) return;
      self->saveFailureShown = true;
      self->dialogs.alert("编辑记录无法保存",
                          "正在编辑的文件记录写不进 " + file.string() +
                              "。\n\n墨衡台重启后，尚未上传的本地修改不会再提示上传；本地副本本身不受影响。",
                          {"好"});
    });
  }

  void restore() {
    const fs::path& file = backend.sessionsFile;
    std::error_code ec;
    // A missing file restores nothing. Parsing does not throw: bad JSON becomes a discarded value,
    // and the object check below rejects it.
    if (file.empty() || !fs::exists(file, ec)) return;
    std::ifstream in(file, std::ios::binary);
    json saved = json::parse(in, nullptr, false);
    if (!saved.is_object() || !saved.contains("sessions") || !saved["sessions"].is_array()) {
      logLine(tags::kEdit, "编辑记录无法读取，已忽略：" + file.string(), LogLevel::warning);
      return;
    }
    // With no backupRoot the root is empty, isInside rejects every entry, and nothing is restored.
    const fs::path root = backend.backupRoot ? backend.backupRoot() : fs::path();
    for (const auto& entry : saved["sessions"]) {
      if (!entry.is_object() || !entry.contains("rel") || !entry["rel"].is_string() || !entry.contains("local") ||
          !entry["local"].is_string())
        continue;
      std::string rel = entry["rel"].get<std::string>();
      fs::path local = entry["local"].get<std::string>();
      auto base = statFrom(entry.value("base", json()));
      // Entries are skipped for an empty path, a missing base, or a path already restored; the
      // first entry for a path wins.
      if (rel.empty() || !base || sessions.count(rel)) continue;
      // Only a copy among the copies is uploaded for a server path.
      if (!isInside(local, root)) {
        logLine(tags::kEdit, "编辑记录中的副本不在副本目录中，不再继续编辑：" + local.string(), LogLevel::warning);
        continue;
      }
      auto cur = backend.stat(local);
      if (!cur) {
        logLine(tags::kEdit, "本地副本已不在，不再继续编辑：" + rel, LogLevel::warning);
        continue;
      }
      // Nothing changed since the last reference: nothing to offer or to protect.
      if (sameWithinASecond(*cur, *base)) continue;
      Session s;
      s.rel = rel;
      s.localURL = local;
      s.base = *base;
      // Measured from the reference, the poll sees the change and asks about it.
      s.lastLocal = *base;
      if (entry.contains("server_ref")) s.serverRef = statFrom(entry["server_ref"]);
      // An older client's record names neither: the user confirms before any upload.
      auto text = [&entry](const char* key) {
        return entry.contains(key) && entry[key].is_string() ? entry[key].get<std::string>() : std::string();
      };
      s.owner = {text("service"), text("account")};
      if (s.owner.service.empty() || s.owner.account.empty())
        logLine(tags::kEdit, "编辑记录没有记下所属账户，上传前先请用户确认：" + rel);
      editing.begin(rel);
      sessions[rel] = s;
      logLine(tags::kEdit, "继续上次未上传的编辑 " + rel);
    }
    if (!sessions.empty()) startWatching();
    // Always rewritten, so entries rejected above leave the file.
    saveSessions();
  }

  Session* find(const std::string& rel) {
    auto it = sessions.find(rel);
    return it == sessions.end() ? nullptr : &it->second;
  }

  void startWatching() {
    // Stopping first means repeated calls never leave two timers running.
    stopWatching();
    std::weak_ptr<Impl> weak = weak_from_this();
    backend.startTimer([weak] {
      if (auto self = weak.lock()) self->tick();
    });
    timerRunning = true;
  }

  void stopWatching() {
    if (!timerRunning) return;
    timerRunning = false;
    backend.stopTimer();
  }

  void endSession(const std::string& rel) {
    if (!sessions.erase(rel)) return;
    // Another spelling of the same file may still be open: the editing set knows files.
    auto tail = PreviewCache::relTail(rel);
    bool sameFileOpen = false;
    // Two spellings with the same relTail count as one file; the editing set is told to end only
    // when none remains open.
    for (const auto& [other, s] : sessions) sameFileOpen = sameFileOpen || PreviewCache::relTail(other) == tail;
    if (!sameFileOpen) editing.end(rel);
    logLine(tags::kEdit, "结束编辑 " + rel);
    saveSessions();
    if (sessions.empty()) stopWatching();
  }

  void tick() {
    if (sessions.empty() || prompting) return;
    ++polls;
    // At most one flow starts per tick; the return after each spawn leaves the rest of the
    // sessions for later polls.
    for (auto& [rel, s] : sessions) {
      auto cur = backend.stat(s.localURL);
      // A copy that cannot be read is skipped this poll, and its session stays.
      if (!cur) continue;
      if (!sameWithinASecond(*cur, s.lastLocal)) {
        bool sizeMoved = cur->size != s.lastLocal.size;
        s.lastLocal = *cur;
        // Still being written: asked once the size holds from one poll to the next.
        if (sizeMoved) {
          s.settling = true;
          continue;
        }
      } else if (!s.settling) {
        // Held sessions run the flow again without a new change, so a returned account can release
        // them. promptedAt is not consulted here.
        if (s.hold != Session::Hold::none && polls % kHeldRecheckPolls == 0) {
          prompting = true;
          work.spawn(runFlow(shared_from_this(), rel));
          return;
        }
        continue;
      }
      s.settling = false;
      if (s.promptedAt && sameWithinASecond(*s.promptedAt, *cur)) continue;
      s.promptedAt = *cur;
      prompting = true;
      work.spawn(runFlow(shared_from_this(), rel));
      return;
    }
  }

  static Task<void> runOpen(std::shared_ptr<Impl> self, std::string rel);
  bool openIfDocument(const std::string& rel, const fs::path& local);
  static Task<bool> ownerAllows(std::shared_ptr<Impl> self, std::string rel);
  void keepLocalOnly(const std::string& rel, const char* why);
  static Task<void> runFlow(std::shared_ptr<Impl> self, std::string rel);
  static Task<void> uploadWithServerCheck(std::shared_ptr<Impl> self, std::string rel);
  static Task<void> askConflict(std::shared_ptr<Impl> self, std::string rel, Stat local, Stat server);
  static Task<void> doUpload(std::shared_ptr<Impl> self, std::string rel, fs::path localURL, Mode mode);
  static Task<void> afterUpload(std::shared_ptr<Impl> self, std::string rel, Mode mode, std::optional<Stat> sent);
  static Task<void> restoreFromServer(std::shared_ptr<Impl> self, std::string rel);

  // Last: it is destroyed first and writes what is still pending while the rest lives.
  SnapshotWriter records{writeFileAtomically,
                         [this](const fs::path& file, bool removal, bool ok, const std::string& error) {
                           recordsDone(file, removal, ok, error);
                         }};
};

Task<void> EditSession::Impl::runOpen(std::shared_ptr<Impl> self, std::string rel) {
  struct Panel {
    SourceId timer;
    std::unique_ptr<PreviewPresenter::Progress> progress;
  };
  // The panel is shared, and the delayed callback holds only a weak pointer. After panel.reset()
  // below, that callback finds nothing, and the handle and any progress object are released.
  auto panel = std::make_shared<Panel>();
  std::weak_ptr<Panel> weakPanel = panel;
  PreviewPresenter& previews = self->previews;
  panel->timer = SourceId(postToMainAfter(kProgressDelayMs, [weakPanel, &previews] {
    if (auto p = weakPanel.lock()) {
      p->timer.forget();
      p->progress = previews.showProgress("正在准备本地副本…");
    }
  }));
  std::optional<fs::path> local;
  std::string failure;
  try {
    auto copying = self->backend.ensureLocal(rel);
    LocalCopy copy = co_await copying;
    local = std::move(copy.path);
    failure = std::move(copy.failure);
  } catch (const std::exception& e) {
    logLine(tags::kEdit, "准备本地副本失败 " + rel + "：" + e.what(), LogLevel::warning);
  }
  std::optional<Stat> st;
  if (local) st = self->backend.stat(*local);
  panel.reset();
  // A copy that could not be brought up to date is not opened: an edit of the older
  // copy would go back over the newer one.
  if (!failure.empty()) {
    self->opening.erase(rel);
    logLine(tags::kEdit, "本地副本没能更新，不打开编辑：" + rel + "：" + failure, LogLevel::warning);
    const std::string name = fs::path(rel).filename().string();
    // The title tells a stale copy that exists from no usable copy at all.
    self->dialogs.alert(local && st ? "本地副本没能更新" : "没能准备本地副本",
                        "「" + name + "」没能从卷宗盘复制到本地：\n" + failure +
                            (local && st ? "\n\n本地只有旧的副本，这次没有打开，免得改动落在旧版本上。"
                                         : "\n\n这次没有打开。"),
                        {"好"});
    co_return;
  }
  if (!local || !st) {
    self->opening.erase(rel);
    logLine(tags::kEdit, "没有本地副本，无法编辑：" + rel, LogLevel::warning);
    self->dialogs.alert("没有本地副本", "先连接卷宗盘，或在「本地卷宗镜像」里缓存这份卷宗。", {"好"});
    co_return;
  }
  // Non-documents are not tracked; openIfDocument has already told the user why.
  if (!self->openIfDocument(rel, *local)) {
    self->opening.erase(rel);
    co_return;
  }
  // Kept from the mirror's refresh from the moment the editor has it.
  self->editing.begin(rel);
  // Whose edit this is: its changes go back only there.
  std::optional<std::string> account;
  // The account is read after the app has opened the file. An unreadable account is recorded as
  // empty, and judge later calls it unconfirmed.
  if (self->backend.account) {
    auto reading = self->backend.account();
    account = co_await reading;
  }
  self->opening.erase(rel);
  if (!account) logLine(tags::kEdit, "打开编辑时确认不了登录的账户，上传前先请用户确认：" + rel);
  Session s;
  s.rel = rel;
  s.localURL = *local;
  s.base = *st;
  s.lastLocal = *st;
  // Without a service reader the service is recorded empty, which also leads judge to unconfirmed
  // once an account is known.
  s.owner = {self->backend.service ? self->backend.service() : std::string(), account.value_or("")};
  self->sessions[rel] = s;
  self->saveSessions();
  // Restarts the timer even if it was already running.
  self->startWatching();
  self->audit.record("open-for-edit", rel,
                  {{"local", local->string()}, {"base_size", st->size}, {"base_mtime", isoTime(st->mtime)}});
  logLine(tags::kEdit, "开始编辑 " + rel);
}

// Returns whether the file was opened. Only document types go to the default app; others are
// refused with an audit record and an alert whose first button reveals the file.
bool EditSession::Impl::openIfDocument(const std::string& rel, const fs::path& local) {
  const FileTypeFacts facts = backend.fileFacts ? backend.fileFacts(local) : FileTypeFacts{};
  const std::string name = local.filename().string();
  if (DocumentTypes::isDocument(name, facts)) {
    backend.openInApp(local);
    return true;
  }
  const std::string why = DocumentTypes::whyNotDocument(name, facts);
  logLine(tags::kEdit, "不用默认应用打开非文档文件 " + local.string() + "：" + why, LogLevel::warning);
  audit.record("open-refused", rel, {{"local", local.string()}, {"content_type", facts.contentType}, {"reason", why}});
  std::weak_ptr<Impl> weak = weak_from_this();
  dialogs.alert("不能用本机软件打开",
                "「" + name + "」不是可以直接编辑的文档：" + why +
                    "。\n\n程序、脚本之类的文件会被系统直接运行，所以墨衡台只用本机软件打开 Office 文档、PDF、"
                    "文本和图片。可以在文件管理器中查看它。",
                {"在文件管理器中显示", "好"}, [weak, local](int answer) {
                  auto self = weak.lock();
                  if (self && answer == 0 && self->backend.reveal) self->backend.reveal(local);
                });
  return false;
}

void EditSession::Impl::keepLocalOnly(const std::string& rel, const char* why) {
  Session* s = find(rel);
  if (!s) return;
  // The session and its record end, but the local copy is left as it is.
  audit.record("kept-local", rel, {{"reason", why}, {"local", s->localURL.string()}});
  logLine(tags::kEdit, "不再上传，本地副本留在 " + s->localURL.string());
  endSession(rel);
}

// Resolves to whether an upload may go ahead now. The account read comes first, and the session is
// looked up only after it. Opened under A, now B: the user is asked, and the first button pauses
// with pausedUnder B. Later rechecks under B return false silently. Under C the user is asked
// again. Back under A, the verdict is same and the hold is cleared.
Task<bool> EditSession::Impl::ownerAllows(std::shared_ptr<Impl> self, std::string rel) {
  std::optional<std::string> accountNow;
  if (self->backend.account) {
    auto reading = self->backend.account();
    accountNow = co_await reading;
  }
  Session* s = self->find(rel);
  if (!s) co_return false;
  const std::string serviceNow = self->backend.service ? self->backend.service() : std::string();
  using Verdict = EditOwnerRules::Verdict;
  using Hold = Session::Hold;
  const Verdict verdict = EditOwnerRules::judge(s->owner, serviceNow, accountNow);
  if (verdict == Verdict::same) {
    s->hold = Hold::none;
    co_return true;
  }
  const std::string name = lastComponent(rel);
  const std::string local = s->localURL.string();
  auto who = [](const std::string& service, const std::string& account) {
    std::string where = "服务 " + (service.empty() ? std::string("（未记录）") : service);
    return account.empty() ? where : "账户「" + EditOwnerRules::accountText(account) + "」（" + where + "）";
  };
  if (verdict == Verdict::unknownNow) {
    // A repeat of the unknown-account state returns without a second dialog.
    if (s->hold == Hold::unknownAccount) co_return false;
    s->hold = Hold::unknownAccount;
    self->audit.record("upload-held", rel, {{"reason", "account-unknown"}});
    logLine(tags::kEdit, "确认不了当前登录的账户，暂不上传 " + rel, LogLevel::warning);
    auto telling = ask(self->dialogs, "暂不能上传",
                       "「" + name + "」在本地被改过了，但现在确认不了登录的是哪个账户（没有登录，或没有打开墨衡台的系统页面）。"
                       "\n\n登录后会再提示上传；本地副本不受影响。",
                       {"好"});
    co_await telling;
    co_return false;
  }
  if (verdict == Verdict::changed) {
    // Said once for each service and account; looked at again until the edit's own is back.
    const EditOwner now{serviceNow, accountNow.value_or("")};
    if (s->hold == Hold::paused && s->pausedUnder == now) co_return false;
    const EditOwner opened = s->owner;
    self->audit.record("upload-paused", rel,
                       {{"opened_service", opened.service},
                        {"opened_account", opened.account},
                        {"service_now", serviceNow},
                        {"account_now", accountNow.value_or("")}});
    logLine(tags::kEdit, "编辑所属的账户或服务已变更，暂停上传 " + rel, LogLevel::warning);
    auto asking = ask(self->dialogs, "编辑所属的账户已变更",
                      "「" + name + "」是在" + who(opened.service, opened.account) + "下打开编辑的，现在是" +
                          who(serviceNow, accountNow.value_or("")) +
                          "。\n\n为免把修改传到别的账户或服务器，这份编辑已暂停上传。用原账户重新登录（并连回原来的服务地址）"
                          "后会再提示上传；也可以不再上传，只把文件留在本地。\n\n本地副本：" + local,
                      {"重新登录原账户后上传", "只留在本地（不再上传）"});
    int answer = co_await asking;
    // The session may have ended while the question was up.
    if (!self->find(rel)) co_return false;
    if (answer == 1) {
      self->keepLocalOnly(rel, "account-changed");
    } else {
      // Looked up again rather than using `s`, which may point at an erased entry after the await.
      self->find(rel)->hold = Hold::paused;
      self->find(rel)->pausedUnder = now;
    }
    co_return false;
  }
  // No account on record (an older client's record, or none could be told at the
  // opening): the user says whether the account signed in now is the edit's own.
  auto asking = ask(self->dialogs, "请确认编辑所属的账户",
                    "「" + name + "」的编辑记录里没有打开时登录的账户（较早的客户端不记录它，或打开时确认不了账户）。\n\n现在是" +
                        who(serviceNow, *accountNow) +
                        "。只有这份文件是在这个账户下打开编辑的，才应上传到这里；否则请只留在本地。\n\n本地副本：" + local,
                    {"是这个账户，继续", "只留在本地（不再上传）"});
  int answer = co_await asking;
  s = self->find(rel);
  if (!s) co_return false;
  if (answer == 0) {
    // The confirmed service and account become the owner, so later checks judge against them
    // without asking.
    s->owner = {serviceNow, *accountNow};
    s->hold = Hold::none;
    self->saveSessions();
    self->audit.record("owner-confirmed", rel, {{"service", serviceNow}, {"account", *accountNow}});
    co_return true;
  }
  // Closed without an answer: asked again at the next change.
  if (answer == 1) self->keepLocalOnly(rel, "owner-unconfirmed");
  co_return false;
}

Task<void> EditSession::Impl::runFlow(std::shared_ptr<Impl> self, std::string rel) {
  // No second question while this one and everything it leads to runs.
  struct Clear {
    Impl* impl;
    // Runs on every exit from the coroutine, early returns included.
    ~Clear() { impl->prompting = false; }
  } clear{self.get()};
  auto allowing = ownerAllows(self, rel);
  if (!co_await allowing) co_return;
  auto asking = ask(self->dialogs, "本地文件已修改",
                    "「" + lastComponent(rel) + "」在本地被改过了。\n\n" + "要上传到服务器、替换原文件吗？",
                    {"上传替换", "稍后再说", "不上传（保留本地副本）"});
  int answer = co_await asking;
  // After a deferral or a decline, the current state stays marked as asked; only a later save
  // prompts again.
  if (answer == 0) {
    auto checking = uploadWithServerCheck(self, rel);
    co_await checking;
  } else if (answer == 1) {
    self->audit.record("upload-deferred", rel);
  } else {
    if (Session* s = self->find(rel)) s->promptedAt = s->lastLocal;
    self->audit.record("upload-declined", rel);
  }
}

Task<void> EditSession::Impl::uploadWithServerCheck(std::shared_ptr<Impl> self, std::string rel) {
  Session* s = self->find(rel);
  if (!s) co_return;
  auto local = self->backend.stat(s->localURL);
  // If the local copy cannot be read, nothing is sent and the user is not told.
  if (!local) co_return;
  auto reading = self->backend.serverStat(rel);
  std::optional<Stat> server = co_await reading;
  s = self->find(rel);
  if (!s) co_return;
  self->audit.record("upload-check", rel,
                  {{"local_size", local->size}, {"server_size", server ? server->size : -1}, {"base_size", s->base.size}});
  if (!server) {
    auto asking = ask(self->dialogs, "无法核对服务器版本",
                      "卷宗盘没有连接，拿不到服务器上这个文件的大小和修改时间。\n\n直接上传会覆盖服务器上的同名文件，确定吗？",
                      {"仍然上传", "取消"});
    int answer = co_await asking;
    if (answer == 0) {
      s = self->find(rel);
      if (!s) co_return;
      auto uploading = doUpload(self, rel, s->localURL, Mode::replace);
      co_await uploading;
    }
    co_return;
  }
  // After our own upload, serverRef holds the server's resulting state, so that upload is not
  // taken for someone else's change. Before any upload, the opening state is the reference.
  Stat reference = s->serverRef.value_or(s->base);
  if (server->sameVersion(reference)) {
    auto uploading = doUpload(self, rel, s->localURL, Mode::replace);
    co_await uploading;
  } else {
    auto resolving = askConflict(self, rel, *local, *server);
    co_await resolving;
  }
}

Task<void> EditSession::Impl::askConflict(std::shared_ptr<Impl> self, std::string rel, Stat local, Stat server) {
  Session* s = self->find(rel);
  if (!s) co_return;
  // Copied before any await, so they stay usable even if the session ends meanwhile.
  Stat base = s->base;
  fs::path localURL = s->localURL;
  self->audit.record("conflict", rel,
                  {{"local_size", local.size},
                   {"local_mtime", isoTime(local.mtime)},
                   {"server_size", server.size},
                   {"server_mtime", isoTime(server.mtime)},
                   {"base_size", base.size}});
  auto line = [](const Stat& st) {
    // Shown in the machine's zone.
    return byteCountText(st.size) + "  " + formatTime(st.mtime, "%m-%d %H:%M:%S", false);
  };
  std::string text = "你开始编辑后，服务器上这个文件也被改过。\n\n";
  text += "你编辑时：" + line(base) + "\n";
  text += "服务器现在：" + line(server) + "\n";
  text += "你本地现在：" + line(local) + "\n\n";
  text += "怎么处理？";
  auto asking = ask(self->dialogs, "服务器上的版本也变了", text, {"比对后决定", "两个都传", "取消"});
  int answer = co_await asking;
  if (answer == 0) {
    auto comparing = compare(self->conflicts, rel, localURL);
    ConflictChoice choice = co_await comparing;
    // Indexed by the enum's declared order: useLocal, useServer, keepBoth, cancel.
    static const char* const names[] = {"用本地版本", "用服务器版本", "两个都留", "取消"};
    logLine(tags::kEdit, std::string("比对结果：") + names[static_cast<int>(choice)] + " " + rel);
    switch (choice) {
      case ConflictChoice::useLocal: {
        auto uploading = doUpload(self, rel, localURL, Mode::replace);
        co_await uploading;
        break;
      }
      case ConflictChoice::useServer: {
        auto restoring = restoreFromServer(self, rel);
        co_await restoring;
        break;
      }
      case ConflictChoice::keepBoth: {
        auto uploading = doUpload(self, rel, localURL, Mode::suffix);
        co_await uploading;
        break;
      }
      case ConflictChoice::cancel:
        self->audit.record("conflict-cancel", rel);
        break;
    }
  } else if (answer == 1) {
    auto uploading = doUpload(self, rel, localURL, Mode::suffix);
    co_await uploading;
  } else {
    self->audit.record("conflict-cancel", rel);
  }
}

Task<void> EditSession::Impl::doUpload(std::shared_ptr<Impl> self, std::string rel, fs::path localURL, Mode mode) {
  // Asked again right before sending: the account may have changed while a question
  // or the comparison window was up.
  auto allowing = ownerAllows(self, rel);
  if (!co_await allowing) co_return;
  // Replace mode writes back to the same server path; suffix mode writes to a new name built from
  // the user and the current time.
  std::string serverPath = mode == Mode::suffix ? suffixed(rel, self->backend.userName(), self->clock.now()) : rel;
  // The state of the file as it is read for sending: a save during the upload is
  // newer than this and is asked about at the next poll.
  std::optional<Stat> sent = self->backend.stat(localURL);
  logLine(tags::kEdit, "上传 " + localURL.filename().string() + " → " + serverPath);
  json reply;
  std::optional<std::string> error;
  bool changedWhileSending = false;
  try {
    auto sending = self->backend.upload(serverPath, localURL);
    reply = co_await sending;
  } catch (const AppError& e) {
    error = describe(e);
    // Only this file error re-arms the session. Resetting promptedAt and setting settling makes
    // the first poll with a steady state ask again.
    changedWhileSending = e.domain == errors::kFile && e.code == errors::kFileChangedWhileSending;
  } catch (...) {
    error = describe(std::current_exception());
  }
  if (error) {
    self->audit.record("upload-fail", serverPath, {{"error", *error}});
    logLine(tags::kEdit, "上传失败 " + serverPath + "：" + *error, LogLevel::warning);
    std::string text = *error;
    // Still being saved: asked again once its size holds, whatever state it ends in.
    if (Session* s = changedWhileSending ? self->find(rel) : nullptr) {
      s->promptedAt.reset();
      s->settling = true;
      text += "\n\n服务器上的文件没有改动；保存完成后会再次询问上传。";
    }
    auto telling = ask(self->dialogs, "上传失败", text, {"好"});
    co_await telling;
    co_return;
  }
  // Missing or mistyped reply fields show up in the audit as false and -1.
  bool replaced = reply.is_object() && reply.contains("replaced") && reply["replaced"].is_boolean() &&
                  reply["replaced"].get<bool>();
  long long size = reply.is_object() && reply.contains("size") && reply["size"].is_number_integer()
                       ? reply["size"].get<long long>()
                       : -1;
  self->audit.record("upload-ok", serverPath,
                  {{"mode", mode == Mode::replace ? "replace" : "keep-both"},
                   {"server_replaced", replaced},
                   {"server_size", size}});
  // The session's references are updated before the user is told the upload succeeded.
  auto settling = afterUpload(self, rel, mode, sent);
  co_await settling;
  auto telling = ask(self->dialogs, mode == Mode::replace ? "已替换服务器原文件" : "已作为新文件上传", "服务器路径：\n" + serverPath,
                     {"好"});
  co_await telling;
}

Task<void> EditSession::Impl::afterUpload(std::shared_ptr<Impl> self, std::string rel, Mode mode,
                                          std::optional<Stat> sent) {
  if (mode == Mode::suffix) {
    // The edit went up under a new name, so its session ends.
    self->endSession(rel);
    co_return;
  }
  Session* s = self->find(rel);
  auto now = s ? self->backend.stat(s->localURL) : std::nullopt;
  // With no readable local copy the session ends as well.
  if (!s || !now) {
    self->endSession(rel);
    co_return;
  }
  s->base = sent.value_or(*now);
  // lastLocal is set equal to base, so a save made during sending differs from it and the next
  // poll sees that save.
  s->lastLocal = s->base;
  s->promptedAt.reset();
  s->settling = false;
  s->serverRef.reset();
  // Saved with serverRef cleared first. If the server cannot be read below, serverRef stays empty
  // and base becomes the reference.
  self->saveSessions();
  auto reading = self->backend.serverStat(rel);
  std::optional<Stat> server = co_await reading;
  if (Session* again = self->find(rel)) {
    again->serverRef = server;
    self->saveSessions();
  }
}

// First a claimed placement is made on a worker. The server file is then copied into its temporary
// path: no value means no mount, a non-empty string is an error, and an empty string is success.
// The placement then replaces the local copy, moving the edit aside, and the session ends. Every
// failure leaves the local copy untouched.
Task<void> EditSession::Impl::restoreFromServer(std::shared_ptr<Impl> self, std::string rel) {
  auto fail = [&rel, &self](const std::string& reason) {
    self->audit.record("restore-fail", rel, {{"error", reason}});
    logLine(tags::kEdit, "还原失败 " + rel + "：" + reason, LogLevel::warning);
    self->dialogs.alert("还原失败", reason + "\n\n本地副本没有改动。", {"好"});
  };
  Session* s = self->find(rel);
  if (!s) {
    self->audit.record("restore-skip", rel, {{"reason", "no-mount"}});
    co_return;
  }
  const fs::path local = s->localURL;
  const fs::path backupRoot = self->backend.backupRoot();
  // The copy's place reached through real folders only and claimed, off the main thread.
  auto beginning = onWorker(self->workers, [claims = self->backend.claims, backupRoot, local] {
    auto begun = FilePlacement::begin(claims, backupRoot, local, false);
    std::shared_ptr<FilePlacement> placement;
    if (begun.ok()) placement = std::move(begun).value();
    return std::make_pair(placement, begun.failure());
  });
  auto [placement, refused] = co_await beginning;
  if (refused) {
    fail(refused->message);
    co_return;
  }
  struct Drop {
    WorkerPool& workers;
    std::shared_ptr<FilePlacement>& placement;
    // Runs on every exit, including failures, so the placement is always handed to a worker for
    // release.
    ~Drop() { releaseOnWorker(&workers, std::move(placement)); }
  } drop{self->workers, placement};
  auto copying = self->backend.copyFromServer(rel, placement->temporaryPath());
  std::optional<std::string> copied = co_await copying;
  if (!copied) {
    self->audit.record("restore-skip", rel, {{"reason", "no-mount"}});
    self->dialogs.alert("还原失败", "卷宗盘没有连接，拿不到服务器上的文件。\n\n本地副本没有改动。", {"好"});
    co_return;
  }
  if (!copied->empty()) {
    fail(*copied);
    co_return;
  }
  // The local edit goes to "_旧版本" once the server copy is whole; then it takes its place.
  auto replacing = onWorker(self->workers, [p = placement, keepOld = CaseFileCache(backupRoot, nullptr, {}).keepOld(
                                                                   local.filename().string())]() -> std::string {
    auto placed = p->replace(keepOld);
    return placed.ok() ? std::string() : placed.error().message;
  });
  std::string error = co_await replacing;
  if (!error.empty()) {
    fail(error);
    co_return;
  }
  self->endSession(rel);
  self->audit.record("restore-server-version", rel);
  auto telling = ask(self->dialogs, "已用服务器版本覆盖本地", "本地副本已还原为服务器上的内容。", {"好"});
  co_await telling;
}

EditSession::EditSession(Backend backend, Dialogs& dialogs, ConflictPresenter& conflicts, PreviewPresenter& previews,
                         EditingFiles& editing, WorkerPool& workers, AuditLog& audit, const Clock& clock)
    : impl_(std::make_shared<Impl>(std::move(backend), dialogs, conflicts, previews, editing, workers, audit, clock)) {}

EditSession::~EditSession() {
  // Flows end first, then the timer stops, then pending writes finish, so the records on disk
  // reflect the final sessions.
  impl_->work.end();
  impl_->stopWatching();
  // The process ends with the sessions on disk.
  impl_->records.wait();
}

void EditSession::openForEdit(const std::string& rel) {
  // An existing session keeps its base and server reference; the file is opened again and the
  // timer restarted.
  if (Impl::Session* s = impl_->find(rel)) {
    // The open session keeps its reference states; the file is only shown again.
    logLine(tags::kEdit, "继续编辑 " + rel);
    impl_->openIfDocument(rel, s->localURL);
    impl_->startWatching();
    return;
  }
  if (!impl_->opening.insert(rel).second) return;
  impl_->work.spawn(Impl::runOpen(impl_, rel));
}

// "dir/report.docx" for user "u" becomes "dir/report__本地-u-YYYYmmdd-HHMMSS.docx", using the
// machine's local time. "a.tar.gz" keeps only "gz" as its extension. A name with no extension gets
// the suffix at its end.
std::string EditSession::suffixed(const std::string& path, const std::string& user,
                                  std::chrono::system_clock::time_point at) {
  auto slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  fs::path n = fs::u8path(name);
  std::string ext = n.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::string stem = ext.empty() ? name : n.stem().string();
  std::string result = stem + "__本地-" + (user.empty() ? std::string("未知") : user) + "-" +
                       formatTime(at, "%Y%m%d-%H%M%S", false);
  if (!ext.empty()) result += "." + ext;
  return dir + result;
}

void EditSession::restoreSessions() { impl_->restore(); }

bool EditSession::isEditing(const std::string& rel) const { return impl_->find(rel) != nullptr; }

// True while a flow started by tick is running.
bool EditSession::busy() const { return impl_->prompting; }

}  // namespace quorvel
