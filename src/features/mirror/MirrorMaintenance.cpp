/*
 * Sweeps the client's own leftovers at launch and prunes or empties the old-version copies under
 * the mirror root. Each operation walks the filesystem on the worker pool through onWorker, then
 * logs, alerts on a refusal and writes an audit record. The launch step sweeps leftovers older
 * than this object's creation. It then prunes by age only when the settings enable both the mirror
 * and auto-pruning.
 */
#include "features/mirror/MirrorMaintenance.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/ByteCount.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "core/AuditLog.h"
#include "core/Dialogs.h"
#include "features/mirror/MirrorLocation.h"
#include "features/volume/LocalVolume.h"
#include "features/volume/PreviewCache.h"
#include "platform/CaseTree.h"
#include "platform/FilePlacement.h"
#include "platform/XdgDirs.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {
// A copy the client kept aside: its name, or a folder above it in "_旧版本" (a folder an
// older client kept whole), carries the stamp the client gives.
bool clientNamed(const std::string& rel) {
  // True when any path component carries the client's stamp, not just the file name, so a whole
  // folder kept by an older client counts.
  for (const auto& piece : fs::path(rel))
    if (MirrorRules::stampOf(piece.string())) return true;
  return false;
}

// The engine's folders of one download each: six letters or digits (g_mkdtemp).
bool engineFolderName(const std::string& name) {
  // Exactly six ASCII letters or digits; any other name in the download folder is left alone.
  return name.size() == 6 &&
         std::all_of(name.begin(), name.end(), [](char c) { return g_ascii_isalnum(c); });
}

std::chrono::system_clock::time_point modified(const struct stat& st) {
  using namespace std::chrono;
  // Whole seconds plus nanoseconds, cast to the system clock's unit, which truncates anything
  // finer.
  const auto mtime = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
  return system_clock::time_point(duration_cast<system_clock::duration>(mtime));
}

bool before(const struct stat& st, std::chrono::system_clock::time_point t) { return modified(st) < t; }

std::string listed(const std::vector<std::string>& items) {
  std::string out;
  // At most ten names are joined by 、; for 12 items the ten are followed by 等 12 项.
  for (std::size_t i = 0; i < items.size() && i < 10; ++i) out += (i ? "、" : "") + items[i];
  if (items.size() > 10) out += " 等 " + std::to_string(items.size()) + " 项";
  return out;
}
}  // namespace

// startedAt_ is taken at construction; atLaunch treats anything older as an earlier run's.
MirrorMaintenance::MirrorMaintenance(const MirrorServices& services, MirrorLocation& location, MirrorKeepAlive keep)
    : services_(services), location_(location), keep_(std::move(keep)), startedAt_(std::chrono::system_clock::now()) {}

MirrorMaintenance::Counts MirrorMaintenance::oldVersionInfo() const {
  CaseTree::Count count = CaseTree::countFiles(location_.root(), {MirrorRules::kOldVersions});
  return {count.files, count.bytes};
}

Task<MirrorMaintenance::Counts> MirrorMaintenance::pruneOldVersions(long long olderThanDays) {
  auto self = keep_();
  auto cutoff = MirrorRules::pruneCutoff(services_.clock.now(), olderThanDays);
  // No cutoff for the given days means keep forever: nothing is walked or recorded.
  if (!cutoff) {
    logLine(tags::kMirror, "旧版本保留 " + std::to_string(olderThanDays) + " 天，视为永久保留，不清理");
    co_return Counts{};
  }
  // The root is resolved here and captured by value, so the worker never calls root().
  auto pruning = onWorker(services_.workers, [root = location_.root(), cutoff] {
    return CaseTree::removeFiles(
        root, {MirrorRules::kOldVersions},
        [cutoff](const std::string& rel, const struct stat& st) {
          // A file is removed only when it is both client-named and older than the cutoff by
          // modification time.
          return clientNamed(rel) && MirrorRules::shouldPrune(rel, modified(st), cutoff);
        },
        [](const std::string& rel, const struct stat&) { return !clientNamed(rel); });
  });
  CaseTree::Removal done = co_await pruning;
  // A refusal still goes on to the log line and the audit record, with its reason in the fields.
  if (done.refused) {
    logLine(tags::kMirror, "旧版本没有清理：" + *done.refused, LogLevel::warning);
    services_.dialogs.alert("旧版本没有清理",
                            *done.refused + "\n\n启动时的旧版本清理没有删除任何文件，那里的内容没有任何改动。", {"好"});
  }
  if (!done.skipped.empty())
    logLine(tags::kMirror, "旧版本清理跳过 " + std::to_string(done.skipped.size()) + " 项：" + listed(done.skipped));
  nlohmann::json fields{{"older_than_days", olderThanDays}, {"removed", done.removed}, {"bytes", done.bytes}};
  if (!done.skipped.empty()) fields["skipped"] = done.skipped.size();
  if (done.refused) fields["refused"] = *done.refused;
  services_.audit.record("prune-old-versions", MirrorRules::kOldVersions, fields);
  co_return Counts{done.removed, done.bytes};
}

Task<MirrorMaintenance::Counts> MirrorMaintenance::clearOldVersions(bool confirm) {
  auto self = keep_();
  Counts info = oldVersionInfo();
  // Nothing to clear: no question is asked and nothing is recorded.
  if (info.count < 1) co_return Counts{};
  if (confirm) {
    std::string title = "清空所有旧版本？";
    std::string text = std::to_string(info.count) + " 个文件，共 " + byteCountText(info.bytes) +
                       "。\n这些是覆盖/回传前的备份，清掉就找不回来了。";
    std::vector<std::string> buttons{"清空", "取消"};
    Task<int> question = ask(services_.dialogs, title, text, buttons);
    int a = co_await question;
    // Only the first button, 清空, goes on; cancel or any other answer stops here.
    if (a != 0) co_return Counts{};
  }
  auto clearing = onWorker(services_.workers, [root = location_.root()] {
    return CaseTree::removeFolder(root, {MirrorRules::kOldVersions});
  });
  CaseTree::Removal done = co_await clearing;
  if (done.refused) {
    logLine(tags::kMirror, "旧版本没有清空：" + *done.refused, LogLevel::warning);
    services_.dialogs.alert("旧版本没有清空", *done.refused + "\n\n没有删除任何文件。", {"好"});
    // A refused clear returns zero and writes no audit record.
    co_return Counts{};
  }
  // The figures the question named (hidden files go with the folder uncounted).
  services_.audit.record("clear-old-versions", MirrorRules::kOldVersions,
                         {{"removed", info.count}, {"bytes", info.bytes}});
  // Returns the counts taken before the question, not a recount of what was removed.
  co_return info;
}

Task<void> MirrorMaintenance::atLaunch() {
  auto self = keep_();
  const fs::path engineFolders = xdg::cacheHome() / "Quorvel" / "下载中";
  // Only what an earlier run left: a transfer of this run may already be writing. File
  // times run on a coarse clock, a little behind this one. Temporary files go only as
  // the placement routine recorded them: a file of the server's that looks like one stays.
  auto sweeping = onWorker(services_.workers, [&claims = services_.volume.cache().claims(), engineFolders,
                                               startedAt = startedAt_ - std::chrono::seconds(2)] {
    CaseTree::Removal all;
    // With the run starting at t, the cutoff is t − 2 s. A download folder stamped t − 3 s can go,
    // while one stamped t − 1 s stays.
    const PlacementClaims::Swept recorded = claims.sweepRecorded(startedAt);
    all.removed += recorded.removed;
    all.bytes += recorded.bytes;
    CaseTree::Removal r = CaseTree::removeFoldersIn(engineFolders, [startedAt](const std::string& name, const struct stat& st) {
      return engineFolderName(name) && before(st, startedAt);
    });
    all.removed += r.removed;
    all.bytes += r.bytes;
    all.skipped = std::move(r.skipped);
    return all;
  });
  CaseTree::Removal swept = co_await sweeping;
  if (swept.removed > 0) {
    logLine(tags::kMirror, "清理了上次中断留下的 " + std::to_string(swept.removed) + " 个临时文件");
    services_.audit.record("sweep-leftovers", "",
                           {{"removed", swept.removed}, {"bytes", swept.bytes}});
  }
  if (!swept.skipped.empty()) logLine(tags::kMirror, "下载临时文件夹保留：" + listed(swept.skipped));
  const MirrorConfig config = location_.config.get();
  // Pruning needs both the mirror enabled and auto-pruning on.
  if (!config.autoPruneOld || !config.enabled) co_return;
  auto counting = onWorker(services_.workers, [root = location_.root()] {
    return CaseTree::countFiles(root, {MirrorRules::kOldVersions});
  });
  CaseTree::Count there = co_await counting;
  // A folder that cannot be reached goes on to the pruning, which says so.
  if (there.refused || there.files >= 1) co_await pruneOldVersions(config.keepOldDays);
}

}  // namespace quorvel
