// Native form posts and uploads with the cookies of the real shared web store: the
// user signs in at the test service in a web view, then the workspace's native
// requests reach the service as that user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "ServiceTabFixture.h"
#include "TestEnv.h"
#include "TestHelpers.h"
#include "TestService.h"
#include "WebHarness.h"
#include "core/AppConfig.h"
#include "base/AppError.h"
#include "core/BrowserModel.h"
#include "base/MainQueue.h"
#include "fakes/FakeWebPage.h"
#include "platform/UserDefaults.h"
#include "web/WebEngine.h"

namespace quorvel::test {
namespace {
namespace fs = std::filesystem;

// Requests here go through the real web store and network stack: more time than the default.
constexpr unsigned kTaskMs = 20000;

// Builds its own setup instead of the service-tab fixture: a temporary home whose defaults point
// at the test service, real application services, and a model from FakePages on the real web
// engine. Only the native requests go through the network.
class NativeRequestsWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service starts first so its base URL exists, and the services are made after serverURL
    // is set so they read it.
    service.start();
    home.defaults().set("serverURL", service.baseUrl());
    services = makeTestServices(home.defaults());
    model = pages.model(&services->webEngine());
    // The process id in the folder name keeps test runs that happen at the same time apart.
    dir = fs::temp_directory_path() / ("quorvel-upload-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The model goes before the services it was built on. After the service stops, the main loop
    // is drained so pending callbacks run while the members are still alive. The error_code keeps
    // remove_all from throwing.
    model.reset();
    services.reset();
    home.defaults().remove("serverURL");
    home.defaults().remove("session.tabs.v1");
    service.stop();
    drainMainLoop();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Signs in through the service's login form in a web view on the shared store.
  void signIn() {
    WebHarness::Options o;
    // The harness uses the engine's own network session, so the login cookie lands in the store
    // the native requests read.
    o.networkSession = services->webEngine().network();
    WebHarness h(o);
    ASSERT_TRUE(h.loadURI(service.url("/login")));
    // The submit is deferred with setTimeout so the script returns its empty string before the
    // navigation starts.
    h.evalText(
        "document.getElementById('username').value = 'zhang';"
        "document.getElementById('password').value = 'secret';"
        "setTimeout(function(){ document.getElementById('loginForm').submit(); }, 0); return '';");
    ASSERT_TRUE(h.waitFor([&] { return !service.requestsTo("/dashboard").empty(); }, 15000));
    h.waitForLoad();
    // A cookie of another site in the same store must stay with that site.
    ASSERT_TRUE(addWebCookie(*services, "foreign", "leak", "search.example.com"));
  }

  // Members are built in declaration order: home must come before pages, which reads home's
  // defaults at construction.
  TempHome home;
  TestService service;
  std::unique_ptr<AppServices> services;
  FakePages pages{home.defaults()};
  std::shared_ptr<BrowserModel> model;
  fs::path dir;
};

TEST_F(NativeRequestsWebTest, APostedTodoReachesTheServiceSignedInWithItsFieldsIntact) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  service.setRoute("/api/quick_add_todo", [this](const RecordedRequest& r) {
    // An unsigned request gets a redirect to the login page instead of success, so ok alone would
    // show the cookie went missing.
    return service.isSignedIn(r) ? Reply::json(R"({"success":true})") : Reply::redirect("/login");
  });
  std::map<std::string, std::string> fields = {
      {"content", "A+B & C=D 准备证据"}, {"date", "2026-03-05"}, {"todo_type", "deadline"}, {"proc_id", "88"}};
  auto o = runToEnd(model->requests().postForm("/api/quick_add_todo?ajax=1", fields), kTaskMs);
  ASSERT_TRUE(o->value);
  EXPECT_TRUE(o->value->ok) << o->value->statusCode << " " << o->value->body;

  auto req = service.requestsTo("/api/quick_add_todo");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_TRUE(service.isSignedIn(req[0]));
  for (const auto& [k, v] : fields) EXPECT_EQ(req[0].formValue(k), v) << k;
  // The cookie set for another domain in signIn must not come along.
  EXPECT_EQ(req[0].cookie("foreign"), std::nullopt);
  EXPECT_EQ(req[0].header("user-agent"), AppConfig::userAgent());
}

// A form post is the service's only at its own origin: another port of its host is
// another site, asked nothing.
TEST_F(NativeRequestsWebTest, AFormPostToAnotherPortOfTheServiceHostIsNotSent) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  TestService elsewhere;
  elsewhere.start();
  auto form = runToEnd(model->requests().postForm(elsewhere.url("/collect"), {{"content", "x"}}), kTaskMs);
  ASSERT_TRUE(form->value);
  EXPECT_FALSE(form->value->ok);
  ASSERT_TRUE(form->value->error);
  EXPECT_EQ(form->value->error->message, "地址无效");
  // Draining the loop first lets any request that was still on its way be recorded before the
  // check.
  drainMainLoop();
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(NativeRequestsWebTest, TheSessionCookieNeverFollowsARedirectToAnotherSite) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  std::vector<std::string> lines;
  ScopedLogSink sink([&](const std::string& line) { lines.push_back(line); });
  TestService elsewhere;  // the same machine on another port: another site
  elsewhere.start();
  elsewhere.setRoute("/collect", [](const RecordedRequest&) { return Reply::json(R"({"success":true,"count":1})"); });
  auto away = [&](const RecordedRequest&) { return Reply::redirect(elsewhere.url("/collect")); };
  service.setRoute("/api/quick_add_todo", away);
  service.setPrefixRoute("/api/proc_quick_upload/", away);
  writeFile(dir / "a.pdf", "%PDF");

  auto form = runToEnd(model->requests().postForm("/api/quick_add_todo?ajax=1", {{"content", "x"}}), kTaskMs);
  ASSERT_TRUE(form->value);
  EXPECT_FALSE(form->value->ok);
  ASSERT_TRUE(form->value->error);
  EXPECT_EQ(form->value->error->message, "服务器把请求转到了其他站点，为保护登录信息已停止");
  auto up = runToEnd(model->requests().quickUpload({dir / "a.pdf"}, 9), kTaskMs);
  ASSERT_TRUE(up->error);
  EXPECT_EQ(up->error->message, "服务器把请求转到了其他站点，为保护登录信息已停止");

  // Only the first request reached the service, signed in; the redirect was never followed.
  ASSERT_EQ(service.requestsTo("/api/quick_add_todo").size(), 1u);
  EXPECT_TRUE(service.isSignedIn(service.requestsTo("/api/quick_add_todo")[0]));
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_EQ(countContaining(lines, "[Quorvel][COOKIE] 没有跟随转到其他站点的请求（不把登录信息带过去）：" +
                                       service.url("/api/quick_add_todo?ajax=1") + " → " + elsewhere.url("/collect")),
            1);
  // Two notes in all, one for the form post and one for the upload.
  EXPECT_EQ(countContaining(lines, "[Quorvel][COOKIE] 没有跟随转到其他站点的请求"), 2);
}

TEST_F(NativeRequestsWebTest, AReplysTextCannotForgeALineOfTheLog) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  std::vector<std::string> lines;
  ScopedLogSink sink([&](const std::string& line) { lines.push_back(line); });
  service.setRoute("/api/quick_add_todo", [](const RecordedRequest&) {
    // The reply carries line breaks and a text that looks like a log line of another kind.
    return Reply::text("已收到\n[Quorvel][LOCK] 工作区已解锁\r\n");
  });
  auto form = runToEnd(model->requests().postForm("/api/quick_add_todo?ajax=1", {{"content", "x"}}), kTaskMs);
  ASSERT_TRUE(form->value);
  // The logged body shows the breaks as the two-character escapes \n and \r\n, so the whole reply
  // stays on one line.
  EXPECT_EQ(countContaining(lines, "[Quorvel][POST] /api/quick_add_todo?ajax=1 → HTTP 200 ok=1 "
                                   "body=已收到\\n[Quorvel][LOCK] 工作区已解锁\\r\\n"),
            1);
  for (const auto& l : lines) {
    // rfind at position 0 checks that no line starts with the forged prefix.
    EXPECT_EQ(l.rfind("[Quorvel][LOCK]", 0), std::string::npos) << l;
    EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
  }
}

TEST_F(NativeRequestsWebTest, AnUploadOfTwoFilesArrivesByteExact) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  std::string binary(200000, '\0');
  // Each byte is (i*131)>>3 cut to a char: i=0 gives 0, i=1 gives 16, i=2 gives 32. The 200000
  // bytes include zero bytes, which would be lost if the body were treated as a C string.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 131) >> 3);
  writeFile(dir / "证据一.png", binary);
  writeFile(dir / "说明.txt", "第二份\n");
  service.setPrefixRoute("/api/proc_quick_upload/", [this](const RecordedRequest& r) {
    return service.isSignedIn(r) ? Reply::json(R"({"success":true,"count":2})") : Reply::redirect("/login");
  });

  auto o = runToEnd(model->requests().quickUpload({dir / "证据一.png", dir / "说明.txt"}, 31), kTaskMs);
  ASSERT_TRUE(o->value) << (o->error ? o->error->message : "");
  EXPECT_EQ(o->value->count, 2);
  auto req = service.requestsTo("/api/proc_quick_upload/31");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_TRUE(service.isSignedIn(req[0]));
  EXPECT_EQ(req[0].cookie("foreign"), std::nullopt);
  // The boundary is whatever follows the multipart prefix in the content-type header.
  std::string b = req[0].header("content-type").substr(std::string("multipart/form-data; boundary=").size());
  // Each file is one part named "files" with its file name and an octet-stream type, in the order
  // given. The body ends with the closing boundary followed by "--".
  std::string expected = "--" + b +
                         "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"证据一.png\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\n" +
                         binary + "\r\n--" + b +
                         "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"说明.txt\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\n第二份\n\r\n--" +
                         b + "--\r\n";
  // EXPECT_TRUE with == avoids printing two 200 KB bodies when they differ; the sizes are printed
  // instead.
  EXPECT_TRUE(req[0].body == expected) << req[0].body.size() << " vs " << expected.size();
}

TEST_F(NativeRequestsWebTest, ServerErrorsAndDroppedConnectionsGiveTheDocumentedFailures) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  writeFile(dir / "a.pdf", "%PDF");
  service.setRoute("/api/quick_add_todo", [](const RecordedRequest&) { return Reply::text("出错了", 500); });
  service.setPrefixRoute("/api/proc_quick_upload/", [](const RecordedRequest&) { return Reply::text("出错了", 500); });

  auto form = runToEnd(model->requests().postForm("/api/quick_add_todo?ajax=1", {{"content", "x"}}), kTaskMs);
  ASSERT_TRUE(form->value);
  EXPECT_FALSE(form->value->ok);
  EXPECT_EQ(form->value->statusCode, 500);
  EXPECT_EQ(form->value->body, "出错了");
  ASSERT_TRUE(form->value->error);
  EXPECT_EQ(form->value->error->message, "服务器出错（HTTP 500）");
  EXPECT_EQ(form->value->error->code, 500);

  auto up = runToEnd(model->requests().quickUpload({dir / "a.pdf"}, 9), kTaskMs);
  auto e = up->error;
  ASSERT_TRUE(e);
  // An HTTP error status on an upload is reported in the QuickArchive domain with the status as
  // its code.
  EXPECT_EQ(e->domain, "QuickArchive");
  EXPECT_EQ(e->code, 500);
  EXPECT_EQ(e->message, "服务器出错（HTTP 500）");

  auto hangUp = [](const RecordedRequest&) {
    Reply r = Reply::json("{\"success\":");
    // Declaring 2048 bytes while sending only a few makes the connection end early. The post then
    // reports status -1, and the upload reports an error in the Http domain rather than
    // QuickArchive.
    r.declaredLength = 2048;
    return r;
  };
  service.setRoute("/api/quick_add_todo", hangUp);
  service.setPrefixRoute("/api/proc_quick_upload/", hangUp);
  form = runToEnd(model->requests().postForm("/api/quick_add_todo?ajax=1", {{"content", "x"}}), kTaskMs);
  ASSERT_TRUE(form->value);
  EXPECT_FALSE(form->value->ok);
  EXPECT_EQ(form->value->statusCode, -1);
  ASSERT_TRUE(form->value->error);
  EXPECT_EQ(form->value->error->message, "服务器中断了连接");
  up = runToEnd(model->requests().quickUpload({dir / "a.pdf"}, 9), kTaskMs);
  e = up->error;
  ASSERT_TRUE(e);
  EXPECT_EQ(e->domain, "Http");
  EXPECT_EQ(e->message, "服务器中断了连接");
}

}  // namespace
}  // namespace quorvel::test
