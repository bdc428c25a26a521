#pragma once
// The decisions of a tab's web-view controller, kept apart from WebKit so they are
// tested headless.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/AppConfig.h"
#include "core/NavItem.h"
#include "core/BadgeCounts.h"
#include "base/Url.h"

namespace quorvel::TabRules {

enum class NavAction { allow, cancel, openExternally, deepLink };
struct NavDecision {
  NavAction action;
  std::string reason;  // for the log when something is refused
};

// Every navigation inside a tab.
NavDecision decideNavigation(const std::string& url, const Url& home);

// The engine's content rules (its JSON) that stop a top-frame document of any other
// http(s) origin than the service's before it is requested; frames keep their own
// pages. Empty when the home address cannot be written as such a rule.
std::string foreignTopFrameRules(const Url& home);

// A link with a target or window.open: never a second web view.
struct NewWindowDecision {
  enum Kind { openTab, openExternally, deepLink, ignore } kind;
  std::string pathAndQuery;  // for openTab
  std::string reason;
};
NewWindowDecision decideNewWindow(const std::string& url, const Url& home);

bool isAttachment(const std::string& contentDisposition);

// "a · 墨衡台" → "a", otherwise whole (the chip cuts it where it is drawn).
std::string shortTitle(const std::string& title);
// "/proceeding/88/x" → 88.
std::optional<long long> proceedingId(const std::string& path);

// A server-suggested name reduced to one safe last component.
std::string safeDownloadName(const std::string& suggested);
// The n-th name tried for a download named `name`: name (n = 1), stem-1.ext, stem-2.ext, …
std::string downloadNameAt(const std::string& name, int n);
// The case file ("?path=rel") a tab's download is placed at in the local case-file
// copy: only for a download of the tab's own page (its main frame) answered from the
// service's origin; nothing otherwise (the download folder takes it).
std::optional<std::string> caseFileOfDownload(const std::string& responseURL, bool mainFrame, const Url& home);

// The page's sidebar from a "nav" message; empty for anything malformed.
std::vector<NavItem> parseNavMessage(const std::string& body);

struct ForbiddenHit {
  std::string path;
  std::string text;
};
std::optional<ForbiddenHit> parseForbiddenProbe(const std::string& reply);
// "张三（律师）", or "当前账号" without a user name.
std::string accountLine(const BadgeCounts& badges);

}  // namespace quorvel::TabRules
