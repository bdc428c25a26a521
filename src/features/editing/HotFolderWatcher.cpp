#include "features/editing/HotFolderWatcher.h"
#include "base/FailureText.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <sstream>
#include <tuple>
#include <type_traits>
#include <system_error>

#include "base/ByteCount.h"
#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/ShownText.h"
#include "base/StrictJson.h"
#include "core/AccountOwner.h"
#include "core/AccountSlot.h"
#include "core/FilePanels.h"
#include "core/NativeRequests.h"
#include "features/editing/NaturalOrder.h"
#include "platform/CaseTree.h"
#include "platform/Desktop.h"
#include "platform/FileOps.h"
#include "platform/FilePlacement.h"
#include "platform/OpenWriters.h"
#include "platform/SnapshotWriter.h"
#include "platform/UserDefaults.h"
#include "platform/XdgDirs.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
constexpr const char* kConfigKey = "hotfolder.config.v1";
constexpr const char* kInboxName = "墨衡台收件箱";

// What tells one file from another of the same name: a file deleted and another
// written under its name, or a file changed, is another file.
struct Identity {
  std::uint64_t device = 0, inode = 0;
  std::uintmax_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                  static_cast<std::uintmax_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

nlohmann::json identityJson(const std::string& name, const Identity& id) {
  return {{"name", name}, {"device", id.device}, {"inode", id.inode}, {"size", id.size}, {"mtimeNs", id.mtimeNs}};
}

std::optional<std::pair<std::string, Identity>> identityFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  std::string name;
  Identity id;
  auto number = [&](const char* key, auto& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return false;
    out = it->get<std::remove_reference_t<decltype(out)>>();
    return true;
  };
  if (!StrictJson::text(j, "name", name) || !number("device", id.device) || !number("inode", id.inode) ||
      !number("size", id.size) || !number("mtimeNs", id.mtimeNs))
    return std::nullopt;
  return std::make_pair(name, id);
}

using Sizes = std::map<std::string, Identity>;  // sorted by name

std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool accepted(const std::string& name) {
  if (name.empty() || name.front() == '.' || name == HotFolderWatcher::kArchiveFolder) return false;
  std::string ext = fs::path(name).extension().string();
  if (ext.size() < 2) return false;
  return HotFolderWatcher::allowedExts().count(lowerAscii(ext.substr(1))) > 0;
}

// A regular file itself, never through a symbolic link: a link in the inbox would
// upload whatever it points at.
bool isPlainFile(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

// The accepted regular files directly in `folder` with their sizes; an unreadable
// folder lists as empty. Accepted names that are no regular file go to `refused`.
Sizes listAccepted(const fs::path& folder, std::set<std::string>* refused = nullptr) {
  Sizes out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // A folder dropped in is never archived: it is named like any other refused entry.
    std::error_code tec;
    const bool folderDropped = !name.empty() && name.front() != '.' && name != HotFolderWatcher::kArchiveFolder &&
                               it->symlink_status(tec).type() == fs::file_type::directory;
    if (folderDropped && refused) refused->insert(name);
    if (folderDropped || !accepted(name)) continue;
    auto id = identityOf(it->path());
    if (!id) {
      if (refused && !isPlainFile(it->path())) refused->insert(name);
      continue;
    }
    // A file larger than an upload takes is never offered (a sparse file claims any size).
    if (id->size > static_cast<std::uintmax_t>(kLargeTransferBytes)) {
      if (refused) refused->insert(name);
      continue;
    }
    out.emplace(name, *id);
  }
  return out;
}

std::set<std::string> namesOf(const Sizes& sizes) {
  std::set<std::string> names;
  for (const auto& [name, size] : sizes) names.insert(name);
  return names;
}

fs::path folderOf(const std::string& path) {
  fs::path p = fs::path(path).lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

std::string folderName(const std::string& path) { return folderOf(path).filename().string(); }

bool sameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  fs::path ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// "name (2).ext", "name (3).ext", …
fs::path numbered(const fs::path& folder, const fs::path& name, int n) {
  std::string ext = name.extension().string();
  return folder / (name.stem().string() + " (" + std::to_string(n) + ")" + ext);
}
}  // namespace

struct HotFolderWatcher::Impl {
  Impl(HotFolderWatcher& o, WorkerPool& pool, unsigned debounce) : owner(o), workers(pool), debounceMs(debounce) {}

  HotFolderWatcher& owner;
  WorkerPool& workers;
  // Counts the scans: the writers' answer is taken only by the scan that asked, while no
  // later event, scan or stop came.
  unsigned scanRound = 0;
  GObjectPtr<GFileMonitor> monitor;
  SignalHandler monitorChanged;
  SourceId settle;  // the pending scan
  unsigned debounceMs;
  std::set<std::string> knownFiles;
  std::set<std::string> refusedNames;  // said once while they stay
  Sizes lastLook;  // new files seen but not offered yet, as they were then
  // When each of them was last seen changing: a writer that closes between chunks leaves
  // a file still for a moment, so it is offered only once it held still for longer.
  std::map<std::string, std::chrono::steady_clock::time_point> changedAt;
  std::chrono::milliseconds holdStill() const { return std::chrono::milliseconds(debounceMs) * kHoldFactor; }
  Sizes present;   // the accepted files in the folder at the last look, as a later run compares them
  QuickArchiveOpener* opener = nullptr;
  // Offered and not confirmed filed, by absolute path: true once offered again at a start.
  std::map<std::string, bool> offered;
  // The inbox the record's seen names belong to, and those names: what the last run
  // watched there (files offered or known). None: the watching never ran there.
  std::optional<std::string> seenFolder;
  std::set<std::string> seenNames;
  Sizes seenFiles;                    // those of seenNames whose identity the record kept
  std::set<std::string> seenRefused;  // entries never offered that the last run said
  fs::path recordFile;  // none: nothing outlives the run
  // The offers again of one account's session (of this run while no account is followed):
  // a change takes them, the pending offer with them.
  struct Reoffers {
    bool looked = false;  // the first start looked at the record
    SourceId pending;     // removed with the offers: its callback is this Impl's
    std::vector<fs::path> files;  // waiting for the next turn of the main loop
  };
  std::unique_ptr<AccountSlot<Reoffers>> reoffers = std::make_unique<AccountSlot<Reoffers>>(nullptr);
  Reoffers& offers() { return reoffers->get(); }
  // The account each offer was made under ("": none was signed in); an entry of an older
  // record names none and counts as the account known when the owner was first followed.
  std::map<std::string, std::string> offerAccount;
  AccountOwner* account = nullptr;
  std::string accountAtStart;
  ScopedConnection accountShown;
  // Last: destroyed first, it writes what is still pending while the rest lives.
  std::unique_ptr<SnapshotWriter> writer;

  std::string accountNow() const { return account ? account->known() : std::string(); }
  std::string accountOf(const std::string& path) const {
    auto it = offerAccount.find(path);
    return it == offerAccount.end() ? accountAtStart : it->second;
  }

  fs::path folder() const { return folderOf(owner.config->folderPath); }

  void stopMonitor() {
    ++scanRound;  // a look for writers in flight answers no one
    settle.reset();
    monitorChanged.disconnect();
    if (monitor) {
      g_file_monitor_cancel(monitor);
      monitor.reset();
    }
    lastLook.clear();
  }

  static void onEvent(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->lookAt(file);
    self->lookAt(other);
    self->scheduleScan();
  }

  // Remembers a new file as it is at the moment of its event: the scan offers it only
  // when it has not changed since (a scanner may still be writing).
  void lookAt(GFile* file) {
    if (!file) return;
    GCharPtr path(g_file_get_path(file));
    if (!path) return;
    fs::path p(path.get());
    std::string name = p.filename().string();
    if (!accepted(name) || knownFiles.count(name) || !sameFolder(p.parent_path(), folder())) return;
    if (auto id = identityOf(p)) {
      auto look = lastLook.find(name);
      if (look == lastLook.end() || !(look->second == *id)) changedAt[name] = std::chrono::steady_clock::now();
      lastLook[name] = *id;
    }
  }

  // Links and other entries that are no regular file are never offered; each is said
  // once while it stays.
  void sayRefused(const fs::path& dir, const std::set<std::string>& names) {
    std::set<std::string> fresh;
    for (const auto& name : names)
      if (!refusedNames.count(name)) fresh.insert(name);
    refusedNames = names;
    std::set<std::string> notPlain, tooLarge;
    for (const auto& name : fresh) {
      const auto odd = notRegularFileReason(dir / name);
      const auto reason = odd ? odd : notUploadableReason(dir / name);
      (odd || !reason ? notPlain : tooLarge).insert(name);
      logLine(owner.logTag_,
              std::string(odd || !reason ? "不是普通文件，" : "") + "不会归档（" + reason.value_or("不是普通文件") +
                  "）：" + escapeControls(name),
              LogLevel::warning);
    }
    if (fresh.empty()) return;
    const bool large = notPlain.empty();
    const std::set<std::string>& named = large ? tooLarge : notPlain;
    owner.lastEventText.set("已忽略 " + std::to_string(fresh.size()) + " 项：「" + escapeControls(*named.begin()) +
                            "」" + (fresh.size() > 1 ? "等" : "") + (large ? "超过上传上限" : "不是普通文件"));
    if (!notPlain.empty()) owner.refused_.emit(refusedSentence(notPlain));
    if (!tooLarge.empty()) owner.refused_.emit(tooLargeSentence(tooLarge));
  }

  // Every event restarts the delay: a burst leads to one scan after the last event.
  void scheduleScan() {
    ++scanRound;
    settle.reset();
    settle = SourceId(g_timeout_add(debounceMs, &Impl::onSettled, this));
  }

  static gboolean onSettled(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->settle.forget();
    self->scanForNewFiles();
    return G_SOURCE_REMOVE;
  }

  void scanForNewFiles() {
    const unsigned round = ++scanRound;
    fs::path dir = folder();
    std::set<std::string> notPlain;
    Sizes current = listAccepted(dir, &notPlain);
    sayRefused(dir, notPlain);
    Sizes fresh;
    bool unsettled = false;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [name, id] : current) {
      if (knownFiles.count(name)) continue;
      fresh.emplace(name, id);
      auto look = lastLook.find(name);
      if (look == lastLook.end() || !(look->second == id)) {
        unsettled = true;  // changed since the last look
        changedAt[name] = now;
      } else if (now - changedAt.try_emplace(name, now).first->second < holdStill()) {
        unsettled = true;  // still, but not for long enough yet
      }
    }
    // Or still held open by its writer: every process's open files are read off the
    // main thread.
    if (!unsettled && !fresh.empty()) {
      owner.scope_.spawn(lookForWriters(round, std::move(dir), std::move(current), std::move(fresh)));
      return;
    }
    decide(dir, current, fresh, unsettled);
  }

  Task<void> lookForWriters(unsigned round, fs::path dir, Sizes current, Sizes fresh) {
    std::vector<fs::path> files;
    for (const auto& [name, id] : fresh) files.push_back(dir / name);
    auto looking = onWorker(workers, [files = std::move(files)] { return anyOpenForWriting(files); });
    const bool held = co_await looking;
    if (round != scanRound) co_return;  // a later look decides
    decide(dir, current, fresh, held);
  }

  void decide(const fs::path& dir, const Sizes& current, const Sizes& fresh, bool unsettled) {
    // New files that are still being written stay new (and are looked at again
    // later); the others of the same batch wait with them, so they arrive together.
    if (unsettled) {
      knownFiles.clear();
      for (const auto& [name, size] : current)
        if (!fresh.count(name)) knownFiles.insert(name);
      lastLook = fresh;
      scheduleScan();
      return;
    }
    knownFiles = namesOf(current);  // files that left are forgotten
    present = current;
    lastLook.clear();
    changedAt.clear();
    if (fresh.empty()) {
      rememberSeen();
      return;
    }

    std::vector<fs::path> urls;
    for (const auto& [name, size] : fresh) urls.push_back(dir / name);
    sortByNameNaturally(urls);  // "第2份" before "第10份"
    std::string joined;
    for (const auto& url : urls) joined += (joined.empty() ? "" : ", ") + url.filename().string();
    std::string count = std::to_string(urls.size());
    owner.lastEventText.set("发现 " + count + " 个新文件");
    logLine(owner.logTag_, "检测到 " + count + " 个新文件：" + joined);
    for (const auto& url : urls) {
      offered[url.string()] = false;
      offerAccount[url.string()] = accountNow();
    }
    takeSeen(dir);
    saveRecord();
    if (opener)
      opener->openQuickArchive(urls, "来自热文件夹「" + folderName(owner.config->folderPath) + "」", true);
    else
      logLine(owner.logTag_, "快速归档窗口尚未接入，新文件未能打开", LogLevel::warning);
  }

  // ---- the offer record ----

  void saveRecord() {
    if (!writer) return;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [path, again] : offered)
      list.push_back({{"path", path}, {"offeredAgain", again}, {"account", accountOf(path)}});
    nlohmann::json record{{"offered", list}};
    if (seenFolder) {
      nlohmann::json files = nlohmann::json::array();
      for (const auto& [name, id] : seenFiles) files.push_back(identityJson(name, id));
      record["seen"] = {{"folder", *seenFolder}, {"names", seenNames}, {"files", files}, {"refused", seenRefused}};
    }
    writer->write(recordFile, record.dump(1));
  }

  void takeSeen(const fs::path& dir) {
    seenFolder = dir.string();
    seenNames = knownFiles;
    seenFiles.clear();
    for (const auto& name : knownFiles)
      if (auto it = present.find(name); it != present.end()) seenFiles.insert(*it);
    seenRefused = refusedNames;
  }

  // What the watching knows of the inbox now is what a later run compares with.
  void rememberSeen() {
    if (!writer) return;
    const auto before = std::make_tuple(seenFolder, seenNames, seenFiles, seenRefused);
    takeSeen(folder());
    if (before == std::make_tuple(seenFolder, seenNames, seenFiles, seenRefused)) return;
    saveRecord();
  }

  void loadRecord() {
    offered.clear();
    seenFolder.reset();
    seenNames.clear();
    seenFiles.clear();
    seenRefused.clear();
    std::error_code ec;
    if (!fs::exists(recordFile, ec)) return;
    std::ifstream in(recordFile, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto json = nlohmann::json::parse(bytes.str(), nullptr, false);
    const nlohmann::json* list = json.is_object() && json.contains("offered") ? &json["offered"] : nullptr;
    if (!in || !list || !list->is_array()) {
      logLine(owner.logTag_, "收件箱提示记录无法读取，上次未归档的文件不会再次提示：" + recordFile.string(),
              LogLevel::warning);
      return;
    }
    for (const auto& entry : *list) {
      std::string path;
      bool again = false;
      if (entry.is_object() && StrictJson::text(entry, "path", path) &&
          StrictJson::boolean(entry, "offeredAgain", again) && fs::path(path).is_absolute()) {
        offered[path] = again;
        if (auto a = entry.find("account"); a != entry.end() && a->is_string()) offerAccount[path] = a->get<std::string>();
      }
    }
    // Kept by a client that remembers what it saw; an older record has none, and the
    // files then in the inbox count as known, as at a first start.
    const nlohmann::json* seen = json.contains("seen") ? &json["seen"] : nullptr;
    std::string seenIn;
    if (!seen) return;
    if (!seen->is_object() || !StrictJson::text(*seen, "folder", seenIn) || !seen->contains("names") ||
        !(*seen)["names"].is_array()) {
      logLine(owner.logTag_, "收件箱记录中已见文件的列表无法读取，这次启动前放入的文件不会提示：" + recordFile.string(),
              LogLevel::warning);
      return;
    }
    for (const auto& name : (*seen)["names"])
      if (name.is_string()) seenNames.insert(name.get<std::string>());
    // Kept by a client that tells files by identity; an older record names them only.
    if (auto files = seen->find("files"); files != seen->end() && files->is_array())
      for (const auto& file : *files)
        if (auto entry = identityFromJson(file); entry && seenNames.count(entry->first)) seenFiles.insert(*entry);
    if (auto refused = seen->find("refused"); refused != seen->end() && refused->is_array())
      for (const auto& name : *refused)
        if (name.is_string()) seenRefused.insert(name.get<std::string>());
    seenFolder = seenIn;
  }

  // At a start of the watching: the files the last watching of this inbox saw count as
  // known, told by their identity where the record kept it (a file deleted and another
  // written under its name is new); the others arrived since and are offered once they
  // hold still. Without a record of this inbox (its first watching) every file present
  // counts as known.
  void takeKnownAtStart(const fs::path& dir, const Sizes& found) {
    knownFiles = namesOf(found);
    present = found;
    lastLook.clear();
    if (!writer || seenFolder != dir.string()) return;
    for (const auto& [name, id] : found) {
      auto kept = seenFiles.find(name);
      const bool seen = seenNames.count(name) && (kept == seenFiles.end() || kept->second == id);
      if (!seen && !offered.count((dir / name).string())) {
        knownFiles.erase(name);
        lastLook[name] = id;
      }
    }
    if (lastLook.empty()) return;
    logLine(owner.logTag_, "上次运行后收件箱里新增了 " + std::to_string(lastLook.size()) + " 个文件");
    scheduleScan();
  }

  // The service confirmed these filed: they are not offered again.
  void forgetConfirmed(const std::vector<fs::path>& files) {
    bool changed = false;
    for (const auto& file : files)
      for (auto it = offered.begin(); it != offered.end();) {
        fs::path p(it->first);
        if (p.filename() == file.filename() && (p == file || sameFolder(p.parent_path(), file.parent_path()))) {
          it = offered.erase(it);
          changed = true;
        } else {
          ++it;
        }
      }
    if (changed) saveRecord();
  }

  // At the first start of a run: files of this inbox offered before and never
  // confirmed are offered once more, by name; offered again already, they are only said.
  void offerUnconfirmed(const fs::path& dir, const std::set<std::string>& present) {
    if (offers().looked || !writer) return;
    // The offers wait until it is known who is signed in.
    if (account && account->current->phase != AccountNow::Phase::signedIn) return;
    offers().looked = true;
    std::vector<fs::path> again;
    std::set<std::string> unfiled, ofAnother;
    bool changed = false;
    for (auto it = offered.begin(); it != offered.end();) {
      fs::path p(it->first);
      if (!isPlainFile(p)) {  // no longer there: nothing to offer
        it = offered.erase(it);
        changed = true;
        continue;
      }
      if (sameFolder(p.parent_path(), dir) && present.count(p.filename().string())) {
        const std::string whose = accountOf(it->first);
        if (account && !whose.empty() && whose != accountNow()) {  // kept for its own account
          ofAnother.insert(p.filename().string());
          ++it;
          continue;
        }
        if (it->second) {
          logLine(owner.logTag_, "已再次提示过仍未归档，不再提示（文件仍在收件箱）：" + escapeControls(p.filename().string()),
                  LogLevel::warning);
          unfiled.insert(p.filename().string());
          it = offered.erase(it);
          changed = true;
          continue;
        }
        again.push_back(dir / p.filename());
      }
      ++it;
    }
    if (changed) saveRecord();
    if (!unfiled.empty()) owner.unfiled_.emit(unfiledSentence(unfiled));
    if (!ofAnother.empty()) {
      logLine(owner.logTag_, "收件箱中有 " + std::to_string(ofAnother.size()) + " 个文件属于其他账号，不在当前账号下提示归档");
      owner.unfiled_.emit(offersOfAnotherSentence(ofAnother));
    }
    if (again.empty()) return;
    Reoffers& r = offers();
    r.files = std::move(again);
    r.pending = SourceId(g_idle_add(&Impl::onReoffer, this));
  }

  static gboolean onReoffer(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    Reoffers& r = self->offers();
    r.pending.forget();
    self->offerAgain(std::exchange(r.files, {}));
    return G_SOURCE_REMOVE;
  }

  void offerAgain(std::vector<fs::path> files) {
    sortByNameNaturally(files);
    std::string joined;
    for (const auto& f : files) {
      offered[f.string()] = true;
      joined += (joined.empty() ? "" : "、") + escapeControls(f.filename().string());
    }
    saveRecord();
    std::string count = std::to_string(files.size());
    owner.lastEventText.set("再次提示 " + count + " 个上次未归档的文件");
    logLine(owner.logTag_, "再次提示上次未确认归档的 " + count + " 个文件：" + joined);
    if (opener)
      opener->openQuickArchive(files, "热文件夹「" + folderName(owner.config->folderPath) + "」中上次未归档完成", true);
    else
      logLine(owner.logTag_, "快速归档窗口尚未接入，新文件未能打开", LogLevel::warning);
  }
};

const std::set<std::string>& HotFolderWatcher::allowedExts() {
  static const std::set<std::string> exts{"pdf", "doc",  "docx", "xls",  "xlsx", "ppt", "pptx",
                                          "jpg", "jpeg", "png",  "heic", "tiff", "txt", "zip"};
  return exts;
}

// ---- configuration ----

std::string HotFolderWatcher::Config::defaultFolderPath() { return (xdg::documentsDir() / kInboxName).string(); }

HotFolderWatcher::Config HotFolderWatcher::Config::load(const UserDefaults& store) {
  Config defaults;
  defaults.folderPath = defaultFolderPath();
  auto stored = store.object(kConfigKey);
  if (!stored || !stored->is_object()) return defaults;
  Config c;
  if (!StrictJson::boolean(*stored, "enabled", c.enabled) || !StrictJson::text(*stored, "folderPath", c.folderPath) ||
      !StrictJson::boolean(*stored, "moveAfterUpload", c.moveAfterUpload))
    return defaults;
  return c;
}

void HotFolderWatcher::Config::save(UserDefaults& store) const {
  store.set(kConfigKey,
            nlohmann::json{{"enabled", enabled}, {"folderPath", folderPath}, {"moveAfterUpload", moveAfterUpload}});
}

// ---- the watcher ----

HotFolderWatcher::HotFolderWatcher(UserDefaults& defaults, FilePanels& panels, Desktop& desktop, WorkerPool& workers,
                                   unsigned debounceMs)
    : config(Config::load(defaults)),
      defaults_(defaults),
      panels_(panels),
      desktop_(desktop),
      logTag_(tags::kHotFolder),
      impl_(std::make_unique<Impl>(*this, workers, debounceMs)) {}

// The monitor and the pending scan go with the watcher, the pending offer with its slot:
// no callback reaches it after. The account's owner may have gone first.
HotFolderWatcher::~HotFolderWatcher() { impl_->stopMonitor(); }

void HotFolderWatcher::setOpener(QuickArchiveOpener* opener) { impl_->opener = opener; }

void HotFolderWatcher::startIfEnabled(bool diagnosticRun) {
  if (diagnosticRun) return;
  if (config->enabled) startWatching();
}

void HotFolderWatcher::startWatching() {
  stopWatching();
  fs::path dir = impl_->folder();
  std::error_code ec;
  fs::create_directories(dir, ec);  // a failure shows when the folder is opened below
  std::set<std::string> notPlain;
  const Sizes present = listAccepted(dir, &notPlain);
  impl_->knownFiles = namesOf(present);

  // The monitor itself would accept an unreadable folder and stay silent.
  std::error_code readEc;
  fs::directory_iterator probe(dir, readEc);
  GErrorPtr err;
  GObjectPtr<GFileMonitor> monitor;
  if (!readEc) {
    GObjectPtr<GFile> file = GObjectPtr<GFile>::adopt(g_file_new_for_path(dir.c_str()));
    monitor = GObjectPtr<GFileMonitor>::adopt(g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, err.out()));
  }
  if (!monitor) {
    std::string reason = readEc ? failure::systemErrorText(readEc) : err.message();
    logLine(logTag_, "无法打开监控目录 " + dir.string() + "：" + reason, LogLevel::warning);
    lastEventText.set("无法打开监控目录");
    return;
  }
  impl_->monitor = std::move(monitor);
  impl_->monitorChanged = SignalHandler(
      impl_->monitor.get(), g_signal_connect(impl_->monitor.get(), "changed", G_CALLBACK(&Impl::onEvent), impl_.get()));
  isWatching.set(true);
  lastEventText.set("监控中：" + folderName(config->folderPath));
  logLine(logTag_, "开始监控 " + dir.string());
  impl_->offerUnconfirmed(dir, impl_->knownFiles);
  impl_->takeKnownAtStart(dir, present);
  // Entries never offered that were placed while nothing watched are said now, as they
  // are while it watches; those the last watching of this inbox said are not again.
  if (impl_->writer && impl_->seenFolder == dir.string())
    for (const auto& name : notPlain)
      if (impl_->seenRefused.count(name)) impl_->refusedNames.insert(name);
  impl_->sayRefused(dir, notPlain);
  impl_->rememberSeen();
}

namespace {
// 「a」、「b」 … at most five named, then how many in all.
std::string namedList(const std::set<std::string>& names) {
  constexpr size_t kNamed = 5;
  std::string listed;
  size_t i = 0;
  for (const auto& name : names) {
    if (i++ == kNamed) break;
    listed += (listed.empty() ? "「" : "、「") + escapeControls(name) + "」";
  }
  if (names.size() > kNamed) listed += "等 " + std::to_string(names.size()) + " 项";
  return listed;
}
}  // namespace

std::string HotFolderWatcher::refusedSentence(const std::set<std::string>& names) {
  return "收件箱里的" + namedList(names) + "不是普通文件（符号链接、文件夹等），不会归档";
}

std::string HotFolderWatcher::tooLargeSentence(const std::set<std::string>& names) {
  return "收件箱里的" + namedList(names) + "超过单个文件 " + byteCountText(kLargeTransferBytes) + " 的上传上限，不会归档";
}

std::string HotFolderWatcher::unfiledSentence(const std::set<std::string>& names) {
  return "收件箱里的" + namedList(names) + "已两次打开快速归档仍未归档，不会再自动打开；请手动归档或移出收件箱";
}

std::string HotFolderWatcher::offersOfAnotherSentence(const std::set<std::string>& names) {
  return "收件箱里有上一个账号留下的 " + std::to_string(names.size()) + " 个文件（" + namedList(names) +
         "），不会在当前账号下提示归档；请由原账号登录后归档，或移出收件箱";
}

void HotFolderWatcher::followAccount(AccountOwner& owner) {
  Impl& impl = *impl_;
  impl.account = &owner;
  impl.accountAtStart = owner.known();
  // The offers live in the account's session: the last account's offers waiting to open
  // go with it, and the next account's are looked at once it is known. What this run
  // looked at and offered so far is the known account's.
  auto inSession = std::make_unique<AccountSlot<Impl::Reoffers>>(&owner);
  inSession->get() = std::exchange(impl.offers(), {});
  impl.reoffers = std::move(inSession);
  impl.accountShown = owner.current.changed().connect([this] {
    if (isWatching.get() && impl_->account->current->phase == AccountNow::Phase::signedIn)
      impl_->offerUnconfirmed(impl_->folder(), impl_->knownFiles);
  });
}

void HotFolderWatcher::stopWatching() {
  Impl::Reoffers& r = impl_->offers();
  if (r.pending) r.looked = false;  // not offered yet: the next start does it
  r.pending.reset();
  r.files.clear();
  impl_->stopMonitor();
  isWatching.set(false);
  lastEventText.set("未开启");
}

void HotFolderWatcher::setEnabled(bool on) {
  Config c = config.get();
  c.enabled = on;
  config.set(c);
  c.save(defaults_);
  if (on)
    startWatching();
  else
    stopWatching();
}

void HotFolderWatcher::chooseFolder() {
  FilePanels::FolderQuestion q;
  q.title = "选择收件箱文件夹";
  q.acceptLabel = "监控这个文件夹";
  q.folder = impl_->folder();
  panels_.askFolder(q, scope_.guard([this](std::optional<fs::path> chosen) {
    if (!chosen) return;  // cancelled: nothing changes
    Config c = config.get();
    c.folderPath = chosen->string();
    config.set(c);
    c.save(defaults_);
    if (c.enabled) startWatching();
  }));
}

std::optional<OpenFailure> HotFolderWatcher::openFolder() {
  fs::path dir = impl_->folder();
  std::error_code ec;
  fs::create_directories(dir, ec);
  GCharPtr uri(g_filename_to_uri(dir.c_str(), nullptr, nullptr));
  if (!uri) return OpenFailure{dir.string(), "这个路径无法作为文件夹打开"};
  return desktop_.tryOpen(uri.get());
}

void HotFolderWatcher::keepOfferRecord(const fs::path& file) {
  impl_->writer.reset();  // writes what the earlier record still had pending
  impl_->recordFile = file;
  impl_->loadRecord();
  impl_->offers().looked = false;
  impl_->writer = std::make_unique<SnapshotWriter>(
      writeFileAtomically, [tag = logTag_](const fs::path& f, bool, bool ok, const std::string& error) {
        if (!ok)
          logLine(tag, "收件箱提示记录写入失败，未归档的文件重启后可能不再提示：" + f.string() +
                           (error.empty() ? "" : "（" + error + "）"),
                  LogLevel::warning);
      });
}

void HotFolderWatcher::archiveProcessedFiles(const std::vector<fs::path>& files) {
  impl_->forgetConfirmed(files);
  if (!config->moveAfterUpload) return;
  fs::path inbox = impl_->folder();
  fs::path archive = inbox / kArchiveFolder;
  // Moved relative to the opened inbox into an archive folder reached without a link:
  // a link standing at "_已归档" receives nothing.
  auto opened = OpenedFolder::walk(CaseTree::realLocation(inbox), {}, false, OpenedFolder::Purpose::write);
  auto into = opened.ok() ? OpenedFolder::walk(CaseTree::realLocation(inbox), {kArchiveFolder}, true)
                          : Result<OpenedFolder>(opened.error());
  if (!into.ok()) {
    logLine(logTag_, "归档失败，文件留在收件箱：" + into.error().message, LogLevel::warning);
    lastEventText.set("归档失败，文件留在收件箱：" + into.error().message);
  }
  int moved = 0;
  for (const auto& file : files) {
    // Files picked or dropped from elsewhere in the same window are not the inbox's.
    if (!sameFolder(file.parent_path(), inbox)) {
      logLine(logTag_, "不在收件箱中，保留原处：" + file.string());
      continue;
    }
    if (!into.ok()) continue;
    // An earlier archived file of the same name stays; the new one takes a free name.
    const fs::path name = file.filename();
    auto done = moveFileInto(opened.value(), name.string(), into.value(), [&](int n) {
      return n == 1 ? name.string() : numbered(archive, name, n).filename().string();
    }, 999);
    if (done.ok()) {
      ++moved;
      if (done.value() != name.string()) logLine(logTag_, "归档中已有同名文件，新文件存为 " + done.value());
    } else {
      logLine(logTag_, "归档失败，文件留在收件箱：" + file.string() + "：" + done.error().message, LogLevel::warning);
    }
  }
  if (moved) logLine(logTag_, "已归档 " + std::to_string(moved) + " 个文件到 " + archive.string());
  impl_->present = listAccepted(inbox);
  impl_->knownFiles = namesOf(impl_->present);
  for (const auto& name : impl_->knownFiles) impl_->lastLook.erase(name);
  if (impl_->monitor) impl_->rememberSeen();
}

}  // namespace quorvel
