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

// The engine's content rules (its JSON), made from the service's origin, that stop a
// top-frame document of any other http(s) origin before it is requested; frames keep
// their own pages. Empty when the home address cannot be written as such a rule.
std::string foreignTopFrameRules(const Url& home);

// A link with a target or window.open: never a second web view.
struct NewWindowDecision {
  enum Kind { openTab, openExternally, deepLink, ignore } kind;
  std::string pathAndQuery;  // for openTab
  std::string reason;
  // openTab: the link's path and query, escapes kept, on the service's address.
  std::optional<Url> url;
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

// The origin of the document that made a "blob:" address; nothing for another address.
std::optional<Url> blobOrigin(const std::string& uri);
// A "blob:" top-level page only when the service made it; any other address passes.
bool isForeignBlob(const std::string& uri, const Url& home);

// What the engine lets a tab see of who started a download: its request's address and
// headers, and whether the tab's own page turned its response into it.
struct DownloadStart {
  std::string fileURI;
  std::optional<std::string> referrer;   // Referer: the document that asked
  std::optional<std::string> fetchSite;  // Sec-Fetch-Site: how the asker stands to the file
  bool mainFrame = false;
};
// The service's own document started it: a blob the service made; a request whose
// Referer is a page of the service; without one, a request of the service's origin for
// its own file, or, for the tab's own page only, one no page made (an address the tab
// loaded). Anything else is another site's (a frame of it inside a service page).
bool startedByService(const DownloadStart& start, const Url& home);
// The site that asked, as the user is told it: the asker's origin, else the file's.
std::string downloadAsker(const DownloadStart& start);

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
