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

}  // namespace quorvel::CaptureRules
