/*
 * Finds, fetches and checks the service's calendar feed, keeping its address and entity tag in a
 * FeedCache held per account session in cache_. feedAddress takes the cached address or discovers
 * one from the subscribe page, and the result is cached only when the account did not change
 * meanwhile. sendFeedRequest sends the GET, and checkedBody accepts or rejects the reply.
 * fetchLiveEvents parses the body into events and never sends a tag. fetchForSync returns the raw
 * body with its tag, and the run must call keepETag only after the calendars were written from it.
 */
#include "features/calendar/CalendarFeedSource.h"

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/FailureText.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/WorkerPool.h"
#include "core/AppConfig.h"
#include "core/BrowserModel.h"
#include "core/NativeRequests.h"
#include "core/ServiceReads.h"
#include "features/calendar/CalendarSyncConfig.h"
#include "features/calendar/FeedLinks.h"
#include "features/calendar/ICSParser.h"
#include "platform/Http.h"

namespace quorvel {

// cache_ is an AccountSlot over the account owner, so cache() gives the FeedCache of the session
// now current, and a new account starts empty.
CalendarFeedSource::CalendarFeedSource(BrowserModel& browser)
    : browser_(browser), cache_(&browser.accountOwner()) {}

CalendarFeedSource::~CalendarFeedSource() = default;

Task<http::HttpResponse> CalendarFeedSource::sendFeedRequest(std::string address, std::optional<std::string> etag) {
  http::HttpRequest request;
  request.url = std::move(address);
  request.headers.emplace_back("User-Agent", AppConfig::userAgent());
  if (etag) request.headers.emplace_back("If-None-Match", *etag);
  // Passing requests_ to http::send ties every feed request to this source, so none outlives it.
  request.timeoutSeconds = 25;
  auto sending = http::send(std::move(request), &requests_);
  co_return co_await sending;
}

// Example: the badges name "a:b" while "a:c" is signed in, so the result is the empty string.
std::string CalendarFeedSource::currentAccountKey() const {
  // Only while the latest counts name the account signed in: counts without a name (a
  // reply still on its way) confirm nobody.
  const std::string named = CalendarSyncState::accountKey(browser_.account().badges.get());
  return named == browser_.accountOwner().signedIn().value_or("") ? named : std::string();
}

void CalendarFeedSource::dropCacheIfSignedOut() {
  auto& c = cache();
  // The cache is cleared only when it holds something and the workspace reports loginRequired; the
  // address and the tag go together.
  if ((!c.url && !c.etag) || !browser_.account().badges->loginRequired) return;
  logLine(tags::kCal, "账号已变化，重新查找日历订阅链接");
  forgetFeedCache();
}

std::optional<std::string> CalendarFeedSource::cachedAllICSURL() {
  dropCacheIfSignedOut();
  return cache().url;
}

std::optional<std::string> CalendarFeedSource::cachedETag() {
  dropCacheIfSignedOut();
  return cache().etag;
}

void CalendarFeedSource::cacheAllICSURL(const std::string& url) {
  auto& c = cache();
  // A tag describes a body of one address, so a new address drops it; caching the same address
  // again keeps the tag.
  if (c.url != url) c.etag.reset();
  c.url = url;
}

void CalendarFeedSource::cacheETag(const std::optional<std::string>& etag) {
  // Checked first, so a tag is not stored under a cache that a signed-out workspace should have
  // emptied.
  dropCacheIfSignedOut();
  auto& c = cache();
  if (!c.url) return;  // a tag without its address means nothing
  c.etag = etag;
}

void CalendarFeedSource::forgetFeedCache() { cache() = {}; }

Task<std::string> CalendarFeedSource::discoverAllICSURL() {
  auto reading = browser_.reads().fetchJSON(FeedLinks::kSubscribePath);
  std::string page = utf8OrEmpty(co_await reading);
  // The home URL from the defaults goes along with the page text; a page without a feed link
  // throws noFeedLinkError.
  auto url = FeedLinks::extractFeedURL(page, AppConfig::homeURL(browser_.defaults()));
  if (!url) throw FeedLinks::noFeedLinkError();
  co_return *url;
}

Task<std::string> CalendarFeedSource::feedAddress(bool forceDiscover) {
  if (!forceDiscover)
    if (auto cached = cachedAllICSURL()) co_return *cached;
  // The account's session at the start of the discovery owns its result.
  const OwnerToken session = browser_.accountOwner().session().token();
  auto discovering = discoverAllICSURL();
  std::string found = co_await discovering;
  if (session.alive()) cacheAllICSURL(found);
  co_return found;
}

Task<std::string> CalendarFeedSource::checkedBody(const char* what, int status, std::string body,
                                                  std::string address) {
  struct Judged {
    std::string body;
    std::optional<FeedLinks::FeedProblem> problem;
  };
  auto judge = [status](std::string b) {
    auto problem = FeedLinks::feedReplyProblem(status, b);
    return Judged{std::move(b), std::move(problem)};
  };
  Judged judged;
  // Bodies of kDecodeOnWorkerBytes or more move into the worker closure, which holds a copy of
  // judge, so the main thread is not held up.
  if (body.size() < kDecodeOnWorkerBytes) {
    judged = judge(std::move(body));
  } else {
    auto judging = onWorker(browser_.reads().workers(),
                            [judge, b = std::move(body)]() mutable { return judge(std::move(b)); });
    judged = co_await judging;
  }
  if (!judged.problem) co_return std::move(judged.body);
  // The next fetch finds the address anew.
  if (cache().url == address) forgetFeedCache();
  logLine(tags::kCal, std::string(what) + "：" + judged.problem->reason + "；回复：" + failure::logExcerpt(judged.body),
          LogLevel::warning);
  throw FeedLinks::fetchFailedError(what, *judged.problem);
}

Task<std::vector<ICSEvent>> CalendarFeedSource::fetchLiveEvents(bool forceDiscover) {
  return scope_.bind(fetchLiveEventsImpl(forceDiscover));
}

Task<std::vector<ICSEvent>> CalendarFeedSource::fetchLiveEventsImpl(bool forceDiscover) {
  auto finding = feedAddress(forceDiscover);
  std::string address = co_await finding;
  // The entity tag is the sync run's: this fetch always takes the whole feed.
  auto sending = sendFeedRequest(address, std::nullopt);
  http::HttpResponse reply = co_await sending;
  auto checking = checkedBody(FeedLinks::kLiveFetchFailed, reply.status, std::move(reply.body), address);
  std::string body = co_await checking;
  // ICSParser::parse runs through decodeOffMain on the browser's worker pool, and the body is
  // moved there.
  auto parsing = decodeOffMain(browser_.reads().workers(), std::move(body),
                               [](const std::string& text) { return ICSParser::parse(text); });
  co_return co_await parsing;
}

Task<CalendarFeedSource::SyncReply> CalendarFeedSource::fetchForSync(bool force) {
  return scope_.bind(fetchForSyncImpl(force));
}

Task<CalendarFeedSource::SyncReply> CalendarFeedSource::fetchForSyncImpl(bool force) {
  SyncReply out;
  // Both the session and its token are recorded before any await, so keepETag can later tell
  // whether the reply still belongs to the current session.
  out.session = &browser_.accountOwner().session();
  out.sessionAlive = out.session->token();
  auto finding = feedAddress(force);
  std::string address = co_await finding;
  // A forced run sends no tag, so the server cannot answer 304 and the whole feed comes back.
  std::optional<std::string> tag = force ? std::nullopt : cachedETag();
  auto sending = sendFeedRequest(address, tag);
  http::HttpResponse reply = co_await sending;
  out.address = address;
  // On 304 the body and the etag stay empty and dropETag is skipped, so the kept tag still matches
  // what the calendars hold.
  if (reply.status == 304) {
    out.notModified = true;
    co_return out;
  }
  // The tag is read before checkedBody, which throws on a bad reply.
  out.etag = reply.header("ETag");
  auto checking = checkedBody(FeedLinks::kSyncFetchFailed, reply.status, std::move(reply.body), address);
  out.body = co_await checking;
  // Until the calendars hold this body, a failure must not turn the next run into
  // "no change".
  dropETag();
  co_return out;
}

void CalendarFeedSource::keepETag(const SyncReply& reply) {
  // Example: the account changed after the fetch, so the old session's token is dead or the
  // session pointer differs, and the tag is not kept; the same happens if a rediscovery cached
  // another address.
  if (reply.etag.empty() || !reply.sessionAlive.alive() || reply.session != &browser_.accountOwner().session()) return;
  if (cache().url == reply.address) cacheETag(reply.etag);
}

}  // namespace quorvel
