/*
 * Keeps the mirror's settings and resolves where the mirror lives. That is the configured folder
 * with its links resolved and cached, the mounted volume's local root, or the volume's own opener
 * when it has no local path. Static helpers look up local files through real folders only and find
 * each contract folder's marker. verifyMount uses the listing to compare a mounted volume with the
 * signed-in account.
 */
#include "features/mirror/MirrorLocation.h"

#include <gio/gio.h>
#include <sys/statvfs.h>

#include "base/AppError.h"
#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include <nlohmann/json.hpp>

#include "core/AppConfig.h"
#include "features/mirror/MirrorActivity.h"
#include "features/mirror/MirrorListing.h"
#include "features/volume/CasePaths.h"
#include "features/volume/LocalVolume.h"
#include "platform/CaseTree.h"
#include "platform/UserDefaults.h"

namespace quorvel {

namespace fs = std::filesystem;

MirrorLocation::MirrorLocation(const MirrorServices& services, MirrorListing& listing, MirrorActivity& activity,
                               MirrorKeepAlive keep)
    : services_(services), listing_(listing), activity_(activity), keep_(std::move(keep)) {
  config.set(MirrorConfig::load(services_.defaults));
  // Each volume state change bumps volumeRevision, so whoever watches it redraws.
  volumeWatch_ = ScopedConnection(
      services_.volume.stateChanged().connect([this] { volumeRevision.set(volumeRevision.get() + 1); }));
}

fs::path MirrorLocation::root() const {
  const fs::path spelled = MirrorRules::rootOf(config.get());
  std::lock_guard lock(rootMutex_);
  // Resolved again only when the configured spelling changed or nothing was resolved yet, as after
  // setRoot saves another folder.
  if (spelled != rootSpelled_ || rootReal_.empty()) {
    rootSpelled_ = spelled;
    rootReal_ = CaseTree::realLocation(spelled);
    // A result that differs from the normalized spelling means a link was crossed on the way.
    if (rootReal_ != spelled.lexically_normal())
      logLine(tags::kMirror, "镜像目录 " + spelled.string() + " 经过链接，实际位置：" + rootReal_.string());
  }
  return rootReal_;
}

MirrorLocation::AccessMode MirrorLocation::accessMode() const {
  if (auto r = services_.volume.mountedRoot()) return {true, true, *r};
  // Mounted without a local path (GVfs without FUSE): connected, read through GIO,
  // while the mirror folder stays the local place.
  return {false, services_.volume.isMounted(), root()};
}

void MirrorLocation::ensureRoot() {
  std::error_code ec;
  fs::create_directories(root(), ec);
}

std::optional<OpenFailure> MirrorLocation::openRoot() {
  // Connected without a local path: only the volume can open it.
  if (auto mode = accessMode(); mode.connected && !mode.mounted) return services_.volume.openRoot();
  ensureRoot();
  // accessMode is asked again, and its root (the volume's mount path or the mirror folder) is
  // turned into a URI for the desktop opener.
  GObjectPtr<GFile> f = GObjectPtr<GFile>::adopt(g_file_new_for_path(accessMode().root.c_str()));
  GCharPtr uri(g_file_get_uri(f.get()));
  return services_.desktop.tryOpen(uri.get());
}

void MirrorLocation::setRoot(const fs::path& folder) {
  MirrorConfig c = config.get();
  c.rootPath = folder.string();
  config.set(c);
  c.save(services_.defaults);
}

long long MirrorLocation::freeSpace(const fs::path& at) {
  std::error_code ec;
  // A path not yet made is measured at its parent, and an empty probe or a failed statvfs gives 0.
  // With 1000 available blocks of 4096 bytes, the result is 4,096,000.
  fs::path probe = fs::exists(at, ec) ? at : at.parent_path();
  struct statvfs st {};
  if (probe.empty() || statvfs(probe.c_str(), &st) != 0) return 0;
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

MirrorLocalFile MirrorLocation::localFile(const fs::path& root, const fs::path& p) {
  CaseTree::Look found = CaseTree::look(root, p);
  switch (found.kind) {
    case CaseTree::Look::Kind::file:
      return MirrorLocalFile(static_cast<long long>(found.st.st_size), {}, MirrorRules::mtimeNs(found.st));
    // A link on the way gives no size but gives the reason; missing and every other kind give an
    // empty result.
    case CaseTree::Look::Kind::refused: return MirrorLocalFile(std::nullopt, found.reason);
    default: return MirrorLocalFile();
  }
}

fs::path MirrorLocation::markerFolder() { return AppConfig::dataDir() / "mirror-markers"; }

std::optional<fs::path> MirrorLocation::markerPlace(const fs::path& root, const std::string& folder) {
  auto place = CasePaths::mapUnder(root, folder);
  if (!place) return std::nullopt;
  // Named by the SHA-256 hex of the normalized local place: one marker per place, whatever
  // characters the server's folder name holds.
  GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, place->lexically_normal().c_str(), -1));
  return markerFolder() / (std::string(digest.get()) + ".json");
}

std::string MirrorLocation::readMarker(const fs::path& root, const std::string& folder) {
  auto place = markerPlace(root, folder);
  if (!place) return {};
  if (auto bytes = CaseTree::readFile(markerFolder(), *place, kMaxMarkerBytes)) return *bytes;
  // Something at the new place that did not read as a file still blocks the fallback, and empty is
  // returned.
  if (CaseTree::look(markerFolder(), *place).kind != CaseTree::Look::Kind::missing) return {};
  // Where an older client kept it, beside the server's files: taken only when it reads as
  // a marker of ours.
  auto folderPlace = CasePaths::mapUnder(root, folder);
  auto old = CaseTree::readFile(root, *folderPlace / MirrorRules::kSnapshot, kMaxMarkerBytes);
  if (!old) return {};
  // Parsed without exceptions: bad JSON yields a discarded value, which is not an object, so it is
  // refused.
  auto j = nlohmann::json::parse(*old, nullptr, false);
  const bool ours = j.is_object() && ((j.contains("synced_at") && j["synced_at"].is_string() && j.contains("contract_id")) ||
                                      (j.contains("files") && j["files"].is_object()));
  return ours ? *old : std::string();
}

MirrorPlacedFiles MirrorLocation::placedFiles(const fs::path& root, const std::string& folder) {
  return MirrorRules::placedFilesOf(readMarker(root, folder));
}

std::optional<fs::path> MirrorLocation::localURL(const MirrorFile& file) const {
  bool unsafe = false;
  auto place = CasePaths::mapUnder(root(), file.path, &unsafe);
  // Only a refusal for safety is logged; a path with no place is returned empty without a log
  // line.
  if (!place && unsafe) logLine(tags::kMirror, "拒绝不安全路径 " + file.path, LogLevel::warning);
  return place;
}

Task<void> MirrorLocation::verifyMount() {
  auto self = keep_();
  static const std::string unknown = "无法判断卷宗盘归属（本案没有电子卷宗目录）";
  auto mode = accessMode();
  // Without a local mount there is nothing to compare: no mismatch and no note.
  if (!mode.mounted) {
    mountMismatch.set(false);
    mountCheckNote.set("");
    co_return;
  }
  if (listing_.contracts->empty()) {
    mountCheckNote.set(unknown);
    mountMismatch.set(false);
    co_return;
  }
  std::optional<MirrorManifest> m;
  try {
    // Only the first listed contract is checked; a failed read is swallowed and ends in the
    // unknown note.
    m = co_await listing_.manifest(listing_.contracts->front().id);
  } catch (const AppError&) {
  }
  auto tail = m && !m->folder.empty() ? CasePaths::relTail(m->folder) : std::nullopt;
  if (!tail) {
    mountCheckNote.set(unknown);
    mountMismatch.set(false);
    co_return;
  }
  std::error_code ec;
  // The contract folder's relative tail must exist under the mounted root; if it does not, the
  // volume is flagged as likely another account's.
  bool found = fs::exists(mode.root / fs::path(*tail), ec);
  mountMismatch.set(!found);
  mountCheckNote.set(found ? "卷宗盘与当前账号一致" : "卷宗盘里找不到本账号的案件目录 —— 可能挂的是另一个账号");
  logLine(tags::kMirror, "挂载一致性：" + mountCheckNote.get());
}

void MirrorLocation::refreshVolume() {
  volumeRevision.set(volumeRevision.get() + 1);
  auto mode = accessMode();
  activity_.say(mode.connected ? "卷宗盘已连接：" + services_.volume.mountedLabel() : "未连接卷宗盘，当前用本地镜像");
}

}  // namespace quorvel
