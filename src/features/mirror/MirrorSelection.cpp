#include "features/mirror/MirrorSelection.h"

#include <memory>

#include "base/AppError.h"
#include "base/Async.h"
#include "base/ByteCount.h"
#include "base/FailureText.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "features/mirror/MirrorActivity.h"
#include "features/mirror/MirrorListing.h"
#include "features/mirror/MirrorLocation.h"

namespace quorvel {

namespace fs = std::filesystem;

MirrorSelection::MirrorSelection(const MirrorServices& services, MirrorListing& listing, MirrorLocation& location,
                                 MirrorActivity& activity, MirrorKeepAlive keep)
    : services_(services), listing_(listing), location_(location), activity_(activity), keep_(std::move(keep)) {}

long long MirrorSelection::selectedFoldersBytes() const {
  return MirrorRules::selectedBytes(folders.get(), selectedFolders.get());
}

void MirrorSelection::toggleFolder(const std::string& name) {
  auto ticks = selectedFolders.get();
  if (!ticks.erase(name)) ticks.insert(name);
  selectedFolders.set(ticks);
}

void MirrorSelection::selectAllFolders() {
  std::set<std::string> names;
  for (const auto& f : folders.get()) names.insert(f.name);
  selectedFolders.set(names);
}

void MirrorSelection::followAccount(AccountOwner& owner) {
  selectedContract.follow(owner);
  folders.follow(owner);
  selectedFolders.follow(owner);
  diffs.follow(owner);
  folderList.follow(owner);
  diffsFolder_.follow(owner);
  accountLeaving_ = owner.leaving().connect([this](const AccountChange& c) {
    if (!c.last.empty()) accountReads_.renew();
  });
}

void MirrorSelection::preset(std::optional<long long> contract, std::vector<MirrorFolder> list,
                             std::set<std::string> ticks, std::vector<MirrorDiff> differences) {
  selectedContract.set(contract);
  folders.set(std::move(list));
  selectedFolders.set(std::move(ticks));
  diffsFolder_.set({});
  diffs.set(std::move(differences));
}

void MirrorSelection::applyDigest(const MirrorManifest& m, MirrorRules::FolderDigest digest) {
  folders.set(digest.folders);
  selectedFolders.set(digest.ticks);
  activity_.say(m.proc.name + "：服务器 " + std::to_string(m.count) + " 个文件，共 " + byteCountText(m.total));
}

void MirrorSelection::selectContract(std::optional<long long> id) {
  ++generation_;
  // Another contract's folders and ticks never stand under this one while it is read.
  if (id != selectedContract.get()) {
    folders.set({});
    selectedFolders.set({});
  }
  selectedContract.set(id);
  diffs.set({});
  activity_.failContract(std::nullopt);
  if (!id) {
    folderList.setIfChanged({});
    activity_.say("");
    return;
  }
  if (folders->empty()) folderList.setIfChanged({MirrorFolderList::State::reading, {}});
  // The manifest of the last account's contract is not applied after a change.
  accountReads_.spawn(loadSelection(*id, generation_));
}

void MirrorSelection::reload() { selectContract(selectedContract.get()); }

Task<void> MirrorSelection::loadSelection(long long id, unsigned generation) {
  auto self = keep_();
  try {
    MirrorManifest m = co_await listing_.manifest(id);
    // A late answer for a contract that is no longer shown must not set its ticks.
    if (generation != generation_) {
      logLine(tags::kMirror, "丢弃过期清单 " + std::to_string(id));
      co_return;
    }
    // The folders of thousands of files are summed up on the pool.
    auto held = std::make_shared<const MirrorManifest>(std::move(m));
    auto digesting = onWorker(services_.workers, [held] { return MirrorRules::buildFolders(*held); });
    MirrorRules::FolderDigest digest = co_await digesting;
    if (generation != generation_) {
      logLine(tags::kMirror, "丢弃过期清单 " + std::to_string(id));
      co_return;
    }
    applyDigest(*held, std::move(digest));
    folderList.setIfChanged({});
  } catch (const AppError& e) {
    logLine(tags::kMirror, "读取清单失败 " + std::to_string(id) + "：" + failure::logDetail(e), LogLevel::warning);
    if (generation == generation_) {
      const std::string why = failure::shownText(e, "读取清单");
      activity_.sayFailure("读取清单失败：" + why);
      activity_.failContract(
          MirrorActivity::ContractFailure{"读取清单失败：" + why, MirrorActivity::ContractFailure::Retry::load});
      // Folders read before stay; none read is said as unread, not as none.
      if (folders->empty()) folderList.setIfChanged({MirrorFolderList::State::unreadable, why});
    }
  }
}

Task<void> MirrorSelection::check() {
  auto self = keep_();
  auto contract = selectedContract.get();
  if (!contract) co_return;
  MirrorActivity::Running running(activity_);
  activity_.failContract(std::nullopt);
  // Another contract chosen, or the account changed, meanwhile: the result is not shown.
  const unsigned generation = generation_;
  const OwnerToken account = accountReads_.token();
  auto stale = [this, generation, account] { return !account || generation != generation_; };
  try {
    MirrorManifest fetched = co_await listing_.manifest(*contract);
    auto m = std::make_shared<const MirrorManifest>(std::move(fetched));
    // One stat per manifest entry: thousands of files (on a network volume) stay off
    // the main thread, and so does the summary; the manifest is handed over, not copied.
    struct Checked {
      std::vector<MirrorDiff> list;
      std::string summary;
    };
    // Only the folders the user chose to keep: the others are not missing.
    auto comparing = onWorker(services_.workers, [m, dir = location_.root(), kept = selectedFolders.get()] {
      Checked c;
      if (kept.empty()) {
        c.summary = "没有勾选子目录，未比对任何文件";
        return c;
      }
      c.list = MirrorRules::computeDiffs(
          *m, dir, [&dir](const fs::path& p) { return MirrorLocation::localFile(dir, p); }, kept,
          MirrorLocation::placedFiles(dir, m->folder));
      c.summary = MirrorRules::checkSummary(c.list, MirrorRules::keptFileCount(*m, kept), kept.size());
      if (!m->outside.empty())
        c.summary += "；清单里有 " + std::to_string(m->outside.size()) + " 个文件不在本合同目录里，已忽略";
      return c;
    });
    Checked checked = co_await comparing;
    if (stale()) co_return;
    diffsFolder_.set(m->folder);
    diffs.set(std::move(checked.list));
    activity_.say(checked.summary);
  } catch (const AppError& e) {
    logLine(tags::kMirror, "检查失败：" + failure::logDetail(e), LogLevel::warning);
    if (stale()) co_return;
    // The lists stay; the failure is said beside them, with a retry.
    activity_.failContract(MirrorActivity::ContractFailure{"检查差异失败：" + failure::shownText(e, "读取清单"),
                                                           MirrorActivity::ContractFailure::Retry::check});
  }
}

}  // namespace quorvel
