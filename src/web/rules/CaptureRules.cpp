/*
 * Decides what a page outside the service may do in a captured view, reusing the tabs' attachment
 * and new-window rules so both views judge addresses alike.
 */
#include "web/rules/CaptureRules.h"

#include "base/Url.h"
#include "web/rules/TabRules.h"

namespace quorvel::CaptureRules {

bool allowsNavigation(const std::string& url) {
  const std::string lower = toLowerAscii(url);
  if (lower == "about:blank" || lower == "about:srcdoc") return true;
  auto u = Url::parse(url);
  return u && (u->scheme == "http" || u->scheme == "https") && !u->host.empty();
}

bool isDownload(bool mimeTypeShown, const std::string& contentDisposition) {
  return !mimeTypeShown || TabRules::isAttachment(contentDisposition);
}

bool opensInBrowser(const std::string& url) {
  // With no service address every web page is another site's.
  if (TabRules::decideNewWindow(url, Url{}).kind != TabRules::NewWindowDecision::openExternally) return false;
  const std::string lower = toLowerAscii(url);
  // A web link must also pass allowsNavigation, so it needs a host. Anything else that reaches
  // here was a mail, phone or text scheme that the new-window rule sent to the desktop.
  if (lower.rfind("http:", 0) == 0 || lower.rfind("https:", 0) == 0) return allowsNavigation(url);
  return true;  // mail, phone, text
}

}  // namespace quorvel::CaptureRules
