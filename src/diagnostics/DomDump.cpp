/*
 * Runs a fixed layout-probe script in the active tab's page and hands what it reports to a
 * callback as a JSON object. run calls the page under a 30-second guard and turns whatever comes
 * back into text. completion then passes a JSON-object reply through unchanged, or wraps the raw
 * text together with the call's error.
 */
#include "diagnostics/DomDump.h"

#include "base/Task.h"
#include "core/BrowserModel.h"
#include "diagnostics/PageCall.h"

namespace quorvel::DomDump {

namespace {
constexpr unsigned kGuardMs = 30000;
}  // namespace

const char* script() {
  // The script catches its own exceptions and returns {fatal: message}, so a page error still
  // arrives as a parseable object rather than as a failed call.
  return R"JS(try {
  var sb = document.querySelector('.sidebar');
  return JSON.stringify({
    href: location.href,
    title: document.title,
    bodyClass: document.body ? document.body.className : '',
    hasSidebar: !!sb,
    sidebarDisplay: sb ? getComputedStyle(sb).display : 'n/a',
    sidebarInline: sb ? (sb.getAttribute('style') || '') : '',
    hasMask: !!document.querySelector('.sidebar-mask'),
    navItems: document.querySelectorAll('.nav-item').length,
    zivEzozor: typeof window.ZivEzozor,
    chromeObs: !!window.__quorvelChromeObs,
    scripts: document.scripts.length
  });
} catch (e) {
  return JSON.stringify({fatal: String(e)});
})JS";
}

nlohmann::json completion(const std::string& reply, const std::string& error) {
  auto parsed = nlohmann::json::parse(reply, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) return parsed;
  return {{"error", error.empty() ? "nil" : error}, {"raw", reply}};
}

Task<void> run(BrowserModel& browser, std::function<void(nlohmann::json)> then) {
  auto tab = browser.activeTab();
  if (!tab || !tab->webView()) {
    then({{"error", "没有活动标签"}});
    co_return;
  }
  // A page whose scripts never settle ends the dump too.
  auto calling = callPageWithin(tab->webViewPtr(), script(), nlohmann::json::object(), kGuardMs);
  JsResult result = co_await calling;
  // A text reply is used as is, a non-text value is serialised again, and a failed call gives the
  // string nil, which completion then wraps with the error.
  std::string reply = result.isText() ? result.text() : (result.ok() ? result.value().dump() : "nil");
  then(completion(reply, result.ok() ? "" : result.error().message));
}

}  // namespace quorvel::DomDump
