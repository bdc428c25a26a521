/*
 * Builds one account's network session, persistent in the given folders or ephemeral, and moves a
 * sign-in's HttpOnly cookies into it from another session. carrySignIn counts each carry in
 * carrying_ and spawns the carry coroutine in scope_. A carry reads the source's cookies, adds
 * each one to the target and then deletes it from the source, and calls becomeReady whether it
 * succeeded or not. Callbacks queued by whenSettled run with true when the last carry ends, or
 * with false from the destructor. The destructor also tears down every tab still in the process
 * groups and keeps the session alive for another minute.
 */
#include "web/AccountWebData.h"

#include "base/Async.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "base/LogTags.h"
#include "platform/Http.h"
#include "web/TabController.h"

namespace quorvel {
namespace {
// 60 000 ms: how long the destructor keeps the session alive after this is gone, for engine
// operations still running on it.
constexpr unsigned kReleaseAfterMs = 60'000;
using CookieList = std::shared_ptr<GList>;

// The cookies of `uri` no page script set.
AsyncCall<CookieList> signInCookiesOf(WebKitCookieManager* manager, const std::string& uri) {
  // Turns the engine's callback-style cookie read into an awaitable; the finish step passes the
  // list through takeHttpOnlyCookies.
  return asyncCall<CookieList>(
      [manager, uri](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        webkit_cookie_manager_get_cookies(manager, uri.c_str(), c, cb, data);
      },
      [](GObject* src, GAsyncResult* res, GError** error) {
        return http::takeHttpOnlyCookies(
            webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(src), res, error));
      });
}

// Adds (`add`) or deletes one cookie; ends once the store has confirmed it.
AsyncCall<bool> changeCookie(WebKitCookieManager* manager, SoupCookie* cookie, bool add) {
  return asyncCall<bool>(
      [manager, cookie, add](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        // Both directions use the same call shape, and `add` is captured by both lambdas, so the
        // finish step always matches the start.
        if (add) webkit_cookie_manager_add_cookie(manager, cookie, c, cb, data);
        else webkit_cookie_manager_delete_cookie(manager, cookie, c, cb, data);
      },
      [add](GObject* src, GAsyncResult* res, GError** error) {
        auto* m = WEBKIT_COOKIE_MANAGER(src);
        return static_cast<bool>(add ? webkit_cookie_manager_add_cookie_finish(m, res, error)
                                     : webkit_cookie_manager_delete_cookie_finish(m, res, error));
      });
}
}  // namespace

AccountWebData::AccountWebData(std::optional<Folders> folders, size_t tabsPerWebProcess)
    : groups_(std::make_shared<WebProcessGroups>(tabsPerWebProcess)) {
  // With no folders the session is ephemeral; a SQLite cookie store is set only for the persistent
  // session.
  if (!folders) {
    network_ = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  } else {
    network_ = GObjectPtr<WebKitNetworkSession>::adopt(
        webkit_network_session_new(folders->data.c_str(), folders->cache.c_str()));
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(network_),
                                                 folders->cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  // Applies to both kinds of session.
  webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(network_),
                                          WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
}

AccountWebData::~AccountWebData() {
  scope_.end();
  // Each waiting callback gets false once; std::exchange empties waiting_ before any of them runs.
  for (auto& then : std::exchange(waiting_, {})) then(false);
  // A page still on this data (held by someone else) loses its view now.
  for (const void* member : groups_->members())
    const_cast<TabController*>(static_cast<const TabController*>(member))->teardown();
  // The session's signal handlers go before the session itself is let go below.
  handlers_.clear();
  // The engine answers operations on the session's cookies and data after it was let
  // go, touching it then: it is released once those have surely ended.
  postToMainAfter(kReleaseAfterMs, [network = std::move(network_)] {});
}

std::string AccountWebData::folderName(const std::string& accountKey) {
  // The SHA-256 of the key comes out as 64 hex characters, cut here to the first 24: the same key
  // always gives the same name, and the key does not appear in it.
  GCharPtr sum(g_compute_checksum_for_string(G_CHECKSUM_SHA256, accountKey.c_str(), -1));
  return std::string(sum.get()).substr(0, 24);
}

void AccountWebData::carrySignIn(GObjectPtr<WebKitNetworkSession> from, std::string serviceURL) {
  // Nothing is carried when there is no source, the source is this very session, or there is no
  // service address; ready() then stays as it was.
  if (!from || from.get() == network_.get() || serviceURL.empty()) return;
  // Counted before the spawn so ready() turns false at once and whenReady callers wait. With two
  // carries in flight carrying_ is 2, and only the second carry to end releases the waiters.
  ++carrying_;
  scope_.spawn(carry(std::move(from), std::move(serviceURL)));
}

void AccountWebData::whenReady(std::function<void()> then) {
  whenSettled([then = std::move(then)](bool ready) {
    if (ready) then();
  });
}

void AccountWebData::whenSettled(std::function<void(bool)> then) {
  // Already ready: `then` runs at once, synchronously, with true.
  if (ready()) return then(true);
  waiting_.push_back(std::move(then));
}

Task<void> AccountWebData::carry(GObjectPtr<WebKitNetworkSession> from, std::string serviceURL) {
  WebKitCookieManager* source = webkit_network_session_get_cookie_manager(from);
  WebKitCookieManager* target = webkit_network_session_get_cookie_manager(network_);
  int carried = 0;
  try {
    // A script's cookie stays with the account whose page set it.
    auto reading = signInCookiesOf(source, serviceURL);
    CookieList list = co_await reading;
    // Each cookie is added to the target before it is deleted from the source, so a failure
    // between the two steps leaves the cookie in both sessions rather than in neither.
    for (GList* l = list.get(); l; l = l->next) {
      auto* cookie = static_cast<SoupCookie*>(l->data);
      auto adding = changeCookie(target, cookie, true);
      co_await adding;
      auto deleting = changeCookie(source, cookie, false);
      co_await deleting;
      ++carried;
    }
  } catch (const AppError& e) {
    logLine(tags::kAccount, "未能把登录态带入新账号的网页数据：" + e.message, LogLevel::warning);
  }
  if (carried > 0) logLine(tags::kAccount, "登录态已带入新账号的网页数据（" + std::to_string(carried) + " 个 Cookie）");
  // Reached on success and on a caught failure alike, so the count taken in carrySignIn is given
  // back.
  becomeReady();
}

void AccountWebData::becomeReady() {
  // Only the carry that brings the count to zero wakes the waiters.
  if (--carrying_ > 0) return;
  for (auto& then : std::exchange(waiting_, {})) then(true);
}

}  // namespace quorvel
