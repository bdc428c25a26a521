#pragma once
// What becomes of a request a service tab's page makes: the tab's navigations ask it
// (a redirect), and so does the web-process extension for every request before it
// leaves (the user agent). Kept apart from the engine so the rule is tested headless and
// compiled into that extension.
#include <optional>
#include <string>

#include "base/ServiceOrigin.h"

namespace quorvel::RequestRules {

// An address a page may be shown from: http or https.
bool isWebAddress(const std::string& uri);

enum class Verdict {
  send,            // as the page asked, with the client's user agent
  sendPlainAgent,  // to another site: the engine's own user agent, without the computer's name
  refuse,          // never requested
};
// A request of a page, `redirect` when it follows a redirect. A redirect may only lead to
// a web address: never to a file, a program of the system or the client's own links.
// Without a service origin every request is another site's.
Verdict judge(const std::string& uri, bool redirect, const std::optional<ServiceOrigin>& service);

// The tab's words for a redirect it refused.
std::string refusedRedirectReason(const std::string& uri);

// The engine's word to the extension of the service's origin (its text), sent whenever
// it changes.
inline constexpr const char* kServiceOriginMessage = "quorvel.service-origin";
// The extension's first word to the engine, once it is loaded in a web process.
inline constexpr const char* kLoadedMessage = "quorvel.extension-loaded";

}  // namespace quorvel::RequestRules
