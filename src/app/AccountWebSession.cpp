#include "app/AccountWebSession.h"

#include "base/ServiceOrigin.h"
#include "core/AppConfig.h"
#include "web/WebEngine.h"

namespace quorvel {

AccountWebSession::AccountWebSession(WebEngine& engine, std::string key, GObjectPtr<WebKitNetworkSession> signedInOn,
                                     bool adoptEarlierData)
    : AccountSession(std::move(key)), engine_(engine) {
  // No account: the engine's own web data.
  if (!this->key().empty()) web_ = engine.makeAccountWebData(this->key(), adoptEarlierData);
  engine_.useWebData(web_.get());
  // The service's sign-in goes along with the change, whatever it proves; nothing else does.
  if (auto origin = ServiceOrigin::of(AppConfig::homeURL(engine.defaults())))
    engine_.webData().carrySignIn(std::move(signedInOn), origin->toString() + "/");
}

WebKitNetworkSession* AccountWebSession::network() const {
  return web_ ? web_->network() : engine_.network();
}

AccountWebSession::~AccountWebSession() {
  engine_.useWebData(nullptr);
}

}  // namespace quorvel
