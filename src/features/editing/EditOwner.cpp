/*
 * Normalises a service address into a key for comparison, renders an account key for people, and
 * judges a recorded owner against the current service and account.
 */
#include "features/editing/EditOwner.h"

#include "base/Url.h"

namespace quorvel::EditOwnerRules {

std::string serviceKey(const Url& home) {
  std::string key = home.scheme + "://" + toLowerAscii(home.host);
  bool defaultPort = (home.scheme == "https" && home.port == 443) || (home.scheme == "http" && home.port == 80);
  if (home.port >= 0 && !defaultPort) key += ":" + std::to_string(home.port);
  std::string path = home.path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  return key + path;
}

std::string accountText(const std::string& key) {
  auto colon = key.find(':');
  if (colon == std::string::npos) return key;
  // "f:u" reads "u（f）", ":u" reads "u", and a key without a colon is shown unchanged.
  std::string firm = key.substr(0, colon), user = key.substr(colon + 1);
  return firm.empty() ? user : user + "（" + firm + "）";
}

Verdict judge(const EditOwner& recorded, const std::string& serviceNow, const std::optional<std::string>& accountNow) {
  // Another address is told without asking who is signed in.
  if (!recorded.service.empty() && recorded.service != serviceNow) return Verdict::changed;
  if (!accountNow) return Verdict::unknownNow;
  // The check order decides the verdict: an unknown current account wins over an incomplete
  // record, so `unconfirmed` is returned only when accountNow is set.
  if (recorded.service.empty() || recorded.account.empty()) return Verdict::unconfirmed;
  return recorded.account == *accountNow ? Verdict::same : Verdict::changed;
}

}  // namespace quorvel::EditOwnerRules
