// Redirects of requests that carry the session's cookies by hand: followed only
// within the request's own origin, refused (and said) anywhere else, before anything
// is sent there. Requests without credentials keep the library's own following.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestHelpers.h"
#include "TestService.h"
#include "base/AppError.h"
#include "base/Log.h"
#include "base/Url.h"
#include "platform/Http.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// One row of the redirect table: the method and status of a reply to a request for kHere, its
// Location, and what redirectStep must decide.
struct StepCase {
  const char* method;
  int status;
  const char* location;  // nullptr: no Location header
  http::RedirectStep::Kind kind;
  const char* url;        // checked when set
  const char* nextMethod;  // checked when set
};

constexpr const char* kHere = "https://svc.example.com/api/quick_add_todo?ajax=1";

// Read across the rows: POST answered with 301 or 302, and PUT answered with 303, go on as GET.
// HEAD stays HEAD under 303, and GET under 307 or 308 keeps GET. POST under 307 or 308 is not
// followed at all, so the reply itself stays the answer.
constexpr StepCase kSteps[] = {
    // Within the origin: followed as the library would.
    {"POST", 302, "/login?next=%2F", http::RedirectStep::follow, "https://svc.example.com/login?next=%2F", "GET"},
    {"POST", 301, "https://SVC.example.com:443/a#top", http::RedirectStep::follow, "https://SVC.example.com:443/a",
     "GET"},
    {"PUT", 303, "b", http::RedirectStep::follow, "https://svc.example.com/api/b", "GET"},
    {"HEAD", 303, "/h", http::RedirectStep::follow, nullptr, "HEAD"},
    {"GET", 307, "/g", http::RedirectStep::follow, "https://svc.example.com/g", "GET"},
    {"GET", 308, "/g", http::RedirectStep::follow, nullptr, "GET"},
    // Another host, port, scheme or a subdomain: another origin.
    {"POST", 302, "https://evil.example.net/steal", http::RedirectStep::refuse, "https://evil.example.net/steal", nullptr},
    {"POST", 302, "https://svc.example.com:8443/x", http::RedirectStep::refuse, nullptr, nullptr},
    {"POST", 302, "http://svc.example.com/x", http::RedirectStep::refuse, nullptr, nullptr},
    {"POST", 302, "https://files.svc.example.com/x", http::RedirectStep::refuse, nullptr, nullptr},
    {"GET", 301, "//127.0.0.2/x", http::RedirectStep::refuse, "https://127.0.0.2/x", nullptr},
    {"GET", 302, "file:///etc/passwd", http::RedirectStep::refuse, nullptr, nullptr},
    {"GET", 302, "http://[broken", http::RedirectStep::refuse, nullptr, nullptr},
    // Replies the library does not follow either stay the answer.
    {"POST", 307, "/again", http::RedirectStep::stay, nullptr, nullptr},
    {"POST", 308, "https://evil.example.net/", http::RedirectStep::stay, nullptr, nullptr},
    {"GET", 304, "/x", http::RedirectStep::stay, nullptr, nullptr},
    {"GET", 300, "/x", http::RedirectStep::stay, nullptr, nullptr},
    {"GET", 200, "https://evil.example.net/", http::RedirectStep::stay, nullptr, nullptr},
    {"GET", 302, nullptr, http::RedirectStep::stay, nullptr, nullptr},
};

}  // namespace

// Each row is checked in isolation; SCOPED_TRACE tags any failure with the row, for example "GET
// 302 -" for the row without a Location.
TEST(RedirectRule, FollowedWithinTheOriginRefusedAnywhereElse) {
  for (const auto& c : kSteps) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status) + " " + (c.location ? c.location : "-"));
    // A nullptr location becomes nullopt, meaning the header is absent, which is not the same as
    // an empty header value.
    auto location = c.location ? std::optional<std::string>(c.location) : std::nullopt;
    auto step = http::redirectStep(c.method, c.status, kHere, location);
    EXPECT_EQ(step.kind, c.kind);
    if (c.url) {
      EXPECT_EQ(step.url, c.url);
    }
    if (c.nextMethod) {
      EXPECT_EQ(step.method, c.nextMethod);
    }
  }
}

// Two rules are pinned down together: which header sets hold a request to its origin, and what
// sameOrigin counts as one origin.
TEST(RedirectRule, OnlyRequestsWithCookiesOrAuthorizationAreHeldToTheirOrigin) {
  // Header names match whole and in any case, and an empty Cookie value still counts as a
  // credential. A name that merely contains "Cookie", such as X-Cookie-Note, does not.
  EXPECT_TRUE(http::carriesCredentials({{"User-Agent", "x"}, {"Cookie", "sessionid=1"}}));
  EXPECT_TRUE(http::carriesCredentials({{"cookie", ""}}));
  EXPECT_TRUE(http::carriesCredentials({{"AUTHORIZATION", "Basic eA=="}}));
  EXPECT_FALSE(http::carriesCredentials({{"User-Agent", "x"}, {"X-Cookie-Note", "1"}}));
  EXPECT_FALSE(http::carriesCredentials({}));

  // Dereferences the parse result directly, so every string passed to u here has to parse.
  auto u = [](const char* s) { return *Url::parse(s); };
  // An explicit default port counts the same as none, and the scheme and host compare without
  // regard to case.
  EXPECT_TRUE(sameOrigin(u("http://127.0.0.1/a"), u("HTTP://127.0.0.1:80/b")));
  EXPECT_TRUE(sameOrigin(u("https://Svc.Example.com/a"), u("https://svc.example.com:443/")));
  EXPECT_FALSE(sameOrigin(u("http://127.0.0.1:8000/"), u("http://127.0.0.2:8000/")));
  EXPECT_FALSE(sameOrigin(u("http://127.0.0.1:8000/"), u("http://localhost:8000/")));
  EXPECT_FALSE(sameOrigin(u("http://127.0.0.1:8000/"), u("http://127.0.0.1:8001/")));
  EXPECT_FALSE(sameOrigin(u("https://svc.example.com/"), u("http://svc.example.com/")));
  // A file URL has no origin to share, so even the same file URL is not the same origin as itself.
  EXPECT_FALSE(sameOrigin(u("file:///a"), u("file:///a")));
}

// ---- real requests over loopback: the service and a second origin beside it ----

class RedirectRequestTest : public ::testing::Test {
 protected:
  // Both credential-bearing paths redirect to the second origin. /api/moved redirects within the
  // origin, and /api/loop redirects to itself forever.
  void SetUp() override {
    service.start();
    elsewhere.start();  // the same machine on another port: another origin
    elsewhere.setRoute("/collect", [](const RecordedRequest&) { return Reply::text("not the case file"); });
    service.setRoute("/api/quick_add_todo", [this](const RecordedRequest&) {
      return Reply::redirect(elsewhere.url("/collect"));
    });
    service.setRoute("/api/desktop/download", [this](const RecordedRequest&) {
      return Reply::redirect(elsewhere.url("/collect"));
    });
    service.setRoute("/api/moved", [](const RecordedRequest&) { return Reply::redirect("/api/here?x=1"); });
    service.setRoute("/api/here", [](const RecordedRequest&) { return Reply::json(R"({"success":true})"); });
    service.setRoute("/api/loop", [](const RecordedRequest&) { return Reply::redirect("/api/loop"); });
  }
  void TearDown() override {
    service.stop();
    elsewhere.stop();
    drainMainLoop();
  }
  // withCookie adds the session cookie, and that cookie alone is what makes carriesCredentials
  // hold the request to its origin.
  http::HttpRequest post(const std::string& path, bool withCookie) {
    http::HttpRequest r;
    r.method = "POST";
    r.url = service.url(path);
    r.timeoutSeconds = 20;
    if (withCookie) r.headers.emplace_back("Cookie", "sessionid=secret-session");
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.body = "content=x";
    return r;
  }
  bool logged(const std::string& text) const {
    for (const auto& l : logs)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  TestService service;
  TestService elsewhere;
  std::vector<std::string> logs;
  // Declared after logs, so logs already exists when the sink is built; members are destroyed in
  // reverse order, so the sink goes first.
  ScopedLogSink sink{[this](const std::string& line) { logs.push_back(line); }};
};

// The refusal comes before any request goes out: the service sees exactly one request and the
// second origin sees none.
TEST_F(RedirectRequestTest, ACookieNeverFollowsARedirectToAnotherOrigin) {
  auto o = runToEnd(http::send(post("/api/quick_add_todo", true)));
  ASSERT_FALSE(o->value) << "got HTTP " << o->value->status;
  AppError e = errorOf(*o);
  EXPECT_EQ(e.domain, "Http");
  EXPECT_EQ(e.code, http::kRedirectRefused);
  EXPECT_EQ(e.message, "服务器把请求转到了其他站点，为保护登录信息已停止");
  EXPECT_TRUE(logged("[Quorvel][COOKIE] 没有跟随转到其他站点的请求（不把登录信息带过去）：" +
                     service.url("/api/quick_add_todo") + " → " + elsewhere.url("/collect")));
  EXPECT_EQ(service.requestsTo("/api/quick_add_todo").size(), 1u);
  EXPECT_TRUE(elsewhere.requests().empty());

  // Another name for the same machine is another site too.
  service.setRoute("/api/to-localhost", [this](const RecordedRequest&) {
    return Reply::redirect("http://localhost:" + std::to_string(elsewhere.port()) + "/collect");
  });
  auto named = runToEnd(http::send(post("/api/to-localhost", true)));
  ASSERT_FALSE(named->value);
  EXPECT_EQ(errorOf(*named).code, http::kRedirectRefused);
  EXPECT_TRUE(elsewhere.requests().empty());

  // The mirror's downloads: no request there, so nothing of it can become the case file.
  http::DownloadSession downloads(20);
  auto d = runToEnd(downloads.open(service.url("/api/desktop/download?path=a.pdf"),
                                   {{"Cookie", "sessionid=secret-session"}, {"User-Agent", "t"}}));
  ASSERT_FALSE(d->value);
  EXPECT_EQ(errorOf(*d).code, http::kRedirectRefused);
  EXPECT_TRUE(elsewhere.requests().empty());
}

// The POST answered with a redirect goes on as a GET with no body, and the session cookie travels
// with it to the same origin.
TEST_F(RedirectRequestTest, RedirectsWithinTheOriginAreFollowedWithTheCookie) {
  auto o = runToEnd(http::send(post("/api/moved", true)));
  ASSERT_TRUE(o->value) << errorOf(*o).message;
  EXPECT_EQ(o->value->status, 200);
  EXPECT_EQ(o->value->finalURL, service.url("/api/here?x=1"));
  auto here = service.requestsTo("/api/here");
  ASSERT_EQ(here.size(), 1u);
  EXPECT_EQ(here[0].method, "GET");
  EXPECT_EQ(here[0].cookie("sessionid"), "secret-session");
  EXPECT_EQ(here[0].body, "");

  // A service that keeps redirecting is given up, and said.
  auto loop = runToEnd(http::send(post("/api/loop", true)));
  ASSERT_FALSE(loop->value);
  EXPECT_EQ(errorOf(*loop).message, "服务器转向次数过多，已停止");
  // The service sees the first request plus kMaxRedirects followed ones before the loop is given
  // up.
  EXPECT_EQ(service.requestsTo("/api/loop").size(), static_cast<size_t>(http::kMaxRedirects + 1));
  EXPECT_TRUE(logged("[Quorvel][COOKIE] 转向次数过多，已停止：" + service.url("/api/loop")));
}

// Without a Cookie header the cross-origin redirect is followed as usual. The second origin
// receives the request with an empty cookie header.
TEST_F(RedirectRequestTest, RequestsWithoutCredentialsKeepTheLibrarysFollowing) {
  auto o = runToEnd(http::send(post("/api/quick_add_todo", false)));
  ASSERT_TRUE(o->value) << errorOf(*o).message;
  EXPECT_EQ(o->value->status, 200);
  EXPECT_EQ(o->value->body, "not the case file");
  auto there = elsewhere.requestsTo("/collect");
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].header("cookie"), "");
}
