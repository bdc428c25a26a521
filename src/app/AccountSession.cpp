#include "app/AccountSession.h"

#include "base/ServiceOrigin.h"
#include "core/AppConfig.h"
#include "web/WebEngine.h"

namespace quorvel {

AccountSession::AccountSession(WebEngine& engine, std::string key, GObjectPtr<WebKitNetworkSession> signedInOn,
                               bool adoptEarlierData)
    : engine_(engine), key_(std::move(key)) {
  // No account: the engine's own web data.
  if (!key_.empty()) web_ = engine.makeAccountWebData(key_, adoptEarlierData);
  engine_.useWebData(web_.get());
  // The service's sign-in goes along with the change, whatever it proves; nothing else does.
  if (auto origin = ServiceOrigin::of(AppConfig::homeURL(engine.defaults())))
    engine_.webData().carrySignIn(std::move(signedInOn), origin->toString() + "/");
}

WebKitNetworkSession* AccountSession::network() const {
  return web_ ? web_->network() : engine_.network();
}

AccountSession::~AccountSession() {
  engine_.useWebData(nullptr);
}

}  // namespace quorvel
