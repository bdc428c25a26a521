#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "core/ShortcutText.h"
#include "ui/model/TabStripRules.h"
#include "web/rules/CaptureRules.h"
#include "web/rules/RequestRules.h"
#include "web/rules/TabRules.h"
#include "web/rules/WebProcessGroups.h"

using namespace quorvel;
using namespace quorvel::TabRules;

namespace {
Url home() { return *Url::parse("https://example.com"); }
}  // namespace

// decideNavigation: where a link in a tab goes.
namespace {
struct NavCase {
  const char* url;
  NavAction action;
};
constexpr NavCase kNavCases[] = {
    // Service hosts stay, others leave.
    {"https://example.com/cases", NavAction::allow},
    {"https://SUB.example.com/x", NavAction::allow},
    {"https://EXAMPLE.com/x", NavAction::allow},
    {"https://badexample.com/x", NavAction::openExternally},
    {"http://other.org/", NavAction::openExternally},
    // The service's host on another scheme or port is another site, as for the bridge.
    {"http://example.com/cases", NavAction::openExternally},
    {"https://example.com:8443/cases", NavAction::openExternally},
    {"http://SUB.example.com:443/x", NavAction::openExternally},
    {"https://example.com:443/cases", NavAction::allow},
    // The engine loads a lone "%": such an address is judged by its origin like any other.
    {"https://example.com:8443/?q=%", NavAction::openExternally},
    {"https://example.com/?q=%&r=%zz#%", NavAction::allow},
    // What does not parse is another site.
    {"https://[::1/x", NavAction::openExternally},
    {"https:///x", NavAction::openExternally},
    {"https://sub.EXAMPLE.com:443/x", NavAction::allow},
    {"about:blank", NavAction::allow},
    {"data:text/html,x", NavAction::allow},
    {"blob:https://example.com/1", NavAction::allow},
    {"", NavAction::allow},
    // Only known schemes reach the system.
    {"file:///etc/passwd", NavAction::cancel},
    {"FILE:///x", NavAction::cancel},
    {"mailto:a@b.c", NavAction::openExternally},
    {"tel:123", NavAction::openExternally},
    {"steam://run/1", NavAction::cancel},
    {"javascript:alert(1)", NavAction::cancel},
    {"quorvel://proceeding/3", NavAction::deepLink},
};
}  // namespace

TEST(NavigationPolicy, ServiceOriginsStayOthersLeaveAndOnlyKnownSchemesReachTheSystem) {
  for (const auto& c : kNavCases) {
    SCOPED_TRACE(::testing::PrintToString(c.url));
    EXPECT_EQ(decideNavigation(c.url, home()).action, c.action);
  }
}

// The hidden capture page: web pages only, and never a file.
// What a service tab's web process lets go: redirects only to web pages, the client's
// user agent only to the service's own origin (a subdomain is another site).
TEST(PageRequests, RedirectsLeadOnlyToWebPagesAndOnlyTheServiceHearsTheClientsName) {
  using RequestRules::Verdict;
  const auto service = ServiceOrigin::parse("https://example.com");
  for (const char* uri : {"file:///etc/passwd", "FILE:///tmp/x", "data:text/html,x", "about:blank", "blob:https://example.com/1",
                          "mailto:a@example.com", "quorvel://open", "javascript:alert(1)", "https:///nohost"})
    EXPECT_EQ(RequestRules::judge(uri, true, service), Verdict::refuse) << uri;
  EXPECT_EQ(RequestRules::judge("https://example.com/next", true, service), Verdict::send);
  EXPECT_EQ(RequestRules::judge("https://sso.example.com/", false, service), Verdict::sendPlainAgent);
  EXPECT_EQ(RequestRules::judge("https://EXAMPLE.com:443/a", false, service), Verdict::send);
  for (const char* uri : {"https://other.net/", "http://example.com/", "https://example.com:8443/", "https://example.com.evil.net/",
                          "https://evil.net/?https://example.com/", "data:image/png,x"})
    EXPECT_EQ(RequestRules::judge(uri, false, service), Verdict::sendPlainAgent) << uri;
  EXPECT_EQ(RequestRules::judge("https://other.net/", true, service), Verdict::sendPlainAgent);
  EXPECT_EQ(RequestRules::judge("https://example.com/", false, std::nullopt), Verdict::sendPlainAgent);
  EXPECT_EQ(RequestRules::judge("file:///x", true, std::nullopt), Verdict::refuse);
}

TEST(CapturePageRules, OnlyWebPagesAndNeverAFile) {
  for (const char* ok : {"https://www.example.com/s?wd=SF1", "HTTP://127.0.0.1:8080/x", "about:blank", "about:srcdoc"})
    EXPECT_TRUE(CaptureRules::allowsNavigation(ok)) << ok;
  for (const char* refused : {"file:///etc/passwd", "quorvel://proceeding/1", "mailto:a@b.c", "data:text/html,x",
                              "blob:https://example.com/1", "javascript:alert(1)", "about:config", "http:///x", ""})
    EXPECT_FALSE(CaptureRules::allowsNavigation(refused)) << refused;

  EXPECT_FALSE(CaptureRules::isDownload(true, ""));
  EXPECT_FALSE(CaptureRules::isDownload(true, "inline; filename=a.html"));
  EXPECT_TRUE(CaptureRules::isDownload(true, "Attachment; filename=\"a.pdf\""));
  EXPECT_TRUE(CaptureRules::isDownload(false, ""));

  // A new window a person opens from a shown foreign page: only to the desktop's own programs.
  for (const char* ok : {"https://kuaidi.example.cn/q?n=1", "http://127.0.0.1:8080/x", "mailto:a@b.c", "tel:10086"})
    EXPECT_TRUE(CaptureRules::opensInBrowser(ok)) << ok;
  for (const char* refused : {"file:///tmp/decoy.txt", "quorvel://proceeding/1", "data:text/html,x", "javascript:x",
                              "blob:https://example.com/1", "about:blank", "http:///x", "ftp://a/b", ""})
    EXPECT_FALSE(CaptureRules::opensInBrowser(refused)) << refused;
}

// decideNewWindow: service links become tabs, everything else is safe.
namespace {
struct NewWindowCase {
  const char* url;
  NewWindowDecision::Kind kind;
  const char* pathAndQuery;  // checked when set
};
constexpr NewWindowCase kNewWindowCases[] = {
    {"https://app.example.com/cases?tab=2", NewWindowDecision::openTab, "/cases?tab=2"},
    {"https://example.com", NewWindowDecision::openExternally, nullptr},  // empty path
    {"https://badexample.com/x", NewWindowDecision::openExternally, nullptr},
    // The service's host on another port or scheme is another site.
    {"https://app.example.com:8443/cases", NewWindowDecision::openExternally, nullptr},
    {"http://app.example.com/cases", NewWindowDecision::openExternally, nullptr},
    {"file:///etc/passwd", NewWindowDecision::ignore, nullptr},
    {"javascript:alert(1)", NewWindowDecision::ignore, nullptr},
    {"data:text/html,x", NewWindowDecision::ignore, nullptr},
    {"mailto:a@b.c", NewWindowDecision::openExternally, nullptr},
    {"", NewWindowDecision::ignore, nullptr},
};
}  // namespace

TEST(NewWindowPolicy, ServiceLinksBecomeTabsEverythingElseIsSafe) {
  for (const auto& c : kNewWindowCases) {
    SCOPED_TRACE(::testing::PrintToString(c.url));
    auto d = decideNewWindow(c.url, home());
    EXPECT_EQ(d.kind, c.kind);
    if (c.pathAndQuery) {
      EXPECT_EQ(d.pathAndQuery, c.pathAndQuery);
    }
  }
}

// shortTitle: the tab's label.
namespace {
struct TitleCase {
  const char* title;
  const char* label;
};
constexpr TitleCase kTitleCases[] = {
    {"  个人工作台 · 墨衡台\n", "个人工作台"},
    // one-character head: next separator on the whole text
    {"甲 - 乙丙 | 丁戊己", "甲 - 乙丙"},
    {"甲 | 乙丙丁", "甲 | 乙丙丁"},
    {"甲 - 乙", "甲 - 乙"},
    // Kept whole: the chip cuts it where it is drawn.
    {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
    {"（2026）京0105民初1234号 · 华盛诉远航买卖合同纠纷", "（2026）京0105民初1234号"},
    {"（2026）京0105民初1234号 华盛诉远航买卖合同纠纷", "（2026）京0105民初1234号 华盛诉远航买卖合同纠纷"},
    {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
    {"一二三四五六七八九十一二三四五六七", "一二三四五六七八九十一二三四五六七"},
    {"👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧",
     "👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧"},
};
}  // namespace

TEST(ShortTitle, SeparatorsAndLength) {
  for (const auto& c : kTitleCases) {
    SCOPED_TRACE(::testing::PrintToString(c.title));
    EXPECT_EQ(shortTitle(c.title), c.label);
  }
}

// proceedingId: the first piece after the prefix.
namespace {
struct ProceedingCase {
  const char* path;
  std::optional<long long> id;
};
const ProceedingCase kProceedingCases[] = {
    {"/proceeding/88/x", 88},
    {"/proceeding/88", 88},
    {"/proceeding//88/", 88},
    {"/proceeding/abc", std::nullopt},
    {"/proceeding/", std::nullopt},
    {"/proceedings/88", std::nullopt},
    {"/proceeding/99999999999999999999999", std::nullopt},
};
}  // namespace

TEST(ProceedingId, FirstPieceAfterThePrefix) {
  for (const auto& c : kProceedingCases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    EXPECT_EQ(proceedingId(c.path), c.id);
  }
}

TEST(DownloadNames, CounterAndSafeNames) {
  EXPECT_EQ(downloadNameAt("a.pdf", 1), "a.pdf");
  EXPECT_EQ(downloadNameAt("a.pdf", 2), "a-1.pdf");
  EXPECT_EQ(downloadNameAt("a.pdf", 3), "a-2.pdf");
  EXPECT_EQ(downloadNameAt("README", 2), "README-1");
  EXPECT_EQ(downloadNameAt(".bashrc", 2), ".bashrc-1");
  EXPECT_EQ(safeDownloadName("../x").find('/'), std::string::npos);
}

// safeDownloadName: a suggested name never leads out of the download folder.
namespace {
struct SafeNameCase {
  const char* suggested;
  const char* name;
};
constexpr SafeNameCase kSafeNameCases[] = {
    {"../x", "x"},
    {"../../evil.txt", "evil.txt"},
    {"/etc/passwd", "passwd"},
    {"..\\..\\win.ini", "win.ini"},
    {"..", "download"},
    {"dir/", "download"},
    {"", "download"},
    {"报\n告.pdf", "报-告.pdf"},
};
}  // namespace

TEST(DownloadNames, SafeNamesKeepOnlyTheLastPieceWithoutLineBreaks) {
  for (const auto& c : kSafeNameCases) {
    SCOPED_TRACE(::testing::PrintToString(c.suggested));
    EXPECT_EQ(safeDownloadName(c.suggested), c.name);
  }
}

TEST(DownloadNames, OnlyTheServicePageItselfPlacesACaseFile) {
  const Url h = *Url::parse("https://example.com:8443/");
  const std::string rel = "user_data/FIRM_a/案件/起诉状.pdf";
  const std::string query = "/download_file?path=user_data%2FFIRM_a%2F%E6%A1%88%E4%BB%B6%2F%E8%B5%B7%E8%AF%89%E7%8A%B6.pdf";
  EXPECT_EQ(caseFileOfDownload("https://example.com:8443" + query, true, h), rel);
  // A frame inside the page, whatever its origin; a subdomain's page is another site's.
  EXPECT_FALSE(caseFileOfDownload("https://files.example.com:8443" + query, true, h));
  EXPECT_FALSE(caseFileOfDownload("https://example.com:8443" + query, false, h));
  // Another scheme, port or site.
  EXPECT_FALSE(caseFileOfDownload("http://example.com:8443" + query, true, h));
  EXPECT_FALSE(caseFileOfDownload("https://example.com" + query, true, h));
  EXPECT_FALSE(caseFileOfDownload("https://example.com:9443" + query, true, h));
  EXPECT_FALSE(caseFileOfDownload("https://evil.org:8443" + query, true, h));
  EXPECT_FALSE(caseFileOfDownload("https://example.com.evil.org:8443" + query, true, h));
  // No path, or none given.
  EXPECT_FALSE(caseFileOfDownload("https://example.com:8443/download_file?path=", true, h));
  EXPECT_FALSE(caseFileOfDownload("https://example.com:8443/download/attachment", true, h));
  EXPECT_FALSE(caseFileOfDownload("", true, h));
}

TEST(DownloadStarts, TheDocumentThatAskedDecidesNotThePageShown) {
  const Url h = *Url::parse("https://example.com:8443/");
  const std::string file = "https://example.com:8443/download_file?path=a.pdf";
  auto start = [](std::string uri, std::optional<std::string> referrer, std::optional<std::string> site, bool main) {
    return DownloadStart{std::move(uri), std::move(referrer), std::move(site), main};
  };
  EXPECT_TRUE(startedByService(start(file, "https://example.com:8443/case/1", std::nullopt, false), h));
  // The service's page may frame a file from elsewhere; another site may not ask for the service's.
  EXPECT_TRUE(startedByService(start("https://cdn.other.org/a.pdf", "https://example.com:8443/x", "cross-site", false), h));
  EXPECT_FALSE(startedByService(start(file, "https://other.org/frame", "cross-site", true), h));
  EXPECT_FALSE(startedByService(start("https://other.org/a.sh", "https://other.org/frame", "same-origin", false), h));
  // A subdomain's page is another site, for its own files and the service's alike.
  EXPECT_FALSE(startedByService(start("https://evil.example.com:8443/a.pdf", "https://evil.example.com:8443/x", "same-origin", true), h));
  EXPECT_FALSE(startedByService(start(file, "https://evil.example.com:8443/x", "same-site", true), h));
  EXPECT_FALSE(startedByService(start("blob:https://evil.example.com:8443/5e1", std::nullopt, std::nullopt, true), h));
  // Without a Referer: the request's own standing, and nobody's page only in the tab's own page.
  EXPECT_TRUE(startedByService(start(file, std::nullopt, "same-origin", false), h));
  EXPECT_FALSE(startedByService(start(file, std::nullopt, "cross-site", true), h));
  EXPECT_TRUE(startedByService(start(file, std::nullopt, "none", true), h));
  EXPECT_FALSE(startedByService(start(file, std::nullopt, "none", false), h));
  EXPECT_TRUE(startedByService(start(file, std::nullopt, std::nullopt, true), h));
  EXPECT_FALSE(startedByService(start("data:text/plain,x", std::nullopt, std::nullopt, false), h));
  // A blob belongs to the document that made it.
  EXPECT_TRUE(startedByService(start("blob:https://example.com:8443/5e1", std::nullopt, std::nullopt, false), h));
  EXPECT_FALSE(startedByService(start("blob:https://other.org/5e1", "https://example.com:8443/", std::nullopt, true), h));
  EXPECT_EQ(downloadAsker(start("blob:http://localhost:4001/5e1", std::nullopt, std::nullopt, false)),
            "http://localhost:4001");
  EXPECT_EQ(downloadAsker(start(file, "http://127.0.0.1:4001/frame?x", std::nullopt, false)), "http://127.0.0.1:4001");
}

TEST(NavMessage, KeepsOnlyWellFormedEntries) {
  auto items = parseNavMessage(
      R"([{"title":"工作台","path":"/dashboard"},{"title":"","path":"/x"},{"title":"外链","path":"http://a"},)"
      R"({"title":3,"path":"/n"},{"path":"/nt"},"str",7,{"title":"案件","path":"/cases","extra":1}])");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (NavItem{"工作台", "square.grid.2x2", "/dashboard"}));
  EXPECT_EQ(items[1].path, "/cases");
  EXPECT_TRUE(parseNavMessage("not json").empty());
  EXPECT_TRUE(parseNavMessage(R"({"title":"a","path":"/a"})").empty());
  EXPECT_TRUE(parseNavMessage("[]").empty());
  EXPECT_TRUE(parseNavMessage(std::string(1 << 20, '[')).empty());
}

TEST(ForbiddenProbe, HitNeedsTrueAndAPath) {
  auto hit = parseForbiddenProbe(R"({"forbidden":true,"text":"⛔ 无权访问","path":"/finance"})");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->path, "/finance");
  EXPECT_EQ(hit->text, "⛔ 无权访问");
  EXPECT_EQ(parseForbiddenProbe(R"({"forbidden":true,"path":"/x"})")->text, "");
  EXPECT_FALSE(parseForbiddenProbe("{}"));
  EXPECT_FALSE(parseForbiddenProbe(R"({"forbidden":"true","path":"/x"})"));
  EXPECT_FALSE(parseForbiddenProbe(R"({"forbidden":true,"path":5})"));
  EXPECT_FALSE(parseForbiddenProbe("garbage"));
}

TEST(AccountLine, UserWithRoleLabel) {
  BadgeCounts b;
  EXPECT_EQ(accountLine(b), "当前账号");
  b.user = "张三";
  EXPECT_EQ(accountLine(b), "张三");
  b.role = "lawyer";
  EXPECT_EQ(accountLine(b), "张三（律师）");
}

TEST(KeyShortcuts, CtrlAloneClosesOrSelectsAndEverythingElsePassesOn) {
  using quorvel::TabStripRules::KeyPress;
  using quorvel::TabStripRules::TabKeyDecision;
  struct Case {
    KeyPress key;
    TabKeyDecision::Kind kind;
    int position;
  };
  auto ctrl = [](const char* text) {
    KeyPress k;
    k.control = true;
    k.characters = text;
    return k;
  };
  auto with = [&](const char* text, auto change) {
    KeyPress k = ctrl(text);
    change(k);
    return k;
  };
  const Case cases[] = {
      {ctrl("w"), TabKeyDecision::closeActive, -1},
      {ctrl("W"), TabKeyDecision::closeActive, -1},
      {ctrl("1"), TabKeyDecision::selectTab, 0},
      {ctrl("9"), TabKeyDecision::selectTab, 8},
      {ctrl("0"), TabKeyDecision::pass, -1},
      {ctrl("t"), TabKeyDecision::pass, -1},
      {ctrl(""), TabKeyDecision::pass, -1},
      {with("w", [](KeyPress& k) { k.sheetIsKey = true; }), TabKeyDecision::pass, -1},  // a dialog keeps its keys
      {with("w", [](KeyPress& k) { k.shift = true; }), TabKeyDecision::pass, -1},
      {with("1", [](KeyPress& k) { k.alt = true; }), TabKeyDecision::pass, -1},
      {with("w", [](KeyPress& k) { k.super = true; }), TabKeyDecision::pass, -1},
      {with("w", [](KeyPress& k) { k.capsLock = true; }), TabKeyDecision::pass, -1},
      {with("w", [](KeyPress& k) { k.control = false; }), TabKeyDecision::pass, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.characters);
    auto d = quorvel::TabStripRules::decideTabKey(c.key);
    EXPECT_EQ(d.kind, c.kind);
    if (c.kind == TabKeyDecision::selectTab) {
      EXPECT_EQ(d.position, c.position);
    }
  }
}

TEST(KeyShortcuts, GlyphsReadAsLinuxKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"⌘⇧D", "Ctrl+Shift+D"},
      {"⌥⇧N", "Alt+Shift+N"},
      {"⌘⌃L", "Ctrl+Alt+L"},
      {"关闭标签 ⌘W", "关闭标签 Ctrl+W"},
      {"按 ⌘T 新建标签，或按 ⌘K 快速搜索", "按 Ctrl+T 新建标签，或按 Ctrl+K 快速搜索"},
      {"⏎", "Enter"},
      {"在新标签打开 (⌘⏎)", "在新标签打开 (Ctrl+Enter)"},
      {"无快捷键", "无快捷键"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quorvel::linuxShortcutText(in), out) << in;
}

TEST(WebProcessGroups, TabsFillAGroupUpToTheLimitAndOnlyTheLastToLeaveEndsTheProcess) {
  WebProcessGroups groups(2);
  int a = 0, b = 0, c = 0, d = 0, e = 0;
  EXPECT_EQ(groups.join(&a), nullptr);  // a process of its own
  EXPECT_EQ(groups.join(&b), &a);       // shares a's
  EXPECT_EQ(groups.join(&c), nullptr);  // a's is full
  EXPECT_EQ(groups.join(&d), &c);
  EXPECT_EQ(groups.groupCount(), 2u);
  EXPECT_EQ(groups.join(&d), &c);  // joining twice changes nothing
  EXPECT_EQ(groups.groupCount(), 2u);

  // The first of a group leaving keeps the process for the other, who now leads it.
  EXPECT_FALSE(groups.leave(&a));
  EXPECT_EQ(groups.join(&e), &b);  // the room a left is filled first
  EXPECT_FALSE(groups.leave(&e));
  EXPECT_TRUE(groups.leave(&b));  // the last of its process
  EXPECT_EQ(groups.groupCount(), 1u);
  EXPECT_TRUE(groups.leave(&b));  // not in any group: nobody else to keep it for

  WebProcessGroups single(0);  // a limit below one is one: a process per tab
  EXPECT_EQ(single.join(&a), nullptr);
  EXPECT_EQ(single.join(&b), nullptr);
  EXPECT_TRUE(single.leave(&a));
}
