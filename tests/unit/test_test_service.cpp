// The test service itself: what later tests rely on (sign-in, cookie gating, the
// request record, page markup, downloads that break off) is checked here with a
// libsoup client on the same main context.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include "TestHelpers.h"
#include "TestEnv.h"
#include "TestPages.h"
#include "TestService.h"
#include "TestServiceArchive.h"
#include "TestServiceCalendar.h"
#include "TestServiceTodos.h"
#include "TestServiceOutage.h"
#include "core/Recents.h"
#include "base/GObjectPtr.h"
#include "base/MainQueue.h"
#include "platform/UserDefaults.h"

namespace quorvel::test {
namespace {

// One reply as the test sees it. `finish` fills every field and sets `done`, so a reply whose send
// failed still reports the message's status and headers. The body keeps the bytes read before any
// failure, which the broken-download test compares against the full attachment.
struct Fetched {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-cased; Set-Cookie lines joined with "\n"
  // The path of the message's URI when `finish` runs. With `followRedirects` set, this is where
  // the session ended up after following redirects, not the path first asked for.
  std::string finalPath;
  std::string error;  // empty when the whole body arrived
  // The flag `fetchWith` spins the main loop on. Only `finish` sets it, and both the send failure
  // and every end of the read chain call `finish`.
  bool done = false;
};

// Per-request settings for `fetchWith`. The defaults (a GET with no body, no redirects followed,
// 10 s) suit most tests; each test changes only the fields it needs.
struct FetchOptions {
  std::string method = "GET";
  std::string form;  // sent as `formType` when not empty
  std::string formType = "application/x-www-form-urlencoded";
  // Off by default, so a 302 reply reaches the test with its Location and Set-Cookie headers
  // instead of being followed by the session.
  bool followRedirects = false;
  // Applied with replace, so each name carries exactly the one value given here, over any value
  // the session would set.
  std::map<std::string, std::string> headers;
  unsigned waitMs = 10000;  // the 20 MB body takes longer on a loaded sanitizer build
};

// Streams the reply in pieces so a body that breaks off still reports what arrived.
struct FetchState {
  // Written by the callbacks while `fetchWith` runs the loop, then returned by copy.
  Fetched result;
  // Created and unreferenced by `fetchWith`; the callbacks only read from it.
  SoupMessage* msg = nullptr;
  // Set by `onSent` when the reply's head arrives. It stays null when sending failed, which is why
  // `fetchWith` checks it before unreferencing it.
  GInputStream* stream = nullptr;
};

// Ends a fetch from either callback. It takes the error, keeps its message and frees it, then
// copies the response headers into the map with lower-cased keys. A name that repeats is joined
// with newlines: two Set-Cookie lines "a=1" and "b=2" become "a=1\nb=2". `signIn` relies on that
// when it searches the joined text for the session cookie.
void finish(FetchState* st, GError* error) {
  if (error) st->result.error = error->message;
  g_clear_error(&error);
  SoupMessageHeadersIter iter;
  const char* name;
  const char* value;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(st->msg));
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    // `g_ascii_strdown` returns a new allocation, so it is copied into a std::string before being
    // freed.
    char* down = g_ascii_strdown(name, -1);
    std::string key = down;
    g_free(down);
    auto& slot = st->result.headers[key];
    // The first value goes in as it is; each later one is appended after a newline.
    slot += (slot.empty() ? "" : "\n") + std::string(value);
  }
  // The status is read from the message even on failure, so a reply that broke off mid-body still
  // shows the 200 of its head.
  st->result.status = soup_message_get_status(st->msg);
  // The URI is checked for null before its path is taken.
  if (GUri* uri = soup_message_get_uri(st->msg)) st->result.finalPath = g_uri_get_path(uri);
  st->result.done = true;
}

// One step of the body read. A null result means the read failed; the error is kept and the body
// holds what came before it. A chunk of size zero is the end of the stream. Any other chunk is
// appended and the next read of up to 256 KiB is started on the same state, so the chain runs
// until end or failure.
void onRead(GObject* source, GAsyncResult* res, gpointer data) {
  auto* st = static_cast<FetchState*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &error);
  // `finish` takes ownership of the error and frees it.
  if (!bytes) return finish(st, error);
  gsize size = 0;
  const char* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // A zero-length GBytes still has to be released before finishing.
  if (size == 0) {
    g_bytes_unref(bytes);
    return finish(st, nullptr);
  }
  st->result.body.append(p, size);
  g_bytes_unref(bytes);
  // No cancellable is passed, so only `finish` stops the chain. A large body takes many rounds: 1
  // MiB, for example, needs at least four reads of 262144 bytes.
  g_input_stream_read_bytes_async(st->stream, 256 * 1024, G_PRIORITY_DEFAULT, nullptr, onRead, st);
}

// Completion of the send. The stream it yields carries the body after the head, and reading it
// starts the `onRead` chain. Without a stream the fetch ends at once with the send's error.
void onSent(GObject* source, GAsyncResult* res, gpointer data) {
  auto* st = static_cast<FetchState*>(data);
  GError* error = nullptr;
  st->stream = soup_session_send_finish(SOUP_SESSION(source), res, &error);
  if (!st->stream) return finish(st, error);
  g_input_stream_read_bytes_async(st->stream, 256 * 1024, G_PRIORITY_DEFAULT, nullptr, onRead, st);
}

// Each test gets a freshly started service on the shared main context and its own client session.
// The session is created after the service starts.
class TestServiceTest : public ::testing::Test {
 protected:
  // The thread is marked as main before the service starts on it.
  void SetUp() override {
    markMainThread();
    service.start();
    session = soup_session_new();
  }
  // The session goes first, so no request of its own is left talking to a stopped service. The
  // loop is then drained so pending callbacks run before the next test's fixture exists.
  void TearDown() override {
    g_object_unref(session);
    service.stop();
    drainMainLoop();
  }

  // Uses the fixture's session, which has no cookie jar, so every cookie has to be sent by hand
  // through `FetchOptions::headers`.
  Fetched fetch(const std::string& pathOrUrl, const FetchOptions& o = {}) { return fetchWith(session, pathOrUrl, o); }

  // Sends one request and runs the main loop until `finish` has run or `waitMs` has passed. A
  // value starting with "http" is used as the URL unchanged; anything else is treated as a path on
  // this service, so "/login" becomes `service.url("/login")`.
  Fetched fetchWith(SoupSession* s, const std::string& pathOrUrl, const FetchOptions& o) {
    // `rfind` with position 0 only matches at the start, so this is a prefix test.
    std::string url = pathOrUrl.rfind("http", 0) == 0 ? pathOrUrl : service.url(pathOrUrl);
    FetchState st;
    // Returns null for a URL it cannot parse. The test then fails and gets an empty result: status
    // 0, `done` false.
    st.msg = soup_message_new(o.method.c_str(), url.c_str());
    if (!st.msg) {
      ADD_FAILURE() << "bad url " << url;
      // Nothing has been sent yet, so there is nothing to clean up.
      return {};
    }
    // Redirects are followed unless this flag is added.
    if (!o.followRedirects) soup_message_add_flags(st.msg, SOUP_MESSAGE_NO_REDIRECT);
    for (const auto& [k, v] : o.headers)
      soup_message_headers_replace(soup_message_get_request_headers(st.msg), k.c_str(), v.c_str());
    // A body is attached only when a form is given, so a plain GET goes out without one. Its
    // content type is `formType`, which the multipart upload test changes.
    if (!o.form.empty()) {
      GBytes* b = g_bytes_new(o.form.data(), o.form.size());
      soup_message_set_request_body_from_bytes(st.msg, o.formType.c_str(), b);
      g_bytes_unref(b);
    }
    // The callbacks receive a pointer to `st` on this stack frame, so this function must not
    // return while a callback can still reach it.
    soup_session_send_async(s, st.msg, G_PRIORITY_DEFAULT, nullptr, onSent, &st);
    bool done = runMainLoopUntil([&] { return st.result.done; }, o.waitMs);
    EXPECT_TRUE(done) << "no reply from " << url;
    if (!done) {
      // The state lives on this stack frame: make sure no callback reaches it later.
      soup_session_abort(s);
      // Aborting makes the pending callback end the fetch. This gives it up to 2 s to arrive
      // before the state goes out of scope.
      runMainLoopUntil([&] { return st.result.done; }, 2000);
    }
    // The stream exists only if the send succeeded.
    if (st.stream) g_object_unref(st.stream);
    g_object_unref(st.msg);
    // On a time-out the partial result is still returned; the test has already failed by then.
    return st.result;
  }

  // Signs in through the form and returns the session token from Set-Cookie.
  std::string signIn() {
    // Signs in through the fixture's session and takes the token out of the joined Set-Cookie
    // text. The token runs from just after the cookie name and "=" up to the next ';'. For
    // "qv_session=abc; Path=/", the result is "abc".
    FetchOptions o;
    o.method = "POST";
    o.form = "username=zhang&password=secret";
    Fetched r = fetch("/login", o);
    const std::string& setCookie = r.headers["set-cookie"];
    std::string prefix = std::string(TestService::kSessionCookie) + "=";
    auto start = setCookie.find(prefix);
    // An empty string means no session cookie came back. Tests check for that before using the
    // token.
    if (start == std::string::npos) return "";
    start += prefix.size();
    // If no ';' follows, `find` returns npos and `substr` clamps its length, so the rest of the
    // text is taken.
    return setCookie.substr(start, setCookie.find(';', start) - start);
  }

  // Fresh options with only the session cookie set: a GET with no redirects followed, as the
  // service's redirect checks need.
  FetchOptions withCookie(const std::string& token) {
    FetchOptions o;
    o.headers["Cookie"] = std::string(TestService::kSessionCookie) + "=" + token;
    return o;
  }

  // Started by `SetUp` and stopped by `TearDown`, so routes, sessions and outages set in one test
  // do not reach the next.
  TestService service;
  // Owned by the fixture and released in `TearDown`.
  SoupSession* session = nullptr;
};

// A started service listens on a port of its own. A second service gets a different one. Starting
// on a port already taken throws and leaves that service stopped, with an empty base URL.
TEST_F(TestServiceTest, ListensOnLoopbackWithItsPort) {
  ASSERT_TRUE(service.running());
  EXPECT_NE(service.port(), 0u);
  EXPECT_EQ(service.baseUrl(), "http://127.0.0.1:" + std::to_string(service.port()));

  TestService second;
  second.start();
  EXPECT_NE(second.port(), service.port());
  TestService clash;
  EXPECT_THROW(clash.start(service.port()), std::runtime_error);
  EXPECT_FALSE(clash.running());
  EXPECT_EQ(clash.baseUrl(), "");
}

// The login page carries the form fields the client fills. A valid POST answers 302 to the
// dashboard with an HttpOnly session cookie for the whole site. A blank user name gets the form
// back with no cookie.
TEST_F(TestServiceTest, SignInSetsCookieAndRedirectsToDashboard) {
  Fetched page = fetch("/login");
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find("<title>系统登录"), std::string::npos);
  EXPECT_NE(page.body.find("<form method=\"post\" action=\"/login\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"username\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"password\""), std::string::npos);

  FetchOptions post;
  post.method = "POST";
  // A user name sent as percent-encoded UTF-8 is accepted like an ASCII one.
  post.form = "username=%E5%BC%A0%E4%B8%89&password=x";
  Fetched r = fetch("/login", post);
  EXPECT_EQ(r.status, 302u);
  EXPECT_EQ(r.headers["location"], "/dashboard");
  const std::string& cookie = r.headers["set-cookie"];
  EXPECT_EQ(cookie.rfind("qv_session=", 0), 0u) << cookie;
  EXPECT_NE(cookie.find("Path=/"), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);

  // Each sign-in gets its own session.
  EXPECT_NE(signIn(), signIn());

  // An empty or blank user name shows the form again without a cookie.
  for (const char* form : {"username=&password=x", "username=+&password=x", "password=x"}) {
    // In form encoding "+" decodes to a space, so the second case is a name made only of blanks.
    // The third omits the field altogether.
    post.form = form;
    Fetched refused = fetch("/login", post);
    EXPECT_EQ(refused.status, 200u) << form;
    EXPECT_EQ(refused.headers.count("set-cookie"), 0u) << form;
    EXPECT_NE(refused.body.find("name=\"password\""), std::string::npos) << form;
  }
}

// The demo's sign-in: a plain GET of the sign-in page signs in and returns to the
// page asked for, never to another host.
TEST_F(TestServiceTest, SigningInByItselfReturnsToThePageAskedFor) {
  // With this switch on, a GET of the login page signs in by itself. `next` is honoured only as a
  // path on this service. A target starting with two slashes, one with a slash and a backslash,
  // and a full URL all fall back to the dashboard.
  service.setSignsInByItself(true);
  const std::pair<const char*, const char*> targets[] = {
      {"/login?next=%2Fproceeding%2F88", "/proceeding/88"},
      {"/login", "/dashboard"},
      {"/login?next=%2F%2Fevil.example%2Fx", "/dashboard"},
      {"/login?next=%2F%5Cevil.example", "/dashboard"},
      {"/login?next=https%3A%2F%2Fevil.example", "/dashboard"},
  };
  // Every one of these targets still gets a fresh session cookie along with its redirect.
  for (const auto& [login, target] : targets) {
    Fetched r = fetch(login);
    EXPECT_EQ(r.status, 302u) << login;
    EXPECT_EQ(r.headers["location"], target) << login;
    EXPECT_EQ(r.headers["set-cookie"].rfind("qv_session=", 0), 0u) << login;
  }
  // The form still shows on request.
  Fetched manual = fetch("/login?manual=1");
  // The `manual` query asks for the form even while sign-in is automatic, and no cookie is set.
  EXPECT_EQ(manual.status, 200u);
  EXPECT_EQ(manual.headers.count("set-cookie"), 0u);
  EXPECT_NE(manual.body.find("name=\"password\""), std::string::npos);
}

// A second session with a cookie jar acts like a browser: it stores Set-Cookie and sends the
// cookie back. Redirects are followed, so `finalPath` shows where each request ended. Before
// sign-in the dashboard lands on the login page; after the POST, the redirect reaches the
// dashboard with the new cookie.
TEST_F(TestServiceTest, CookieJarClientLandsOnDashboardAfterSignIn) {
  SoupSession* browser = soup_session_new();
  SoupCookieJar* jar = soup_cookie_jar_new();
  soup_session_add_feature(browser, SOUP_SESSION_FEATURE(jar));

  FetchOptions follow;
  follow.followRedirects = true;
  // `fetchWith` is used rather than `fetch`, so the request goes through the session that has the
  // jar.
  Fetched before = fetchWith(browser, "/dashboard", follow);
  EXPECT_EQ(before.finalPath, "/login");
  EXPECT_NE(before.body.find("系统登录"), std::string::npos);

  FetchOptions post = follow;
  post.method = "POST";
  post.form = "username=zhang&password=secret";
  Fetched after = fetchWith(browser, "/login", post);
  EXPECT_EQ(after.status, 200u);
  EXPECT_EQ(after.finalPath, "/dashboard");
  EXPECT_NE(after.body.find("<title>个人工作台 · 墨衡台</title>"), std::string::npos);

  // Reaching /cases directly shows the jar keeps sending the cookie on later requests.
  Fetched cases = fetchWith(browser, "/cases", follow);
  EXPECT_EQ(cases.finalPath, "/cases");
  EXPECT_NE(cases.body.find("<title>全局案件中心 · 墨衡台</title>"), std::string::npos);

  g_object_unref(jar);
  g_object_unref(browser);
}

// Each guarded path, paired with the Location a signed-out request gets. The requested path and
// query come back percent-encoded in `next`. The API path redirects to the bare login page
// instead.
TEST_F(TestServiceTest, SignedInPagesNeedAValidSession) {
  const std::pair<const char*, const char*> guarded[] = {
      {"/dashboard", "/login?next=%2Fdashboard"},
      {"/cases", "/login?next=%2Fcases"},
      {"/calendar", "/login?next=%2Fcalendar"},
      {"/proceeding/88/detail?tab=files", "/login?next=%2Fproceeding%2F88%2Fdetail%3Ftab%3Dfiles"},
      {"/api/desktop/badges", "/login"},
  };
  for (const auto& [path, login] : guarded) {
    Fetched anonymous = fetch(path);
    EXPECT_EQ(anonymous.status, 302u) << path;
    EXPECT_EQ(anonymous.headers["location"], login) << path;
    // A well-formed token the service never issued is refused like no cookie at all.
    Fetched forged = fetch(path, withCookie("0123456789abcdef"));
    EXPECT_EQ(forged.status, 302u) << path;
  }

  std::string token = signIn();
  ASSERT_FALSE(token.empty());
  // The same paths answer 200 once the cookie carries a token from a real sign-in.
  for (const auto& [path, login] : guarded) EXPECT_EQ(fetch(path, withCookie(token)).status, 200u) << path;

  // Other cookies around ours do not matter.
  FetchOptions mixed;
  // The session cookie is picked out by name from among other cookies in the same header.
  mixed.headers["Cookie"] = "theme=dark; qv_session=" + token + "; lang=zh";
  EXPECT_EQ(fetch("/dashboard", mixed).status, 200u);

  // An expired sign-in sends the browser back to the login page.
  service.invalidateSessions();
  EXPECT_EQ(fetch("/dashboard", withCookie(token)).status, 302u);
  std::string minted = service.issueSession();
  EXPECT_EQ(fetch("/dashboard", withCookie(minted)).status, 200u);
}

// What the client opens is served: the courier check ("/logistics", from the sidebar,
// a "quorvel://logistics" link and screen recognition's 查签收), with its entry in the
// pages' own sidebar so the client's sidebar keeps it.
TEST_F(TestServiceTest, TheCourierCheckPageIsServedAndListedInTheSidebar) {
  // The courier page sits behind sign-in like the other pages, with its path kept in `next`.
  Fetched anonymous = fetch("/logistics");
  EXPECT_EQ(anonymous.status, 302u);
  EXPECT_EQ(anonymous.headers["location"], "/login?next=%2Flogistics");

  std::string token = signIn();
  ASSERT_FALSE(token.empty());
  Fetched all = fetch("/logistics", withCookie(token));
  ASSERT_EQ(all.status, 200u);
  EXPECT_NE(all.body.find("<title>物流查签中心 · 墨衡台</title>"), std::string::npos);
  // The unfiltered page lists both shipments.
  EXPECT_NE(all.body.find("SF1234567890123"), std::string::npos);
  EXPECT_NE(all.body.find("YT8812345678901"), std::string::npos);

  // The `no` query fills the search box and narrows the list to that one shipment.
  Fetched one = fetch("/logistics?no=SF1234567890123", withCookie(token));
  ASSERT_EQ(one.status, 200u);
  EXPECT_NE(one.body.find("value=\"SF1234567890123\""), std::string::npos);
  EXPECT_NE(one.body.find("已签收"), std::string::npos);
  EXPECT_EQ(one.body.find("YT8812345678901"), std::string::npos);

  Fetched dashboard = fetch("/dashboard", withCookie(token));
  // The dashboard's sidebar carries a link to this page.
  EXPECT_NE(dashboard.body.find("<a class=\"nav-item\" href=\"/logistics\">物流查签中心</a>"), std::string::npos);
}

// The case list reads its search ("q", as screen recognition's 搜案件 sends it): the
// box shows it, escaped, and the list holds the cases that match, brackets of either width.
TEST_F(TestServiceTest, TheCaseListShowsAndAppliesItsSearch) {
  // The case list's search box starts empty. The unfiltered list holds both case numbers written
  // with full-width brackets.
  std::string token = signIn();
  ASSERT_FALSE(token.empty());
  Fetched all = fetch("/cases", withCookie(token));
  ASSERT_EQ(all.status, 200u);
  EXPECT_NE(all.body.find("name=\"q\" id=\"caseSearch\" placeholder=\"搜索案号、当事人、案由\" value=\"\""), std::string::npos);
  EXPECT_NE(all.body.find("（2026）京0105民初1234号"), std::string::npos);
  EXPECT_NE(all.body.find("（2026）京0105民初2871号"), std::string::npos);

  // The query uses ASCII brackets. The box shows it as typed, while the list still matches the
  // case written with full-width brackets and leaves out the other one.
  Fetched one = fetch("/cases?q=%282026%29%E4%BA%AC0105%E6%B0%91%E5%88%9D1234%E5%8F%B7", withCookie(token));
  ASSERT_EQ(one.status, 200u);
  EXPECT_NE(one.body.find("value=\"(2026)京0105民初1234号\""), std::string::npos);
  EXPECT_NE(one.body.find(">（2026）京0105民初1234号<"), std::string::npos);
  EXPECT_EQ(one.body.find("（2026）京0105民初2871号"), std::string::npos);

  // A query holding a quote and angle brackets is escaped inside the value attribute, never echoed
  // raw. No case matches it, so the page shows its empty-result text.
  Fetched hostile = fetch("/cases?q=%22%3E%3Cscript%3Ex%3C%2Fscript%3E", withCookie(token));
  ASSERT_EQ(hostile.status, 200u);
  EXPECT_EQ(hostile.body.find("<script>x"), std::string::npos);
  EXPECT_NE(hostile.body.find("value=\"&quot;&gt;&lt;script&gt;"), std::string::npos);
  EXPECT_NE(hostile.body.find("没有找到与"), std::string::npos);
}

// The service keeps every request. It stores the path without its query and the raw query and
// body. `queryValue` and `formValue` decode percent escapes, and "+" becomes a space while "%2B"
// becomes a plus sign. Header lookup ignores case; the headers map has lower-cased keys. `cookie`
// matches whole names only, so "qv" does not find "qv_session". A request path is stored decoded.
TEST_F(TestServiceTest, RecordsEveryRequestWithHeadersAndBody) {
  service.clearRequests();
  FetchOptions o;
  o.method = "POST";
  o.form = "content=%E6%8F%90%E4%BA%A4+%E8%AF%81%E6%8D%AE&date=2026-03-02&plus=a%2Bb";
  o.headers["User-Agent"] = "Mozilla/5.0 Quorvel/2.2.0";
  o.headers["Cookie"] = "qv_session=abc; other=1";
  o.headers["X-Requested-With"] = "XMLHttpRequest";
  fetch("/api/quick_add_todo?ajax=1&name=%E5%BC%A0", o);
  fetch("/%E6%A1%88%E4%BB%B6/list");

  // Clearing first means only the two fetches above are counted.
  auto all = service.requests();
  ASSERT_EQ(all.size(), 2u);
  const RecordedRequest& r = all[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/quick_add_todo");
  EXPECT_EQ(r.query, "ajax=1&name=%E5%BC%A0");
  EXPECT_EQ(r.queryValue("ajax"), "1");
  EXPECT_EQ(r.queryValue("name"), "张");
  EXPECT_EQ(r.queryValue("missing"), std::nullopt);
  EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 Quorvel/2.2.0");
  EXPECT_EQ(r.headers.at("user-agent"), "Mozilla/5.0 Quorvel/2.2.0");
  EXPECT_EQ(r.headers.at("x-requested-with"), "XMLHttpRequest");
  EXPECT_EQ(r.headers.at("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.cookie("qv_session"), "abc");
  EXPECT_EQ(r.cookie("other"), "1");
  EXPECT_EQ(r.cookie("qv"), std::nullopt);
  EXPECT_EQ(r.body, o.form);
  EXPECT_EQ(r.formValue("content"), "提交 证据");
  EXPECT_EQ(r.formValue("plus"), "a+b");
  EXPECT_EQ(all[1].path, "/案件/list");
  EXPECT_EQ(all[1].method, "GET");
  EXPECT_EQ(all[1].body, "");

  // `requestsTo` matches the whole path, so "/api" finds nothing.
  EXPECT_EQ(service.requestsTo("/api/quick_add_todo").size(), 1u);
  EXPECT_TRUE(service.requestsTo("/api").empty());
  service.clearRequests();
  EXPECT_TRUE(service.requests().empty());
}

// `waitForRequest` has to run the shared main context itself: the request it waits for is sent by
// a client on that same context, and nothing would arrive if it only slept. With no request it
// returns nullopt once its time-out has passed.
TEST_F(TestServiceTest, WaitForRequestIteratesTheMainContext) {
  service.clearRequests();
  // Nothing comes: the wait ends at its time-out.
  EXPECT_FALSE(service.waitForRequest("/calendar", 50).has_value());

  // A request started but not yet served is picked up while waiting.
  SoupMessage* msg = soup_message_new("GET", service.url("/calendar?month=3").c_str());
  // Set by the callback so the test can wait for it before releasing the message and leaving this
  // stack frame.
  bool sent = false;
  soup_session_send_and_read_async(
      session, msg, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* s, GAsyncResult* res, gpointer data) {
        // Errors are ignored here; the callback only has to run.
        GBytes* b = soup_session_send_and_read_finish(SOUP_SESSION(s), res, nullptr);
        if (b) g_bytes_unref(b);
        *static_cast<bool*>(data) = true;
      },
      &sent);
  // The request is matched by path; its query is still kept in the record.
  auto got = service.waitForRequest("/calendar", 5000);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->query, "month=3");
  runMainLoopUntil([&] { return sent; }, 5000);
  g_object_unref(msg);
}

// Exact routes replace built-in ones. Prefix routes answer any path under them, the longest prefix
// winning, and an exact route, built in or set, beats every prefix. A route that throws gives a
// 500 with the exception's text. `resetRoutes` brings back the built-ins and drops what was added.
TEST_F(TestServiceTest, RoutesCanBeReplacedAndReset) {
  // Built in, and signed out here: sent to the login page.
  EXPECT_EQ(fetch("/api/my_deadlines").status, 302u);

  service.setRoute("/api/my_deadlines", [](const RecordedRequest& r) {
    // The reply echoes the raw query into its "q" field, so the test can see this route answered.
    return Reply::json(R"({"overdue":[],"today":[],"soon":[],"verify":[],"hearings":[],"q":")" + r.query + "\"}");
  });
  service.setPrefixRoute("/api/", [](const RecordedRequest&) { return Reply::text("generic", 418); });
  service.setPrefixRoute("/api/desktop/manifest_contract/", [](const RecordedRequest& r) {
    // The id is everything after the last slash: for ".../manifest_contract/12" this is "12".
    return Reply::json("{\"id\":\"" + r.path.substr(r.path.rfind('/') + 1) + "\"}");
  });

  Fetched deadlines = fetch("/api/my_deadlines?x=1");
  EXPECT_EQ(deadlines.status, 200u);
  EXPECT_EQ(deadlines.headers["content-type"], "application/json; charset=utf-8");
  EXPECT_NE(deadlines.body.find("\"q\":\"x=1\""), std::string::npos);
  // The longest prefix wins; an exact route wins over any prefix.
  EXPECT_EQ(fetch("/api/desktop/manifest_contract/12").body, "{\"id\":\"12\"}");
  // Only the shorter "/api/" prefix matches here, so this request gets its 418.
  EXPECT_EQ(fetch("/api/other").status, 418u);
  // The built-in exact route for badges beats the "/api/" prefix and still redirects a signed-out
  // request.
  EXPECT_EQ(fetch("/api/desktop/badges").status, 302u);

  service.setRoute("/dashboard", [](const RecordedRequest&) { return Reply::html("<p>维护中</p>", 503); });
  EXPECT_EQ(fetch("/dashboard").status, 503u);

  service.setRoute("/throws", [](const RecordedRequest&) -> Reply { throw std::runtime_error("boom"); });
  Fetched thrown = fetch("/throws");
  EXPECT_EQ(thrown.status, 500u);
  EXPECT_NE(thrown.body.find("boom"), std::string::npos);

  service.resetRoutes();
  EXPECT_EQ(fetch("/api/my_deadlines").status, 302u);
  // After the reset no prefix route is left, so an unknown API path gets 404.
  EXPECT_EQ(fetch("/api/other").status, 404u);
  EXPECT_EQ(fetch("/dashboard").status, 302u);
}

// A GET of the outage endpoint reports the current state as JSON, and a POST form switches it.
// "all" sets both endpoints. An error outage answers whoever asks, signed in or not. "malformed"
// and "other-shape" answer 200 with a body the client cannot use. "huge" serves `kHugeBodyBytes`
// of unparseable text. An unknown mode gets 400 and changes nothing.
TEST_F(TestServiceTest, OutagesAnswerAsAServiceInTroubleAndSwitchOverHttp) {
  std::string token = signIn();
  // Posted without a cookie: switching outages needs no sign-in.
  auto post = [&](const std::string& form) {
    FetchOptions o;
    o.method = "POST";
    o.form = form;
    return fetch("/__test/outage", o);
  };
  EXPECT_EQ(fetch("/api/desktop/badges", withCookie(token)).status, 200u);
  EXPECT_EQ(fetch("/__test/outage").body, R"({"badges":"none","deadlines":"none","held":0})");

  Fetched switched = post("all=500");
  EXPECT_EQ(switched.status, 200u);
  EXPECT_EQ(switched.body, R"({"badges":"500","deadlines":"500","held":0})");
  EXPECT_EQ(service.badgeOutage(), TestService::Outage::serverError);
  // Whoever asks, signed in or not.
  for (const char* path : {"/api/desktop/badges", "/api/my_deadlines"}) {
    EXPECT_EQ(fetch(path).status, 500u) << path;
    EXPECT_EQ(fetch(path, withCookie(token)).status, 500u) << path;
  }
  EXPECT_EQ(post("deadlines=403").body, R"({"badges":"500","deadlines":"403","held":0})");
  EXPECT_EQ(fetch("/api/my_deadlines").status, 403u);

  // Both endpoints go through the same two broken shapes in turn. Each loop pass leaves its
  // endpoint set to "other-shape".
  for (const char* which : {"badges", "deadlines"}) {
    const std::string path = std::string(which) == "badges" ? "/api/desktop/badges" : "/api/my_deadlines";
    post(std::string(which) + "=malformed");
    Fetched cut = fetch(path);
    EXPECT_EQ(cut.status, 200u);
    // With exceptions off, nlohmann returns a discarded value instead of throwing, so the check
    // reads whether the body fails to parse.
    EXPECT_TRUE(nlohmann::json::parse(cut.body, nullptr, false).is_discarded()) << cut.body;
    post(std::string(which) + "=other-shape");
    auto shape = nlohmann::json::parse(fetch(path).body, nullptr, false);
    ASSERT_TRUE(shape.is_object());
    EXPECT_TRUE(shape.contains("error"));
    EXPECT_FALSE(shape.contains("overdue"));
  }

  post("all=huge");
  FetchOptions slow;
  // The huge body gets far more time than the default 10 s.
  slow.waitMs = 60000;
  Fetched huge = fetch("/api/my_deadlines", slow);
  EXPECT_EQ(huge.status, 200u);
  EXPECT_EQ(huge.body.size(), kHugeBodyBytes);
  EXPECT_TRUE(nlohmann::json::parse(huge.body, nullptr, false).is_discarded());
  // "huge-user" keeps the badge JSON valid but with an overlong user name, counted in graphemes
  // rather than bytes. The deadlines endpoint is put back to normal.
  post("badges=huge-user&deadlines=none");
  auto counts = nlohmann::json::parse(fetch("/api/desktop/badges").body, nullptr, false);
  ASSERT_TRUE(counts.is_object());
  EXPECT_EQ(graphemeCount(counts["user"].get<std::string>()), kHugeUserNameCharacters);
  EXPECT_EQ(counts["overdue"], 2);
  EXPECT_EQ(fetch("/api/my_deadlines", withCookie(token)).status, 200u);

  // A deadline read left waiting: whether its head came, and its body once it ends.
  struct Waiting {
    // Held by shared pointer so both the send callback and the test keep it alive for as long as
    // each needs it.
    GObjectPtr<SoupMessage> msg;
    // `head` is set by the got-headers signal and `answered` when the send completes, so a reply
    // whose head came but whose body is still held can be told apart.
    bool head = false, answered = false;
    std::size_t bytes = 0;
  };
  // Starts a deadlines request without waiting for it. The callback gets a heap copy of the shared
  // pointer and wraps it in a unique_ptr, so that copy is released exactly once, when the callback
  // runs.
  auto read = [&] {
    auto w = std::make_shared<Waiting>();
    w->msg = GObjectPtr<SoupMessage>::adopt(soup_message_new("GET", service.url("/api/my_deadlines").c_str()));
    // The signal gets the raw pointer. The message belongs to `Waiting`, so the handler's target
    // lasts as long as the message held there.
    g_signal_connect(w->msg.get(), "got-headers", G_CALLBACK(+[](SoupMessage*, gpointer d) {
                       static_cast<Waiting*>(d)->head = true;
                     }),
                     w.get());
    soup_session_send_and_read_async(
        session, w->msg, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* s, GAsyncResult* res, gpointer data) {
          // Takes ownership of the heap copy made at the call below.
          std::unique_ptr<std::shared_ptr<Waiting>> w(static_cast<std::shared_ptr<Waiting>*>(data));
          if (GBytes* b = soup_session_send_and_read_finish(SOUP_SESSION(s), res, nullptr)) {
            (*w)->bytes = g_bytes_get_size(b);
            g_bytes_unref(b);
          }
          (*w)->answered = true;
        },
        new std::shared_ptr<Waiting>(w));
    return w;
  };

  // A hanging request is held until the outage ends, then answered 503.
  post("deadlines=hang");
  // In "hang" mode the service holds the request without sending anything. After 300 ms it has
  // neither a head nor an answer. Switching the mode back releases the request with a 503, and no
  // request is left held.
  auto hanging = read();
  ASSERT_TRUE(waitUntil([&] { return service.hangingCount() == 1; }, 5000));
  // The outage report counts held requests in its "held" field.
  EXPECT_EQ(nlohmann::json::parse(fetch("/__test/outage").body)["held"], 1);
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_FALSE(hanging->answered);
  EXPECT_FALSE(hanging->head);
  post("deadlines=none");
  ASSERT_TRUE(waitUntil([&] { return hanging->answered; }, 5000));
  EXPECT_EQ(soup_message_get_status(hanging->msg), 503u);
  EXPECT_EQ(service.hangingCount(), 0u);

  // One held mid-way sends its head and first part, and the rest once the outage is
  // switched: the whole 20 MB page.
  post("deadlines=huge-held");
  auto midway = read();
  // "huge-held" sends the head, with status 200, and a first part, then holds the rest. Posting
  // the same mode again leaves the request held. Switching it off sends the rest, and the full
  // `kHugeBodyBytes` arrive.
  ASSERT_TRUE(waitUntil([&] { return midway->head && service.hangingCount() == 1; }, 5000));
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_FALSE(midway->answered);
  EXPECT_EQ(soup_message_get_status(midway->msg), 200u);
  post("deadlines=huge-held");  // the same outage again keeps it waiting
  EXPECT_EQ(service.hangingCount(), 1u);
  post("deadlines=none");
  ASSERT_TRUE(waitUntil([&] { return midway->answered; }, 20000));
  EXPECT_EQ(midway->bytes, kHugeBodyBytes);
  EXPECT_EQ(service.hangingCount(), 0u);

  // An unknown mode is refused with 400. The report still shows the badge outage set earlier, with
  // the deadlines back to normal and nothing held.
  Fetched unknown = post("all=meltdown");
  EXPECT_EQ(unknown.status, 400u);
  EXPECT_EQ(fetch("/__test/outage").body, R"({"badges":"huge-user","deadlines":"none","held":0})");
  // `resetRoutes` also clears the outages.
  service.resetRoutes();
  EXPECT_EQ(service.badgeOutage(), TestService::Outage::none);
}

// The badge endpoint has three modes. JSON serves the default body or one the test supplies.
// LoginPage answers 200 with the sign-in form, as an expired session would see it, even when the
// cookie is valid. ErrorPage answers 500 with no form in it.
TEST_F(TestServiceTest, BadgeReplySwitchesBetweenJsonLoginAndError) {
  std::string token = signIn();
  Fetched json = fetch("/api/desktop/badges", withCookie(token));
  EXPECT_EQ(json.status, 200u);
  EXPECT_EQ(json.body, TestService::defaultBadgeJson());

  service.setBadgeReply(TestService::BadgeMode::Json, R"({"overdue":5})");
  EXPECT_EQ(fetch("/api/desktop/badges", withCookie(token)).body, R"({"overdue":5})");

  // The login page is what an expired session gets, cookie or not.
  service.setBadgeReply(TestService::BadgeMode::LoginPage);
  // Runs once with a valid cookie and once with none; the login page comes back both times.
  for (const auto& o : {withCookie(token), FetchOptions{}}) {
    Fetched login = fetch("/api/desktop/badges", o);
    EXPECT_EQ(login.status, 200u);
    EXPECT_NE(login.body.find("<form"), std::string::npos);
    EXPECT_NE(login.body.find("系统登录"), std::string::npos);
  }

  service.setBadgeReply(TestService::BadgeMode::ErrorPage);
  Fetched error = fetch("/api/desktop/badges", withCookie(token));
  EXPECT_EQ(error.status, 500u);
  EXPECT_EQ(error.body.find("<form"), std::string::npos);
  EXPECT_EQ(error.body.find("系统登录"), std::string::npos);
}

// Substrings the client's page scripts look for on the dashboard. Each is checked on its own, so a
// failure names the piece that is missing.
TEST_F(TestServiceTest, DashboardCarriesTheMarkupThePageScriptsUse) {
  Fetched r = fetch("/dashboard", withCookie(signIn()));
  ASSERT_EQ(r.status, 200u);
  const std::string& b = r.body;
  for (const char* needle : {
           "<nav class=\"sidebar\"", "<a class=\"nav-item active\" href=\"/dashboard\">个人工作台</a>",
           "<a class=\"nav-item\" href=\"/cases\">全局案件中心</a>",
           "<a class=\"nav-item\" href=\"/calendar\">日历与待办</a>", "class=\"nav-item d-none\"",
           "class=\"nav-item\" href=\"https://", "class=\"sidebar-mask\"", "class=\"topbar\"",
           "class=\"main-wrapper\"", "onclick=\"toggleSidebar()\"",
           "<li class=\"file-row\" id=\"fileRow\"><a class=\"file-link\" id=\"fileLink\" "
           "data-path=\"案件/2026/起诉状.pdf\"",
           "id=\"localFolderBtn\"", "<script>var folderRelPath='案件/2026';</script>",
           "<div class=\"file-upload-box\"", "<input type=\"file\"", "href=\"/proceeding/88/detail\"",
           "href=\"/download/attachment\"", "href=\"http://other.invalid/page\"",
           "window.open('/cases?tab=2')"}) {
    EXPECT_NE(b.find(needle), std::string::npos) << needle;
  }
}

// The forbidden page's body must be plain text that starts with `pages::kForbiddenText`. The text
// is cut out from after "<body>", which is six characters long: for "<body>X</body>", open is 0
// and close is 7, so `substr(6, 1)` gives "X".
TEST_F(TestServiceTest, ForbiddenProceedingAndTestPages) {
  Fetched denied = fetch("/forbidden");
  EXPECT_EQ(denied.status, 403u);
  auto open = denied.body.find("<body>");
  auto close = denied.body.find("</body>");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  std::string inner = denied.body.substr(open + 6, close - open - 6);
  EXPECT_EQ(inner.rfind(pages::kForbiddenText, 0), 0u) << inner;
  EXPECT_EQ(inner.find('<'), std::string::npos) << "the body must have no child elements";

  auto signedIn = withCookie(signIn());
  Fetched proc = fetch("/proceeding/88/detail", signedIn);
  EXPECT_EQ(proc.status, 200u);
  EXPECT_NE(proc.body.find("<title>（2026）京0105民初1234号 张三诉李四合同纠纷 - 墨衡台</title>"), std::string::npos);
  EXPECT_EQ(fetch("/proceeding/88/files/list", signedIn).status, 200u);
  // Whatever the path holds ends up escaped in the page.
  Fetched odd = fetch("/proceeding/%3Cscript%3E/x", signedIn);
  EXPECT_EQ(odd.body.find("<script>/x"), std::string::npos);

  // A page with no sidebar whose script calls the page's message handler directly.
  Fetched garbage = fetch("/nav-garbage");
  EXPECT_EQ(garbage.status, 200u);
  EXPECT_EQ(garbage.body.find("class=\"sidebar\""), std::string::npos);
  EXPECT_NE(garbage.body.find("window.webkit.messageHandlers.nav"), std::string::npos);

  // Pop-up cases: a same-site link with a blank target, a window opened to another host, and one
  // opened to a local file.
  Fetched popups = fetch("/new-window");
  EXPECT_NE(popups.body.find("<a id=\"blankLink\" target=\"_blank\" href=\"/cases\">"), std::string::npos);
  EXPECT_NE(popups.body.find("window.open('http://other.invalid/x')"), std::string::npos);
  EXPECT_NE(popups.body.find("window.open('file:///etc/passwd')"), std::string::npos);

  // A path no route knows gets 404.
  Fetched missing = fetch("/no/such/page");
  EXPECT_EQ(missing.status, 404u);
}

// Collects every proceeding link on the main signed-in pages. At least six distinct ones are
// needed, and none may land on the not-found page. Those links are then checked together with the
// three main pages, a files page and an unknown id: no title may contain "403" or "Forbidden", and
// no body may contain any of the denial phrases the client looks for.
TEST_F(TestServiceTest, DemoPagesLinkToKnownCasesAndLookNothingLikeADeniedPage) {
  std::string token = signIn();
  std::set<std::string> procLinks;
  // Group 1 is the link's path: digits for the case, then a lower-case page name.
  const std::regex link("href=\"(/proceeding/[0-9]+/[a-z]+)\"");
  for (const char* path : {"/dashboard", "/cases", "/calendar", "/proceeding/88/detail"}) {
    Fetched page = fetch(path, withCookie(token));
    ASSERT_EQ(page.status, 200u) << path;
    for (std::sregex_iterator it(page.body.begin(), page.body.end(), link), end; it != end; ++it)
      procLinks.insert((*it)[1].str());
  }
  // Several cases, not one repeated link.
  EXPECT_GE(procLinks.size(), 6u);
  for (const auto& path : procLinks) {
    Fetched page = fetch(path, withCookie(token));
    EXPECT_EQ(page.status, 200u) << path;
    EXPECT_EQ(page.body.find("未找到编号为"), std::string::npos) << path << " links to no case";
  }

  // The client takes a page whose title or text reads like these for a denied one.
  procLinks.insert("/proceeding/88/files");
  // An id with no case is included: its not-found page must not read like a denied one either.
  procLinks.insert("/proceeding/12345/detail");
  for (const std::string path : {"/dashboard", "/cases", "/calendar"}) procLinks.insert(path);
  for (const auto& path : procLinks) {
    Fetched page = fetch(path, withCookie(token));
    auto open = page.body.find("<title>");
    auto close = page.body.find("</title>");
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << path;
    // The title text is taken from the opening tag on, so the tag itself is part of what is
    // searched.
    std::string title = page.body.substr(open, close - open);
    EXPECT_EQ(title.find("403"), std::string::npos) << path;
    EXPECT_EQ(title.find("Forbidden"), std::string::npos) << path;
    for (const char* marker : {"无权访问", "没有权限", "禁止访问"})
      EXPECT_EQ(page.body.find(marker), std::string::npos) << path << " " << marker;
  }
}

// Every proceeding the demo's to-do lists and calendar feed name has its page, and the
// page is that proceeding's (its case number and client).
TEST_F(TestServiceTest, EveryProceedingTheDemoNamesHasItsPage) {
  // Gathers proceeding ids from every list of both deadline JSONs, skipping items with a null
  // `proc_id`, and from the calendar feed. At least seven are needed. For the to-do demo's items,
  // the detail page must also show the item's proceeding and client text. Every id needs a working
  // page and a share folder from `pages::proceedingFolder`.
  std::string token = signIn();
  std::set<std::string> ids;
  for (const std::string& lists : {TestService::defaultDeadlinesJson(), todoDemoDeadlinesJson()}) {
    auto json = nlohmann::json::parse(lists);
    for (const auto& [kind, items] : json.items())
      for (const auto& item : items) {
        if (item["proc_id"].is_null()) continue;
        std::string id = std::to_string(item["proc_id"].get<long long>());
        ids.insert(id);
        // Only the to-do demo's items are checked against their pages; the default list's ids are
        // only collected.
        if (lists != todoDemoDeadlinesJson()) continue;
        Fetched page = fetch("/proceeding/" + id + "/detail", withCookie(token));
        EXPECT_NE(page.body.find(item["proc"].get<std::string>()), std::string::npos) << id;
        EXPECT_NE(page.body.find(item["client"].get<std::string>()), std::string::npos) << id;
      }
  }
  const std::string feed = demoCalendarFeed();
  // The feed links proceedings in two URL forms; group 2 is the numeric id in either one.
  const std::regex link("(/proceeding/|/m/proc/)([0-9]+)");
  for (std::sregex_iterator it(feed.begin(), feed.end(), link), end; it != end; ++it) ids.insert((*it)[2].str());
  EXPECT_GE(ids.size(), 7u);
  for (const auto& id : ids) {
    Fetched page = fetch("/proceeding/" + id + "/detail", withCookie(token));
    EXPECT_EQ(page.status, 200u) << id;
    EXPECT_EQ(page.body.find("未找到编号为"), std::string::npos) << "no proceeding " << id;
    EXPECT_TRUE(pages::proceedingFolder(id)) << id;
  }
}

// Uploads go into the inbox folder inside the case's folder under the share. The test builds the
// multipart body by hand, so it can send a name that climbs out with "../". Only the last part of
// the name is kept. A second file with the same name gets " (2)" before its extension, and the
// first is left alone. An unknown proceeding is refused and nothing is stored.
TEST_F(TestServiceTest, QuickArchiveFilesIntoTheProceedingsShareFolderAndRefusesOthers) {
  namespace fs = std::filesystem;
  TempHome home;
  const fs::path share = home.root() / "share";
  service.setCaseShareDir(share);
  std::string token = signIn();
  auto upload = [&](const std::string& id, const std::vector<std::pair<std::string, std::string>>& files) {
    FetchOptions o = withCookie(token);
    o.method = "POST";
    o.formType = "multipart/form-data; boundary=QV";
    // Each file is one part named "files", opened by the boundary "--QV". The closing "--QV--" is
    // appended after the loop.
    for (const auto& [name, bytes] : files)
      o.form += "--QV\r\nContent-Disposition: form-data; name=\"files\"; filename=\"" + name +
                "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n";
    o.form += "--QV--\r\n";
    return fetch("/api/proc_quick_upload/" + id, o);
  };
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The same relative case folder that `pages::proceedingFolder` covers for proceeding 88 in the
  // test above.
  const fs::path folder = share / "案件/2026/（2026）京0105民初1234号" / kArchiveInboxFolder;

  Fetched first = upload("88", {{"起诉状.pdf", "%PDF 第一份"}, {"../../逃逸.txt", "外面"}});
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.body, R"({"success":true,"count":2})");
  EXPECT_EQ(read(folder / "起诉状.pdf"), "%PDF 第一份");
  EXPECT_EQ(read(folder / "逃逸.txt"), "外面") << "only the name's last piece counts";
  // Neither a place one level up nor the home root received the escaping file.
  EXPECT_FALSE(fs::exists(share / "案件/2026/逃逸.txt"));
  EXPECT_FALSE(fs::exists(home.root() / "逃逸.txt"));

  // The same name again: both are kept.
  EXPECT_EQ(upload("88", {{"起诉状.pdf", "%PDF 第二份"}}).status, 200u);
  EXPECT_EQ(read(folder / "起诉状.pdf"), "%PDF 第一份");
  EXPECT_EQ(read(folder / "起诉状 (2).pdf"), "%PDF 第二份");

  // A proceeding the firm does not have: refused, nothing stored.
  Fetched unknown = upload("133", {{"和解协议.pdf", "%PDF"}});
  EXPECT_EQ(unknown.status, 404u);
  // The refusal is JSON with the error text and `success` false.
  EXPECT_EQ(nlohmann::json::parse(unknown.body)["error"], "未找到编号为 133 的案件");
  EXPECT_EQ(nlohmann::json::parse(unknown.body)["success"], false);
  int stored = 0;
  for (auto it = fs::recursive_directory_iterator(share); it != fs::recursive_directory_iterator(); ++it)
    stored += it->is_regular_file();
  // Two files from the first upload plus one from the second; the refused upload added none.
  EXPECT_EQ(stored, 3);
}

// The attachment's name goes out in Content-Disposition. The 64 KiB body arrives whole: no read
// error, and the bytes match `attachmentBytes`.
TEST_F(TestServiceTest, AttachmentDownloadsCarryTheirNames) {
  Fetched pdf = fetch("/download/attachment?path=%E6%A1%88%E4%BB%B6/a.pdf");
  EXPECT_EQ(pdf.status, 200u);
  EXPECT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.headers["content-disposition"], "attachment; filename=\"报告.pdf\"");
  EXPECT_EQ(pdf.body.size(), 64u * 1024u);
  EXPECT_EQ(pdf.body, TestService::attachmentBytes());

  // This route hands out a file name holding path pieces, sent exactly as given.
  Fetched evil = fetch("/download/evil");
  EXPECT_EQ(evil.headers["content-disposition"], "attachment; filename=\"../../evil.txt\"");
}

// The service declares `kBrokenDeclaredLength` and then hangs up early. The client's read must
// fail rather than end as if the body were complete. What did arrive is a true prefix of the
// attachment bytes.
TEST_F(TestServiceTest, BrokenDownloadHangsUpMidBody) {
  Fetched broken = fetch("/download/broken");
  EXPECT_EQ(broken.status, 200u);
  EXPECT_EQ(broken.headers["content-length"], std::to_string(TestService::kBrokenDeclaredLength));
  EXPECT_NE(broken.error, "") << "the read must fail, not end as if complete";
  EXPECT_LT(broken.body.size(), TestService::kBrokenDeclaredLength);
  EXPECT_EQ(broken.body, TestService::attachmentBytes().substr(0, broken.body.size()));

  // The service keeps serving afterwards.
  EXPECT_EQ(fetch("/login").status, 200u);
  EXPECT_EQ(service.requestsTo("/download/broken").size(), 1u);
}

// `TempHome` points HOME and the XDG config, data and cache variables at a temporary folder, and
// clears XDG_DOWNLOAD_DIR. Its defaults file lives under the config folder. When it leaves scope,
// the folder is removed and HOME is restored, so the next `TempHome` starts with empty defaults.
TEST(TempHomeTest, PointsHomeAndXdgAtATemporaryFolderAndRestores) {
  const char* before = std::getenv("HOME");
  // An unset HOME is saved as "", matching how the value read afterwards is compared.
  std::string savedHome = before ? before : "";
  std::filesystem::path root;
  {
    TempHome home;
    root = home.root();
    EXPECT_TRUE(std::filesystem::is_directory(home.configHome()));
    EXPECT_EQ(std::string(std::getenv("HOME")), home.home().string());
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), home.configHome().string());
    EXPECT_EQ(std::string(std::getenv("XDG_DATA_HOME")), home.dataHome().string());
    EXPECT_EQ(std::string(std::getenv("XDG_CACHE_HOME")), home.cacheHome().string());
    EXPECT_EQ(std::getenv("XDG_DOWNLOAD_DIR"), nullptr);

    // `flush` is needed before checking for the file on disk.
    home.defaults().set("probe.v1", 7);
    home.defaults().flush();
    EXPECT_EQ(home.defaults().file(), home.configHome() / "Quorvel" / "defaults.json");
    EXPECT_TRUE(std::filesystem::exists(home.configHome() / "Quorvel" / "defaults.json"));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  const char* after = std::getenv("HOME");
  EXPECT_EQ(after ? after : "", savedHome);
  // The next fixture starts from empty defaults again.
  TempHome next;
  EXPECT_FALSE(next.defaults().integer("probe.v1").has_value());
}

// Runs the service as its own program with stdout piped. Its first line is the base URL. The test
// checks that the address serves the login page, and that SIGTERM makes the program exit with
// status 0.
TEST(TestServiceProcessTest, PrintsItsAddressServesAndStopsOnSigterm) {
  markMainThread();
  GError* error = nullptr;
  GSubprocess* proc = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, QUORVEL_TEST_SERVICE_EXE, nullptr);
  ASSERT_NE(proc, nullptr) << (error ? error->message : "");

  GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc));
  struct LineState {
    std::string line;
    bool done = false;
  } ls;
  g_data_input_stream_read_line_async(
      out, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* s, GAsyncResult* res, gpointer data) {
        auto* st = static_cast<LineState*>(data);
        char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(s), res, nullptr, nullptr);
        // A null line, at end of stream or on a failed read, leaves the string empty, which fails
        // the prefix check below.
        if (line) st->line = line;
        g_free(line);
        st->done = true;
      },
      &ls);
  ASSERT_TRUE(waitUntil([&] { return ls.done; }, 10000));
  EXPECT_EQ(ls.line.rfind("http://127.0.0.1:", 0), 0u) << ls.line;
  // `atoi` reads the digits after the prefix and stops at the first non-digit, so this checks that
  // a port number above zero follows.
  EXPECT_GT(std::atoi(ls.line.c_str() + std::string("http://127.0.0.1:").size()), 0);

  SoupSession* s = soup_session_new();
  SoupMessage* msg = soup_message_new("GET", (ls.line + "/login").c_str());
  ASSERT_NE(msg, nullptr);
  struct Reply {
    std::string body;
    bool done = false;
  } reply;
  soup_session_send_and_read_async(
      s, msg, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        if (GBytes* b = soup_session_send_and_read_finish(SOUP_SESSION(src), res, nullptr)) {
          gsize n = 0;
          const char* p = static_cast<const char*>(g_bytes_get_data(b, &n));
          // `g_bytes_get_data` may return null for an empty body; that case assigns nothing.
          r->body.assign(p ? p : "", n);
          g_bytes_unref(b);
        }
        r->done = true;
      },
      &reply);
  EXPECT_TRUE(waitUntil([&] { return reply.done; }, 10000));
  EXPECT_EQ(soup_message_get_status(msg), 200u);
  EXPECT_NE(reply.body.find("系统登录"), std::string::npos);

  g_subprocess_send_signal(proc, SIGTERM);
  bool exited = false;
  g_subprocess_wait_async(
      proc, nullptr, [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, &exited);
  EXPECT_TRUE(waitUntil([&] { return exited; }, 10000));
  // Exit status is read only when the wait actually ended.
  if (exited) {
    EXPECT_TRUE(g_subprocess_get_if_exited(proc));
    EXPECT_EQ(g_subprocess_get_exit_status(proc), 0);
  } else {
    // A child still running after the wait is killed so it does not outlive the test.
    g_subprocess_force_exit(proc);
  }

  g_object_unref(msg);
  g_object_unref(s);
  g_object_unref(out);
  g_object_unref(proc);
}

// Sets TZ for the scope, the local zone the demo counts its days in.
struct ZoneScope {
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (saved) setenv("TZ", saved->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved;
};

// Parses "YYYY-MM-DDTHH:MM:SS" as a UTC time by way of `timegm`. The zeroed `tm` leaves any field
// the parse does not set at zero.
DemoTime utc(const char* iso) {
  std::tm tm{};
  strptime(iso, "%Y-%m-%dT%H:%M:%S", &tm);
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// "7天内开庭" holds the hearings from today to seven calendar days ahead, days counted in
// the local zone whatever the hour: 7 days in, 8 out.
TEST(DemoTodos, HearingsAreListedFromTodayToSevenCalendarDaysAhead) {
  // Shanghai is UTC+8, so 16:30 UTC is 00:30 of the next local day. `calendarDaysFrom` counts
  // local calendar days and ignores the time of day: 15:59:59 UTC is still 23:59:59 on the same
  // local day and gives 0, while 16:00 UTC is local midnight, so the same date is now one day back
  // and gives -1. Text that is not a date gives nullopt.
  ZoneScope zone("Asia/Shanghai");
  // 16:30 UTC is already the next day in Shanghai.
  const DemoTime lateEvening = utc("2026-03-02T16:30:00");  // 03-03 00:30 local
  EXPECT_EQ(calendarDaysFrom(lateEvening, "2026-03-03"), 0);
  EXPECT_EQ(calendarDaysFrom(lateEvening, "2026-03-10 23:59"), 7);
  EXPECT_EQ(calendarDaysFrom(lateEvening, "2026-03-11 00:00"), 8);
  EXPECT_EQ(calendarDaysFrom(utc("2026-03-03T15:59:59"), "2026-03-03"), 0) << "23:59:59 local is still that day";
  EXPECT_EQ(calendarDaysFrom(utc("2026-03-03T16:00:00"), "2026-03-03"), -1) << "midnight local starts the next";
  EXPECT_EQ(calendarDaysFrom(lateEvening, "soon"), std::nullopt);

  // Four filed hearings: seven days ahead, eight days ahead, today and yesterday. Only the first
  // and third fall within 0 to 7 days. The expected list puts the demo's two built-in hearings
  // ahead of those two, and the badge count of 4 equals that list's size.
  const std::vector<FiledTodo> filed = {{1, "开庭：周九案", "2026-03-10", "hearing", 118, false},
                                        {2, "开庭：孙八案", "2026-03-11", "hearing", 113, false},
                                        {3, "开庭：今天", "2026-03-03", "hearing", std::nullopt, false},
                                        {4, "开庭：已过", "2026-03-02", "hearing", std::nullopt, false}};
  auto lists = nlohmann::json::parse(todoDemoDeadlinesJson(lateEvening, filed));
  std::vector<std::string> hearings;
  for (const auto& h : lists["hearings"]) {
    hearings.push_back(h["content"].get<std::string>());
    EXPECT_GE(h["days"].get<int>(), 0);
    EXPECT_LE(h["days"].get<int>(), 7) << h.dump();
  }
  EXPECT_EQ(hearings, (std::vector<std::string>{"开庭（第三法庭）", "二审开庭（第十二法庭）", "开庭：周九案", "开庭：今天"}));
  EXPECT_EQ(nlohmann::json::parse(todoDemoBadgeJson(lateEvening, filed))["hearings"], 4);
}

// The demo's lists, counts and dashboard are written for the day its clock says, and a
// to-do filed there is listed by its day, under the kind the client sent.
TEST_F(TestServiceTest, TheDemoIsWrittenForItsDayAndListsTheToDosFiledThere) {
  // The clock lambda reads `day` by reference, so later changes to `day` move the service's clock
  // without installing the demo data again. The lists, the badge timestamp and the dashboard
  // heading all follow that day, and the tests' own day appears nowhere.
  DemoTime day = fixedDemoDay() + std::chrono::hours(24 * 40);  // 2026-04-11
  useTodoDemoData(service, [&day] { return day; });
  std::string token = signIn();
  auto lists = [&] { return nlohmann::json::parse(fetch("/api/my_deadlines", withCookie(token)).body); };
  auto badge = [&] { return nlohmann::json::parse(fetch("/api/desktop/badges", withCookie(token)).body); };
  auto first = lists();
  EXPECT_EQ(first["today"][0]["date"], "2026-04-11");
  EXPECT_EQ(first["hearings"][0]["date"], "2026-04-13 09:30");
  EXPECT_EQ(badge()["ts"].get<std::string>().rfind("2026-04-11 ", 0), 0u);
  Fetched dashboard = fetch("/dashboard", withCookie(token));
  EXPECT_NE(dashboard.body.find("2026年4月11日 星期六"), std::string::npos);
  EXPECT_NE(dashboard.body.find("下一场：4月13日 09:30"), std::string::npos);
  EXPECT_EQ(dashboard.body.find("2026年3月2日"), std::string::npos);

  // Files a to-do the way the client does: a form POST to the quick-add endpoint with `ajax=1`.
  auto file = [&](const std::string& fields) {
    FetchOptions o = withCookie(token);
    o.method = "POST";
    o.form = fields;
    return fetch("/api/quick_add_todo?ajax=1", o);
  };
  // 开庭 in three days as a hearing, a routine one today, a hearing eight days ahead.
  ASSERT_EQ(file("content=%E5%BC%80%E5%BA%AD+%E5%91%A8%E4%B9%9D%E6%A1%88&date=2026-04-14&todo_type=hearing&proc_id=118").status, 200u);
  ASSERT_EQ(file("content=%E5%9B%9E%E7%94%B5&date=2026-04-11&todo_type=routine_deadline").status, 200u);
  ASSERT_EQ(file("content=%E8%BF%9C%E6%9C%9F&date=2026-04-19&todo_type=hearing").status, 200u);
  auto after = lists();
  ASSERT_EQ(after["hearings"].size(), first["hearings"].size() + 1);
  EXPECT_EQ(after["hearings"].back()["content"], "开庭 周九案");
  EXPECT_EQ(after["hearings"].back()["days"], 3);
  EXPECT_EQ(after["hearings"].back()["proc_id"], 118);
  EXPECT_EQ(after["today"].back()["content"], "回电");
  EXPECT_EQ(badge()["hearings"], after["hearings"].size());
  EXPECT_EQ(badge()["today"], after["today"].size());

  // The next day the lists move on: what was due today is overdue.
  day += std::chrono::hours(24);
  auto next = lists();
  EXPECT_EQ(next["today"][0]["date"], "2026-04-12");
  EXPECT_EQ(next["today"].back()["content"], "整理庭审提纲并发送委托人确认");
  EXPECT_EQ(next["overdue"].back()["content"], "回电");
  EXPECT_EQ(next["overdue"].back()["days"], -1);
}

// Everything the demo dates moves with its day: the case table's next steps, a case
// page's hearings and the month page, so that no page of it stays on the tests' day.
TEST_F(TestServiceTest, TheDemosCasePagesAndMonthPageFollowItsDay) {
  // A hearing two days past the tests' day shows two days past the demo's day on the dashboard,
  // the case table, the case page and its hearings page. The month page shows the demo's month.
  // Its grid starts with the previous month's last days, and the Saturday of the demo's day is
  // marked as a day off and as today.
  DemoTime day = fixedDemoDay() + std::chrono::hours(24 * 40);  // 2026-04-11, a Saturday
  useTodoDemoData(service, [&day] { return day; });
  std::string token = signIn();
  // 03-04 of the tests' day is two days ahead of it: 04-13 here.
  for (const char* path : {"/dashboard", "/cases", "/proceeding/88/detail"}) {
    std::string body = fetch(path, withCookie(token)).body;
    EXPECT_NE(body.find("04-13 开庭"), std::string::npos) << path;
    EXPECT_EQ(body.find("03-04 开庭"), std::string::npos) << path;
  }
  EXPECT_NE(fetch("/proceeding/88/hearings", withCookie(token)).body.find("<b>13</b>4月"), std::string::npos);

  std::string month = fetch("/calendar", withCookie(token)).body;
  EXPECT_NE(month.find("<b>2026年4月</b>"), std::string::npos);
  EXPECT_EQ(month.find("2026年3月"), std::string::npos);
  EXPECT_NE(month.find("4月11日 星期六"), std::string::npos);
  // April 2026 starts on a Wednesday: two days of March lead the grid, and the 11th is today.
  auto cells = month.find("id=\"calendarGrid\"");
  ASSERT_NE(cells, std::string::npos);
  // The cell for the previous month's 30th is classed "other", since it belongs to the month
  // before.
  EXPECT_NE(month.find("<div class=\"day other\"><span class=\"n\">30</span>", cells), std::string::npos);
  EXPECT_NE(month.find("<div class=\"day off today\"><span class=\"n\">11</span>", cells), std::string::npos);
  // The hearing of the 4th of March sits on the 13th, its day's cell.
  auto cell13 = month.find("<span class=\"n\">13</span>", cells);
  ASSERT_NE(cell13, std::string::npos);
  // `find` starts from the 13th's cell, and the hearing's text must come before the next cell's
  // number, so it sits in that one cell. Not found, npos would be larger and the check fails.
  EXPECT_LT(month.find("09:30 开庭", cell13), month.find("<span class=\"n\">14</span>", cell13));

  // Without a demo clock the pages stay on the tests' day.
  useTodoDemoData(service);
  EXPECT_NE(fetch("/calendar", withCookie(token)).body.find("<b>2026年3月</b>"), std::string::npos);
  EXPECT_NE(fetch("/cases", withCookie(token)).body.find("03-04 开庭"), std::string::npos);
}

// One schedule for the whole demo: each hearing its lists name falls on the day its
// case page, case table and month page give it; the log, the files, the shipments
// and the greeting move with its day and hour.
TEST_F(TestServiceTest, TheDemosListsAndPagesShareOneScheduleAndMoveWithItsClock) {
  // Twelve hours past `fixedDemoDay` gives 21:00, so `fixedDemoDay` is 09:00 of its day. For each
  // listed hearing, the case's hearings page must show the day and time, and the case table its
  // month and day.
  DemoTime day = fixedDemoDay() + std::chrono::hours(24 * 40 + 12);  // 2026-04-11 21:00
  useTodoDemoData(service, [&day] { return day; });
  std::string token = signIn();
  auto lists = nlohmann::json::parse(fetch("/api/my_deadlines", withCookie(token)).body);
  ASSERT_TRUE(lists["hearings"].is_array());
  ASSERT_FALSE(lists["hearings"].empty());
  for (const auto& h : lists["hearings"]) {
    const std::string date = h["date"].get<std::string>();  // "2026-04-13 09:30"
    // For text shaped "YYYY-MM-DD HH:MM", `substr(5, 5)` gives "MM-DD" and `substr(11, 5)` gives
    // "HH:MM".
    const std::string monthDay = date.substr(5, 5), time = date.substr(11, 5);
    const std::string proc = std::to_string(h["proc_id"].get<long long>());
    const std::string page = fetch("/proceeding/" + proc + "/hearings", withCookie(token)).body;
    // The hearings page writes the day in bold, then the month without its leading zero. For
    // "07-05" the day is `substr(3)`, "05", and `stoi("07")` is 7, giving "<b>05</b>7月".
    const std::string shown = "<b>" + monthDay.substr(3) + "</b>" + std::to_string(std::stoi(monthDay.substr(0, 2))) + "月";
    EXPECT_NE(page.find(shown), std::string::npos) << proc << " " << date;
    EXPECT_NE(page.find(time), std::string::npos) << proc << " " << date;
    // The case table is fetched again for each hearing and searched for "MM-DD " followed by a
    // space.
    EXPECT_NE(fetch("/cases", withCookie(token)).body.find(monthDay + " "), std::string::npos) << date;
  }

  const std::string log = fetch("/proceeding/88/log", withCookie(token)).body;
  EXPECT_NE(log.find("开庭定于 4月13日 09:30"), std::string::npos);
  EXPECT_NE(log.find("2026-04-10 20:14"), std::string::npos) << "a day before the demo's day, as on the tests' day";
  EXPECT_EQ(log.find("2026-03-01"), std::string::npos);
  EXPECT_NE(fetch("/proceeding/88/files", withCookie(token)).body.find("传票（4月13日开庭）.pdf"), std::string::npos);
  // `proceedingFilePaths` with a shift of 40 days names the same summons file the files page shows
  // on the demo's day.
  const auto paths = pages::proceedingFilePaths(40);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "案件/2026/（2026）京0105民初1234号/传票（4月13日开庭）.pdf"), paths.end());
  const std::string shipments = fetch("/logistics", withCookie(token)).body;
  EXPECT_NE(shipments.find("2026-04-11 08:15"), std::string::npos);
  EXPECT_EQ(shipments.find("2026-03-02 08:15"), std::string::npos);

  // The greeting follows the demo's hour: with the 21:00 clock, then 14:00 and 09:00 after `day`
  // is moved.
  EXPECT_NE(fetch("/dashboard", withCookie(token)).body.find("晚上好，张律师"), std::string::npos);
  day = fixedDemoDay() + std::chrono::hours(24 * 40 + 5);  // 14:00
  EXPECT_NE(fetch("/dashboard", withCookie(token)).body.find("下午好，张律师"), std::string::npos);
  day = fixedDemoDay() + std::chrono::hours(24 * 40);  // 09:00
  EXPECT_NE(fetch("/dashboard", withCookie(token)).body.find("上午好，张律师"), std::string::npos);
  // The demo's share names the files as its pages do on the same day.
  EXPECT_EQ(pages::pageDayShiftOn(fixedDemoDay() + std::chrono::hours(24 * 40)), 40);
  EXPECT_EQ(pages::pageDayShiftOn(fixedDemoDay()), 0);
}

}  // namespace
}  // namespace quorvel::test
