#include "core/ServiceReads.h"

#include "base/AppError.h"
#include "base/Clock.h"
#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "core/BrowserModel.h"
#include "core/PageReads.h"
#include "platform/UserDefaults.h"

namespace quorvel {
namespace {
constexpr unsigned kBadgePeriodMs = 60'000;
constexpr const char* kSignedOutSince = "读取期间账号已退出登录，结果已丢弃";
constexpr const char* kNotServiceDocument = "页面已不是服务的页面，未读取";
}  // namespace

ServiceReads::ServiceReads(BrowserModel& tabs, AccountState& account, const UserDefaults& defaults,
                           WorkerPool& workers, const Clock& clock)
    : tabs_(tabs), account_(account), defaults_(defaults), workers_(workers), clock_(clock) {
  badgeTimer_ = SourceId(startRepeatingTimer(kBadgePeriodMs, [this] {
    refreshBadges();
    return true;
  }));
  activated_ = tabs_.activated().connect([this] { refreshBadges(); });
}

std::shared_ptr<WebPage> ServiceReads::activeServicePage(bool requireURL) const {
  auto t = tabs_.activeTab();
  if (!t || !t->webView()) return nullptr;
  auto* page = t->webView();
  if (requireURL && (!page->currentURL() || page->currentURL()->empty())) return nullptr;
  // Reads run only in a page of the service: a foreign page would answer with its
  // own origin's data.
  if (!PageReads::isOnService(*page, AppConfig::homeURL(defaults_))) return nullptr;
  // Kept alive while a read runs, whatever happens to its tab.
  return t->webViewPtr();
}

Task<std::string> ServiceReads::fetchJSON(const std::string& path) {
  return fetchOf(path, limits_);
}

Task<std::string> ServiceReads::fetchListing(const std::string& path) {
  PageReads::Limits limits = limits_;
  limits.maxBytes = limits_.listingMaxBytes;
  return fetchOf(path, limits);
}

Task<std::string> ServiceReads::fetchOf(std::string path, PageReads::Limits limits) {
  auto page = activeServicePage(false);
  const unsigned long epoch = account_.epoch();
  // The active tab's page is being made (a new account's first page waits for its
  // sign-in to be carried over): the read goes through it once it has come.
  if (!page && activeTabComingUp()) {
    auto coming = scope_.bind(remadeServicePage(nullptr));
    page = co_await coming;
    if (page && !sameSignIn(epoch)) page.reset();
  }
  if (!page) throw AppError(errors::kQuorvel, errors::kNoPage, "没有打开的页面（请先登录）");
  const std::string origin = serviceOriginText(AppConfig::homeURL(defaults_));
  std::exception_ptr failed;
  try {
    ++readsMade_[path];
    auto read = PageReads::fetchText(page, origin, path, limits);
    std::string text = co_await read;
    throwIfSignedOutSince(epoch);
    co_return text;
  } catch (...) {
    failed = std::current_exception();
  }
  // The page went under the read and the tab's page was made again (on the account's
  // own web data once the account became known): the same sign-in asks there, once.
  if (!sameSignIn(epoch) || !pageWasRemade(*page)) std::rethrow_exception(failed);
  auto waiting = scope_.bind(remadeServicePage(page));
  std::shared_ptr<WebPage> again = co_await waiting;
  if (!again || !sameSignIn(epoch)) std::rethrow_exception(failed);
  logLine(tags::kBridge, "读取 " + path + " 时页面已重建，在新页面中再读一次");
  ++readsMade_[path];
  auto read = PageReads::fetchText(std::move(again), origin, path, limits);
  std::string text = co_await read;
  throwIfSignedOutSince(epoch);
  co_return text;
}

bool ServiceReads::activeTabComingUp() const {
  auto tab = tabs_.activeTab();
  if (!tab) return false;
  const WebPage* page = tab->webView();
  if (!page || tab->isLoading.get()) return true;
  // A new page that has not begun its first load (a failed load keeps its address as
  // intended too, but shows its failure page).
  auto url = page->currentURL();
  return tab->intendedURL && (!url || url->empty());
}

bool ServiceReads::pageWasRemade(const WebPage& page) const {
  auto tab = tabs_.activeTab();
  return tab && tab->webView() != &page && !page.currentURL();
}

Task<std::shared_ptr<WebPage>> ServiceReads::remadeServicePage(std::shared_ptr<WebPage> gone) {
  // A finished page of the service other than the one gone, or nothing within the wait.
  auto ready = [this, gone]() -> std::shared_ptr<WebPage> {
    auto tab = tabs_.activeTab();
    if (!tab || tab->isLoading.get() || tab->intendedURL) return nullptr;
    auto page = activeServicePage(true);
    return page == gone ? nullptr : page;
  };
  if (auto page = ready()) co_return page;
  struct Watch {
    ScopedConnection loading, activated;
    SourceId timeout;
  };
  auto watch = std::make_shared<Watch>();
  auto found = CallbackAwaiter<std::shared_ptr<WebPage>>([this, ready, watch](auto resolve) {
    auto check = [ready, resolve] {
      if (auto page = ready()) resolve(page);
    };
    watch->loading = tabs_.activeLoading().changed().connect(check);
    watch->activated = tabs_.activated().connect(check);
    watch->timeout = SourceId(postToMainAfter(kRemadePageWaitMs, [resolve, weak = std::weak_ptr(watch)] {
      if (auto w = weak.lock()) w->timeout.forget();
      resolve(nullptr);
    }));
  });
  co_return co_await found;
}

bool ServiceReads::sameSignIn(unsigned long epoch) const {
  return epoch == account_.epoch() && !account_.signingOut();
}

void ServiceReads::throwIfSignedOutSince(unsigned long epoch) const {
  // The reply belongs to an account that is gone: whoever asked must not show it.
  if (!sameSignIn(epoch)) throw AppError(errors::kQuorvel, errors::kNoPage, kSignedOutSince);
}

Task<std::string> ServiceReads::fetchNodesCached(bool force) { return scope_.bind(fetchNodesImpl(force)); }

Task<std::string> ServiceReads::fetchNodesImpl(bool force) {
  // Only what was read in the session of the account known now: a reply read before it
  // was known (the sign-in page's answer) went with the session it was read in.
  AccountSession& session = tabs_.accountOwner().session();
  if (auto& cached = session.part<AccountState::NodeList>(); !force && cached.bytes) {
    auto age = clock_.now() - cached.at;
    if (age < std::chrono::seconds(30)) co_return *cached.bytes;
  }
  // A read under way for this sign-in is shared; a forced one is not served by a read
  // that began before it was asked unless that one was forced too.
  const unsigned long epoch = account_.epoch();
  auto& reading = session.part<NodesReading>().read;
  const bool start = !reading || reading->epoch != epoch || (force && !reading->forced);
  if (start) {
    reading = std::make_shared<NodesRead>();
    reading->epoch = epoch;
    reading->session = &session;
    reading->sessionAlive = session.token();
    reading->forced = force;
  }
  // The read starts once this asker waits for it: one that ends at once still finds it.
  auto joined = CallbackAwaiter<NodesOutcome>(
      [this, start, read = reading](std::function<void(NodesOutcome)> resolve) {
        read->waiting.push_back(std::move(resolve));
        if (start) scope_.spawn(readNodes(read));
      });
  NodesOutcome outcome = co_await joined;
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return outcome.text;
}

Task<void> ServiceReads::readNodes(std::shared_ptr<NodesRead> read) {
  NodesOutcome outcome;
  try {
    auto reading = fetchListing(kNodesPath);
    outcome.text = co_await reading;
    // fetchListing threw if a sign-out came meanwhile; a read whose session has gone
    // answers its askers only.
    if (read->sessionAlive.alive()) account_.cacheNodes(outcome.text, *read->session);
  } catch (...) {
    outcome.error = std::current_exception();
  }
  if (read->sessionAlive.alive())
    if (auto& under = read->session->part<NodesReading>().read; under == read) under.reset();
  for (auto& resolve : read->waiting) resolve(outcome);
}

long long ServiceReads::readsMade(const std::string& path) const {
  auto it = readsMade_.find(path);
  return it == readsMade_.end() ? 0 : it->second;
}

void ServiceReads::refreshBadges() {
  // The old page of a sign-out still carries the old account's cookie.
  if (account_.signingOut()) return;
  auto page = activeServicePage(true);
  if (!page) return;
  // Only a finished page of the service: a loading or failed tab has no document to read in.
  auto tab = tabs_.activeTab();
  if (tab->isLoading.get() || tab->intendedURL) return;
  scope_.spawn(readBadges(std::move(page), std::move(tab)));
}

Task<void> ServiceReads::readBadges(std::shared_ptr<WebPage> page, std::shared_ptr<BrowserTab> tab) {
  const PageReads::Limits limits = limits_;
  const unsigned long epoch = account_.epoch();
  // A load the page starts meanwhile cancels the page's fetch: that says nothing of the
  // service, which the next read asks again.
  auto loadStarted = std::make_shared<bool>(false);
  sigc::connection watch = tab->isLoading.changed().connect([t = tab.get(), loadStarted] {
    if (t->isLoading.get()) *loadStarted = true;
  });
  struct Disconnect {
    sigc::connection& c;
    ~Disconnect() { c.disconnect(); }
  } disconnect{watch};
  // The read starts on a later turn: nothing changes before refreshBadges returns.
  co_await nextTurn();
  auto reading = PageReads::read(std::move(page), serviceOriginText(AppConfig::homeURL(defaults_)),
                                 "/api/desktop/badges", limits, /*loginCheck=*/true);
  PageReads::Reply reply = co_await reading;
  if (!sameSignIn(epoch)) {
    logLine(tags::kBadge, kSignedOutSince);
    co_return;
  }
  // Another site's document answers nothing about the account: the counts stay.
  if (reply.kind == PageReads::Reply::Kind::elsewhere) {
    logLine(tags::kBadge, kNotServiceDocument);
    co_return;
  }
  if (reply.kind == PageReads::Reply::Kind::login) {
    account_.markLoginRequired();
    co_return;
  }
  if (reply.kind == PageReads::Reply::Kind::failed && *loadStarted) {
    logLine(tags::kBadge, "读取期间页面开始载入，读取中断：" + clippedText(reply.detail, 120));
    co_return;
  }
  if (!reply.ok()) {
    // What the page said, as it said it; of a reply body only the head.
    const std::string reason = PageReads::replyFailureReason(reply);
    if (reply.kind == PageReads::Reply::Kind::failed)
      logLine(tags::kBadge, clippedText(reply.detail.empty() ? reason : reply.detail, 200), LogLevel::warning);
    else
      logLine(tags::kBadge, reason + " " + clippedText(reply.text, 120), LogLevel::warning);
    account_.failBadgeRefresh(PageReads::replyFailureReason(reply));
    co_return;
  }
  auto decoding = decodeOffMain(workers_, reply.text, parseBadgeReply);
  std::optional<BadgeCounts> counts = co_await decoding;
  if (!sameSignIn(epoch)) co_return;
  if (counts) account_.publishBadges(*counts);
  else account_.applyBadges(reply.text);  // the sign-in page, or a reply of another shape
}

void ServiceReads::fetchDeadlines(std::function<void()> completion) {
  auto page = activeServicePage(false);
  if (!page) {
    // Nothing could be read: the lists shown are not today's.
    account_.failDeadlineRefreshLater("没有打开的系统页面");
    if (completion) completion();
    return;
  }
  scope_.spawn(readDeadlines(std::move(page), std::move(completion)));
}

Task<void> ServiceReads::readDeadlines(std::shared_ptr<WebPage> page, std::function<void()> completion) {
  // The caller hears the read ended even when this object went first (the frame is
  // then destroyed at its wake-up, its locals with it).
  struct Told {
    std::function<void()> fn;
    ~Told() {
      if (fn) fn();
    }
  } told{std::move(completion)};
  const PageReads::Limits limits = limits_;
  const unsigned long epoch = account_.epoch();
  co_await nextTurn();
  auto reading = PageReads::read(std::move(page), serviceOriginText(AppConfig::homeURL(defaults_)),
                                 "/api/my_deadlines", limits);
  PageReads::Reply reply = co_await reading;
  std::optional<Deadlines> lists;
  if (reply.ok()) {
    // The text goes to the decoder, which lets it go once the lists are read; a text
    // of another shape comes back for the log and the reason.
    struct Decoded {
      std::optional<Deadlines> lists;
      std::string unread;
    };
    auto decoding = decodeOffMain(workers_, std::move(reply.text), [](const std::string& text) {
      Decoded d{decodeDeadlines(text), {}};
      if (!d.lists) d.unread = text;
      return d;
    });
    Decoded decoded = co_await decoding;
    lists = std::move(decoded.lists);
    reply.text = std::move(decoded.unread);
  }
  if (lists && !sameSignIn(epoch)) {
    logLine(tags::kTodo, kSignedOutSince);
  } else if (lists) {
    logLine(tags::kTodo, "超期=" + std::to_string(lists->overdue.size()) + " 今日=" +
                             std::to_string(lists->today.size()) + " 3天内=" + std::to_string(lists->soon.size()) +
                             " 待核实=" + std::to_string(lists->verify.size()) + " 开庭=" +
                             std::to_string(lists->hearings.size()));
    // Published on a later turn: the completion runs before the lists change.
    account_.publishDeadlinesLater(std::move(*lists));
  } else {
    // Only the head of what came is logged: a reply may be megabytes long.
    const std::string reason = PageReads::replyFailureReason(reply);
    if (reply.kind == PageReads::Reply::Kind::failed)
      logLine(tags::kTodo, "读取失败：" + reason + (reply.detail.empty() ? "" : " " + clippedText(reply.detail, 120)),
              LogLevel::warning);
    else if (!reply.ok())
      logLine(tags::kTodo, "读取失败：" + reason + " " + clippedText(reply.text, 120), LogLevel::warning);
    else
      logLine(tags::kTodo, "解析失败: " + textHead(reply.text, 120), LogLevel::warning);
    account_.failDeadlineRefreshLater(reason);
  }
}

}  // namespace quorvel
