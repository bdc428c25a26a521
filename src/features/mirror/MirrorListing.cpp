/*
 * Reads the account's contract and client lists, and one contract's manifest, from the service
 * through an injected fetcher or else the workspace's page model, decoding replies on the worker
 * pool. loadNodes publishes the lists and reports to the shared activity. A read scope that is
 * renewed when an account leaves lets replies for a signed-out account be dropped.
 */
#include "features/mirror/MirrorListing.h"

#include "base/AppError.h"
#include "base/Async.h"
#include "base/ErrorDomains.h"
#include "base/FailureText.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "core/BrowserModel.h"
#include "features/mirror/MirrorActivity.h"

namespace quorvel {

MirrorListing::MirrorListing(const MirrorServices& services, std::shared_ptr<const MirrorWorkspace> workspace,
                             Fetcher fetcher, MirrorActivity& activity, MirrorKeepAlive keep)
    : services_(services),
      workspace_(std::move(workspace)),
      fetcher_(std::move(fetcher)),
      activity_(activity),
      keep_(std::move(keep)) {}

Task<std::string> MirrorListing::fetch(const std::string& pathArg) {
  // Copied because a reference parameter of a coroutine can outlive the caller's string across the
  // await.
  const std::string path = pathArg;
  if (fetcher_) co_return co_await fetcher_(path);
  // A missing workspace and an expired model both end in the no-model error.
  auto model = workspace_ ? workspace_->model.lock() : nullptr;
  if (!model) throw AppError(errors::kMirror, errors::kMirrorNoModel, "没有打开的页面（请先登录）");
  // Both reads are listings that grow with the firm (its contracts, a contract's files).
  co_return co_await model->reads().fetchListing(path);
}

void MirrorListing::followAccount(AccountOwner& owner) {
  contracts.follow(owner);
  clients.follow(owner);
  accountLeaving_ = owner.leaving().connect([this](const AccountChange& c) {
    // Renewing ends the tokens taken before, so reads begun under the leaving account see them as
    // ended.
    if (!c.last.empty()) accountReads_.renew();
  });
}

Task<void> MirrorListing::loadNodes() {
  auto self = keep_();
  MirrorActivity::Running running(activity_);
  // Clears the last failure so that a new run starts with none shown.
  activity_.fail(std::nullopt);
  // Ended, the reply is the last account's.
  const OwnerToken account = accountReads_.token();
  try {
    std::string nodesPath = "/api/desktop/nodes";
    Task<std::string> read = fetch(nodesPath);
    std::string bytes = co_await read;
    auto decoding = decodeOffMain(services_.workers, bytes, decodeMirrorNodes);
    auto nodes = co_await decoding;
    if (!account) {
      logLine(tags::kMirror, "账号已退出，丢弃读到的合同列表");
      co_return;
    }
    if (!nodes) {
      logLine(tags::kMirror, "nodes 回复无法识别：" + failure::logExcerpt(bytes), LogLevel::warning);
      // A login page as the reply is reported as signed out, and anything else as unreadable.
      throw AppError(errors::kMirror, 0, looksLikeLoginPage(bytes) ? failure::kSignedOut : failure::kUnreadableReply);
    }
    contracts.set(nodes->contracts);
    clients.set(nodes->clients);
    logLine(tags::kMirror, "合同 " + std::to_string(nodes->contracts.size()) + " / 客户 " +
                               std::to_string(nodes->clients.size()));
    activity_.succeeded();
  } catch (const AppError& e) {
    logLine(tags::kMirror, "nodes 失败 " + e.domain + " " + std::to_string(e.code) + " " + e.message,
            LogLevel::warning);
    // A read of an account signed out meanwhile says nothing under the next one.
    if (account) activity_.fail("读取案件列表失败：" + failure::shownText(e, "读取案件列表"));
  }
}

Task<MirrorManifest> MirrorListing::manifest(long long contract) {
  auto self = keep_();
  // Contract 42 reads /api/desktop/manifest_contract/42.
  std::string path = "/api/desktop/manifest_contract/" + std::to_string(contract);
  Task<std::string> read = fetch(path);
  std::string bytes = co_await read;
  // A contract of thousands of files is megabytes of text: decoded on the pool.
  auto decoding = decodeOffMain(services_.workers, std::move(bytes), decodeMirrorManifest);
  auto m = co_await decoding;
  if (!m) throw AppError(errors::kMirror, 0, "清单格式不对");
  // Every reader of a manifest gets it bound to its contract's folder.
  MirrorRules::bindToFolder(*m);
  // Only the count and the first such file are logged.
  if (!m->outside.empty())
    logLine(tags::kMirror, "清单里有 " + std::to_string(m->outside.size()) + " 个文件不在合同目录 " + m->folder +
                               " 里，已忽略：" + m->outside.front(), LogLevel::warning);
  co_return std::move(*m);
}

}  // namespace quorvel
