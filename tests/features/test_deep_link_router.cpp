#include <gtest/gtest.h>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "core/MainWindowHook.h"
#include "fakes/FakeDialogs.h"
#include "fakes/FakeWebPage.h"
#include "features/workspace/DeepLinkRouter.h"

using namespace quorvel;
using namespace quorvel::test;
using Target = DeepLinkRouter::Target;

namespace quorvel {
void PrintTo(const DeepLinkRouter::Target& t, std::ostream* os) { *os << DeepLinkRouter::describe(t); }
}  // namespace quorvel

namespace {

const Url kHome = *Url::parse("https://app.example.cn");

std::optional<Target> at(const std::string& url) { return DeepLinkRouter::resolve(url, kHome); }

TEST(DeepLinkResolve, NumberedRecordsTakeTheNumberAsWritten) {
  EXPECT_EQ(at("quorvel://proceeding/101"), Target::page("/proceeding/101", "程序 101"));
  EXPECT_EQ(at("quorvel://proc/101"), at("quorvel://proceeding/101"));
  EXPECT_EQ(at("quorvel://contract/18"), Target::page("/contract_detail/18", "合同 18"));
  EXPECT_EQ(at("quorvel://client/7/extra?x=1"), Target::page("/client_detail/7", "客户 7"));
  EXPECT_EQ(at("quorvel://proceeding/007"), Target::page("/proceeding/007", "程序 007"));
  EXPECT_EQ(at("quorvel://proceeding//88"), Target::page("/proceeding/88", "程序 88"));
  // Anything that is no plain record number gives nothing.
  for (const char* bad : {"quorvel://contract/abc", "quorvel://contract", "quorvel://contract/",
                          "quorvel://proceeding/-5", "quorvel://proceeding/+5", "quorvel://proceeding/5a",
                          "quorvel://proceeding/%205", "quorvel://proceeding/99999999999999999999"})
    EXPECT_EQ(at(bad), std::nullopt) << bad;
}

TEST(DeepLinkResolve, NamedHostsAndToolWindows) {
  EXPECT_EQ(at("quorvel://calendar"), Target::page("/calendar", "日历与待办"));
  EXPECT_EQ(at("QUORVEL://Calendar"), Target::page("/calendar", "日历与待办"));
  EXPECT_EQ(at("quorvel://cases"), Target::page("/cases", "全局案件中心"));
  EXPECT_EQ(at("quorvel://logistics/"), Target::page("/logistics", "物流查签中心"));
  EXPECT_EQ(at("quorvel://dashboard"), Target::page("/dashboard", "个人工作台"));
  EXPECT_EQ(at("quorvel://"), Target::page("/dashboard", "个人工作台"));
  EXPECT_EQ(at("quorvel://todo"), Target::todo());
  EXPECT_EQ(at("quorvel://TODO/"), Target::todo());
  EXPECT_EQ(at("quorvel://search"), Target::palette());
  EXPECT_EQ(at("quorvel://palette"), Target::palette());
  EXPECT_EQ(at("quorvel://mirror"), Target::mirror());
  for (const char* bad : {"quorvel://settings", "quorvel://todo\nx", "mailto:a@b.cn", "file:///etc/passwd",
                          "javascript:alert(1)", "", "not a link", "quorvelx://todo"})
    EXPECT_EQ(at(bad), std::nullopt) << bad;
}

TEST(DeepLinkResolve, PathLinksNeedAServicePath) {
  EXPECT_EQ(at("quorvel://path?p=/calendar"), Target::page("/calendar"));
  EXPECT_EQ(at("quorvel://path?x=1&p=%2Fcases%3Fq%3D%E5%90%88%E5%90%8C&p=/other"), Target::page("/cases?q=合同"));
  for (const char* bad : {"quorvel://path?p=calendar", "quorvel://path?p=", "quorvel://path",
                          "quorvel://path?q=/calendar",
                          // would read as another host once placed in an address
                          "quorvel://path?p=//evil.example/x", "quorvel://path?p=/%5Cevil.example"})
    EXPECT_EQ(at(bad), std::nullopt) << bad;
}

TEST(DeepLinkResolve, WebLinksOnlyToTheServiceHost) {
  EXPECT_EQ(at("https://app.example.cn/proceeding/3"), Target::page("/proceeding/3"));
  EXPECT_EQ(at("HTTP://APP.Example.CN/cases"), Target::page("/cases"));
  EXPECT_EQ(at("https://files.app.example.cn/a%20b"), Target::page("/a b"));
  EXPECT_EQ(at("https://app.example.cn?tab=2&x=%E5%90%88"), Target::page("/dashboard?tab=2&x=%E5%90%88"));
  EXPECT_EQ(at("https://app.example.cn/"), Target::page("/"));
  for (const char* bad : {"https://example.cn/x", "https://evilapp.example.cn/x", "https://app.example.cn.evil.io/x",
                          "https://app.example.cn@evil.io/x", "https:///x", "https://app.example.cn//evil.io/x",
                          "ftp://app.example.cn/x"})
    EXPECT_EQ(at(bad), std::nullopt) << bad;
}

TEST(DeepLinkTarget, EqualityComparesCaseAndForPagesPathAndTitle) {
  EXPECT_EQ(Target::todo(), Target::todo());
  EXPECT_NE(Target::todo(), Target::palette());
  EXPECT_NE(Target::page("/a"), Target::page("/a", "A"));
  EXPECT_NE(Target::page("/a", "A"), Target::page("/a", "B"));
  EXPECT_NE(Target::page("/a"), Target::page("/b"));
  EXPECT_EQ(Target::page("/a", "A"), Target::page("/a", "A"));
}

class DeepLinkHandle : public ::testing::Test, public MainWindowHook {
 protected:
  void SetUp() override {
    setLogSink([this](const std::string& line) { logs.push_back(line); });
    model = freshFakeModel(pages);
  }
  void TearDown() override {
    setLogSink({});
    drainMainLoop();
  }
  void showMainWindow() override { ++shown; }
  TempHome home;
  FakeDialogs dialogs;
  DeepLinkRouter router{home.defaults(), *this, dialogs};
  FakePages pages{home.defaults()};
  std::shared_ptr<BrowserModel> model;
  // The tool-window flags of the workspace's view state.
  Published<bool> showTodo{false}, showPalette{false}, showMirror{false}, showSettings{false};
  DeepLinkRouter::ToolFlags flags{showTodo, showPalette, showMirror};
  std::vector<std::string> logs;
  int shown = 0;
};

TEST_F(DeepLinkHandle, UnknownLinksLeaveEverythingAlone) {
  EXPECT_FALSE(router.handle("quorvel://nowhere", *model, flags));
  EXPECT_FALSE(router.handle("https://other.example.org/cases", *model, flags));
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(fakeOf(model->activeTab())->loads.size(), 1u);
  EXPECT_FALSE(showTodo.get() || showPalette.get() || showMirror.get());
  EXPECT_EQ(countContaining(logs, "[DEEPLINK]"), 0);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DeepLinkHandle, OverlongLinksAreRefusedAndSaid) {
  const std::string path = "quorvel://path?p=/cases%3Fq%3D";
  const std::string fits = path + std::string(kMaxLinkBytes - path.size(), 'a');
  EXPECT_EQ(DeepLinkRouter::resolve(fits, kHome), Target::page("/cases?q=" + std::string(fits.size() - path.size(), 'a')));
  for (const std::string& overlong :
       {fits + "a", "quorvel://path?p=/cases%3Fq%3D" + std::string(30000, 'a'),
        "https://ann:secret@example.com/cases?q=" + std::string(30000, 'b')}) {
    EXPECT_FALSE(DeepLinkRouter::resolve(overlong, kHome).has_value()) << overlong.size() << " bytes";
    EXPECT_FALSE(router.handle(overlong, *model, flags));
  }
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(fakeOf(model->activeTab())->loads.size(), 1u);
  EXPECT_EQ(countContaining(logs, "[Quorvel][DEEPLINK] 链接过长"), 3);
  EXPECT_EQ(countContaining(logs, "已拒绝：https://example.com"), 1);
  EXPECT_EQ(countContaining(logs, "secret"), 0);
  EXPECT_EQ(countContaining(logs, "aaaaaaaaaaaaaaaa"), 0);
  // Each refusal is said to the user too, with only where the link points.
  ASSERT_EQ(dialogs.shown.size(), 3u);
  EXPECT_EQ(dialogs.shown[0].title, "无法打开链接");
  EXPECT_NE(dialogs.shown[0].text.find("链接过长（" + std::to_string(fits.size() + 1) + " 字节，上限 " +
                                       std::to_string(kMaxLinkBytes) + " 字节）"),
            std::string::npos)
      << dialogs.shown[0].text;
  EXPECT_NE(dialogs.shown[2].text.find("链接指向：https://example.com"), std::string::npos) << dialogs.shown[2].text;
  for (const auto& a : dialogs.shown) {
    EXPECT_EQ(a.text.find("secret"), std::string::npos);
    EXPECT_EQ(a.text.find("aaaaaaaa"), std::string::npos);
  }
  // The session saved after the refusals holds no part of them.
  model->saveSession();
  EXPECT_LT(home.defaults().object("session.tabs.v1")->dump().size(), 1000u);
}

TEST_F(DeepLinkHandle, PagesLoadInTheActiveTabAfterTheWindowIsShown) {
  auto tab = model->activeTab();
  EXPECT_TRUE(router.handle("quorvel://proceeding/88", *model, flags));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(model->tabs()->size(), 1u);
  EXPECT_EQ(fakeOf(tab)->loads.back(), "https://example.com/proceeding/88");
  EXPECT_EQ(model->activePath().get(), "/proceeding/88");
  EXPECT_EQ(countContaining(logs, "[Quorvel][DEEPLINK] 路由 quorvel://proceeding/88"), 1);

  // The user name and password of a web link stay out of the log.
  EXPECT_TRUE(router.handle("https://ann:secret@example.com/cases?q=1", *model, flags));
  EXPECT_EQ(fakeOf(tab)->loads.back(), "https://example.com/cases?q=1");
  EXPECT_EQ(countContaining(logs, "secret"), 0);
  EXPECT_EQ(countContaining(logs, "路由 https://example.com/cases?q=1"), 1);

  // Without a tab the page opens in a new one.
  model->close(tab);
  EXPECT_TRUE(router.handle("quorvel://calendar", *model, flags));
  ASSERT_EQ(model->tabs()->size(), 1u);
  EXPECT_EQ(fakeOf(model->activeTab())->loads.back(), "https://example.com/calendar");
}

TEST_F(DeepLinkHandle, ToolWindowsOpenThroughTheirFlags) {
  EXPECT_TRUE(router.handle("quorvel://todo", *model, flags));
  EXPECT_TRUE(router.handle("quorvel://search", *model, flags));
  EXPECT_TRUE(router.handle("quorvel://mirror", *model, flags));
  EXPECT_TRUE(showTodo.get() && showPalette.get() && showMirror.get());
  EXPECT_FALSE(showSettings.get());
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(fakeOf(model->activeTab())->loads.size(), 1u);
}

}  // namespace
