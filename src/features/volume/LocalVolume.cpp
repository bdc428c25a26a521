/*
 * Connects to the case share through GIO and answers where its files are on this machine: at the
 * mounted root, as a GIO address when there is no FUSE path, or in the local mirror folder.
 * Connect, disconnect and preview run as coroutines in the volume's scope, waiting on mounts,
 * timers and worker jobs. Mount lookups are memoised per main-loop turn in lookup_, and each root
 * search records what it saw in seen_ under a mutex for other threads to read. The origins of
 * mounts this client made are kept in user defaults so disconnect can unmount them. Downloads go
 * through prepareDownload, the engine's write to engineFile, then finishDownload or
 * discardDownload.
 */
#include "features/volume/LocalVolume.h"

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/ErrorDomains.h"
#include "base/FailureText.h"
#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "base/Task.h"
#include "core/AppConfig.h"
#include "core/Dialogs.h"
#include "features/volume/CasePaths.h"
#include "features/volume/PreviewCache.h"
#include "features/volume/PreviewPresenter.h"
#include "platform/Desktop.h"
#include "platform/CaseTree.h"
#include "platform/FilePlacement.h"
#include "platform/Mounts.h"
#include "platform/UserDefaults.h"
#include "platform/XdgDirs.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
constexpr unsigned kPollMs = 400;
constexpr unsigned kMountDeadlineMs = 8000;
constexpr unsigned kUnmountSettleMs = 800;
constexpr unsigned kProgressDelayMs = 350;

// Right after a remount the FUSE path answers EIO for a moment: it is there.
bool existsNow(const fs::path& p) {
  std::error_code ec;
  // An EIO error counts as present, so a mount that is still settling is not taken for a missing
  // file.
  return fs::exists(p, ec) || ec.value() == EIO;
}

std::optional<fs::path> mirrorIfPresent() {
  fs::path m = AppConfig::mirrorDir();
  std::error_code ec;
  if (fs::is_directory(m, ec)) return m;
  return std::nullopt;
}

std::vector<std::string> gvfsEntries() {
  std::vector<std::string> out;
  std::error_code ec;
  // A listing error ends the loop and keeps the entries read so far; a missing folder yields none.
  for (fs::directory_iterator it(Mounts::fuseDir(), ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  return out;
}

// The shares this client mounted, by scheme, host and port: a share restarted on
// another port leaves a mount the client made behind.
constexpr const char* kMountsMadeKey = "volume.mountsMade";

std::string originKey(const std::string& scheme, const std::string& host, int port) {
  if (port < 0) port = scheme == "davs" ? 443 : 80;
  return scheme + "://" + host + ":" + std::to_string(port);
}

std::optional<std::string> originOf(const std::string& uri) {
  auto parts = CasePaths::splitShareURI(uri);
  if (!parts) return std::nullopt;
  return originKey(parts->scheme, parts->host,
                   parts->port.empty() ? -1 : static_cast<int>(std::strtol(parts->port.c_str(), nullptr, 10)));
}

std::string fileURI(const fs::path& p) {
  GCharPtr uri(g_filename_to_uri(p.c_str(), nullptr, nullptr));
  // Empty when the path cannot be expressed as a file URI.
  return uri ? uri.get() : std::string();
}

}  // namespace

// The volume's coroutines, spawned in its scope: they end with it.
struct LocalVolume::Runs {
  static Task<void> connect(LocalVolume& v, Completion completion) {
    std::string uri = v.shareURI();
    if (!Mounts::davSupported()) {
      auto o = CasePaths::connectOutcome(CasePaths::MountFailure::noGvfs, "", uri);
      logLine(tags::kVolume, "挂载失败 GVfs 不可用", LogLevel::warning);
      v.alertOk(o.alertTitle, o.alertText);
      completion(false, o.message);
      co_return;
    }
    // The mount object is named before the await so it lives for the whole wait.
    auto mounting = Mounts::mount(uri, v.passwords_);
    Mounts::Result r = co_await mounting;
    // The mount changed the state, so the lookup memo of this turn is dropped.
    v.lookup_ = {};
    const AppError failure = r.error.value_or(AppError({}, 0, {}));
    CasePaths::MountErrorInfo info{failure.domain == g_quark_to_string(G_IO_ERROR), failure.code, failure.domain,
                                   failure.message, r.gaveUpAfterWrongPassword, r.cancelledByUser};
    auto kind = r.ok() ? CasePaths::MountFailure::none : CasePaths::classifyMountError(info);
    // A share that is already mounted counts as success and goes on to the root search.
    if (kind != CasePaths::MountFailure::none && kind != CasePaths::MountFailure::alreadyMounted) {
      logLine(tags::kVolume, "挂载失败 " + failure::logDetail(failure), LogLevel::warning);
      auto o = CasePaths::connectOutcome(kind, failure::shownText(failure, "连接卷宗盘"), uri);
      if (!o.alertTitle.empty()) v.alertOk(o.alertTitle, o.alertText);
      completion(false, o.message);
      co_return;
    }
    logLine(tags::kVolume, std::string("挂载返回 ") + (r.ok() ? "ok" : "已挂载"));
    // Recorded only after a successful mount, so disconnect later unmounts this origin as well.
    v.rememberMount(uri);
    // The FUSE path may lag behind the mount for a moment.
    auto deadline = g_get_monotonic_time() + gint64(kMountDeadlineMs) * 1000;
    // Polls every 400 ms for up to 8 s, dropping the memo each round so each check asks GIO again.
    for (;;) {
      if (auto root = v.mountedRoot()) {
        completion(true, root->string());
        co_return;
      }
      // Mounted but without a local path: the share will be read through GIO streams, so its
      // address is reported instead of a folder.
      if (v.isMounted() && !v.lookUpShare(uri).localPath) {
        logLine(tags::kVolume, "GVfs 没有本地路径（FUSE 不可用），改用 GIO 读取 " + uri);
        completion(true, uri);
        co_return;
      }
      if (g_get_monotonic_time() > deadline) {
        completion(false, "登录成功但挂载点没有出现（可在文件管理器里查看）");
        co_return;
      }
      co_await sleepFor(kPollMs);
      v.lookup_ = {};
    }
  }

  static Task<void> disconnect(LocalVolume& v, Completion completion, bool forgetPassword) {
    std::string uri = v.shareURI();
    auto root = v.mountedRoot();
    // Mounts of the share's host whose origin this client made, including any left on another port
    // or scheme.
    std::vector<std::string> targets = v.mountsMadeOfHost(uri);
    bool mounted = root || v.isMounted() || !targets.empty();
    // Saved passwords are forgotten even when nothing turns out to be mounted.
    if (forgetPassword) Mounts::forgetSavedPasswords(uri, "");
    if (!mounted) {
      completion(true, "本来就没挂载");
      co_return;
    }
    std::string where = root ? root->string() : uri;
    const std::string label = v.mountedLabel();
    // With no recorded mount, the share address itself is unmounted.
    if (targets.empty()) targets.push_back(uri);
    std::optional<AppError> failed;
    for (const auto& target : targets) {
      logLine(tags::kVolume, "卸载 " + (target == uri ? where : target));
      auto unmounting = Mounts::unmount(target);
      Mounts::Result r = co_await unmounting;
      // NOT_MOUNTED means the mount was already gone, which is not a failure; otherwise the last
      // failure is kept.
      if (r.error && r.error->code != G_IO_ERROR_NOT_MOUNTED) failed = r.error;
    }
    // Waits for GIO to settle before the state is checked again.
    co_await sleepFor(kUnmountSettleMs);
    v.lookup_ = {};
    // Gone only when neither the share nor an older mount of its host is left.
    const std::vector<std::string> left = v.mountsMadeOfHost(uri);
    if (!v.mountedRoot() && !v.isMounted() && left.empty()) {
      // The record of mounts made is cleared only once nothing of the host is left mounted.
      v.defaults_.remove(kMountsMadeKey);
      completion(true, "已卸载 " + (label.empty() ? uri : label));
      co_return;
    }
    if (failed) logLine(tags::kVolume, "卸载失败 " + failure::logDetail(*failed), LogLevel::warning);
    const std::string still = left.empty() ? uri : left.front();
    // The message names the first mount still left, or the share address, for a manual unmount
    // command.
    std::string text = failed ? failure::shownText(*failed, "断开卷宗盘") : "卷宗盘仍然挂载着：" + still;
    completion(false, text + "。请在文件管理器里点卷旁边的 ⏏，或在终端运行：gio mount -u " + still);
  }

  static Task<void> preview(LocalVolume& v, std::string rel) {
    // Shared so the timer callback and this frame hold the same progress frame.
    auto progress = std::make_shared<std::unique_ptr<PreviewPresenter::Progress>>();
    PreviewPresenter& previews = v.previews_;
    // The frame goes only at its wake-up: the timer may fire after the volume went. A
    // timer that fired is gone: it is not removed again.
    SourceId timer;
    timer = SourceId(postToMainAfter(kProgressDelayMs, v.scope_.guard([progress, &previews, &timer] {
      timer.forget();
      *progress = previews.showProgress("正在准备预览…");
    })));
    // Refreshes the seen root and stream address on this thread before the copy starts on a
    // worker.
    v.snapshot();
    PreviewCache& cache = v.cache_;
    // The worker writes its reason into this shared string, read here after the await.
    auto why = std::make_shared<std::string>();
    auto copying = onWorker(v.workers_, [rel, &cache, why] { return cache.ensureLocal(rel, why.get()); });
    std::optional<fs::path> local = co_await copying;
    // Cancels a pending progress timer and closes a frame that has already appeared.
    timer.reset();
    progress->reset();
    // What went wrong is said as it is: a refused place, a failed copy, a share that
    // does not answer.
    if (!local && !why->empty()) {
      logLine(tags::kVolume, "无法预览：" + rel + "：" + *why, LogLevel::warning);
      v.alertOk("无法预览这个文件", "没有拿到「" + fs::path(rel).filename().string() + "」的本地副本：\n" + *why);
      co_return;
    }
    if (!local) {
      // Logged only when neither a mounted root nor a GIO stream address was seen; the alert is
      // shown either way.
      if (!v.lastSeen().root && !v.lastSeen().streamURI)
        logLine(tags::kVolume, "未连接卷宗盘，无法预览：" + rel, LogLevel::warning);
      v.alertOk("还没有这个文件的本地副本",
                "预览需要先拿到文件：\n· 连上卷宗盘后点一次预览即可自动缓存\n· "
                "或在「本地卷宗镜像」里缓存这份卷宗");
      co_return;
    }
    logLine(tags::kPreview, "打开 " + local->filename().string());
    v.previews_.preview(*local);
  }
};

LocalVolume::LocalVolume(UserDefaults& defaults, Dialogs& dialogs, Desktop& desktop, PreviewPresenter& previews,
                         PasswordPrompter* passwords, WorkerPool& workers)
    : defaults_(defaults),
      dialogs_(dialogs),
      desktop_(desktop),
      previews_(previews),
      passwords_(passwords),
      workers_(workers),
      cache_(*this, workers) {}

LocalVolume::~LocalVolume() = default;

void LocalVolume::alertOk(const std::string& title, const std::string& text, AlertOwner over) {
  if (over.handle) dialogs_.alertOver(over, title, text, {"好"}, {});
  else dialogs_.alert(title, text, {"好"});
}

std::string LocalVolume::shareURI() const {
  if (auto s = defaults_.string(CasePaths::kShareURLKey))
    if (auto uri = CasePaths::shareURIFrom(*s)) return *uri;
  return CasePaths::kDefaultShareURL;
}

LocalVolume::ShareLookup LocalVolume::lookUpShare(const std::string& uri) {
  // Off the main thread there is no turn, so every call asks GIO afresh and leaves the memo alone.
  const auto turn = currentTurnStart();  // none off the main thread: no memo there
  if (turn && lookup_.turn == turn && lookup_.uri == uri) return lookup_;
  ShareLookup fresh{turn, uri, Mounts::isMounted(uri), std::nullopt};
  if (fresh.mounted) fresh.localPath = Mounts::localPath(uri);
  if (turn) lookup_ = fresh;
  return fresh;
}

std::optional<fs::path> LocalVolume::mountedRoot() {
  std::string uri = shareURI();
  CasePaths::RootSearch in;
  in.overridePath = defaults_.string(CasePaths::kRootOverrideKey);
  const ShareLookup share = lookUpShare(uri);
  in.shareLocalPath = share.localPath;
  in.gvfsDir = Mounts::fuseDir();
  in.gvfsEntries = gvfsEntries();
  if (auto parts = CasePaths::splitShareURI(uri)) in.share = *parts;
  in.exists = existsNow;
  auto root = CasePaths::findMountedRoot(in);
  {
    std::lock_guard lock(seenMutex_);
    seen_.root = root;
    // A stream address is recorded only when the share is mounted but no local root was found.
    seen_.streamURI = !root && share.mounted ? std::optional<std::string>(uri) : std::nullopt;
  }
  return root;
}

void LocalVolume::rememberMount(const std::string& uri) {
  auto origin = originOf(uri);
  if (!origin) return;
  // A stored value that is not an array is replaced rather than appended to.
  nlohmann::json made = defaults_.object(kMountsMadeKey).value_or(nlohmann::json::array());
  if (!made.is_array()) made = nlohmann::json::array();
  for (const auto& m : made)
    if (m.is_string() && m.get<std::string>() == *origin) return;
  made.push_back(*origin);
  defaults_.set(kMountsMadeKey, made);
}

std::vector<std::string> LocalVolume::mountsMadeOfHost(const std::string& uri) {
  std::vector<std::string> out;
  auto parts = CasePaths::splitShareURI(uri);
  if (!parts) return out;
  auto current = originOf(uri);
  nlohmann::json made = defaults_.object(kMountsMadeKey).value_or(nlohmann::json::array());
  auto wasMade = [&](const std::string& origin) {
    // The current share's origin counts as made even when it was never recorded.
    if (origin == current) return true;
    if (made.is_array())
      for (const auto& m : made)
        if (m.is_string() && m.get<std::string>() == origin) return true;
    return false;
  };
  for (const auto& mount : Mounts::davMountsOfHost(parts->host))
    if (wasMade(originKey(mount.scheme, parts->host, mount.port))) out.push_back(mount.rootURI);
  return out;
}

// A local root or a mount without one both count as mounted.
bool LocalVolume::isMounted() { return mountedRoot().has_value() || lookUpShare(shareURI()).mounted; }

LocalVolume::Snapshot LocalVolume::snapshot() {
  mountedRoot();
  return lastSeen();
}

LocalVolume::Snapshot LocalVolume::lastSeen() const {
  std::lock_guard lock(seenMutex_);
  return seen_;
}

std::optional<fs::path> LocalVolume::workRoot() {
  // The mounted share wins over the mirror.
  if (auto r = mountedRoot()) return r;
  return mirrorIfPresent();
}

std::optional<fs::path> LocalVolume::mapToLocal(const std::string& rel) {
  auto root = workRoot();
  if (!root) return std::nullopt;
  bool unsafe = false;
  auto p = CasePaths::mapUnder(*root, rel, &unsafe);
  // Only a path refused as unsafe is logged; a path with no pieces is refused silently.
  if (unsafe) logLine(tags::kVolume, "拒绝不安全路径 " + rel, LogLevel::warning);
  return p;
}

std::string LocalVolume::mountedLabel() {
  auto root = mountedRoot();
  // A folder the user named in the settings is shown as it is.
  if (root && defaults_.string(CasePaths::kRootOverrideKey) == root->string()) return root->string();
  // Empty when nothing is mounted; callers read an empty label as not connected.
  if (!root && !lookUpShare(shareURI()).mounted) return {};
  auto parts = CasePaths::splitShareURI(shareURI());
  // Falls back to the raw address when it cannot be split.
  return parts ? CasePaths::volumeLabel(*parts) : shareURI();
}

std::string LocalVolume::statusText() {
  std::string label = mountedLabel();
  return CasePaths::statusText(label.empty() ? std::nullopt : std::optional<std::string>(label), mirrorIfPresent());
}

void LocalVolume::alertNotConnected(AlertOwner over) {
  alertOk("还没有连接卷宗盘", "请先在「设置 → 本地卷宗盘」里连接。", over);
}

std::optional<OpenFailure> LocalVolume::openRoot(AlertOwner over) {
  auto root = mountedRoot();
  // Mounted without a local path: the file manager opens the share's address
  // itself.
  if (!root && lookUpShare(shareURI()).mounted) return desktop_.tryOpen(shareURI());
  // With no mount at all, the mirror folder is opened if it exists.
  if (!root) root = mirrorIfPresent();
  if (!root) {
    alertNotConnected(over);
    // The user was already told here, so no open failure is returned.
    return std::nullopt;
  }
  return desktop_.tryOpen(fileURI(*root));
}

void LocalVolume::reveal(const std::string& rel) {
  auto local = mapToLocal(rel);
  switch (CasePaths::revealStep(local, existsNow)) {
    case CasePaths::RevealStep::notConnected:
      logLine(tags::kVolume, "未连接卷宗盘，无法显示：" + rel, LogLevel::warning);
      alertOk("还没有连接卷宗盘", "请先在「设置 → 本地卷宗盘」里连接，或把文件下载到本地镜像目录。");
      break;
    case CasePaths::RevealStep::selectFile:
      desktop_.revealFile(*local);
      break;
    case CasePaths::RevealStep::openParent:
      desktop_.openURI(fileURI(local->parent_path()));
      break;
    case CasePaths::RevealStep::missing:
      alertOk("本地没有这个文件",
              "服务器上有，本地卷宗盘里还没有：\n" + rel + "\n\n可以先在网页里下载，或等镜像同步。");
      break;
  }
}

void LocalVolume::preview(const std::string& rel) { scope_.spawn(Runs::preview(*this, rel)); }

namespace {
// A folder of ours alone where the engine writes a download, under a short name: a
// second download of the same file never shares it.
std::optional<fs::path> engineFolder() {
  std::error_code ec;
  // Every download gets its own folder under this base, created with mode 0700 by g_mkdtemp_full,
  // which fills in the "XXXXXX" in place.
  const fs::path base = xdg::cacheHome() / "Quorvel" / "下载中";
  fs::create_directories(base, ec);
  std::string tmpl = (base / "XXXXXX").string();
  if (!g_mkdtemp_full(tmpl.data(), 0700)) return std::nullopt;
  return fs::path(tmpl);
}

void dropEngineFolder(const fs::path& file) {
  std::error_code ec;
  // Removes the whole folder around the engine's file, not only the file.
  if (!file.empty()) fs::remove_all(file.parent_path(), ec);
}
}  // namespace

Task<DownloadPlace> LocalVolume::prepareDownload(std::optional<std::string> rel, std::string name) {
  auto deciding = onWorker(workers_, [this, rel = std::move(rel), name = std::move(name)]() -> DownloadPlace {
    DownloadPlace place;
    // Without a server path the place stays at its default kind and goes on below.
    if (rel) place = cache_.prepareDestination(*rel);
    if (place.kind == DownloadPlace::Kind::refused) return place;
    if (place.kind == DownloadPlace::Kind::downloadFolder) {
      const fs::path dir = AppConfig::downloadDir();
      // A name longer than a folder takes is shortened, its extension kept, as the
      // case-file copy's backups are; so are the numbered names tried after it.
      const std::string fitted = CasePaths::fittedName(name, "");
      // Attempt 1 is the fitted name itself; attempt n adds "-(n-1)" before the extension, so
      // "report.pdf" tries "report.pdf", "report-1.pdf", "report-2.pdf".
      place.nameAt = [fitted](int n) {
        return CasePaths::fittedName(fitted, n > 1 ? "-" + std::to_string(n - 1) : std::string());
      };
      // Begins a placement in the real location of the download folder; when that fails, the
      // download is refused with its message.
      auto begun = FilePlacement::begin(nullptr, CaseTree::realLocation(dir), {}, fitted, true);
      if (!begun.ok()) {
        place.kind = DownloadPlace::Kind::refused;
        place.reason = begun.error().message + "\n下载已取消。";
        return place;
      }
      place.placement = std::move(begun).value();
      place.path = dir / fitted;
    }
    auto folder = engineFolder();
    if (!folder) {
      // The claim taken above is released before refusing.
      place.placement.reset();
      place.kind = DownloadPlace::Kind::refused;
      place.reason = "无法为下载创建临时文件夹（" + (xdg::cacheHome() / "Quorvel").string() + "）。\n下载已取消。";
      return place;
    }
    place.engineFile = *folder / "download";
    return place;
  });
  DownloadPlace place = co_await deciding;
  // The refusal alert is shown after the worker returns, not from the worker.
  if (place.kind == DownloadPlace::Kind::refused) alertOk("下载已取消", place.reason);
  co_return place;
}

Task<Result<fs::path>> LocalVolume::finishDownload(std::shared_ptr<DownloadPlace> place) {
  auto placing = onWorker(workers_, [place]() -> Result<fs::path> {
    auto put = [&]() -> Result<fs::path> {
      FilePlacement& p = *place->placement;
      // The finished engine file is handed to the placement first; any error stops here.
      if (auto taken = p.takeFrom(place->engineFile); !taken.ok()) return taken.error();
      if (place->kind == DownloadPlace::Kind::caseCopy) {
        // A case copy replaces the file at its place and keeps the old one as keepOld says.
        auto kept = p.replace(place->keepOld);
        if (!kept.ok()) return kept.error();
        return p.destination();
      }
      // Without a numbering rule, every attempt uses the placement's own name.
      auto nameAt = place->nameAt ? place->nameAt : [n = p.name()](int) { return n; };
      // Tries at most 1000 names.
      return p.placeNew(nameAt, 1000);
    };
    Result<fs::path> out = place->placement ? put() : Result<fs::path>(AppError(errors::kFile, EINVAL, "没有下载位置"));
    // The claim ends here, and only our own files go.
    place->placement.reset();
    dropEngineFolder(place->engineFile);
    return out;
  });
  Result<fs::path> placed = co_await placing;
  if (!placed.ok())
    alertOk("下载没有放到位置", "「" + place->path.filename().string() + "」已经下载，但没能放到\n" +
                                     place->path.string() + "：\n" + placed.error().message +
                                     "\n\n那里原来的文件没有任何改动，可以重新下载。");
  co_return placed;
}

void LocalVolume::discardDownload(std::shared_ptr<DownloadPlace> place) {
  workers_.submit([place = std::move(place)] {
    // Releases the claim and deletes the temporary folder on a worker, the same cleanup as after a
    // finished download.
    place->placement.reset();
    dropEngineFolder(place->engineFile);
  });
}

void LocalVolume::openCurrentProceedingFolder(const std::optional<std::string>& value,
                                              const std::optional<std::string>& error,
                                              std::function<void(std::optional<std::string>)> completion) {
  auto done = [&](std::optional<std::string> p) {
    if (completion) completion(std::move(p));
  };
  std::optional<fs::path> local;
  // The page value is mapped only when it came without an error and is not empty.
  bool hasValue = !error && value && !value->empty();
  if (hasValue) local = mapToLocal(*value);
  auto isDir = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
  };
  switch (CasePaths::folderStep(value, error.has_value(), local, isDir)) {
    case CasePaths::FolderStep::noFolderPath:
      alertOk("这个页面没有卷宗目录", "只有程序页/合同页才有对应的本地文件夹。");
      done(std::nullopt);
      break;
    case CasePaths::FolderStep::notConnected:
      alertNotConnected();
      done(std::nullopt);
      break;
    case CasePaths::FolderStep::open:
      desktop_.openURI(fileURI(*local));
      // The completion receives the folder that was opened, or nothing in every other case.
      done(local->string());
      break;
    case CasePaths::FolderStep::missing:
      alertOk("本地还没有这个卷宗目录",
              "路径：" + local->string() + "\n\n可以先在「本地卷宗镜像」里缓存，或连接卷宗盘后重试。");
      done(std::nullopt);
      break;
  }
}

void LocalVolume::connect(Completion completion) {
  // Every outcome, including an early return, reports to the caller and then announces the state
  // change.
  auto finish = [this, completion](bool ok, const std::string& message) {
    if (completion) completion(ok, message);
    stateChanged_.emit();
  };
  // An existing mount skips the login and the mount call altogether.
  if (auto root = mountedRoot()) {
    logLine(tags::kVolume, "已挂载，跳过登录框：" + root->string());
    finish(true, root->string());
    return;
  }
  scope_.spawn(Runs::connect(*this, finish));
}

void LocalVolume::disconnect(Completion completion, bool forgetPassword) {
  scope_.spawn(Runs::disconnect(
      *this,
      [this, completion](bool ok, const std::string& message) {
        if (completion) completion(ok, message);
        // The state change is announced after each disconnect, successful or not.
        stateChanged_.emit();
      },
      forgetPassword));
}

}  // namespace quorvel
