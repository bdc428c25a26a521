/*
 * Builds local copies of case files on top of the case volume. Each call makes a source for the
 * server copy from the volume's state (the mounted folder, or a GIO address when GVfs gives no
 * local path) and hands it, with the cache root, to a short-lived CaseFileCache. Off the main
 * thread the volume's last main-thread snapshot is used, because only the main thread looks at the
 * mount afresh. The fresh reads prefer the share's GIO address and run their blocking read on a
 * worker. The caches that place files also consult the edit sessions and the placement claims.
 */
#include "features/volume/PreviewCache.h"

#include <gio/gio.h>

#include <mutex>
#include <set>

#include "base/GLibPtr.h"
#include "base/MainQueue.h"
#include "core/AppConfig.h"
#include "features/volume/CasePaths.h"
#include "features/volume/LocalVolume.h"
#include "platform/CaseTree.h"
#include "platform/Mounts.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
// The volume as the main thread last saw it (looked at now when on the main thread).
LocalVolume::Snapshot seenNow(LocalVolume& volume) { return isMainThread() ? volume.snapshot() : volume.lastSeen(); }

// A local root wins over a stream address; with neither (nothing connected) there is no source,
// and the callers then return nothing.
std::unique_ptr<CaseSource> sourceFor(const LocalVolume::Snapshot& v) {
  if (v.root) return std::make_unique<FolderSource>(*v.root);
  if (v.streamURI) return std::make_unique<GioSource>(*v.streamURI);
  return nullptr;
}
// The GVfs address of a path inside a GVfs mount's FUSE folder; nothing for any
// other folder.
std::optional<std::string> gvfsAddressOf(const fs::path& p) {
  // Walks GIO's mounts and stops at the first one that contains `p`; only roots that have a local
  // path but a non-"file" scheme (GVfs FUSE folders) are tried.
  std::optional<std::string> out;
  GVolumeMonitor* monitor = g_volume_monitor_get();
  GList* mounts = g_volume_monitor_get_mounts(monitor);
  for (GList* l = mounts; l && !out; l = l->next) {
    GFile* root = g_mount_get_root(G_MOUNT(l->data));
    GCharPtr rootPath(g_file_get_path(root));
    GCharPtr scheme(g_file_get_uri_scheme(root));
    if (rootPath && scheme && std::string(scheme.get()) != "file") {
      // lexically_relative compares spellings and resolves no links; an empty result (unrelated
      // roots) or a leading ".." means `p` lies outside this mount. For example, the root itself
      // gives ".", and root + "/a/b" gives "a/b".
      fs::path rel = p.lexically_relative(rootPath.get());
      if (!rel.empty() && *rel.begin() != "..") {
        // For ".", the root takes an extra reference so that `child` can be unreffed the same way
        // in both cases.
        GFile* child = rel == "." ? G_FILE(g_object_ref(root)) : g_file_resolve_relative_path(root, rel.c_str());
        GCharPtr uri(g_file_get_uri(child));
        if (uri) out = std::string(uri.get());
        g_object_unref(child);
      }
    }
    g_object_unref(root);
  }
  // The list holds one reference per mount, and the monitor one more; both are released here.
  g_list_free_full(mounts, g_object_unref);
  g_object_unref(monitor);
  return out;
}

// Main thread: where the server copy is read fresh. The share mounted through GVfs
// is asked by its address; a plain folder (a "volume.root" override) directly.
std::shared_ptr<CaseSource> freshSource(LocalVolume& volume) {
  // The share's own GVfs mount is asked by its address first, so reading goes through GIO to the
  // server. After that comes the stream address, then a root inside a GVfs FUSE folder turned back
  // into its address, and last the plain folder.
  std::string uri = volume.shareURI();
  if (Mounts::isMounted(uri)) return std::make_shared<GioSource>(uri);
  auto v = volume.snapshot();
  if (v.streamURI) return std::make_shared<GioSource>(*v.streamURI);
  if (!v.root) return nullptr;
  if (auto address = gvfsAddressOf(*v.root)) return std::make_shared<GioSource>(*address);
  return std::make_shared<FolderSource>(*v.root);
}
}  // namespace

// Placement claims are kept under "placing" in the app's data folder.
PreviewCache::PreviewCache(LocalVolume& volume, WorkerPool& workers)
    : volume_(volume), workers_(workers), claims_(AppConfig::dataDir() / "placing") {}

void PreviewCache::setRootOverride(std::optional<fs::path> root) {
  std::lock_guard lock(overrideMutex_);
  overrideRoot_ = std::move(root);
}

std::optional<fs::path> PreviewCache::rootOverride() const {
  std::lock_guard lock(overrideMutex_);
  return overrideRoot_;
}

fs::path PreviewCache::cacheRoot() const {
  std::lock_guard lock(overrideMutex_);
  const fs::path spelled = overrideRoot_.value_or(AppConfig::mirrorDir());
  // The resolved path is kept in mutable members under `overrideMutex_`. It is worked out again
  // only when the spelled root changes or the last result was empty, so the first call always
  // resolves.
  if (spelled != rootSpelled_ || rootReal_.empty()) {
    rootSpelled_ = spelled;
    rootReal_ = CaseTree::realLocation(spelled);
  }
  return rootReal_;
}

std::optional<std::string> PreviewCache::relTail(const std::string& rel) { return CasePaths::relTail(rel); }

std::optional<fs::path> PreviewCache::cacheURL(const std::string& rel) const {
  // With no source and no edit check, the cache only computes the path that the mapping rule
  // gives; nothing is read or copied.
  return CaseFileCache(cacheRoot(), nullptr, {}).cachePath(rel);
}

std::optional<std::string> PreviewCache::sourceURL(const std::string& rel) {
  auto tail = CasePaths::tailPieces(rel);
  if (!tail) return std::nullopt;
  auto src = sourceFor(seenNow(volume_));
  if (!src) return std::nullopt;
  return src->locate(*tail);
}

std::optional<PreviewCache::Stat> PreviewCache::stat(const fs::path& file) { return statRegularFile(file); }

std::optional<PreviewCache::Stat> PreviewCache::sourceStat(const std::string& rel) {
  auto tail = CasePaths::tailPieces(rel);
  // Both are computed before the check; either one missing gives nothing.
  auto src = sourceFor(seenNow(volume_));
  if (!tail || !src) return std::nullopt;
  return src->statRegular(*tail);
}

Task<std::optional<PreviewCache::Stat>> PreviewCache::freshSourceStat(std::string rel) {
  auto tail = CasePaths::tailPieces(rel);
  // freshSource runs here on the calling thread, and only for a valid tail. The worker gets just
  // the shared source and a copy of the tail.
  auto src = tail ? freshSource(volume_) : nullptr;
  if (!src) co_return std::nullopt;
  auto reading = onWorker(workers_, [src, t = *tail] { return src->statRegular(t); });
  std::optional<Stat> st = co_await reading;
  co_return st;
}

Task<std::optional<std::string>> PreviewCache::copyFreshSource(std::string rel, fs::path dest) {
  auto tail = CasePaths::tailPieces(rel);
  auto src = tail ? freshSource(volume_) : nullptr;
  if (!src) co_return std::nullopt;
  auto copying = onWorker(workers_, [src, t = *tail, dest] { return src->copyTo(t, dest); });
  std::string error = co_await copying;
  co_return error;
}

std::optional<fs::path> PreviewCache::ensureLocal(const std::string& rel, std::string* why) {
  auto src = sourceFor(seenNow(volume_));
  // `src` may be null when nothing is connected and is passed as it is; the predicate lets the
  // cache leave the copies of files in edit sessions untouched.
  CaseFileCache cache(cacheRoot(), src.get(), [this](const std::string& tail) { return editing_.containsTail(tail); },
                      {}, &claims_);
  return cache.ensureLocal(rel, why);
}

DownloadPlace PreviewCache::prepareDestination(const std::string& rel) {
  CaseFileCache cache(cacheRoot(), nullptr, [this](const std::string& tail) { return editing_.containsTail(tail); },
                      {}, &claims_);
  return cache.prepareDestination(rel);
}

void EditingFiles::begin(const std::string& rel) {
  // A path with no tail is ignored. Because the set holds each tail once, two begins for the same
  // file are cleared by a single end.
  if (auto t = CasePaths::relTail(rel)) {
    std::lock_guard lock(mutex_);
    tails_.insert(*t);
  }
}

void EditingFiles::end(const std::string& rel) {
  if (auto t = CasePaths::relTail(rel)) {
    std::lock_guard lock(mutex_);
    tails_.erase(*t);
  }
}

bool EditingFiles::contains(const std::string& rel) const {
  auto t = CasePaths::relTail(rel);
  return t && containsTail(*t);
}

bool EditingFiles::containsTail(const std::string& tail) const {
  std::lock_guard lock(mutex_);
  return tails_.count(tail) > 0;
}

}  // namespace quorvel
