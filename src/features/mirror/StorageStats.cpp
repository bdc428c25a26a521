/*
 * Measures how much of the mirror folder is current files and how much is kept old versions.
 * directorySize walks real folders, and measureStorage takes the old-versions share, counted by
 * CaseTree, out of the total. StorageStatsRefresher runs each measurement on the worker pool and
 * publishes a result only if it belongs to the latest refresh.
 */
#include "features/mirror/StorageStats.h"

#include <algorithm>
#include <vector>

#include "base/Task.h"
#include "base/WorkerPool.h"
#include "features/mirror/MirrorFormats.h"
#include "platform/CaseTree.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
// Names starting with '.' are hidden; an empty filename is not.
bool hidden(const fs::path& p) {
  auto name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

Task<void> measureOnWorkers(WorkerPool& workers, fs::path root, unsigned ticket,
                            std::function<void(unsigned, const StorageStats&)> publish) {
  auto work = onWorker(workers, [root] { return measureStorage(root); });
  StorageStats result = co_await work;
  publish(ticket, result);
}
}  // namespace

DirectorySize directorySize(const fs::path& folder) {
  DirectorySize total;
  // An explicit stack replaces recursion, so deep trees cannot exhaust the call stack.
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    // A folder that cannot be opened adds nothing, and the walk goes on with the others.
    if (ec) continue;
    for (; it != end; it.increment(ec)) {
      // An error partway through a folder keeps what was counted so far and drops the rest of that
      // folder.
      if (ec) break;
      const auto& entry = *it;
      if (hidden(entry.path())) continue;
      std::error_code sec;
      auto status = entry.symlink_status(sec);
      // Links are neither followed nor counted, so a linked folder adds nothing and no loop can
      // form.
      if (sec || fs::is_symlink(status)) continue;
      if (fs::is_directory(status)) {
        pending.push_back(entry.path());
        continue;
      }
      // Every other entry counts as a file, even when its size cannot be read; its bytes are added
      // only when the size was read.
      total.files += 1;
      auto size = entry.file_size(sec);
      if (!sec) total.bytes += static_cast<long long>(size);
    }
  }
  return total;
}

StorageStats measureStorage(const fs::path& mirrorRoot) {
  DirectorySize all = directorySize(mirrorRoot);
  // Reached from the root through real folders only: a linked "_旧版本" counts nothing.
  CaseTree::Count kept = CaseTree::countFiles(mirrorRoot, {MirrorRules::kOldVersions});
  DirectorySize old{kept.bytes, kept.files};
  // The two walks can disagree if files change between them, so the differences are clamped at
  // zero. Example: 10 files and 5000 bytes in all, 3 files and 2000 bytes old, gives 3000 bytes in
  // 7 current files plus the old totals.
  return {std::max(0LL, all.bytes - old.bytes), std::max(0LL, all.files - old.files), old.bytes, old.files};
}

StorageStatsRefresher::StorageStatsRefresher(WorkerPool& workers) : workers_(workers) {}

StorageStatsRefresher::~StorageStatsRefresher() = default;

void StorageStatsRefresher::refresh(const fs::path& mirrorRoot) {
  // Each refresh takes a new ticket.
  unsigned ticket = ++started_;
  scope_.spawn(measureOnWorkers(workers_, mirrorRoot, ticket, [this](unsigned t, const StorageStats& s) {
    // A measurement that finishes after a later refresh has started is dropped. Example: refreshes
    // 1 and 2 run, and 1 finishes last; its ticket 1 is not started_ == 2, so it is ignored.
    if (t == started_) stats.set(s);
  }));
}

}  // namespace quorvel
