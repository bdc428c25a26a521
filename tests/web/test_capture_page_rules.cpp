// The hidden page of an off-screen capture shows a third party's page: whatever that
// page asks beyond showing itself (a file, a window, a permission, a page elsewhere)
// is refused, said in the log, and the capture still answers once.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "web/OffscreenCapture.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

struct Shot {
  int calls = 0;
  bool image = false;
  std::string text;
};

class CapturePageTest : public ServiceTabFixture {
 protected:
  OffscreenCaptures captures;

  std::shared_ptr<Shot> capture(const std::string& url, std::optional<std::string> js = std::nullopt) {
    auto shot = std::make_shared<Shot>();
    captures.capture(url, 0.5, 20, std::move(js), [shot](GObjectPtr<GdkTexture> image, std::string text) {
      ++shot->calls;
      shot->image = static_cast<bool>(image);
      shot->text = std::move(text);
    });
    return shot;
  }

  // A file of that name anywhere the engine could have saved one: the case's home
  // (the engine's fall-back) and the desktop's download folder.
  static bool savedAnywhere(const std::string& name) {
    std::vector<fs::path> roots{g_get_home_dir()};
    if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) roots.emplace_back(d);
    for (const auto& root : roots) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
           !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(name) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace

TEST_F(CapturePageTest, NoFileOfThePageIsEverSaved) {
  service.setRoute("/capture/receipt", [](const RecordedRequest&) {
    Reply r = Reply::text("%PDF-1.4 waybill receipt");
    r.contentType = "application/pdf";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"receipt-7731.pdf\"");
    return r;
  });
  service.setRoute("/capture/bundle.bin", [](const RecordedRequest&) {
    Reply r = Reply::text("binary");
    r.contentType = "application/octet-stream";
    return r;
  });
  service.setRoute("/capture/page", [](const RecordedRequest&) {
    return Reply::html(
        "<html><body><p>查询结果：运输中</p><a id=\"get\" href=\"/capture/bundle.bin\" download></a>"
        "<script>document.getElementById('get').click();</script></body></html>");
  });

  // A reply that is an attachment: nothing to show, nothing saved.
  auto receipt = capture(service.url("/capture/receipt"));
  ASSERT_TRUE(waitUntil([&] { return receipt->calls > 0; }, 20000));
  EXPECT_TRUE(logged("[Quorvel][SHOT] 不下载：" + service.url("/capture/receipt")));

  // A page that starts a download of its own: cancelled, the page is still shot.
  auto page = capture(service.url("/capture/page"));
  ASSERT_TRUE(waitUntil([&] { return page->calls > 0; }, 20000));
  EXPECT_TRUE(page->image);
  EXPECT_EQ(page->text.rfind("查询结果：运输中", 0), 0u) << page->text;
  EXPECT_TRUE(logged("[Quorvel][SHOT] 不下载：" + service.url("/capture/bundle.bin")));

  // Long enough for a download that was let through to land.
  EXPECT_FALSE(waitUntil([] { return savedAnywhere("receipt-7731") || savedAnywhere("bundle"); }, 3000));
  runMainLoopUntil([] { return false; }, 500);
  EXPECT_EQ(receipt->calls, 1);
  EXPECT_EQ(page->calls, 1);
  EXPECT_EQ(captures.activeCount(), 0u);
}

TEST_F(CapturePageTest, ThePageGetsNoWindowNoPermissionAndNoOtherKindOfPage) {
  service.setRoute("/capture/pushy", [](const RecordedRequest&) {
    return Reply::html(
        "<html><body><p id=\"out\">快件已签收</p></body></html>");
  });
  service.setRoute("/capture/popup", [](const RecordedRequest&) { return Reply::html("<p>popup</p>"); });
  // The pre-script runs as the user would act: a permission, a new window, then a
  // page elsewhere.
  std::string js = "navigator.geolocation.getCurrentPosition(function () {}, function () {});"
                   "window.open(" + nlohmann::json(service.url("/capture/popup")).dump() + ");"
                   "location.href = 'quorvel://proceeding/1';"
                   "'ok'";
  auto shot = capture(service.url("/capture/pushy"), js);
  ASSERT_TRUE(waitUntil([&] { return shot->calls > 0; }, 30000));
  EXPECT_EQ(shot->text, "快件已签收");
  EXPECT_TRUE(shot->image);
  EXPECT_TRUE(logged("[Quorvel][SHOT] 不打开新窗口：" + service.url("/capture/popup")));
  EXPECT_TRUE(logged("[Quorvel][SHOT] 不打开：quorvel://proceeding/1"));
  EXPECT_TRUE(logged("[Quorvel][SHOT] 拒绝权限请求：WebKitGeolocationPermissionRequest"));
  EXPECT_TRUE(service.requestsTo("/capture/popup").empty());
}
