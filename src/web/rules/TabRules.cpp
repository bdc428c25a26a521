/*
 * Stateless decisions behind a tab's web view: navigations, new windows, the content-blocking
 * JSON, download names and origins, and the page's JSON messages. The address rules look at the
 * scheme first, and only then parse the URL and compare it with the service's home through
 * mayShowInServiceTab or isServiceOrigin.
 */
#include "web/rules/TabRules.h"

#include <nlohmann/json.hpp>

#include "base/ServiceOrigin.h"
#include "base/Text.h"
#include "core/Recents.h"

namespace quorvel::TabRules {
namespace fs = std::filesystem;

namespace {
bool isSystemScheme(const std::string& scheme) { return scheme == "mailto" || scheme == "tel" || scheme == "sms"; }
// Returns the text before the first colon, lowercased, so "MAILTO:x" gives "mailto". An address
// with no colon gives an empty scheme, which ends up cancelled as unsupported.
std::string schemeOf(const std::string& url) {
  auto c = url.find(':');
  if (c == std::string::npos) return {};
  return toLowerAscii(url.substr(0, c));
}
}  // namespace

NavDecision decideNavigation(const std::string& url, const Url& home) {
  if (url.empty()) return {NavAction::allow, {}};
  std::string scheme = schemeOf(url);
  // These schemes carry no host of their own to compare with home, so they stay in the tab.
  if (scheme == "about" || scheme == "blob" || scheme == "data") return {NavAction::allow, {}};
  if (scheme == "file") return {NavAction::cancel, "file 链接不在标签内打开"};
  if (scheme == "quorvel") return {NavAction::deepLink, {}};
  if (scheme != "http" && scheme != "https") {
    if (isSystemScheme(scheme)) return {NavAction::openExternally, {}};
    return {NavAction::cancel, "不支持的链接类型 " + scheme};
  }
  // What does not parse, or names no host, is another site: the engine would still load it.
  auto u = Url::parse(url);
  if (!u || u->host.empty()) return {NavAction::openExternally, {}};
  // A subdomain may stay as an ordinary page; the service's host on another port or
  // scheme is another site.
  if (mayShowInServiceTab(*u, home)) return {NavAction::allow, {}};
  return {NavAction::openExternally, {}};
}

std::string foreignTopFrameRules(const Url& home) {
  auto origin = ServiceOrigin::of(home);
  if (!origin) return {};
  // The engine matches the address as it writes it: the canonical host, no default port.
  std::string host;
  for (char c : origin->hostInAddress()) {
    // Lowercase letters, digits, '-', '_' and ':' pass unescaped. Dots and brackets are escaped
    // for the regex, and any other character returns an empty string rather than produce a filter
    // that matches the wrong host.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
    if (c == '.' || c == '[' || c == ']') host += '\\';
    else if (!plain) return {};
    host += c;
  }
  const std::string scheme = origin->scheme();
  const std::string port = origin->hasDefaultPort() ? "" : ":" + std::to_string(origin->port());
  // An address has no subdomains.
  const std::string subdomains = origin->isAddressLiteral() ? "" : "([^/?#@:]*\\.)?";
  // The service's host or a subdomain, after optional user information.
  const std::string service = "^" + scheme + "://([^/?#@]*@)?" + subdomains + host + port + "[/?#]";
  auto rule = [](const std::string& filter, const char* action) {
    nlohmann::json trigger = {{"url-filter", filter},
                              {"resource-type", nlohmann::json::array({"document"})},
                              {"load-context", nlohmann::json::array({"top-frame"})}};
    return nlohmann::json{{"trigger", trigger}, {"action", {{"type", action}}}};
  };
  return nlohmann::json::array({rule("^https?:", "block"), rule(service, "ignore-previous-rules")}).dump();
}

NewWindowDecision decideNewWindow(const std::string& url, const Url& home) {
  if (url.empty()) return {NewWindowDecision::ignore, {}, "空地址"};
  std::string scheme = schemeOf(url);
  // Unlike in decideNavigation, about, blob and data are refused here, together with file and
  // javascript.
  if (scheme == "file" || scheme == "about" || scheme == "blob" || scheme == "data" || scheme == "javascript")
    return {NewWindowDecision::ignore, {}, "不打开 " + scheme + " 窗口"};
  if (scheme == "quorvel") return {NewWindowDecision::deepLink, {}, {}};
  if (scheme != "http" && scheme != "https") {
    if (isSystemScheme(scheme)) return {NewWindowDecision::openExternally, {}, {}};
    return {NewWindowDecision::ignore, {}, "不支持的链接类型 " + scheme};
  }
  auto u = Url::parse(url);
  // Another port or scheme of the service's host is another site, as in the tab.
  if (u && !u->host.empty() && mayShowInServiceTab(*u, home) && !u->path.empty()) {
    std::string p = u->decodedPath();
    if (u->query) p += "?" + *u->query;
    // Decoded, "/a%3Fb" would read as a path "/a" with a query "b".
    Url exact = home;
    // Copies the link's raw path, query and fragment onto home, so the tab keeps the service's
    // scheme, host and port.
    exact.path = u->path;
    exact.query = u->query;
    exact.fragment = u->fragment;
    return {NewWindowDecision::openTab, p, {}, exact};
  }
  return {NewWindowDecision::openExternally, {}, {}};
}

bool isAttachment(const std::string& contentDisposition) {
  return toLowerAscii(contentDisposition).find("attachment") != std::string::npos;
}

std::string shortTitle(const std::string& title) {
  std::string t = trimmed(title);
  // The separators are tried in this order. The first whose head passes graphemesExceed(head, 1)
  // wins; otherwise the trimmed title stays whole until it is clipped.
  for (const char* sep : {" · ", " - ", " | "}) {
    auto at = t.find(sep);
    if (at == std::string::npos) continue;
    std::string head = trimmed(t.substr(0, at), " \t");
    if (graphemesExceed(head, 1)) {
      t = head;
      break;
    }
  }
  return clippedText(t, kKeptTitleCharacters);
}

std::optional<long long> proceedingId(const std::string& path) {
  // Example: "/proceeding/88/x" has every marker erased to give "88/x". Leading slashes are
  // skipped, and "88" is taken up to the next slash.
  if (path.rfind("/proceeding/", 0) != 0) return std::nullopt;
  std::string rest = path;
  const std::string marker = "/proceeding/";
  for (auto at = rest.find(marker); at != std::string::npos; at = rest.find(marker)) rest.erase(at, marker.size());
  std::string first;
  size_t i = 0;
  while (i < rest.size() && rest[i] == '/') ++i;
  auto end = rest.find('/', i);
  first = rest.substr(i, end == std::string::npos ? std::string::npos : end - i);
  // A limit of 18 characters keeps std::stoll below the long long maximum, so it cannot throw. A
  // lone sign or any non-digit gives nothing.
  if (first.empty() || first.size() > 18) return std::nullopt;
  size_t k = (first[0] == '+' || first[0] == '-') ? 1 : 0;
  if (k == first.size()) return std::nullopt;
  for (size_t j = k; j < first.size(); ++j)
    if (first[j] < '0' || first[j] > '9') return std::nullopt;
  return std::stoll(first);
}

std::string safeDownloadName(const std::string& suggested) {
  std::string name = suggested;
  // Only the last component counts, whichever separator the server used.
  auto cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  for (auto& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '-';
  name = trimmed(name, " \t");
  // An empty name, "." or ".." becomes "download", so the result is always one ordinary component.
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string downloadNameAt(const std::string& name, int n) {
  // Example: "brief.pdf" at n = 3 gives "brief-2.pdf".
  if (n <= 1) return name;
  std::string stem = name, ext;
  auto dot = name.rfind('.');
  // The dot > 0 test keeps a leading-dot name such as ".env" whole as its stem, giving ".env-1".
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  return stem + "-" + std::to_string(n - 1) + (ext.empty() ? "" : "." + ext);
}

std::optional<std::string> caseFileOfDownload(const std::string& responseURL, bool mainFrame, const Url& home) {
  // Subframe downloads and other origins give nothing. The "path" query item must be non-empty and
  // is returned as it is.
  if (!mainFrame) return std::nullopt;
  auto url = Url::parse(responseURL);
  if (!url || !isServiceOrigin(*url, home)) return std::nullopt;
  auto rel = url->queryItem("path");
  if (!rel || rel->empty()) return std::nullopt;
  return rel;
}

std::optional<Url> blobOrigin(const std::string& uri) {
  if (schemeOf(uri) != "blob") return std::nullopt;
  // Drops the five characters of "blob:" and parses the rest as the creating document's URL, which
  // must name a host.
  auto inner = Url::parse(uri.substr(5));
  if (!inner || inner->host.empty()) return std::nullopt;
  return inner;
}

bool isForeignBlob(const std::string& uri, const Url& home) {
  if (schemeOf(uri) != "blob") return false;
  auto origin = blobOrigin(uri);
  return !origin || !isServiceOrigin(*origin, home);
}

bool startedByService(const DownloadStart& start, const Url& home) {
  // The checks run in order: blob origin, then Referer, then Sec-Fetch-Site, then the main-frame
  // flag. For example, no Referer with Sec-Fetch-Site "cross-site" is refused even from the main
  // frame.
  if (schemeOf(start.fileURI) == "blob") return !isForeignBlob(start.fileURI, home);
  if (start.referrer && !start.referrer->empty()) {
    auto asker = Url::parse(*start.referrer);
    return asker && isServiceOrigin(*asker, home);
  }
  if (start.fetchSite) {
    const std::string site = toLowerAscii(*start.fetchSite);
    if (site == "same-origin") {
      auto file = Url::parse(start.fileURI);
      return file && isServiceOrigin(*file, home);
    }
    // "none" means no page made the request, which counts only for the tab's own page.
    return site == "none" && start.mainFrame;
  }
  return start.mainFrame;
}

std::string downloadAsker(const DownloadStart& start) {
  auto originOf = [](const std::string& uri) -> std::optional<std::string> {
    auto u = Url::parse(uri);
    if (!u || u->host.empty()) return std::nullopt;
    // Builds scheme and host, adding the port only when the parsed port is positive. A hostless
    // address gives nothing, so the raw file address is shown instead.
    return u->scheme + "://" + u->host + (u->port > 0 ? ":" + std::to_string(u->port) : "");
  };
  if (auto blob = blobOrigin(start.fileURI)) return originOf(blob->toString()).value_or(start.fileURI);
  if (start.referrer)
    if (auto o = originOf(*start.referrer)) return *o;
  return originOf(start.fileURI).value_or(start.fileURI);
}

std::vector<NavItem> parseNavMessage(const std::string& body) {
  std::vector<NavItem> out;
  auto j = nlohmann::json::parse(body, nullptr, false);
  // Parsing throws no exceptions: invalid JSON or a non-array gives an empty list. An entry is
  // skipped unless both title and path are non-empty strings and the path starts with "/".
  if (j.is_discarded() || !j.is_array()) return out;
  for (auto& e : j) {
    if (!e.is_object()) continue;
    auto t = e.find("title");
    auto p = e.find("path");
    if (t == e.end() || p == e.end() || !t->is_string() || !p->is_string()) continue;
    std::string title = t->get<std::string>(), path = p->get<std::string>();
    if (title.empty() || path.empty() || path[0] != '/') continue;
    out.push_back(NavItem{title, navSymbol(path), path});
  }
  return out;
}

std::optional<ForbiddenHit> parseForbiddenProbe(const std::string& reply) {
  auto j = nlohmann::json::parse(reply, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto f = j.find("forbidden");
  auto p = j.find("path");
  // Only an object whose forbidden is exactly true and whose path is a string counts as a hit. The
  // text stays empty unless it is a string.
  if (f == j.end() || !f->is_boolean() || !f->get<bool>() || p == j.end() || !p->is_string()) return std::nullopt;
  ForbiddenHit hit{p->get<std::string>(), {}};
  if (auto t = j.find("text"); t != j.end() && t->is_string()) hit.text = t->get<std::string>();
  return hit;
}

std::string accountLine(const BadgeCounts& badges) {
  // With no user, a fixed generic label is returned. Otherwise the name is clipped and followed by
  // the role in full-width parentheses, when roleName gives one.
  if (badges.user.empty()) return "当前账号";
  std::string role = roleName(badges.role);
  const std::string name = clippedText(badges.user, kShownNameCharacters);
  return role.empty() ? name : name + "（" + role + "）";
}

}  // namespace quorvel::TabRules
