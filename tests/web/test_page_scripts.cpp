// The injected page scripts, run in a real web view against pages shaped like the
// service's (sidebar, top bar, file links, drop zones).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "TestPages.h"
#include "WebHarness.h"
#include "web/PageScripts.h"

namespace quorvel::test {
namespace {

using nlohmann::json;

// Looks up the embedded script by file name. A missing one is recorded as a test failure but its
// empty text is still returned, so the test goes on and fails again at the later run or parse.
const std::string& script(const std::string& file) {
  const std::string& s = PageScripts::resource(file);
  EXPECT_FALSE(s.empty()) << file << " is not embedded";
  return s;
}

// Wraps a body fragment in a minimal UTF-8 document. The title can be replaced: the
// forbidden-probe cases pass "Forbidden" or "403 · 墨衡台" to test detection from the title alone.
std::string page(const std::string& body, const std::string& title = "测试页 · 墨衡台") {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
         "</body></html>";
}

// Counts observers the page creates from now on (the scripts' guards must keep it at one).
constexpr const char* kCountObservers =
    "window.__obsCount = 0; var O = window.MutationObserver;"
    "window.MutationObserver = function(cb){ window.__obsCount++; return new O(cb); };"
    "return 'ok';";

// ---------------------------------------------------------------------------------
// Chrome hiding

TEST(PageScriptsChromeHiding, RunningTwiceAddsOneStyleAndOneObserver) {
  WebHarness h;
  ASSERT_TRUE(h.loadHTML(pages::dashboard(), "http://localhost/dashboard"));
  // The counting wrapper must be in place before either script runs so that every observer they
  // create is counted; it still builds a real observer, so the scripts keep working.
  ASSERT_EQ(h.evalText(kCountObservers), "ok");

  ASSERT_TRUE(h.run(script("chrome-hiding.js")).ok);
  ASSERT_TRUE(h.run(script("chrome-hiding.js")).ok);

  // A second run must reuse the style element with this id rather than add another.
  EXPECT_EQ(h.evalText("return String(document.querySelectorAll('#__quorvel_hide').length);"), "1");
  EXPECT_EQ(h.evalText("return String(window.__obsCount);"), "1");
  EXPECT_EQ(h.evalText("return document.body.classList.contains('embed') ? 'yes' : 'no';"), "yes");
  EXPECT_EQ(h.evalText("return getComputedStyle(document.querySelector('.sidebar')).display;"), "none");
  EXPECT_EQ(h.evalText("return getComputedStyle(document.querySelector('.topbar')).display;"), "none");
  EXPECT_EQ(h.evalText("return getComputedStyle(document.querySelector('.main-wrapper')).marginLeft;"), "0px");
  EXPECT_EQ(h.evalText("return getComputedStyle(document.querySelector('.main-wrapper')).paddingLeft;"), "0px");

  // Elements the page adds later are hidden by the observer's run.
  h.evalText("var t = document.createElement('div'); t.className = 'topbar'; t.id = 'lateBar';"
             "document.body.appendChild(t); return '';");
  // Mutation observer callbacks run after the append, not during it, so this polls for up to 2000
  // ms. The check reads the element's inline style with priority "important", not the computed
  // value, so only the observer's own pass can satisfy it.
  EXPECT_TRUE(h.waitFor(
      [&] {
        return h.evalText("var s = document.getElementById('lateBar').style;"
                          "return s.getPropertyValue('display') + '/' + s.getPropertyPriority('display');") ==
               "none/important";
      },
      2000));
}

TEST(PageScriptsChromeHiding, InstalledAtDocumentStartAndRunAgainKeepsSidebarShut) {
  WebHarness h;
  // At document start the script runs before any of the page's own scripts. The run that follows
  // repeats it on the finished page, the order a real tab goes through.
  h.addUserScript(script("chrome-hiding.js"), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  ASSERT_TRUE(h.loadHTML(pages::dashboard(), "http://localhost/dashboard"));
  ASSERT_TRUE(h.run(script("chrome-hiding.js")).ok);  // as after every load

  EXPECT_EQ(h.evalText("return String(document.querySelectorAll('#__quorvel_hide').length);"), "1");
  // The page declares its own toggleSidebar; ours must win and do nothing.
  EXPECT_EQ(h.evalText("return String(window.toggleSidebar());"), "false");
  // After a click on the page's menu toggle, the page's counter must still read 0.
  EXPECT_EQ(h.evalText("document.getElementById('menuToggle').click(); return String(window.__qvSidebarToggled);"),
            "0");
  EXPECT_EQ(h.evalText("return getComputedStyle(document.getElementById('menuToggle')).display;"), "none");
}

// ---------------------------------------------------------------------------------
// Action buttons

constexpr const char* kButtonsAfter =
    "var out = []; var n = document.getElementById(id).nextSibling;"
    "while (n && n.tagName === 'SPAN') { out.push(n.textContent + '|' + n.title); n = n.nextSibling; }"
    "return JSON.stringify(out);";

TEST(PageScriptsActionButtons, RunningTwiceAddsOneButtonSetAndOneObserver) {
  WebHarness h;
  ASSERT_TRUE(h.loadHTML(pages::dashboard(), "http://localhost/dashboard"));
  ASSERT_EQ(h.evalText(kCountObservers), "ok");
  ASSERT_TRUE(h.run(script("action-buttons.js")).ok);
  ASSERT_TRUE(h.run(script("action-buttons.js")).ok);

  EXPECT_EQ(h.evalText("return String(window.__obsCount);"), "1");
  // The map passes `id` to kButtonsAfter as a named variable, and kButtonsAfter collects the SPAN
  // siblings that follow that element.
  json buttons = json::parse(h.evalText(kButtonsAfter, {{"id", "fileLink"}}));
  // Three buttons in a fixed order, each as text|title: preview, edit locally, reveal in the file
  // manager.
  EXPECT_EQ(buttons, json({"👁|快速预览", "本机编辑|用本机软件打开编辑（保存后自动提示上传替换）", "📂|在文件管理器中显示"}));
  // The link carries the data-quorvel marker after decoration, and this marker is what stops a
  // second set on a later run.
  EXPECT_EQ(h.evalText("return document.getElementById('fileLink').getAttribute('data-quorvel');"), "1");
  // The page's folder button is replaced rather than duplicated: one element with that id,
  // carrying the script's title.
  EXPECT_EQ(h.evalText("return String(document.querySelectorAll('#localFolderBtn').length) + '|' +"
                       " document.getElementById('localFolderBtn').title;"),
            "1|在文件管理器中打开当前卷宗文件夹");
}

TEST(PageScriptsActionButtons, MarkedLinkGetsNoSecondButtonsAfterDomUpdate) {
  WebHarness h;
  // "done" already carries the marker, so it must get no buttons; "fresh" has none and gets the
  // full set.
  ASSERT_TRUE(h.loadHTML(page("<p><a class=\"file-link\" id=\"done\" data-quorvel=\"1\" data-path=\"a.pdf\">a</a></p>"
                              "<p><a class=\"file-link\" id=\"fresh\" data-path=\"b.pdf\">b</a></p>"
                              "<div id=\"list\"></div>"),
                         "http://localhost/proceeding/88/detail"));
  ASSERT_TRUE(h.run(script("action-buttons.js")).ok);
  EXPECT_EQ(json::parse(h.evalText(kButtonsAfter, {{"id", "done"}})).size(), 0u);
  EXPECT_EQ(json::parse(h.evalText(kButtonsAfter, {{"id", "fresh"}})).size(), 3u);

  // The page adds a row; the observer decorates it and nothing else.
  h.evalText("var a = document.createElement('a'); a.className = 'file-link'; a.id = 'late';"
             "a.setAttribute('data-path', 'c.pdf'); a.textContent = 'c';"
             "document.getElementById('list').appendChild(a); return '';");
  ASSERT_TRUE(h.waitFor([&] { return json::parse(h.evalText(kButtonsAfter, {{"id", "late"}})).size() == 3u; }, 3000));
  h.pump(600);  // past the 500 ms re-run as well
  EXPECT_EQ(json::parse(h.evalText(kButtonsAfter, {{"id", "done"}})).size(), 0u);
  EXPECT_EQ(json::parse(h.evalText(kButtonsAfter, {{"id", "fresh"}})).size(), 3u);
  // Two preview buttons in all ("fresh" and "late") show that neither the observer nor the delayed
  // re-run decorated anything twice.
  EXPECT_EQ(h.evalText("return String(document.querySelectorAll('span[title=\"快速预览\"]').length);"), "2");
}

TEST(PageScriptsActionButtons, ClicksPostTheirActions) {
  WebHarness h;
  // Registers a recorded "action" message handler. Each click below should post one message to it.
  h.captureMessages("action");
  h.addUserScript(script("action-buttons.js"), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
  ASSERT_TRUE(h.loadHTML(pages::dashboard(), "http://localhost/dashboard"));

  // Each button is sent a bubbling, cancelable click; k counts the buttons found, so "3" confirms
  // the full set before the folder button is clicked.
  ASSERT_EQ(h.evalText("var n = document.getElementById('fileLink').nextSibling; var k = 0;"
                       "while (n && n.tagName === 'SPAN') {"
                       "  n.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true})); k++;"
                       "  n = n.nextSibling; }"
                       "document.getElementById('localFolderBtn').click();"
                       "return String(k);"),
            "3");
  // Four messages are expected: three from the link's buttons and one from the folder button.
  ASSERT_TRUE(h.waitFor([&] { return h.messages("action").size() >= 4; }, 2000));
  // The data-path of the dashboard's file link; every message for its buttons carries it after a
  // verb and a colon.
  const std::string p = "案件/2026/起诉状.pdf";
  EXPECT_EQ(h.messages("action"),
            (std::vector<std::string>{"preview:" + p, "edit:" + p, "reveal:" + p, "openfolder:"}));
  // The page's own folder button handler is gone with the replaced element.
  EXPECT_EQ(h.evalText("return String(window.__qvLocalFolderClicked || 0);"), "0");
  // A button click does not reach the link under it.
  EXPECT_EQ(h.evalText("return location.hash;"), "");
}

// ---------------------------------------------------------------------------------
// Navigation items

std::string sidebarPage(const std::string& links) {
  // A sidebar of the given links beside the main content, the layout nav-items.js reads.
  return page("<nav class=\"sidebar\">" + links + "</nav><div class=\"main-wrapper\">正文</div>");
}

// No "nav" handler is registered here, so the script reports that it has nowhere to post.
TEST(PageScriptsNavItems, WithoutHandlerAnswersNoHandler) {
  WebHarness h;
  ASSERT_TRUE(h.loadHTML(page(pages::sidebar("/dashboard"))));
  EXPECT_EQ(h.evalText(script("nav-items.js")), "no-handler");
}

TEST(PageScriptsNavItems, PostsVisiblePathLinksInOrder) {
  WebHarness h;
  h.captureMessages("nav");
  ASSERT_TRUE(h.loadHTML(sidebarPage(
      "<a class=\"nav-item\" href=\"/dashboard\"> 个人工作台 </a>"
      "<a class=\"nav-item\" href=\"/a\" hidden>隐藏属性</a>"
      "<a class=\"nav-item\" href=\"/b\" style=\"display:none\">行内隐藏</a>"
      "<a class=\"nav-item\" href=\"/c\" aria-hidden=\"true\">无障碍隐藏</a>"
      "<a class=\"nav-item d-none\" href=\"/d\">d-none</a>"
      "<a class=\"nav-item nav-hidden\" href=\"/e\">nav-hidden</a>"
      "<a class=\"nav-item\" href=\"https://help.other.invalid/x\">外链</a>"
      "<a class=\"nav-item\" href=\"/blank\">   </a>"
      "<a class=\"other\" href=\"/not-nav\">不是导航</a>"
      "<a class=\"nav-item\" href=\"/cases?tab=2\">全局案件中心</a>")));
  // Of the ten links, only two survive the filters. /a to /e are hidden by attribute, inline
  // style, aria-hidden or class; the https link is not a path; /blank has only whitespace as its
  // title; the "other" link is not a nav item. The title " 个人工作台 " is posted trimmed, and the
  // query in /cases?tab=2 is kept.
  EXPECT_EQ(h.evalText(script("nav-items.js")), "ok:2");
  ASSERT_TRUE(h.waitFor([&] { return h.messages("nav").size() == 1; }, 2000));
  EXPECT_EQ(json::parse(h.messages("nav")[0]),
            json::parse(R"([{"title":"个人工作台","path":"/dashboard"},{"title":"全局案件中心","path":"/cases?tab=2"}])"));

  // The service's own sidebar: one entry hidden, one not a path.
  ASSERT_TRUE(h.loadHTML(pages::dashboard(), "http://localhost/dashboard"));
  // Messages from the first page are dropped so that they cannot mix with the second run's.
  h.clearMessages("nav");
  EXPECT_EQ(h.evalText(script("nav-items.js")), "ok:6");
}

TEST(PageScriptsNavItems, AllHiddenAnswersEmptyAndPostsNothing) {
  WebHarness h;
  h.captureMessages("nav");
  ASSERT_TRUE(h.loadHTML(sidebarPage("<a class=\"nav-item d-none\" href=\"/a\">甲</a>"
                                     "<a class=\"nav-item\" href=\"/b\" hidden>乙</a>"
                                     "<a class=\"nav-item nav-hidden\" href=\"/c\">丙</a>")));
  // With every item filtered out, the answer is "empty" rather than "ok:0".
  EXPECT_EQ(h.evalText(script("nav-items.js")), "empty");
  // Gives any late message 200 ms to arrive before asserting that none came.
  h.pump(200);
  EXPECT_TRUE(h.messages("nav").empty());
}

// ---------------------------------------------------------------------------------
// Window names

// Each window.open of the page says first which window's name it asked for, with the
// address as the engine will ask for it; the targets of no named window say none.
TEST(PageScriptsWindowNames, EachOpenSaysItsNameAndAddressOnce) {
  WebHarness h;
  h.captureMessages("nav");
  ASSERT_TRUE(h.loadHTML(page("<p>案件</p>"), "http://localhost/cases/list"));
  ASSERT_TRUE(h.run(script("window-names.js")).ok);
  // The second run must not wrap window.open again, or every open would be reported twice and the
  // wait for exactly five below would be wrong.
  ASSERT_TRUE(h.run(script("window-names.js")).ok);
  // "_BLANK" and "" both count as no name. Relative addresses resolve against /cases/list, so
  // "detail" becomes /cases/detail, and window.open() with no arguments reports about:blank.
  h.evalText("window.open('/cases/9?tab=1', '案件-9'); window.open('detail', '_BLANK'); window.open('x', '');"
             "window.open('https://other.invalid/y'); window.open(); return '';");
  ASSERT_TRUE(h.waitFor([&] { return h.messages("nav").size() == 5; }, 3000));
  // A short extra pump so that a sixth, duplicated message would show up in the comparison.
  h.pump(200);
  std::vector<json> said;
  for (const auto& m : h.messages("nav")) said.push_back(json::parse(m));
  EXPECT_EQ(said, (std::vector<json>{{{"windowName", "案件-9"}, {"url", "http://localhost/cases/9?tab=1"}},
                                     {{"windowName", ""}, {"url", "http://localhost/cases/detail"}},
                                     {{"windowName", ""}, {"url", "http://localhost/cases/x"}},
                                     {{"windowName", ""}, {"url", "https://other.invalid/y"}},
                                     {{"windowName", ""}, {"url", "about:blank"}}}));
}

// ---------------------------------------------------------------------------------
// Bridge

TEST(PageScriptsBridge, WithoutHandlerReportsStatusAndRejects) {
  {
    // Other handlers exist, "bridge" does not.
    WebHarness h;
    // Only an "action" handler exists, so window.webkit is present but the bridge handler is not,
    // and this case yields a status distinct from having no handler at all.
    h.captureMessages("action");
    h.addUserScript(script("bridge.js"), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    ASSERT_TRUE(h.loadHTML(page("<p>x</p>")));
    EXPECT_EQ(h.evalText("return ZivEzozor.status();"), "bridge 未注册");
    EXPECT_EQ(h.evalText("return String(ZivEzozor.available());"), "false");
    // A call made without the bridge rejects with the fixed prefix followed by the status text.
    EXPECT_EQ(h.evalText("try { await ZivEzozor.call('testKey'); return 'resolved'; }"
                         " catch (e) { return e.message; }"),
              "客户端桥接未就绪：bridge 未注册");
  }
  {
    // No handler at all: the engine gives the page no window.webkit.
    WebHarness h;
    h.addUserScript(script("bridge.js"), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    ASSERT_TRUE(h.loadHTML(page("<p>x</p>")));
    EXPECT_EQ(h.evalText("return ZivEzozor.status() + '|' + ZivEzozor.available();"), "不在客户端内|false");
    EXPECT_EQ(h.evalText("try { await ZivEzozor.call('testKey'); return 'resolved'; }"
                         " catch (e) { return e.message; }"),
              "客户端桥接未就绪：不在客户端内");
  }
}

TEST(PageScriptsBridge, CallPostsRequestAndReplyResolvesIt) {
  WebHarness h;
  h.captureMessages("bridge");
  h.addUserScript(script("bridge.js"), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  ASSERT_TRUE(h.loadHTML(page("<p>x</p>")));
  EXPECT_EQ(h.evalText("return ZivEzozor.status() + '|' + ZivEzozor.available();"), "ok|true");

  // Two calls are made before any reply, so both are pending at the same time and must be told
  // apart by their ids.
  ASSERT_EQ(h.evalText("window.__r = {};"
                       "ZivEzozor.call('ocrImage').then(function(v){ __r.r1 = v; });"
                       "ZivEzozor.call('queryTracking', 'SF1234567890').then(function(v){ __r.r2 = v; });"
                       "return 'sent';"),
            "sent");
  ASSERT_TRUE(h.waitFor([&] { return h.messages("bridge").size() == 2; }, 2000));
  // Ids are "r" plus a per-page counter starting at 1, and an argument left out is sent as null.
  EXPECT_EQ(json::parse(h.messages("bridge")[0]), json::parse(R"({"id":"r1","cmd":"ocrImage","a":null,"b":null})"));
  EXPECT_EQ(json::parse(h.messages("bridge")[1]),
            json::parse(R"({"id":"r2","cmd":"queryTracking","a":"SF1234567890","b":null})"));

  // Running the script again (a second injection) must keep the pending calls.
  ASSERT_TRUE(h.run(script("bridge.js")).ok);
  // Replies arrive as the native side sends them: string literals of id and JSON text.
  ASSERT_TRUE(h.run("window.__zivEzozorReply(\"r99\", \"{}\");").ok);  // unknown: ignored
  // The reply's second argument is JSON text, and the promise for r1 settles with it.
  ASSERT_TRUE(h.run("window.__zivEzozorReply(\"r1\", \"{\\\"ok\\\":true,\\\"msg\\\":\\\"好\\\"}\");").ok);
  // The reply may also be a plain object; it reads back as the JSON text shown.
  ASSERT_TRUE(h.run("window.__zivEzozorReply(\"r2\", {status: 'ok', list: [1, 2]});").ok);
  ASSERT_TRUE(h.run("window.__zivEzozorReply(\"r1\", \"again\");").ok);  // already settled: ignored
  ASSERT_TRUE(h.waitFor([&] { return h.evalText("return String(!!(__r.r1 && __r.r2));") == "true"; }, 2000));
  EXPECT_EQ(h.evalText("return __r.r1;"), R"({"ok":true,"msg":"好"})");
  EXPECT_EQ(h.evalText("return __r.r2;"), R"({"status":"ok","list":[1,2]})");

  // The counter goes on per page.
  EXPECT_EQ(h.evalText("ZivEzozor.call('testKey'); return 'sent';"), "sent");
  ASSERT_TRUE(h.waitFor([&] { return h.messages("bridge").size() == 3; }, 2000));
  // The third call gets r3, so the re-run above did not reset the counter.
  EXPECT_EQ(json::parse(h.messages("bridge")[2])["id"], "r3");
}

// ---------------------------------------------------------------------------------
// Forbidden probe

struct ProbeCase {
  // Shown by SCOPED_TRACE so that a failure names its case.
  const char* name;
  std::string html;
  // Whether the probe must report the page as denied.
  bool hit;
};

TEST(PageScriptsForbiddenProbe, RecognisesDeniedPagesOnly) {
  std::string longText;
  // Long enough that a page mentioning 没有权限 inside ordinary text is not taken for a denial.
  for (int i = 0; i < 60; ++i) longText += "本案材料已上传，";  // 480 characters
  const std::vector<ProbeCase> cases = {
      {"bare 403 body", "<html><head><title>墨衡台</title></head><body>403 没有权限访问</body></html>", true},
      {"bare no-entry body", pages::forbidden(), true},
      {"bare 禁止 body", "<html><body>禁止：仅主任可见</body></html>", true},
      {"Forbidden in title", page("<div>页面内容</div>", "Forbidden"), true},
      {"403 in title", page("<div>页面内容</div>", "403 · 墨衡台"), true},
      {"short page, any case", page("<h1>Access FORBIDDEN</h1>"), true},
      {"long page mentions 没有权限", page("<div>" + longText + "没有权限的同事请联系管理员。</div>"), false},
      {"403 at the start of a page with elements", page("<p>" + std::string("403 号案件") + longText + "</p>"), false},
      {"ordinary page", pages::dashboard(), false},
  };
  // One harness serves every case; each load replaces the page before the probe runs again.
  WebHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(h.loadHTML(c.html, "http://localhost/finance/report"));
    std::string out = h.evalText(script("forbidden-probe.js"));
    // Parsing without exceptions yields a discarded value on bad output, so the next assertion
    // fails and prints the raw text instead of throwing.
    json j = json::parse(out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << out;
    if (!c.hit) {
      // A page that is not denied must give exactly an empty object, with no fields at all.
      EXPECT_EQ(out, "{}");
      continue;
    }
    EXPECT_EQ(j.value("forbidden", false), true);
    // Only the pathname is reported, without scheme or host.
    EXPECT_EQ(j.value("path", ""), "/finance/report");
    EXPECT_TRUE(j.contains("text"));
  }
}

TEST(PageScriptsForbiddenProbe, TextIsCutToFirst140Characters) {
  WebHarness h;
  std::string body = "⛔ ";
  // 2 + 100 × 4 = 402 characters, far beyond the 140 kept.
  for (int i = 0; i < 100; ++i) body += "无权访问";
  ASSERT_TRUE(h.loadHTML("<html><body>" + body + "</body></html>", "http://localhost/x"));
  json j = json::parse(h.evalText(script("forbidden-probe.js")));
  std::string text = j.at("text");
  // Every character here is three UTF-8 bytes except the sign (3) and the space (1).
  EXPECT_EQ(text.rfind("⛔ 无权访问", 0), 0u);
  // 140 characters: the sign (3 bytes), the space (1), then 138 CJK characters of 3 bytes each,
  // 418 bytes in all.
  EXPECT_EQ(text.size(), 3u + 1u + 138u * 3u);
}

// ---------------------------------------------------------------------------------
// Denied page

TEST(PageScriptsDeniedPage, ValuesAppearAsTextAndNothingIsInjected) {
  WebHarness h;
  ASSERT_TRUE(h.loadHTML(pages::dashboard(), "http://localhost/finance"));
  // The values mix quotes, backslashes, a newline, closing tags and script or image markup; each
  // must come out as literal text.
  const std::string account = "张\"三'\\（主任）</div><script>window.__pwned=1</script>";
  const std::string path = "/finance'\";\n<img src=x onerror=\"window.__pwned=2\">";
  const std::string detail = "a\\b'c\"d\ne</textarea><script>window.__pwned=3</script>";
  // The values reach the script as named variables, not by splicing them into its source.
  h.evalText(script("denied-page.js"), {{"account", account}, {"path", path}, {"detail", detail}});

  EXPECT_EQ(h.evalText("return document.title;"), "无权限 · 墨衡台");
  std::string text = h.evalText("return document.body.textContent;");
  EXPECT_NE(text.find("这个功能当前账号没有权限"), std::string::npos);
  EXPECT_NE(text.find("账号：" + account), std::string::npos) << text;
  EXPECT_NE(text.find("页面：" + path), std::string::npos) << text;
  EXPECT_NE(text.find("服务端提示：" + detail), std::string::npos) << text;
  EXPECT_NE(text.find("需要的话请联系律所主任或管理员开通权限。"), std::string::npos);
  // None of the markup in the values may become an element.
  EXPECT_EQ(h.evalText("return String(document.body.querySelectorAll('script,img,textarea').length);"), "0");
  EXPECT_EQ(h.evalText("var a = document.body.querySelector('a');"
                       "return a.getAttribute('href') + '|' + a.textContent;"),
            "/dashboard|返回工作台");
  // The old page is gone: its sidebar and file list were replaced.
  EXPECT_EQ(h.evalText("return String(document.querySelectorAll('.sidebar,#fileList').length);"), "0");
  // Gives an injected onerror or script time to run before the check for __pwned.
  h.pump(300);
  EXPECT_EQ(h.evalText("return String(window.__pwned);"), "undefined");
}

// ---------------------------------------------------------------------------------
// Drag and drop

constexpr const char* kDropPage = R"HTML(
<div class="file-upload-box" id="box">
  <div id="inboxPanel"><span id="zoneChild">拖到收件箱</span></div>
  <span id="plain">拖到这里上传</span>
  <input type="file" id="attachInput" multiple>
</div>
<div id="outside">别处</div>
<script>
window.__changes = 0; window.__zoneDrops = -1;
document.getElementById('attachInput').addEventListener('change', function(){ window.__changes++; });
document.getElementById('inboxPanel').addEventListener('drop', function(e){
  window.__zoneDrops = e.dataTransfer.files.length;
});
</script>)HTML";

// Dispatches a drag event carrying one file (or only text) on the element with `id`;
// answers whether the default was prevented.
constexpr const char* kDrag =
    "var dt = new DataTransfer();"
    "if (withFile === 'yes') dt.items.add(new File(['hello'], 'a.txt', {type: 'text/plain'}));"
    "else dt.setData('text/plain', 'hello');"
    "var ev = new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: dt});"
    "document.getElementById(id).dispatchEvent(ev);"
    "return String(ev.defaultPrevented);";

TEST(PageScriptsDragDrop, DropsFillUploadInputsButPageZonesKeepTheirs) {
  WebHarness h;
  h.addUserScript(script("drag-drop.js"), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  ASSERT_TRUE(h.loadHTML(page(kDropPage), "http://localhost/inbox"));
  // The script marks the page once it has installed its listeners.
  EXPECT_EQ(h.evalText("return String(window.__quorVelDragDropV2);"), "true");

  // A drop zone of the page: the page gets the files, the input stays untouched.
  EXPECT_EQ(h.evalText(kDrag, {{"type", "drop"}, {"id", "zoneChild"}, {"withFile", "yes"}}), "true");
  EXPECT_EQ(h.evalText("return __zoneDrops + '|' + __changes + '|' +"
                       " document.getElementById('attachInput').files.length;"),
            "1|0|0");

  // Elsewhere in the upload box: the files go into its input.
  EXPECT_EQ(h.evalText(kDrag, {{"type", "drop"}, {"id", "plain"}, {"withFile", "yes"}}), "true");
  EXPECT_EQ(h.evalText("var f = document.getElementById('attachInput').files;"
                       "return __changes + '|' + f.length + '|' + (f[0] && f[0].name);"),
            "1|1|a.txt");

  // Outside any upload box the drop is swallowed and nothing changes.
  EXPECT_EQ(h.evalText(kDrag, {{"type", "drop"}, {"id", "outside"}, {"withFile", "yes"}}), "true");
  EXPECT_EQ(h.evalText("return String(__changes);"), "1");

  // Dragging files is allowed; drags without files are left alone.
  EXPECT_EQ(h.evalText(kDrag, {{"type", "dragover"}, {"id", "outside"}, {"withFile", "yes"}}), "true");
  // Drags carrying only text are left to the page; the default is not prevented.
  EXPECT_EQ(h.evalText(kDrag, {{"type", "dragover"}, {"id", "outside"}, {"withFile", "no"}}), "false");
  EXPECT_EQ(h.evalText(kDrag, {{"type", "drop"}, {"id", "plain"}, {"withFile", "no"}}), "false");
  EXPECT_EQ(h.evalText("return String(__changes);"), "1");
}

}  // namespace
}  // namespace quorvel::test
