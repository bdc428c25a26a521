#include "features/workspace/SpotlightIndexer.h"

#include <ctime>

#include "base/AppError.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/Task.h"
#include "core/ServiceReads.h"
#include "core/AppConfig.h"
#include "features/mirror/MirrorNodes.h"
#include "features/workspace/SpotlightItems.h"

namespace quorvel {

namespace {

std::string localHourMinute(Clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

// `deleted` runs once the items are gone.
Task<void> deleteDomainLogged(std::shared_ptr<SearchIndex> index, std::function<void()> deleted) {
  std::exception_ptr failure;
  try {
    auto remove = index->deleteDomain(spotlight::kDomain);
    co_await remove;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logLine(tags::kSpotlight, "清空索引失败：" + describe(failure), LogLevel::warning);
  else deleted();
}

}  // namespace

std::filesystem::path SpotlightIndexer::storeFile() { return AppConfig::dataDir() / "search-index.sqlite3"; }

SpotlightIndexer::SpotlightIndexer(std::shared_ptr<SearchIndex> index, UserDefaults& defaults, const Clock& clock)
    : index_(std::move(index)), defaults_(defaults), clock_(clock) {
  enabled.set(defaults_.boolean(kEnabledKey).value_or(true));
}

SpotlightSource SpotlightIndexer::sourceOf(const std::shared_ptr<BrowserModel>& browser) {
  SpotlightSource source;
  source.diagnostic = browser->mode() == AppMode::diagnostic;
  // A new account's first tab may still be coming up: the read waits for its page.
  source.fetchNodes = [browser]() -> Task<std::string> {
    auto reading = browser->reads().fetchNodesCached(false);
    co_return co_await reading;
  };
  source.workers = &browser->reads().workers();
  source.recents = [browser] { return browser->account().recents.get(); };
  source.account = browser->accountOwner().known();
  return source;
}

Task<void> SpotlightIndexer::indexNow(std::shared_ptr<BrowserModel> browser) {
  if (!browser) co_return;
  auto run = indexNow(sourceOf(browser));
  co_await run;
}

void SpotlightIndexer::indexForAccount(AccountOwner& owner, SpotlightSource source) {
  if (build().begun) return;
  indexInSession(owner.session(), std::move(source));
}

void SpotlightIndexer::indexInSession(AccountSession& session, SpotlightSource source) {
  build().begun = true;
  session.spawn(indexNow(std::move(source)));
}

void SpotlightIndexer::followAccount(AccountOwner& owner, std::function<std::optional<SpotlightSource>()> source) {
  accountSource_ = std::move(source);
  build_ = std::make_unique<AccountSlot<SessionBuild>>(&owner);
  // The change was stored but the deletion never ran (a crash): not for the next account.
  const std::string held = defaults_.string(kAccountKey).value_or("");
  if (!held.empty() && held != owner.known()) clearIndex();
  // The last account's items are deleted from the stored index at the change, before
  // anything of the next account can be indexed; from no account nothing was built.
  accountLeaving_ = ScopedConnection(owner.leaving().connect([this](const AccountChange& change) {
    if (!change.last.empty()) clearIndex();
  }));
  accountChanged_ = ScopedConnection(
      owner.changed().connect([this](const AccountChange& change) { awaitedAccount_ = change.next; }));
  accountNow_ = ScopedConnection(owner.current.changed().connect([this, &owner] {
    const AccountNow& now = owner.current.get();
    if (awaitedAccount_.empty() || now.phase != AccountNow::Phase::signedIn || now.key != awaitedAccount_) return;
    awaitedAccount_.clear();
    if (!accountSource_) return;
    if (auto run = accountSource_()) indexInSession(owner.session(), std::move(*run));
  }));
}

void SpotlightIndexer::stopFollowingAccount() {
  accountLeaving_ = ScopedConnection();
  accountChanged_ = ScopedConnection();
  accountNow_ = ScopedConnection();
  accountSource_ = {};
  // Runs of the account's session write nothing once the owner is left.
  build_ = std::make_unique<AccountSlot<SessionBuild>>(nullptr);
}

Task<void> SpotlightIndexer::indexNow(SpotlightSource source) { return scope_.bind(indexImpl(std::move(source))); }

Task<void> SpotlightIndexer::indexImpl(SpotlightSource source) {
  if (source.diagnostic || !enabled.get()) co_return;
  // Taken before the read: an account change, a clearing or a later run meanwhile drops
  // this one's reply, also one decoded on a worker.
  SessionBuild& started = build();
  const OwnerToken inSession = started.life.token();
  const unsigned generation = ++started.generation;
  auto overtaken = [&] { return !inSession || started.generation != generation; };

  // A failed or unreadable reply only narrows the run to the recent proceedings; the
  // log says so, and says where the index holds fewer than the firm has.
  std::optional<MirrorNodes> nodes;
  std::exception_ptr readFailure;
  bool unreadable = false;
  try {
    auto fetch = source.fetchNodes();
    std::string bytes = co_await fetch;
    if (source.workers) {
      auto decoding = decodeOffMain(*source.workers, std::move(bytes), decodeMirrorNodes);
      nodes = co_await decoding;
    } else {
      nodes = decodeMirrorNodes(bytes);
    }
    unreadable = !nodes;
  } catch (...) {
    readFailure = std::current_exception();
  }
  if (overtaken()) co_return;
  if (readFailure)
    logLine(tags::kSpotlight, "读取合同与客户失败：" + describe(readFailure) + "（本次只索引近期程序）", LogLevel::warning);
  else if (unreadable)
    logLine(tags::kSpotlight, "合同与客户的回复无法识别（本次只索引近期程序）", LogLevel::warning);

  auto items = spotlight::buildItems(nodes, source.recents ? source.recents() : std::vector<RecentItem>{});
  if (items.empty()) co_return;

  auto index = index_;
  defaults_.set(kAccountKey, source.account);
  std::exception_ptr failure;
  try {
    auto remove = index->deleteDomain(spotlight::kDomain);
    co_await remove;
    if (overtaken()) co_return;
    auto add = index->indexItems(items);
    co_await add;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logLine(tags::kSpotlight, "索引失败：" + describe(failure), LogLevel::warning);
    co_return;
  }
  if (overtaken()) co_return;
  indexedCount.set(static_cast<int>(items.size()));
  lastIndexedAt.set(localHourMinute(clock_.now()));
  logLine(tags::kSpotlight, "已建立 " + std::to_string(items.size()) + " 条全局搜索索引");
  if (nodes) {
    for (const auto& note : spotlight::capNotes(*nodes)) logLine(tags::kSpotlight, note);
  }
}

void SpotlightIndexer::setEnabled(bool on) {
  enabled.set(on);
  defaults_.set(kEnabledKey, on);
  if (!on) {
    clearIndex();
    return;
  }
  if (!workspace_) return;
  if (auto browser = workspace_()) scope_.spawn(indexNow(std::move(browser)));
}

void SpotlightIndexer::clearIndex() {
  ++build().generation;
  // Another account's items may be written only once these are gone, so the key stays
  // until then: a crash before it leaves them to be deleted at the next start. A run of
  // the next account begun meanwhile names its own account there, which stays.
  const std::string clearedFor = defaults_.string(kAccountKey).value_or("");
  scope_.spawn(deleteDomainLogged(index_, scope_.guard([this, clearedFor] {
    if (defaults_.string(kAccountKey).value_or("") == clearedFor) defaults_.remove(kAccountKey);
  })));
  indexedCount.set(0);
  lastIndexedAt.set("");
}

}  // namespace quorvel
