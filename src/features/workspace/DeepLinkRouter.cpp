/*
 * Turns links handed to the app into navigation. resolve parses the text as a URL: http(s) links
 * on the service's host keep their path as a page, and "quorvel" links map by their host word to a
 * titled page or to one of the tool panels. handle refuses over-long links with a log line and an
 * alert that names only the scheme and host. Otherwise it brings the main window forward and
 * either loads the page in the active tab or raises the panel's flag. Unparseable or unknown links
 * resolve to nothing, and handle returns false without showing the window.
 */
#include "features/workspace/DeepLinkRouter.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "base/Log.h"
#include "base/LogTags.h"
#include "base/ShownText.h"
#include "core/AppConfig.h"
#include "core/BrowserModel.h"
#include "core/Dialogs.h"
#include "core/MainWindowHook.h"

namespace quorvel {
namespace {
using Target = DeepLinkRouter::Target;

// Path components without the separators; empty components (from "//") are dropped.
std::vector<std::string> pathComponents(const std::string& decodedPath) {
  std::vector<std::string> out;
  size_t start = 0;
  // Running up to size inclusive takes the last piece. For example, "/12//x/" gives "12" (start 1,
  // end 3) and "x" (start 5, end 6); the empty pieces at 0, 4 and 7 are skipped, and start 8 ends
  // the loop.
  while (start <= decodedPath.size()) {
    size_t end = decodedPath.find('/', start);
    if (end == std::string::npos) end = decodedPath.size();
    if (end > start) out.push_back(decodedPath.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A record number: ASCII digits only (no sign, no spaces) that fit a 64-bit integer.
bool isRecordNumber(const std::string& text) {
  if (text.empty()) return false;
  // The digit scan rejects "-5", which from_chars alone would accept, as well as "+5" and " 5".
  for (unsigned char c : text)
    if (c < '0' || c > '9') return false;
  std::int64_t value = 0;
  // A value above the int64 range, such as 9223372036854775808, makes from_chars report out of
  // range and is rejected.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// A path that a browser would read as another host ("//evil.example/…", "/\evil…").
bool readsAsOtherHost(const std::string& path) {
  return path.size() >= 2 && path[0] == '/' && (path[1] == '/' || path[1] == '\\');
}

std::optional<Target> resolveWebLink(const Url& url, const Url& home) {
  if (!isServiceHost(url.host, home.host)) return std::nullopt;
  std::string path = url.decodedPath();
  if (path.empty()) path = "/dashboard";
  if (readsAsOtherHost(path)) return std::nullopt;
  if (url.query) path += "?" + *url.query;
  return Target::page(path);
}

std::optional<Target> resolveNumbered(const std::vector<std::string>& parts, const std::string& prefix,
                                      const std::string& titleWord) {
  if (parts.empty() || !isRecordNumber(parts[0])) return std::nullopt;
  return Target::page(prefix + parts[0], titleWord + " " + parts[0]);
}

std::optional<Target> resolveSchemeLink(const Url& url) {
  const std::string host = toLowerAscii(url.host);
  const auto parts = pathComponents(url.decodedPath());
  if (host == "proceeding" || host == "proc") return resolveNumbered(parts, "/proceeding/", "程序");
  if (host == "contract") return resolveNumbered(parts, "/contract_detail/", "合同");
  if (host == "client") return resolveNumbered(parts, "/client_detail/", "客户");
  if (host == "calendar") return Target::page("/calendar", "日历与待办");
  if (host == "cases") return Target::page("/cases", "全局案件中心");
  if (host == "logistics") return Target::page("/logistics", "物流查签中心");
  if (host == "dashboard" || host.empty()) return Target::page("/dashboard", "个人工作台");
  if (host == "todo") return Target::todo();
  if (host == "search" || host == "palette") return Target::palette();
  if (host == "mirror") return Target::mirror();
  if (host == "path") {
    auto p = url.queryItem("p");
    // The page must be a path on this site with a single leading slash: p=/cases is loaded, while
    // p=cases or p=//x gives nothing.
    if (!p || p->empty() || p->front() != '/' || readsAsOtherHost(*p)) return std::nullopt;
    return Target::page(*p);
  }
  return std::nullopt;
}

// The link as logged: credentials never reach the log.
std::string loggable(const std::string& text) {
  auto url = Url::parse(text);
  // Text that does not parse is logged as given.
  if (!url) return text;
  url->userinfo.clear();
  return url->toString();
}

Published<bool>* flagFor(const DeepLinkRouter::ToolFlags& tools, Target::Kind kind) {
  // Only the panel kinds have a flag, and page gives null; handle asks only for non-page kinds.
  switch (kind) {
    case Target::Kind::todo: return &tools.todo;
    case Target::Kind::palette: return &tools.palette;
    case Target::Kind::mirror: return &tools.mirror;
    case Target::Kind::page: break;
  }
  return nullptr;
}

}  // namespace

std::string DeepLinkRouter::describe(const Target& target) {
  switch (target.kind) {
    case Target::Kind::todo: return "todo";
    case Target::Kind::palette: return "palette";
    case Target::Kind::mirror: return "mirror";
    case Target::Kind::page: break;
  }
  // For example, a page "/proceeding/42" titled "程序 42" reads "page /proceeding/42 「程序 42」".
  std::string s = "page " + target.path;
  if (target.title) s += " 「" + *target.title + "」";
  return s;
}

std::optional<Target> DeepLinkRouter::resolve(const std::string& text, const Url& home) {
  // The size limit is checked before parsing, so an over-long link is never parsed. Schemes are
  // compared lower-cased, and any scheme other than http, https or quorvel gives nothing.
  if (text.size() > kMaxLinkBytes) return std::nullopt;
  auto url = Url::parse(text);
  if (!url) return std::nullopt;
  const std::string scheme = toLowerAscii(url->scheme);
  if (scheme == "http" || scheme == "https") return resolveWebLink(*url, home);
  if (scheme != "quorvel") return std::nullopt;
  return resolveSchemeLink(*url);
}

DeepLinkRouter::DeepLinkRouter(UserDefaults& defaults, MainWindowHook& mainWindow, Dialogs& dialogs)
    : defaults_(defaults), mainWindow_(mainWindow), dialogs_(dialogs) {}

DeepLinkRouter::~DeepLinkRouter() = default;

std::optional<Target> DeepLinkRouter::resolve(const std::string& text) const {
  // The home address is read from the settings on each call, so a changed setting applies to the
  // next link.
  return resolve(text, AppConfig::homeURL(defaults_));
}

bool DeepLinkRouter::handle(const std::string& url, BrowserModel& browser, const ToolFlags& tools) {
  // resolve would also refuse this link, but silently; the check here comes first so the user is
  // told why.
  if (url.size() > kMaxLinkBytes) {
    // Only where the link points reaches the log: no credentials, no 30,000 characters.
    auto parsed = Url::parse(url);
    std::string where = parsed ? escapeControls(parsed->scheme + "://" + parsed->host) : std::string("无法解析的地址");
    const std::string reason =
        "链接过长（" + std::to_string(url.size()) + " 字节，上限 " + std::to_string(kMaxLinkBytes) + " 字节）";
    logLine(tags::kDeepLink, reason + "，已拒绝：" + where, LogLevel::warning);
    dialogs_.alert("无法打开链接", reason + "，墨衡台没有打开它。\n\n链接指向：" + where);
    return false;
  }
  auto target = resolve(url);
  if (!target) return false;
  // The window is shown only after the link has resolved.
  mainWindow_.showMainWindow();
  if (target->kind == Target::Kind::page) {
    // The title is the resolver's; the page brings its own.
    browser.loadInActive(target->path);
  } else {
    flagFor(tools, target->kind)->set(true);
  }
  // Logged after navigating, with any credentials removed from the link.
  logLine(tags::kDeepLink, "路由 " + loggable(url));
  return true;
}

}  // namespace quorvel
