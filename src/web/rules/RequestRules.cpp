/*
 * Judges single requests. The redirect check comes first, so a redirect to a non-web address is
 * refused even inside the service origin. Otherwise the origin alone picks which user agent goes
 * out.
 */
#include "web/rules/RequestRules.h"

#include "base/Url.h"

namespace quorvel::RequestRules {

bool isWebAddress(const std::string& uri) {
  auto url = Url::parse(uri);
  return url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty();
}

Verdict judge(const std::string& uri, bool redirect, const std::optional<ServiceOrigin>& service) {
  if (redirect && !isWebAddress(uri)) return Verdict::refuse;
  if (service && service->contains(uri)) return Verdict::send;
  return Verdict::sendPlainAgent;
}

std::string refusedRedirectReason(const std::string& uri) {
  return "已拒绝打开：页面被转到了非网页地址 " + uri;
}

}  // namespace quorvel::RequestRules
