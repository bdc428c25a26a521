#include "features/editing/HotFolderWatcher.h"
#include "base/FailureText.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <utility>
#include <sstream>
#include <system_error>

#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/ShownText.h"
#include "base/StrictJson.h"
#include "core/FilePanels.h"
#include "core/NativeRequests.h"
#include "features/editing/NaturalOrder.h"
#include "platform/Desktop.h"
#include "platform/FileOps.h"
#include "platform/SnapshotWriter.h"
#include "platform/UserDefaults.h"
#include "platform/XdgDirs.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
constexpr const char* kConfigKey = "hotfolder.config.v1";
constexpr const char* kInboxName = "墨衡台收件箱";

using Sizes = std::map<std::string, std::uintmax_t>;  // sorted by name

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
    if (!isPlainFile(it->path())) {
      if (refused) refused->insert(name);
      continue;
    }
    std::error_code sec;
    auto size = fs::file_size(it->path(), sec);
    if (!sec) out.emplace(name, size);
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
  Impl(HotFolderWatcher& o, unsigned debounce) : owner(o), debounceMs(debounce) {}

  HotFolderWatcher& owner;
  GObjectPtr<GFileMonitor> monitor;
  SignalHandler monitorChanged;
  SourceId settle;  // the pending scan
  unsigned debounceMs;
  std::set<std::string> knownFiles;
  std::set<std::string> refusedNames;  // said once while they stay
  Sizes lastLook;  // sizes of new files seen but not offered yet
  QuickArchiveOpener* opener = nullptr;
  // Offered and not confirmed filed, by absolute path: true once offered again at a start.
  std::map<std::string, bool> offered;
  // The inbox the record's seen names belong to, and those names: what the last run
  // watched there (files offered or known). None: the watching never ran there.
  std::optional<std::string> seenFolder;
  std::set<std::string> seenNames;
  fs::path recordFile;  // none: nothing outlives the run
  bool reofferLooked = false;  // the first start of this run looked at the record
  SourceId reoffer;
  std::vector<fs::path> reofferFiles;  // waiting for the next turn of the main loop
  // Last: destroyed first, it writes what is still pending while the rest lives.
  std::unique_ptr<SnapshotWriter> writer;

  fs::path folder() const { return folderOf(owner.config->folderPath); }

  static void onEvent(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->lookAt(file);
    self->lookAt(other);
    self->scheduleScan();
  }

  // Remembers the size of a new file at the moment of its event: the scan offers it
  // only when the size has not moved since (a scanner may still be writing).
  void lookAt(GFile* file) {
    if (!file) return;
    GCharPtr path(g_file_get_path(file));
    if (!path) return;
    fs::path p(path.get());
    std::string name = p.filename().string();
    if (!accepted(name) || knownFiles.count(name) || !sameFolder(p.parent_path(), folder())) return;
    std::error_code ec;
    if (!isPlainFile(p)) return;
    auto size = fs::file_size(p, ec);
    if (!ec) lastLook[name] = size;
  }

  // Links and other entries that are no regular file are never offered; each is said
  // once while it stays.
  void sayRefused(const fs::path& dir, const std::set<std::string>& names) {
    std::set<std::string> fresh;
    for (const auto& name : names)
      if (!refusedNames.count(name)) fresh.insert(name);
    refusedNames = names;
    for (const auto& name : fresh) {
      auto reason = notRegularFileReason(dir / name);
      logLine(owner.logTag_, "不是普通文件，不会归档（" + reason.value_or("不是普通文件") + "）：" + escapeControls(name),
              LogLevel::warning);
    }
    if (fresh.empty()) return;
    owner.lastEventText.set("已忽略 " + std::to_string(fresh.size()) + " 项：「" + escapeControls(*fresh.begin()) +
                            "」" + (fresh.size() > 1 ? "等" : "") + "不是普通文件");
    owner.refused_.emit(refusedSentence(fresh));
  }

  // Every event restarts the delay: a burst leads to one scan after the last event.
  void scheduleScan() {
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
    fs::path dir = folder();
    std::set<std::string> notPlain;
    Sizes current = listAccepted(dir, &notPlain);
    sayRefused(dir, notPlain);
    Sizes fresh;
    bool unsettled = false;
    for (const auto& [name, size] : current) {
      if (knownFiles.count(name)) continue;
      fresh.emplace(name, size);
      auto look = lastLook.find(name);
      if (look == lastLook.end() || look->second != size) unsettled = true;
    }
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
    lastLook.clear();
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
    for (const auto& url : urls) offered[url.string()] = false;
    seenFolder = dir.string();
    seenNames = knownFiles;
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
    for (const auto& [path, again] : offered) list.push_back({{"path", path}, {"offeredAgain", again}});
    nlohmann::json record{{"offered", list}};
    if (seenFolder) record["seen"] = {{"folder", *seenFolder}, {"names", seenNames}};
    writer->write(recordFile, record.dump(1));
  }

  // What the watching knows of the inbox now is what a later run compares with.
  void rememberSeen() {
    if (!writer) return;
    std::string dir = folder().string();
    if (seenFolder == dir && seenNames == knownFiles) return;
    seenFolder = dir;
    seenNames = knownFiles;
    saveRecord();
  }

  void loadRecord() {
    offered.clear();
    seenFolder.reset();
    seenNames.clear();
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
          StrictJson::boolean(entry, "offeredAgain", again) && fs::path(path).is_absolute())
        offered[path] = again;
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
    seenFolder = seenIn;
  }

  // At a start of the watching: the files the last watching of this inbox saw count as
  // known; the others arrived since and are offered once their size holds. Without a
  // record of this inbox (its first watching) every file present counts as known.
  void takeKnownAtStart(const fs::path& dir, const Sizes& present) {
    knownFiles = namesOf(present);
    lastLook.clear();
    if (!writer || seenFolder != dir.string()) return;
    for (const auto& [name, size] : present)
      if (!seenNames.count(name) && !offered.count((dir / name).string())) {
        knownFiles.erase(name);
        lastLook[name] = size;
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
    if (reofferLooked || !writer) return;
    reofferLooked = true;
    std::vector<fs::path> again;
    std::set<std::string> unfiled;
    bool changed = false;
    for (auto it = offered.begin(); it != offered.end();) {
      fs::path p(it->first);
      if (!isPlainFile(p)) {  // no longer there: nothing to offer
        it = offered.erase(it);
        changed = true;
        continue;
      }
      if (sameFolder(p.parent_path(), dir) && present.count(p.filename().string())) {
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
    if (again.empty()) return;
    reofferFiles = std::move(again);
    reoffer = SourceId(g_idle_add(&Impl::onReoffer, this));
  }

  static gboolean onReoffer(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->reoffer.forget();
    self->offerAgain(std::exchange(self->reofferFiles, {}));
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

HotFolderWatcher::HotFolderWatcher(UserDefaults& defaults, FilePanels& panels, Desktop& desktop, unsigned debounceMs)
    : config(Config::load(defaults)),
      defaults_(defaults),
      panels_(panels),
      desktop_(desktop),
      logTag_(tags::kHotFolder),
      impl_(std::make_unique<Impl>(*this, debounceMs)) {}

// The monitor and the pending scan go with the watcher: no callback reaches it after.
HotFolderWatcher::~HotFolderWatcher() { stopWatching(); }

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
  const Sizes present = listAccepted(dir);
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
  return "收件箱里的 " + namedList(names) + " 不是普通文件（符号链接、文件夹等），不会归档";
}

std::string HotFolderWatcher::unfiledSentence(const std::set<std::string>& names) {
  return "收件箱里的 " + namedList(names) + " 已两次打开快速归档仍未归档，不会再自动打开；请手动归档或移出收件箱";
}

void HotFolderWatcher::stopWatching() {
  impl_->settle.reset();
  if (impl_->reoffer) impl_->reofferLooked = false;  // not offered yet: the next start does it
  impl_->reoffer.reset();
  impl_->reofferFiles.clear();
  impl_->monitorChanged.disconnect();
  if (impl_->monitor) {
    g_file_monitor_cancel(impl_->monitor);
    impl_->monitor.reset();
  }
  impl_->lastLook.clear();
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
  impl_->reofferLooked = false;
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
  std::error_code ec;
  fs::create_directories(archive, ec);
  int moved = 0;
  for (const auto& file : files) {
    // Files picked or dropped from elsewhere in the same window are not the inbox's.
    if (!sameFolder(file.parent_path(), inbox)) {
      logLine(logTag_, "不在收件箱中，保留原处：" + file.string());
      continue;
    }
    // An earlier archived file of the same name stays; the new one takes a free name.
    fs::path name = file.filename();
    fs::path target = archive / name;
    int rc = FileOps::moveNoReplace(file, target);
    for (int n = 2; rc == EEXIST && n < 1000; ++n) {
      target = numbered(archive, name, n);
      rc = FileOps::moveNoReplace(file, target);
    }
    if (rc == 0) {
      ++moved;
      if (target.filename() != name)
        logLine(logTag_, "归档中已有同名文件，新文件存为 " + target.filename().string());
    } else {
      logLine(logTag_, "归档失败，文件留在收件箱：" + file.string() + "：" + FileOps::errorText(rc),
              LogLevel::warning);
    }
  }
  if (moved) logLine(logTag_, "已归档 " + std::to_string(moved) + " 个文件到 " + archive.string());
  impl_->knownFiles = namesOf(listAccepted(inbox));
  for (const auto& name : impl_->knownFiles) impl_->lastLook.erase(name);
  if (impl_->monitor) impl_->rememberSeen();
}

}  // namespace quorvel
